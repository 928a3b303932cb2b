// The designer's edits of a template, each one undoable: objects, bands and pages added, their attributes
// changed, moved in the drawing order, deleted; the clipboard as template XML, so objects paste between
// designers; grouping; finding and replacing in memo texts. The widgets of the designer only call these.
// Components are addressed by their path of child indices from the root, which stays valid across undo
// and redo (a pointer would not: undoing a deletion makes a new component).
#pragma once

#include <QRectF>
#include <QString>
#include <QUndoStack>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reportengine/Template.h"

namespace hypnova {

using TfrxPath = std::vector<size_t>;
// An attribute to set, or with no value one to remove.
using TfrxAttributeChange = std::pair<std::string, std::optional<std::string>>;

// Where the designer's mouse put an object: its band (the one it was in, or another band of its page) and
// its place in that band.
struct TfrxObjectMove {
    TfrxComponent* Object;
    TfrxComponent* Band;
    double Left, Top;
};

// A deep copy of a component and everything below it.
std::unique_ptr<TfrxComponent> CloneComponent(const TfrxComponent& AComponent);

class TfrxDesignerDocument {
public:
    // The template stays the caller's; it must outlive the document.
    explicit TfrxDesignerDocument(TfrxTemplate& ATemplate);
    TfrxDesignerDocument(const TfrxDesignerDocument&) = delete;
    TfrxDesignerDocument& operator=(const TfrxDesignerDocument&) = delete;

    TfrxTemplate& Template() const { return FTemplate; }
    QUndoStack& UndoStack() { return FUndoStack; }

    static TfrxPath PathOf(const TfrxComponent& AComponent);
    // The component at the path; nullptr when there is none.
    TfrxComponent* At(const TfrxPath& APath) const;

    // A memo, picture, line or shape ("TfrxMemoView", ...) in a band, named with the first free "Memo<n>",
    // "Picture<n>", ...; a memo gets AText.
    TfrxComponent& InsertObject(TfrxComponent& ABand, const std::string& AClassName, const QRectF& ARect,
                                const std::string& AText = {});
    // A band ("TfrxMasterData", ...) on a report page, as wide as the page's printable width.
    TfrxComponent& InsertBand(TfrxComponent& APage, const std::string& AClassName, double ATop,
                              double AHeight);
    TfrxComponent& NewPage();
    void DeletePage(TfrxComponent& APage);

    // One undo step for the changes on every component. Edits with the same AMergeId (above 0) on the same
    // components follow each other as one step: a run of arrow-key moves undoes at once.
    void SetAttributes(const std::vector<TfrxComponent*>& AComponents,
                       const std::vector<TfrxAttributeChange>& AChanges, const QString& AText,
                       int32_t AMergeId = 0);
    // Moves or resizes by so many units (each component from its own position and size).
    void MoveBy(const std::vector<TfrxComponent*>& AComponents, double ADx, double ADy, int32_t AMergeId = 0);
    void ResizeBy(const std::vector<TfrxComponent*>& AComponents, double ADw, double ADh,
                  int32_t AMergeId = 0);
    // Puts objects where the mouse put them, as one undo step; an object whose place lies in another band
    // of its page changes to that band (in front of its objects). Answers the objects at their new
    // places.
    std::vector<TfrxComponent*> MoveObjects(const std::vector<TfrxObjectMove>& AMoves);
    void Delete(const std::vector<TfrxComponent*>& AComponents);

    // The components as the text of a template whose one report page holds them.
    std::string Copy(const std::vector<TfrxComponent*>& AComponents) const;
    // Pastes what Copy wrote: objects into ATarget (a band, or the band of an object), bands onto
    // ATarget's page. Names already taken get the first free one. Answers the pasted components; none
    // for text that is not such a template or holds nothing that fits the target.
    std::vector<TfrxComponent*> Paste(const std::string& AText, TfrxComponent& ATarget);

    // The drawing order is the order among the parent's children: last drawn is in front.
    void BringToFront(const std::vector<TfrxComponent*>& AComponents);
    void SendToBack(const std::vector<TfrxComponent*>& AComponents);
    // Grouped objects share a GroupIndex and are selected together.
    void Group(const std::vector<TfrxComponent*>& AComponents);
    void Ungroup(const std::vector<TfrxComponent*>& AComponents);

    // Memos whose text holds AText, in document order.
    std::vector<TfrxComponent*> FindText(const QString& AText, bool AMatchCase) const;
    // Replaces in every memo text, as one undo step; answers the number of memos changed.
    int32_t ReplaceText(const QString& AFind, const QString& AReplace, bool AMatchCase);

private:
    friend class TfrxDocumentCommand;
    TfrxComponent& InsertTree(TfrxComponent& AParent, size_t AIndex, std::unique_ptr<TfrxComponent> ATree,
                              const QString& AText);
    void MoveChild(TfrxComponent& AComponent, size_t ATo, const QString& AText);
    void Restack(const std::vector<TfrxComponent*>& AComponents, bool AToFront, const QString& AText);

    TfrxTemplate& FTemplate;
    QUndoStack FUndoStack;
};

} // namespace hypnova

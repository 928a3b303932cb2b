/*
 * Edits a report template through an undo stack: each change becomes a command that records where
 * it acts as a path of child indexes from the root, and pushing it runs it at once. Attribute
 * edits swap whole attribute lists, insertions and removals put in or take out a cloned subtree,
 * and restacking moves a child within its parent. Changes of several steps are wrapped in a macro,
 * so one undo reverts them together. Paths hold because the stack replays in strict order, so a
 * command meets the tree shape it was made for. Component pointers are less durable: undoing or
 * redoing a subtree step builds new objects.
 */
#include "reportengine/DesignerDocument.h"

#include <QUndoCommand>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <set>

#include "common/Exceptions.h"
#include "common/Format.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

using TAttributeList = std::vector<std::pair<std::string, std::string>>;

// Design units per millimetre: 96 to the inch and 25.4 mm to the inch give about 3.78, so a 210 mm
// page is about 793.7 units wide.
constexpr double kUnitsPerMM = 96.0 / 25.4;

bool IsPage(const TfrxComponent& AComponent) {
    return AComponent.ClassName() == "TfrxReportPage";
}

// Decides by the band kind, not by the class name, so whatever BandKind recognises counts as a
// band here.
bool IsBand(const TfrxComponent& AComponent) {
    return BandKind(AComponent) != TfrxBandKind::bkNone;
}

// Every name in the subtree, in upper case (names are compared without letter case).
void CollectNames(const TfrxComponent& AComponent, std::set<std::string>& ANames) {
    if (AComponent.Has("Name"))
        ANames.insert(UpperCase(AComponent.Name()));
    for (const auto& child : AComponent.Children())
        CollectNames(*child, ANames);
}

// "Memo12" -> "Memo"; a name of digits only keeps the class's own prefix.
std::string NamePrefix(const TfrxComponent& AComponent) {
    std::string prefix = AComponent.Name();
    // Only trailing digits go, so "Page2Memo12" gives "Page2Memo". The cast matters: isdigit is
    // undefined for negative char values, which bytes outside ASCII can be.
    while (!prefix.empty() && std::isdigit(static_cast<unsigned char>(prefix.back())))
        prefix.pop_back();
    // Without a usable name the class supplies the prefix: "TfrxMemoView" loses "Tfrx", then
    // "View", and leaves "Memo". The length test keeps a name that is just "View" from becoming
    // empty.
    if (prefix.empty()) {
        prefix = AComponent.ClassName();
        if (prefix.rfind("Tfrx", 0) == 0)
            prefix.erase(0, 4);
        if (prefix.size() > 4 && prefix.compare(prefix.size() - 4, 4, "View") == 0)
            prefix.resize(prefix.size() - 4);
    }
    return prefix;
}

// Gives every named component of the subtree a name not in ATaken, keeping names that are free.
void MakeNamesFree(TfrxComponent& AComponent, std::set<std::string>& ATaken) {
    if (AComponent.Has("Name") && !AComponent.Name().empty()) {
        std::string name = AComponent.Name();
        if (ATaken.count(UpperCase(name)) > 0) {
            // The prefix is taken before the loop overwrites name. With MEMO1 and MEMO2 taken, a
            // pasted "Memo1" tries Memo1, then Memo2, and settles on Memo3.
            const std::string prefix = NamePrefix(AComponent);
            for (int32_t n = 1; ATaken.count(UpperCase(name = prefix + IntToStr(n))) > 0; ++n) {
            }
            AComponent.Set("Name", name);
        }
        // The chosen name is taken from here on, so children and later subtrees handled with the
        // same set can't receive it again.
        ATaken.insert(UpperCase(name));
    }
    for (const auto& child : AComponent.Children())
        MakeNamesFree(*child, ATaken);
}

// Visits a component before its children and siblings in order, which is also the order of
// FindText's results. The visitor must not add or remove components, as the child list is being
// iterated.
void ForEachComponent(TfrxComponent& AComponent, const std::function<void(TfrxComponent&)>& AVisit) {
    AVisit(AComponent);
    for (const auto& child : AComponent.Children())
        ForEachComponent(*child, AVisit);
}

// The component must have a parent. Identity is compared by address, so equal looking siblings are
// told apart.
size_t IndexInParent(const TfrxComponent& AComponent) {
    const auto& siblings = AComponent.Parent()->Children();
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == &AComponent)
            return i;
    return siblings.size();
}

// Deepest paths first, and among siblings the later ones first, so removing one never moves another.
void SortForRemoval(std::vector<TfrxPath>& APaths) {
    // Paths compare index by index, and a longer path is greater than its own beginning.
    // Descending order therefore gives {0,2}, {0,1,3}, {0,1}: later siblings before earlier ones
    // and a child before the parent that holds it.
    std::sort(APaths.begin(), APaths.end(), std::greater<>());
    // A component selected twice would otherwise be removed twice, and the second removal would
    // hit the sibling that slid into its index.
    APaths.erase(std::unique(APaths.begin(), APaths.end()), APaths.end());
}

} // namespace

// Copies class, content, attributes and, recursively, the children in order. Names are copied
// unchanged, so a caller that puts the copy beside the original has to rename it, as Paste does.
std::unique_ptr<TfrxComponent> CloneComponent(const TfrxComponent& AComponent) {
    auto copy = std::make_unique<TfrxComponent>(AComponent.ClassName());
    copy->SetContent(AComponent.Content());
    copy->SetAttributeList(AComponent.Attributes());
    for (const auto& child : AComponent.Children())
        copy->Add(CloneComponent(*child));
    return copy;
}

// The commands work on paths, never on pointers kept from before.
class TfrxDocumentCommand : public QUndoCommand {
public:
    TfrxDocumentCommand(TfrxDesignerDocument& ADocument, const QString& AText)
        : QUndoCommand(AText), FDocument(ADocument) {}

protected:
    // Resolves a path at the moment of use. The component found may be a different object from the
    // one present when the command was made, since undo and redo of subtree steps recreate
    // components.
    TfrxComponent& At(const TfrxPath& APath) const {
        TfrxComponent* component = FDocument.At(APath);
        HP_ASSERT(component != nullptr, "Designer path out of date");
        return *component;
    }
    TfrxDesignerDocument& FDocument;
};

namespace {

class TAttributesCommand : public TfrxDocumentCommand {
public:
    // Both lists are complete, not differences, so undo also brings back removed attributes and
    // drops added ones.
    struct TEntry {
        TfrxPath Path;
        TAttributeList Before, After;
    };

    TAttributesCommand(TfrxDesignerDocument& ADocument, std::vector<TEntry> AEntries, const QString& AText,
                       int32_t AMergeId)
        : TfrxDocumentCommand(ADocument, AText), FEntries(std::move(AEntries)), FMergeId(AMergeId) {}

    // Qt treats an id of -1 as never mergeable, so a merge id of zero or less keeps each edit a
    // step of its own.
    int id() const override { return FMergeId > 0 ? FMergeId : -1; }
    // Called by the undo stack when a new command has the same id as the last one. Merging needs
    // the same components in the same order, compared by path.
    bool mergeWith(const QUndoCommand* AOther) override {
        const auto* other = dynamic_cast<const TAttributesCommand*>(AOther);
        if (other == nullptr || other->FEntries.size() != FEntries.size())
            return false;
        for (size_t i = 0; i < FEntries.size(); ++i)
            if (other->FEntries[i].Path != FEntries[i].Path)
                return false;
        // Before stays that of the first command, so one undo reverts the whole run: moves of Left
        // from 10 to 14 and from 14 to 18 become one step from 10 to 18.
        for (size_t i = 0; i < FEntries.size(); ++i)
            FEntries[i].After = other->FEntries[i].After;
        return true;
    }
    void redo() override {
        for (const TEntry& entry : FEntries)
            At(entry.Path).SetAttributeList(entry.After);
    }
    void undo() override {
        for (const TEntry& entry : FEntries)
            At(entry.Path).SetAttributeList(entry.Before);
    }

private:
    std::vector<TEntry> FEntries;
    int32_t FMergeId;
};

// Puts a subtree in (redo) and takes it out again (undo); a removal is the same the other way round.
class TTreeCommand : public TfrxDocumentCommand {
public:
    TTreeCommand(TfrxDesignerDocument& ADocument, TfrxPath AParent, size_t AIndex,
                 std::unique_ptr<TfrxComponent> ATree, bool AInsert, const QString& AText)
        : TfrxDocumentCommand(ADocument, AText), FParent(std::move(AParent)), FIndex(AIndex),
          FTree(std::move(ATree)), FInsert(AInsert) {}

    void redo() override { FInsert ? Put() : Take(); }
    void undo() override { FInsert ? Take() : Put(); }

private:
    // Puts in a clone and keeps FTree, since undo and redo may need the subtree again later. The
    // component in the template is thus never FTree itself.
    void Put() { At(FParent).Insert(FIndex, CloneComponent(*FTree)); }
    // The extracted subtree is destroyed here, so pointers into it become invalid. Put restores it
    // from FTree, which matches because later edits to the subtree have been undone by then.
    void Take() {
        TfrxComponent& parent = At(FParent);
        HP_ASSERT(FIndex < parent.Children().size(), "Designer path out of date");
        parent.Extract(parent.Children()[FIndex].get());
    }

    TfrxPath FParent;
    size_t FIndex;
    std::unique_ptr<TfrxComponent> FTree;
    bool FInsert;
};

// Changes a child's place among its siblings by moving the object itself, not a clone, so pointers
// to it stay valid through redo and undo. Restack relies on this.
class TMoveChildCommand : public TfrxDocumentCommand {
public:
    TMoveChildCommand(TfrxDesignerDocument& ADocument, TfrxPath AParent, size_t AFrom, size_t ATo,
                      const QString& AText)
        : TfrxDocumentCommand(ADocument, AText), FParent(std::move(AParent)), FFrom(AFrom), FTo(ATo) {}

    void redo() override { Move(FFrom, FTo); }
    void undo() override { Move(FTo, FFrom); }

private:
    // ATo is the index after the child has been taken out. With children A B C D, moving 1 to 3
    // gives A C D B, and the undo, moving 3 to 1, restores A B C D.
    void Move(size_t AFrom, size_t ATo) {
        TfrxComponent& parent = At(FParent);
        HP_ASSERT(AFrom < parent.Children().size(), "Designer path out of date");
        std::unique_ptr<TfrxComponent> child = parent.Extract(parent.Children()[AFrom].get());
        parent.Insert(std::min(ATo, parent.Children().size()), std::move(child));
    }

    TfrxPath FParent;
    size_t FFrom, FTo;
};

// Pushes one attributes step for components whose new lists AChange makes from copies of the old.
void PushAttributes(TfrxDesignerDocument& ADocument, const std::vector<TfrxComponent*>& AComponents,
                    const std::function<void(TfrxComponent&)>& AChange, const QString& AText,
                    int32_t AMergeId) {
    std::vector<TAttributesCommand::TEntry> entries;
    for (TfrxComponent* component : AComponents) {
        if (component == nullptr)
            continue;
        // The change runs on a scratch component with only the class and attributes, so AChange
        // sees no children, content or parent. The real component is first altered when the
        // command runs.
        TfrxComponent changed(component->ClassName());
        changed.SetAttributeList(component->Attributes());
        AChange(changed);
        // Components that come out unchanged are left out, and if none changed there is no
        // command, so an edit without effect adds no undo step.
        if (changed.Attributes() != component->Attributes())
            entries.push_back(
                {TfrxDesignerDocument::PathOf(*component), component->Attributes(), changed.Attributes()});
    }
    // The stack takes ownership of the command and calls its redo inside push, which is what
    // applies the change.
    if (!entries.empty())
        ADocument.UndoStack().push(new TAttributesCommand(ADocument, std::move(entries), AText, AMergeId));
}

} // namespace

TfrxDesignerDocument::TfrxDesignerDocument(TfrxTemplate& ATemplate) : FTemplate(ATemplate) {}

// Climbs to the root collecting indexes, then reverses them: the third child of the root's second
// child gives {1,2}, and the root itself gives an empty path. The result holds only until a
// sibling before it, or before one of its ancestors, is added or removed.
TfrxPath TfrxDesignerDocument::PathOf(const TfrxComponent& AComponent) {
    TfrxPath path;
    for (const TfrxComponent* at = &AComponent; at->Parent() != nullptr; at = at->Parent())
        path.push_back(IndexInParent(*at));
    std::reverse(path.begin(), path.end());
    return path;
}

// The counterpart of PathOf: an empty path gives the root, and an index beyond the children gives
// nullptr, not an error.
TfrxComponent* TfrxDesignerDocument::At(const TfrxPath& APath) const {
    TfrxComponent* at = &FTemplate.Root();
    for (const size_t index : APath) {
        if (index >= at->Children().size())
            return nullptr;
        at = at->Children()[index].get();
    }
    return at;
}

TfrxComponent& TfrxDesignerDocument::InsertTree(TfrxComponent& AParent, size_t AIndex,
                                                std::unique_ptr<TfrxComponent> ATree, const QString& AText) {
    FUndoStack.push(new TTreeCommand(*this, PathOf(AParent), AIndex, std::move(ATree), true, AText));
    // The push has already run the insertion, so the component is in place. It is the clone made
    // by the command, not ATree, and the reference lasts until the insertion is undone.
    return *AParent.Children()[AIndex];
}

TfrxComponent& TfrxDesignerDocument::InsertObject(TfrxComponent& ABand, const std::string& AClassName,
                                                  const QRectF& ARect, const std::string& AText) {
    auto object = std::make_unique<TfrxComponent>(AClassName);
    // An empty name makes NamePrefix fall back on the class, so a TfrxMemoView asks for a unique
    // name starting with "Memo".
    object->Set("Name", "");
    object->Set("Name", FTemplate.UniqueName(NamePrefix(*object)));
    object->SetFloat("Left", ARect.left());
    object->SetFloat("Top", ARect.top());
    object->SetFloat("Width", ARect.width());
    object->SetFloat("Height", ARect.height());
    if (AClassName == "TfrxMemoView")
        object->Set("Text", AText);
    // Appended as the last child, so it is drawn in front of the band's other objects.
    return InsertTree(ABand, ABand.Children().size(), std::move(object), QStringLiteral("Insert object"));
}

TfrxComponent& TfrxDesignerDocument::InsertBand(TfrxComponent& APage, const std::string& AClassName,
                                                double ATop, double AHeight) {
    auto band = std::make_unique<TfrxComponent>(AClassName);
    band->Set("Name", "");
    band->Set("Name", FTemplate.UniqueName(NamePrefix(*band)));
    band->SetFloat("Left", 0);
    band->SetFloat("Top", ATop);
    // Paper width less the side margins, in millimetres. The defaults give 210 - 10 - 10 = 190 mm,
    // or 718.11 units, which the rounding to one decimal makes 718.1.
    const double printable = APage.GetFloat("PaperWidth", 210) - APage.GetFloat("LeftMargin", 10) -
                             APage.GetFloat("RightMargin", 10);
    band->SetFloat("Width", std::round(printable * kUnitsPerMM * 10) / 10);
    band->SetFloat("Height", AHeight);
    return InsertTree(APage, APage.Children().size(), std::move(band), QStringLiteral("Insert band"));
}

TfrxComponent& TfrxDesignerDocument::NewPage() {
    // Made on a scratch template for its defaults, then put in as an undoable step.
    TfrxTemplate scratch;
    // The name comes from the real template, because the scratch one knows nothing of the pages
    // already there.
    std::unique_ptr<TfrxComponent> page = CloneComponent(scratch.AddReportPage(FTemplate.UniqueName("Page")));
    TfrxComponent& root = FTemplate.Root();
    return InsertTree(root, root.Children().size(), std::move(page), QStringLiteral("New page"));
}

void TfrxDesignerDocument::DeletePage(TfrxComponent& APage) {
    // The last report page stays: a template always has one to design on.
    if (!IsPage(APage) || FTemplate.ReportPages().size() < 2)
        return;
    // The command gets a clone taken before the removal, from which undo rebuilds the page with
    // all its bands and objects.
    FUndoStack.push(new TTreeCommand(*this, PathOf(*APage.Parent()), IndexInParent(APage),
                                     CloneComponent(APage), false, QStringLiteral("Delete page")));
}

void TfrxDesignerDocument::SetAttributes(const std::vector<TfrxComponent*>& AComponents,
                                         const std::vector<TfrxAttributeChange>& AChanges,
                                         const QString& AText, int32_t AMergeId) {
    PushAttributes(
        *this, AComponents,
        [&](TfrxComponent& AComponent) {
            // Changes apply in the order given, so a later one for the same name wins. A change
            // without a value removes the attribute, which is how Ungroup clears GroupIndex.
            for (const auto& [name, value] : AChanges)
                if (value)
                    AComponent.Set(name, *value);
                else
                    AComponent.Remove(name);
        },
        AText, AMergeId);
}

void TfrxDesignerDocument::MoveBy(const std::vector<TfrxComponent*>& AComponents, double ADx, double ADy,
                                  int32_t AMergeId) {
    PushAttributes(
        *this, AComponents,
        [&](TfrxComponent& AComponent) {
            // A missing position counts as 0. The offset is added to each component's own
            // position, so a selection keeps its layout.
            AComponent.SetFloat("Left", AComponent.GetFloat("Left", 0) + ADx);
            AComponent.SetFloat("Top", AComponent.GetFloat("Top", 0) + ADy);
        },
        QStringLiteral("Move"), AMergeId);
}

void TfrxDesignerDocument::ResizeBy(const std::vector<TfrxComponent*>& AComponents, double ADw, double ADh,
                                    int32_t AMergeId) {
    PushAttributes(
        *this, AComponents,
        [&](TfrxComponent& AComponent) {
            // Sizes stop at zero, each component for itself: a width of 10 changed by -15 becomes
            // 0, while one of 40 in the same selection becomes 25.
            AComponent.SetFloat("Width", std::max(AComponent.GetFloat("Width", 0) + ADw, 0.0));
            AComponent.SetFloat("Height", std::max(AComponent.GetFloat("Height", 0) + ADh, 0.0));
        },
        QStringLiteral("Resize"), AMergeId);
}

// Sets positions as given, with no conversion between bands, and returns the components to select
// afterwards: first those that stayed in their parent, moved or not, then the new objects of those
// that changed band. Pointers to the latter's old objects are invalid after the call.
std::vector<TfrxComponent*> TfrxDesignerDocument::MoveObjects(const std::vector<TfrxObjectMove>& AMoves) {
    std::vector<TAttributesCommand::TEntry> placed; // staying in their band
    struct TChange {
        TfrxPath From;
        TfrxComponent* Band;
        std::unique_ptr<TfrxComponent> Tree;
    };
    std::vector<TChange> changing;
    std::vector<TfrxComponent*> moved;
    for (const TfrxObjectMove& move : AMoves) {
        TfrxComponent* object = move.Object;
        if (object == nullptr || object->Parent() == nullptr)
            continue;
        TfrxComponent changed(object->ClassName());
        changed.SetAttributeList(object->Attributes());
        changed.SetFloat("Left", move.Left);
        changed.SetFloat("Top", move.Top);
        // A change of band needs a non-band object lying directly in a band and a different target
        // band with the same parent. In other cases the object keeps its parent and just takes the
        // new position.
        const bool otherBand = move.Band != nullptr && move.Band != object->Parent() && IsBand(*move.Band) &&
                               !IsBand(*object) && IsBand(*object->Parent()) &&
                               move.Band->Parent() == object->Parent()->Parent();
        if (otherBand) {
            // The clone carries the new position, while the object in the template keeps its old
            // one until it is removed. The removal step can then record the old attributes for
            // undo.
            std::unique_ptr<TfrxComponent> tree = CloneComponent(*object);
            tree->SetAttributeList(changed.Attributes());
            changing.push_back({PathOf(*object), move.Band, std::move(tree)});
        } else {
            moved.push_back(object);
            if (changed.Attributes() != object->Attributes())
                placed.push_back({PathOf(*object), object->Attributes(), changed.Attributes()});
        }
    }
    // Checked before the macro opens, because even an empty macro would show up as an undo step.
    if (placed.empty() && changing.empty())
        return moved;
    FUndoStack.beginMacro(QStringLiteral("Move"));
    // Attribute edits come before the removals because their paths were taken from the unchanged
    // tree: once {1,0,1} has left, the object at {1,0,3} would be found at {1,0,2}.
    if (!placed.empty())
        FUndoStack.push(new TAttributesCommand(*this, std::move(placed), QStringLiteral("Move"), 0));
    // An object changing band leaves its old one (the later siblings first, so no path moves) and goes
    // in front in the new one.
    std::vector<const TChange*> leaving;
    for (const TChange& change : changing)
        leaving.push_back(&change);
    // With objects at {1,0,2} and {1,0,5} leaving, 5 goes first and 2 still points to the right
    // one.
    std::sort(leaving.begin(), leaving.end(),
              [](const TChange* A, const TChange* B) { return A->From > B->From; });
    for (const TChange* change : leaving)
        FUndoStack.push(new TTreeCommand(*this, TfrxPath(change->From.begin(), change->From.end() - 1),
                                         change->From.back(), CloneComponent(*At(change->From)), false,
                                         QStringLiteral("Move")));
    // Only objects were removed, never bands, so the Band pointers are still valid. InsertTree
    // works out each band's path afresh.
    for (TChange& change : changing)
        moved.push_back(&InsertTree(*change.Band, change.Band->Children().size(), std::move(change.Tree),
                                    QStringLiteral("Move")));
    FUndoStack.endMacro();
    return moved;
}

void TfrxDesignerDocument::Delete(const std::vector<TfrxComponent*>& AComponents) {
    std::vector<TfrxPath> paths;
    // The root, report pages and the data page are skipped, so a selection of just these leaves
    // the history untouched. Report pages are removed through DeletePage.
    for (const TfrxComponent* component : AComponents)
        if (component != nullptr && component->Parent() != nullptr && !IsPage(*component) &&
            component->ClassName() != "TfrxDataPage")
            paths.push_back(PathOf(*component));
    if (paths.empty())
        return;
    SortForRemoval(paths);
    FUndoStack.beginMacro(QStringLiteral("Delete"));
    for (const TfrxPath& path : paths) {
        // A component below another one deleted went with it.
        TfrxComponent* component = At(path);
        if (component == nullptr)
            continue;
        TfrxPath parent(path.begin(), path.end() - 1);
        // The clone is taken just before its own removal, so it reflects the removals already
        // made. Undo runs backwards: a parent returns first, then the child that was removed
        // before it.
        FUndoStack.push(new TTreeCommand(*this, parent, path.back(), CloneComponent(*component), false,
                                         QStringLiteral("Delete")));
    }
    FUndoStack.endMacro();
}

std::string TfrxDesignerDocument::Copy(const std::vector<TfrxComponent*>& AComponents) const {
    TfrxTemplate clipboard;
    TfrxComponent& page = clipboard.AddReportPage("Clipboard");
    // Takes bands and objects directly in a band, the latter without their band. All land side by
    // side on one clipboard page, so Paste must find a band for the loose objects itself.
    for (const TfrxComponent* component : AComponents)
        if (component != nullptr &&
            (IsBand(*component) || (component->Parent() && IsBand(*component->Parent()))))
            page.Add(CloneComponent(*component));
    return clipboard.SaveToString();
}

std::vector<TfrxComponent*> TfrxDesignerDocument::Paste(const std::string& AText, TfrxComponent& ATarget) {
    std::vector<TfrxComponent*> pasted;
    TfrxTemplate clipboard;
    try {
        clipboard.LoadFromString(AText);
    } catch (const EfrxTemplateError&) {
        return pasted; // the clipboard holds no components: nothing to paste
    }
    if (clipboard.ReportPages().empty())
        return pasted;
    // Loose objects go into the target if it is a band, else into the band directly holding it.
    // With a page as the target there is no such band, and they are skipped.
    TfrxComponent* band = IsBand(ATarget)                                 ? &ATarget
                          : ATarget.Parent() && IsBand(*ATarget.Parent()) ? ATarget.Parent()
                                                                          : nullptr;
    // Bands go to the nearest page at or above the target, so pasting with an object selected
    // still adds a band to that object's page.
    TfrxComponent* page = &ATarget;
    while (page != nullptr && !IsPage(*page))
        page = page->Parent();
    // Names from the whole template count, not just those of the target page. MakeNamesFree adds
    // to the set, so pasted items also get names distinct from one another.
    std::set<std::string> taken;
    CollectNames(FTemplate.Root(), taken);
    std::vector<std::pair<TfrxComponent*, std::unique_ptr<TfrxComponent>>> items;
    for (TfrxComponent* element : clipboard.ReportPages().front()->Elements()) {
        TfrxComponent* parent = IsBand(*element) ? page : band;
        if (parent == nullptr)
            continue;
        std::unique_ptr<TfrxComponent> copy = CloneComponent(*element);
        MakeNamesFree(*copy, taken);
        items.emplace_back(parent, std::move(copy));
    }
    // The copies are prepared before the macro opens, so a paste with nowhere to go adds no empty
    // step.
    if (items.empty())
        return pasted;
    std::vector<TfrxPath> paths;
    FUndoStack.beginMacro(QStringLiteral("Paste"));
    // Each item is appended to its parent, which shifts no existing sibling, so paths recorded
    // earlier in the loop stay right.
    for (auto& [parent, copy] : items)
        paths.push_back(
            PathOf(InsertTree(*parent, parent->Children().size(), std::move(copy), QStringLiteral("Paste"))));
    FUndoStack.endMacro();
    for (const TfrxPath& path : paths)
        pasted.push_back(At(path));
    return pasted;
}

// The component must have a parent, and ATo is its index once moved. Staying in place makes no
// command.
void TfrxDesignerDocument::MoveChild(TfrxComponent& AComponent, size_t ATo, const QString& AText) {
    const size_t from = IndexInParent(AComponent);
    if (from != ATo)
        FUndoStack.push(new TMoveChildCommand(*this, PathOf(*AComponent.Parent()), from, ATo, AText));
}

void TfrxDesignerDocument::BringToFront(const std::vector<TfrxComponent*>& AComponents) {
    Restack(AComponents, true, QStringLiteral("Bring to front"));
}

void TfrxDesignerDocument::SendToBack(const std::vector<TfrxComponent*>& AComponents) {
    Restack(AComponents, false, QStringLiteral("Send to back"));
}

void TfrxDesignerDocument::Restack(const std::vector<TfrxComponent*>& AComponents, bool AToFront,
                                   const QString& AText) {
    std::vector<TfrxPath> paths;
    for (const TfrxComponent* component : AComponents)
        if (component != nullptr && component->Parent() != nullptr)
            paths.push_back(PathOf(*component));
    // To the front in their drawing order and to the back the last first, so they keep their order among
    // themselves.
    if (AToFront)
        std::sort(paths.begin(), paths.end());
    else
        std::sort(paths.begin(), paths.end(), std::greater<>());
    // Each move shifts the siblings' indexes, so the sorted paths are turned into pointers before
    // the first move. These survive because a move keeps the object.
    std::vector<TfrxComponent*> moving;
    for (const TfrxPath& path : paths)
        moving.push_back(At(path));
    // Only the ones that move make a step: an object already in place leaves the history as it was.
    bool begun = false;
    for (TfrxComponent* component : moving) {
        // With A B C D, bringing A and C to the front gives B C D A, then B D A C. Sending them to
        // the back takes C first: C A B D, then A C B D.
        const size_t to = AToFront ? component->Parent()->Children().size() - 1 : 0;
        if (IndexInParent(*component) == to)
            continue;
        // The macro opens at the first real move, and endMacro runs only if it did, which keeps
        // the two calls paired.
        if (!begun)
            FUndoStack.beginMacro(AText);
        begun = true;
        MoveChild(*component, to, AText);
    }
    if (begun)
        FUndoStack.endMacro();
}

void TfrxDesignerDocument::Group(const std::vector<TfrxComponent*>& AComponents) {
    // The new group gets one more than the highest index on all pages, so it can't join an
    // existing group: with 1 and 3 in use it becomes 4. A missing index counts as 0, so the first
    // group is 1. Members of an older group get the new index instead.
    int32_t highest = 0;
    ForEachComponent(FTemplate.Root(), [&](TfrxComponent& AComponent) {
        highest = std::max(highest, AComponent.GetInteger("GroupIndex", 0));
    });
    SetAttributes(AComponents, {{"GroupIndex", IntToStr(highest + 1)}}, QStringLiteral("Group"));
}

void TfrxDesignerDocument::Ungroup(const std::vector<TfrxComponent*>& AComponents) {
    SetAttributes(AComponents, {{"GroupIndex", std::nullopt}}, QStringLiteral("Ungroup"));
}

std::vector<TfrxComponent*> TfrxDesignerDocument::FindText(const QString& AText, bool AMatchCase) const {
    std::vector<TfrxComponent*> found;
    // An empty search text is contained in every string, so without this test each memo would
    // match.
    if (AText.isEmpty())
        return found;
    ForEachComponent(FTemplate.Root(), [&](TfrxComponent& AComponent) {
        if (AComponent.ClassName() == "TfrxMemoView" &&
            QString::fromStdString(AComponent.Get("Text"))
                .contains(AText, AMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive))
            found.push_back(&AComponent);
    });
    return found;
}

int32_t TfrxDesignerDocument::ReplaceText(const QString& AFind, const QString& AReplace, bool AMatchCase) {
    // The memos are collected first and edited afterwards in one step, so a single undo restores
    // all the texts.
    const std::vector<TfrxComponent*> memos = FindText(AFind, AMatchCase);
    PushAttributes(
        *this, memos,
        [&](TfrxComponent& AMemo) {
            AMemo.Set("Text",
                      QString::fromStdString(AMemo.Get("Text"))
                          .replace(AFind, AReplace, AMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive)
                          .toStdString());
        },
        QStringLiteral("Replace"), 0);
    // Counts the memos that contain the text, not the occurrences: a memo with three matches adds
    // 1.
    return static_cast<int32_t>(memos.size());
}

} // namespace hypnova

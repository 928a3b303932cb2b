// The template designer: a page canvas at 96 dpi with zoom, grid and snapping, where bands and objects are
// selected by click or rubber band, moved and resized with the mouse and the arrow keys; a toolbar that
// inserts objects and bands; an object inspector for the attributes the engine reads; a report tree and a
// data tree of the report's variables (dragged onto a band they make a memo). Every change goes through
// the designer document, so it can be undone. General: it knows templates, not what a report is about.
#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reportengine/DesignerDocument.h"
#include "reportengine/Report.h"

class QAction;
class QScrollArea;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace hypnova {

class TfrxDesignerCanvas;

// The designer's commands, each a QAction a host binds to its menu.
enum class TfrxDesignerCommand {
    dcNewPage,
    dcNewReport,
    dcOpen,
    dcSave,
    dcSaveAs,
    dcPageSettings,
    dcUndo,
    dcRedo,
    dcCut,
    dcCopy,
    dcPaste,
    dcDelete,
    dcDeletePage,
    dcSelectAll,
    dcGroup,
    dcUngroup,
    dcEdit,
    dcFind,
    dcReplace,
    dcFindNext,
    dcBringToFront,
    dcSendToBack,
    dcVariables,
    dcReportOptions,
    dcInsertMemo,
    dcInsertPicture,
    dcInsertLine,
    dcInsertShape,
    dcZoomIn,
    dcZoomOut,
    dcGrid,
    dcSnapToGrid,
    dcRulers,
    dcObjectInspector,
    dcDataTree,
    dcReportTree
};

// The drag format of a report variable's name.
inline constexpr const char* kfrxVariableMimeType = "application/x-hypnova-report-variable";

class TfrxDesigner : public QWidget {
    Q_OBJECT

public:
    // The report stays the caller's; its template is what is designed.
    explicit TfrxDesigner(TfrxReport& AReport, QWidget* AParent = nullptr);
    ~TfrxDesigner() override;

    TfrxReport& Report() const { return FReport; }
    TfrxDesignerDocument& Document() const { return *FDocument; }
    QAction* Action(TfrxDesignerCommand ACommand) const;
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& AValue) { FFileName = AValue; }
    bool Modified() const;

    // After the template was replaced from outside (opened, new layout): the undo history starts anew.
    void ReloadReport();
    // The report page shown (1 is the first report page).
    TfrxComponent* CurrentPage() const;
    void ShowPage(size_t AIndex);

    std::vector<TfrxComponent*> Selection() const;
    void Select(const std::vector<TfrxComponent*>& AComponents);
    TfrxDesignerCanvas& Canvas() const { return *FCanvas; }
    QTableWidget& Inspector() const { return *FInspector; }
    QTreeWidget& DataTree() const { return *FDataTree; }
    QTreeWidget& ReportTree() const { return *FReportTree; }

    // File commands; false with a message box only when the designer is visible (tests read LastError).
    bool Save();
    bool SaveAs(const std::string& AFileName);
    bool Open(const std::string& AFileName);
    const std::string& LastError() const { return FLastError; }
    // The memo texts searched by Find and Find Next.
    void Find(const QString& AText, bool AMatchCase = false);
    bool FindNext();
    // The message of the first expression in a memo text that does not parse; empty when all do.
    static std::string ExpressionError(const std::string& AText);

signals:
    // After a template was opened (Open), and after a new one was started: the host re-supplies its
    // variables (and may lay the new one out), then calls ReloadReport.
    void OpenRequested();
    void NewReportRequested();
    void SelectionChanged();

private:
    void MakeActions();
    void MakeLayout();
    void Changed();
    void FillReportTree();
    void FillDataTree();
    void FillInspector();
    void InspectorEdited(int ARow, int AColumn);
    void Insert(const std::string& AClassName);
    void InsertBand(const std::string& AClassName);
    void CopySelection(bool ACut);
    void PasteClipboard();
    void AskPageSettings();
    void AskReportOptions();
    void AskFind(bool AReplace);
    // The font and colour dialogs of the inspector's "..." buttons; each choice is one undo step.
    void AskFont();
    void AskColor(const std::string& AAttribute);
    // The component the inspector shows: the one selected, else the page; nullptr for several.
    TfrxComponent* Inspected() const;
    bool Fail(const std::string& AReason);

    TfrxReport& FReport;
    std::unique_ptr<TfrxDesignerDocument> FDocument;
    std::map<TfrxDesignerCommand, QAction*> FActions;
    TfrxDesignerCanvas* FCanvas = nullptr;
    QScrollArea* FScroll = nullptr;
    QTableWidget* FInspector = nullptr;
    QTreeWidget* FReportTree = nullptr;
    QTreeWidget* FDataTree = nullptr;
    std::string FFileName, FLastError;
    std::vector<std::string> FInspectedNames; // the inspector's rows
    QString FFindText;
    size_t FFindAt = 0;
    bool FMatchCase = false;
    bool FFilling = false;
};

// The page as the designer draws it; in units of 96 per inch times the zoom.
class TfrxDesignerCanvas : public QWidget {
    Q_OBJECT

public:
    TfrxDesignerCanvas(TfrxDesigner& ADesigner, QWidget* AParent);

    double Zoom() const { return FZoom; }
    void SetZoom(double AValue);
    bool ShowGrid() const { return FShowGrid; }
    void SetShowGrid(bool AValue);
    bool SnapToGrid() const { return FSnapToGrid; }
    void SetSnapToGrid(bool AValue) { FSnapToGrid = AValue; }
    static constexpr double kGrid = 4;

    TfrxComponent* Page() const { return FPage; }
    void SetPage(TfrxComponent* APage);
    const std::vector<TfrxComponent*>& Selection() const { return FSelection; }
    void SetSelection(std::vector<TfrxComponent*> AComponents);
    // What the page and the selection were, by path, class and name: an edit may have freed the
    // components themselves, and an undo made them anew.
    struct TKey {
        TfrxPath Path;
        std::string ClassName, Name;
    };
    const TKey& PageKey() const { return FPageKey; }
    const std::vector<TKey>& SelectionKeys() const { return FSelectionKeys; }
    // Where a band or object lies on the page, in design units.
    QRectF DesignRect(const TfrxComponent& AComponent) const;
    // The widget point of a design point, and back.
    QPointF ToWidget(const QPointF& ADesign) const;
    QPointF ToDesign(const QPointF& AWidget) const;
    // The object under a design point (the one drawn last), else its band; nullptr for none.
    TfrxComponent* ComponentAt(const QPointF& ADesign) const;
    TfrxComponent* BandAt(const QPointF& ADesign) const;
    // The band whose lower edge is at a design point (a few pixels either side); nullptr for none.
    TfrxComponent* BandEdgeAt(const QPointF& ADesign) const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    enum class TDrag { dNone, dMove, dResize, dRubberBand };
    QSizeF PageSize() const;
    QPointF Margins() const;
    double Snap(double AValue) const;
    QRectF ResizeHandle() const;
    void UpdateSize();

    TfrxDesigner& FDesigner;
    TfrxComponent* FPage = nullptr;
    std::vector<TfrxComponent*> FSelection;
    TKey FPageKey;
    std::vector<TKey> FSelectionKeys;
    double FZoom = 1;
    bool FShowGrid = true, FSnapToGrid = true;
    TDrag FDrag = TDrag::dNone;
    QPointF FDragStart, FDragNow;
};

} // namespace hypnova

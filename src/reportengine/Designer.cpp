/*
 * Edits a report template on screen: a canvas draws the page and turns mouse, keyboard and drops
 * into edits, and the window around it offers commands, trees, dialogs and an attribute table.
 * Edits go through the TfrxDesignerDocument and its undo stack. When the stack's index changes,
 * Changed looks up the shown page and the selection again by their keys and refills the views,
 * because component pointers taken before an edit may be stale after it. New and Open replace the
 * template outside the stack, so they call ReloadReport, which empties it. Changes of selection
 * are announced by SelectionChanged, which refills the inspector.
 */
#include "reportengine/Designer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "reportengine/Expression.h"

namespace hypnova {

namespace {

// Positions and sizes of components are in units of 1/96 inch, while paper and margins are stored
// in millimetres. A width of 210 mm becomes 210 * 96 / 25.4, about 793.7 units.
constexpr double kUnitsPerMM = 96.0 / 25.4;
constexpr double kBorder = 24; // widget pixels around the page, where the rulers are
// Passed along with edits made by arrow keys and left out for drags, so the document can tell the
// two apart, and moves from resizes.
constexpr int kMoveKeys = 1, kResizeKeys = 2;

bool IsBand(const TfrxComponent& AComponent) {
    return BandKind(AComponent) != TfrxBandKind::bkNone;
}

QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// The attributes the inspector always lists for a kind of component, in this order; others it holds
// follow.
std::vector<std::string> InspectedAttributes(const TfrxComponent& AComponent) {
    std::vector<std::string> names = {"Name", "Left", "Top", "Width", "Height"};
    const std::string& kind = AComponent.ClassName();
    // Bands return early and are not offered the frame, colour and tag attributes that objects get
    // below.
    if (IsBand(AComponent)) {
        for (const char* name : {"Stretched", "StartNewPage", "KeepTogether", "Visible", "DataSet",
                                 "RowCount", "Condition", "PrintOnFirstPage"})
            names.emplace_back(name);
        return names;
    }
    // A page is described by its paper and margins, so this list replaces the common one with
    // Left, Top, Width and Height instead of extending it.
    if (kind == "TfrxReportPage")
        return {"Name",       "PaperWidth",  "PaperHeight", "PaperSize",   "Orientation",
                "LeftMargin", "RightMargin", "TopMargin",   "BottomMargin"};
    for (const char* name : {"Visible", "TagStr", "Frame.Typ", "Frame.Width", "Frame.Color", "Frame.Style",
                             "Color", "Align", "ShiftMode"})
        names.emplace_back(name);
    if (kind == "TfrxMemoView")
        for (const char* name : {"Text", "Font.Name", "Font.Size", "Font.Style", "Font.Color", "HAlign",
                                 "VAlign", "WordWrap", "AutoWidth", "StretchMode", "DisplayFormat.Kind",
                                 "DisplayFormat.FormatStr", "HideZeros", "Underlines"})
            names.emplace_back(name);
    if (kind == "TfrxPictureView")
        for (const char* name : {"Picture.Resource", "KeepAspectRatio", "Center", "Stretched", "AutoSize"})
            names.emplace_back(name);
    if (kind == "TfrxLineView")
        names.emplace_back("Diagonal");
    if (kind == "TfrxShapeView")
        names.emplace_back("Shape");
    return names;
}

// InspectorEdited refuses text that is no number for these attributes. A numeric attribute left
// out of this list would accept any text typed into its cell.
bool IsNumericAttribute(const std::string& AName) {
    static const char* const numeric[] = {
        "Left",        "Top",        "Width",       "Height",    "Font.Size",    "Frame.Width", "PaperWidth",
        "PaperHeight", "LeftMargin", "RightMargin", "TopMargin", "BottomMargin", "RowCount",    "GroupIndex"};
    return std::any_of(std::begin(numeric), std::end(numeric),
                       [&](const char* ANumeric) { return AName == ANumeric; });
}

// The data tree: dragging a variable carries its name.
class TfrxVariableTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // A row without a parent is a category and gives empty data, which the canvas does not accept
    // because the variable format is missing. The caller, Qt's drag code, takes over the returned
    // object.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& AItems) const override {
        auto* dragged = new QMimeData();
        if (!AItems.isEmpty() && AItems.front()->parent() != nullptr)
            dragged->setData(kfrxVariableMimeType, AItems.front()->text(0).toUtf8());
        return dragged;
    }
    QStringList mimeTypes() const override { return {QString::fromLatin1(kfrxVariableMimeType)}; }
};

// The dialog behind the "..." button of an inspector row; rows with cNone have no button.
enum class TChooser { cNone, cFont, cColor };

// The three font rows lead to one dialog that sets all of them together, while each colour row
// opens the colour dialog for its own attribute.
TChooser ChooserOf(const std::string& AAttribute) {
    if (AAttribute == "Font.Name" || AAttribute == "Font.Size" || AAttribute == "Font.Style")
        return TChooser::cFont;
    if (AAttribute == "Color" || AAttribute == "Font.Color" || AAttribute == "Frame.Color")
        return TChooser::cColor;
    return TChooser::cNone;
}

// The inspector's value cells. A font or colour row is typed as text like the others, and has a "..."
// button beside it that closes the cell and opens the font or colour dialog.
class TfrxInspectorDelegate : public QStyledItemDelegate {
public:
    // The table is also the Qt parent, so it deletes the delegate, and the FTable reference is not
    // left behind by a delegate outliving its table.
    TfrxInspectorDelegate(QTableWidget& ATable, std::function<void(const std::string&)> AChoose)
        : QStyledItemDelegate(&ATable), FTable(ATable), FChoose(std::move(AChoose)) {}

    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const override {
        const std::string name = AttributeOf(AIndex);
        if (ChooserOf(name) == TChooser::cNone)
            return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
        auto* editor = new QWidget(AParent);
        // The editor lies over the cell, whose text would otherwise show through around the line
        // edit and the button.
        editor->setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(editor);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* text = new QLineEdit(editor);
        text->setFrame(false);
        auto* choose = new QToolButton(editor);
        choose->setObjectName("InspectorChoose");
        choose->setText(QStringLiteral("..."));
        layout->addWidget(text, 1);
        layout->addWidget(choose);
        // The view gives the focus to the outer widget; the proxy hands it on to the line edit, so
        // typing can begin at once.
        editor->setFocusProxy(text);
        // createEditor is const, but emitting closeEditor needs a non-const delegate.
        auto* self = const_cast<TfrxInspectorDelegate*>(this);
        connect(choose, &QToolButton::clicked, editor, [self, editor, name] {
            // No commitData comes before this, so text typed into the cell is dropped when the
            // dialog is chosen. The attribute name was copied into the lambda because the index
            // may no longer be valid by then.
            emit self->closeEditor(editor, QAbstractItemDelegate::NoHint);
            // The dialog opens after the cell closed, so nothing the cell held writes over its choice.
            QMetaObject::invokeMethod(
                &self->FTable, [self, name] { self->FChoose(name); }, Qt::QueuedConnection);
        });
        return editor;
    }
    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override {
        // A plain row's editor is itself a QLineEdit and goes to the base class. A font or colour
        // row has a bare QWidget with the line edit inside, which the base class could not fill,
        // as it works through the editor's user property.
        if (auto* text = AEditor->findChild<QLineEdit*>();
            text != nullptr && !qobject_cast<QLineEdit*>(AEditor))
            text->setText(AIndex.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(AEditor, AIndex);
    }
    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel,
                      const QModelIndex& AIndex) const override {
        // The same distinction as in setEditorData; the two must agree on which editors are
        // composite, or a cell would show a value and not write it back.
        if (auto* text = AEditor->findChild<QLineEdit*>();
            text != nullptr && !qobject_cast<QLineEdit*>(AEditor))
            AModel->setData(AIndex, text->text(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
    }

private:
    // Column 0 holds the attribute names. A missing label gives an empty name, for which ChooserOf
    // answers cNone, so the row gets the plain editor.
    std::string AttributeOf(const QModelIndex& AIndex) const {
        const QTableWidgetItem* label = FTable.item(AIndex.row(), 0);
        return label != nullptr ? label->text().toStdString() : std::string();
    }

    QTableWidget& FTable;
    std::function<void(const std::string&)> FChoose;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TfrxDesignerCanvas

TfrxDesignerCanvas::TfrxDesignerCanvas(TfrxDesigner& ADesigner, QWidget* AParent)
    : QWidget(AParent), FDesigner(ADesigner) {
    // Arrow and Delete keys reach keyPressEvent only while the canvas has the focus, which it can
    // take by click or by Tab.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true); // the cursor shows where a band's edge can be grabbed
}

void TfrxDesignerCanvas::SetZoom(double AValue) {
    // Zooming in at 4.0 or out at 0.25 changes nothing. UpdateSize runs even for an unchanged
    // value, which AskPageSettings uses after a change of paper.
    FZoom = std::clamp(AValue, 0.25, 4.0);
    UpdateSize();
}

void TfrxDesignerCanvas::SetShowGrid(bool AValue) {
    FShowGrid = AValue;
    update();
}

// The key (path, class and name) is taken while the pointer is valid, so Changed can find the page
// again after an edit. The selection is emptied here, so a caller that wants to keep it must read
// SelectionKeys first. Refilling the tree and the inspector is left to the caller.
void TfrxDesignerCanvas::SetPage(TfrxComponent* APage) {
    FPage = APage;
    FPageKey = APage ? TKey{TfrxDesignerDocument::PathOf(*APage), APage->ClassName(), APage->Name()} : TKey{};
    FSelection.clear();
    FSelectionKeys.clear();
    UpdateSize();
}

// Replaces the selection and its keys but sends no signal; callers emit SelectionChanged or refill
// the inspector themselves.
void TfrxDesignerCanvas::SetSelection(std::vector<TfrxComponent*> AComponents) {
    std::erase(AComponents, nullptr);
    // An object of a group brings the whole group.
    std::vector<TfrxComponent*> grouped = AComponents;
    if (FPage != nullptr)
        for (const TfrxComponent* chosen : AComponents) {
            // A GroupIndex of 0 or less means no group. The search covers all bands of the page,
            // so a group may span several: choosing one of three objects with GroupIndex 2 selects
            // all three.
            const int32_t group = chosen->GetInteger("GroupIndex", 0);
            if (group <= 0)
                continue;
            for (TfrxComponent* band : FPage->Elements())
                for (TfrxComponent* object : band->Elements())
                    if (object->GetInteger("GroupIndex", 0) == group &&
                        std::find(grouped.begin(), grouped.end(), object) == grouped.end())
                        grouped.push_back(object);
        }
    // Group members were added at the end, so the first chosen component stays in front, where
    // Insert and PasteClipboard look for it.
    FSelection = std::move(grouped);
    FSelectionKeys.clear();
    for (const TfrxComponent* selected : FSelection)
        FSelectionKeys.push_back(
            {TfrxDesignerDocument::PathOf(*selected), selected->ClassName(), selected->Name()});
    update();
}

// In design units without the zoom; a page that gives no paper size counts as 210 by 297 mm.
QSizeF TfrxDesignerCanvas::PageSize() const {
    if (FPage == nullptr)
        return {};
    return {FPage->GetFloat("PaperWidth", 210) * kUnitsPerMM,
            FPage->GetFloat("PaperHeight", 297) * kUnitsPerMM};
}

// The corner of the printable area, from which the positions of bands are measured.
QPointF TfrxDesignerCanvas::Margins() const {
    if (FPage == nullptr)
        return {};
    return {FPage->GetFloat("LeftMargin", 10) * kUnitsPerMM, FPage->GetFloat("TopMargin", 10) * kUnitsPerMM};
}

// The scroll area does not resize its widget, so the canvas sets its own size from page and zoom.
// A page of 210 by 297 mm at zoom 1 gives 793.7 + 48 and 1122.5 + 48, cut to 841 by 1170 pixels.
void TfrxDesignerCanvas::UpdateSize() {
    const QSizeF page = PageSize() * FZoom;
    setMinimumSize(static_cast<int>(page.width() + 2 * kBorder),
                   static_cast<int>(page.height() + 2 * kBorder));
    resize(minimumSize());
    update();
}

// An object's position is relative to its band and a band's to the margins; the result is measured
// from the paper's corner. With a top margin of 10 mm (37.8 units), a band at Top 100 and an
// object at Top 20, the object starts at 157.8.
QRectF TfrxDesignerCanvas::DesignRect(const TfrxComponent& AComponent) const {
    const QRectF own(AComponent.GetFloat("Left", 0), AComponent.GetFloat("Top", 0),
                     AComponent.GetFloat("Width", 0), AComponent.GetFloat("Height", 0));
    if (IsBand(AComponent))
        return own.translated(Margins());
    const TfrxComponent* band = AComponent.Parent();
    // A component outside any band has nothing to be shifted by and is taken at its own
    // coordinates.
    if (band == nullptr || !IsBand(*band))
        return own;
    return own.translated(DesignRect(*band).topLeft());
}

QPointF TfrxDesignerCanvas::ToWidget(const QPointF& ADesign) const {
    return ADesign * FZoom + QPointF(kBorder, kBorder);
}

// The inverse of ToWidget: at zoom 2 the widget position 124 gives (124 - 24) / 2 = 50, and
// ToWidget turns 50 back into 124.
QPointF TfrxDesignerCanvas::ToDesign(const QPointF& AWidget) const {
    return (AWidget - QPointF(kBorder, kBorder)) / FZoom;
}

TfrxComponent* TfrxDesignerCanvas::BandAt(const QPointF& ADesign) const {
    if (FPage == nullptr)
        return nullptr;
    const std::vector<TfrxComponent*> bands = FPage->Elements();
    // Walked backwards because later bands are painted over earlier ones: where two overlap, the
    // one on top is found.
    for (auto it = bands.rbegin(); it != bands.rend(); ++it)
        if (IsBand(**it) && DesignRect(**it).contains(ADesign))
            return *it;
    return nullptr;
}

TfrxComponent* TfrxDesignerCanvas::BandEdgeAt(const QPointF& ADesign) const {
    if (FPage == nullptr)
        return nullptr;
    // Dividing by the zoom keeps the reach at three screen pixels; at zoom 2 that is 1.5 design
    // units.
    const double reach = 3 / FZoom;
    for (TfrxComponent* band : FPage->Elements()) {
        if (!IsBand(*band))
            continue;
        const QRectF box = DesignRect(*band);
        if (ADesign.x() >= box.left() && ADesign.x() <= box.right() &&
            std::abs(ADesign.y() - box.bottom()) <= reach)
            return band;
    }
    return nullptr;
}

TfrxComponent* TfrxDesignerCanvas::ComponentAt(const QPointF& ADesign) const {
    if (FPage == nullptr)
        return nullptr;
    const std::vector<TfrxComponent*> bands = FPage->Elements();
    // Reverse painting order again, for bands and for the objects in them. An object is tested by
    // its own box alone, so one that sticks out of its band can still be hit, and any object wins
    // over a bare band.
    for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
        if (!IsBand(**band))
            continue;
        const std::vector<TfrxComponent*> objects = (*band)->Elements();
        for (auto object = objects.rbegin(); object != objects.rend(); ++object)
            // Lines are thin: a little room around them.
            if (DesignRect(**object).adjusted(-2, -2, 2, 2).contains(ADesign))
                return *object;
    }
    return BandAt(ADesign);
}

// Rounds to the nearest multiple of kGrid. Drags pass the distance travelled, so an object lying
// off the grid keeps its offset to it; drops pass the position itself.
double TfrxDesignerCanvas::Snap(double AValue) const {
    return FSnapToGrid ? std::round(AValue / kGrid) * kGrid : AValue;
}

QRectF TfrxDesignerCanvas::ResizeHandle() const {
    // Several selected components have no common handle, and the empty rectangle stands for that.
    if (FSelection.size() != 1)
        return {};
    const QPointF corner = DesignRect(*FSelection.front()).bottomRight();
    // Six screen pixels at any zoom, centred on the lower right corner.
    const double size = 6 / FZoom;
    return {corner - QPointF(size / 2, size / 2), QSizeF(size, size)};
}

void TfrxDesignerCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    if (FPage == nullptr)
        return;
    const QSizeF page = PageSize();
    // Rulers along the top and the left, a tick every centimetre.
    painter.fillRect(QRectF(0, 0, width(), kBorder - 4), QColor(240, 240, 240));
    painter.fillRect(QRectF(0, 0, kBorder - 4, height()), QColor(240, 240, 240));
    painter.setPen(Qt::black);
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);
    // Centimetres are counted from the paper's corner, not from the margin. Both rulers run to the
    // longer side: 297 mm gives ticks 0 to 29.
    for (int32_t cm = 0; cm * 10 * kUnitsPerMM <= std::max(page.width(), page.height()); ++cm) {
        const double at = kBorder + cm * 10 * kUnitsPerMM * FZoom;
        painter.drawLine(QPointF(at, kBorder - 10), QPointF(at, kBorder - 4));
        painter.drawLine(QPointF(kBorder - 10, at), QPointF(kBorder - 4, at));
        painter.drawText(QPointF(at + 2, 10), QString::number(cm));
    }

    // From here to restore() everything is drawn in design units. Pens of width 0 are cosmetic in
    // Qt, so lines stay one pixel wide whatever the zoom.
    painter.save();
    painter.translate(kBorder, kBorder);
    painter.scale(FZoom, FZoom);
    painter.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
    const QPointF margins = Margins();
    const QRectF printable(margins,
                           QPointF(page.width() - FPage->GetFloat("RightMargin", 10) * kUnitsPerMM,
                                   page.height() - FPage->GetFloat("BottomMargin", 10) * kUnitsPerMM));
    if (FShowGrid) {
        painter.setPen(QPen(QColor(200, 200, 200), 0));
        // A dot at every fourth grid step, counted from the margins like the positions of bands;
        // snapping uses the single step.
        for (double x = printable.left(); x <= printable.right(); x += 4 * kGrid)
            for (double y = printable.top(); y <= printable.bottom(); y += 4 * kGrid)
                painter.drawPoint(QPointF(x, y));
    }
    painter.setPen(QPen(QColor(160, 160, 160), 0, Qt::DashLine));
    painter.drawRect(printable);

    for (TfrxComponent* band : FPage->Elements()) {
        if (!IsBand(*band))
            continue;
        const QRectF bandRect = DesignRect(*band);
        painter.fillRect(bandRect, QColor(250, 248, 235));
        painter.setPen(QPen(QColor(190, 180, 140), 0));
        painter.drawRect(bandRect);
        QFont caption = font();
        caption.setPixelSize(9);
        painter.setFont(caption);
        painter.setPen(QColor(150, 140, 100));
        // The caption drops the four letters of "Tfrx", so TfrxMasterData reads MasterData. The
        // minimum keeps substr within a shorter class name, where it would throw.
        painter.drawText(
            bandRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom,
            Q(band->Name() + ": " + band->ClassName().substr(std::min<size_t>(4, band->ClassName().size()))));
        for (TfrxComponent* object : band->Elements()) {
            const QRectF box = DesignRect(*object);
            const std::string& kind = object->ClassName();
            painter.setPen(QPen(Qt::black, 0));
            if (kind == "TfrxLineView") {
                // A line is drawn from its box: corner to corner when Diagonal is set, down the
                // left side when the width is 0, and otherwise along the top.
                painter.drawLine(box.topLeft(), object->GetBoolean("Diagonal", false)
                                                    ? box.bottomRight()
                                                    : (box.width() == 0 ? box.bottomLeft() : box.topRight()));
                continue;
            }
            if (kind == "TfrxShapeView") {
                // The design view tells only the ellipse apart; every other shape is shown as a
                // rectangle.
                if (object->Get("Shape") == "skEllipse")
                    painter.drawEllipse(box);
                else
                    painter.drawRect(box);
                continue;
            }
            painter.setPen(QPen(QColor(120, 120, 120), 0, Qt::DotLine));
            painter.drawRect(box);
            painter.setPen(Qt::black);
            QFont text(TfrxReport::FontFamily(Q(object->Get("Font.Name", "Arial"))));
            // Points become pixels at 96 per inch: size 10 gives 10 * 96 / 72 = 13.3, rounded to
            // 13. Qt does not take a pixel size of 0, hence the minimum of 1.
            text.setPixelSize(
                std::max(1, static_cast<int>(std::lround(object->GetFloat("Font.Size", 10) * 96 / 72))));
            const std::string style = object->Get("Font.Style");
            text.setBold(style.find("fsBold") != std::string::npos);
            text.setItalic(style.find("fsItalic") != std::string::npos);
            painter.setFont(text);
            // A memo shows its text as written, with expressions not evaluated; other objects show
            // their name.
            const QString shown = kind == "TfrxMemoView" ? Q(object->Get("Text")) : Q(object->Name());
            painter.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                             shown);
        }
    }

    // The selection, and where a drag would put it.
    QPointF offset;
    QSizeF grow;
    // The same snapped distances as mouseReleaseEvent uses, so the outline shows where the release
    // will put things. The template itself is not touched during a drag.
    if (FDrag == TDrag::dMove)
        offset = QPointF(Snap(FDragNow.x() - FDragStart.x()), Snap(FDragNow.y() - FDragStart.y()));
    if (FDrag == TDrag::dResize)
        grow = QSizeF(Snap(FDragNow.x() - FDragStart.x()), Snap(FDragNow.y() - FDragStart.y()));
    painter.setPen(QPen(QColor(0, 90, 200), 0));
    for (const TfrxComponent* selected : FSelection) {
        // A band keeps the page's width and its place across: it moves and grows down only.
        const bool band = IsBand(*selected);
        QRectF box = DesignRect(*selected).translated(band ? QPointF(0, offset.y()) : offset);
        box.setSize(box.size() + (band ? QSizeF(0, grow.height()) : grow));
        painter.drawRect(box);
    }
    if (FSelection.size() == 1)
        painter.fillRect(ResizeHandle().translated(offset), QColor(0, 90, 200));
    if (FDrag == TDrag::dRubberBand) {
        painter.setPen(QPen(QColor(0, 90, 200), 0, Qt::DashLine));
        // Dragging up or to the left gives a negative width or height, which normalized() turns
        // round.
        painter.drawRect(QRectF(FDragStart, FDragNow).normalized());
    }
    painter.restore();
}

// What lies under the press decides the kind of drag, tried in this order: the resize handle, a
// band's lower edge, an object or band, and last the empty page, where a rubber band starts. The
// edit is made on release.
void TfrxDesignerCanvas::mousePressEvent(QMouseEvent* AEvent) {
    setFocus();
    if (AEvent->button() != Qt::LeftButton)
        return;
    // Both points start out equal, so a repaint before the first movement shows no shift.
    FDragStart = FDragNow = ToDesign(AEvent->position());
    // The size is tested first: without a handle the rectangle is empty, and widening it by 2
    // would make a real square at the paper's corner.
    if (FSelection.size() == 1 && ResizeHandle().adjusted(-2, -2, 2, 2).contains(FDragStart)) {
        FDrag = TDrag::dResize;
        return;
    }
    TfrxComponent* hit = ComponentAt(FDragStart);
    // A band's lower edge, where no object lies, is grabbed to change the band's height.
    if (TfrxComponent* band = BandEdgeAt(FDragStart); band != nullptr && (hit == nullptr || IsBand(*hit))) {
        SetSelection({band});
        FDrag = TDrag::dResize;
        emit FDesigner.SelectionChanged();
        return;
    }
    if (hit == nullptr) {
        SetSelection({});
        FDrag = TDrag::dRubberBand;
    } else if (AEvent->modifiers() & Qt::ControlModifier) {
        // With Ctrl the component is added to or taken from the selection, and no drag starts.
        std::vector<TfrxComponent*> selection = FSelection;
        const auto found = std::find(selection.begin(), selection.end(), hit);
        if (found == selection.end())
            selection.push_back(hit);
        else
            selection.erase(found);
        SetSelection(selection);
        FDrag = TDrag::dNone;
    } else {
        // A press on something already selected keeps the selection, so several components can be
        // dragged together.
        if (std::find(FSelection.begin(), FSelection.end(), hit) == FSelection.end())
            SetSelection({hit});
        FDrag = TDrag::dMove;
    }
    emit FDesigner.SelectionChanged();
}

void TfrxDesignerCanvas::mouseMoveEvent(QMouseEvent* AEvent) {
    // Mouse tracking sends moves without a pressed button too; those only choose the cursor.
    if (FDrag == TDrag::dNone) {
        setCursor(BandEdgeAt(ToDesign(AEvent->position())) != nullptr ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    FDragNow = ToDesign(AEvent->position());
    update();
}

void TfrxDesignerCanvas::mouseReleaseEvent(QMouseEvent* AEvent) {
    if (AEvent->button() != Qt::LeftButton || FDrag == TDrag::dNone)
        return;
    FDragNow = ToDesign(AEvent->position());
    const TDrag drag = FDrag;
    // Ended before the edit is made, so a repaint caused by the edit no longer draws the drag
    // outline.
    FDrag = TDrag::dNone;
    const double dx = Snap(FDragNow.x() - FDragStart.x()), dy = Snap(FDragNow.y() - FDragStart.y());
    // A copy, because the edit leads to Changed, which rebuilds FSelection while this method is
    // still running.
    const std::vector<TfrxComponent*> selection = FSelection;
    const bool oneBand = selection.size() == 1 && IsBand(*selection.front());
    // A drag whose snapped distance is zero makes no edit, so a plain click leaves nothing to
    // undo.
    if (drag == TDrag::dMove && (dx != 0 || dy != 0)) {
        // An object dropped over another band of the page goes into that band.
        std::vector<TfrxObjectMove> moves;
        for (TfrxComponent* component : selection) {
            if (IsBand(*component)) {
                moves.push_back(
                    {component, nullptr, component->GetFloat("Left", 0), component->GetFloat("Top", 0) + dy});
                continue;
            }
            const QRectF now = DesignRect(*component).translated(dx, dy);
            // The band is looked up just inside the object's upper left corner: 2 units down for a
            // height of 18, and 0 for a flat line. Over another band the position is made relative
            // to it: an object now at 300 over a band starting at 280 gets Top 20. Over no band,
            // or its own, it keeps its parent and is only shifted.
            TfrxComponent* band = BandAt(now.topLeft() + QPointF(0, std::min(now.height(), 4.0) / 2));
            if (band == nullptr || band == component->Parent())
                moves.push_back({component, nullptr, component->GetFloat("Left", 0) + dx,
                                 component->GetFloat("Top", 0) + dy});
            else
                moves.push_back({component, band, now.left() - DesignRect(*band).left(),
                                 now.top() - DesignRect(*band).top()});
        }
        // The components the document answers are selected, not the pointers held before the move.
        const std::vector<TfrxComponent*> moved = FDesigner.Document().MoveObjects(moves);
        FDesigner.Select(moved);
    } else if (drag == TDrag::dResize && ((dx != 0 && !oneBand) || dy != 0)) {
        // A band is resized in height alone; the sideways part of the drag is dropped.
        FDesigner.Document().ResizeBy(selection, oneBand ? 0 : dx, dy);
    } else if (drag == TDrag::dRubberBand && FPage != nullptr) {
        const QRectF area = QRectF(FDragStart, FDragNow).normalized();
        std::vector<TfrxComponent*> inside;
        // Touching the area is enough, and the box need not lie inside. Widening by 1 gives flat
        // lines an area, since QRectF finds no intersection with a rectangle of zero width or
        // height. For the same reason a click without movement selects nothing.
        for (TfrxComponent* band : FPage->Elements())
            for (TfrxComponent* object : band->Elements())
                if (IsBand(*band) && area.intersects(DesignRect(*object).adjusted(-1, -1, 1, 1)))
                    inside.push_back(object);
        SetSelection(inside);
        emit FDesigner.SelectionChanged();
    }
    update();
}

// Arrow keys move the selection by one design unit, or resize it with Shift. These steps are not
// snapped, which allows placing between grid lines.
void TfrxDesignerCanvas::keyPressEvent(QKeyEvent* AEvent) {
    double dx = 0, dy = 0;
    switch (AEvent->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    case Qt::Key_Delete:
        // The delete action has no shortcut of its own, so the key deletes components only while
        // the canvas has the focus and still edits text in an inspector cell.
        FDesigner.Action(TfrxDesignerCommand::dcDelete)->trigger();
        return;
    default:
        QWidget::keyPressEvent(AEvent);
        return;
    }
    if (FSelection.empty())
        return;
    if (AEvent->modifiers() & Qt::ShiftModifier)
        FDesigner.Document().ResizeBy(FSelection, dx, dy, kResizeKeys);
    else
        FDesigner.Document().MoveBy(FSelection, dx, dy, kMoveKeys);
}

void TfrxDesignerCanvas::dragEnterEvent(QDragEnterEvent* AEvent) {
    if (AEvent->mimeData()->hasFormat(kfrxVariableMimeType))
        AEvent->acceptProposedAction();
}

void TfrxDesignerCanvas::dropEvent(QDropEvent* AEvent) {
    const QPointF at = ToDesign(AEvent->position());
    TfrxComponent* band = BandAt(at);
    // Data of a format that is not there comes back empty, so the test below also stops foreign
    // drops.
    const std::string name = AEvent->mimeData()->data(kfrxVariableMimeType).toStdString();
    if (band == nullptr || name.empty())
        return;
    const QPointF inBand = at - DesignRect(*band).topLeft();
    // The variable's name in square brackets makes the memo's text an expression: dropping Age
    // gives "[Age]". The memo starts at the snapped drop point, measured from the band's corner.
    TfrxComponent& memo = FDesigner.Document().InsertObject(
        *band, "TfrxMemoView", QRectF(Snap(inBand.x()), Snap(inBand.y()), 160, 18), "[" + name + "]");
    AEvent->acceptProposedAction();
    FDesigner.Select({&memo});
}

// ---------------------------------------------------------------------------------------------------------
// TfrxDesigner

TfrxDesigner::TfrxDesigner(TfrxReport& AReport, QWidget* AParent)
    : QWidget(AParent), FReport(AReport),
      FDocument(std::make_unique<TfrxDesignerDocument>(AReport.Template())) {
    // The order matters: MakeLayout puts the actions on the toolbar and connects them, and
    // ReloadReport fills the canvas and trees that MakeLayout creates.
    MakeActions();
    MakeLayout();
    ReloadReport();
}

TfrxDesigner::~TfrxDesigner() {
    // Clearing the stack as it goes would report a change to members already gone.
    FDocument->UndoStack().disconnect(this);
}

QAction* TfrxDesigner::Action(TfrxDesignerCommand ACommand) const {
    // Throws std::out_of_range for a command that MakeActions did not add.
    return FActions.at(ACommand);
}

bool TfrxDesigner::Modified() const {
    // The clean mark is set by Save and by ReloadReport, so undoing back to the saved state counts
    // as unmodified again.
    return !FDocument->UndoStack().isClean();
}

void TfrxDesigner::MakeActions() {
    using C = TfrxDesignerCommand;
    auto add = [this](C ACommand, const QString& AText, const QKeySequence& AKeys, auto AHandler) {
        auto* action = new QAction(AText, this);
        if (!AKeys.isEmpty())
            action->setShortcut(AKeys);
        connect(action, &QAction::triggered, this, AHandler);
        FActions[ACommand] = action;
        // Adding the action to the designer itself makes its shortcut work without a menu or a
        // toolbar button.
        addAction(action);
        return action;
    };
    add(C::dcNewPage, tr("New Page"), {}, [this] {
        FDocument->NewPage();
        // ShowPage counts from 1, so the number of pages names the last page.
        ShowPage(FReport.Template().ReportPages().size());
    });
    add(C::dcNewReport, tr("New Report"), QKeySequence::New, [this] {
        // Clearing goes round the undo stack, so New cannot be undone. ReloadReport then gives the
        // empty template a page before the signal tells the host.
        FReport.Template().Clear();
        FFileName.clear();
        ReloadReport();
        emit NewReportRequested();
    });
    add(C::dcOpen, tr("Open..."), QKeySequence::Open, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, tr("Open"), Q(FFileName), tr("Report templates (*.fr3)"));
        if (!file.isEmpty())
            Open(file.toStdString());
    });
    add(C::dcSave, tr("Save"), QKeySequence::Save, [this] {
        // A template without a file name is sent to "Save as", since Save would fail for it.
        if (FFileName.empty())
            Action(C::dcSaveAs)->trigger();
        else
            Save();
    });
    add(C::dcSaveAs, tr("Save as..."), QKeySequence::SaveAs, [this] {
        const QString file =
            QFileDialog::getSaveFileName(this, tr("Save as"), Q(FFileName), tr("Report templates (*.fr3)"));
        if (!file.isEmpty())
            SaveAs(file.toStdString());
    });
    add(C::dcPageSettings, tr("Page settings..."), {}, [this] { AskPageSettings(); });
    QAction* undo = add(C::dcUndo, tr("Undo"), QKeySequence::Undo, [this] { FDocument->UndoStack().undo(); });
    QAction* redo = add(C::dcRedo, tr("Redo"), QKeySequence::Redo, [this] { FDocument->UndoStack().redo(); });
    // These signals come only when the state changes; the initial disabled state is set by
    // ReloadReport.
    connect(&FDocument->UndoStack(), &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(&FDocument->UndoStack(), &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    add(C::dcCut, tr("Cut"), QKeySequence::Cut, [this] { CopySelection(true); });
    add(C::dcCopy, tr("Copy"), QKeySequence::Copy, [this] { CopySelection(false); });
    add(C::dcPaste, tr("Paste"), QKeySequence::Paste, [this] { PasteClipboard(); });
    add(C::dcDelete, tr("Delete"), {}, [this] { FDocument->Delete(Selection()); });
    add(C::dcDeletePage, tr("Delete Page"), {}, [this] {
        if (TfrxComponent* page = CurrentPage()) {
            FDocument->DeletePage(*page);
            // The canvas still points at the deleted page, so another one has to be shown.
            ShowPage(1);
        }
    });
    add(C::dcSelectAll, tr("Select All"), QKeySequence::SelectAll, [this] {
        // Collects the objects in the bands and leaves out the bands themselves.
        std::vector<TfrxComponent*> all;
        if (TfrxComponent* page = CurrentPage())
            for (TfrxComponent* band : page->Elements())
                for (TfrxComponent* object : band->Elements())
                    all.push_back(object);
        Select(all);
    });
    add(C::dcGroup, tr("Group"), {}, [this] { FDocument->Group(Selection()); });
    add(C::dcUngroup, tr("Ungroup"), {}, [this] { FDocument->Ungroup(Selection()); });
    add(C::dcEdit, tr("Edit"), {}, [this] {
        // Works on a single memo. It is also the way to edit a text of several lines, whose
        // inspector cell FillInspector makes read-only.
        const std::vector<TfrxComponent*> selection = Selection();
        if (selection.size() != 1 || selection.front()->ClassName() != "TfrxMemoView")
            return;
        // Templates separate lines by CR LF, the text box by LF.
        bool ok = false;
        const QString text = QInputDialog::getMultiLineText(
            this, tr("Memo"), tr("Text"),
            Q(selection.front()->Get("Text")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), &ok);
        if (ok)
            FDocument->SetAttributes(
                selection,
                {{"Text", QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString()}},
                tr("Text"));
    });
    add(C::dcFind, tr("Find"), QKeySequence::Find, [this] { AskFind(false); });
    add(C::dcReplace, tr("Replace"), QKeySequence::Replace, [this] { AskFind(true); });
    add(C::dcFindNext, tr("Find Next"), QKeySequence::FindNext, [this] { FindNext(); });
    add(C::dcBringToFront, tr("Bring to Front"), {}, [this] { FDocument->BringToFront(Selection()); });
    add(C::dcSendToBack, tr("Send to Back"), {}, [this] { FDocument->SendToBack(Selection()); });
    add(C::dcVariables, tr("Variables..."), {}, [this] {
        Action(TfrxDesignerCommand::dcDataTree)->setChecked(true);
        FDataTree->setFocus();
    });
    add(C::dcReportOptions, tr("Options..."), {}, [this] { AskReportOptions(); });
    add(C::dcInsertMemo, tr("Memo"), {}, [this] { Insert("TfrxMemoView"); });
    add(C::dcInsertPicture, tr("Picture"), {}, [this] { Insert("TfrxPictureView"); });
    add(C::dcInsertLine, tr("Line"), {}, [this] { Insert("TfrxLineView"); });
    add(C::dcInsertShape, tr("Shape"), {}, [this] { Insert("TfrxShapeView"); });
    // Zooming in and out uses the same factor, so one step each way returns to the start (1.0,
    // 1.25, 1.0) unless SetZoom's limits cut a step short.
    add(C::dcZoomIn, tr("Zoom in"), QKeySequence::ZoomIn,
        [this] { FCanvas->SetZoom(FCanvas->Zoom() * 1.25); });
    add(C::dcZoomOut, tr("Zoom out"), QKeySequence::ZoomOut,
        [this] { FCanvas->SetZoom(FCanvas->Zoom() / 1.25); });
    for (const auto& [command, text] :
         std::initializer_list<std::pair<C, QString>>{{C::dcGrid, tr("Grid")},
                                                      {C::dcSnapToGrid, tr("Snap to grid")},
                                                      {C::dcRulers, tr("Rulers")},
                                                      {C::dcObjectInspector, tr("Object Inspector")},
                                                      {C::dcDataTree, tr("Data Tree")},
                                                      {C::dcReportTree, tr("Report Tree")}}) {
        // The handler is empty because the widgets these switches act on do not exist yet;
        // MakeLayout connects their toggled signals. Checking them here therefore reaches no
        // widget, and the widgets must start out in the matching state.
        QAction* toggle = add(command, text, {}, [] {});
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
}

void TfrxDesigner::MakeLayout() {
    using C = TfrxDesignerCommand;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName("DesignerToolBar");
    for (C command :
         {C::dcUndo, C::dcRedo, C::dcInsertMemo, C::dcInsertPicture, C::dcInsertLine, C::dcInsertShape})
        toolbar->addAction(Action(command));
    auto* bands = new QToolButton(toolbar);
    bands->setText(tr("Band"));
    bands->setPopupMode(QToolButton::InstantPopup);
    auto* bandMenu = new QMenu(bands);
    for (const char* kind :
         {"TfrxReportTitle", "TfrxPageHeader", "TfrxHeader", "TfrxMasterData", "TfrxFooter",
          "TfrxGroupHeader", "TfrxGroupFooter", "TfrxReportSummary", "TfrxPageFooter"}) {
        const std::string name = kind;
        // The menu shows the class name without "Tfrx", while the lambda keeps the full name that
        // InsertBand needs.
        bandMenu->addAction(Q(name.substr(4)), this, [this, name] { InsertBand(name); });
    }
    bands->setMenu(bandMenu);
    toolbar->addWidget(bands);
    toolbar->addSeparator();
    for (C command : {C::dcZoomIn, C::dcZoomOut, C::dcGrid, C::dcSnapToGrid})
        toolbar->addAction(Action(command));
    layout->addWidget(toolbar);

    auto* splitter = new QSplitter(this);
    auto* trees = new QTabWidget(splitter);
    FReportTree = new QTreeWidget(trees);
    FReportTree->setHeaderLabel(tr("Report"));
    FDataTree = new TfrxVariableTree(trees);
    FDataTree->setHeaderLabel(tr("Variables"));
    FDataTree->setDragEnabled(true);
    trees->addTab(FReportTree, tr("Report Tree"));
    trees->addTab(FDataTree, tr("Data Tree"));
    FScroll = new QScrollArea(splitter);
    FCanvas = new TfrxDesignerCanvas(*this, FScroll);
    FScroll->setWidget(FCanvas);
    FScroll->setWidgetResizable(false);
    FInspector = new QTableWidget(0, 2, splitter);
    FInspector->setHorizontalHeaderLabels({tr("Property"), tr("Value")});
    FInspector->horizontalHeader()->setStretchLastSection(true);
    FInspector->verticalHeader()->hide();
    splitter->addWidget(trees);
    splitter->addWidget(FScroll);
    splitter->addWidget(FInspector);
    // The canvas, at index 1, takes the extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    connect(Action(C::dcGrid), &QAction::toggled, FCanvas, &TfrxDesignerCanvas::SetShowGrid);
    connect(Action(C::dcSnapToGrid), &QAction::toggled, FCanvas, &TfrxDesignerCanvas::SetSnapToGrid);
    connect(Action(C::dcObjectInspector), &QAction::toggled, FInspector, &QWidget::setVisible);
    connect(Action(C::dcReportTree), &QAction::toggled, this, [this, trees](bool AOn) {
        trees->setTabVisible(0, AOn);
        // The whole panel is hidden once both of its tabs are switched off and returns with
        // either; the data tree's handler below mirrors this.
        trees->setVisible(Action(TfrxDesignerCommand::dcDataTree)->isChecked() || AOn);
    });
    connect(Action(C::dcDataTree), &QAction::toggled, this, [this, trees](bool AOn) {
        trees->setTabVisible(1, AOn);
        trees->setVisible(Action(TfrxDesignerCommand::dcReportTree)->isChecked() || AOn);
        if (AOn)
            trees->setCurrentIndex(1);
    });
    connect(Action(C::dcRulers), &QAction::toggled, FCanvas, [this] { FCanvas->update(); });
    // The index changes on a new edit, an undo and a redo alike, so Changed is the one place that
    // brings the views up to date.
    connect(&FDocument->UndoStack(), &QUndoStack::indexChanged, this, [this] { Changed(); });
    connect(this, &TfrxDesigner::SelectionChanged, this, [this] { FillInspector(); });
    FInspector->setItemDelegateForColumn(
        1, new TfrxInspectorDelegate(*FInspector, [this](const std::string& AAttribute) {
            if (ChooserOf(AAttribute) == TChooser::cFont)
                AskFont();
            else
                AskColor(AAttribute);
        }));
    // cellChanged also comes when the program fills the cells, which is why FillInspector sets
    // FFilling around its work.
    connect(FInspector, &QTableWidget::cellChanged, this, &TfrxDesigner::InspectorEdited);
    connect(FInspector, &QTableWidget::cellDoubleClicked, this, [this](int ARow, int) {
        QTableWidgetItem* label = FInspector->item(ARow, 0);
        QTableWidgetItem* value = FInspector->item(ARow, 1);
        // Only a Text cell that cannot be edited in place, one of several lines, opens the Edit
        // dialog; other cells get their normal editor on a double click.
        if (label && value && label->text() == QStringLiteral("Text") &&
            !(value->flags() & Qt::ItemIsEditable))
            Action(TfrxDesignerCommand::dcEdit)->trigger();
    });
    connect(FReportTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* AItem) {
        // The tree items carry paths instead of pointers, so an item cannot lead to a freed
        // component; a path that leads nowhere is ignored.
        const auto path = AItem->data(0, Qt::UserRole).value<QList<qulonglong>>();
        TfrxPath at(path.begin(), path.end());
        if (TfrxComponent* component = FDocument->At(at))
            Select({component});
    });
}

void TfrxDesigner::ReloadReport() {
    // The steps on the stack belong to the template as it was before and must not be applied to
    // the new one.
    FDocument->UndoStack().clear();
    FDocument->UndoStack().setClean();
    Action(TfrxDesignerCommand::dcUndo)->setEnabled(false);
    Action(TfrxDesignerCommand::dcRedo)->setEnabled(false);
    // The canvas and the insert commands need a page, so an empty template is given one, outside
    // the undo stack.
    if (FReport.Template().ReportPages().empty())
        FReport.Template().AddReportPage("Page1");
    ShowPage(1);
    FillDataTree();
}

TfrxComponent* TfrxDesigner::CurrentPage() const {
    return FCanvas->Page();
}

void TfrxDesigner::ShowPage(size_t AIndex) {
    const std::vector<TfrxComponent*> pages = FReport.Template().ReportPages();
    // AIndex counts from 1 and must not be 0, which would index before the first page. A number
    // past the end shows the last page: 5 with three pages gives pages[2].
    FCanvas->SetPage(pages.empty() ? nullptr : pages[std::min(AIndex, pages.size()) - 1]);
    FillReportTree();
    FillInspector();
}

std::vector<TfrxComponent*> TfrxDesigner::Selection() const {
    return FCanvas->Selection();
}

void TfrxDesigner::Select(const std::vector<TfrxComponent*>& AComponents) {
    FCanvas->SetSelection(AComponents);
    emit SelectionChanged();
}

void TfrxDesigner::Changed() {
    // The edit may have freed the shown page and the selected components, and an undo made them anew:
    // they are found again by their keys, never through the pointers held before.
    const TfrxDesignerCanvas::TKey page = FCanvas->PageKey();
    // Both the page key and these are copied now, because SetPage below clears the canvas's
    // selection keys.
    const std::vector<TfrxDesignerCanvas::TKey> selected = FCanvas->SelectionKeys();
    // The path is tried first. After a deletion or a move it may lead to a different component, so
    // class and name are compared, and on a mismatch the name is searched for in the whole
    // template. A component without a name cannot be found that way and is given up, as is one
    // whose class differs.
    auto find = [this](const TfrxDesignerCanvas::TKey& AKey) -> TfrxComponent* {
        TfrxComponent* component = FDocument->At(AKey.Path);
        if (component == nullptr || component->ClassName() != AKey.ClassName ||
            component->Name() != AKey.Name)
            component = AKey.Name.empty() ? nullptr : FReport.Template().Root().Find(AKey.Name);
        return component != nullptr && component->ClassName() == AKey.ClassName ? component : nullptr;
    };
    TfrxComponent* shown = find(page);
    const std::vector<TfrxComponent*> pages = FReport.Template().ReportPages();
    // What was found must still be a page of the template; if not, the first page is shown, or
    // none when there is none left.
    if (shown == nullptr || std::find(pages.begin(), pages.end(), shown) == pages.end())
        shown = pages.empty() ? nullptr : pages.front();
    FCanvas->SetPage(shown);
    std::vector<TfrxComponent*> still;
    // Only bands and objects directly in a band can stay selected on the canvas; anything else
    // that was found is dropped.
    for (const TfrxDesignerCanvas::TKey& key : selected)
        if (TfrxComponent* component = find(key); component != nullptr && component->Parent() != nullptr &&
                                                  (IsBand(*component) || IsBand(*component->Parent())))
            still.push_back(component);
    FCanvas->SetSelection(still);
    FCanvas->update();
    FillReportTree();
    FillInspector();
}

namespace {

// A component by its name; one without (templates written by hand) by its class and the start of its text,
// so the memos of a table can be told apart in the tree.
QString TreeCaption(const TfrxComponent& AComponent) {
    if (!AComponent.Name().empty())
        return Q(AComponent.Name());
    // simplified() joins line breaks and runs of spaces into single spaces, so a text of several
    // lines fits one tree row.
    QString text = Q(AComponent.Get("Text")).simplified();
    if (text.isEmpty())
        return Q(AComponent.ClassName());
    constexpr int kLongest = 40;
    // Cut to 39 characters plus the ellipsis, so the text part is at most 40 characters long.
    if (text.size() > kLongest)
        text = text.left(kLongest - 1) + QChar(0x2026);
    return Q(AComponent.ClassName()) + QStringLiteral(": ") + text;
}

} // namespace

void TfrxDesigner::FillReportTree() {
    FReportTree->clear();
    // A std::function, because the lambda has to call itself for the children. The root gets no
    // item of its own; its children become the top rows.
    std::function<void(TfrxComponent&, QTreeWidgetItem*)> add = [&](TfrxComponent& AComponent,
                                                                    QTreeWidgetItem* AParent) {
        for (TfrxComponent* child : AComponent.Elements()) {
            auto* item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(FReportTree);
            item->setText(0, TreeCaption(*child));
            const TfrxPath path = TfrxDesignerDocument::PathOf(*child);
            // The click handler set up in MakeLayout reads this path back in the same list type;
            // the two must change together.
            item->setData(0, Qt::UserRole, QVariant::fromValue(QList<qulonglong>(path.begin(), path.end())));
            add(*child, item);
        }
    };
    add(FReport.Template().Root(), nullptr);
    FReportTree->expandAll();
}

void TfrxDesigner::FillDataTree() {
    FDataTree->clear();
    for (const std::string& category : FReport.Categories()) {
        auto* item = new QTreeWidgetItem(FDataTree);
        item->setText(0, Q(Trim(category)));
        // Categories cannot be dragged. Below them a row's text is the variable's exact name,
        // which a drop puts between brackets.
        item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
        for (const std::string& variable : FReport.VariablesOf(category)) {
            auto* child = new QTreeWidgetItem(item);
            child->setText(0, Q(variable));
            child->setFlags(child->flags() | Qt::ItemIsDragEnabled);
        }
    }
    // The functions a memo's expressions can call: the figure functions, then the host's.
    auto* functions = new QTreeWidgetItem(FDataTree);
    functions->setText(0, tr("Functions"));
    functions->setFlags(functions->flags() & ~Qt::ItemIsDragEnabled);
    auto addFunction = [&](const std::string& ADeclaration, const std::string& ADescription) {
        auto* child = new QTreeWidgetItem(functions);
        child->setText(0, Q(ADeclaration));
        child->setToolTip(0, Q(ADescription));
        // A drop would put the row's text in brackets as it stands, and here that text is a
        // declaration, so these rows cannot be dragged.
        child->setFlags(child->flags() & ~Qt::ItemIsDragEnabled);
    };
    for (const TfrxFunctionInfo& function : kFigureFunctions)
        addFunction(function.Declaration, function.Description);
    for (const TfrxReport::TFunction& function : FReport.Functions())
        addFunction(function.Declaration, function.Description);
}

void TfrxDesigner::FillInspector() {
    // Setting texts, colours and flags below raises cellChanged; the flag keeps InspectorEdited
    // from taking that for typing.
    FFilling = true;
    TfrxComponent* shown = Inspected();
    std::vector<std::string> names;
    if (shown != nullptr) {
        names = InspectedAttributes(*shown);
        // Attributes the component holds beyond the fixed list follow it, each name once.
        for (const auto& [name, value] : shown->Attributes())
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
    }
    // The same rows are updated in place: an edit's own change must not take its editor away.
    const bool sameRows = shown != nullptr && names == FInspectedNames &&
                          FInspector->rowCount() == static_cast<int>(names.size());
    if (!sameRows) {
        // Going through 0 rows discards the old items, so every row gets a new label and value
        // below.
        FInspector->setRowCount(0);
        FInspector->setRowCount(static_cast<int>(names.size()));
    }
    FInspectedNames = names;
    // With several components selected shown is null and names is empty, so the loop does not run
    // and shown is not dereferenced.
    for (size_t row = 0; row < names.size(); ++row) {
        if (!sameRows) {
            auto* label = new QTableWidgetItem(Q(names[row]));
            label->setFlags(label->flags() & ~Qt::ItemIsEditable);
            FInspector->setItem(static_cast<int>(row), 0, label);
            FInspector->setItem(static_cast<int>(row), 1, new QTableWidgetItem());
        }
        QTableWidgetItem* value = FInspector->item(static_cast<int>(row), 1);
        const std::string text = shown->Get(names[row]);
        value->setText(Q(text));
        // Only the Text row is checked for expressions. An error colours the cell and fills the
        // tooltip; without one both are reset, which also clears the marks left by a refused
        // entry.
        const std::string error = names[row] == "Text" ? ExpressionError(text) : std::string();
        value->setBackground(error.empty() ? QBrush() : QBrush(QColor(255, 200, 200)));
        value->setToolTip(Q(error));
        // A one-line cell would join the lines of a longer text: that one is edited in the Edit dialog.
        const bool severalLines = text.find_first_of("\r\n") != std::string::npos;
        value->setFlags(severalLines ? value->flags() & ~Qt::ItemIsEditable
                                     : value->flags() | Qt::ItemIsEditable);
        if (severalLines && error.empty())
            value->setToolTip(tr("A text of several lines: double-click to edit it"));
    }
    FFilling = false;
}

void TfrxDesigner::InspectorEdited(int ARow, int AColumn) {
    if (FFilling || AColumn != 1)
        return;
    TfrxComponent* shown = Inspected();
    QTableWidgetItem* label = FInspector->item(ARow, 0);
    QTableWidgetItem* item = FInspector->item(ARow, 1);
    if (shown == nullptr || label == nullptr || item == nullptr)
        return;
    const std::string name = label->text().toStdString(), value = item->text().toStdString();
    // Leaving a cell without changing it must not add an undo step.
    if (value == shown->Get(name))
        return;
    if (IsNumericAttribute(name) && !value.empty()) {
        long double number = 0;
        // Numbers are read in the English format whatever the system's language: 12.5 is written
        // with a point.
        if (!TryStrToFloat(value, number, EnglishUSFormatSettings())) {
            // The refused text is replaced by the stored value, while the colour and tooltip stay
            // until the next fill. FFilling keeps these changes from calling this method again.
            FFilling = true;
            item->setBackground(QColor(255, 200, 200));
            item->setToolTip(tr("Not a number: %1").arg(item->text()));
            item->setText(Q(shown->Get(name)));
            FFilling = false;
            return;
        }
    }
    // The name has to stay unique because Changed finds components by it. The search may meet the
    // component itself, so a change of case alone, such as Memo1 to memo1, is let through.
    if (name == "Name" && (value.empty() || (FReport.Template().Root().Find(value) != nullptr &&
                                             !SameText(value, shown->Name())))) {
        FFilling = true;
        item->setToolTip(tr("The name is empty or taken"));
        item->setText(Q(shown->Name()));
        FFilling = false;
        return;
    }
    // An emptied cell is passed on as no value, not as an empty string.
    FDocument->SetAttributes(
        {shown}, {{name, value.empty() ? std::nullopt : std::optional<std::string>(value)}}, Q(name));
}

// Answers the first part of the text that does not parse, with its source in front, or an empty
// string. Nothing is evaluated, so errors that show only with real data are not found here.
std::string TfrxDesigner::ExpressionError(const std::string& AText) {
    const TfrxMemoText memo(AText);
    for (const TfrxMemoText::TPart& part : memo.Parts())
        if (!part.ParseError.empty())
            return part.Source + ": " + part.ParseError;
    return {};
}

void TfrxDesigner::Insert(const std::string& AClassName) {
    TfrxComponent* page = CurrentPage();
    if (page == nullptr)
        return;
    // Into the selected band, or the band of the selected object, else the page's first band.
    TfrxComponent* band = nullptr;
    const std::vector<TfrxComponent*> selection = Selection();
    // Only the first selected component decides the band.
    if (!selection.empty())
        band = IsBand(*selection.front()) ? selection.front() : selection.front()->Parent();
    for (TfrxComponent* element : page->Elements())
        if (band == nullptr && IsBand(*element))
            band = element;
    // Reached when the page has no band, or when the selected component's parent is not one: a
    // data band 100 units high is made at the top to hold the object.
    if (band == nullptr || !IsBand(*band))
        band = &FDocument->InsertBand(*page, "TfrxMasterData", 0, 100);
    const QRectF place = AClassName == "TfrxLineView" ? QRectF(8, 8, 200, 0) : QRectF(8, 8, 160, 18);
    TfrxComponent& object = FDocument->InsertObject(*band, AClassName, place);
    Select({&object});
}

void TfrxDesigner::InsertBand(const std::string& AClassName) {
    TfrxComponent* page = CurrentPage();
    if (page == nullptr)
        return;
    // The new band goes 20 units below the lowest one: if that ends at 180, the new one gets Top
    // 200. On a page without bands it starts at 20.
    double bottom = 0;
    for (const TfrxComponent* element : page->Elements())
        if (IsBand(*element))
            bottom = std::max(bottom, element->GetFloat("Top", 0) + element->GetFloat("Height", 0));
    TfrxComponent& band = FDocument->InsertBand(*page, AClassName, bottom + 20, 60);
    Select({&band});
}

void TfrxDesigner::CopySelection(bool ACut) {
    const std::vector<TfrxComponent*> selection = Selection();
    if (selection.empty())
        return;
    // The copy must be taken before the deletion, which may free the components. It travels as
    // plain text, the form PasteClipboard reads.
    QApplication::clipboard()->setText(Q(FDocument->Copy(selection)));
    if (ACut)
        FDocument->Delete(selection);
}

void TfrxDesigner::PasteClipboard() {
    // Where to paste: the first selected component, else the page's first band, else the page
    // itself.
    TfrxComponent* target = nullptr;
    const std::vector<TfrxComponent*> selection = Selection();
    if (!selection.empty())
        target = selection.front();
    else if (TfrxComponent* page = CurrentPage())
        for (TfrxComponent* element : page->Elements())
            if (target == nullptr && IsBand(*element))
                target = element;
    if (target == nullptr)
        target = CurrentPage();
    if (target == nullptr)
        return;
    const std::vector<TfrxComponent*> pasted =
        FDocument->Paste(QApplication::clipboard()->text().toStdString(), *target);
    // When nothing could be pasted the selection stays as it was.
    if (!pasted.empty())
        Select(pasted);
}

void TfrxDesigner::AskPageSettings() {
    TfrxComponent* page = CurrentPage();
    if (page == nullptr)
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Page settings"));
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox(&dialog);
    // Paper sizes by their Windows numbers, in millimetres.
    const struct {
        int Number;
        const char* Name;
        double Width, Height;
    } papers[] = {
        {9, "A4", 210, 297}, {8, "A3", 297, 420}, {11, "A5", 148, 210}, {1, "Letter", 215.9, 279.4}};
    for (const auto& p : papers)
        paper->addItem(QString::fromLatin1(p.Name), p.Number);
    // A paper number not in the list gives -1 from findData and is shown as the first entry, A4;
    // accepting the dialog then writes A4.
    paper->setCurrentIndex(std::max(0, paper->findData(page->GetInteger("PaperSize", 9))));
    auto* landscape = new QComboBox(&dialog);
    landscape->addItems({tr("Portrait"), tr("Landscape")});
    landscape->setCurrentIndex(page->Get("Orientation") == "poLandscape" ? 1 : 0);
    form->addRow(tr("Paper"), paper);
    form->addRow(tr("Orientation"), landscape);
    std::vector<std::pair<std::string, QDoubleSpinBox*>> margins;
    for (const char* name : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"}) {
        auto* box = new QDoubleSpinBox(&dialog);
        box->setRange(0, 100);
        box->setSuffix(QStringLiteral(" mm"));
        box->setValue(page->GetFloat(name, 10));
        form->addRow(Q(name), box);
        margins.emplace_back(name, box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The box was filled in the order of the table, so its index is the table's index.
    const auto& chosen = papers[static_cast<size_t>(std::max(0, paper->currentIndex()))];
    const bool wide = landscape->currentIndex() == 1;
    // The table holds upright sizes, so landscape swaps the sides: A4 becomes 297 wide and 210
    // high. Sizes, orientation and margins go into a single SetAttributes call and change
    // together.
    std::vector<TfrxAttributeChange> changes = {
        {"PaperSize", IntToStr(chosen.Number)},
        {"PaperWidth", FloatToStr(wide ? chosen.Height : chosen.Width)},
        {"PaperHeight", FloatToStr(wide ? chosen.Width : chosen.Height)},
        {"Orientation", wide ? "poLandscape" : "poPortrait"}};
    for (const auto& [name, box] : margins)
        changes.emplace_back(name, FloatToStr(box->value()));
    FDocument->SetAttributes({page}, changes, tr("Page settings"));
    // Setting the zoom to its own value runs UpdateSize, which fits the canvas to the new paper.
    FCanvas->SetZoom(FCanvas->Zoom());
}

void TfrxDesigner::AskReportOptions() {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("Report options"), tr("Report name"), QLineEdit::Normal,
                              Q(FReport.Template().Root().Get("ReportOptions.Name")), &ok);
    // The name is stored at the template's root, and TReportSession passes it on when it shows a
    // preview or prints.
    if (ok)
        FDocument->SetAttributes({&FReport.Template().Root()}, {{"ReportOptions.Name", name.toStdString()}},
                                 tr("Report options"));
}

TfrxComponent* TfrxDesigner::Inspected() const {
    const std::vector<TfrxComponent*> selection = Selection();
    // One selected component is inspected itself and an empty selection means the page. Several
    // give null, so the inspector is empty and the font and colour dialogs do nothing.
    return selection.size() == 1 ? selection.front() : (selection.empty() ? CurrentPage() : nullptr);
}

void TfrxDesigner::AskFont() {
    TfrxComponent* shown = Inspected();
    if (shown == nullptr)
        return;
    const TfrxFontStyle current = FontOf(*shown);
    QFont font(current.Family);
    font.setPointSizeF(current.Size);
    font.setBold(current.Bold);
    font.setItalic(current.Italic);
    font.setUnderline(current.Underline);
    QFontDialog dialog(font, this);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QFont chosen = dialog.selectedFont();
    // The styles are joined with commas: bold and italic give "fsBold,fsItalic". A font with none
    // passes no value instead of an empty string.
    std::vector<std::string> style;
    if (chosen.bold())
        style.emplace_back("fsBold");
    if (chosen.italic())
        style.emplace_back("fsItalic");
    if (chosen.underline())
        style.emplace_back("fsUnderline");
    std::string joined;
    for (const std::string& item : style)
        joined += (joined.empty() ? "" : ",") + item;
    FDocument->SetAttributes(
        {shown},
        {{"Font.Name", chosen.family().toStdString()},
         {"Font.Size", FloatToStr(chosen.pointSizeF())},
         {"Font.Style", joined.empty() ? std::nullopt : std::optional<std::string>(joined)}},
        tr("Font"));
}

void TfrxDesigner::AskColor(const std::string& AAttribute) {
    TfrxComponent* shown = Inspected();
    if (shown == nullptr)
        return;
    // A fill may be none: the dialog's transparency says so.
    const bool fill = AAttribute == "Color";
    QColor now = ParseColor(shown->Get(AAttribute), fill ? QColor(Qt::white) : QColor(Qt::black));
    // A colour that is not valid is shown as fully transparent white. For a fill, accepting the
    // dialog unchanged then writes clNone.
    if (!now.isValid())
        now = QColor(255, 255, 255, 0);
    QColorDialog dialog(now, this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setOption(QColorDialog::ShowAlphaChannel, fill);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QColor chosen = dialog.selectedColor();
    // Transparency is kept only as all or nothing: a fill with alpha 0 becomes clNone, and
    // half-transparent red is written as plain #FF0000.
    const std::string text = fill && chosen.alpha() == 0
                                 ? std::string("clNone")
                                 : chosen.name(QColor::HexRgb).toUpper().toStdString();
    FDocument->SetAttributes({shown}, {{AAttribute, text}}, Q(AAttribute));
}

void TfrxDesigner::AskFind(bool AReplace) {
    QDialog dialog(this);
    dialog.setObjectName(AReplace ? QStringLiteral("ReplaceDialog") : QStringLiteral("FindDialog"));
    dialog.setWindowTitle(AReplace ? tr("Replace") : tr("Find"));
    auto* form = new QFormLayout(&dialog);
    auto* find = new QLineEdit(FFindText, &dialog);
    find->setObjectName("FindText");
    form->addRow(tr("Find"), find);
    QLineEdit* by = nullptr;
    if (AReplace) {
        by = new QLineEdit(&dialog);
        by->setObjectName("ReplaceText");
        form->addRow(tr("Replace with"), by);
    }
    auto* matchCase = new QCheckBox(tr("Match case"), &dialog);
    matchCase->setObjectName("MatchCase");
    matchCase->setChecked(FMatchCase);
    form->addRow(matchCase);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // An empty search text is treated like a cancel and leaves the remembered text alone.
    if (dialog.exec() != QDialog::Accepted || find->text().isEmpty())
        return;
    if (AReplace) {
        // Remembered as in Find, so Find Next and the next dialog start from this text.
        FFindText = find->text();
        FMatchCase = matchCase->isChecked();
        FDocument->ReplaceText(find->text(), by->text(), FMatchCase);
    } else {
        Find(find->text(), matchCase->isChecked());
    }
}

void TfrxDesigner::Find(const QString& AText, bool AMatchCase) {
    FFindText = AText;
    FMatchCase = AMatchCase;
    // Counting starts again, so a new search begins at the first match.
    FFindAt = 0;
    FindNext();
}

bool TfrxDesigner::FindNext() {
    // Searched anew on each call, since edits in between may have freed or changed earlier
    // matches. The remainder makes the search wrap round: with three matches, FFindAt 3 gives the
    // first again.
    const std::vector<TfrxComponent*> found = FDocument->FindText(FFindText, FMatchCase);
    if (found.empty())
        return false;
    TfrxComponent* memo = found[FFindAt % found.size()];
    ++FFindAt;
    // The memo's page is shown first.
    const std::vector<TfrxComponent*> pages = FReport.Template().ReportPages();
    // A memo lies in a band and the band in a page, so its page is two levels up. Showing a page
    // empties the selection, so it has to happen before Select.
    for (size_t i = 0; i < pages.size(); ++i)
        if (memo->Parent() && memo->Parent()->Parent() == pages[i] && pages[i] != CurrentPage())
            ShowPage(i + 1);
    Select({memo});
    return true;
}

bool TfrxDesigner::Fail(const std::string& AReason) {
    FLastError = AReason;
    // The message box appears only for a visible designer. Code that drives a hidden one is not
    // held up and reads the reason from FLastError.
    if (isVisible())
        QMessageBox::warning(this, tr("Report designer"), Q(AReason));
    return false;
}

bool TfrxDesigner::Save() {
    FLastError.clear();
    if (FFileName.empty())
        return Fail("The template has no file name yet");
    try {
        FReport.Template().SaveToFile(FFileName);
    } catch (const EfrxTemplateError& e) {
        return Fail(e.Message());
    }
    // Marked clean only after the file was written, so a failed save still counts as modified.
    FDocument->UndoStack().setClean();
    return true;
}

bool TfrxDesigner::SaveAs(const std::string& AFileName) {
    const std::string previous = FFileName;
    // Save writes to FFileName, so the new name has to be set first; if that fails the former name
    // comes back, and a later Save goes to the old file.
    FFileName = AFileName;
    if (Save())
        return true;
    FFileName = previous;
    return false;
}

bool TfrxDesigner::Open(const std::string& AFileName) {
    FLastError.clear();
    try {
        // A file that does not load leaves the open template as it was.
        FReport.Template().LoadFromFile(AFileName);
    } catch (const EfrxTemplateError& e) {
        return Fail(e.Message());
    }
    // The name changes only after the load succeeded, so a failed Open cannot redirect a later
    // Save to the file that did not load.
    FFileName = AFileName;
    ReloadReport();
    emit OpenRequested();
    return true;
}

} // namespace hypnova

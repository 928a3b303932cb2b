/*
 * Turns a report template into prepared pages: objects laid out in bands, bands stacked down the
 * pages, and text wrapped at one fixed resolution. A run starts in Prepare, which registers the
 * fonts and lets an engine walk the template pages. For each of these the engine sorts the bands
 * by position, gathers headers and footers around their data band and places them row by row.
 * Rendering a band fills its memos by evaluating expressions, and the engine itself answers these
 * from the report's variables, datasets and host functions. Current row, line number and page
 * count are therefore engine state that has to be set before a band is placed. A failing memo part
 * is noted and left out, while limit and font errors end the run.
 */
#include "reportengine/Report.h"

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "applog/ApplicationLog.h"
#include "common/DateTime.h"
#include "common/Format.h"
#include "common/StrUtils.h"

// The fonts are compiled into the library; a static library needs their initializer called by name.
static void InitFontResources() {
    // Stays outside the namespace because the macro declares an external function; inside hypnova
    // that name would be a different one and would not link.
    Q_INIT_RESOURCE(fonts);
}

namespace hypnova {

namespace {

// Counted on both sides, so a memo 100 units wide wraps its text at 96.
constexpr double kPadding = 2; // between a memo's frame and its text, units
// Sixteen levels of text variables naming each other are evaluated; the seventeenth raises an
// error.
constexpr int32_t kMaxVariableNesting = 16;
// Counted over all template pages of one pass and checked before a page is added, so page 10000
// still prints.
constexpr int32_t kMaxPages = 10000;
// Bands placed in one prepare: a report of millions of rows is a mistake, not a report.
constexpr int64_t kMaxBands = 200000;
// The size of the decoded picture; PictureOf converts it to Base64 characters for its test.
constexpr qsizetype kMaxPictureBytes = 16 * 1024 * 1024;
constexpr int kMaxPictureSide = 10000;

// Dataset names are folded with this for both FDataSets and FRowOf. The two must fold alike, or a
// field would be read from the wrong row.
std::string Upper(const std::string& AText) {
    return UpperCase(AText);
}

// Reads the frame properties shared by all printed kinds. Missing properties give a solid black
// frame of width 1 with no lines switched on.
TfrxFrame FrameOf(const TfrxComponent& AObject) {
    TfrxFrame frame;
    frame.Lines = AObject.GetInteger("Frame.Typ", 0);
    // Keeps a zero, negative or huge width in the template from reaching the pen.
    frame.Width = std::clamp(AObject.GetFloat("Frame.Width", 1), 0.1, 50.0);
    frame.Color = ParseColor(AObject.Get("Frame.Color"), Qt::black);
    const std::string style = AObject.Get("Frame.Style", "fsSolid");
    // Any other style, fsDouble included, draws with a solid pen; the double line is carried by
    // its own flag below.
    frame.Style = SameText(style, "fsDash")  ? Qt::DashLine
                  : SameText(style, "fsDot") ? Qt::DotLine
                                             : Qt::SolidLine;
    frame.Double = SameText(style, "fsDouble");
    return frame;
}

// A paint device at the measuring resolution: every output wraps text as it does here.
const QImage& MeasuringDevice() {
    // Made once, on first use. One pixel is enough because only the resolution is read from it,
    // never the pixels.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        // Qt stores the resolution per metre as a whole number: 96 / 0.0254 is 3779.5, rounded to
        // 3780, which Qt turns back into 96 dots per inch.
        image.setDotsPerMeterX(static_cast<int>(std::lround(kfrxUnitsPerInch / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(kfrxUnitsPerInch / 0.0254)));
        return image;
    }();
    return device;
}

} // namespace

// Tries the forms in turn: empty text, clNone, a colour name, #RRGGBB, then a number. Text that
// fits none gives ADefault. An invalid QColor stands for "no colour", so a caller that needs a
// real one has to test isValid.
QColor ParseColor(const std::string& AText, const QColor& ADefault) {
    const std::string text = Trim(AText);
    if (text.empty())
        return ADefault;
    if (SameText(text, "clNone"))
        return QColor();
    static const std::pair<const char*, QColor> named[] = {{"clBlack", Qt::black},
                                                           {"clWhite", Qt::white},
                                                           {"clRed", QColor(255, 0, 0)},
                                                           {"clGreen", QColor(0, 128, 0)},
                                                           {"clBlue", QColor(0, 0, 255)},
                                                           {"clNavy", QColor(0, 0, 128)},
                                                           {"clGray", QColor(128, 128, 128)},
                                                           {"clSilver", QColor(192, 192, 192)},
                                                           {"clMaroon", QColor(128, 0, 0)},
                                                           {"clOlive", QColor(128, 128, 0)},
                                                           {"clPurple", QColor(128, 0, 128)},
                                                           {"clTeal", QColor(0, 128, 128)},
                                                           {"clLime", QColor(0, 255, 0)},
                                                           {"clYellow", QColor(255, 255, 0)},
                                                           {"clAqua", QColor(0, 255, 255)},
                                                           {"clFuchsia", QColor(255, 0, 255)}};
    for (const auto& [name, color] : named)
        if (SameText(text, name))
            return color;
    // Here red comes first, unlike in the numeric forms below, where the lowest byte is red.
    if (text[0] == '#' && text.size() == 7)
        return QColor(QString::fromStdString(text));
    // $0000FF is 255, so red is 255 and the result is pure red; $FF0000 gives blue. Bits above the
    // lowest 24 are ignored.
    if (text[0] == '$') { // $BBGGRR
        int64_t value = 0;
        if (TryStrToInt64(text, value))
            return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    }
    // Decimal numbers use the same byte order: 16711680 is $FF0000 and so blue. Negative numbers
    // carry no red, green and blue to take apart and get the default.
    int64_t value = 0;
    if (TryStrToInt64(text, value) && value >= 0)
        return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return ADefault;
}

// Reads the font as the template names it; the family is replaced by a built-in one only later, in
// FontFamily.
TfrxFontStyle FontOf(const TfrxComponent& AObject) {
    TfrxFontStyle font;
    font.Family = QString::fromStdString(AObject.Get("Font.Name", "Arial"));
    font.Size = std::clamp(AObject.GetFloat("Font.Size", 10), 1.0, 400.0);
    // Each style name is searched for inside the text, so order, brackets and separators of the
    // set do not matter.
    const std::string style = AObject.Get("Font.Style");
    font.Bold = FindText(style, "fsBold") != std::string::npos;
    font.Italic = FindText(style, "fsItalic") != std::string::npos;
    font.Underline = FindText(style, "fsUnderline") != std::string::npos;
    font.Color = ParseColor(AObject.Get("Font.Color"), Qt::black);
    // clNone makes sense for a fill, but text without a colour could not be drawn, so it becomes
    // black.
    if (!font.Color.isValid())
        font.Color = Qt::black;
    return font;
}

// Maps any template family to one of the two that are built in, so line breaks do not depend on
// the fonts installed on the machine. Arial becomes Liberation Sans, and names other than these
// two become DejaVu Sans.
QString TfrxReport::FontFamily(const QString& ATemplateFamily) {
    return ATemplateFamily.compare("Arial", Qt::CaseInsensitive) == 0 ||
                   ATemplateFamily.compare("Liberation Sans", Qt::CaseInsensitive) == 0
               ? QStringLiteral("Liberation Sans")
               : QStringLiteral("DejaVu Sans");
}

// Outputs and measuring have to build their fonts here, because a drawn line fits its box only
// when family, weight and kerning are those it was measured with. AScale multiplies the point
// size.
QFont TfrxReport::TextFont(const TfrxFontStyle& AFont, double AScale) {
    QFont font(FontFamily(AFont.Family));
    font.setPointSizeF(AFont.Size * AScale);
    font.setBold(AFont.Bold);
    font.setItalic(AFont.Italic);
    font.setUnderline(AFont.Underline);
    font.setKerning(false); // pairs would make a drawn line wider or narrower than it was measured
    return font;
}

// Widths and heights come out in report units, because the device has 96 dots per inch: a 10 point
// font is 10 / 72 * 96 = 13.3 units high.
QFontMetricsF TfrxReport::TextMetrics(const TfrxFontStyle& AFont) {
    return QFontMetricsF(TextFont(AFont), &MeasuringDevice());
}

namespace {

// The fonts built into the program; the first face of a family is its upright regular one.
constexpr TfrxReport::TEmbeddedFace kEmbeddedFaces[] = {
    {"Liberation Sans", false, false, ":/fonts/LiberationSans-Regular.ttf"},
    {"Liberation Sans", true, false, ":/fonts/LiberationSans-Bold.ttf"},
    {"Liberation Sans", false, true, ":/fonts/LiberationSans-Italic.ttf"},
    {"Liberation Sans", true, true, ":/fonts/LiberationSans-BoldItalic.ttf"},
    {"DejaVu Sans", false, false, ":/fonts/DejaVuSans.ttf"},
    {"DejaVu Sans", true, false, ":/fonts/DejaVuSans-Bold.ttf"},
};

} // namespace

// Picks the font file for a style. Family and weight must match; a missing italic is replaced by
// the upright face of that weight, so DejaVu Sans bold italic gives DejaVuSans-Bold. Pass a family
// that went through FontFamily: a plain "Arial" matches no entry and ends at DejaVu Sans.
const TfrxReport::TEmbeddedFace& TfrxReport::EmbeddedFace(const QString& AFamily, bool ABold, bool AItalic) {
    const TEmbeddedFace* best = nullptr;
    for (const TEmbeddedFace& face : kEmbeddedFaces) {
        if (AFamily.compare(QLatin1String(face.Family), Qt::CaseInsensitive) != 0 || face.Bold != ABold)
            continue;
        if (face.Italic == AItalic)
            return face;
        if (!face.Italic)
            best = &face; // an upright face the painter slants
    }
    // 0 and 4 are the places of the two regular faces in kEmbeddedFaces; reordering or extending
    // that table means adjusting them.
    return best ? *best
                : kEmbeddedFaces[AFamily.compare("Liberation Sans", Qt::CaseInsensitive) == 0 ? 0 : 4];
}

// Loads the built-in fonts once per process, whichever thread comes first. A failure is remembered
// in the static text, so each later call throws again although the loading is not repeated.
void TfrxReport::RegisterFonts() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        // Has to come first: the ":/fonts" paths below exist only after the resources are
        // initialized.
        InitFontResources();
        for (const TEmbeddedFace& face : kEmbeddedFaces)
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(face.Resource)) < 0 && failure.empty())
                failure = face.Resource;
    });
    // Text must never silently vanish: without the fonts nothing is drawn.
    if (!failure.empty())
        throw EfrxFontError(Format("Font \"%s\" is missing", {failure}));
}

// ---------------------------------------------------------------------------------------------------------
// Datasets

bool TfrxUserDataSet::Value(const std::string& AField, int32_t ARecord, TfrxValue& AValue) const {
    // The field list decides whether a field exists, not the callback. This lets callers tell an
    // unknown field (false) from a known one without a value (true and null).
    const bool known =
        std::any_of(Fields.begin(), Fields.end(), [&](const std::string& F) { return SameText(F, AField); });
    if (!known)
        return false;
    // Without a callback a known field reads as null.
    AValue = OnGetValue ? OnGetValue(AField, ARecord) : TfrxValue();
    return true;
}

// Drops the columns as well, after which AddColumn may be called again.
void TfrxTable::Clear() {
    FColumns.clear();
    FRows.clear();
}

void TfrxTable::AddColumn(const std::string& AName, TColumnType AType) {
    // Columns come before rows: a row gets its cells when it is appended, and a column added later
    // would have no cell in the rows already there.
    HP_ASSERT(FRows.empty(), kAssertInvalidParameters);
    FColumns.push_back({AName, AType});
}

// Letter case is ignored, and of two columns with the same name the first is found. Returns -1 for
// an unknown name.
int32_t TfrxTable::ColumnIndex(const std::string& AName) const {
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (SameText(FColumns[i].Name, AName))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TfrxTable::AppendRow() {
    // Builds a row of as many null cells as there are columns.
    FRows.emplace_back(FColumns.size());
    return RecordCount() - 1;
}

// Converts the value to the type of the column on the way in, so readers of a cell get that type
// whatever the host handed over. Row and column must exist.
void TfrxTable::SetCell(int32_t ARow, const std::string& AColumn, const TfrxValue& AValue) {
    const int32_t column = ColumnIndex(AColumn);
    HP_ASSERT(ARow >= 0 && ARow < RecordCount() && column >= 0, kAssertIndexOutOfRange);
    TfrxValue value = AValue;
    // Null stays null in a column of any type; converting it would turn "no value" into a text or
    // number.
    if (!value.IsNull())
        switch (FColumns[static_cast<size_t>(column)].Type) {
        case TColumnType::ctText:
            value = TfrxValue::Text(AValue.AsText());
            break;
        case TColumnType::ctInteger:
            value = TfrxValue::Integer(AValue.AsInteger());
            break;
        case TColumnType::ctFloat:
            value = TfrxValue::Float(AValue.AsFloat());
            break;
        case TColumnType::ctDateTime:
            value = TfrxValue::DateTime(AValue.AsFloat());
            break;
        }
    FRows[static_cast<size_t>(ARow)][static_cast<size_t>(column)] = value;
}

// The result of Value is not needed here: an unknown column leaves the value null, just as a row
// out of range does.
TfrxValue TfrxTable::Cell(int32_t ARow, const std::string& AColumn) const {
    TfrxValue value;
    Value(AColumn, ARow, value);
    return value;
}

std::vector<std::string> TfrxTable::FieldNames() const {
    std::vector<std::string> names;
    for (const TColumn& column : FColumns)
        names.push_back(column.Name);
    return names;
}

// An unknown column is false, but a record out of range is true with a null value, so an empty
// table prints blanks instead of raising unknown-field errors.
bool TfrxTable::Value(const std::string& AField, int32_t ARecord, TfrxValue& AValue) const {
    const int32_t column = ColumnIndex(AField);
    if (column < 0)
        return false;
    AValue = ARecord >= 0 && ARecord < RecordCount()
                 ? FRows[static_cast<size_t>(ARecord)][static_cast<size_t>(column)]
                 : TfrxValue();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TfrxReport

TfrxReport::TfrxReport() = default;
TfrxReport::~TfrxReport() = default;

void TfrxReport::ClearVariables() {
    FVariables.clear();
}

// Name and category together identify a variable: setting it again replaces the value in place,
// while the same name in another category is a second entry.
void TfrxReport::AddVariable(const std::string& ACategory, const std::string& AName,
                             const TfrxValue& AValue) {
    for (TVariable& variable : FVariables)
        if (SameText(variable.Name, AName) && SameText(variable.Category, ACategory)) {
            variable.Value = AValue;
            return;
        }
    FVariables.push_back({ACategory, AName, AValue});
}

bool TfrxReport::VariableValue(const std::string& AName, TfrxValue& AValue) const {
    // The first match in the order of adding wins, whatever its category. Entries with an empty
    // name or one that starts with a space cannot be read as variables; VariablesOf leaves them
    // out by the same test, though Categories still counts their category.
    for (const TVariable& variable : FVariables)
        if (!variable.Name.empty() && variable.Name[0] != ' ' && SameText(variable.Name, AName)) {
            AValue = variable.Value;
            return true;
        }
    return false;
}

// Categories appear in the order in which they were first used and in the spelling of that first
// use.
std::vector<std::string> TfrxReport::Categories() const {
    std::vector<std::string> categories;
    for (const TVariable& variable : FVariables)
        if (std::find_if(categories.begin(), categories.end(), [&](const std::string& C) {
                return SameText(C, variable.Category);
            }) == categories.end())
            categories.push_back(variable.Category);
    return categories;
}

std::vector<std::string> TfrxReport::VariablesOf(const std::string& ACategory) const {
    std::vector<std::string> names;
    for (const TVariable& variable : FVariables)
        if (SameText(variable.Category, ACategory) && !variable.Name.empty() && variable.Name[0] != ' ')
            names.push_back(variable.Name);
    return names;
}

void TfrxReport::AddFunction(const std::string& ADeclaration, const std::string& ACategory,
                             const std::string& ADescription) {
    TFunction function{ADeclaration, ACategory, ADescription, {}, 0};
    // Parsed before the list is touched, so a declaration that does not parse throws and leaves
    // the registered functions as they were.
    ParseFunctionDeclaration(ADeclaration, function.Name, function.Arity);
    // A new declaration replaces the one of the same name even if the arity differs. CallFunction
    // relies on there being one entry per name.
    std::erase_if(FFunctions, [&](const TFunction& F) { return SameText(F.Name, function.Name); });
    FFunctions.push_back(std::move(function));
}

void TfrxReport::AddDataSet(TfrxDataSet* ADataSet) {
    HP_ASSERT(ADataSet != nullptr, kAssertObjectNotAssigned);
    // Only the pointer is kept, so the dataset must live until it is removed or replaced by
    // another of the same name.
    FDataSets[Upper(ADataSet->Name())] = ADataSet;
}

void TfrxReport::RemoveDataSet(const std::string& AName) {
    FDataSets.erase(Upper(AName));
}

// Returns nullptr for an unknown name; letter case does not matter.
TfrxDataSet* TfrxReport::FindDataSet(const std::string& AName) const {
    const auto found = FDataSets.find(Upper(AName));
    return found == FDataSets.end() ? nullptr : found->second;
}

// ---------------------------------------------------------------------------------------------------------
// Preparing: bands laid out into pages.

class TfrxReport::TEngine : public IfrxExpressionContext {
public:
    // One engine makes one pass over the template. ATotalPages is what TotalPages prints in that
    // pass, 0 while the number is not known yet.
    TEngine(TfrxReport& AReport, int32_t ATotalPages) : FReport(AReport), FTotalPages(ATotalPages) {}

    void Run();
    int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
    bool UsedTotalPages() const { return FUsedTotalPages; }
    // Moves the pages out, so it is the last call on an engine; PageCount is 0 afterwards.
    TfrxPreparedPages TakePages() { return std::move(FPages); }

    bool GetVariable(const std::string& AName, TfrxValue& AValue) override;
    bool GetField(const std::string& ADataSet, const std::string& AField, TfrxValue& AValue) override;
    bool CallFunction(const std::string& AName, const std::vector<TfrxValue>& AArguments,
                      TfrxValue& AResult) override;

private:
    // A band rendered but not yet put on a page. Its height is known only after rendering, and the
    // height decides which page it goes to.
    struct TBandOutput {
        double Height = 0;
        std::vector<TfrxPreparedItem> Items; // relative to the band
    };

    void PreparePage(TfrxComponent& APage);
    void NewPage();
    void FinishPage();
    void Place(TfrxComponent& ABand, bool AForce = false);
    TBandOutput Render(TfrxComponent& ABand);
    void RenderObject(TfrxComponent& AObject, TBandOutput& AOut,
                      std::vector<std::pair<double, double>>& AGrowth);
    std::string MemoText(const TfrxComponent& AMemo);
    std::string FormatValue(const TfrxComponent& AMemo, const TfrxValue& AValue);
    QStringList Wrap(const QString& AText, const QFontMetricsF& AMetrics, double AWidth,
                     bool AWordWrap) const;
    QImage PictureOf(TfrxComponent& AObject);
    void PrintDataBand(TfrxComponent& AMaster, const std::vector<TfrxComponent*>& AHeaders,
                       const std::vector<TfrxComponent*>& AFooters);
    void Note(const std::string& AMessage);

    TfrxReport& FReport;
    int32_t FTotalPages;
    // Set as soon as an expression reads TotalPages; it tells Prepare that a second pass is
    // needed.
    bool FUsedTotalPages = false;
    TfrxPreparedPages FPages;
    TfrxComponent* FPage = nullptr;
    std::vector<TfrxComponent*> FPageHeaders, FPageFooters;
    // FY is where the next band goes, measured from the top of the sheet. FBottom is the lower
    // limit for bands and at the same time the top of the page footers.
    double FY = 0, FLeft = 0, FTop = 0, FBottom = 0, FFooterHeight = 0;
    // True until something other than a page header stands on the page. It stops a band taller
    // than a page from asking for a new page again and again.
    bool FPageEmpty = true;
    int32_t FLine = 0;
    std::map<const TfrxComponent*, TfrxDataSet*> FCurrentRow; // master band -> dataset (for Line#)
    // Rows stay here after their data band has printed, so a summary reads the last row of the
    // dataset.
    std::map<std::string, int32_t> FRowOf;                    // upper-cased dataset name -> current row
    // Parsed memos by their text, so a memo printed for a thousand rows is parsed once per pass,
    // and a text changed by the host gets an entry of its own.
    std::map<std::string, std::shared_ptr<TfrxMemoText>> FMemos;
    // Keyed by the text of the variable and not its name, so a new value never meets the
    // expression parsed for the old one.
    std::map<std::string, std::shared_ptr<const TfrxExpression>> FVariableExpressions;
    int32_t FVariableDepth = 0;
    int64_t FBandsPlaced = 0;
};

// For errors the report survives: they go to the error list of the report and to the log, and
// layout continues.
void TfrxReport::TEngine::Note(const std::string& AMessage) {
    FReport.FErrors.Add(AMessage);
    ApplicationLog().LogError("TfrxReport: " + AMessage, kLogLevelError);
}

// The system names are tested first and hide a host variable of the same name. Numbers and other
// non-text values are returned as they are; text values are evaluated as expressions, which may
// come back here for further variables.
bool TfrxReport::TEngine::GetVariable(const std::string& AName, TfrxValue& AValue) {
    const std::string name = Upper(AName);
    if (name == "PAGE" || name == "PAGE#") {
        // The page being filled is already in the list, so its size is the page number, starting
        // at 1 and running on across template pages.
        AValue = TfrxValue::Integer(static_cast<int64_t>(FPages.size()));
        return true;
    }
    if (name == "TOTALPAGES" || name == "TOTALPAGES#") {
        FUsedTotalPages = true;
        AValue = TfrxValue::Integer(FTotalPages);
        return true;
    }
    if (name == "LINE" || name == "LINE#") {
        AValue = TfrxValue::Integer(FLine);
        return true;
    }
    if (name == "DATE" || name == "TIME") {
        // The clock is read at each evaluation. Date is the whole day and Time the fraction of
        // one: noon is 43200000 / 86400000 = 0.5.
        const QDateTime now = QDateTime::currentDateTime();
        const double date = EncodeDate(now.date().year(), now.date().month(), now.date().day());
        const double time = now.time().msecsSinceStartOfDay() / 86400000.0;
        AValue = TfrxValue::DateTime(name == "DATE" ? date : time);
        return true;
    }
    TfrxValue value;
    if (!FReport.VariableValue(AName, value))
        return false;
    if (!value.IsText()) {
        AValue = value;
        return true;
    }
    // A text variable is an expression, as hosts hand texts over as quoted literals.
    if (++FVariableDepth > kMaxVariableNesting) {
        // Takes back the increment, since the throw skips the decrement at the end of the method.
        --FVariableDepth;
        throw EfrxExpressionError(Format("Variable '%s' refers to itself", {AName}));
    }
    try {
        // The reference stays good while Evaluate adds further variables, because inserting into a
        // std::map does not move its entries.
        auto& parsed = FVariableExpressions[value.TextValue()];
        if (!parsed)
            parsed = std::make_shared<const TfrxExpression>(value.TextValue());
        AValue = parsed->Evaluate(*this);
    } catch (const EfrxExpressionError&) {
        AValue = value; // not an expression: the text itself
    }
    --FVariableDepth;
    return true;
}

bool TfrxReport::TEngine::GetField(const std::string& ADataSet, const std::string& AField,
                                   TfrxValue& AValue) {
    const TfrxDataSet* dataSet = FReport.FindDataSet(ADataSet);
    if (dataSet == nullptr)
        return false;
    // Before a dataset has been printed there is no entry, and its first record is read. A report
    // title can therefore show fields of record 0.
    const auto row = FRowOf.find(Upper(ADataSet));
    return dataSet->Value(AField, row == FRowOf.end() ? 0 : row->second, AValue);
}

// Returns false only for a name that is not registered. A registered function called with the
// wrong number of arguments, or without a dispatcher to run it, raises an error that MemoText
// notes.
bool TfrxReport::TEngine::CallFunction(const std::string& AName, const std::vector<TfrxValue>& AArguments,
                                       TfrxValue& AResult) {
    for (const TFunction& function : FReport.FFunctions)
        if (SameText(function.Name, AName)) {
            if (static_cast<int32_t>(AArguments.size()) != function.Arity)
                throw EfrxExpressionError(Format("Wrong number of arguments for %s", {function.Name}));
            if (!FReport.FDispatcher)
                throw EfrxExpressionError(Format("No handler for %s", {function.Name}));
            // The dispatcher gets the name as declared, so it need not care how the template
            // spelled it.
            AResult = FReport.FDispatcher(function.Name, AArguments);
            return true;
        }
    return false;
}

// Applies the memo's display format to one evaluated value. Texts, and numbers without a format
// string, print as AsText gives them.
std::string TfrxReport::TEngine::FormatValue(const TfrxComponent& AMemo, const TfrxValue& AValue) {
    const std::string kind = AMemo.Get("DisplayFormat.Kind", "fkText");
    const std::string format = AMemo.Get("DisplayFormat.FormatStr");
    // Tests the value before rounding: 0 prints nothing, but 0.04 still prints, even with a format
    // of one decimal.
    if (AMemo.GetBoolean("HideZeros", false) && AValue.IsNumber() && AValue.AsFloat() == 0)
        return {};
    if (!format.empty() && AValue.IsNumber()) {
        if (SameText(kind, "fkNumeric")) {
            // Caught before formatting, so that a not-a-number value prints the same text whatever
            // the picture.
            if (std::isnan(AValue.AsFloat()))
                return "NAN";
            return Format(format, UserLocaleFormatSettings(), {AValue.AsFloat()});
        }
        if (SameText(kind, "fkDateTime"))
            return FormatDateTimeLCID(format, 0, AValue.AsFloat());
    }
    return AValue.AsText();
}

// Joins the literal parts of a memo with the formatted results of its expressions. Rows, line and
// page number are read at this moment, so the caller must have set them.
std::string TfrxReport::TEngine::MemoText(const TfrxComponent& AMemo) {
    const std::string source = AMemo.Get("Text");
    auto& memo = FMemos[source];
    if (!memo)
        memo = std::make_shared<TfrxMemoText>(source);
    std::string text;
    for (const TfrxMemoText::TPart& part : memo->Parts()) {
        // Source and not Expression tells the literals apart: an expression that failed to parse
        // has a null Expression too, but still has its source.
        if (part.Source.empty()) {
            text += part.Literal;
            continue;
        }
        // The report goes on without the part that fails: a clinical page never shows code, and the log
        // names the memo.
        if (!part.Expression) {
            Note(Format("%s: %s", {AMemo.Name(), part.ParseError}));
            continue;
        }
        // Catches all standard exceptions, because host functions and dataset callbacks run inside
        // Evaluate and may throw their own kinds.
        try {
            text += FormatValue(AMemo, part.Expression->Evaluate(*this));
        } catch (const std::exception& e) {
            Note(Format("%s: %s in %s", {AMemo.Name(), e.what(), part.Source}));
        }
    }
    return text;
}

// Splits text into the lines that get printed: first at line breaks, then at spaces, and inside a
// word only when the word alone is too wide. Empty text still gives one empty line, so an empty
// memo keeps the height of a line.
QStringList TfrxReport::TEngine::Wrap(const QString& AText, const QFontMetricsF& AMetrics, double AWidth,
                                      bool AWordWrap) const {
    QStringList lines;
    QString text = AText;
    // The pair has to go before the single CR; the other way round each CR LF would become two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    for (const QString& paragraph : text.split(QChar('\n'))) {
        // A paragraph that fits is kept exactly as it is; only wrapped ones lose the spaces at
        // their start and at the breaks.
        if (!AWordWrap || AMetrics.horizontalAdvance(paragraph) <= AWidth) {
            lines << paragraph;
            continue;
        }
        QString line;
        for (const QString& word : paragraph.split(QChar(' '))) {
            const QString candidate = line.isEmpty() ? word : line + QChar(' ') + word;
            // An empty line takes the word even if it is too wide; the loop below then cuts it.
            // With room for 5 equal characters, "to abcdefgh" gives "to", "abcde" and "fgh", and
            // the next word may still join "fgh".
            if (AMetrics.horizontalAdvance(candidate) <= AWidth || line.isEmpty()) {
                line = candidate;
            } else {
                lines << line;
                line = word;
            }
            // A word longer than the line is cut where it no longer fits.
            while (AMetrics.horizontalAdvance(line) > AWidth && line.size() > 1) {
                // At least one character is cut off and at least one remains, so each round
                // shortens the line and the loop ends even when a single character is wider than
                // the box.
                qsizetype cut = line.size() - 1;
                while (cut > 1 && AMetrics.horizontalAdvance(line.left(cut)) > AWidth)
                    --cut;
                lines << line.left(cut);
                line = line.mid(cut);
            }
        }
        lines << line;
    }
    return lines;
}

// Gets the picture of the template itself: first by resource name from the host, then from the
// embedded Base64 data if that gave nothing. A null image means there is none; data that is too
// large or unreadable is also noted.
QImage TfrxReport::TEngine::PictureOf(TfrxComponent& AObject) {
    QImage image;
    const std::string resource = AObject.Get("Picture.Resource");
    if (!resource.empty() && FReport.FOnPictureResource)
        image = FReport.FOnPictureResource(resource);
    const std::string data = AObject.Get("Picture.Data");
    if (image.isNull() && !data.empty()) {
        // Base64 takes 4 characters for 3 bytes, so 16 MiB allow 22369621 characters. Testing the
        // text avoids decoding an oversized one.
        if (static_cast<qsizetype>(data.size()) > kMaxPictureBytes * 4 / 3) {
            Note(Format("%s: picture too large", {AObject.Name()}));
        } else {
            const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(data));
            QImage decoded;
            if (decoded.loadFromData(bytes) && decoded.width() <= kMaxPictureSide &&
                decoded.height() <= kMaxPictureSide)
                image = decoded;
            else
                Note(Format("%s: unreadable picture", {AObject.Name()}));
        }
    }
    return image;
}

// Renders one object into AOut, in coordinates of the band. AGrowth links the objects of a band:
// each pair holds the template bottom of an object and how far things below it move down. Objects
// must therefore come sorted by Top, as Render passes them.
void TfrxReport::TEngine::RenderObject(TfrxComponent& AObject, TBandOutput& AOut,
                                       std::vector<std::pair<double, double>>& AGrowth) {
    if (!AObject.GetBoolean("Visible", true))
        return;
    // The handler runs before the properties below are read, so its changes to text or position
    // count in this very print. Hidden objects have returned by now and do not reach it.
    TfrxPicture picture;
    if (FReport.FOnBeforePrint)
        FReport.FOnBeforePrint(AObject, picture);
    const double top = AObject.GetFloat("Top", 0);
    // The largest growth is taken and not the sum, since each entry already includes the shift of
    // its own object. A (top 0, height 20) grows by 30 and stores (20, 30). B (top 25, height 20)
    // moves by 30, grows by 10 and stores (45, 40). C (top 50) then moves by 40. Template
    // positions are compared, with 0.01 allowed for rounding.
    double shift = 0;
    if (!SameText(AObject.Get("ShiftMode", "smAlways"), "smDontShift"))
        for (const auto& [bottom, growth] : AGrowth)
            if (bottom <= top + 0.01)
                shift = std::max(shift, growth);
    TfrxPreparedItem item;
    double width = std::max(AObject.GetFloat("Width", 0), 0.0);
    const double height = std::max(AObject.GetFloat("Height", 0), 0.0);
    // Spans the parent band, whatever width the object has itself.
    if (SameText(AObject.Get("Align"), "baWidth"))
        width = AObject.Parent()->GetFloat("Width", width);
    item.Rect = QRectF(AObject.GetFloat("Left", 0), top + shift, width, height);
    item.Fill = ParseColor(AObject.Get("Color", "clNone"), QColor());
    item.Frame = FrameOf(AObject);
    const std::string& kind = AObject.ClassName();
    if (kind == "TfrxMemoView") {
        item.Kind = TfrxPreparedItem::TKind::Text;
        item.Font = FontOf(AObject);
        const QFontMetricsF metrics = TextMetrics(item.Font);
        const QString text = QString::fromStdString(MemoText(AObject));
        // With AutoWidth the text is wrapped at a width no line reaches, so only its own line
        // breaks count, and the box then takes the width of the longest line.
        const bool autoWidth = AObject.GetBoolean("AutoWidth", false);
        item.Lines =
            Wrap(text, metrics, autoWidth ? 1e9 : width - 2 * kPadding, AObject.GetBoolean("WordWrap", true));
        item.LineHeight = metrics.lineSpacing();
        item.Underlines = AObject.GetBoolean("Underlines", false);
        if (autoWidth) {
            double widest = 0;
            for (const QString& line : item.Lines)
                widest = std::max(widest, metrics.horizontalAdvance(line));
            item.Rect.setWidth(widest + 2 * kPadding);
        }
        const std::string halign = AObject.Get("HAlign", "haLeft");
        item.HAlign = SameText(halign, "haRight")    ? TfrxHAlign::haRight
                      : SameText(halign, "haCenter") ? TfrxHAlign::haCenter
                      : SameText(halign, "haBlock")  ? TfrxHAlign::haBlock
                                                     : TfrxHAlign::haLeft;
        const std::string valign = AObject.Get("VAlign", "vaTop");
        item.VAlign = SameText(valign, "vaCenter")   ? TfrxVAlign::vaCenter
                      : SameText(valign, "vaBottom") ? TfrxVAlign::vaBottom
                                                     : TfrxVAlign::vaTop;
        // smActualHeight fits the box to the text both ways, smMaxHeight only enlarges it. In a
        // box 20 high with lines of 15, one line needs 19: the first mode shrinks to 19, the
        // second stays at 20. Three lines need 49, and both grow to it.
        const std::string stretch = AObject.Get("StretchMode", "smDontStretch");
        const double needed = item.Lines.size() * item.LineHeight + 2 * kPadding;
        if (SameText(stretch, "smActualHeight") || (SameText(stretch, "smMaxHeight") && needed > height))
            item.Rect.setHeight(needed);
    } else if (kind == "TfrxLineView") {
        item.Kind = TfrxPreparedItem::TKind::Line;
        // A straight line runs along the longer side of its box and the other side is dropped: 100
        // by 2 becomes horizontal. Equal sides count as horizontal.
        if (!AObject.GetBoolean("Diagonal", false)) {
            if (width < height)
                item.Rect.setWidth(0);
            else
                item.Rect.setHeight(0);
        }
    } else if (kind == "TfrxShapeView") {
        const std::string shape = AObject.Get("Shape", "skRectangle");
        item.Kind = SameText(shape, "skEllipse")          ? TfrxPreparedItem::TKind::Ellipse
                    : SameText(shape, "skRoundRectangle") ? TfrxPreparedItem::TKind::RoundRectangle
                                                          : TfrxPreparedItem::TKind::Rectangle;
        // 15 is left, right, top and bottom together: a shape with no frame lines set gets its
        // whole outline.
        if (item.Frame.Lines == 0)
            item.Frame.Lines = 15;
    } else if (kind == "TfrxPictureView") {
        item.Kind = TfrxPreparedItem::TKind::Image;
        // A picture set by the handler goes before the one in the template, which is then not even
        // decoded.
        item.Picture = picture.IsNull() ? TfrxPicture(PictureOf(AObject)) : std::move(picture);
        // The before-print handler may have resized the object.
        item.Rect.setWidth(std::max(AObject.GetFloat("Width", width), 0.0));
        item.Rect.setHeight(std::max(AObject.GetFloat("Height", height), 0.0));
        // One pixel becomes one report unit. Size is known without drawing, so a picture the host
        // draws later is not drawn here.
        if (AObject.GetBoolean("AutoSize", false) && !item.Picture.IsNull()) {
            item.Rect.setWidth(item.Picture.Size().width());
            item.Rect.setHeight(item.Picture.Size().height());
        }
        item.KeepAspectRatio = AObject.GetBoolean("KeepAspectRatio", true);
        item.Center = AObject.GetBoolean("Center", false);
    } else {
        return; // kinds this engine does not print are kept in the template and left out
    }
    // How far the box reaches below its shifted template bottom. An object that only moved passes
    // its shift on, and one that shrank does not pull up what is below it.
    const double growth = item.Rect.bottom() - (top + shift + height);
    if (growth > 0)
        AGrowth.emplace_back(top + height, shift + growth);
    else if (shift > 0)
        AGrowth.emplace_back(top + height, shift);
    AOut.Items.push_back(std::move(item));
}

// Renders all objects of a band from the top down and works out the height of the band. It reads
// the current row and page number, so the result holds only for the place it was rendered for.
TfrxReport::TEngine::TBandOutput TfrxReport::TEngine::Render(TfrxComponent& ABand) {
    TBandOutput out;
    std::vector<TfrxComponent*> objects = ABand.Elements();
    // Objects above must be rendered before those they push down. The stable sort keeps template
    // order among objects with the same Top, and the items are listed in that order.
    std::stable_sort(objects.begin(), objects.end(), [](const TfrxComponent* A, const TfrxComponent* B) {
        return A->GetFloat("Top", 0) < B->GetFloat("Top", 0);
    });
    std::vector<std::pair<double, double>> growth;
    for (TfrxComponent* object : objects)
        RenderObject(*object, out, growth);
    out.Height = std::max(ABand.GetFloat("Height", 0), 0.0);
    // Stretching only adds height. Without it the template height stands, even if an object grew
    // past it.
    if (ABand.GetBoolean("Stretched", false))
        for (const TfrxPreparedItem& item : out.Items)
            out.Height = std::max(out.Height, item.Rect.bottom());
    return out;
}

void TfrxReport::TEngine::FinishPage() {
    if (FPages.empty())
        return;
    // Footers stack downwards from FBottom, in the room NewPage kept free for them.
    double y = FBottom;
    for (TfrxComponent* footer : FPageFooters) {
        // The first page is that of the whole report, not of each template page.
        if (FPages.size() == 1 && !footer->GetBoolean("PrintOnFirstPage", true))
            continue;
        const TBandOutput out = Render(*footer);
        for (TfrxPreparedItem item : out.Items) {
            item.Rect.translate(FLeft + footer->GetFloat("Left", 0), y);
            FPages.back().Items.push_back(std::move(item));
        }
        y += out.Height;
    }
}

void TfrxReport::TEngine::NewPage() {
    FinishPage();
    if (static_cast<int32_t>(FPages.size()) >= kMaxPages)
        throw EfrxLimitError("Too many pages");
    // Paper sizes and margins are in millimetres: 210 mm times 96 / 25.4 is 793.7 units.
    const double width = std::clamp(FPage->GetFloat("PaperWidth", 210), 10.0, 5000.0) * kfrxUnitsPerMM;
    const double height = std::clamp(FPage->GetFloat("PaperHeight", 297), 10.0, 5000.0) * kfrxUnitsPerMM;
    const bool landscape = SameText(FPage->Get("Orientation"), "poLandscape");
    TfrxPreparedPage page;
    // The longer side becomes the width, so a landscape page comes out the same whether the
    // template gives 210 by 297 or 297 by 210.
    page.Width = landscape ? std::max(width, height) : width;
    page.Height = landscape ? std::min(width, height) : height;
    // Added before the page headers are placed, so they already print the new page number.
    FPages.push_back(std::move(page));
    FLeft = FPage->GetFloat("LeftMargin", 10) * kfrxUnitsPerMM;
    FTop = FPage->GetFloat("TopMargin", 10) * kfrxUnitsPerMM;
    // Taken from the template heights, because footers are rendered only when the page is
    // finished.
    FFooterHeight = 0;
    for (TfrxComponent* footer : FPageFooters)
        FFooterHeight += std::max(footer->GetFloat("Height", 0), 0.0);
    FBottom = FPages.back().Height - FPage->GetFloat("BottomMargin", 10) * kfrxUnitsPerMM - FFooterHeight;
    FY = FTop;
    FPageEmpty = true;
    // Page headers are forced: one that did not fit would otherwise start a new page, which would
    // place the headers again.
    for (TfrxComponent* header : FPageHeaders)
        if (FPages.size() > 1 || header->GetBoolean("PrintOnFirstPage", true))
            Place(*header, true);
    // Placing a header cleared the flag, but headers alone do not count as content. Without the
    // reset, a band too tall for any page would leave a page behind with nothing but headers.
    FPageEmpty = true;
}

// Puts one band at FY and moves FY below it, starting a new page when needed. AForce keeps the
// band on the current page even if it does not fit.
void TfrxReport::TEngine::Place(TfrxComponent& ABand, bool AForce) {
    if (!ABand.GetBoolean("Visible", true))
        return;
    if (++FBandsPlaced > kMaxBands)
        throw EfrxLimitError("Too many bands");
    // Has no effect on a page without content, so a first band with this property does not leave a
    // blank page before it.
    if (ABand.GetBoolean("StartNewPage", false) && !FPageEmpty)
        NewPage();
    TBandOutput out = Render(ABand);
    // A band that does not fit goes to the next page, unless it would not fit on an empty one either.
    if (!AForce && FY + out.Height > FBottom && !FPageEmpty) {
        // With FY at 950, FBottom at 1000 and a band 100 high, 1050 is too far and the band moves
        // on. It is rendered a second time there, so before-print handlers and host functions run
        // twice for such a band and must allow for that.
        NewPage();
        out = Render(ABand); // Page# has changed
    }
    // Turns band coordinates into page coordinates.
    for (TfrxPreparedItem& item : out.Items) {
        item.Rect.translate(FLeft + ABand.GetFloat("Left", 0), FY);
        FPages.back().Items.push_back(std::move(item));
    }
    FY += out.Height;
    FPageEmpty = false;
}

// Prints a data band for each row, with its headers before and its footers after, and opens a
// group whenever a condition changes value. The current row and line number are set before each
// Place, since memos read them while rendering.
void TfrxReport::TEngine::PrintDataBand(TfrxComponent& AMaster, const std::vector<TfrxComponent*>& AHeaders,
                                        const std::vector<TfrxComponent*>& AFooters) {
    const std::string dataSetName = AMaster.Get("DataSet");
    TfrxDataSet* dataSet = dataSetName.empty() ? nullptr : FReport.FindDataSet(dataSetName);
    if (!dataSetName.empty() && dataSet == nullptr)
        Note(Format("%s: unknown dataset %s", {AMaster.Name(), dataSetName}));
    // Without a dataset name the band repeats RowCount times, once by default. A name that is not
    // registered gives no rows at all.
    const int32_t rows = dataSet               ? dataSet->RecordCount()
                         : dataSetName.empty() ? std::max(AMaster.GetInteger("RowCount", 1), 0)
                                               : 0;
    // With no rows, headers and footers are left out too.
    if (rows <= 0)
        return;
    std::vector<TfrxComponent*> groupHeaders, headers;
    for (TfrxComponent* band : AHeaders)
        (BandKind(*band) == TfrxBandKind::bkGroupHeader ? groupHeaders : headers).push_back(band);
    std::vector<TfrxComponent*> groupFooters, footers;
    for (TfrxComponent* band : AFooters)
        (BandKind(*band) == TfrxBandKind::bkGroupFooter ? groupFooters : footers).push_back(band);

    // Conditions are compared as text. One that fails is noted and yields an empty text, so
    // neighbouring rows that fail fall into the same group.
    auto conditionValue = [&](TfrxComponent& AGroup) -> std::string {
        try {
            return TfrxExpression(AGroup.Get("Condition")).Evaluate(*this).AsText();
        } catch (const std::exception& e) {
            Note(Format("%s: %s", {AGroup.Name(), e.what()}));
            return {};
        }
    };
    const std::string key = Upper(dataSetName);
    FLine = 1;
    if (dataSet)
        FRowOf[key] = 0;
    for (TfrxComponent* header : headers)
        Place(*header);
    std::vector<std::string> groupValues(groupHeaders.size());
    for (int32_t row = 0; row < rows; ++row) {
        FLine = row + 1;
        if (dataSet)
            FRowOf[key] = row;
        for (size_t g = 0; g < groupHeaders.size(); ++g) {
            const std::string value = conditionValue(*groupHeaders[g]);
            // The first row opens its groups without comparing, as its value may itself be empty,
            // like the initial ones. Only neighbouring rows are compared: A, A, B opens two
            // groups, but A, B, A opens three, so the dataset has to be sorted by the condition.
            if (row == 0 || value != groupValues[g]) {
                if (row > 0)
                    for (TfrxComponent* footer : groupFooters)
                        Place(*footer);
                groupValues[g] = value;
                Place(*groupHeaders[g]);
            }
        }
        Place(AMaster);
    }
    // No change of value follows the last row, so its group is closed here. The current row is
    // still the last one for these footers.
    for (TfrxComponent* footer : groupFooters)
        Place(*footer);
    for (TfrxComponent* footer : footers)
        Place(*footer);
}

// Lays out one template page in the order titles, data bands with their headers and footers,
// summaries. Within each kind the bands follow their Top position.
void TfrxReport::TEngine::PreparePage(TfrxComponent& APage) {
    FPage = &APage;
    std::vector<TfrxComponent*> bands;
    for (TfrxComponent* element : APage.Elements())
        if (BandKind(*element) != TfrxBandKind::bkNone)
            bands.push_back(element);
    std::stable_sort(bands.begin(), bands.end(), [](const TfrxComponent* A, const TfrxComponent* B) {
        return A->GetFloat("Top", 0) < B->GetFloat("Top", 0);
    });
    // Both lists must be complete before NewPage, which reserves the room for the footers and
    // places the headers.
    FPageHeaders.clear();
    FPageFooters.clear();
    for (TfrxComponent* band : bands) {
        if (BandKind(*band) == TfrxBandKind::bkPageHeader)
            FPageHeaders.push_back(band);
        if (BandKind(*band) == TfrxBandKind::bkPageFooter)
            FPageFooters.push_back(band);
    }
    NewPage();
    for (TfrxComponent* band : bands)
        if (BandKind(*band) == TfrxBandKind::bkReportTitle)
            Place(*band);
    // Headers go with the data band below them, footers with the one above.
    std::vector<TfrxComponent*> pendingHeaders;
    // A data band is held back until the next one or the end, because its footers stand below it
    // and are met later.
    TfrxComponent* master = nullptr;
    std::vector<TfrxComponent*> footers;
    auto flush = [&] {
        if (master)
            PrintDataBand(*master, pendingHeaders, footers);
        master = nullptr;
        pendingHeaders.clear();
        footers.clear();
    };
    std::vector<TfrxComponent*> nextHeaders;
    // For H1, M1, F1, H2, M2 from top to bottom: H1 waits for M1, F1 joins M1, H2 waits, and
    // reaching M2 prints M1 with H1 and F1. The flush after the loop prints M2 with H2.
    for (TfrxComponent* band : bands) {
        switch (BandKind(*band)) {
        case TfrxBandKind::bkHeader:
        case TfrxBandKind::bkGroupHeader:
            nextHeaders.push_back(band);
            break;
        case TfrxBandKind::bkFooter:
        case TfrxBandKind::bkGroupFooter:
            // Footers above the first data band belong to none and are dropped by its flush.
            footers.push_back(band);
            break;
        case TfrxBandKind::bkMasterData:
            // Must come before master and pendingHeaders are replaced, since it prints the
            // previous data band with them.
            flush();
            master = band;
            pendingHeaders = std::move(nextHeaders);
            // A moved-from vector has no guaranteed content, so it is emptied before it collects
            // headers again.
            nextHeaders.clear();
            break;
        // Titles, summaries, page headers and page footers are placed elsewhere.
        default:
            break;
        }
    }
    flush();
    for (TfrxComponent* band : bands)
        if (BandKind(*band) == TfrxBandKind::bkReportSummary)
            Place(*band);
    FinishPage();
}

// All template pages add to one list of pages, so numbering runs through the whole report.
void TfrxReport::TEngine::Run() {
    for (TfrxComponent* page : FReport.FTemplate.ReportPages())
        PreparePage(*page);
}

// Lays out the whole report and replaces its pages and errors. A second pass is made only if
// TotalPages was read; it evaluates everything afresh, handlers and host functions included. After
// an exception, which is logged and passed on, the report has no pages.
void TfrxReport::Prepare() {
    FErrors.Clear();
    FPages.clear();
    try {
        // Before any layout, because the first text measured would otherwise use a substitute
        // font.
        RegisterFonts();
        auto first = std::make_unique<TEngine>(*this, 0);
        first->Run();
        if (first->UsedTotalPages()) {
            // TotalPages is known only now: lay the report out again with it, the first pages gone.
            const int32_t total = first->PageCount();
            // Frees the pages of the first pass before the second builds its own, so that both are
            // not in memory together.
            first.reset();
            // The second pass meets the same errors again; without this each would be listed
            // twice.
            FErrors.Clear();
            TEngine second(*this, total);
            second.Run();
            FPages = second.TakePages();
        } else {
            FPages = first->TakePages();
        }
    } catch (const std::exception& e) {
        ApplicationLog().LogError(std::string("TfrxReport.Prepare: ") + e.what(), kLogLevelError);
        throw;
    }
}

} // namespace hypnova

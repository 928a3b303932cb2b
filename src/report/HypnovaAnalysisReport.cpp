/*
 * Puts the program's footer on the report pages and turns engine failures into logged, reported
 * ones. Export, preview and print pass through one guard that renews the footers and then runs the
 * inherited operation, so a template changed in between still goes out with the current footer.
 * Preparing renews them too, but lets a failure travel on to its caller. While objects print,
 * picture objects go to the registered handler and are fitted to their width afterwards.
 */
#include "report/HypnovaAnalysisReport.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

#include "Version.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/StrUtils.h"

// Q_INIT_RESOURCE declares a function in the scope around it, which resolves only when that scope
// is the global namespace; moved inside hypnova this would not link.
static void InitReportResources() {
    Q_INIT_RESOURCE(report_resources);
}

namespace hypnova {

namespace {

constexpr double kFooterLineLength = 180 * kfrxUnitsPerMM; // 18 cm
constexpr double kFooterFontSize = 7;

std::unique_ptr<TfrxComponent>
Component(const char* AClass, const std::string& AName,
          std::initializer_list<std::pair<const char*, std::string>> AProperties) {
    auto component = std::make_unique<TfrxComponent>(AClass);
    if (!AName.empty())
        component->Set("Name", AName);
    for (const auto& [name, value] : AProperties)
        component->Set(name, value);
    return component;
}

// The height a memo needs for its lines in a font of that size (the engine's own measure).
double TextHeight(const std::string& AText, double AFontSize) {
    TfrxFontStyle font;
    font.Size = AFontSize;
    // Counting '\n' plus one makes "a\r\nb" two lines and an empty text one, so the height never
    // falls to the bare 4 units added.
    const auto lines = static_cast<double>(std::count(AText.begin(), AText.end(), '\n') + 1);
    return lines * TfrxReport::TextMetrics(font).lineSpacing() + 4;
}

} // namespace

THypnovaAnalysisReport::THypnovaAnalysisReport(
    std::unique_ptr<TCustomEDFplusAnalysisXMLReportGenerator> AXMLReport)
    : TEDFplusAnalysisReporter_FastReport(std::move(AXMLReport)) {
    FRReport().SetOnPictureResource([](const std::string& AName) { return ResourceImage(AName); });
}

QImage THypnovaAnalysisReport::ResourceImage(const std::string& AName) {
    // Registering comes first, since a ":/images" path resolves only for registered resources. An
    // unknown name gives a null QImage, not an exception.
    InitReportResources();
    return QImage(QString::fromStdString(":/images/" + AName + ".bmp"));
}

std::string THypnovaAnalysisReport::IdentificationText(int32_t AIndex) {
    switch (AIndex) {
    case 0:
        return version::kProductName;
    case 1:
        return std::string("v") + version::kFileVersion;
    default:
        return version::kLegalCopyright;
    }
}

// Renewing stands inside the try, so a footer that cannot be built counts as a failure of the
// operation and the engine is not started. A false from AOperation passes through unchanged; an
// exception becomes false here, with its trimmed message kept as the cause.
bool THypnovaAnalysisReport::Guarded(const char* AMethod, const std::function<bool()>& AOperation) {
    try {
        RenewPageFooters();
        return AOperation();
    } catch (const Exception& e) {
        ApplicationLog().LogException(e, "THypnovaAnalysisReport", AMethod, kLogLevelError);
        return Fail(TrimRight(e.Message()));
    } catch (const std::exception& e) {
        ApplicationLog().LogException(Exception(e.what()), "THypnovaAnalysisReport", AMethod, kLogLevelError);
        return Fail(TrimRight(e.what()));
    }
}

bool THypnovaAnalysisReport::DoExport(const std::string& AFileName) {
    return Guarded("DoExport",
                   [this, &AFileName] { return TEDFplusAnalysisReporter_FastReport::DoExport(AFileName); });
}

bool THypnovaAnalysisReport::DoPreview() {
    return Guarded("DoPreview", [this] { return TEDFplusAnalysisReporter_FastReport::DoPreview(); });
}

bool THypnovaAnalysisReport::DoPrint() {
    return Guarded("DoPrint", [this] { return TEDFplusAnalysisReporter_FastReport::DoPrint(); });
}

// Unlike Guarded, this logs the exception and throws it on, so whoever asked for the preparation
// learns the cause instead of a bare false.
bool THypnovaAnalysisReport::DoPrepareReport(bool AClearLastReport) {
    try {
        RenewPageFooters();
        return TEDFplusAnalysisReporter_FastReport::DoPrepareReport(AClearLastReport);
    } catch (const Exception& e) {
        ApplicationLog().LogException(e, "THypnovaAnalysisReport", "DoPrepareReport", kLogLevelError);
        throw;
    }
}

void THypnovaAnalysisReport::BeforePrint(TfrxComponent& AObject, TfrxPicture& APicture) {
    if (AObject.ClassName() != "TfrxPictureView" || !FOnSetBitmapImage)
        return;
    // Read before the handler runs, because the handler may resize the object and the fit below
    // needs the width it had before.
    const auto width = static_cast<int64_t>(std::trunc(AObject.GetFloat("Width", 0)));
    FOnSetBitmapImage(AObject, APicture);
    // An auto-sized picture keeps the bitmap's proportions inside its width.
    const QSize size = APicture.Size();
    // This only shrinks: a bitmap no wider than the object is left alone. A 1200 x 400 bitmap in
    // an object 300 wide gives a height of 300 * 400 / 1200 = 100. The cast to double keeps the
    // division from being cut to whole units.
    if (AObject.GetBoolean("AutoSize", false) && AObject.GetBoolean("Stretched", false) &&
        !APicture.IsNull() && width < size.width()) {
        AObject.Set("AutoSize", "False");
        AObject.SetFloat("Height", static_cast<double>(width) * size.height() / size.width());
    }
}

// The order matters: adding alone would put one more footer on the pages at each print or preview.
// Removal goes by band kind, not by name, so footers that came with a loaded template go too.
void THypnovaAnalysisReport::RenewPageFooters() {
    RemovePageFooters();
    AddPageFooters();
}

void THypnovaAnalysisReport::RemovePageFooters() {
    for (TfrxComponent* page : FRReport().Template().ReportPages())
        for (TfrxComponent* band : page->Elements())
            if (BandKind(*band) == TfrxBandKind::bkPageFooter)
                page->Extract(band);
}

void THypnovaAnalysisReport::AddPageFooters() {
    TfrxTemplate& report = FRReport().Template();
    const std::vector<TfrxComponent*> pages = report.Pages();
    // The first entry of Pages() gets no footer, so with fewer than two there is nothing to add.
    if (pages.size() < 2)
        return;
    QDateTime changed = QDateTime::fromString(
        QString::fromStdString(report.Root().Get("ReportOptions.LastChange")), Qt::ISODate);
    // A template with no change date, or one not in ISO form, is stamped with today's date
    // instead.
    if (!changed.isValid())
        changed = QDateTime::currentDateTime();
    // A fixed English locale keeps the month name independent of the user's settings; the format's
    // leading blank separates the date from the version, as in " 05 Mar 2024".
    const std::string text = IdentificationText(0) + " " + IdentificationText(1) +
                             QLocale(QLocale::English, QLocale::UnitedStates)
                                 .toString(changed.date(), " dd MMM yyyy")
                                 .toStdString() +
                             "\r\n" + IdentificationText(2);
    const double memoHeight = TextHeight(text, kFooterFontSize);
    for (size_t i = 1; i < pages.size(); ++i) {
        const double width = pages[i]->GetFloat("PaperWidth", 210) * kfrxUnitsPerMM;
        // The page index keeps the band names apart, starting with ProgramAndReportInformation1.
        // The memo starts 10 units down, so the height adds 10 above and 10 below it.
        auto band =
            Component("TfrxPageFooter", Format("ProgramAndReportInformation%d", {static_cast<int64_t>(i)}),
                      {{"Left", "0"},
                       {"Top", "100000"},
                       {"Width", FloatToStr(width)},
                       {"Height", FloatToStr(10 + memoHeight + 10)},
                       {"Stretched", "True"}});
        band->Add(Component("TfrxLineView", "",
                            {{"Left", "0"},
                             {"Top", "7"},
                             {"Width", FloatToStr(kFooterLineLength)},
                             {"Height", "0"},
                             {"Frame.Typ", "4"}}));
        band->Add(Component("TfrxMemoView", "",
                            {{"Left", "0"},
                             {"Top", "10"},
                             {"Width", FloatToStr(kFooterLineLength)},
                             {"Height", FloatToStr(memoHeight)},
                             {"Font.Name", "Arial"},
                             {"Font.Size", FloatToStr(kFooterFontSize)},
                             {"AutoWidth", "True"},
                             {"Align", "baWidth"},
                             {"HAlign", "haLeft"},
                             {"StretchMode", "smActualHeight"},
                             {"Text", text}}));
        pages[i]->Add(std::move(band));
    }
}

bool THypnovaAnalysisReport::DoSetDefaultReportLayout() {
    // The base layout runs first: the bands below go on the first report page, and front() needs
    // one to exist by then.
    TEDFplusAnalysisReporter_FastReport::DoSetDefaultReportLayout();
    TfrxTemplate& report = FRReport().Template();
    TfrxComponent& page = *report.ReportPages().front();
    // 190 mm in report units: a 210 mm wide sheet, the default width in AddPageFooters, less 20
    // mm.
    const std::string width = FloatToStr((210 - 20) * kfrxUnitsPerMM);
    auto header =
        Component("TfrxPageHeader", "InstituteAndPatientInformation",
                  {{"Left", "0"}, {"Top", "0"}, {"Width", width}, {"Height", "120"}, {"Stretched", "True"}});
    header->Add(Component("TfrxPictureView", "Logo",
                          {{"Left", "0"},
                           {"Top", "0"},
                           {"Width", "100"},
                           {"Height", "100"},
                           {"Picture.Resource", "BMP_YourLogo"},
                           {"KeepAspectRatio", "True"},
                           {"Center", "True"}}));
    header->Add(Component("TfrxMemoView", "InstitutionInformation",
                          {{"Left", "110"},
                           {"Top", "0"},
                           {"Width", "80"},
                           {"Height", "64"},
                           {"AutoWidth", "True"},
                           {"StretchMode", "smActualHeight"},
                           {"Text", "InstituteName\r\nAdress\r\nCity\r\nTelephone"}}));
    header->Add(Component("TfrxMemoView", "PatientInformation",
                          {{"Left", "200"},
                           {"Top", "0"},
                           {"Width", "80"},
                           {"Height", "64"},
                           {"AutoWidth", "True"},
                           {"StretchMode", "smActualHeight"},
                           {"Text", "PatientId\r\nName\r\nGender\r\nBirthDate"}}));
    header->Add(Component("TfrxLineView", "",
                          {{"Left", "0"},
                           {"Top", "110"},
                           {"Width", width},
                           {"Height", "0"},
                           {"Frame.Typ", "4"},
                           {"Frame.Style", "fsDouble"}}));
    page.Add(std::move(header));
    const char* bands[] = {"Band_RecordingInformation", "Band_HypnogramAnalysisResults",
                           "Band_ApneaAnalysisResults", "Band_LMAnalysisResults"};
    // Top runs from 0 to 3 here, then 4 for the group header and 5 for the last band. With heights
    // of 50 and 100 these cannot be real positions; they state the order of the bands, so a new
    // band needs its own number in that sequence.
    for (int32_t i = 0; i < 4; ++i)
        page.Add(Component("TfrxMasterData", bands[i],
                           {{"Left", "0"},
                            {"Top", IntToStr(i)},
                            {"Width", width},
                            {"Height", "100"},
                            {"Stretched", "True"},
                            {"RowCount", "1"}}));
    auto group =
        Component("TfrxGroupHeader", "GroupAnalysisParameterDescriptions",
                  {{"Left", "0"}, {"Top", "4"}, {"Width", width}, {"Height", "50"}, {"Stretched", "True"}});
    group->Add(Component("TfrxMemoView", "MemoAnalysisParameterDescription",
                         {{"Left", "0"},
                          {"Top", "5"},
                          {"Width", "300"},
                          {"Height", "20"},
                          {"Font.Style", "fsUnderline"},
                          {"Text", "Analysis Parameter Description"}}));
    page.Add(std::move(group));
    page.Add(Component("TfrxMasterData", "Band_ParameterDescriptions",
                       {{"Left", "0"},
                        {"Top", "5"},
                        {"Width", width},
                        {"Height", "100"},
                        {"Stretched", "True"},
                        {"RowCount", "1"}}));
    AddPageFooters();
    return true;
}

} // namespace hypnova

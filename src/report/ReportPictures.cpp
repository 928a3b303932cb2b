/*
 * Paints report pictures as stacks of strips over one time axis. An object's name selects one of
 * three fixed stacks, otherwise the script in its TagStr does, and a container lays the strips out
 * at four times the object's width. SetBitmapImage runs that layout at once for the size, then
 * hands the report a drawing function that repeats it when an output paints the picture. Event
 * strips refer to rows of EventKinds by index, which ties the script parser to that table's order.
 */
#include "report/ReportPictures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "common/Format.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"
#include "edf/EDFplus.h"

namespace hypnova {

namespace {

constexpr const char* kNotImplemented = "Function not implemented (yet)";
const QColor kBlue(0, 0, 255), kPurple(128, 0, 128), kOrange(255, 165, 0), kGreen(0, 128, 0),
    kGrey(128, 128, 128);

// Keeps empty parts, so n separators give n + 1 parts and "" gives one: "0,,mV" splits into "0",
// "" and "mV". SignalScale counts on this to read its fields by position.
std::vector<std::string> SplitString(const std::string& AText, char ASeparator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = AText.find(ASeparator); at != std::string::npos; at = AText.find(ASeparator, from)) {
        parts.push_back(AText.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(AText.substr(from));
    return parts;
}

std::string Exactly(TAnnotationCode ACode) {
    return "^" + TCustomEDFplusAnnotations::ValueToStr(ValueOf(ACode)) + "$";
}

// The parts a picture is made of, in the order they are stacked.
enum class TPicturePeriod { ppWholeRecording, ppAnalysis, ppNap };

// Strips owns the parts; Hypnogram and CPAP only point into it. They stay valid when the owning
// pointers move into the container, and are null when the picture has no such strip.
struct TPictureParts {
    TPicturePeriod Period = TPicturePeriod::ppWholeRecording;
    std::vector<std::unique_ptr<TEDFplusAnalysisBitmapReport>> Strips;
    TEDFplusHypnogramBitmapReport* Hypnogram = nullptr;
    TCPAPpressureBitmapReport* CPAP = nullptr;
};

class TPictureBuilder {
public:
    explicit TPictureBuilder(const TReportPictureSources& ASources) : FSources(ASources) {}

    void Hypnogram(TPictureParts& AParts) const {
        auto strip = std::make_unique<TEDFplusHypnogramBitmapReport>();
        strip->SetEDFplusTAL(List());
        strip->SetTitle("Hypnogram");
        strip->SetSleepStageCalibrationMode(FSources.SleepStagingMode);
        AParts.Hypnogram = strip.get();
        AParts.Strips.push_back(std::move(strip));
    }

    // The second scoring's hypnogram with the epochs that differ marked; nothing without one.
    void ComparedHypnogram(TPictureParts& AParts) const {
        if (FSources.Compared == nullptr)
            return;
        auto strip = std::make_unique<TComparedHypnogramBitmapReport>(*FSources.Compared);
        strip->SetEDFplusTAL(List());
        strip->SetTitle("Hypnogram B");
        strip->SetSleepStageCalibrationMode(FSources.SleepStagingMode);
        AParts.Strips.push_back(std::move(strip));
    }

    // Only when the annotations hold a CPAP pressure.
    void CPAP(TPictureParts& AParts) const {
        if (!List() || !AnnotationExists(*List(), TEDFplusCPAPpressureAnnotations::Group().RegExpr(), true))
            return;
        auto strip = std::make_unique<TCPAPpressureBitmapReport>();
        strip->SetEDFplusTAL(List());
        strip->SetTitle("CPAP");
        strip->Font() = PictureFont(20);
        AParts.CPAP = strip.get();
        AParts.Strips.push_back(std::move(strip));
    }

    // AKinds are rows of EventKinds() and must be below its size. They are added in the order
    // given, and a kind given twice is added twice.
    void Events(TPictureParts& AParts, const std::vector<size_t>& AKinds) const {
        if (AKinds.empty())
            return;
        auto strip = std::make_unique<TFilteredAnnotationsBitmapReport>();
        strip->SetEDFplusTAL(List());
        strip->SetTitle("Events");
        for (const size_t kind : AKinds)
            strip->AddSignal(EventKinds()[kind].Label, EventKinds()[kind].RegExpr, EventKinds()[kind].Color);
        AParts.Strips.push_back(std::move(strip));
    }

    // The signals of the overview companions, when there are any.
    void Overview(TPictureParts& AParts) const {
        if (FSources.OverviewFilesDir.empty() || !FSources.Files)
            return;
        auto strip = std::make_unique<TSampledSignalsBitmapReport>();
        strip->SetEDFFiles(FSources.Files);
        strip->SetTitle("Overview");
        for (int32_t f = 0; f < FSources.Files->Count(); ++f) {
            TCustomBaseEDFFile* file = FSources.Files->Files(f);
            if (!file->HasFileInfo() || !StartsText(FSources.OverviewFilesDir, file->FileName()) ||
                file->FileSize() <= 512)
                continue;
            const auto* plus = dynamic_cast<const TCustomEDFPlusFile*>(file);
            for (int32_t s = 0; s < file->SignalCount(); ++s) {
                // An EDF+ annotation signal holds text, not samples. For a file that is not EDF+
                // the cast gives null and no signal is left out.
                if (plus && plus->GetAnnotationSignalNr(s) >= 0)
                    continue;
                const TCustomEDFSignalInfo& signal = file->GetSignalInfo(s);
                // The expression addresses a signal by its place in FSources.Files and in its
                // file: file 1, signal 3 is "1:(3)". The file number therefore counts the skipped
                // files too.
                auto& item = strip->AddSignal(signal.SignalLabel(), Format("%d:(%d)", {f, s}), "", Qt::black);
                item.Dimension = signal.PhysiDim();
                // When the reserved text holds no usable scale the answer is false and the item
                // keeps the range it had.
                SignalScale(signal.Reserved(), signal.PhysiDim(), signal.PhysiMin(), signal.PhysiMax(), item);
            }
        }
        if (!strip->Items().empty())
            AParts.Strips.push_back(std::move(strip));
    }

    TEDFplusAnnotationList* List() const {
        return FSources.AnnotationFile ? &FSources.AnnotationFile->TAL() : nullptr;
    }

    // The analysed period, the nap being printed (none outside a nap list), or the whole recording (first
    // annotation start to last annotation end).
    void Period(TPicturePeriod APeriod, IHPDateTime& AStart, IHPDateTime& AEnd) const {
        TEDFplusAnnotationList* list = List();
        // Returning early leaves AStart and AEnd as they were, null in LaidOutPicture, which then
        // gives no picture.
        if (!list || !list->FileStartDateTime())
            return;
        if (APeriod == TPicturePeriod::ppNap) {
            if (std::isnan(FSources.NapStart) || std::isnan(FSources.NapEnd))
                return;
            const IHPDateTime& fileStart = list->FileStartDateTime();
            // The nap has absolute times where the analysis has offsets from the file start. The
            // minus turns the difference round: with a file from 22:00 and a nap at 22:30, -1800
            // becomes 1800 seconds after the start.
            AStart = CopyHPDateTime(fileStart, -fileStart->SecDifference(FSources.NapStart));
            AEnd = CopyHPDateTime(fileStart, -fileStart->SecDifference(FSources.NapEnd));
        } else if (APeriod == TPicturePeriod::ppAnalysis) {
            AStart = CopyHPDateTime(list->FileStartDateTime(), FSources.TAnalysisStart);
            AEnd = CopyHPDateTime(list->FileStartDateTime(), FSources.TAnalysisEnd);
        } else {
            AStart = list->FirstAnnotationStart();
            AEnd = list->LastAnnotationEnd();
        }
    }

private:
    const TReportPictureSources& FSources;
};

// "Name(arguments)" items of a script; the closing bracket may be missing.
struct TScriptItem {
    std::string Name, Arguments;
};

// "Period(nap); Events(LM(A))" gives Period with "nap" and Events with "LM(A)": the arguments run
// from the first bracket, and one closing bracket is dropped from the end. Empty items between
// semicolons are skipped, and a name without a bracket gets empty arguments.
std::vector<TScriptItem> ScriptItems(const std::string& AText) {
    std::vector<TScriptItem> items;
    for (const std::string& part : SplitString(AText, ';')) {
        const std::string text = Trim(part);
        if (text.empty())
            continue;
        const size_t open = text.find('(');
        TScriptItem item;
        item.Name = Trim(text.substr(0, open));
        if (open != std::string::npos) {
            item.Arguments = text.substr(open + 1);
            // With one bracket short, "Events(LM(A)" leaves "LM(A", which EventRows reads the same
            // way.
            if (!item.Arguments.empty() && item.Arguments.back() == ')')
                item.Arguments.pop_back();
        }
        items.push_back(item);
    }
    return items;
}

// The rows "Respiration(AOCMH),Position(SU)" names, in the order written.
std::vector<size_t> EventRows(const std::string& AList) {
    // Letters and Rows run in parallel: the n-th letter stands for the n-th number, a row of
    // EventKinds(). "Respiration(zs)" finds positions 5 and 7 and so rows 5 and 11. Reordering
    // EventKinds() means changing these numbers as well.
    static const struct {
        const char* Kind;
        const char* Letters;
        size_t Rows[8];
    } kinds[] = {
        {"Respiration", "AOCMHZRS", {0, 1, 2, 3, 4, 5, 6, 11}},
        {"EEGArousal", "A", {9}},
        {"LM", "A", {10}},
        {"Position", "SU", {7, 8}},
    };
    std::vector<size_t> rows;
    size_t at = 0;
    while (at < AList.size()) {
        const size_t open = AList.find('(', at);
        const size_t close = open == std::string::npos ? std::string::npos : AList.find(')', open);
        const std::string kind =
            Trim(AList.substr(at, open == std::string::npos ? std::string::npos : open - at));
        const std::string letters =
            open == std::string::npos
                ? std::string()
                : AList.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        if (kind.empty() && open == std::string::npos)
            break;
        const auto* found = std::find_if(std::begin(kinds), std::end(kinds),
                                         [&](const auto& K) { return SameText(K.Kind, kind); });
        // An unknown group stops the whole picture, while an unknown letter inside a known group
        // is passed over.
        if (found == std::end(kinds))
            throw ENotImplemented(kNotImplemented);
        for (const char letter : letters) {
            const char* position =
                std::strchr(found->Letters, std::toupper(static_cast<unsigned char>(letter)));
            // strchr also finds the terminating zero of Letters, so a zero character must be kept
            // out or it would pick a row that no letter names.
            if (position && letter != '\0')
                rows.push_back(found->Rows[position - found->Letters]);
        }
        at = close == std::string::npos ? AList.size() : AList.find_first_not_of(" ,", close + 1);
        if (at == std::string::npos)
            break;
    }
    return rows;
}

} // namespace

// The order is a contract: EventRows and the respiratory picture use these positions as numbers,
// so a new kind belongs at the end. The analysis overview goes by the table's size and takes a new
// kind by itself.
const std::vector<TEventKind>& EventKinds() {
    static const std::vector<TEventKind> kinds = {
        {"Apnea", "^Apnea$", kBlue},
        {"Obstr Apnea", "^Obstructive\\ apnea$", kBlue},
        {"Central Apnea", "^Central\\ apnea$", kBlue},
        {"Mixed Apnea", "^Mixed\\ apnea$", kBlue},
        {"Hypopnea", "^Obstructive\\ hypopnea$|^Hypopnea$", kBlue},
        {"Central Hypopnea", "^Central\\ hypopnea$", kBlue},
        {"RERA", "^RERA$", kBlue},
        {"Position Supine", Exactly(acSupine), kPurple},
        {"Position Upright", Exactly(acUpright), kPurple},
        {"EEG Arousal", Exactly(acEEGArousal), kOrange},
        {"LM", TEDFplusLMAnnotations::Group().RegExpr(), kGreen},
        {"Snoring", TEDFplusSnoringAnnotations::Group().RegExpr(), kGrey},
    };
    return kinds;
}

// Reads "Scale:minimum,maximum,unit,Log,Limit". Fields left out fall back on the signal's own:
// "Scale:,200" with a physical range of -100 to 100 mV gives -100 to 200 mV, linear and without
// the limit. AItem is changed only when the answer is true.
bool SignalScale(const std::string& AReserved, const std::string& APhysiDim, double APhysiMin,
                 double APhysiMax, TSampledSignalsBitmapReportItem& AItem) {
    const std::string reserved = Trim(AReserved);
    if (!StartsText("Scale:", reserved))
        return false;
    const std::vector<std::string> items = SplitString(reserved.substr(6), ',');
    auto item = [&](size_t AIndex) { return AIndex < items.size() ? Trim(items[AIndex]) : std::string(); };
    double minimum = APhysiMin, maximum = APhysiMax;
    long double number = 0;
    if (TryStrToFloat(item(0), number, EnglishUSFormatSettings()))
        minimum = static_cast<double>(number);
    if (TryStrToFloat(item(1), number, EnglishUSFormatSettings()))
        maximum = static_cast<double>(number);
    const std::string unit = item(2).empty() ? APhysiDim : item(2);
    const bool logarithmic = SameText(item(3), "Log"), limit = SameText(item(4), "Limit");
    // A signal with a dimension takes only units of the same base unit; one without takes any.
    if (!Trim(APhysiDim).empty() && !SameBaseUnit(unit, APhysiDim))
        return false;
    // The tolerance grows with the smaller bound: 1e-12 for 0 to 100, 1e-6 for 1000000 to 1000001.
    // The comparison is negated so that NaN fails as well, and a logarithmic scale is refused when
    // it starts at zero or below.
    const double tolerance = std::max(std::min(std::fabs(minimum), std::fabs(maximum)) * 1e-12, 1e-12);
    if (!(maximum - minimum > tolerance) || (logarithmic && !(minimum > 0)))
        return false;
    AItem.SetRange(minimum, maximum, unit);
    AItem.ScaleType = logarithmic ? TScaleType::stLogarithmic : TScaleType::stLineair;
    AItem.LimitRange = limit;
    return true;
}

namespace {

// What a picture object asks for, kept apart from the object so that the picture can be drawn after it.
struct TPictureRequest {
    std::string Name, Script;
    int32_t Width = 0;
};

// The picture's strips in their container, laid out: the container's size is the bitmap's. Null when the
// object asks for no picture or there is no period to draw.
std::unique_ptr<TCustomEDFplusAnalysisBitmapReportContainer>
LaidOutPicture(const TReportPictureSources& ASources, const TPictureRequest& ARequest) {
    const std::string& name = ARequest.Name;
    TPictureBuilder build(ASources);
    TPictureParts parts;
    std::vector<size_t> all(EventKinds().size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    if (SameText(name, "Picture_WholeRecordingHypnogram")) {
        build.Hypnogram(parts);
    } else if (SameText(name, "Picture_AnalysisPeriodOverview")) {
        parts.Period = TPicturePeriod::ppAnalysis;
        build.Hypnogram(parts);
        build.CPAP(parts);
        build.Events(parts, all);
        build.Overview(parts);
    } else if (SameText(name, "Picture_WholeRecordingRespiratory")) {
        parts.Period = TPicturePeriod::ppAnalysis;
        build.Events(parts, {0, 1, 2, 3, 4, 6, 7, 8});
        build.Overview(parts);
    } else if (!ARequest.Script.empty()) {
        for (const TScriptItem& item : ScriptItems(ARequest.Script)) {
            if (SameText(item.Name, "Period")) {
                const std::string period = Trim(item.Arguments);
                // The period holds for the whole picture wherever it stands in the script, and the
                // last one counts. Any other word, a misspelt one too, means the whole recording.
                parts.Period = SameText(period, "analysis") || SameText(period, "report")
                                   ? TPicturePeriod::ppAnalysis
                               : SameText(period, "nap") ? TPicturePeriod::ppNap
                                                         : TPicturePeriod::ppWholeRecording;
            } else if (SameText(item.Name, "Hypnogram")) {
                if (SameText(Trim(item.Arguments), "compare"))
                    build.ComparedHypnogram(parts);
                else
                    build.Hypnogram(parts);
            } else if (SameText(item.Name, "CPAP"))
                build.CPAP(parts);
            else if (SameText(item.Name, "Events"))
                build.Events(parts, EventRows(item.Arguments));
            else if (SameText(item.Name, "Overview"))
                build.Overview(parts);
            else
                throw ENotImplemented(kNotImplemented);
        }
    } else {
        return nullptr;
    }
    // Added last, so the axis follows the other strips; a picture whose strips all came to nothing
    // still has it.
    parts.Strips.push_back(std::make_unique<TEDFplusAnalysisTimeAxesBitmapReport>());

    auto container = std::make_unique<TCustomEDFplusAnalysisBitmapReportContainer>();
    for (auto& strip : parts.Strips)
        container->Add(std::move(strip));
    // The minimum heights are raised before the container is measured below, since they enter its
    // height: a hypnogram of 40 asks for 120, a CPAP strip of 40 for 80.
    if (SameText(name, "Picture_AnalysisPeriodOverview")) {
        container->SetFonts();
        if (parts.Hypnogram)
            parts.Hypnogram->SetMinHeightValue(
                static_cast<int32_t>(Round(3.0L * parts.Hypnogram->MinHeight())));
        if (parts.CPAP)
            parts.CPAP->SetMinHeightValue(static_cast<int32_t>(Round(2.0L * parts.CPAP->MinHeight())));
    }
    // The parts keep the small font while the height is measured, so the picture is as high as it would
    // be at 8 points; drawing gives them the large font, which the engine's scaling brings back to size.
    container->Font() = container->CalibrationFont() = container->TitleFont() = PictureFont(22);
    IHPDateTime start, end;
    build.Period(parts.Period, start, end);
    // Four bitmap pixels go to each unit of the object: width 300 and a minimum height of 80 give
    // 1200 x 320, which BeforePrint fits back to 300 x 80 for an auto-sized, stretched object.
    container->SetWidth(4 * ARequest.Width);
    container->SetHeight(4 * container->GetMinHeight());
    container->SetTstart(start);
    container->SetTend(end);
    if (ARequest.Width <= 0 || !start || !end || !container->Layout())
        return nullptr;
    return container;
}

} // namespace

void SetBitmapImage(const TReportPictureSources& ASources, TfrxComponent& AObject, TfrxPicture& APicture) {
    TPictureRequest request;
    request.Name = AObject.Get("Name");
    request.Script = Trim(AObject.Get("TagStr"));
    request.Width = static_cast<int32_t>(std::trunc(std::max(AObject.GetFloat("Width", 0), 0.0)));
    // This layout serves only for the size and is then dropped; when there is none, the object's
    // picture stays as it is. An unknown name in the script throws here, before any drawing is put
    // off.
    const auto laidOut = LaidOutPicture(ASources, request);
    if (!laidOut)
        return;
    // Drawn when an output paints it, from the night's files and annotations, which outlive the prepared
    // pages; the rest of the sources (the nap of the row printed now among them) is copied.
    struct TKept {
        TReportPictureSources Sources;
        std::optional<TComparedHypnogram> Compared;
    };
    auto kept = std::make_shared<TKept>();
    kept->Sources = ASources;
    if (ASources.Compared) {
        kept->Compared = *ASources.Compared;
        // The copied pointer still names the caller's scoring, so it is turned to the kept copy.
        // That address holds because the struct stays on the heap, shared by the copies of the
        // drawing function.
        kept->Sources.Compared = &*kept->Compared;
    }
    APicture = TfrxPicture(QSize(laidOut->Width(), laidOut->Height()), [kept, request] {
        const auto container = LaidOutPicture(kept->Sources, request);
        // The files and annotations are read anew here, so the layout can come out empty although
        // it did not before; a null image then takes its place.
        if (!container)
            return QImage();
        // A strip that failed leaves its rows as far as it got, as the picture always showed.
        container->CreateBitmap();
        return container->Bitmap();
    });
}

} // namespace hypnova

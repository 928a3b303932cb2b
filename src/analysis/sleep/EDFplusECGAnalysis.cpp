/*
 * Tallies the ECG annotations of the period by kind and adds heart-rate figures read from a
 * separate EDF file, whose path is built from the recording's names and start year. THRReader
 * loads that file's first signal into memory and answers average, lowest and highest rate over a
 * time window, optionally without artifact spans. TECGModule caches the reader, shifts annotation
 * times onto the heart-rate file's clock before each query, and writes the answers at the end.
 * Without the file the counts still hold and the heart-rate figures stay NaN.
 */
#include "analysis/sleep/EDFplusECGAnalysis.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "applog/ApplicationLog.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "settings/INISupport.h"

namespace hypnova {

namespace {

// Logged as a warning only, since the event counts and the longest asystole need no heart-rate
// signal.
constexpr const char* kNoHeartRateWarning =
    "Unable to find Heart Rate signal necessary to calculate ECG report variables";

// The larger (or smaller) of the two, where NaN is "none yet".
long double Higher(long double ACurrent, long double AValue) {
    // NaN has to be handled before std::max, which would keep a NaN in first place for good.
    // Higher(NaN, 72) gives 72, and so does Higher(72, NaN).
    if (std::isnan(AValue))
        return ACurrent;
    return std::isnan(ACurrent) ? AValue : std::max(ACurrent, AValue);
}

long double Lower(long double ACurrent, long double AValue) {
    if (std::isnan(AValue))
        return ACurrent;
    return std::isnan(ACurrent) ? AValue : std::min(ACurrent, AValue);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// THRReader

THRReader::THRReader(const std::string& AFName) {
    // Reads the whole first signal at once. Each early return leaves FHRBuffer empty, which Window
    // takes as no data, so a reader built from an unusable file answers NaN to every query.
    TEDFFile file;
    try {
        file.SetFileName(AFName);
        file.SetOpenReadOnly(true);
        file.SetActive(true);
        FStartDateTime = file.FileInfo().HPStartDateTime();
        if (!file.ValidFormat() || file.SignalCount() < 1)
            return;
        const TCustomEDFSignalInfo& signal = file.GetSignalInfo(0);
        const int32_t records = file.FileInfo().Nrdatarecords();
        const long double duration = file.FileInfo().SampleRecduration();
        // The record length must be a whole, positive number of ticks because sample positions are
        // computed from ticks. Writing !(duration > 0) also turns away NaN, and the test on
        // records stops a header whose record count is still unknown (-1 in EDF).
        if (signal.NrSamples() <= 0 || records <= 0 || !(duration > 0) || !OnTimeGrid(duration) ||
            ToTicks(duration) <= 0)
            return;
        FSR = static_cast<double>(signal.NrSamples() / duration);
        FSamplesPerRecord = signal.NrSamples();
        FRecordTicks = ToTicks(duration);
        FRecordDuration = duration;
        // Each factor is widened before the product, so a long recording does not overflow 32-bit
        // arithmetic.
        FHRBuffer.reserve(static_cast<size_t>(signal.NrSamples()) * static_cast<size_t>(records));
        for (int32_t r = 0; r < records; ++r) {
            file.ReadDataBlock(r);
            const std::vector<int16_t>& buffer = file.DataBuffer();
            // A data record holds the samples of its signals one after another, so this signal's
            // begin at BufferOffset. Each is scaled to its physical value and rounded to a whole
            // number: 71.6 is stored as 72.
            for (int32_t s = 0; s < signal.NrSamples(); ++s)
                FHRBuffer.push_back(static_cast<int32_t>(std::nearbyint(
                    signal.DigiToPhysi(buffer[static_cast<size_t>(signal.BufferOffset() + s)]))));
        }
    } catch (const std::exception& e) {
        // A damaged heart-rate file is treated like a missing one.
        ApplicationLog().LogWarning(std::string("THRReader: ") + e.what(), kLogLevelWarning);
        // Records read before the failure are dropped too, so that no figure rests on part of a
        // recording. The reader itself still exists and simply has no data.
        FHRBuffer.clear();
    }
}

// Gives the seconds to add to an annotation time to get heart-rate time. If the heart-rate file
// starts 30 s before the annotations, the offset is 30 and an event at 10 s is looked up at 40 s.
// With either start unknown, both files are taken to start together.
long double THRReader::OffsetOf(const IHPDateTime& AAnnotationStart) const {
    return FStartDateTime && AAnnotationStart
               ? SnapToTimeGrid(AAnnotationStart->SecDifference(FStartDateTime))
               : 0;
}

namespace {

// Times within about three years of the file start; beyond, a window is clipped to the recording anyway.
constexpr long double kSampleTimeLimit = 1e8L;

// Keeps extreme or infinite times within a range that converts to ticks. NaN passes through a
// clamp, which is why Window tests its bounds for it first.
long double ClampedTime(long double ASeconds) {
    return std::clamp(ASeconds, -kSampleTimeLimit, kSampleTimeLimit);
}

} // namespace

// Index of the last sample not later than the time. With 4 samples in a 1 s record, 2.6 s gives
// 10.4 and so sample 10. Floor, unlike a plain cast, also rounds negative times down. The index
// may fall outside the buffer, so callers must clip it, and FRecordTicks must not be zero.
int64_t THRReader::SampleAtOrBefore(long double ASeconds) const {
    // ticks * samples is an exact integer in an extended value, so the quotient rounds down correctly.
    const long double scaled = static_cast<long double>(ToTicks(ClampedTime(ASeconds))) * FSamplesPerRecord;
    return static_cast<int64_t>(std::floor(scaled / static_cast<long double>(FRecordTicks)));
}

// The counterpart for the end of a span: 2.6 s in the same signal gives sample 11, while 2.5 s
// falls on sample 10 in both methods.
int64_t THRReader::SampleAtOrAfter(long double ASeconds) const {
    const long double scaled = static_cast<long double>(ToTicks(ClampedTime(ASeconds))) * FSamplesPerRecord;
    return static_cast<int64_t>(std::ceil(scaled / static_cast<long double>(FRecordTicks)));
}

// Turns a span in heart-rate time into an inclusive range of buffer indices, widened outward to
// whole samples and clipped to the recording. AFirst and ALast are set only when it returns true.
// With 100 samples at one per second, -5 to 20.3 s becomes 0 to 21.
bool THRReader::Window(double iniT, double endT, int64_t& AFirst, int64_t& ALast) const {
    if (FHRBuffer.empty() || FRecordTicks <= 0 || std::isnan(iniT) || std::isnan(endT))
        return false;
    const auto last = static_cast<int64_t>(FHRBuffer.size()) - 1;
    const int64_t first = std::max<int64_t>(SampleAtOrBefore(iniT), 0);
    const int64_t end = std::min(SampleAtOrAfter(endT), last);
    // Catches a window that lies past the end of the recording, well before its start, or is
    // reversed.
    if (first > end)
        return false;
    AFirst = first;
    ALast = end;
    return true;
}

// Flags the samples hidden by excluded events. Entry 0 stands for sample AFirst, and the range
// must come from a successful Window call so that the size is positive. Event times are expected
// in heart-rate time, like iniT and endT.
std::vector<bool> THRReader::Mask(int64_t AFirst, int64_t ALast, double iniT, double endT,
                                  const std::vector<ISignalAnalysisDetectedEvent>& AExcludedEventList) const {
    std::vector<bool> masked(static_cast<size_t>(ALast - AFirst + 1), false);
    for (const ISignalAnalysisDetectedEvent& event : AExcludedEventList) {
        const long double t = event->T();
        if (!TimeIn(t, iniT, endT))
            continue; // events that start before the window hide nothing in it
        // Both ends widen to whole samples and are clipped to the window. At one sample per
        // second, with AFirst at 100, an event from 150.2 to 152.7 s hides samples 150 to 153,
        // entries 50 to 53. If nothing is left, the loop does not run.
        const int64_t from = std::max(SampleAtOrBefore(t), AFirst);
        const int64_t to = std::min(SampleAtOrAfter(event->Tend()), ALast);
        for (int64_t i = from; i <= to; ++i)
            masked[static_cast<size_t>(i - AFirst)] = true;
    }
    return masked;
}

double THRReader::GetAverageHR(double iniT, double endT) const {
    return GetAverageHR(iniT, endT, {});
}

double THRReader::GetAverageHR(double iniT, double endT,
                               const std::vector<ISignalAnalysisDetectedEvent>& AExcludedEventList) const {
    int64_t first = 0, last = 0;
    if (!Window(iniT, endT, first, last))
        return NAN;
    const std::vector<bool> masked = Mask(first, last, iniT, endT, AExcludedEventList);
    // A 64-bit sum has room for a whole night of samples. Samples of 70, 71 and 73 give 71.33 and
    // return 71; if every sample is masked the count is zero and the result is NaN.
    int64_t sum = 0, count = 0;
    for (int64_t i = first; i <= last; ++i)
        if (!masked[static_cast<size_t>(i - first)]) {
            sum += FHRBuffer[static_cast<size_t>(i)];
            ++count;
        }
    // Whole beats per minute, as the samples are.
    return count > 0 ? std::trunc(static_cast<double>(sum) / static_cast<double>(count)) : NAN;
}

double THRReader::GetMinHR(double iniT, double endT) const {
    int64_t first = 0, last = 0;
    if (!Window(iniT, endT, first, last))
        return NAN;
    // The range is inclusive, hence the + 1 for the end iterator. Window has ensured at least one
    // sample, so dereferencing the result is valid.
    return *std::min_element(FHRBuffer.begin() + first, FHRBuffer.begin() + last + 1);
}

double THRReader::GetMaxHR(double iniT, double endT) const {
    return GetMaxHR(iniT, endT, {});
}

double THRReader::GetMaxHR(double iniT, double endT,
                           const std::vector<ISignalAnalysisDetectedEvent>& AExcludedEventList) const {
    int64_t first = 0, last = 0;
    if (!Window(iniT, endT, first, last))
        return NAN;
    const std::vector<bool> masked = Mask(first, last, iniT, endT, AExcludedEventList);
    // Starts as NaN, so a window with all its samples masked returns no value and not a rate of
    // zero.
    double highest = NAN;
    for (int64_t i = first; i <= last; ++i)
        if (!masked[static_cast<size_t>(i - first)])
            highest = Higher(highest, FHRBuffer[static_cast<size_t>(i)]);
    return highest;
}

// ---------------------------------------------------------------------------------------------------------
// TECGModule

std::string RecordingName(const std::vector<std::string>& AFileNames) {
    if (AFileNames.empty())
        return "no files";
    std::vector<std::string> names;
    for (const std::string& file : AFileNames)
        names.push_back(ChangeFileExt(ExtractFileName(file), ""));
    // Starts from the whole first name and can only shrink with each further one. Case is ignored
    // and the first name's spelling is kept: Night1_EEG.edf and night1_resp.edf give "Night1_".
    // Names that share no beginning give an empty string.
    size_t common = names.front().size();
    for (const std::string& name : names) {
        size_t n = 0;
        while (n < common && n < name.size() &&
               UpperCase(name.substr(n, 1)) == UpperCase(names.front().substr(n, 1)))
            ++n;
        common = n;
    }
    return names.front().substr(0, common);
}

TECGModule::TECGModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomSleepModule(AOwner) {
    SetName("ECG");
    // This filter is what limits the Iterator() loop in DoCalculate to the ECG annotations.
    SetRegExprFilterStr(TEDFplusECGAnnotations::Group().RegExpr());
}

// Leaves the cached heart-rate reader alone, so a new calculation need not read an unchanged file
// again.
void TECGModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FHRFilename.clear();
    FScored = false;
    FCntECGEvents = FCntBradycardia = FCntAystole = FCntSTach = FCntNCTach = FCntWCTach = FCntAtFib =
        FCntOtherArr = FCntArtifact = 0;
    // NaN is the "none yet" that Higher and Lower start from; a zero here would win every later
    // Lower.
    FAvgHRtst = FHighestHRtst = FHighestHRreport = FLowestBradycardiaHR = FLongestAsystole = FHighestHRSTach =
        FHighestHRNCTach = FHighestHRWCTach = NAN;
    FTfirst = FTlast = NAN;
}

std::string TECGModule::HeartRateFileName() const {
    std::vector<std::string> files;
    if (const TEDFFilesList* list = EDFFilesList())
        files = list->FileNames();
    std::string name = RecordingName(files);
    // The common part can still hold a dot after the extensions are gone: Night1.part1.edf and
    // Night1.part2.edf share "Night1.part", which is cut to "Night1".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name = name.substr(0, dot);
    const TEDFplusFile* annotations = EDFplusFile();
    const std::string extension = annotations ? ExtractFileExt(annotations->FileName()) : std::string();
    // The start year names a subfolder, 0 when there is no annotation file or header. Night1.edf
    // thus leads to "Night1 HR.edf" in the year's folder under ECG.
    const int32_t year = annotations && annotations->HasFileInfo()
                             ? DecodeDateTime(annotations->FileInfo().StartDateTime()).Year
                             : 0;
    std::string path = GetSettingsDirectory(kvDirAutomaticAnalysis, "");
    path = path.empty() ? std::string("ECG") : JoinPath(path, "ECG");
    return JoinPath(JoinPath(path, IntToStr(year)), name + " HR" + extension);
}

// Returns the cached reader while the file is unchanged, and null when there is no file. The
// shared pointer keeps a reader alive for its caller even if the cache is replaced meanwhile.
std::shared_ptr<const THRReader> TECGModule::HeartRate() const {
    const std::string name = HeartRateFileName();
    if (!FileExists(name)) {
        FHeartRate.reset();
        FHeartRateKey.clear();
        return nullptr;
    }
    // The error_code form does not throw; a failed query puts 0 in the key. Path, size and write
    // time together make the key, so a file that is rewritten or a recording with another name
    // brings a fresh read.
    std::error_code error;
    const auto written = std::filesystem::last_write_time(name, error);
    const std::string key = name + '\n' + std::to_string(FileSizeOrZero(name)) + '\n' +
                            std::to_string(error ? 0 : written.time_since_epoch().count());
    if (!FHeartRate || key != FHeartRateKey) {
        FHeartRate = std::make_shared<const THRReader>(name);
        FHeartRateKey = key;
    }
    return FHeartRate;
}

bool TECGModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    const std::shared_ptr<const THRReader> reader = HeartRate();
    long double p = 0;
    if (reader) {
        FHRFilename = HeartRateFileName();
        // An annotation time t is heart-rate time t + p.
        p = reader->OffsetOf(EDFplusFile()->TAL().FileStartDateTime());
    } else {
        ApplicationLog().LogWarning(kNoHeartRateWarning, kLogLevelWarning);
    }
    // Every time handed to the reader must pass through this shift; raw annotation times would
    // read the wrong samples whenever the files start apart.
    auto hr = [&](long double ASeconds) { return static_cast<double>(ASeconds + p); };

    // Filled during the loop and used only after it, once all artifacts are known. The rates of
    // single episodes are therefore taken over all their samples, artifacts included.
    std::vector<ISignalAnalysisDetectedEvent> artifacts;
    for (bool found = Iterator().SelectFirst(); found; found = Iterator().SelectNext()) {
        const TEDFPlusAnnotation& a = *Iterator().Selected();
        const long double onset = a.Onset();
        const long double end = a.TemporalEnd();
        // Set before the period test, so an annotation that is then left out still marks the ECG
        // as scored.
        FScored = true;
        if (!WhollyInPeriod(a)) {
            LeftOut(a, lrAcrossPeriodBound);
            continue;
        }
        Counted(a);
        ++FCntECGEvents;
        switch (TEDFplusECGAnnotations::Group().Code(a.UnlinkedText())) {
        case acSinusTachycardia:
            ++FCntSTach;
            if (reader)
                FHighestHRSTach = Higher(FHighestHRSTach, reader->GetMaxHR(hr(onset), hr(end)));
            break;
        case acWCTachycardia:
            ++FCntWCTach;
            if (reader)
                FHighestHRWCTach = Higher(FHighestHRWCTach, reader->GetMaxHR(hr(onset), hr(end)));
            break;
        case acNCTachycardia:
            ++FCntNCTach;
            if (reader)
                FHighestHRNCTach = Higher(FHighestHRNCTach, reader->GetMaxHR(hr(onset), hr(end)));
            break;
        case acBradycardia:
            ++FCntBradycardia;
            if (reader)
                FLowestBradycardiaHR = Lower(FLowestBradycardiaHR, reader->GetMinHR(hr(onset), hr(end)));
            break;
        case acAsystole:
            ++FCntAystole;
            // Taken from the annotation's own length, so it is available without a heart-rate
            // file.
            FLongestAsystole = Higher(FLongestAsystole, a.Duration());
            break;
        case acAtrialFibrillation:
            ++FCntAtFib;
            break;
        case acECGArtifact:
            ++FCntArtifact;
            // Stored in heart-rate time, since Mask compares it with windows on that clock.
            artifacts.push_back(std::make_shared<TEDFSignalAnalysisDetectedEvent>(-1, onset + p, a.Duration(),
                                                                                  ValueOf(acECGArtifact)));
            break;
        // Any other code of the group adds to the total alone, so the total may exceed the sum of
        // the kinds.
        default:
            break;
        }
        // The first counted onset is kept and the last one overwritten on each pass.
        if (std::isnan(FTfirst))
            FTfirst = onset;
        FTlast = onset;
    }
    if (!reader)
        return true;
    FHighestHRreport = reader->GetMaxHR(hr(Tstart()), hr(Tend()), artifacts);
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    // Without sleep there is no span to measure, and both sleep figures stay NaN.
    if (hypnogram && hypnogram->TST() > 0 && !hypnogram->EpochSequence().empty()) {
        // The sleep period counts from the hypnogram's first epoch, as in the other sleep modules.
        const long double first = hypnogram->FirstEpochStart();
        // Three clocks meet here: with the first epoch at 30 s, sleep starting 600 s after it and
        // an offset of 15 s, the window begins at 645 s. It runs to the end of the last sleep
        // epoch, wake in between included.
        const double from = hr(first + hypnogram->TFirstEpochSleepStart());
        const double to = hr(first + hypnogram->TLastEpochSleepEnd());
        FAvgHRtst = reader->GetAverageHR(from, to, artifacts);
        FHighestHRtst = reader->GetMaxHR(from, to, artifacts);
    }
    return true;
}

bool TECGModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_ECG");
    if (category == nullptr)
        return false;
    // Each id stands beside its value, so a new count needs just one more pair here.
    const std::pair<const char*, int32_t> counts[] = {
        {"20140925_PSG_ECG_Count", FCntECGEvents},        {"20140925_PSG_ECG_SinusTach_Count", FCntSTach},
        {"20140925_PSG_ECG_WCTach_Count", FCntWCTach},    {"20140925_PSG_ECG_NCTach_Count", FCntNCTach},
        {"20140925_PSG_ECG_Brad_Count", FCntBradycardia}, {"20140925_PSG_ECG_Asystole_Count", FCntAystole},
        {"20140925_PSG_ECG_AtFib_Count", FCntAtFib},      {"20140925_PSG_ECG_Artifact_Count", FCntArtifact}};
    for (const auto& [id, value] : counts)
        SetAnswerInteger(category, id, value);
    const std::pair<const char*, long double> floats[] = {
        {"20140925_PSG_ECG_AverageHR_TST", FAvgHRtst},
        {"20140925_PSG_ECG_HighestHR_TST", FHighestHRtst},
        {"20140925_PSG_ECG_HighestHR_Report", FHighestHRreport},
        {"20140925_PSG_ECG_LowestHR_Brad", FLowestBradycardiaHR},
        {"20140925_PSG_ECG_Longest_Asystole", FLongestAsystole},
        {"20140925_PSG_ECG_HighestHR_STach", FHighestHRSTach},
        {"20140925_PSG_ECG_HighestHR_NCTach", FHighestHRNCTach},
        {"20140925_PSG_ECG_HighestHR_WCTach", FHighestHRWCTach}};
    for (const auto& [id, value] : floats)
        SetAnswerFloat(category, id, value);
    // Tells "no events found" from "ECG not scored", which the zero counts alone cannot do.
    SetAnswerString(category, "20261216_PSG_ECG_Scored", FScored ? "Y" : "N");
    return true;
}

} // namespace hypnova

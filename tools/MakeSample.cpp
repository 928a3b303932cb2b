// Writes the sample recordings of samples/ with our own EDF+ writer: a scored night (AASM 2007) with its
// overview companion and its heart-rate file (ECG/<year>/<name> HR.edf), a home sleep apnea test with its
// oximeter and flow, a nap series (R&K) and a settings file. The output is deterministic, so the committed
// files can be made again: make_sample <folder>. The templates beside them are kept as template files and
// edited in the report designer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/FileText.h"
#include "edf/EDF.h"

namespace {

using namespace hypnova;

// Times are in seconds from the start of the recording. A duration of 0 marks a moment, such as
// lights off, rather than a span.
struct TAnnotation {
    double Onset, Duration;
    std::string Text;
};

// One trace of an overview file. The texts are bare pointers that must outlive the struct, which
// string literals do.
struct TSignal {
    const char* Label;
    const char* Dimension;
    double Min, Max;
    int32_t Samples;      // per 30 s record
    const char* Reserved; // the range a picture shows ("Scale:80,100,%"), or empty for an automatic one
};

// Record length in seconds, which is also the epoch length, so onset / kRecord gives both the
// record and the epoch. As a double it keeps the divisions below from truncating.
constexpr double kRecord = 30;

// The administration code of each sample: PSG-2026-0042, HST-2026-0042.
std::string AdministrationCode(const std::string& AKind) {
    return AKind + "-2026-0042";
}

// Builds the file in a fixed order: measure the annotations, describe the header, commit it, write
// all records blank, then add the annotations and write them into those records. Any step that
// fails throws std::runtime_error.
void WriteAnnotationFile(const std::string& AName, TDateTime AStart, int32_t ARecords,
                         const std::string& AScoring, std::vector<TAnnotation> AAnnotations,
                         const std::string& AKind = "PSG") {
    // Estimates the bytes each record needs for the annotations that begin in it: the text plus 40
    // for onset, duration and separators. The fullest record decides the size, as every EDF record
    // has the same layout.
    std::map<int32_t, size_t> bytes;
    for (const TAnnotation& a : AAnnotations)
        bytes[static_cast<int32_t>(a.Onset / kRecord)] += a.Text.size() + 40;
    size_t most = 0;
    for (const auto& [record, size] : bytes)
        most = std::max(most, size);

    TEDFplusFile file;
    file.SetFileName(AName);
    file.CreateNewFile(1, true);
    TCustomEDFSignalInfo& marker = file.GetSignalInfo(0);
    marker.SetSignalLabel("Event marker");
    marker.SetPhysiDim("");
    marker.SetPhysiMin(0);
    marker.SetPhysiMax(1);
    marker.SetDigiMin(0);
    marker.SetDigiMax(1);
    marker.SetNrSamples(1);
    // An EDF sample takes two bytes, hence the half. A fullest record of 200 bytes gives 200 / 2 +
    // 20 = 120 samples, or 240 bytes; sparse files still get 60 samples. Signal 1 is the one that
    // holds the annotations, after the marker at 0.
    file.GetSignalInfo(1).SetNrSamples(static_cast<int32_t>(std::max<size_t>(60, most / 2 + 20)));
    TCustomEDFFileInfo& info = file.FileInfo();
    info.SetStartDateTime(AStart);
    info.SetSampleRecdurationValue(kRecord);
    info.SetPatientId("HYP-0042");
    info.SetPatientName("Sample_Patient");
    info.SetPatientGender('F');
    info.SetPatientBirthDate(EncodeDate(1968, 6, 11));
    info.SetRecordingAdministrationCode(AdministrationCode(AKind));
    info.SetRecordingInvestigator("Sample_Lab");
    info.SetRecordingEquipment("Hypnova_sample");
    info.SetRecordingOtherInfo(AScoring);
    // Sample counts and record duration fix the record layout, so they are all set before the
    // header is committed and the first record is written.
    file.CommitChanges();
    if (!file.Active())
        throw std::runtime_error("header not valid");
    for (int32_t r = 0; r < ARecords; ++r) {
        std::fill(file.DataBuffer().begin(), file.DataBuffer().end(), 0);
        file.WriteDataBlock(r);
    }
    for (const TAnnotation& a : AAnnotations) {
        // An onset at or past the end goes into the last record with its own time kept: 30600 s in
        // a file of 1020 records gives 1020, cut to 1019.
        const int32_t record = std::min(static_cast<int32_t>(a.Onset / kRecord), ARecords - 1);
        if (file.TAL().Add(record, static_cast<long double>(a.Onset), static_cast<long double>(a.Duration),
                           a.Text, 0) < 0)
            throw std::runtime_error("annotation not added: " + a.Text);
    }
    // This is where a size estimate that was too small would show, so the result has to be
    // checked.
    if (!file.WriteModifiedTALBlocks())
        throw std::runtime_error("annotations do not fit");
    file.SetActive(false);
}

// Samples AValue over the whole recording and writes the result as EDF. AValue is called record by
// record, then signal by signal, then in time order; a callback that draws random numbers relies
// on that order to give the same file each time.
void WriteOverviewFile(const std::string& AName, TDateTime AStart, int32_t ARecords,
                       const std::vector<TSignal>& ASignals,
                       const std::function<double(size_t ASignal, double ASecond)>& AValue,
                       const std::string& AKind = "PSG") {
    TEDFFile file;
    file.SetFileName(AName);
    file.CreateNewFile(static_cast<int32_t>(ASignals.size()), true);
    for (size_t s = 0; s < ASignals.size(); ++s) {
        TCustomEDFSignalInfo& signal = file.GetSignalInfo(static_cast<int32_t>(s));
        signal.SetSignalLabel(ASignals[s].Label);
        signal.SetPhysiDim(ASignals[s].Dimension);
        signal.SetPhysiMin(ASignals[s].Min);
        signal.SetPhysiMax(ASignals[s].Max);
        // The full 16-bit range gives the finest steps: for a trace from 0 to 100 one step is 100
        // / 65535, about 0.0015.
        signal.SetDigiMin(-32768);
        signal.SetDigiMax(32767);
        signal.SetNrSamples(ASignals[s].Samples);
        signal.SetReserved(ASignals[s].Reserved);
    }
    // Patient and recording go in as finished text here, so this line has to be kept in step with
    // the separate patient fields set in WriteAnnotationFile.
    file.FileInfo().SetPatientText("HYP-0042 F 11-JUN-1968 Sample_Patient");
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The month name comes from a table because EDF+ wants English abbreviations in capitals,
    // whatever the locale. Month counts from 1, hence the - 1 below; 2 March 2026 becomes
    // 02-MAR-2026.
    const TDateTimeParts date = DecodeDateTime(AStart);
    char startDate[16];
    std::snprintf(startDate, sizeof startDate, "%02u-%s-%04u", unsigned{date.Day}, kMonths[date.Month - 1],
                  unsigned{date.Year});
    file.FileInfo().SetRecordingText(std::string("Startdate ") + startDate + " " + AdministrationCode(AKind) +
                                     " Sample_Lab Hypnova_sample overview");
    file.FileInfo().SetStartDateTime(AStart);
    file.FileInfo().SetSampleRecdurationValue(kRecord);
    file.CommitChanges();
    if (!file.Active())
        throw std::runtime_error("overview header not valid");
    for (int32_t r = 0; r < ARecords; ++r) {
        for (size_t s = 0; s < ASignals.size(); ++s) {
            const TCustomEDFSignalInfo& signal = file.GetSignalInfo(static_cast<int32_t>(s));
            for (int32_t k = 0; k < signal.NrSamples(); ++k) {
                // Sample 15 of 30 in record 2 lies at 2 * 30 + 15 * 30 / 30 = 75 s.
                const double second = r * kRecord + k * kRecord / signal.NrSamples();
                // The record buffer holds the signals one after another, each from its own offset.
                file.DataBuffer()[static_cast<size_t>(signal.BufferOffset() + k)] =
                    static_cast<int16_t>(signal.PhysiToDigi(AValue(s, second)));
            }
        }
        file.WriteDataBlock(r);
    }
    file.SetActive(false);
}

// A small deterministic generator: the same sample every time.
struct TRandom {
    // The fixed seed makes each new generator repeat the same sequence, so two generators never
    // disturb each other's draws.
    uint32_t State = 20260302;
    double Next() {
        // The product wraps modulo 2^32, as unsigned arithmetic does. The upper 24 bits divided by
        // 2^24 give a value from 0 up to but not including 1, so floor(Next() * n) stays below n.
        State = State * 1664525u + 1013904223u;
        return (State >> 8) / 16777216.0;
    }
};

// The night: lights off 22:15, lights on 06:15, five sleep cycles. ADensity > 1 scores that many times the
// events (for timing the run on a heavily scored night).
std::vector<TAnnotation> Night(int ADensity = 1) {
    std::vector<TAnnotation> a;
    // Lights on falls at 29700 s, which is epoch 990, the bound of the stage loops below. The 1020
    // epochs match the record count that main passes for this night.
    const double lightsOff = 900, lightsOn = 900 + 8 * 3600.0;
    a.push_back({lightsOff, 0, "Lights off"});
    a.push_back({lightsOn, 0, "Lights on"});
    // Stages, merged into runs of equal epochs.
    std::vector<std::string> epochs(1020, "Sleep stage W");
    // Epochs count from the start of the recording: epoch 32 begins at 960 s, one minute after
    // lights off at 900 s.
    size_t e = 32; // 16 minutes of wake from lights off
    for (int cycle = 0; cycle < 5 && e < 990; ++cycle) {
        // Deep sleep shrinks from 40 to 8 epochs over the cycles while R grows from 10 to 42, so a
        // cycle keeps its length of 147 epochs, or 150 for the third with its longer awakening.
        // The five fill epochs 32 to 769; the later ones stay wake.
        const std::vector<std::pair<const char*, int>> plan = {{"Sleep stage N1", 6},
                                                               {"Sleep stage N2", 40},
                                                               {"Sleep stage N3", 40 - 8 * cycle},
                                                               {"Sleep stage N2", 30},
                                                               {"Sleep stage R", 10 + 8 * cycle},
                                                               {"Sleep stage W", cycle == 2 ? 4 : 1},
                                                               {"Sleep stage N2", 20}};
        for (const auto& [stage, count] : plan)
            for (int k = 0; k < count && e < 990; ++k)
                epochs[e++] = stage;
    }
    // The first run, epochs 0 to 31, becomes one annotation at 0 s lasting 960 s. The inner loop
    // takes at least one epoch, so start always moves on.
    for (size_t start = 0; start < epochs.size();) {
        size_t end = start;
        while (end < epochs.size() && epochs[end] == epochs[start])
            ++end;
        a.push_back({start * kRecord, (end - start) * kRecord, epochs[start]});
        start = end;
    }
    // Body positions.
    a.push_back({0, 10800, "Supine"});
    a.push_back({10800, 7200, "Left"});
    a.push_back({18000, 7200, "Right"});
    // The four positions join without gaps and end at 30600 s, the end of the 1020 records.
    a.push_back({25200, 5400, "Supine"});
    // Respiratory events of every kind, with their desaturations and arousals.
    const char* kinds[] = {"Obstructive apnea",    "Central apnea",    "Mixed apnea", "Apnea",
                           "Obstructive hypopnea", "Central hypopnea", "Hypopnea",    "RERA"};
    TRandom random;
    // Counts only the events really placed, so the kinds keep their rotation when candidates in
    // wake are skipped.
    int kind = 0;
    // At density 1 the gaps run from 180 to just under 420 s. The step draws its random number
    // after a skipped candidate too, so changing the stages shifts the events that follow.
    for (double t = 2400; t < lightsOn - 600; t += (180 + random.Next() * 240) / ADensity) {
        const std::string& stage = epochs[static_cast<size_t>(t / kRecord)];
        if (stage == "Sleep stage W")
            continue;
        // Whole seconds from 12 to 25.
        const double duration = 12 + std::floor(random.Next() * 14);
        const std::string text = kinds[kind++ % 8];
        a.push_back({t, duration, text});
        if (text.find("hypopnea") != std::string::npos || text.find("apnea") != std::string::npos)
            if (random.Next() < 0.7)
                a.push_back({t + duration + 8, 20, "Desaturation"});
        if (random.Next() < 0.5)
            a.push_back({t + duration + 1, 6, "EEG arousal"});
    }
    a.push_back({9000, 600, "CS breathing"});
    a.push_back({21000, 300, "Periodic breathing"});
    a.push_back({26000, 900, "Hypoventilation"});
    // Spontaneous arousals.
    for (double t = 3000; t < lightsOn; t += 1300.0 / ADensity)
        a.push_back({t + 7, 5, "EEG arousal"});
    // Limb movements: a periodic sequence on both legs, isolated movements, movements with arousal.
    for (int k = 0; k < 14; ++k)
        a.push_back(
            {12000 + k * 25.0, 1.5, std::string("Limb movement@@") + (k % 2 ? "EMG RAT" : "EMG LAT")});
    // Closes the series at 12350.2 s, 25.2 s after its last movement at 12325 s and on the same
    // leg, with an onset off the whole second.
    a.push_back({12000 + 14 * 25 + 0.2, 1.0, "Limb movement@@EMG RAT"});
    for (double t = 16000; t < 28000; t += 2100.0 / ADensity)
        a.push_back({t, 2.0, "Limb movement@@EMG LAT"});
    // The text begins with "Limb movement", which is what TOverviewNight looks for, so this one
    // shows in the leg trace as well.
    a.push_back({20500, 2, "Limb movement +Arousal@@EMG RAT"});
    // Cardiac events.
    a.push_back({6000, 45, "Sinus Tachycardia"});
    a.push_back({14000, 30, "Bradycardia"});
    a.push_back({22000, 4, "Asystole"});
    a.push_back({24000, 300, "Atrial Fibrillation"});
    a.push_back({17000, 60, "ECG Artifact"});
    // REM sleep without atonia.
    for (size_t k = 0; k < epochs.size(); ++k)
        if (epochs[k] == "Sleep stage R" && k % 9 == 0)
            a.push_back({k * kRecord, 30, "RWA epoch"});
    // CPAP titration in the second half, a split marker, snoring.
    a.push_back({16200, 1800, "CPAP 6cm H2O"});
    // Follows directly on the 6 cm span, which ends at 16200 + 1800 = 18000 s.
    a.push_back({18000, 3600, "CPAP 8cm H2O"});
    a.push_back({15300, 0, "Split report"});
    for (double t = 5000; t < 9000; t += 400.0 / ADensity)
        a.push_back({t, 20, "Snoring"});
    // The list is grouped by kind, not sorted by onset; WriteAnnotationFile finds the record of
    // each entry from its own onset.
    return a;
}

// A home sleep apnea test: no stages, lights off 22:40 to on 06:10, positions from the device, apneas and
// hypopneas each with a desaturation (a home test scores a hypopnea only with one), and two spans where the
// oximeter lost contact, which the monitoring time leaves out.
std::vector<TAnnotation> HomeTest() {
    std::vector<TAnnotation> a;
    // Seconds from a 22:30 start, so lights on is at 27600 s. The positions below run on to 28800
    // s, the end of the 960 records main asks for.
    const double lightsOff = 600, lightsOn = 600 + 7.5 * 3600;
    a.push_back({lightsOff, 0, "Lights off"});
    a.push_back({lightsOn, 0, "Lights on"});
    a.push_back({0, 12000, "Supine"});
    a.push_back({12000, 8000, "Left"});
    a.push_back({20000, 4000, "Supine"});
    a.push_back({24000, 4800, "Right"});
    // TOverviewNight turns these two spans into zero saturation by their exact text.
    a.push_back({15000, 900, "SpO2 artifact"});
    a.push_back({26000, 300, "SpO2 artifact"});
    const char* kinds[] = {"Obstructive apnea", "Obstructive hypopnea", "Hypopnea",    "Central apnea",
                           "Obstructive apnea", "Obstructive hypopnea", "Mixed apnea", "Hypopnea"};
    TRandom random;
    int kind = 0;
    // Gaps are whole seconds from 150 to 449, and a candidate dropped below still uses one up.
    for (double t = 1500; t < lightsOn - 300; t += 150 + std::floor(random.Next() * 300)) {
        // Fewer events lying on a side, as a positional sleeper has them.
        const bool side = t >= 12000 && t < 20000;
        // Six in ten candidates are dropped. The span above is that of the "Left" annotation, so
        // the two must change together.
        if (side && random.Next() < 0.6)
            continue;
        const double duration = 11 + std::floor(random.Next() * 20);
        const std::string text = kinds[kind++ % 8];
        a.push_back({t, duration, text});
        // Leaving out the first letter matches both "Hypopnea" and "Obstructive hypopnea". A
        // hypopnea takes no random number here, because the draw is reached only for the apneas,
        // seven in ten of which get a desaturation.
        if (text.find("ypopnea") != std::string::npos || random.Next() < 0.7)
            a.push_back({t + duration + 6, 20, "Desaturation"});
    }
    for (double t = 3000; t < 9000; t += 600)
        a.push_back({t, 30, "Snoring"});
    return a;
}

// Five naps from 09:00, each of 20 minutes, every two hours.
std::vector<TAnnotation> Naps() {
    std::vector<TAnnotation> a;
    // A null stage means a nap without sleep; its latency in the next table is then unused.
    const char* firstStage[] = {"Sleep stage 1", "Sleep stage 2", nullptr, "Sleep stage 1", "Sleep stage R"};
    const double latency[] = {420, 600, 0, 240, 780};
    for (int n = 0; n < 5; ++n) {
        // The recording starts at 08:30, so 1800 s is 09:00 and the fifth nap starts at 30600 s,
        // 17:00.
        const double start = 1800 + n * 7200.0;
        a.push_back({start, 0, "Nap starts"});
        if (firstStage[n]) {
            // Wake and the first stage together fill the 1200 s of the nap: 420 s and 780 s for
            // the first one.
            a.push_back({start, latency[n], "Sleep stage W"});
            a.push_back({start + latency[n], 1200 - latency[n], firstStage[n]});
        } else {
            a.push_back({start, 1200, "Sleep stage W"});
        }
        a.push_back({start + 1200, 0, "Nap ends"});
        // The reports fall 10 and 5 s before the nap ends, so they lie inside it although they are
        // added after its end.
        a.push_back({start + 1190, 0, firstStage[n] ? "Patient-reports Sleep" : "Patient-reports No Sleep"});
        a.push_back({start + 1195, 0, n == 4 ? "Patient-reports Dream" : "Patient-reports No Dream"});
    }
    return a;
}

// The heart rate the ECG analysis finds beside the recording: a slow swing, a run of tachycardia, a slow
// stretch and a flat artifact.
double HeartRate(size_t, double ASecond) {
    // The three spans repeat the onsets and durations of the tachycardia, bradycardia and ECG
    // artifact scored in Night, and have to move with them. The signal index is unnamed because
    // the file has a single trace.
    if (ASecond >= 6000 && ASecond < 6045)
        return 118;
    if (ASecond >= 14000 && ASecond < 14030)
        return 41;
    if (ASecond >= 17000 && ASecond < 17060)
        return 0;
    return std::round(62 + 6 * std::sin(ASecond / 900));
}

// The companion's traces follow the scored night: the flow falls during apneas and hypopneas, the
// saturation dips with each scored desaturation, the leg EMG bursts with each limb movement.
class TOverviewNight {
public:
    // Sorts the scored spans by their text and copies only the times, so the list need not outlive
    // the object. Texts that match nothing leave no trace in the signals.
    explicit TOverviewNight(const std::vector<TAnnotation>& ANight) {
        for (const TAnnotation& a : ANight) {
            const std::pair<double, double> span{a.Onset, a.Onset + a.Duration};
            // "hypopnea" does not contain "apnea", so hypopneas pass on to the next test; "Apnea"
            // alone needs its own comparison for its capital.
            if (a.Text.find("apnea") != std::string::npos || a.Text == "Apnea")
                FApneas.push_back(span);
            else if (a.Text.find("ypopnea") != std::string::npos || a.Text == "RERA")
                FHypopneas.push_back(span);
            else if (a.Text == "Desaturation")
                FDesaturations.push_back(span);
            else if (a.Text.rfind("Limb movement", 0) == 0)
                FMovements.push_back(span);
            else if (a.Text == "SpO2 artifact")
                FOximeterOff.push_back(span);
        }
    }

    // The order is a contract: Value picks the trace by this index, and the home test keeps just
    // the first two. At 30 s a record the sample counts mean 1, 10, 20 and 1 per second.
    static std::vector<TSignal> Signals() {
        return {{"SpO2", "%", 0, 100, 30, "Scale:80,100,%"},
                {"Flow", "", -100, 100, 300, ""},
                {"Leg EMG", "uV", -100, 100, 600, "Scale:-60,60,uV"},
                {"Heart rate", "bpm", 0, 250, 30, "Scale:40,100,bpm"}};
    }

    // Not const, since the flow and the leg EMG draw noise from FRandom. The same second asked for
    // twice gives different values, and the output repeats only if the calls come in the same
    // order.
    double Value(size_t ASignal, double ASecond) {
        double start = 0;
        switch (ASignal) {
        case 0: {
            if (Inside(FOximeterOff, ASecond, start))
                return 0; // no reading: outside the range the oximetry takes
            double spo2 = 95.5 + 0.8 * std::sin(ASecond / 700);
            // Half a sine: no drop at the start, 5 points after 10 s, back again after 20 s. The
            // 20 is the duration Night and HomeTest give each desaturation; a longer one would
            // swing above the baseline.
            if (Inside(FDesaturations, ASecond, start))
                spo2 -= 5 * std::sin(M_PI * (ASecond - start) / 20);
            // Rounds to half a percent: 95.73 becomes 191.46, then 191, then 95.5.
            return std::round(spo2 * 2) / 2;
        }
        case 1: {
            // Around 60, an apnea leaves an amplitude of 3 and a hypopnea 24. Where both cover a
            // second, the apnea counts.
            double amplitude = 60 + 8 * std::sin(ASecond / 300);
            if (Inside(FApneas, ASecond, start))
                amplitude *= 0.05;
            else if (Inside(FHypopneas, ASecond, start))
                amplitude *= 0.4;
            // One breath in 4.2 s, about 14 a minute, with noise of up to 1 either way; the peak
            // of about 69 stays within the declared -100 to 100.
            return amplitude * std::sin(2 * M_PI * ASecond / 4.2) + 2 * (FRandom.Next() - 0.5);
        }
        case 2:
            return (Inside(FMovements, ASecond, start) ? 45 : 3) * (2 * FRandom.Next() - 1);
        default:
            return 62 + 6 * std::sin(ASecond / 900);
        }
    }

private:
    // Spans include their start and exclude their end. The first match in list order wins, and
    // AStart is left alone when there is none. The scan is linear and runs for nearly every
    // sample, so its cost grows with the number of events.
    static bool Inside(const std::vector<std::pair<double, double>>& ASpans, double ASecond, double& AStart) {
        for (const auto& [start, end] : ASpans)
            if (ASecond >= start && ASecond < end) {
                AStart = start;
                return true;
            }
        return false;
    }

    std::vector<std::pair<double, double>> FApneas, FHypopneas, FDesaturations, FMovements, FOximeterOff;
    TRandom FRandom;
};

} // namespace

int main(int argc, char** argv) {
    const TDateTime night = EncodeDate(2026, 3, 2) + EncodeTime(22, 0, 0, 0);
    if (argc == 4 && std::string(argv[1]) == "--dense") {
        const int density = std::atoi(argv[2]);
        // Text that is no number becomes 0 and is refused here too.
        if (density < 1 || density > 100)
            return 2;
        WriteAnnotationFile(argv[3], night, 1020, "SleepScoring=AASM2007", Night(density));
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample <folder> | make_sample --dense <factor> <file.edf>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The annotations and the traces are made from this one list, which keeps the dips and bursts
    // under their scored events.
    const std::vector<TAnnotation> scored = Night();
    WriteAnnotationFile(folder + "/PSG0042.edf", night, 1020, "SleepScoring=AASM2007", scored);
    // The lambda below holds a reference, so a single object and its random sequence serve the
    // whole file.
    TOverviewNight overview(scored);
    WriteOverviewFile(folder + "/PSG0042_overview.edf", night, 1020, TOverviewNight::Signals(),
                      [&](size_t ASignal, double ASecond) { return overview.Value(ASignal, ASecond); });
    std::filesystem::create_directories(folder + "/ECG/2026");
    WriteOverviewFile(folder + "/ECG/2026/PSG0042 HR.edf", night, 1020,
                      {{"Heart rate", "bpm", 0, 250, 30, ""}}, HeartRate);
    // Nine hours: the fifth nap, from 08:30 + 8.5 h, lies inside the records.
    WriteAnnotationFile(folder + "/MSLT0042.edf", EncodeDate(2026, 3, 3) + EncodeTime(8, 30, 0, 0), 1080,
                        "SleepScoring=R&K", Naps());
    const TDateTime homeNight = EncodeDate(2026, 3, 9) + EncodeTime(22, 30, 0, 0);
    const std::vector<TAnnotation> home = HomeTest();
    WriteAnnotationFile(folder + "/HSAT0042.edf", homeNight, 960, "Home_sleep_apnea_test", home, "HST");
    TOverviewNight homeSignals(home);
    std::vector<TSignal> oximeterAndFlow = TOverviewNight::Signals();
    // Keeps SpO2 and Flow, indexes 0 and 1, so Value still gets the indexes it expects.
    oximeterAndFlow.resize(2);
    WriteOverviewFile(
        folder + "/HSAT0042_overview.edf", homeNight, 960, oximeterAndFlow,
        [&](size_t ASignal, double ASecond) { return homeSignals.Value(ASignal, ASecond); }, "HST");
    WriteFileText(folder + "/hypnova.ini",
                  "; Settings of the sample run: overview files lie beside the recordings.\r\n"
                  "[Directories]\r\nOverview=.\r\nReportTemplate=.\r\nAutomaticAnalysis=.\r\n"
                  "[SleepAnalysis]\r\nMode=AASM2007\r\n");
    return 0;
}

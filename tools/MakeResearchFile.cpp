// Writes a research-sized annotation file for timing whole runs: a 24-hour EDF+ recording of one-second
// records with a 100 Hz signal and the given number of annotations, scored as automatic detectors score
// (every epoch its own stage annotation, onsets in tenths of seconds, heart beats as "R-peak"). The
// output is deterministic: make_research_file <annotations> <file.edf>.
// make_research_file --dense <file.edf> writes the annotation-dense day instead: the annotation signal
// alone, 2880 stage epochs and 197120 events of six kinds at random onsets in hundredths of a second,
// lasting 1 to 40 s in tenths.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "SignalHeader.h"
#include "common/DateTime.h"
#include "edf/EDF.h"

namespace {

using namespace hypnova;

// Builds a list of annotations in memory and then writes it into one recording. main checks the
// count and hands the list from Annotations to Write, which measures the text first, because the
// size of the annotation signal must be fixed before a record exists. Write then commits the
// header, writes the signal records and adds the annotations last. Times stay whole tenths of a
// second until Write turns them into decimal text.
constexpr int32_t kRecords = 86400; // one-second records, 24 hours
constexpr int32_t kSignalSamples = 100;
constexpr int32_t kEpoch = 30;

constexpr int64_t kDenseEvents = 197120;

struct TAnnotation {
    int64_t Hundredths; // onset in hundredths of a second
    int64_t DurationTenths;
    std::string Text;
};

// Linear congruential generator whose unsigned state wraps at 32 bits. The upper 24 bits divided
// by 2^24 give a value from 0 to just below 1, so Next() * 6 cut to an integer is a valid index 0
// to 5.
struct TRandom {
    uint32_t State = 20261215;
    double Next() {
        State = State * 1664525u + 1013904223u;
        return (State >> 8) / 16777216.0;
    }
};

std::string StageOf(int64_t AEpoch) {
    // 90-minute cycles after half an hour of wake; the last two hours awake.
    if (AEpoch < 60 || AEpoch >= 2640)
        return "Sleep stage W";
    static const char* const cycle[] = {"Sleep stage N1", "Sleep stage N2", "Sleep stage N2",
                                        "Sleep stage N3", "Sleep stage N3", "Sleep stage N2",
                                        "Sleep stage R",  "Sleep stage R",  "Sleep stage N2"};
    // 180 epochs of 30 s make a cycle and 20 epochs one entry. Epoch 100 gives 40 / 20 = 2, the
    // second N2; epoch 240 starts again at N1.
    return cycle[((AEpoch - 60) % 180) / 20];
}

std::vector<TAnnotation> Annotations(int64_t ACount) {
    std::vector<TAnnotation> a;
    a.push_back({6000, 0, "Lights off"});
    a.push_back({(kRecords - 600) * 100, 0, "Lights on"});
    for (int64_t e = 0; e < kRecords / kEpoch; ++e)
        a.push_back({e * kEpoch * 100, kEpoch * 10, StageOf(e)});
    const char* positions[] = {"Supine", "Left", "Right", "Prone"};
    for (int64_t h = 0; h < 24; ++h)
        a.push_back({h * 360000, 36000, positions[h % 4]});

    // The rest, spread evenly over the day: beats, movements, arousals, desaturations, respiratory events.
    const auto rest = std::max<int64_t>(ACount - static_cast<int64_t>(a.size()), 0);
    const char* respiratory[] = {"Obstructive apnea", "Central apnea",        "Mixed apnea",
                                 "Hypopnea",          "Obstructive hypopnea", "RERA"};
    TRandom random;
    const double step = (kRecords - 200) * 10.0 / static_cast<double>(std::max<int64_t>(rest, 1));
    for (int64_t k = 0; k < rest; ++k) {
        const auto tenths = static_cast<int64_t>(1000 + k * step + random.Next() * step * 0.5) * 10;
        const double kind = random.Next();
        if (kind < 0.40)
            a.push_back({tenths, 0, "R-peak"});
        else if (kind < 0.55)
            a.push_back({tenths, 5 + static_cast<int64_t>(random.Next() * 40),
                         std::string("Limb movement@@") + (k % 2 ? "EMG RAT" : "EMG LAT")});
        else if (kind < 0.70)
            a.push_back({tenths, 30 + static_cast<int64_t>(random.Next() * 120), "EEG arousal"});
        else if (kind < 0.85)
            a.push_back({tenths, 100 + static_cast<int64_t>(random.Next() * 300), "Desaturation"});
        else
            a.push_back({tenths, 100 + static_cast<int64_t>(random.Next() * 300),
                         respiratory[static_cast<size_t>(random.Next() * 6)]});
    }
    return a;
}

// The annotation-dense day: stages, then the six kinds at random onsets over the day, in onset order.
std::vector<TAnnotation> DenseAnnotations() {
    std::vector<TAnnotation> a;
    for (int64_t e = 0; e < kRecords / kEpoch; ++e)
        a.push_back({e * kEpoch * 100, kEpoch * 10, StageOf(e)});
    const char* kinds[] = {"Obstructive apnea",      "Hypopnea",     "Desaturation", "EEG arousal",
                           "Limb movement@@EMG RAT", "Central apnea"};
    TRandom random;
    std::vector<TAnnotation> events;
    events.reserve(kDenseEvents);
    for (int64_t k = 0; k < kDenseEvents; ++k) {
        const auto hundredths = static_cast<int64_t>(random.Next() * (kRecords - 41) * 100.0);
        const auto duration = 10 + static_cast<int64_t>(random.Next() * 391);
        events.push_back({hundredths, duration, kinds[static_cast<size_t>(random.Next() * 6)]});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const TAnnotation& A, const TAnnotation& B) { return A.Hundredths < B.Hundredths; });
    a.insert(a.end(), events.begin(), events.end());
    return a;
}

std::string Tenths(int64_t ATenths) {
    return std::to_string(ATenths / 10) + "." + std::to_string(ATenths % 10);
}

// Onsets are written with as many decimals as the file's scoring has.
std::string Onset(int64_t AHundredths, bool ATwoDecimals) {
    if (!ATwoDecimals)
        return Tenths(AHundredths / 10);
    const int64_t rest = AHundredths % 100;
    return std::to_string(AHundredths / 100) + (rest < 10 ? ".0" : ".") + std::to_string(rest);
}

// With ADense, the annotation signal alone and onsets in hundredths; else a signal beside it.
void Write(const std::string& AName, const std::vector<TAnnotation>& AAnnotations, bool ADense) {
    std::vector<size_t> bytes(kRecords, 0);
    for (const TAnnotation& a : AAnnotations)
        bytes[static_cast<size_t>(std::min<int64_t>(a.Hundredths / 100, kRecords - 1))] += a.Text.size() + 24;
    const size_t most = *std::max_element(bytes.begin(), bytes.end());

    TEDFplusFile file;
    file.SetFileName(AName);
    const int32_t signals = ADense ? 0 : 1;
    file.CreateNewFile(signals, true);
    if (!ADense)
        DescribeSignal(file.GetSignalInfo(0), "EEG C4-M1", "uV", -500, 500, kSignalSamples);
    file.GetSignalInfo(signals).SetNrSamples(static_cast<int32_t>(most / 2 + 12));
    TCustomEDFFileInfo& info = file.FileInfo();
    info.SetStartDateTime(EncodeDate(2026, 11, 2) + EncodeTime(21, 0, 0, 0));
    info.SetSampleRecdurationValue(1);
    info.SetPatientId("RES-0001");
    info.SetPatientName("Research_Subject");
    info.SetRecordingOtherInfo("SleepScoring=AASM2007");
    file.CommitChanges();
    if (!file.Active())
        throw std::runtime_error("header not valid");
    for (int32_t r = 0; r < kRecords; ++r) {
        for (int32_t s = 0; !ADense && s < kSignalSamples; ++s)
            file.DataBuffer()[static_cast<size_t>(s)] =
                static_cast<int16_t>(1000 * std::sin((r * 100 + s) * 0.0628));
        file.WriteDataBlock(r);
    }
    file.TAL().BeginUpdate();
    for (const TAnnotation& a : AAnnotations) {
        const auto record = static_cast<int32_t>(std::min<int64_t>(a.Hundredths / 100, kRecords - 1));
        // Onsets go through their decimal text, as a scoring program writes them.
        const long double onset = std::stold(Onset(a.Hundredths, ADense));
        const long double duration = std::stold(Tenths(a.DurationTenths));
        if (file.TAL().Add(record, onset, duration, a.Text, 0) < 0)
            throw std::runtime_error("annotation not added: " + a.Text);
    }
    file.TAL().EndUpdate();
    if (!file.WriteModifiedTALBlocks())
        throw std::runtime_error("annotations do not fit");
    file.SetActive(false);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: make_research_file <annotations> <file.edf> | make_research_file --dense "
                     "<file.edf>\n");
        return 2;
    }
    if (std::string(argv[1]) == "--dense") {
        try {
            Write(argv[2], DenseAnnotations(), true);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "make_research_file: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    const long long count = std::atoll(argv[1]);
    if (count < 1 || count > 20'000'000) {
        std::fprintf(stderr,
                     "make_research_file: the number of annotations must lie between 1 and 20000000\n");
        return 2;
    }
    try {
        Write(argv[2], Annotations(count), false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_research_file: %s\n", e.what());
        return 1;
    }
    return 0;
}

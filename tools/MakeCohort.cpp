// Writes a cohort of scored nights for the cohort program's tests and benchmark: COUNT EDF+ files of 8 hours
// in 30-s records (a flat marker signal and the annotations), each scored differently but deterministically
// from its number: lights off and on, a stage per epoch in sleep cycles, and about a thousand events (apneas,
// hypopneas, arousals, desaturations, limb movements, body positions), some 2000 annotations a night.
// Usage: make_cohort COUNT FOLDER [FIRST]  (files night00000.edf, ... numbered from FIRST, default 0).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "edf/AnnotationFileWriter.h"

namespace {

using namespace hypnova;

constexpr int32_t kEpochs = 960; // 8 hours of 30-s epochs, one record each
constexpr int32_t kRecordSeconds = 30;

struct TRandom {
    uint32_t State;
    explicit TRandom(uint32_t ASeed) : State(ASeed * 2654435761u + 12345u) {}
    double Next() {
        State = State * 1664525u + 1013904223u;
        return (State >> 8) / 16777216.0;
    }
    int32_t Below(int32_t AValue) { return static_cast<int32_t>(Next() * AValue); }
};

struct TAnnotation {
    double Onset, Duration;
    std::string Text;
};

std::vector<TAnnotation> Night(int32_t ANumber) {
    TRandom random(static_cast<uint32_t>(ANumber) + 1);
    std::vector<TAnnotation> night;
    const int32_t lightsOff = 1 + random.Below(4), lightsOn = kEpochs - 2 - random.Below(6);
    night.push_back({lightsOff * 30.0, 0, "Lights off"});
    night.push_back({lightsOn * 30.0, 0, "Lights on"});
    // Sleep cycles of 80 to 110 minutes: N1, N2, N3, N2, R, with a short awakening now and then.
    const int32_t onset = lightsOff + 2 + random.Below(30);
    std::vector<std::string> stages(kEpochs, "Sleep stage W");
    for (int32_t e = onset; e < lightsOn;) {
        const int32_t cycle = 160 + random.Below(60);
        const int32_t n1 = 2 + random.Below(6), n2 = 40 + random.Below(30), n3 = 20 + random.Below(30);
        const int32_t rem = std::max(10, cycle - n1 - 2 * n2 - n3);
        const std::pair<int32_t, const char*> parts[] = {
            {n1, "Sleep stage N1"}, {n2, "Sleep stage N2"}, {n3, "Sleep stage N3"},
            {n2, "Sleep stage N2"}, {rem, "Sleep stage R"}, {1 + random.Below(3), "Sleep stage W"}};
        for (const auto& [length, stage] : parts)
            for (int32_t k = 0; k < length && e < lightsOn; ++k)
                stages[static_cast<size_t>(e++)] = stage;
    }
    for (int32_t e = 0; e < kEpochs; ++e)
        night.push_back({e * 30.0, 30, stages[static_cast<size_t>(e)]});
    // Body position changes.
    const char* const positions[] = {"Supine", "Left", "Right", "Prone"};
    for (int32_t at = 0; at < kEpochs;) {
        const int32_t length = 40 + random.Below(200);
        night.push_back({at * 30.0, std::min(length, kEpochs - at) * 30.0, positions[random.Below(4)]});
        at += length;
    }
    // Events: at most one of each kind per epoch, so no record overflows.
    const double apneaRate = 0.05 + random.Next() * 0.4;
    const char* const respiratory[] = {"Obstructive apnea", "Central apnea",        "Mixed apnea",
                                       "Hypopnea",          "Obstructive hypopnea", "RERA"};
    for (int32_t e = onset; e < lightsOn; ++e) {
        const double at = e * 30.0 + random.Below(200) / 10.0;
        if (random.Next() < apneaRate) {
            night.push_back({at, 10.0 + random.Below(30), respiratory[random.Below(6)]});
            if (random.Next() < 0.6)
                night.push_back({at + 15, 10.0 + random.Below(20), "Desaturation"});
        }
        if (random.Next() < 0.25)
            night.push_back({e * 30.0 + 20 + random.Below(90) / 10.0, 3.0 + random.Below(10), "EEG arousal"});
        if (random.Next() < 0.3)
            night.push_back(
                {e * 30.0 + 5 + random.Below(100) / 10.0, 0.5 + random.Below(40) / 10.0, "Limb movement"});
    }
    return night;
}

void Write(const std::string& AFileName, int32_t ANumber) {
    TAnnotationFileHeader header;
    header.Start = EncodeDate(2026, 1, 1) + (ANumber % 365) + 22.0 / 24;
    header.Records = kEpochs;
    header.RecordDuration = kRecordSeconds;
    header.PatientId = "C" + std::to_string(100000 + ANumber);
    header.PatientName = "Cohort_Night";
    std::vector<TAnnotationToWrite> annotations;
    for (const TAnnotation& a : Night(ANumber))
        annotations.push_back({a.Onset, a.Duration, a.Text});
    WriteAnnotationFile(AFileName, header, annotations);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "Usage: make_cohort COUNT FOLDER [FIRST]\n");
        return 2;
    }
    const int32_t count = std::atoi(argv[1]), first = argc == 4 ? std::atoi(argv[3]) : 0;
    try {
        for (int32_t n = first; n < first + count; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/night%05d.edf", n);
            Write(std::string(argv[2]) + name, n);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_cohort: %s\n", e.what());
        return 1;
    }
    return 0;
}

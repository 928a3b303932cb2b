// Opening a 24-hour EDF+ file (1-second records, a 256 Hz signal, 20 000 annotations) with all its
// annotations pre-read, against reading the same file into memory in one go. Prints MB/s, annotations per
// second and the ratio of the two times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "edf/EDF.h"

namespace {

using namespace hypnova;

// Times a full EDF+ open, annotations included, beside a plain read of the same bytes, and prints
// the ratio. BenchFile writes the test file on its first call and gives both benchmarks the same
// path. TRatioReporter keeps the time of each run while passing the runs on to the console, and
// main divides the two times afterwards. The file is deleted last, since the printed line still
// needs its size.
constexpr int32_t kRecords = 86400;
constexpr int32_t kAnnotations = 20000;

// The static local runs the lambda once, on the first call. Both benchmarks call this before their
// loops, so writing the file is not timed.
const std::string& BenchFile() {
    static const std::string name = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "hypnova-bench-24h.edf").string();
        TEDFplusFile edf;
        edf.SetFileName(file);
        edf.CreateNewFile(1, true);
        TCustomEDFSignalInfo& eeg = edf.GetSignalInfo(0);
        eeg.SetSignalLabel("EEG C3-A2");
        eeg.SetPhysiDim("uV");
        eeg.SetPhysiMin(-500);
        eeg.SetPhysiMax(500);
        eeg.SetDigiMin(-32768);
        eeg.SetDigiMax(32767);
        eeg.SetNrSamples(256);
        // Index 1 is the annotation signal, after the one data signal asked for. EDF samples take
        // 2 bytes, so 40 of them give 80 bytes a record.
        edf.GetSignalInfo(1).SetNrSamples(40);
        edf.FileInfo().SetStartDateTime(39742.9);
        edf.FileInfo().SetSampleRecdurationValue(1);
        edf.CommitChanges();
        for (int32_t r = 0; r < kRecords; ++r) {
            for (size_t i = 0; i < 256; ++i)
                edf.DataBuffer()[i] = static_cast<int16_t>((r + static_cast<int32_t>(i)) % 2000 - 1000);
            edf.WriteDataBlock(r);
        }
        static const char* texts[] = {"Sleep stage N2", "Obstructive apnea", "Limb movement@@EMG RAT",
                                      "Arousal"};
        for (int32_t a = 0; a < kAnnotations; ++a) {
            // Spreads the annotations 4.32 records apart: a = 1 gives record 4, a = 19999 gives
            // 86395, and no record gets two. The product reaches 1 727 913 600, close to the
            // 32-bit limit, hence the 64-bit step.
            const int32_t record = static_cast<int32_t>(static_cast<int64_t>(a) * kRecords / kAnnotations);
            edf.TAL().Add(record, record + 0.25L, 10.0L, texts[a % 4], 0);
        }
        edf.WriteModifiedTALBlocks();
        edf.SetActive(false);
        return file;
    }();
    return name;
}

double FileMegabytes() {
    return static_cast<double>(std::filesystem::file_size(BenchFile())) / 1e6;
}

void BM_OpenEDFPlusWithAllAnnotations(benchmark::State& AState) {
    const std::string& file = BenchFile();
    int32_t annotations = 0;
    for (auto _ : AState) {
        TEDFplusFile edf;
        edf.SetFileName(file);
        edf.SetOpenReadOnly(true);
        edf.SetPrereadTALS(prOnOpenFile);
        edf.SetActive(true);
        if (!edf.ValidFormat())
            AState.SkipWithError("the benchmark file does not open as valid EDF+");
        annotations = edf.TAL().Count();
    }
    AState.SetBytesProcessed(AState.iterations() * static_cast<int64_t>(FileMegabytes() * 1e6));
    // The count is that of one iteration; the flag multiplies it by the iterations before dividing
    // by the time.
    AState.counters["annotations/s"] =
        benchmark::Counter(static_cast<double>(annotations), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenEDFPlusWithAllAnnotations)->Unit(benchmark::kMillisecond);

void BM_BaselineReadWholeFile(benchmark::State& AState) {
    const std::string& file = BenchFile();
    for (auto _ : AState) {
        std::ifstream in(file, std::ios::binary);
        // Allocated inside the loop, so the baseline pays for its memory in each iteration too.
        std::vector<char> bytes(std::filesystem::file_size(file));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    AState.SetBytesProcessed(AState.iterations() * static_cast<int64_t>(FileMegabytes() * 1e6));
}
BENCHMARK(BM_BaselineReadWholeFile)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time so that the ratio can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& ARuns) override {
        // A name reported again, as with repetitions, overwrites its earlier time.
        for (const Run& run : ARuns)
            Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(ARuns);
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys must equal the registered names. A benchmark that did not run yields 0 here, and
    // then no ratio is printed.
    const double open = reporter.Times["BM_OpenEDFPlusWithAllAnnotations"];
    const double raw = reporter.Times["BM_BaselineReadWholeFile"];
    if (open > 0 && raw > 0)
        std::printf("EDF+ open with all annotations takes %.2f times the raw read of the file (%.1f MB)\n",
                    open / raw, FileMegabytes());
    std::filesystem::remove(BenchFile());
    benchmark::Shutdown();
    return 0;
}

// Reading the annotation records of a file and walking them with the iterator, for a night-sized and a
// research-sized list. items_per_second is annotations per second; the two sizes should be about equal
// per annotation (no step may grow quadratically).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/Format.h"
#include "edf/TAL.h"

namespace {

using namespace hypnova;

constexpr size_t kRecordBytes = 400;

// Annotations spread over records of 30 s, a few per record, with texts like the scorers' ones.
std::vector<std::vector<uint8_t>> MakeRecords(int64_t AAnnotations) {
    const int64_t records = AAnnotations * 3 / 20; // 200 000 annotations over 30 000 records
    static const char* texts[] = {"Sleep stage N2", "Obstructive apnea", "Limb movement@@EMG RAT",
                                  "Arousal",        "SpO2 desaturation", "Hypopnea",
                                  "Sleep stage W"};
    std::vector<std::vector<uint8_t>> result;
    int64_t written = 0;
    for (int64_t r = 0; r < records; ++r) {
        std::string bytes = Format("+%d", {r * 30}) + "\x14\x14" + std::string(1, '\0');
        const int64_t inRecord = (AAnnotations - written) / (records - r);
        for (int64_t i = 0; i < inRecord; ++i, ++written) {
            bytes += Format("+%d.%d", {r * 30 + (i * 4) % 30, i % 10});
            bytes += "\x15";
            bytes += Format("%d", {1 + i % 20});
            bytes += "\x14";
            bytes += texts[(r + i) % 7];
            bytes += "\x14";
            bytes += '\0';
        }
        std::vector<uint8_t> record(bytes.begin(), bytes.end());
        record.resize(kRecordBytes, 0);
        result.push_back(std::move(record));
    }
    return result;
}

void BM_ReadAndIterate(benchmark::State& AState) {
    const std::vector<std::vector<uint8_t>> records = MakeRecords(AState.range(0));
    int64_t annotations = 0;
    for (auto _ : AState) {
        TEDFplusAnnotationList list(30);
        for (size_t r = 0; r < records.size(); ++r)
            list.ReadFromBuffer(static_cast<int32_t>(r), records[r].data(), records[r].size(), 0);
        TEDFplusAnnotationListIterator iterator;
        iterator.SetEDFplusTAL(&list);
        iterator.SetTend(1e12L);
        iterator.SetRegExprFilterStr("((?i)^Sleep stage)");
        int64_t walked = 0;
        for (bool more = iterator.SelectFirst(); more; more = iterator.SelectNext())
            ++walked;
        annotations = list.Count();
        benchmark::DoNotOptimize(walked);
    }
    AState.SetItemsProcessed(AState.iterations() * annotations);
    AState.counters["annotations"] = static_cast<double>(annotations);
}
BENCHMARK(BM_ReadAndIterate)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Filter throughput: items_per_second is samples per second. A first-order recursive filter should run
// at 100 M samples/s or more per core, the tree median over a 1 s window at 256 Hz at 10 M samples/s or
// more, its cost growing as the log of the window (1 s and 30 s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "signal/Filters.h"

namespace {

using namespace hypnova;

std::vector<double> Signal(size_t ACount) {
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 50);
    std::vector<double> x(ACount);
    for (size_t i = 0; i < ACount; ++i)
        x[i] = noise(random) + 100 * std::sin(static_cast<double>(i) * 0.05);
    return x;
}

void RunFilter(benchmark::State& AState, const std::string& AText) {
    std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(AText);
    filter->SetSampleFrequency(256);
    filter->SetDataInType(FilterDataType::fdDouble);
    filter->SetDataOutType(FilterDataType::fdDouble);
    filter->Reset(true);
    const std::vector<double> input = Signal(1 << 20);
    std::vector<double> output(input.size());
    for (auto _ : AState) {
        filter->FilterSamples(input.data(), output.data(), 0, static_cast<int64_t>(input.size()) - 1, 0);
        benchmark::DoNotOptimize(output.data());
    }
    AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(input.size()));
}

void BM_FirstOrderLowPass(benchmark::State& AState) {
    RunFilter(AState, "LP(1/10)");
}
void BM_SecondOrderBandPass(benchmark::State& AState) {
    RunFilter(AState, "BP(1/0.3/35)");
}
void BM_TreeMedian1s(benchmark::State& AState) {
    RunFilter(AState, "MEDIAN_BT(1/1)");
}
void BM_TreeMedian30s(benchmark::State& AState) {
    RunFilter(AState, "MEDIAN_BT(1/30)");
}
void BM_SortedListMedian1s(benchmark::State& AState) {
    RunFilter(AState, "MEDIAN(1/1)");
}
void BM_Mean30s(benchmark::State& AState) {
    RunFilter(AState, "MEAN(1/30)");
}
void BM_Max30s(benchmark::State& AState) {
    RunFilter(AState, "MAX(1/30)");
}

BENCHMARK(BM_FirstOrderLowPass);
BENCHMARK(BM_SecondOrderBandPass);
BENCHMARK(BM_TreeMedian1s);
BENCHMARK(BM_TreeMedian30s);
BENCHMARK(BM_SortedListMedian1s);
BENCHMARK(BM_Mean30s);
BENCHMARK(BM_Max30s);

} // namespace

BENCHMARK_MAIN();

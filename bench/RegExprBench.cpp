// Matching annotation texts against composite group expressions, as the analyses do for every annotation
// of a night. The baseline is one precompiled PCRE2 search of the same texts, measured in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "common/RegEx.h"
#include "common/RegExpr.h"

namespace {

// Expressions shaped like the annotation groups: anchored alternations, "(?i)", negation, "@@" and parts.
const std::array<const char*, 5> kExpressions = {
    "((?i)^Sleep stage (W|1|2|3|4|N1|N2|N3|R|\\?))",
    "(^Obstructive apnea)|(^Central apnea)|(^Mixed apnea)|(^Hypopnea)",
    "!((?i)^Sleep stage)",
    "@@((?i)^Limb movement)",
    "((?i)^Limb movement)&(@@EMG (LAT|RAT))",
};

const std::array<const char*, 6> kTexts = {
    "Sleep stage N2",    "Obstructive apnea", "Limb movement@@EMG RAT",
    "SpO2 desaturation", "Arousal",           "Sleep stage W",
};

void BM_RegExprAndMatch(benchmark::State& AState) {
    std::array<hypnova::TRegExprAnd, kExpressions.size()> filters;
    for (size_t i = 0; i < kExpressions.size(); ++i)
        filters[i].SetRegEx(kExpressions[i]);
    size_t matches = 0;
    for (auto _ : AState) {
        for (const auto& filter : filters)
            for (const char* text : kTexts)
                matches += filter.Match(text);
    }
    benchmark::DoNotOptimize(matches);
    AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(filters.size() * kTexts.size()));
}
BENCHMARK(BM_RegExprAndMatch);

void BM_BaselineSingleRegEx(benchmark::State& AState) {
    const hypnova::TRegEx expression("(?i)^Sleep stage");
    size_t matches = 0;
    for (auto _ : AState)
        for (const char* text : kTexts)
            matches += expression.IsMatch(text);
    benchmark::DoNotOptimize(matches);
    AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(kTexts.size()));
}
BENCHMARK(BM_BaselineSingleRegEx);

} // namespace

BENCHMARK_MAIN();

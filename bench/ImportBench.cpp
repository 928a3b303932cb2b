// Importing another program's scores, whole: the file read, its format told by content, parsed, its labels
// mapped and placed, and the EDF+ annotation list made in memory and opened. A 2 000-event night in each
// format we read, and the scoring application's CSV export of a 200 000-event night. items_per_second is
// events per second. The *Alone runs stop at the placed events, before the annotation list is made: the
// readers' own share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "ImportFiles.h"
#include "annotations/import/AnnotationImport.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDF.h"

namespace {

using namespace hypnova;
using namespace hypnova::importfiles;

void Import(benchmark::State& AState, const std::function<std::string(int64_t)>& AMake, const char* AName,
            bool AOpen = true) {
    const int64_t events = AState.range(0);
    const std::string file = (std::filesystem::temp_directory_path() / AName).string();
    WriteFileText(file, AMake(events));
    for (auto _ : AState) {
        TImportedRecording imported = ImportAnnotations(file, nullptr, {});
        if (!AOpen) {
            benchmark::DoNotOptimize(imported.Placed.size());
            continue;
        }
        const std::unique_ptr<TEDFplusFile> recording =
            MakeAnnotationRecording(file, imported.Header, std::move(imported.Placed));
        recording->SetActive(true);
        benchmark::DoNotOptimize(recording->TAL().Count());
    }
    AState.SetItemsProcessed(AState.iterations() * events);
    std::remove(file.c_str());
}

void BM_ImportScoringCSV(benchmark::State& AState) {
    Import(AState, ScoringCSV, "hypnova-bench-export.csv");
}
void BM_ImportPlain(benchmark::State& AState) {
    Import(AState, Plain, "hypnova-bench-plain.csv");
}
void BM_ImportBIDS(benchmark::State& AState) {
    Import(AState, BIDS, "hypnova-bench_events.tsv");
}
void BM_ImportProfusion(benchmark::State& AState) {
    Import(AState, Profusion, "hypnova-bench-profusion.xml");
}
void BM_ImportLuna(benchmark::State& AState) {
    Import(AState, Luna, "hypnova-bench.annot");
}
void BM_ImportNSRR(benchmark::State& AState) {
    Import(AState, NSRR, "hypnova-bench-nsrr.xml");
}

void BM_ImportScoringCSVAlone(benchmark::State& AState) {
    Import(AState, ScoringCSV, "hypnova-bench-export.csv", false);
}
void BM_ImportPlainAlone(benchmark::State& AState) {
    Import(AState, Plain, "hypnova-bench-plain.csv", false);
}
void BM_ImportBIDSAlone(benchmark::State& AState) {
    Import(AState, BIDS, "hypnova-bench_events.tsv", false);
}
void BM_ImportProfusionAlone(benchmark::State& AState) {
    Import(AState, Profusion, "hypnova-bench-profusion.xml", false);
}
void BM_ImportLunaAlone(benchmark::State& AState) {
    Import(AState, Luna, "hypnova-bench.annot", false);
}
void BM_ImportNSRRAlone(benchmark::State& AState) {
    Import(AState, NSRR, "hypnova-bench-nsrr.xml", false);
}

BENCHMARK(BM_ImportScoringCSV)->Arg(2000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPlain)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBIDS)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportProfusion)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLuna)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportNSRR)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportScoringCSVAlone)->Arg(2000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPlainAlone)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBIDSAlone)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportProfusionAlone)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLunaAlone)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportNSRRAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

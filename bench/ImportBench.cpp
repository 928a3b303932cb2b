// Importing another program's scores, whole: the file read, its format told by content, parsed, its labels
// mapped and placed, and the EDF+ annotation list made in memory and opened. A 2 000-event night in each
// format we read, and the scoring application's CSV export of a 200 000-event night. items_per_second is
// events per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis/AnnotationImport.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "edf/EDF.h"

namespace {

using namespace hypnova;

const char* const kLabels[] = {"N2", "A. Obstructive", "Hypopnée", "Désat", "Micro-éveil", "MJ", "Dos"};
const char* const kOurs[] = {"Sleep stage N2", "Obstructive apnea", "Hypopnea", "Desaturation",
                             "EEG arousal",    "Limb movement",     "Supine"};

// Event k: an onset every 12.5 s from 22:00 on, a duration with decimals.
long double Onset(int64_t AEvent) {
    return AEvent * 12.5L;
}

std::string ClockText(int64_t AEvent) {
    const auto seconds = static_cast<int64_t>(Onset(AEvent));
    const int64_t day = 1 + (22 * 3600 + seconds) / 86'400, inDay = (22 * 3600 + seconds) % 86'400;
    return Format("%.2d/03/2026 %.2d:%.2d:%.2d", {day, inDay / 3600, inDay / 60 % 60, inDay % 60});
}

std::string ScoringCSV(int64_t AEvents) {
    std::string text = "Heure de début,Heure de fin,Événement,Durée,\r\n[],[],[],[s],\r\n";
    for (int64_t k = 0; k < AEvents; ++k)
        text += ClockText(k) + "," + ClockText(k) + "," + kLabels[k % 7] + ",9.333,\r\n";
    // UTF-16LE with its byte order mark, as the application writes it.
    std::string bytes = "\xFF\xFE";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xC0)
            length = 2, code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
        bytes += static_cast<char>(code & 0xFF);
        bytes += static_cast<char>(code >> 8);
        i += length;
    }
    return bytes;
}

std::string Plain(int64_t AEvents) {
    std::string text;
    for (int64_t k = 0; k < AEvents; ++k)
        text += Format("%s,9.333,%s\n", {FloatToStr(Onset(k)), std::string(kOurs[k % 7])});
    return text;
}

std::string BIDS(int64_t AEvents) {
    std::string text = "onset\tduration\tstage\n";
    for (int64_t k = 0; k < AEvents; ++k)
        text += Format("%s\t30\t%d\n", {FloatToStr(Onset(k)), k % 5});
    return text;
}

std::string Profusion(int64_t AEvents) {
    std::string text = "<?xml version=\"1.0\"?><CMPStudyConfig><EpochLength>30</EpochLength><ScoredEvents>";
    for (int64_t k = 0; k < AEvents / 2; ++k)
        text +=
            Format("<ScoredEvent><Name>Obstructive Apnea</Name><Start>%s</Start><Duration>9.333</Duration>"
                   "</ScoredEvent>",
                   {FloatToStr(Onset(k))});
    text += "</ScoredEvents><SleepStages>";
    for (int64_t k = 0; k < AEvents / 2; ++k)
        text += Format("<SleepStage>%d</SleepStage>", {k / 7 % 6});
    return text + "</SleepStages></CMPStudyConfig>";
}

// Luna rows: clock times with a duration for the events, epochs for the stages.
std::string Luna(int64_t AEvents) {
    std::string text = "class\tinstance\tchannel\tstart\tstop\tmeta\n";
    for (int64_t k = 0; k < AEvents; ++k) {
        const auto seconds = static_cast<int64_t>(Onset(k)) + 22 * 3600;
        text += k % 2 == 0 ? Format("apnea_obstructive\t.\t.\t%.2d:%.2d:%.2d.5\t+9.333\t.\n",
                                    {seconds / 3600 % 24, seconds / 60 % 60, seconds % 60})
                           : Format("N2\t.\t.\te:%d\t.\t.\n", {k / 2 + 1});
    }
    return text;
}

std::string NSRR(int64_t AEvents) {
    std::string text = "<?xml version=\"1.0\"?><PSGAnnotation><ScoredEvents>";
    for (int64_t k = 0; k < AEvents; ++k)
        text += Format("<ScoredEvent><EventType>Respiratory|Respiratory</EventType><EventConcept>Obstructive "
                       "apnea|Obstructive Apnea</EventConcept><Start>%s</Start><Duration>9.333</Duration>"
                       "</ScoredEvent>",
                       {FloatToStr(Onset(k))});
    return text + "</ScoredEvents></PSGAnnotation>";
}

void Import(benchmark::State& AState, const std::function<std::string(int64_t)>& AMake, const char* AName) {
    const int64_t events = AState.range(0);
    const std::string file = (std::filesystem::temp_directory_path() / AName).string();
    WriteFileText(file, AMake(events));
    for (auto _ : AState) {
        TImportedRecording imported = ImportAnnotations(file, "", {});
        imported.Annotations->SetActive(true);
        benchmark::DoNotOptimize(imported.Annotations->TAL().Count());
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

BENCHMARK(BM_ImportScoringCSV)->Arg(2000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPlain)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBIDS)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportProfusion)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLuna)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportNSRR)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

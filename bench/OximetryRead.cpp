// The oximetry module over a whole night, for the timings of bench.sh. Prints the figures and the time of
// the analysis (hypnogram, respiratory events, desaturations, oximetry and the hypopnea rules) and of the
// oximetry alone once the file is open, with the desaturation depths of every event and without.
//   oximetry_read make <file.edf> [hours] [pulse Hz]
//                                            writes a night: SpO2 at 256 Hz in 30 s records, scored N2
//                                            and REM in turns, with a dip below 85 % every hour, and
//                                            120 hypopneas and 60 desaturations an hour; a pulse-rate
//                                            signal at that rate (256 by default) rising 12 bpm after
//                                            each hypopnea
//   oximetry_read read <file.edf>            analyses it from start to end
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "MakeOrRead.h"
#include "SignalHeader.h"
#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusHypopneaRuleAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "edf/EDF.h"
#include "edf/EDFFile.h"

namespace {

using namespace hypnova;

constexpr int32_t kRate = 256, kRecordSeconds = 30, kAnnotationBytes = 240;

int Make(const std::string& AFileName, int32_t AHours, int32_t APulseRate) {
    TEDFplusFile file;
    file.SetFileName(AFileName);
    file.CreateNewFile(2, true);
    DescribeSignal(file.GetSignalInfo(0), "SpO2", "%", 0, 100, kRate * kRecordSeconds);
    DescribeSignal(file.GetSignalInfo(1), "Pulse", "bpm", 0, 250, APulseRate * kRecordSeconds);
    file.GetSignalInfo(2).SetNrSamples(kAnnotationBytes / 2);
    file.FileInfo().SetStartDateTime(39742.9);
    file.FileInfo().SetSampleRecdurationValue(kRecordSeconds);
    file.FileInfo().SetPatientId("OXI-0001");
    file.FileInfo().SetPatientName("Oximetry_Subject");
    file.FileInfo().SetRecordingOtherInfo("SleepScoring=AASM2007");
    file.CommitChanges();
    const int32_t records = AHours * 3600 / kRecordSeconds;
    for (int32_t r = 0; r < records; ++r) {
        std::vector<int16_t>& buffer = file.DataBuffer();
        for (int32_t i = 0; i < kRate * kRecordSeconds; ++i) {
            // 94 to 97 %, and the first minute of every hour at 83 %.
            const double second = r * kRecordSeconds + static_cast<double>(i) / kRate;
            const double percent = static_cast<int64_t>(second) % 3600 < 60 ? 83 : 94 + (i % 4);
            buffer[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(percent / 100 * 65535 - 32768));
        }
        // 60 bpm, 72 over the 10 s from 3 s after the hypopnea's end.
        const TCustomEDFSignalInfo& pulse = file.GetSignalInfo(1);
        for (int32_t i = 0; i < pulse.NrSamples(); ++i) {
            const double within = static_cast<double>(i) * kRecordSeconds / pulse.NrSamples();
            const double rate = within >= 20 && within < 30 ? 72 : 60;
            buffer[static_cast<size_t>(pulse.BufferOffset() + i)] =
                static_cast<int16_t>(std::lround(rate / 250 * 65535 - 32768));
        }
        // The record's time-keeping annotation, then its epoch's stage.
        const std::string onset = "+" + std::to_string(r * kRecordSeconds);
        std::string tal = onset + "\x14\x14" + std::string(1, '\0') + onset + "\x15" +
                          std::to_string(kRecordSeconds) + "\x14" +
                          (r % 6 == 5 ? "Sleep stage R" : "Sleep stage N2") + "\x14" + std::string(1, '\0');
        // About 1000 hypopneas and 500 desaturations in 8 h: one hypopnea a record, every other with a
        // desaturation after it.
        tal += "+" + std::to_string(r * kRecordSeconds + 5) + "\x15" + "12\x14Hypopnea\x14" +
               std::string(1, '\0');
        if (r % 2 == 0)
            tal += "+" + std::to_string(r * kRecordSeconds + 20) + "\x15" + "8\x14" + "Desaturation\x14";
        char* bytes = reinterpret_cast<char*>(buffer.data() + file.GetSignalInfo(2).BufferOffset());
        std::fill(bytes, bytes + kAnnotationBytes, '\0');
        std::copy(tal.begin(), tal.end(), bytes);
        file.WriteDataBlock(r);
    }
    file.SetActive(false);
    return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point AStart) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

int Read(const std::string& AFileName) {
    TEDFFilesList files;
    if (files.Add(AFileName, true, true, false) < 0) {
        std::fprintf(stderr, "oximetry_read: cannot open %s\n", AFileName.c_str());
        return 1;
    }
    const long double seconds = files.FilesEnd()->SecDifference(files.FilesStart());
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    generator.SetEDFFilesList(&files);
    generator.SetEDFplusFile(dynamic_cast<TEDFplusFile*>(files.Files(0)));
    generator.ModuleList().AddNew<THypnogramModule>();
    const auto& apneas = generator.ModuleList().AddNew<TSleepApneasModule>();
    const auto& desaturations = generator.ModuleList().AddNew<TSleepDesaturationsModule>();
    auto& oximetry = generator.ModuleList().AddNew<TOximetryModule>();
    const auto& rules = generator.ModuleList().AddNew<THypopneaRulesModule>();
    auto started = std::chrono::steady_clock::now();
    if (!generator.Analyse(0, seconds)) {
        std::fprintf(stderr, "oximetry_read: %s\n", oximetry.ErrorMessage().c_str());
        return 1;
    }
    const double analysed = SecondsSince(started);
    started = std::chrono::steady_clock::now();
    if (!oximetry.Calculate(0, seconds))
        return 1;
    const double calculated = SecondsSince(started);
    const size_t depths = oximetry.RespiratoryDesaturations().size() + oximetry.ScoredDesaturations().size();
    const TOximetryFigures& sleep = oximetry.Figures(osSleep);
    std::printf("mean %.2f %%, nadir %.1f %%, %.0f s at or below 85 %%, %zu hypopneas, AHI 3 %% %.1f, ODI 3 "
                "%% %.1f\n",
                static_cast<double>(sleep.Mean), static_cast<double>(sleep.Minimum),
                static_cast<double>(sleep.TimeBelow[2]), apneas.Events().size(),
                static_cast<double>(rules.Figures(hr3, THypopneaRulesModule::rsTST).AHI),
                static_cast<double>(rules.ODI(3)));
    std::printf("hypoxic burden %.2f %%min/h over %d events, pulse-rate response %.2f bpm over %d events\n",
                static_cast<double>(oximetry.HypoxicBurden().Total), oximetry.HypoxicBurden().Events,
                static_cast<double>(oximetry.PulseRateResponse().Mean), oximetry.PulseRateResponse().Events);
    // The same pass without events to measure: what the depths, the burden and the pulse-rate response cost.
    for (int32_t m = generator.ModuleList().Count() - 1; m >= 0; --m)
        if (&generator.ModuleList().Items(m) == &apneas || &generator.ModuleList().Items(m) == &desaturations)
            generator.ModuleList().Delete(m);
    started = std::chrono::steady_clock::now();
    if (!oximetry.Calculate(0, seconds))
        return 1;
    const double withoutDepths = SecondsSince(started);
    std::printf("analysis %.3f s; oximetry alone %.3f s with %zu depths, %.3f s without: events %.1f ms\n",
                analysed, calculated, depths, withoutDepths, (calculated - withoutDepths) * 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int32_t pulseRate = argc >= 5 ? std::atoi(argv[4]) : kRate;
    return MakeOrRead(
        argc, argv, 0,
        [pulseRate](const std::string& AFileName, int32_t AHours) {
            return Make(AFileName, AHours, pulseRate);
        },
        [](const std::string& AFileName, int64_t) { return Read(AFileName); },
        "oximetry_read make <file.edf> [hours] [pulse Hz] | read <file.edf>");
}

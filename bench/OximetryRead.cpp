// The oximetry module over a whole night, for the timings of bench.sh. Prints the figures and the time of
// the analysis (hypnogram and oximetry) and of the oximetry alone once the file is open.
//   oximetry_read make <file.edf> [hours]   writes a night: SpO2 at 256 Hz in 30 s records, scored N2
//                                            and REM in turns, with a dip below 85 % every hour
//   oximetry_read read <file.edf>            analyses it from start to end
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "MakeOrRead.h"
#include "SignalHeader.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "edf/EDF.h"
#include "edf/EDFFile.h"

namespace {

using namespace hypnova;

constexpr int32_t kRate = 256, kRecordSeconds = 30, kAnnotationBytes = 120;

int Make(const std::string& AFileName, int32_t AHours) {
    TEDFplusFile file;
    file.SetFileName(AFileName);
    file.CreateNewFile(1, true);
    DescribeSignal(file.GetSignalInfo(0), "SpO2", "%", 0, 100, kRate * kRecordSeconds);
    file.GetSignalInfo(1).SetNrSamples(kAnnotationBytes / 2);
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
        // The record's time-keeping annotation, then its epoch's stage.
        const std::string onset = "+" + std::to_string(r * kRecordSeconds);
        const std::string tal = onset + "\x14\x14" + std::string(1, '\0') + onset + "\x15" +
                                std::to_string(kRecordSeconds) + "\x14" +
                                (r % 6 == 5 ? "Sleep stage R" : "Sleep stage N2") + "\x14";
        char* bytes = reinterpret_cast<char*>(buffer.data() + file.GetSignalInfo(1).BufferOffset());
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
    auto& oximetry = generator.ModuleList().AddNew<TOximetryModule>();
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
    const TOximetryFigures& sleep = oximetry.Figures(osSleep);
    std::printf(
        "mean %.2f %%, nadir %.1f %%, %.0f s at or below 85 %% (analysis %.3f s, oximetry alone %.3f s)\n",
        static_cast<double>(sleep.Mean), static_cast<double>(sleep.Minimum),
        static_cast<double>(sleep.TimeBelow[2]), analysed, calculated);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return MakeOrRead(
        argc, argv, 0, Make, [](const std::string& AFileName, int64_t) { return Read(AFileName); },
        "oximetry_read make <file.edf> [hours] | read <file.edf>");
}

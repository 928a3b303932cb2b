// Reading a two-signal combination (C3 - A2) over a whole night, for the timings of bench.sh beside cat
// and EDFlib. Prints the count and the sum of the values read.
//   combination_read make <file.edf> [hours]   writes a night: 12 signals at 256 Hz in 1 s records
//   combination_read read <file.edf> [cache KB] reads 0:(0-1) from start to end, the files' record
//                                               caches limited to cache KB (64 by default; 0: no limit)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "MakeOrRead.h"
#include "SignalHeader.h"
#include "edf/EDF.h"
#include "edf/EDFFile.h"
#include "signal/SignalCombination.h"

namespace {

using namespace hypnova;

constexpr int32_t kSignals = 12, kRate = 256;

int Make(const std::string& AFileName, int32_t AHours) {
    TEDFplusFile file;
    file.SetFileName(AFileName);
    file.CreateNewFile(kSignals, true);
    for (int32_t s = 0; s < kSignals; ++s) {
        DescribeSignal(file.GetSignalInfo(s), "EEG S" + std::to_string(s), "uV", -500, 500, kRate);
    }
    file.GetSignalInfo(kSignals).SetNrSamples(30);
    file.FileInfo().SetStartDateTime(39742.9);
    file.FileInfo().SetSampleRecdurationValue(1);
    file.FileInfo().SetPatientId("SIG-0001");
    file.FileInfo().SetPatientName("Signal_Subject");
    file.FileInfo().SetRecordingOtherInfo("SleepScoring=AASM2007");
    file.CommitChanges();
    const int32_t records = AHours * 3600;
    uint32_t noise = 1;
    for (int32_t r = 0; r < records; ++r) {
        std::vector<int16_t>& buffer = file.DataBuffer();
        for (size_t i = 0; i < static_cast<size_t>(kSignals * kRate); ++i) {
            noise = noise * 1664525u + 1013904223u;
            buffer[i] = static_cast<int16_t>(noise >> 16);
        }
        // The time-keeping annotation that EDF+ requires in every record (and EDFlib checks).
        const std::string tal = "+" + std::to_string(r) + "\x14\x14";
        char* bytes = reinterpret_cast<char*>(buffer.data() + file.GetSignalInfo(kSignals).BufferOffset());
        std::fill(bytes, bytes + 60, '\0');
        std::copy(tal.begin(), tal.end(), bytes);
        file.WriteDataBlock(r);
    }
    file.SetActive(false);
    return 0;
}

int Read(const std::string& AFileName, int64_t ACacheKB) {
    const auto started = std::chrono::steady_clock::now();
    TEDFFilesList files;
    if (files.Add(AFileName, false, true, false) < 0) {
        std::fprintf(stderr, "combination_read: cannot open %s\n", AFileName.c_str());
        return 1;
    }
    // The files keep the records they read for drawing again; one pass over a night needs no more than a few.
    for (int32_t f = 0; f < files.Count(); ++f)
        if (auto* cache = dynamic_cast<TRecordCache*>(files.Files(f)))
            cache->SetMaxMemoryUse(ACacheKB * 1024);
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&files);
    if (array.Add("0:(0-1)") < 0)
        return 1;
    const auto opened = std::chrono::steady_clock::now();
    array.InitializeReadDataStartEnd(files.FilesStart(), files.FilesEnd());
    array.SetProceededToNextBlockOfData(false);
    long long count = 0;
    // Four running sums: one would chain every addition to the one before and time the adder, not the
    // reading.
    double sums[4] = {};
    while (array.ReadData() && !array.AllDataRead()) {
        const TEDFSamplesCombiSignal& signal = *array.SamplesSignal(0);
        const double* values = signal.OutBuffer().data();
        const int64_t n = signal.NrDataRead();
        int64_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                sums[k] += values[i + k];
        for (; i < n; ++i)
            sums[0] += values[i];
        count += signal.NrDataRead();
        array.SetProceededToNextBlockOfData(false);
    }
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const auto done = std::chrono::steady_clock::now();
    std::printf("%lld values, sum %.6g (open %.3f s, read %.3f s)\n", count, sum,
                std::chrono::duration<double>(opened - started).count(),
                std::chrono::duration<double>(done - opened).count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return MakeOrRead(argc, argv, 64, Make, Read,
                      "combination_read make <file.edf> [hours] | read <file.edf> [cache KB]");
}

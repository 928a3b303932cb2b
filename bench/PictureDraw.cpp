// Drawing overview signals into a picture, for the timings of bench.sh: the sampled-signals strip reads
// every signal twice (ranges, then traces) and reduces it to one column per pixel. Prints the time taken.
//   picture_draw make <file.edf> <hours>   writes 8 signals at 128 Hz in 1 s records
//   picture_draw draw <file.edf> [width]   draws all signals into a strip 2872 pixels wide
#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SignalHeader.h"
#include "common/Format.h"
#include "edf/EDF.h"
#include "edf/EDFFile.h"
#include "pictures/AnalysisBitmaps.h"

namespace {

using namespace hypnova;

// Makes a test recording of sine waves, or draws such a recording into one strip and prints the
// seconds taken. Both modes share kSignals, so draw expects a file with at least the signals that
// make writes. The clock starts after the file is opened and covers setting up the strip as well
// as drawing it.
constexpr int32_t kSignals = 8, kRate = 128;

int Make(const std::string& AFileName, int32_t AHours) {
    TEDFFile file;
    file.SetFileName(AFileName);
    file.CreateNewFile(kSignals, true);
    for (int32_t s = 0; s < kSignals; ++s) {
        DescribeSignal(file.GetSignalInfo(s), Format("Signal %d", {s}), "uV", -500, 500, kRate);
    }
    file.FileInfo().SetStartDateTime(39742.9);
    file.FileInfo().SetSampleRecdurationValue(1);
    file.FileInfo().SetPatientText("X");
    file.FileInfo().SetRecordingText("bench");
    file.CommitChanges();
    for (int32_t r = 0; r < AHours * 3600; ++r) {
        // The buffer holds the signals one after another: i = 300 is sample 44 of signal 2.
        // Counting samples from the start of the file (r * kRate) keeps each wave unbroken across
        // records, and the factor 1 + i / kRate gives each signal its own frequency.
        for (int32_t i = 0; i < kSignals * kRate; ++i)
            file.DataBuffer()[static_cast<size_t>(i)] =
                static_cast<int16_t>(20000 * std::sin((r * kRate + i % kRate) * 0.01 * (1 + i / kRate)));
        file.WriteDataBlock(r);
    }
    file.SetActive(false);
    return 0;
}

int Draw(const std::string& AFileName, int32_t AWidth) {
    TEDFFilesList files;
    if (files.Add(AFileName, false, true, false) < 0) {
        std::fprintf(stderr, "picture_draw: cannot open %s\n", AFileName.c_str());
        return 1;
    }
    // Caps the cache at 64 KB, the size of 32 of these 2048-byte records, so a long night is not
    // held in memory.
    for (int32_t f = 0; f < files.Count(); ++f)
        if (auto* cache = dynamic_cast<TRecordCache*>(files.Files(f)))
            cache->SetMaxMemoryUse(64 * 1024);
    const auto started = std::chrono::steady_clock::now();
    TSampledSignalsBitmapReport strip;
    // The strip gets a pointer to the list, which is declared first and so outlives it.
    strip.SetEDFFiles(&files);
    // The expression names file 0 and signal s, so s = 3 gives "0:(3)".
    for (int32_t s = 0; s < kSignals; ++s)
        strip.AddSignal(Format("Signal %d", {s}), Format("0:(%d)", {s}), "", Qt::black);
    strip.SetTstart(files.FilesStart());
    strip.SetTend(files.FilesEnd());
    strip.SetCalibrationWidth(200);
    strip.SetWidth(AWidth);
    strip.SetHeight(1600);
    const bool drawn = strip.CreateBitmap();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s %d signals into %d pixels in %.3f s\n", drawn ? "drew" : "failed to draw", kSignals,
                AWidth, seconds);
    return drawn ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable has to be set before this constructor, which reads it; no display is
    // needed then.
    QGuiApplication application(argc, argv);
    // Stays empty with fewer than three arguments, so argv[2] exists wherever a mode matches
    // below.
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode == "make" && argc >= 4)
        return Make(argv[2], std::atoi(argv[3]));
    if (mode == "draw")
        return Draw(argv[2], argc >= 4 ? std::atoi(argv[3]) : 2872);
    std::fprintf(stderr, "usage: picture_draw make <file.edf> <hours> | draw <file.edf> [width]\n");
    return 2;
}

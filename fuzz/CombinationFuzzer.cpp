// Arbitrary combination strings and filter strings on a small recording: parsing, building the sources
// and reading the period must never crash, hang or read outside a record.
#include <cstdint>
#include <filesystem>
#include <string>

#include "SignalHeader.h"
#include "edf/EDF.h"
#include "edf/EDFFile.h"
#include "signal/SignalCombination.h"

namespace {

using namespace hypnova;

// Two signals at 10 Hz and one at 20 Hz, then the annotation signal; five 1 s records.
std::string MakeRecording() {
    const std::string name = (std::filesystem::temp_directory_path() / "combination_fuzzer.edf").string();
    TEDFplusFile file;
    file.SetFileName(name);
    file.CreateNewFile(3, true);
    const int32_t samples[] = {10, 10, 20};
    for (int32_t s = 0; s < 3; ++s) {
        DescribeSignal(file.GetSignalInfo(s),
                       s == 0   ? "EEG C3"
                       : s == 1 ? "EEG A2"
                                : "EEG Fast",
                       s == 1 ? "mV" : "uV", -500, 500, samples[s]);
    }
    file.GetSignalInfo(3).SetNrSamples(30);
    file.FileInfo().SetStartDateTime(39742.9);
    file.FileInfo().SetSampleRecdurationValue(1);
    file.CommitChanges();
    for (int32_t r = 0; r < 5; ++r) {
        for (size_t i = 0; i < file.DataBuffer().size(); ++i)
            file.DataBuffer()[i] = static_cast<int16_t>(r * 1000 + static_cast<int32_t>(i) * 7);
        file.WriteDataBlock(r);
    }
    file.TAL().Add(1, 1.5L, 1, "Apnea", 0);
    file.WriteModifiedTALBlocks();
    file.SetActive(false);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const std::string recording = MakeRecording();
    static TEDFFilesList files;
    if (files.Count() == 0 && files.Add(recording, false, true, false) < 0)
        return 0;
    // Text before the first newline is the combination, the rest the filter string.
    const std::string input(reinterpret_cast<const char*>(AData), ASize);
    const size_t newline = input.find('\n');
    const std::string combination = input.substr(0, newline);
    const std::string filters = newline == std::string::npos ? std::string() : input.substr(newline + 1, 200);
    (void)ParseCombinationStr(combination, nullptr);
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&files);
    try {
        const int32_t index = array.Add(combination);
        if (index < 0)
            return 0;
        array.Signal(index)->SetFilterStr(filters);
        const IHPDateTime start = files.FilesStart();
        array.InitializeReadDataStartEnd(CopyHPDateTime(start, -0.5L), CopyHPDateTime(start, 5.5L));
        array.SetProceededToNextBlockOfData(false);
        for (int32_t step = 0; step < 1000 && array.ReadData() && !array.AllDataRead(); ++step)
            array.SetProceededToNextBlockOfData(false);
    } catch (const Exception&) {
        // Bad filters and mismatched sources are errors with their own messages.
    }
    return 0;
}

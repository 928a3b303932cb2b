// Arbitrary bytes as a file, opened as EDF and as EDF+: the header, the signals and the first and last
// annotation records are read. Nothing may crash, read outside what was allocated, or allocate in
// proportion to what the header merely claims.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "edf/EDF.h"

namespace {

// One scratch file per process, removed when the fuzzer ends.
struct TScratchFile {
    std::string Name =
        (std::filesystem::temp_directory_path() / ("hypnova-fuzz-" + std::to_string(::getpid()) + ".edf"))
            .string();
    ~TScratchFile() { std::remove(Name.c_str()); }
};

const std::string& FuzzFile() {
    static const TScratchFile file;
    return file.Name;
}

template <class TFile> void Open(bool AStrict) {
    TFile file;
    file.SetFileName(FuzzFile());
    file.SetOpenReadOnly(true);
    file.SetMaxRetryOpen(1);
    file.SetYieldMS(0);
    if constexpr (std::is_same_v<TFile, hypnova::TEDFFile>)
        file.SetStrictChecking(AStrict);
    try {
        file.SetActive(true);
        if (file.ValidFormat() && file.FileInfo().Nrdatarecords() > 0)
            file.ReadDataBlock(file.FileInfo().Nrdatarecords() - 1);
    } catch (const hypnova::Exception&) {
        // Reported errors are fine; crashes and overreads are not.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (std::FILE* out = std::fopen(FuzzFile().c_str(), "wb")) {
        std::fwrite(AData, 1, ASize, out);
        std::fclose(out);
    }
    Open<hypnova::TEDFFile>(true);
    Open<hypnova::TEDFFile>(false);
    Open<hypnova::TEDFplusFile>(true);
    return 0;
}

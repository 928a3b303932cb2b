#include "edf/EDFTools.h"

#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"

namespace hypnova {

namespace {

constexpr const char* kNoSuchFile = "the file does not exist";

// The format check of a closed file opens it, takes the verdict and closes it again, without writing the
// file's warning to the log: a probe is no reading.
std::string Probe(TCustomBaseEDFFile& AFile, const std::string& AFileName) {
    if (!FileExists(AFileName))
        return kNoSuchFile;
    AFile.SetFileName(AFileName);
    AFile.SetOpenReadOnly(true);
    if (AFile.ValidFormat())
        return {};
    const std::string refusal = AFile.Refusal();
    return refusal.empty() ? "the header is not valid" : refusal;
}

} // namespace

bool TEDF::IsValidEDFPlusFile(const std::string& AFileName) {
    return EDFPlusRefusal(AFileName).empty();
}

bool TEDF::IsValidEDFFile(const std::string& AFileName, bool AStrictFormatCheck) {
    return EDFRefusal(AFileName, AStrictFormatCheck).empty();
}

std::string TEDF::EDFPlusRefusal(const std::string& AFileName) {
    TEDFplusFile file;
    return Probe(file, AFileName);
}

std::string TEDF::EDFRefusal(const std::string& AFileName, bool AStrictFormatCheck) {
    TEDFFile file;
    file.SetStrictChecking(AStrictFormatCheck);
    return Probe(file, AFileName);
}

bool TEDF::IsMarkedEDFPlus(const std::string& AFileName) {
    TEDFFile file;
    file.SetStrictChecking(false);
    Probe(file, AFileName);
    return file.HasFileInfo() && StartsText("EDF+", file.FileInfo().EDFFileInfoRaw().Reserved());
}

} // namespace hypnova

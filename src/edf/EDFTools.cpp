#include "edf/EDFTools.h"

#include "common/Paths.h"
#include "edf/EDF.h"

namespace hypnova {

bool TEDF::IsValidEDFPlusFile(const std::string& AFileName) {
    if (!FileExists(AFileName))
        return false;
    TEDFplusFile file;
    file.SetFileName(AFileName);
    file.SetOpenReadOnly(true);
    file.SetActive(true);
    return file.ValidFormat();
}

bool TEDF::IsValidEDFFile(const std::string& AFileName, bool AStrictFormatCheck) {
    if (!FileExists(AFileName))
        return false;
    TEDFFile file;
    file.SetFileName(AFileName);
    file.SetOpenReadOnly(true);
    file.SetStrictChecking(AStrictFormatCheck);
    return file.ValidFormat(); // opens, takes the stored validity, closes
}

} // namespace hypnova

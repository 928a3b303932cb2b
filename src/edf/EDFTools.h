// Probes that tell whether a file is valid EDF or EDF+, used to choose the kind of file object, and why a
// file is not.
#pragma once

#include <string>

namespace hypnova {

struct TEDF {
    // Opens the file read-only as EDF+ and answers its full format check; false when it does not exist.
    static bool IsValidEDFPlusFile(const std::string& AFileName);
    // The header and signal validity of a plain EDF reading with the given strictness.
    static bool IsValidEDFFile(const std::string& AFileName, bool AStrictFormatCheck);
    // Why the file is no valid EDF+ file, or no valid EDF file with the given strictness: the reasons the
    // opening gives (TCustomBaseEDFFile::Refusal), empty when it is valid. A file that cannot be opened
    // raises as opening does.
    static std::string EDFPlusRefusal(const std::string& AFileName);
    static std::string EDFRefusal(const std::string& AFileName, bool AStrictFormatCheck);
    // Whether the reserved field of the header marks the file EDF+: which of the two readings a refused file
    // was meant for.
    static bool IsMarkedEDFPlus(const std::string& AFileName);
};

} // namespace hypnova

// Probes that tell whether a file is valid EDF or EDF+, used to choose the kind of file object.
#pragma once

#include <string>

namespace hypnova {

struct TEDF {
    // Opens the file read-only as EDF+ and answers its full format check; false when it does not exist.
    static bool IsValidEDFPlusFile(const std::string& AFileName);
    // The header and signal validity of a plain EDF reading with the given strictness.
    static bool IsValidEDFFile(const std::string& AFileName, bool AStrictFormatCheck);
};

} // namespace hypnova

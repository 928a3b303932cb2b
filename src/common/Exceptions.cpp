/*
 * Builds the assertion exception and throws it with a unit name derived from the source path.
 */
#include "common/Exceptions.h"

#include <string_view>

namespace hypnova {

namespace {

// Cuts at the last slash of either kind, then at the last dot: src/common/Format.cpp becomes
// Format.
std::string UnitNameOf(std::string_view ASourceFile) {
    const auto slash = ASourceFile.find_last_of("/\\");
    if (slash != std::string_view::npos)
        ASourceFile.remove_prefix(slash + 1);
    const auto dot = ASourceFile.find_last_of('.');
    if (dot != std::string_view::npos)
        ASourceFile = ASourceFile.substr(0, dot);
    return std::string(ASourceFile);
}

} // namespace

EAssertionFailed::EAssertionFailed(std::string AFixedText, std::string AUnitName, int ALine)
    : Exception(AFixedText + " (" + AUnitName + ", line " + std::to_string(ALine) + ")"),
      FFixedText(std::move(AFixedText)), FUnitName(std::move(AUnitName)), FLine(ALine) {}

void RaiseAssertionFailed(const char* AFixedText, const char* ASourceFile, int ALine) {
    // Null pointers are replaced first, since no string can be built from one.
    throw EAssertionFailed(AFixedText ? AFixedText : kAssertFailure,
                           UnitNameOf(ASourceFile ? ASourceFile : ""), ALine);
}

} // namespace hypnova

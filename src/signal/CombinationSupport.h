// What the combination units share: their assertion messages and two small facts about files and times.
#pragma once

#include <algorithm>
#include <cstdint>

#include "edf/EDFplus.h"
#include "edf/HPDateTime.h"

namespace hypnova::combination {

inline constexpr const char* kSignalOutOfRange = "Signal number is out of range";
inline constexpr const char* kDateTimeNotAssigned = "DateTime not assigned";
inline constexpr const char* kSetCombinationFirst = "Set Combination string first";
inline constexpr const char* kNotHandled = "Proceeded to next datablock not handled";

// The signal is looked up by its number in the file, not by its position among the annotation
// signals. False for a null file and for one that is not EDF+, since the cast then gives null.
inline bool IsAnnotationSignal(TCustomBaseEDFFile* AFile, int32_t ASignal) {
    const auto* plus = dynamic_cast<const TCustomEDFPlusFile*>(AFile);
    if (!plus)
        return false;
    const auto& numbers = plus->AnnotationSignalNrs();
    return std::find(numbers.begin(), numbers.end(), ASignal) != numbers.end();
}

// A is dereferenced without a test, so the caller must know that it is assigned.
inline bool Earlier(const IHPDateTime& A, const IHPDateTime& B) {
    return A->Compare(B, opLess);
}

} // namespace hypnova::combination

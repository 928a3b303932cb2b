// Array texts: "[" elements separated by "," "]", an element being a number, a text in double quotes or
// again an array, e.g. [[0,12],[30,5]]. Histogram points arrive this way and integer arrays leave this way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Locale.h"
#include "common/Variant.h"

namespace hypnova {

// Begins with "[", ends with "]", the brackets outside quotes pair up and the quotes are even.
bool IsValidArrayString(std::string_view AText);
// The top-level element texts, blanks outside quotes removed.
std::vector<std::string> ArrayElementTexts(std::string_view AText);
// Element AIndex as an integer, else an English float, else a text; null beyond the last element.
// A negative index is the assertion "Index out of range".
// Floats are read with ASettings (the English format unless given).
TVariant ArrayElement(std::string_view AText, int32_t AIndex,
                      const TFormatSettings& ASettings = EnglishUSFormatSettings());
TVariant ArrayElement(std::string_view AText, int32_t AIndex, int32_t AIndex2,
                      const TFormatSettings& ASettings = EnglishUSFormatSettings());

// [a,b,c]
std::string IntArrayToText(const std::vector<int32_t>& AValues);
// The rows one after the other without separating commas: [[a,b][c,d]]
std::string IntArray2DToText(const std::vector<std::vector<int32_t>>& AValues);

} // namespace hypnova

// Pieces of the report run that need no window: where the overview companion of a recording is looked for.
#pragma once

#include <cstdint>
#include <string>

namespace hypnova {

// The overview folder of the recording year, else the overview folder itself (AOverviewDir may be empty: then
// a folder named after the year in the current folder). AChosenDir receives the folder searched ("" when
// AOverviewDir is empty and there is no year folder). The companion is <base>_overview<ext>, the base name
// shortened one character at a time down to five characters; "" when none exists.
std::string FindOverviewFile(const std::string& AAnnotationFile, const std::string& AOverviewDir, int32_t AYear,
                             std::string& AChosenDir);

}  // namespace hypnova

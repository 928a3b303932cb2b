// Pieces of the report run that need no window: where the overview companion of a recording is looked for,
// and the word on annotations that only their letter case keeps from the analyses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "annotations/EDFplusAnnotations.h"

namespace hypnova {

// The overview folder of the recording year, else the overview folder itself (AOverviewDir may be empty: then
// a folder named after the year in the current folder). AChosenDir receives the folder searched ("" when
// AOverviewDir is empty and there is no year folder). The companion is <base>_overview<ext>, the base name
// shortened one character at a time down to five characters; "" when none exists.
std::string FindOverviewFile(const std::string& AAnnotationFile, const std::string& AOverviewDir,
                             int32_t AYear, std::string& AChosenDir);

// An output of the run that is one of its inputs; both empty when there is none. A PNG export of several
// pages writes <name>_1.png, <name>_2.png, ...: an input of such a name clashes with a PNG output too.
struct TFileClash {
    std::string Output, Input;
};
TFileClash FindOutputInputClash(const std::vector<std::string>& AOutputs,
                                const std::vector<std::string>& APNGOutputs,
                                const std::vector<std::string>& AInputs);

// Names the annotations that the filters pass over only for their letter case, once, as a warning in the
// log and on standard error; nothing when there are none. Answers what it found.
TLetterCaseVariants ReportLetterCaseVariants(TCustomEDFplusAnnotationList& AList, bool AIgnoreLetterCase);

} // namespace hypnova

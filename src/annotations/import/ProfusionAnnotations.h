// Compumedics Profusion XML (the CMPStudyConfig document NSRR cohorts and many labs exchange): EpochLength,
// SleepStages with one SleepStage value per epoch (0 wake, 1 to 4, 5 REM, anything else unscored), and
// ScoredEvents of ScoredEvent with Name, Start and Duration in seconds (Input names the channel; a
// desaturation also has LowestSpO2 and Desaturation). Read with the hardening of every XML we read.
#pragma once

#include <string>
#include <string_view>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

// The stages as runs of equal epochs under our texts ("Sleep stage 2", ...), the events under their own
// names (the label map makes them ours). Raises EAnnotationImport naming the file and the entry: not XML,
// another root, no or a wrong epoch length, a stage or a time that is no number.
TImportedNight ReadProfusionAnnotations(const std::string& AFileName, std::string_view ABytes);

} // namespace hypnova

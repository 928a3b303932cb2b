// NSRR XML annotation files (the National Sleep Research Resource's PSGAnnotation: ScoredEvents of
// ScoredEvent with EventType, EventConcept, Start and Duration in seconds), read with the hardening of
// every XML the program reads (no DTD, no entities, no network, a size cap). The concepts are labels like
// every other format's: NSRR's built-in label map (ImportFormats.cpp) makes them ours.
#pragma once

#include <string>
#include <string_view>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

// The events under their concepts ("Obstructive apnea|Obstructive Apnea"; "(no concept)" for an empty
// one), in the file's order; a body position without a duration lasts until the next position (or the
// last event's end). Raises EAnnotationImport naming the file and what is wrong: not XML, too large, not a
// PSGAnnotation, an event whose start or duration is no number of seconds (or is negative).
TImportedNight ReadNSRRAnnotations(const std::string& AFileName, std::string_view ABytes);

} // namespace hypnova

// NSRR XML annotation files (the National Sleep Research Resource's PSGAnnotation: ScoredEvents of
// ScoredEvent with EventType, EventConcept, Start and Duration in seconds), read with the hardening of
// every XML the program reads (no DTD, no entities, no network, a size cap), their concepts turned into our
// annotation texts through the table of annotations/NSRRConcepts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "edf/AnnotationFileWriter.h"

namespace hypnova {

class TStream;

HYPNOVA_EXCEPTION_CLASS(ENSRRAnnotations, Exception);

struct TNSRRAnnotations {
    std::vector<TAnnotationToWrite> Annotations; // in the file's order
    std::map<std::string, int32_t> Unmapped;     // concepts the table does not know (kept), with their counts
    long double End = 0;                         // the latest end of an event

    // "3 annotations of 2 concepts no table maps were kept as they are: "Foo|Bar" (2), ..."; "" for none.
    std::string UnmappedText() const;
};

// Raises ENSRRAnnotations naming what is wrong: not XML, too large, not a PSGAnnotation, an event whose
// start or duration is no number of seconds (or is negative).
TNSRRAnnotations ReadNSRRAnnotations(TStream& AStream);
TNSRRAnnotations ReadNSRRAnnotationsFile(const std::string& AFileName);

} // namespace hypnova

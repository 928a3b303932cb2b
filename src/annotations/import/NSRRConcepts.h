// How the event concepts of NSRR XML annotation files (the National Sleep Research Resource's
// PSGAnnotation/ScoredEvents, e.g. "Obstructive apnea|Obstructive Apnea") become our annotation texts. The
// table is NSRRConcepts.cpp; a concept is found by its name, the part before '|', letter case ignored.
#pragma once

#include <string>
#include <vector>

namespace hypnova {

enum class TNSRRConceptKind {
    ckUnknown, // not in the table: kept under its own concept and listed
    ckIgnored, // no event (the recording's start time)
    ckEvent,   // an annotation of ours
    ckPosition // a body position from its onset until the next position
};

struct TNSRRConcept {
    const char* Name; // the concept's name, before '|'
    const char* Text; // our annotation text
    TNSRRConceptKind Kind;
};

// The table, in its order.
const std::vector<TNSRRConcept>& NSRRConcepts();
// The entry of an EventConcept ("Name|Label" or "Name"); ckUnknown with no text when there is none.
TNSRRConcept FindNSRRConcept(const std::string& AEventConcept);

} // namespace hypnova

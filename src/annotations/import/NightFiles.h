// Which files make a night: the annotation file and, when the scores come from another program's file, the
// EDF of the night's signals beside it, paired by name.
#pragma once

#include <string>

namespace hypnova {

struct TNightFiles {
    std::string Annotations; // the EDF+ file, or the foreign annotation file
    std::string Signals;     // the EDF of the signals of a foreign file; "" for none
    bool Foreign = false;    // the annotations are another program's file, to be imported
};

// The annotation file beside an EDF: the first of "night.xml", "night-nsrr.xml", "night-profusion.xml",
// "night.csv", "night.tsv", "night_events.tsv", "night.annot" whose first bytes are of a format we read (so
// a results document "night.xml" is passed over); "" for none.
std::string AnnotationPartnerOf(const std::string& AEDF);
// The EDF beside an annotation file ("night-nsrr.xml", "night_events.tsv", "night.csv": "night.edf"),
// whether it exists or not.
std::string SignalsPartnerOf(const std::string& AAnnotations);

// A recording of the command line as a night. AKind is the --annotations value: "edf" takes the file as
// EDF+ whatever lies beside it; otherwise an EDF is paired with the first annotation file beside it (an
// EDF without one is EDF+), and any other file is an annotation file, with its EDF when there is one (for
// "nsrr", as before, the EDF's partner is "night-nsrr.xml" and an XML's EDF is expected).
TNightFiles NightFilesOf(const std::string& ARecording, const std::string& AKind);

} // namespace hypnova

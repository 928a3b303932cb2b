// Which files make a night, decided in one place for both programs: the file the user names, the
// annotation file named with it, the EDF of its signals, and the annotation file a name pairs with.
#pragma once

#include <string>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

struct TNightFiles {
    std::string Annotations; // the EDF+ file, or the other program's annotation file
    std::string Signals;     // the EDF of the signals of an imported night; "" for none
    bool Foreign = false;    // the annotations are another program's file, to be imported
};

// The annotation file beside an EDF: the first of "night.xml", "night-nsrr.xml", "night-profusion.xml",
// "night.csv", "night.tsv", "night_events.tsv", "night.annot", "night.eannot" whose first bytes are of a
// format we import (so a results document "night.xml" is passed over); "" for none.
std::string AnnotationPartnerOf(const std::string& AEDF);
// The EDF beside an annotation file ("night-nsrr.xml", "night_events.tsv", "night.csv": "night.edf"),
// whether it exists or not.
std::string SignalsPartnerOf(const std::string& AAnnotations);

// The night of ARecording, the file the user names. AAnnotations is the annotation file named with it
// (/annotations:, a line of --pairs), "" for none; AFormat the format the options force (Auto: told by
// content). In this order:
// - an annotation file named with the recording: its scores, imported over the recording's signals;
// - EDFplus forced: the recording as EDF+, whatever lies beside it;
// - an EDF (named .edf, or whose bytes are an EDF header): imported from the first annotation file beside
//   it (AnnotationPartnerOf; with NSRR forced, "night-nsrr.xml"), else EDF+ itself;
// - any other file: an annotation file, imported over the EDF beside it when there is one (with NSRR
//   forced, that EDF is expected).
TNightFiles ResolveNight(const std::string& ARecording, const std::string& AAnnotations,
                         TImportFormat AFormat);

} // namespace hypnova

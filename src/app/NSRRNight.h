// An NSRR night: an NSRR annotation file (XML) and the EDF of its signals, made into an EDF+ annotation file
// the analyses read.
#pragma once

#include <string>

namespace hypnova {

class TTemporaryFolder;

// From an XML file, the EDF beside it of the same name without "-nsrr" or "-profusion"; from an EDF file,
// "<name>-nsrr.xml" beside it.
struct TNSRRNight {
    std::string XML, EDF;
};
TNSRRNight NSRRNightOf(const std::string& ARecording);

// The night as an EDF+ annotation file in AFolder: the mapped annotations over the EDF's span, with its
// start and patient; the concepts not mapped are named in the log and on standard error. Raises EFOpenError
// when the signals cannot be opened, and the reader's errors for the XML.
std::string NSRRAnnotationFile(const TNSRRNight& ANight, TTemporaryFolder& AFolder);

} // namespace hypnova

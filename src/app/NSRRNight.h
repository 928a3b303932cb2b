// An NSRR night: an NSRR annotation file (XML) and the EDF of its signals, made into the EDF+ annotation list
// the analyses read, in memory.
#pragma once

#include <memory>
#include <string>

namespace hypnova {

class TEDFplusFile;

// From an XML file, the EDF beside it of the same name without "-nsrr" or "-profusion"; from an EDF file,
// "<name>-nsrr.xml" beside it.
struct TNSRRNight {
    std::string XML, EDF;
};
TNSRRNight NSRRNightOf(const std::string& ARecording);

// The night's annotations, named as the XML file: the mapped annotations over the EDF's span, with its start
// and patient; the concepts not mapped are named in the log and on standard error. Nothing is written.
// Raises EFOpenError when the signals cannot be opened, and the reader's errors for the XML.
std::unique_ptr<TEDFplusFile> NSRRAnnotationRecording(const TNSRRNight& ANight);

} // namespace hypnova

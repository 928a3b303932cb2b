// An EDF+ file of annotations: a flat marker signal of one sample a record (a file needs one ordinary signal)
// and the annotation signal, sized to the busiest record. For annotations that come from elsewhere (an NSRR
// XML file analysed as EDF+) and for generated nights.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace hypnova {

class TEDFplusFile;

struct TAnnotationToWrite {
    long double Onset = 0; // seconds from the file's start
    long double Duration = 0;
    std::string Text;
};

struct TAnnotationFileHeader {
    TDateTime Start = 0;
    int32_t Records = 1;
    double RecordDuration = 30;
    std::string PatientId = "X", PatientName = "X";
    char PatientGender = 'X';
    TDateTime PatientBirthDate = 0; // 0: unknown
};

// Writes the file (replacing one of that name at once: made in memory, then renamed into place, so it is
// never seen half written). An annotation goes into the record its onset falls in (the first or the last
// record for an onset outside them). Raises EDataFileWriteData when the annotations do not make a file and
// EFCreateError when it cannot be written.
void WriteAnnotationFile(const std::string& AFileName, const TAnnotationFileHeader& AHeader,
                         const std::vector<TAnnotationToWrite>& AAnnotations);

// The same file made in memory and opened read-only, named AName (the file the annotations came from, for
// messages and the files' mask) though nothing of that name is read or written: how a foreign annotation
// file becomes the annotation list the analyses walk. Raises EDataFileWriteData as above.
std::unique_ptr<TEDFplusFile> MakeAnnotationRecording(const std::string& AName,
                                                      const TAnnotationFileHeader& AHeader,
                                                      const std::vector<TAnnotationToWrite>& AAnnotations);

} // namespace hypnova

// An EDF+ file of annotations: a flat marker signal of one sample a record (a file needs one ordinary signal)
// and the annotation signal, sized to the busiest record; written to disk (an imported night exported,
// generated nights) or held in memory (an imported night analysed).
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

// The same file held in memory, read-only, named AName (the file the annotations came from, for messages
// and the files' mask) though nothing of that name is read or written: how another program's scores
// become the annotation list the analyses walk. Its header is set field by field and its list filled with
// the annotations as they are (exact times, the file's order), with no EDF+ bytes written or parsed; it
// answers as the file WriteAnnotationFile writes would, read back. Raises EDataFileWriteData when the
// header has no records of a length (at once) or an annotation is refused (when it is opened).
std::unique_ptr<TEDFplusFile> MakeAnnotationRecording(const std::string& AName,
                                                      const TAnnotationFileHeader& AHeader,
                                                      std::vector<TAnnotationToWrite> AAnnotations);

} // namespace hypnova

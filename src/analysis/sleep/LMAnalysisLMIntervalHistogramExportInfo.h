// Where and for whom the limb-movement interval histogram is exported.
#pragma once

#include <string>

#include "common/DateTime.h"

namespace hypnova {

// Bundles the output file name, the patient's identity and the recording's start into one plain
// value for a histogram export. The constructor takes the strings by value and moves them in,
// checks nothing, and leaves the fields public, so they can be changed after construction.
class TLMAnalysisLMIntervalHistogramExportInfo {
public:
    TLMAnalysisLMIntervalHistogramExportInfo(std::string AFilename, std::string APatientId,
                                             std::string APatientName, TDateTime APatientBirthDate,
                                             char APatientGender, TDateTime ARecordingStart)
        : Filename(std::move(AFilename)), PatientBirthDate(APatientBirthDate), PatientGender(APatientGender),
          PatientId(std::move(APatientId)), PatientName(std::move(APatientName)),
          RecordingStart(ARecordingStart) {}

    std::string Filename;
    TDateTime PatientBirthDate;
    char PatientGender;
    std::string PatientId;
    std::string PatientName;
    TDateTime RecordingStart;
};

} // namespace hypnova

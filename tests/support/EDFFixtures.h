// EDF and EDF+ files for tests, written with our own file classes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace hypnova::test {

struct TFixtureSignal {
    std::string Label = "EEG C3-A2";
    int32_t Samples = 10; // per record
    double PhysiMin = -500;
    double PhysiMax = 500;
    std::string PhysiDim = "uV";
    std::string PreFilter;
    int16_t DigiMin = -32768; // equal limits make the signal uncalibrated
    int16_t DigiMax = 32767;
};

struct TFixtureAnnotation {
    long double Onset = 0;
    long double Duration = 0;
    std::string Text;
};

struct TFixtureRecording {
    long double RecordDuration = 1;
    int32_t Records = 10;
    std::vector<TFixtureSignal> Signals{TFixtureSignal{}};
    std::vector<TFixtureAnnotation> Annotations;
    TDateTime Start = 39742.0 + 22.25 / 24; // 21 October 2008, 22:15
    int32_t AnnotationSamples = 60;         // bytes / 2 of the annotation signal in each record
    std::string PatientId = "P-0001";
    std::string PatientName = "Test Patient";
    std::string RecordingOther; // the free part of the EDF+ recording field, e.g. "SleepScoring=R&K"
    // Onsets of the records of an EDF+D file (one per record); empty: EDF+C, records back to back.
    std::vector<long double> RecordOnsets;
    // The digital value of a sample; by default a ramp that differs per signal and record.
    std::function<int16_t(int32_t ASignal, int32_t ARecord, int32_t ASample)> Sample;
};

// An EDF+C file (EDF+D with RecordOnsets): the given signals, then the annotation signal; every annotation
// goes into the last record that starts at or before its onset.
void WriteEDFPlusFile(const std::string& AFileName, const TFixtureRecording& ARecording);
// A plain EDF file with the given signals (annotations are ignored).
void WriteEDFFile(const std::string& AFileName, const TFixtureRecording& ARecording);
int16_t DefaultSample(int32_t ASignal, int32_t ARecord, int32_t ASample);

} // namespace hypnova::test

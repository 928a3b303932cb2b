// Cardiac events: counts per kind and, with the heart-rate file of the automatic ECG analysis, the heart-rate
// extremes during events and the average and highest rate over the sleep and report periods, leaving out
// stretches scored as ECG artifact.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"
#include "analysis/sleep/SignalAnalysisBase.h"
#include "edf/TimeGrid.h"

namespace hypnova {

// One heart-rate signal (the first signal of an EDF file) in whole beats per minute.
class THRReader {
public:
    // An invalid or unreadable file leaves the signal empty.
    explicit THRReader(const std::string& AFName);

    // Times are seconds from the start of the heart-rate file. A window without samples gives NaN.
    double GetAverageHR(double iniT, double endT) const;
    double GetAverageHR(double iniT, double endT,
                        const std::vector<ISignalAnalysisDetectedEvent>& AExcludedEventList) const;
    double GetMinHR(double iniT, double endT) const;
    double GetMaxHR(double iniT, double endT) const;
    double GetMaxHR(double iniT, double endT,
                    const std::vector<ISignalAnalysisDetectedEvent>& AExcludedEventList) const;

    const std::vector<int32_t>& HRBuffer() const { return FHRBuffer; }
    double SR() const { return FSR; }
    int32_t SamplesPerRecord() const { return FSamplesPerRecord; }
    long double RecordDuration() const { return FRecordDuration; }
    // p such that an annotation time t is heart-rate time t + p: the annotation file's start after the
    // heart-rate file's, on the time grid; 0 when either start is unknown.
    long double OffsetOf(const IHPDateTime& AAnnotationStart) const;
    // The start of the heart-rate file, read with its signal (none when the header could not be read).
    const IHPDateTime& StartDateTime() const { return FStartDateTime; }

private:
    // The sample window of [iniT, endT]; false when it holds no sample.
    bool Window(double iniT, double endT, int64_t& AFirst, int64_t& ALast) const;
    std::vector<bool> Mask(int64_t AFirst, int64_t ALast, double iniT, double endT,
                           const std::vector<ISignalAnalysisDetectedEvent>& AExcludedEventList) const;
    // The index of the sample at a time, rounded down or up: on the time grid, so a window bound that
    // falls on a sample takes that sample whatever the digits of the time.
    int64_t SampleAtOrBefore(long double ASeconds) const;
    int64_t SampleAtOrAfter(long double ASeconds) const;

    std::vector<int32_t> FHRBuffer;
    double FSR = 0;
    int32_t FSamplesPerRecord = 0;
    TTicks FRecordTicks = 0;
    long double FRecordDuration = 0;
    IHPDateTime FStartDateTime;
};

class TECGModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(TECGModule)
public:
    explicit TECGModule(TCustomEDFplusAnalysisModuleList* AOwner);

    const std::string& HRFilename() const { return FHRFilename; }
    // Where the heart-rate file of the recording is looked for.
    std::string HeartRateFileName() const;
    // That file's signal, read once while the file stays the same (the oximetry's pulse-rate response
    // reads it before this module does); null when there is no such file.
    std::shared_ptr<const THRReader> HeartRate() const;

    int32_t CntECGEvents() const { return FCntECGEvents; }
    // Whether any ECG annotation lies in the period: without one, 0 events means "not analysed".
    bool Scored() const { return FScored; }
    int32_t CntBradycardia() const { return FCntBradycardia; }
    int32_t CntArtifact() const { return FCntArtifact; }
    long double AvgHRtst() const { return FAvgHRtst; }
    long double HighestHRtst() const { return FHighestHRtst; }
    long double HighestHRreport() const { return FHighestHRreport; }
    long double LowestBradycardiaHR() const { return FLowestBradycardiaHR; }
    long double LongestAsystole() const { return FLongestAsystole; }
    long double HighestHRSTach() const { return FHighestHRSTach; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;

private:
    std::string FHRFilename;
    bool FScored = false;
    int32_t FCntECGEvents = 0, FCntBradycardia = 0, FCntAystole = 0, FCntSTach = 0, FCntNCTach = 0,
            FCntWCTach = 0, FCntAtFib = 0, FCntOtherArr = 0, FCntArtifact = 0;
    long double FAvgHRtst = NAN, FHighestHRtst = NAN, FHighestHRreport = NAN, FLowestBradycardiaHR = NAN,
                FLongestAsystole = NAN, FHighestHRSTach = NAN, FHighestHRNCTach = NAN, FHighestHRWCTach = NAN;
    long double FTfirst = NAN, FTlast = NAN;
    mutable std::shared_ptr<const THRReader> FHeartRate;
    mutable std::string FHeartRateKey; // the file's name, size and time when it was read
};

// The name all the recording's files share: their longest common beginning (letter case ignored, taken from
// the first file) without directory and last extension; "no files" for an empty list.
std::string RecordingName(const std::vector<std::string>& AFileNames);

} // namespace hypnova

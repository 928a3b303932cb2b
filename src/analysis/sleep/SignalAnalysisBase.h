// A scored or detected event of a signal: its annotation signal, start, duration and kind or text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "edf/TemporalEvents.h"

namespace hypnova {

class TEDFSignalAnalysisDetectedEvent : public TCustomTemporalEvent {
public:
    // From a kind value; the text stays empty.
    TEDFSignalAnalysisDetectedEvent(int32_t ASignalIdx, long double AT, long double AdT,
                                    int32_t AAnnotationType)
        : FAnnotationType(AAnnotationType), FdT(AdT), FSignalIdx(ASignalIdx), FT(AT) {}
    // From a text; the kind is -1.
    TEDFSignalAnalysisDetectedEvent(int32_t ASignalIdx, long double AT, long double AdT,
                                    std::string AAnnotation)
        : FAnnotation(std::move(AAnnotation)), FdT(AdT), FSignalIdx(ASignalIdx), FT(AT) {}

    const std::string& Annotation() const { return FAnnotation; }
    int32_t AnnotationType() const { return FAnnotationType; }
    long double dT() const { return FdT; }
    int32_t SignalIdx() const { return FSignalIdx; }
    long double T() const { return FT; }
    long double Tend() const { return FT + FdT; }
    long double TemporalStart() const override { return FT; }
    long double TemporalEnd() const override { return FT + FdT; }

private:
    std::string FAnnotation;
    int32_t FAnnotationType = -1;
    long double FdT;
    int32_t FSignalIdx;
    long double FT;
};

using ISignalAnalysisDetectedEvent = std::shared_ptr<TEDFSignalAnalysisDetectedEvent>;

} // namespace hypnova

// One signal's header as the helper programs, benchmarks and fuzzers write it: the full 16-bit range
// onto the physical range.
#pragma once

#include <cstdint>
#include <string>

#include "edf/EDFHeaderInfo.h"

namespace hypnova {

inline void DescribeSignal(TCustomEDFSignalInfo& ASignal, const std::string& ALabel,
                           const std::string& ADimension, double APhysiMin, double APhysiMax,
                           int32_t ASamples) {
    ASignal.SetSignalLabel(ALabel);
    ASignal.SetPhysiDim(ADimension);
    ASignal.SetPhysiMin(APhysiMin);
    ASignal.SetPhysiMax(APhysiMax);
    ASignal.SetDigiMin(-32768);
    ASignal.SetDigiMax(32767);
    ASignal.SetNrSamples(ASamples);
}

} // namespace hypnova

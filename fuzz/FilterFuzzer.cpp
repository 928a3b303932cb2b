// Arbitrary filter texts: the factory and every filter it makes must never crash or read outside its
// buffers, whatever the settings; a filter's own text must make the same filter again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "signal/Filters.h"
#include "signal/WindowFilters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    if (ASize == 0)
        return 0;
    // The first byte picks the sample frequency, as a combination signal would set it.
    static const double kFrequencies[] = {0, 1, 100, 128, 256, 500, 1e-3};
    const double fs = kFrequencies[AData[0] % (sizeof kFrequencies / sizeof kFrequencies[0])];
    const std::string text(reinterpret_cast<const char*>(AData + 1), ASize - 1);
    try {
        std::unique_ptr<TCustomFilter> filter = CreateFilterFromStr(text);
        if (!filter)
            return 0;
        bool finite = true;
        for (int32_t i = 2; i <= filter->NrSettings(); ++i)
            finite = finite && std::isfinite(filter->Setting(i));
        if (finite) {
            const std::unique_ptr<TCustomFilter> again = CreateFilterFromStr(filter->AsString());
            if (!again || again->AsString() != filter->AsString())
                std::abort();
        }
        filter->SetSampleFrequency(fs);
        filter->SetDataInType(FilterDataType::fdDouble);
        filter->SetDataOutType(AData[0] & 0x80 ? FilterDataType::fdSmallInt : FilterDataType::fdDouble);
        // A window the settings allow may still be larger than a fuzzing run should hold.
        if (const auto* window = dynamic_cast<const TCustomWindowFilter*>(filter.get());
            window && window->WindowSize() > (1 << 20))
            return 0;
        filter->CheckSettings();
        filter->Reset(true);
        std::vector<double> samples(300);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(static_cast<double>(i) * 0.1) * 1000 + (i == 150 ? NAN : 0);
        std::vector<double> out(samples.size() * 2);
        filter->FilterSamples(samples.data(), out.data(), 0, 99);
        filter->SaveState();
        filter->FilterSamples(samples.data(), out.data(), 100, 299, 300);
        filter->RestoreState();
        filter->SetDirection(FilterDirectionType::BackwardOnly);
        filter->FilterSamples(samples.data(), samples.data(), 0, 299);
        filter->Reset(1e300L);
        filter->Reset();
    } catch (const Exception&) {
        // Bad settings and unsupported string settings are errors with their own messages.
    }
    return 0;
}

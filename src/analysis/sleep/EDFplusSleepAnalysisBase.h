// The base of every sleep analysis, which holds the hypnogram module as its clock, and the results
// generator that calculates the hypnogram first and every other module after it.
#pragma once

#include "analysis/EDFplusAnalysisBase.h"

namespace hypnova {

class TCustomHypnogramModule;

class TCustomSleepModule : public TCustomEDFplusAnalysisModule {
    HYPNOVA_MODULE_CLASS(TCustomSleepModule)
public:
    explicit TCustomSleepModule(TCustomEDFplusAnalysisModuleList* AOwner);

    TCustomHypnogramModule* Hypnogram() const { return FHypnogram; }
    virtual void SetHypnogram(TCustomHypnogramModule* AValue) { FHypnogram = AValue; }

protected:
    // The first module of the class in the same list; nullptr for none.
    template <class TModule> const TModule* Sibling() const {
        if (Owner() == nullptr)
            return nullptr;
        for (int32_t m = 0; m < Owner()->Count(); ++m)
            if (const auto* module = dynamic_cast<const TModule*>(&Owner()->Items(m)))
                return module;
        return nullptr;
    }

private:
    TCustomHypnogramModule* FHypnogram = nullptr;
};

class TEDFplusSleepAnalysisXMLReportGenerator : public TCustomEDFplusAnalysisXMLReportGenerator {
public:
    std::string_view ClassName() const override { return "TEDFplusSleepAnalysisXMLReportGenerator"; }

protected:
    // A failing module is logged and the others still run; the result says whether all succeeded.
    bool DoAnalysis(int32_t AIntervalNr, long double ATstart, long double ATend) override;
};

// A scored "Limb movement +Arousal" is a limb movement to the movement analyses and an arousal to the others.
inline constexpr const char* kLMWithArousal = "Limb movement +Arousal";
inline constexpr const char* kLMWithArousalExpression = "(^Limb movement \\+Arousal$)";
// Whether a text (without its linked-signal label) is that annotation; letter case is ignored, as the
// vocabulary's value lookup ignores it, so the filter alone decides whether other spellings are analysed.
bool IsLMWithArousal(std::string_view AText);

// Events per hour; NaN when the hours are not a positive number.
long double EventsPerHour(int32_t ACount, long double ASeconds);

// Whether an event that starts at AOnset (seconds from the file start) lies in the hypnogram's sleep
// period: at or after the first epoch's start plus the sleep onset counted from that epoch.
bool InSleepPeriod(const TCustomHypnogramModule* AHypnogram, long double AOnset);
// The stage index at AOnset; 8 without a hypnogram or when the hypnogram could not be built.
int32_t StageAt(const TCustomHypnogramModule* AHypnogram, long double AOnset);

} // namespace hypnova

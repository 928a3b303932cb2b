// The AHI by hypopnea rule. A hypopnea counts under a rule by the desaturation that goes with it, which the
// oximetry module measures from the saturation signal, and under the "A" rules also by an EEG arousal
// (the respiratory module's association): rule 3 takes hypopneas with a drop of at least 3 %, 3A those or
// the ones with an arousal (AASM 1A), 4 a drop of at least 4 % (AASM 1B), 4A those or an arousal. Apneas
// count under every rule. Over sleep, REM and NREM as the respiratory module counts them, with the oxygen
// desaturation indices by depth and, when the lab names the rule its scorers applied, the scored
// hypopneas the signal does not support under it. Without a saturation signal every figure is NaN.
// The events with their desaturations are the module's data set, so a template can list them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/sleep/EDFplusSleepAnalysisBase.h"

namespace hypnova {

class TSleepApneasModule;
class TSleepDesaturationsModule;
class TOximetryModule;

// The rules, in the order of the answers.
enum THypopneaRule { hr3, hr3A, hr4, hr4A, hrCount, hrNone = hrCount };
// The threshold of a rule in percentage points, and whether an arousal is enough.
int32_t RuleThreshold(THypopneaRule ARule);
bool RuleTakesArousal(THypopneaRule ARule);
// The rule a setting names: "1A" (3 % or an arousal), "1B" (4 %), "3", "4", "3A", "4A", letter case
// ignored, blanks around it allowed; hrNone for an empty text; false for anything else.
bool ParseHypopneaRule(std::string_view AText, THypopneaRule& ARule);
// The sentence a report prints for the rule a setting names, e.g. "Hypopneas scored by AASM rule 1A:
// ≥ 3 % desaturation or an arousal"; empty for an empty or unknown setting.
std::string HypopneaRuleStatement(std::string_view ASetting);

class THypopneaRulesModule : public TCustomSleepModule {
    HYPNOVA_MODULE_CLASS(THypopneaRulesModule)
public:
    explicit THypopneaRulesModule(TCustomEDFplusAnalysisModuleList* AOwner);

    // The rule the scorers applied, as the setting names it ("" for none); false, and unchanged, for a
    // text ParseHypopneaRule does not take.
    bool SetScoredHypopneaRule(const std::string& AValue);
    const std::string& ScoredHypopneaRule() const { return FScoredRule; }

    enum TState { rsTST, rsREM, rsNREM, rsCount };
    struct TRuleFigures {
        long double Hypopneas = NAN; // meeting the rule
        long double AHI = NAN;
    };
    const TRuleFigures& Figures(THypopneaRule ARule, TState AState) const { return FFigures[ARule][AState]; }
    // Scored desaturations during sleep with a depth of at least 3 and 4 %, and per hour of sleep.
    long double DesaturationCount(int32_t APoints) const { return FDesatCount[APoints == 3 ? 0 : 1]; }
    long double ODI(int32_t APoints) const { return FODI[APoints == 3 ? 0 : 1]; }
    // Over the respiratory events during sleep whose desaturation was measured.
    long double MeanDepth() const { return FMeanDepth; }
    long double MeanNadir() const { return FMeanNadir; }
    // Scored hypopneas during sleep the signal does not support under the scorers' rule; NaN without one.
    long double HypopneasNotSupported() const { return FNotSupported; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;
    TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo) override;

private:
    std::string FScoredRule;
    THypopneaRule FRule = hrNone;
    const TSleepApneasModule* FApneas = nullptr;
    const TOximetryModule* FOximetry = nullptr;
    std::array<std::array<TRuleFigures, rsCount>, hrCount> FFigures{};
    std::array<long double, 2> FDesatCount{NAN, NAN}, FODI{NAN, NAN};
    long double FMeanDepth = NAN, FMeanNadir = NAN, FNotSupported = NAN;
};

} // namespace hypnova

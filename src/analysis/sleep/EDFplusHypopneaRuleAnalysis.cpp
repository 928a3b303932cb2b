/*
 * Counts the scored hypopneas again under four desaturation and arousal rules and turns the counts
 * into hourly indices for total sleep, REM and NREM. DoCalculate takes the events from the
 * respiratory module and their saturation drops from the oximetry module, pairs the two lists by
 * position and fills the figures. DoGetAnalysisResults writes these as answers, while DoDBGetValue
 * reads the event lists directly, one row per event. Both depend on what DoCalculate left behind,
 * and ResetResults clears it to NaN and null. The rule and state enums index the tables and
 * figures, so their orders must agree.
 */
#include "analysis/sleep/EDFplusHypopneaRuleAnalysis.h"

#include <vector>

#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/HPDateTime.h"

namespace hypnova {

namespace {

// The names of the rules in the answers' ids, in the order of THypopneaRule.
constexpr const char* kRuleIds[hrCount] = {"3", "3A", "4", "4A"};
// Same order as the arrays "in" and "times" in DoCalculate, because one state index runs through
// all three.
constexpr const char* kStateSuffixes[THypopneaRulesModule::rsCount] = {"_tst", "_REM", "_NREM"};

// A setting's names: the AASM's and ours.
struct TRuleName {
    // The spelling SetScoredHypopneaRule stores and reports, whatever blanks surrounded the user's
    // text.
    const char* Setting;
    // Several settings may share a rule: "1A" and "3A" both give hr3A and so count alike,
    // differing only in the name and statement shown.
    THypopneaRule Rule;
    const char* Statement;
};
constexpr TRuleName kRuleNames[] = {
    {"1A", hr3A, "Hypopneas scored by AASM rule 1A: \u2265 3 % desaturation or an arousal"},
    {"1B", hr4, "Hypopneas scored by AASM rule 1B: \u2265 4 % desaturation"},
    {"3", hr3, "Hypopneas scored with \u2265 3 % desaturation"},
    {"3A", hr3A, "Hypopneas scored with \u2265 3 % desaturation or an arousal"},
    {"4", hr4, "Hypopneas scored with \u2265 4 % desaturation"},
    {"4A", hr4A, "Hypopneas scored with \u2265 4 % desaturation or an arousal"},
};

// Returns a pointer into the static table, so it stays valid and needs no release. Blank and
// unknown texts both give nullptr; callers that must tell them apart test for blank first.
const TRuleName* FindRuleName(std::string_view AText) {
    const std::string text = Trim(std::string(AText));
    for (const TRuleName& name : kRuleNames)
        if (SameText(text, name.Setting))
            return &name;
    return nullptr;
}

// The arousal is an alternative to the drop, not an extra condition. A hypopnea with a 3 % drop
// and an arousal meets hr3, hr3A and hr4A, but not hr4.
bool Meets(const TRespiratoryEvent& AEvent, const TEventDesaturation& ADesaturation, THypopneaRule ARule) {
    return ADesaturation.AtLeast(RuleThreshold(ARule)) || (RuleTakesArousal(ARule) && AEvent.Arousal);
}

// The dataset's fields.
enum TField {
    // The values are positions in kFields, since DoDBGetValue switches on the index of the field
    // name. A new field must go into both at the same place.
    fOnset,
    fOnsetSeconds,
    fKind,
    fDuration,
    fPosition,
    fStage,
    fDepth,
    fBaseline,
    fNadir,
    fArousal
};
constexpr const char* kFields[] = {"Onset", "OnsetSeconds", "Kind",     "Duration", "Position",
                                   "Stage", "Depth",        "Baseline", "Nadir",    "Arousal"};
// Indexed by the event's Column, with "Unknown" at kColUnknown as the last valid place.
constexpr const char* kPositionNames[] = {"Supine", "Prone", "Right", "Left", "Other", "Unknown"};

} // namespace

// Anything but the two 4 % rules gives 3, hrNone included, so callers must exclude hrNone
// themselves before using the result.
int32_t RuleThreshold(THypopneaRule ARule) {
    return ARule == hr4 || ARule == hr4A ? 4 : 3;
}

bool RuleTakesArousal(THypopneaRule ARule) {
    return ARule == hr3A || ARule == hr4A;
}

// Blank text is a valid setting meaning that no rule is stated. Unknown text returns false and
// leaves ARule as it was.
bool ParseHypopneaRule(std::string_view AText, THypopneaRule& ARule) {
    if (Trim(std::string(AText)).empty()) {
        ARule = hrNone;
        return true;
    }
    const TRuleName* name = FindRuleName(AText);
    if (name == nullptr)
        return false;
    ARule = name->Rule;
    return true;
}

std::string HypopneaRuleStatement(std::string_view ASetting) {
    const TRuleName* name = FindRuleName(ASetting);
    return name ? name->Statement : "";
}

// The fields are added in the order of kFields, which makes their index in DBFieldNames equal to
// the TField value.
THypopneaRulesModule::THypopneaRulesModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    SetName("HypopneaRules");
    SetHasDataBase(true);
    SetDBDisplayedName("RespiratoryEvents");
    for (const char* field : kFields)
        DBFieldNames().Add(field);
}

// Parses into a local first, so a refused value leaves both the current rule and its name
// unchanged. A blank value clears both.
bool THypopneaRulesModule::SetScoredHypopneaRule(const std::string& AValue) {
    THypopneaRule rule = hrNone;
    if (!ParseHypopneaRule(AValue, rule))
        return false;
    FRule = rule;
    const TRuleName* name = FindRuleName(AValue);
    FScoredRule = name ? name->Setting : "";
    return true;
}

// NaN means "not determined", as distinct from a count of zero. The rule and its name are
// settings, not results, and survive the reset. With the module pointers cleared, the dataset
// gives no values until the next calculation.
void THypopneaRulesModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    FApneas = nullptr;
    FOximetry = nullptr;
    FFigures = {};
    FDesatCount = {NAN, NAN};
    FODI = {NAN, NAN};
    FMeanDepth = FMeanNadir = FNotSupported = NAN;
    SetDataSetNrRecords(0);
}

bool THypopneaRulesModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    FApneas = Sibling<TSleepApneasModule>();
    FOximetry = Sibling<TOximetryModule>();
    const auto* desaturations = Sibling<TSleepDesaturationsModule>();
    // A missing module is not a failure: the calculation succeeds and the figures stay as reset.
    // The desaturation module is not required here, as only the ODI figures need it.
    if (FApneas == nullptr || FOximetry == nullptr)
        return true;
    const std::vector<TRespiratoryEvent>& events = FApneas->Events();
    // Set before the saturation check, so the events are still listed as rows when no oximetry is
    // available.
    SetDataSetNrRecords(static_cast<int32_t>(events.size()));
    // Entry n belongs to event n; lists of different lengths cannot be paired and are treated like
    // a missing signal.
    const std::vector<TEventDesaturation>& depths = FOximetry->RespiratoryDesaturations();
    // Without a saturation signal nothing is measured, and every figure stays NaN.
    if (FOximetry->UsedSignalLabel().empty() || depths.size() != events.size())
        return true;

    const TCustomHypnogramModule* hypnogram = Hypnogram();
    // The denominators of the indices, in state order. Without a hypnogram the total sleep time is
    // NaN rather than zero.
    const long double times[rsCount] = {hypnogram ? hypnogram->TST() : static_cast<long double>(NAN),
                                        FApneas->ByState(TSleepApneasModule::ssREM).Time,
                                        FApneas->ByState(TSleepApneasModule::ssNREM).Time};
    std::array<int32_t, rsCount> apneas{};
    std::array<std::array<int32_t, rsCount>, hrCount> hypopneas{};
    int32_t measured = 0, notSupported = 0;
    long double depthSum = 0, nadirSum = 0;
    for (size_t e = 0; e < events.size(); ++e) {
        const TRespiratoryEvent& event = events[e];
        const TEventDesaturation& depth = depths[e];
        const TSleepStage* stage = SleepStageOfIndex(event.Stage);
        // The states overlap: an event in REM that lies in the total sleep time counts in both
        // columns. A stage index without a table entry counts as neither REM nor NREM.
        const bool in[rsCount] = {event.InTST, stage != nullptr && stage->REM,
                                  stage != nullptr && stage->NREM};
        // The means of depth and nadir cover respiratory events of every kind during sleep, not
        // just hypopneas, and leave out those without a measured drop.
        if (event.InTST && depth.Measured()) {
            ++measured;
            depthSum += depth.Depth();
            nadirSum += depth.Nadir();
        }
        // Apneas need no desaturation, so they are counted once per state and added to the
        // hypopneas of each rule later.
        if (IsApnea(event.Kind)) {
            for (size_t s = 0; s < rsCount; ++s)
                apneas[s] += in[s] ? 1 : 0;
            continue;
        }
        if (!IsHypopnea(event.Kind))
            continue;
        // The rules are tested independently, so one hypopnea can count under several. A 4 % drop
        // without an arousal counts under all four.
        for (size_t r = 0; r < hrCount; ++r)
            if (Meets(event, depth, static_cast<THypopneaRule>(r)))
                for (size_t s = 0; s < rsCount; ++s)
                    hypopneas[r][s] += in[s] ? 1 : 0;
        // Unsupported: a depth measured below the rule's threshold, and no arousal where one would do.
        if (FRule != hrNone && event.InTST && depth.Measured() && !Meets(event, depth, FRule))
            ++notSupported;
    }
    // The indices as the respiratory module gives its own: only where it found respiratory scoring.
    const bool scored = !std::isnan(FApneas->AHItst()) || !events.empty();
    // The hypopnea counts are stored even where no index is given. With 10 apneas and 20 hypopneas
    // in six hours of sleep, the index is 30 / 6 = 5 per hour.
    for (size_t r = 0; r < hrCount; ++r)
        for (size_t s = 0; s < rsCount; ++s) {
            FFigures[r][s].Hypopneas = hypopneas[r][s];
            if (scored)
                FFigures[r][s].AHI = EventsPerHour(apneas[s] + hypopneas[r][s], times[s]);
        }
    // Without a measured event the means stay NaN, which also avoids dividing by zero.
    if (measured > 0) {
        FMeanDepth = depthSum / measured;
        FMeanNadir = nadirSum / measured;
    }
    // Zero says that the stated rule supports every measured hypopnea; NaN says that no rule was
    // stated.
    if (FRule != hrNone)
        FNotSupported = notSupported;

    // These are the separately scored desaturations, not the drops at respiratory events. They too
    // are paired by position, so the sizes must match.
    if (desaturations != nullptr &&
        FOximetry->ScoredDesaturations().size() == desaturations->Events().size()) {
        // Index 0 counts drops of at least 3 %, index 1 of at least 4 %. Drops of 3 % and 5 %
        // therefore give counts of 2 and 1.
        std::array<int32_t, 2> counts{};
        for (size_t d = 0; d < desaturations->Events().size(); ++d)
            if (desaturations->Events()[d].InTST)
                for (size_t k = 0; k < 2; ++k)
                    counts[k] += FOximetry->ScoredDesaturations()[d].AtLeast(k == 0 ? 3 : 4) ? 1 : 0;
        for (size_t k = 0; k < 2; ++k) {
            FDesatCount[k] = counts[k];
            FODI[k] = EventsPerHour(counts[k], times[rsTST]);
        }
    }
    return true;
}

bool THypopneaRulesModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_Respiratory");
    if (category == nullptr)
        return false;
    for (size_t r = 0; r < hrCount; ++r)
        for (size_t s = 0; s < rsCount; ++s) {
            // Rule and state are joined into the id, as in "AHI3A_REM". Ids use the names in
            // kRuleIds, so a setting of "1A" does not change them.
            const std::string rule = kRuleIds[r], suffix = kStateSuffixes[s];
            SetAnswerFloat(category, "20261216_PSGResp_AHI" + rule + suffix, FFigures[r][s].AHI);
            SetAnswerFloat(category, "20261216_PSGResp_Count_Hyp" + rule + suffix, FFigures[r][s].Hypopneas);
        }
    for (size_t k = 0; k < 2; ++k) {
        const std::string points = k == 0 ? "3" : "4";
        SetAnswerFloat(category, "20261216_PSGResp_ODI" + points + "_tst", FODI[k]);
        SetAnswerFloat(category, "20261216_PSGResp_Count_Desat" + points + "_tst", FDesatCount[k]);
    }
    SetAnswerFloat(category, "20261216_PSGResp_DesatDepthMean_tst", FMeanDepth);
    SetAnswerFloat(category, "20261216_PSGResp_DesatNadirMean_tst", FMeanNadir);
    // Both texts are empty when no rule is stated.
    SetAnswerString(category, "20261216_PSGResp_ScoredHypopneaRule", FScoredRule);
    SetAnswerString(category, "20261216_PSGResp_ScoredHypopneaRuleText", HypopneaRuleStatement(FScoredRule));
    SetAnswerFloat(category, "20261216_PSGResp_Count_HypNotSupported", FNotSupported);
    return true;
}

bool THypopneaRulesModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomSleepModule::DoGetParameterDescriptions(AList);
    // The window lengths come from the oximetry module, so the text leaves them out until a
    // calculation has found it.
    const std::string windows = FOximetry ? " (baseline: highest SpO2 in the " +
                                                FloatToStr(FOximetry->BaselineWindow()) +
                                                " s before the onset; nadir: lowest SpO2 from the onset to " +
                                                FloatToStr(FOximetry->NadirWindow()) + " s after the end)"
                                          : std::string();
    AList.SetValues("AHI3",
                    "Apneas and hypopneas with a desaturation of at least 3 % per hour of sleep" + windows);
    AList.SetValues("AHI3A",
                    "Apneas and hypopneas with a desaturation of at least 3 % or an EEG arousal per hour "
                    "of sleep (AASM rule 1A)");
    AList.SetValues("AHI4",
                    "Apneas and hypopneas with a desaturation of at least 4 % per hour of sleep (AASM rule "
                    "1B)");
    AList.SetValues("AHI4A",
                    "Apneas and hypopneas with a desaturation of at least 4 % or an EEG arousal per hour "
                    "of sleep");
    AList.SetValues("ODI3, ODI4",
                    "Scored desaturations during sleep with a drop of at least 3 % / 4 % (highest SpO2 "
                    "before the onset to lowest within the desaturation) per hour of sleep");
    AList.SetValues("Unsupported",
                    "Scored hypopneas during sleep whose measured desaturation is below the threshold "
                    "of the rule the scorers applied, without an arousal where the rule accepts one");
    AList.SetValues(
        "Hypopnea rule",
        FScoredRule.empty()
            ? std::string("The rule by which the hypopneas were scored is not stated (the setting "
                          "ScoredHypopneaRule of the Respiratory section)")
            : HypopneaRuleStatement(FScoredRule));
    return true;
}

// Rows follow the respiratory module's events. Before a calculation, or for a row out of range,
// the value is empty.
TVariant THypopneaRulesModule::DoDBGetValue(const std::string& AVarName, int32_t ARecNo) {
    if (FApneas == nullptr || ARecNo < 0 || static_cast<size_t>(ARecNo) >= FApneas->Events().size())
        return {};
    const TRespiratoryEvent& event = FApneas->Events()[static_cast<size_t>(ARecNo)];
    // The depth where the oximetry module measured one (it lists every event, or none).
    TEventDesaturation depth;
    if (FOximetry != nullptr && static_cast<size_t>(ARecNo) < FOximetry->RespiratoryDesaturations().size())
        depth = FOximetry->RespiratoryDesaturations()[static_cast<size_t>(ARecNo)];
    // Turns NaN into an empty value, so that an undetermined number does not appear in the dataset
    // as a figure.
    auto number = [](long double AValue) { return std::isnan(AValue) ? TVariant() : TVariant(AValue); };
    switch (DBFieldNames().IndexOf(AVarName)) {
    // The absolute time, built from the file's start and the onset in seconds; empty without an
    // open file or a start time.
    case fOnset: {
        TEDFplusFile* file = EDFplusFile();
        const IHPDateTime start = file ? file->TAL().FileStartDateTime() : IHPDateTime();
        return start ? TVariant(static_cast<long double>(CopyHPDateTime(start, event.Onset)->DateTime()))
                     : TVariant();
    }
    case fOnsetSeconds:
        return event.Onset;
    case fKind:
        return TCustomEDFplusAnnotations::ValueToStr(ValueOf(event.Kind));
    case fDuration:
        return event.Duration;
    case fPosition:
        // The range check keeps an unexpected column from reading past the name table.
        return std::string(event.Column >= 0 && event.Column <= kColUnknown
                               ? kPositionNames[static_cast<size_t>(event.Column)]
                               : "Unknown");
    case fStage: {
        const TSleepStage* stage = SleepStageOfIndex(event.Stage);
        return std::string(stage ? stage->HypnogramLabel : "");
    }
    case fDepth:
        return number(depth.Depth());
    case fBaseline:
        return number(depth.Baseline());
    case fNadir:
        return number(depth.Nadir());
    case fArousal:
        return std::string(event.Arousal ? "Y" : "N");
    default:
        return {};
    }
}

} // namespace hypnova

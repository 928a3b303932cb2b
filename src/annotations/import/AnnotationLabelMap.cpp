#include "annotations/import/AnnotationLabelMap.h"

#include "common/StrUtils.h"

namespace hypnova {

namespace {

struct TLabel {
    const char* Label;
    const char* Text;
};

// Stage spellings of every tool: AASM, R&K, the short and the long forms.
constexpr TLabel kStageSpellings[] = {
    {"W", "Sleep stage W"},
    {"Wake", "Sleep stage W"},
    {"Awake", "Sleep stage W"},
    {"Stage W", "Sleep stage W"},
    {"SlpStgW", "Sleep stage W"},
    {"N1", "Sleep stage N1"},
    {"N2", "Sleep stage N2"},
    {"N3", "Sleep stage N3"},
    {"Stage N1", "Sleep stage N1"},
    {"Stage N2", "Sleep stage N2"},
    {"Stage N3", "Sleep stage N3"},
    {"S1", "Sleep stage 1"},
    {"S2", "Sleep stage 2"},
    {"S3", "Sleep stage 3"},
    {"S4", "Sleep stage 4"},
    {"SlpStg1", "Sleep stage 1"},
    {"SlpStg2", "Sleep stage 2"},
    {"SlpStg3", "Sleep stage 3"},
    {"SlpStg4", "Sleep stage 4"},
    {"SlpStgR", "Sleep stage R"},
    {"Stage 1", "Sleep stage 1"},
    {"Stage 2", "Sleep stage 2"},
    {"Stage 3", "Sleep stage 3"},
    {"Stage 4", "Sleep stage 4"},
    {"Stage 1 sleep", "Sleep stage 1"},
    {"Stage 2 sleep", "Sleep stage 2"},
    {"Stage 3 sleep", "Sleep stage 3"},
    {"Stage 4 sleep", "Sleep stage 4"},
    {"Stage 1 sleep|1", "Sleep stage 1"},
    {"Stage 2 sleep|2", "Sleep stage 2"},
    {"Stage 3 sleep|3", "Sleep stage 3"},
    {"Stage 4 sleep|4", "Sleep stage 4"},
    {"Wake|0", "Sleep stage W"},
    {"REM sleep|5", "Sleep stage R"},
    {"R", "Sleep stage R"},
    {"REM", "Sleep stage R"},
    {"REM sleep", "Sleep stage R"},
    {"Stage R", "Sleep stage R"},
    {"MT", "Movement time"},
    {"Movement", "Movement time"},
    {"Unscored", "Sleep stage ?"},
    {"?", "Sleep stage ?"},
};

// The CSV export of a commercial scoring application, in French and in English.
constexpr TLabel kScoringCSV[] = {
    {"A. Obstructive", "Obstructive apnea"},
    {"A. Centrale", "Central apnea"},
    {"A. Central", "Central apnea"},
    {"A. Mixte", "Mixed apnea"},
    {"A. Mixed", "Mixed apnea"},
    {"Hypopnée", "Hypopnea"},
    {"Hypopnea", "Hypopnea"},
    {"Désat", "Desaturation"},
    {"Desat", "Desaturation"},
    {"Micro-éveil", "EEG arousal"},
    {"Arousal", "EEG arousal"},
    {"MJ", "Limb movement"},
    {"LM", "Limb movement"},
    {"Dos", "Supine"},
    {"Supine", "Supine"},
    {"Gauche", "Left"},
    {"Left", "Left"},
    {"Droite", "Right"},
    {"Right", "Right"},
    {"Ventre", "Prone"},
    {"Prone", "Prone"},
    {"Debout", "Upright"},
    {"Upright", "Upright"},
    {"Éveil", "Sleep stage W"},
};

// Compumedics Profusion event names, as NSRR documents them.
constexpr TLabel kProfusion[] = {
    {"SpO2 desaturation", "Desaturation"},
    {"Arousal (ASDA)", "EEG arousal"},
    {"Arousal ()", "EEG arousal"},
    {"Arousal (STANDARD)", "EEG arousal"},
    {"Arousal (Standard)", "EEG arousal"},
    {"ASDA arousal", "EEG arousal"},
    {"Arousal", "EEG arousal"},
    {"Limb Movement (Left)", "Limb movement@@EMG LAT"},
    {"Limb Movement (Right)", "Limb movement@@EMG RAT"},
    {"PLM (Left)", "Limb movement@@EMG LAT"},
    {"PLM (Right)", "Limb movement@@EMG RAT"},
    {"Cheyne Stokes Breathing", "CS breathing"},
    {"Respiratory effort related arousal", "RERA"},
};

// Luna's class names, as its documentation and the annotations it makes of NSRR files spell them.
constexpr TLabel kLuna[] = {
    {"NREM1", "Sleep stage 1"},
    {"NREM2", "Sleep stage 2"},
    {"NREM3", "Sleep stage 3"},
    {"NREM4", "Sleep stage 4"},
    {"lights_off", "Lights off"},
    {"lights_on", "Lights on"},
    {"apnea_obstructive", "Obstructive apnea"},
    {"apnea_central", "Central apnea"},
    {"apnea_mixed", "Mixed apnea"},
    {"apnea", "Apnea"},
    {"hypopnea", "Hypopnea"},
    {"desat", "Desaturation"},
    {"arousal", "EEG arousal"},
    {"arousal_standard", "EEG arousal"},
    {"arousal_spontaneous", "EEG arousal"},
    {"arousal_respiratory", "EEG arousal"},
    {"arousal_lm", "EEG arousal"},
    {"artifact_SpO2", "SpO2 artifact"},
    {"lm", "Limb movement"},
};

// BIDS sleep events: the numeric stage codes of the BIDS sleep convention.
constexpr TLabel kStageCodes[] = {
    {"0", "Sleep stage W"},  {"1", "Sleep stage N1"}, {"2", "Sleep stage N2"},
    {"3", "Sleep stage N3"}, {"4", "Sleep stage R"},  {"5", "Sleep stage R"},
};

// Our texts stay as they are.
constexpr const char* kOwnTexts[] = {
    "Sleep stage W",
    "Sleep stage 1",
    "Sleep stage 2",
    "Sleep stage 3",
    "Sleep stage 4",
    "Sleep stage R",
    "Sleep stage N1",
    "Sleep stage N2",
    "Sleep stage N3",
    "Sleep stage ?",
    "Movement time",
    "Lights off",
    "Lights on",
    "Obstructive apnea",
    "Central apnea",
    "Mixed apnea",
    "Apnea",
    "Hypopnea",
    "Obstructive hypopnea",
    "Central hypopnea",
    "RERA",
    "Periodic breathing",
    "CS breathing",
    "Hypoventilation",
    "Desaturation",
    "SpO2 artifact",
    "ECG Artifact",
    "EEG arousal",
    "Limb movement",
    "Supine",
    "Left",
    "Right",
    "Prone",
    "Upright",
    "Snoring",
    "Nap starts",
    "Nap ends",
    "Split report",
};

std::string Folded(std::string_view AText) {
    std::string folded(AText);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace

std::vector<std::pair<std::string, std::string>> BuiltInLabelMap(TImportFormat AFormat) {
    std::vector<std::pair<std::string, std::string>> entries;
    auto add = [&](const auto& ATable) {
        for (const TLabel& label : ATable)
            entries.emplace_back(label.Label, label.Text);
    };
    if (AFormat == TImportFormat::ScoringCSV)
        add(kScoringCSV);
    if (AFormat == TImportFormat::Profusion)
        add(kProfusion);
    if (AFormat == TImportFormat::Luna)
        add(kLuna);
    // Not Luna's: its numeric stages (1 W, 0 R, -1 to -3 N1 to N3) say otherwise, and its files write
    // stages as words; a number there stays a label of its own.
    if (AFormat == TImportFormat::BIDS)
        add(kStageCodes);
    add(kStageSpellings);
    return entries;
}

TAnnotationLabelMap::TAnnotationLabelMap(TImportFormat AFormat) {
    for (const char* text : kOwnTexts)
        AddBuiltIn(text, text);
    for (const auto& [label, text] : BuiltInLabelMap(AFormat))
        AddBuiltIn(label, text);
}

void TAnnotationLabelMap::AddBuiltIn(std::string_view ALabel, std::string_view AText) {
    // The first entry of a label wins: a format's own map comes before the common spellings.
    FExact.emplace(std::string(ALabel), std::string(AText));
    FFolded.emplace(Folded(ALabel), std::string(AText));
}

void TAnnotationLabelMap::Add(const std::string& ALabel, const std::string& AText) {
    FExact[ALabel] = AText;
    FFolded[Folded(ALabel)] = AText;
}

std::optional<std::string> TAnnotationLabelMap::Find(std::string_view ALabel) const {
    const std::string label = Trim(std::string(ALabel));
    if (const auto exact = FExact.find(label); exact != FExact.end())
        return exact->second;
    if (const auto folded = FFolded.find(Folded(label)); folded != FFolded.end())
        return folded->second;
    return std::nullopt;
}

} // namespace hypnova

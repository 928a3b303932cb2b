#include "annotations/import/AnnotationLabelMap.h"

#include "annotations/EDFplusAnnotations.h"
#include "annotations/import/ImportFormats.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// Stage spellings of every tool: AASM, R&K, the short and the long forms.
constexpr TImportLabel kStageSpellings[] = {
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

std::string Folded(std::string_view AText) {
    std::string folded(AText);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace

TAnnotationLabelMap::TAnnotationLabelMap(TImportFormat AFormat) {
    // Our own texts stay as they are, and so does the split marker (matched by its expression, not its
    // code's text).
    for (const std::string& text : VocabularyTexts())
        AddBuiltIn(text, text);
    AddBuiltIn("Split report", "Split report");
    if (const TImportFormatEntry* format = ImportFormatEntry(AFormat)) {
        for (const TImportLabel& label : format->Labels)
            AddBuiltIn(label.Label, label.Text);
        FConceptLabels = format->ConceptLabels;
    }
    for (const TImportLabel& label : kStageSpellings)
        AddBuiltIn(label.Label, label.Text);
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
    const std::string label(TrimView(ALabel));
    if (const std::optional<std::string> text = FindWhole(label))
        return text;
    // A concept "Name|Label" no map knows whole is found by its name.
    if (const size_t bar = label.find('|'); FConceptLabels && bar != std::string::npos)
        return FindWhole(Trim(label.substr(0, bar)));
    return std::nullopt;
}

std::optional<std::string> TAnnotationLabelMap::FindWhole(const std::string& ALabel) const {
    if (const auto exact = FExact.find(ALabel); exact != FExact.end())
        return exact->second;
    if (const auto folded = FFolded.find(Folded(ALabel)); folded != FFolded.end())
        return folded->second;
    return std::nullopt;
}

} // namespace hypnova

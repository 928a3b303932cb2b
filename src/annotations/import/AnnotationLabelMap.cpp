#include "annotations/import/AnnotationLabelMap.h"

#include <map>
#include <mutex>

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

void AddBuiltIn(TAnnotationLabelMap::TEntries& AEntries, std::string_view ALabel, std::string_view AText) {
    // The first entry of a label wins: a format's own map comes before the common spellings.
    AEntries.Exact.emplace(std::string(ALabel), std::string(AText));
    AEntries.Folded.emplace(Folded(ALabel), std::string(AText));
}

TAnnotationLabelMap::TEntries MakeBuiltIn(const TImportFormatEntry* AFormat) {
    TAnnotationLabelMap::TEntries entries;
    // Our own texts stay as they are, and so does the split marker (matched by its expression, not its
    // code's text).
    for (const std::string& text : VocabularyTexts())
        AddBuiltIn(entries, text, text);
    AddBuiltIn(entries, "Split report", "Split report");
    if (AFormat != nullptr)
        for (const TImportLabel& label : AFormat->Labels)
            AddBuiltIn(entries, label.Label, label.Text);
    for (const TImportLabel& label : kStageSpellings)
        AddBuiltIn(entries, label.Label, label.Text);
    return entries;
}

// The built-in entries of a format, made at its first import (a few hundred): an import of a small night
// would otherwise spend much of its time making them. Kept for the process, each where it was made.
const TAnnotationLabelMap::TEntries& BuiltInEntries(TImportFormat AFormat) {
    static std::mutex mutex;
    static std::map<TImportFormat, TAnnotationLabelMap::TEntries> made;
    const std::lock_guard<std::mutex> lock(mutex);
    auto at = made.find(AFormat);
    if (at == made.end())
        at = made.emplace(AFormat, MakeBuiltIn(ImportFormatEntry(AFormat))).first;
    return at->second;
}

} // namespace

TAnnotationLabelMap::TAnnotationLabelMap(TImportFormat AFormat) : FBuiltIn(&BuiltInEntries(AFormat)) {
    if (const TImportFormatEntry* format = ImportFormatEntry(AFormat))
        FConceptLabels = format->ConceptLabels;
}

void TAnnotationLabelMap::Add(const std::string& ALabel, const std::string& AText) {
    FUser.Exact[ALabel] = AText;
    FUser.Folded[Folded(ALabel)] = AText;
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
    // The user's entries override the built-in ones, as written and folded alike.
    for (const TEntries* entries : {&FUser, FBuiltIn})
        if (const auto exact = entries->Exact.find(ALabel); exact != entries->Exact.end())
            return exact->second;
    const std::string folded = Folded(ALabel);
    for (const TEntries* entries : {&FUser, FBuiltIn})
        if (const auto found = entries->Folded.find(folded); found != entries->Folded.end())
            return found->second;
    return std::nullopt;
}

} // namespace hypnova

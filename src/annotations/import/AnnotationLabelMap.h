// How the labels of other programs' files become our annotation texts: one table of built-in maps, one per
// format (the CSV export's French and English labels, BIDS stage codes, Luna's class names, ...) and one of
// the common stage spellings every format shares, and the user's own entries from the program settings, which
// add to them or override them. A label is found as written, else with ASCII letter case ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "annotations/import/ImportedNight.h"

namespace hypnova {

class TAnnotationLabelMap {
public:
    // The built-in maps of AFormat and the common stage spellings.
    explicit TAnnotationLabelMap(TImportFormat AFormat);

    // A user's entry: ALabel becomes AText ("" drops the label's events), over any built-in entry.
    void Add(const std::string& ALabel, const std::string& AText);
    // Our text for ALabel, nullopt when no map knows it. Our own texts map to themselves.
    std::optional<std::string> Find(std::string_view ALabel) const;

private:
    void AddBuiltIn(std::string_view ALabel, std::string_view AText);

    std::unordered_map<std::string, std::string> FExact, FFolded;
};

// The built-in entries of a format, in their order, for the README and the tests: label and text.
std::vector<std::pair<std::string, std::string>> BuiltInLabelMap(TImportFormat AFormat);

} // namespace hypnova

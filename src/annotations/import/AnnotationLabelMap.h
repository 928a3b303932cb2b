// How the labels of other programs' files become our annotation texts: our own texts, the format's built-in
// map (in the format table: the CSV export's French and English labels, BIDS stage codes, NSRR's concepts,
// Luna's class names, ...), the stage spellings every format shares, and the user's own entries from the
// program settings, which add to them or override them. A label is found as written, else with ASCII letter
// case ignored; an NSRR concept "Name|Label" also by its name.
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

    // A label's text as written and with letter case ignored.
    struct TEntries {
        std::unordered_map<std::string, std::string> Exact, Folded;
    };

private:
    std::optional<std::string> FindWhole(const std::string& ALabel) const;

    // The built-in entries of the format, made once for the process and shared; the user's over them.
    const TEntries* FBuiltIn = nullptr;
    TEntries FUser;
    bool FConceptLabels = false;
};

} // namespace hypnova

// The fixed vocabularies of the EDF+ standard (signal types, standard dimensions, ECG leads, base units,
// prefixes) and the text functions on signal labels, units and linked-signal annotation texts.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace hypnova {

inline constexpr int kSignalTypeUnknown = 24;

struct TEDFSignalTypeInfo {
    const char* Word;
    std::array<const char*, 3> Dimensions; // empty texts where the type has fewer
};

// The 25 signal types in index order (the last is "Unknown").
const std::array<TEDFSignalTypeInfo, 25>& SignalTypes();
// The distinct standard dimensions in order of first appearance (15 entries).
const std::array<const char*, 15>& StandardDimensions();
const std::array<const char*, 22>& ECGLeads();
const std::array<const char*, 17>& BaseUnits();
// The prefix characters in table order: "yzafpnumcd DHKMGTPEZY".
inline constexpr std::string_view kUnitPrefixes = "yzafpnumcd DHKMGTPEZY";

// The first type word the label begins with (ASCII case ignored); 24 when none.
int SignalTypeIndex(std::string_view ALabel);
// Removes the type word from the label and from terms after a sign ("EEG C3-EEG A1" -> "C3-A1").
int StripSignalType(std::string& ALabel);
bool IsStandardSignalLabel(const std::string& ALabel);
// Reduces a sum of signed, optionally weighted terms to one term per name ("(C3-A1)-(C4-A1)" -> "C3-C4").
std::string SimplifyDerivation(const std::string& AText);
// "+(EEG C3)-(EEG A1)" -> "EEG C3-A1" when every bracketed part has the same type; else the text.
std::string CombineTypedDerivation(const std::string& AText);
std::string NormalizeSignalLabel(const std::string& ALabel);

// The prefix character of a unit ("uV" -> 'u', "kOhm" -> 'K'), or '\0' for none.
char UnitPrefix(std::string_view AUnit);
double PrefixFactor(char APrefix);
std::string BaseUnit(std::string_view AUnit);
bool SameBaseUnit(std::string_view AUnit1, std::string_view AUnit2);

// An annotation text split at its first "@@": the kind before it, the signal label after it.
std::string StripLinkedSignalLabel(std::string_view AText);
std::string GetLinkedSignalLabel(std::string_view AText);

} // namespace hypnova

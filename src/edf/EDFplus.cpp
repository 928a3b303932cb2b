/*
 * Recognises, simplifies and compares the signal labels and physical units of EDF+ headers. A
 * label passes from its leading type word, found in a table, to the derivation behind it, which is
 * reduced to a sum of weighted names and written back; NormalizeSignalLabel chooses between this
 * path and the one for bracketed, typed parts. Units are split into a prefix and a base unit, so
 * that two signals can be compared regardless of scale. The functions share constant tables but no
 * changing state, and text they can't interpret is generally handed back as it came.
 */
#include "edf/EDFplus.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// The position of an entry is its type index, and IsStandardSignalLabel relies on 9 being EEG and
// 10 being ECG. Inserting or moving entries means changing those cases too.
constexpr std::array<TEDFSignalTypeInfo, 25> kSignalTypes{{
    {"Dist", {"m", "", ""}},
    {"Area", {"m^2", "", ""}},
    {"Vol", {"m^3", "", ""}},
    {"Dur", {"s", "", ""}},
    {"Vel", {"m/s", "", ""}},
    {"Mass", {"g", "", ""}},
    {"Angle", {"rad", "deg", ""}},
    {"%", {"%", "", ""}},
    {"Value", {"", "", ""}},
    {"EEG", {"V", "", ""}},
    {"ECG", {"V", "", ""}},
    {"EOG", {"V", "", ""}},
    {"ERG", {"V", "", ""}},
    {"EMG", {"V", "", ""}},
    {"MEG", {"V", "", ""}},
    {"MCG", {"V", "", ""}},
    {"EP", {"V", "", ""}},
    {"Temp", {"K", "degC", "degF"}},
    {"Resp", {"", "", ""}},
    {"SaO2", {"%", "", ""}},
    {"Light", {"", "", ""}},
    {"Sound", {"", "", ""}},
    {"Sound SPL", {"dBA", "dBC", ""}},
    {"Event", {"", "", ""}},
    {"Unknown", {"", "", ""}},
}};

constexpr std::array<const char*, 15> kStandardDimensions{
    "m", "m^2", "m^3", "s", "m/s", "g", "rad", "deg", "%", "V", "K", "degC", "degF", "dBA", "dBC"};

constexpr std::array<const char*, 22> kECGLeads{"I",  "II", "III", "aVR", "aVL",  "aVF", "V1",  "V2",
                                                "V3", "V4", "V5",  "V6",  "-aVR", "V2R", "V3R", "V4R",
                                                "V7", "V8", "V9",  "X",   "Y",    "Z"};

// Units that UnitPrefix must take whole. Without this list the first letter of a longer unit such
// as "dB" could be mistaken for a prefix.
constexpr std::array<const char*, 17> kBaseUnits{"m", "m^2", "m^3",  "s",    "m/s", "g",   "rad", "deg", "V",
                                                 "A", "K",   "degC", "degF", "dB",  "dBA", "Pa",  "PaA"};

// Runs parallel to kUnitPrefixes: the factor of a prefix stands at the same position, so the two
// must be changed together.
constexpr std::array<double, 21> kPrefixFactors{1e-24, 1e-21, 1e-18, 1e-15, 1e-12, 1e-9, 1e-6,
                                                1e-3,  1e-2,  1e-1,  1,     1e1,   1e2,  1e3,
                                                1e6,   1e9,   1e12,  1e15,  1e18,  1e21, 1e24};

// Signs that end a name are kept out of the arithmetic under these codes.
constexpr char kProtectedPlus = '\x01';
constexpr char kProtectedMinus = '\x02';

constexpr bool IsSign(char c) {
    return c == '+' || c == '-';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Cuts the text at signs and brackets and checks each piece. A piece may be blank, or must start
// with a letter and go on with letters and digits: "C3-(A1+A2)" passes, "C3-1" and "2*C3" don't.
// Whether the brackets pair up isn't checked here.
bool IsStandardEEGRemainder(const std::string& ARemainder) {
    std::string piece;
    auto pieceOk = [](const std::string& APiece) {
        const std::string trimmed = Trim(APiece);
        if (trimmed.empty())
            return true;
        if (!IsAsciiLetter(trimmed[0]))
            return false;
        return std::all_of(trimmed.begin(), trimmed.end(),
                           [](char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); });
    };
    for (const char c : ARemainder) {
        if (c == '+' || c == '-' || c == '(' || c == ')') {
            if (!pieceOk(piece))
                return false;
            piece.clear();
        } else {
            piece += c;
        }
    }
    // No delimiter follows the last piece, so the loop hasn't checked it yet.
    return pieceOk(piece);
}

// Step 4: protect the signs that end a name ("Pos+" in "Pos+-Neg").
void ProtectTrailingSigns(std::string& W) {
    // A sign belongs to the name before it when no name or opening bracket can follow: at the end
    // of the text, before a closing bracket or before another sign.
    auto endsName = [&](size_t i) {
        return i + 1 == W.size() || W[i + 1] == ')' || W[i + 1] == '+' || W[i + 1] == '-';
    };
    // In "Pos+-Neg" the plus is followed by a sign and gets its code, while the minus is followed
    // by N and remains an operator. The codes aren't signs to IsSign, so later steps treat them as
    // part of the name.
    for (size_t i = 0; i < W.size(); ++i)
        if (W[i] == '+' && endsName(i))
            W[i] = kProtectedPlus;
    for (size_t i = 0; i < W.size(); ++i)
        if (W[i] == '-' && endsName(i))
            W[i] = kProtectedMinus;
}

// Step 5: remove the brackets innermost first, distributing a minus in front of them, merging double signs.
void RemoveBrackets(std::string& W) {
    // The first closing bracket and the nearest opening one before it form an innermost pair. Each
    // pass removes a closing bracket, even one without a partner, so the loop ends.
    for (size_t close = W.find(')'); close != std::string::npos; close = W.find(')')) {
        const size_t open = close == 0 ? std::string::npos : W.rfind('(', close - 1);
        // In "A-(B-C)" the inner minus is turned into a plus, and dropping the brackets then gives
        // "A-B+C". B needs no change, since it now stands directly behind the outer minus.
        if (open != std::string::npos && open > 0 && W[open - 1] == '-')
            for (size_t i = open + 1; i < close; ++i)
                if (IsSign(W[i]))
                    W[i] = W[i] == '+' ? '-' : '+';
        W.erase(close, 1);
        if (open != std::string::npos)
            W.erase(open, 1);
        // Dropping brackets can bring two signs together: "A+(-B)" becomes "A+-B", and the unlike
        // signs merge into the minus of "A-B".
        for (size_t i = 0; i + 1 < W.size(); ++i) {
            if (IsSign(W[i]) && IsSign(W[i + 1])) {
                W[i] = W[i] == W[i + 1] ? '+' : '-';
                W.erase(i + 1, 1);
            }
        }
    }
}

struct TTerm {
    std::string Name;
    int64_t Weight;
};

// Step 6: the signed terms of W (positions 1-based as in the rule they follow).
std::vector<TTerm> SplitTerms(const std::string& W) {
    // In "C3-A1" the first term starts at b = 1 and its end is e = 2, just before the sign at 3.
    // The next b is e + 2 = 4, which skips the sign, and at(b - 1) then tells that A1 is negative.
    std::vector<TTerm> terms;
    const auto length = static_cast<int64_t>(W.size());
    auto at = [&](int64_t APosition) { return W[static_cast<size_t>(APosition - 1)]; };
    int64_t b = (length > 0 && IsSign(at(1))) ? 2 : 1;
    while (b <= length) {
        int64_t e = b;
        while (e <= length && !IsSign(at(e)))
            ++e;
        // Of two signs in a row the first is kept as the end of the name and the second is the
        // operator. The bound keeps at(e + 1) inside the text.
        if (e < length - 1 && IsSign(at(e + 1)))
            ++e;
        if (e < length && IsSign(at(e)))
            --e;
        const int64_t last = std::min(e, length);
        std::string term =
            last >= b ? W.substr(static_cast<size_t>(b - 1), static_cast<size_t>(last - b + 1)) : "";
        // The operator's sign is applied to the weight: "-2*C3" gives C3 with -2. If no integer
        // precedes the star, the text stays part of the name and the weight is 1.
        const bool negative = b > 1 && at(b - 1) == '-';
        // Step 7: an integer weight before the first '*'.
        int64_t weight = 1;
        const size_t star = term.find('*');
        int32_t value = 0;
        if (star != std::string::npos && TryStrToInt(std::string_view(term).substr(0, star), value) &&
            value > -2147483647) {
            weight = value;
            term = term.substr(star + 1);
        }
        terms.push_back({term, negative ? -weight : weight});
        b = e + 2;
    }
    return terms;
}

} // namespace

const std::array<TEDFSignalTypeInfo, 25>& SignalTypes() {
    return kSignalTypes;
}

const std::array<const char*, 15>& StandardDimensions() {
    return kStandardDimensions;
}

const std::array<const char*, 22>& ECGLeads() {
    return kECGLeads;
}

const std::array<const char*, 17>& BaseUnits() {
    return kBaseUnits;
}

// The first word in table order that begins the label wins. No space is required after it, so
// "EEGFpz" counts as EEG too.
int SignalTypeIndex(std::string_view ALabel) {
    for (int i = 0; i < kSignalTypeUnknown; ++i)
        if (StartsText(kSignalTypes[static_cast<size_t>(i)].Word, ALabel))
            return i;
    return kSignalTypeUnknown;
}

int StripSignalType(std::string& ALabel) {
    const int index = SignalTypeIndex(ALabel);
    if (index == kSignalTypeUnknown)
        return index;
    const std::string word = kSignalTypes[static_cast<size_t>(index)].Word;
    ALabel.erase(0, word.size());
    ALabel.erase(0, ALabel.find_first_not_of(' ') == std::string::npos ? ALabel.size()
                                                                       : ALabel.find_first_not_of(' '));
    // Removes repetitions of the type word that directly follow a sign, together with the spaces
    // behind them: "EEG Fpz-EEG Cz" has become "Fpz-EEG Cz" here and ends as "Fpz-Cz". The first
    // occurrence elsewhere ends the search.
    size_t from = 0;
    while (true) {
        const size_t at = ALabel.find(word, from);
        if (at == std::string::npos || at == 0 || !IsSign(ALabel[at - 1]))
            break;
        ALabel.erase(at, word.size());
        while (at + 1 < ALabel.size() && ALabel[at] == ' ')
            ALabel.erase(at, 1);
        from = at;
    }
    return index;
}

bool IsStandardSignalLabel(const std::string& ALabel) {
    std::string stripped = ALabel;
    // Only EEG and ECG labels have the rest examined: EEG needs well-formed electrode names, ECG a
    // listed lead or nothing. For the other known types the leading word is enough.
    switch (StripSignalType(stripped)) {
    case 9:
        return IsStandardEEGRemainder(stripped);
    case 10: {
        const std::string lead = Trim(stripped);
        return lead.empty() || std::any_of(kECGLeads.begin(), kECGLeads.end(),
                                           [&](const char* name) { return SameText(name, lead); });
    }
    case kSignalTypeUnknown:
        return false;
    default:
        return true;
    }
}

// Reduces a derivation algebraically. "(C3-A1)-(Cz-A1)" loses its brackets as "C3-A1-Cz+A1", the
// weights of A1 add up to 0, and "C3-Cz" remains. Blank text and text with unequal numbers of
// opening and closing brackets are returned unchanged.
std::string SimplifyDerivation(const std::string& AText) {
    if (Trim(AText).empty())
        return AText;
    std::string W;
    std::copy_if(AText.begin(), AText.end(), std::back_inserter(W), [](char c) { return c != ' '; });
    if (std::count(W.begin(), W.end(), '(') != std::count(W.begin(), W.end(), ')'))
        return AText;
    ProtectTrailingSigns(W);
    RemoveBrackets(W);

    std::vector<std::pair<std::string, int64_t>> sums;
    for (const TTerm& term : SplitTerms(W)) {
        // Names are matched without regard to case, and the spelling met first is the one written
        // out. A linear search keeps the terms in order of appearance.
        auto it = std::find_if(sums.begin(), sums.end(),
                               [&](const auto& entry) { return SameText(entry.first, term.Name); });
        if (it == sums.end())
            sums.emplace_back(term.Name, term.Weight);
        else
            it->second += term.Weight;
    }
    // Terms that cancel out disappear; when all do, as in "C3-C3", the result is empty. With the
    // zeros gone, the tests below only tell positive from negative.
    std::erase_if(sums, [](const auto& entry) { return entry.second == 0; });
    // Brings positive terms to the front so that the result doesn't start with a minus if that can
    // be avoided: "-A1+C3" becomes "C3-A1".
    for (size_t i = 0; i < sums.size(); ++i) {
        if (sums[i].second > 0)
            continue;
        for (size_t k = i + 1; k < sums.size(); ++k) {
            if (sums[k].second >= 0) {
                std::swap(sums[i], sums[k]);
                break;
            }
        }
    }
    std::string result;
    for (const auto& [name, value] : sums) {
        // A weight of 1 or -1 is written as the bare sign. For other weights std::to_string
        // supplies the minus itself, so only the plus is added.
        if (value == 1 || value == -1) {
            result += value > 0 ? '+' : '-';
        } else {
            if (value > 0)
                result += '+';
            result += std::to_string(value);
            result += '*';
        }
        result += name;
    }
    std::replace(result.begin(), result.end(), kProtectedPlus, '+');
    std::replace(result.begin(), result.end(), kProtectedMinus, '-');
    if (!result.empty() && result[0] == '+')
        result.erase(0, 1);
    // If nothing was simplified, the caller's own spelling is kept: "C3 - A1" comes back with its
    // spaces.
    return result == W ? AText : result;
}

// Merges signed, bracketed parts of one type: "+(EEG Fpz-Cz)-(EEG Pz-Cz)" becomes
// "+(Fpz-Cz)-(Pz-Cz)", in which Cz cancels, and ends as "EEG Fpz-Pz". NormalizeSignalLabel takes
// an unchanged text to mean that this didn't apply.
std::string CombineTypedDerivation(const std::string& AText) {
    std::vector<std::string> pieces;
    std::string rest = AText;
    while (!rest.empty()) {
        if (rest.size() >= 4 && IsSign(rest[0]) && rest[1] == '(') {
            const size_t close = rest.find(')');
            const size_t end = close == std::string::npos ? rest.size() : close + 1;
            pieces.push_back(Trim(std::string_view(rest).substr(0, end)));
            rest.erase(0, end);
        } else {
            pieces.push_back(rest);
            rest.clear();
        }
    }
    // Drops the sign and opening bracket in front and one character at the end, which is 3
    // characters in all. Shorter pieces give an empty string, which has no known type.
    auto inner = [](const std::string& APiece) {
        return APiece.size() >= 3 ? APiece.substr(2, APiece.size() - 3) : std::string();
    };
    if (pieces.empty())
        return AText;
    const int type = SignalTypeIndex(inner(pieces[0]));
    if (type == kSignalTypeUnknown)
        return AText;
    // Parts of different types, such as EEG and EOG, can't share one leading word, so the text is
    // left alone.
    for (const std::string& piece : pieces)
        if (SignalTypeIndex(inner(piece)) != type)
            return AText;
    std::string derivation;
    for (const std::string& piece : pieces) {
        std::string text = inner(piece);
        StripSignalType(text);
        derivation += std::string(1, piece.empty() ? ' ' : piece[0]) + "(" + text + ")";
    }
    return std::string(kSignalTypes[static_cast<size_t>(type)].Word) + " " + SimplifyDerivation(derivation);
}

std::string NormalizeSignalLabel(const std::string& ALabel) {
    if (IsStandardSignalLabel(ALabel)) {
        std::string rest = ALabel;
        const int type = StripSignalType(rest);
        // A label that is just the type word has no derivation to simplify.
        if (rest.empty())
            return ALabel;
        return std::string(kSignalTypes[static_cast<size_t>(type)].Word) + " " + SimplifyDerivation(rest);
    }
    // For labels that aren't standard, the typed form is tried first; the plain simplification
    // would treat "EEG Fpz" within brackets as an electrode name.
    const std::string combined = CombineTypedDerivation(ALabel);
    return combined != ALabel ? combined : SimplifyDerivation(ALabel);
}

char UnitPrefix(std::string_view AUnit) {
    const std::string unit = Trim(AUnit);
    if (std::find(kBaseUnits.begin(), kBaseUnits.end(), unit) != kBaseUnits.end() || unit.size() < 2)
        return '\0';
    // A prefix needs a unit behind it, so the second character has to be a letter or '%'. That
    // rules out powers and quotients such as "x^2" or "x/s".
    const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(unit[1])));
    if (second != '%' && !(second >= 'A' && second <= 'Z'))
        return '\0';
    for (const char prefix : kUnitPrefixes) {
        // H and K are accepted in either case, but the table's spelling is returned, which is what
        // PrefixFactor needs to find the factor.
        const bool anyCase = prefix == 'H' || prefix == 'K';
        if (unit[0] == prefix || (anyCase && std::toupper(static_cast<unsigned char>(unit[0])) == prefix))
            return prefix;
    }
    return '\0';
}

double PrefixFactor(char APrefix) {
    const size_t at = kUnitPrefixes.find(APrefix);
    // No prefix and an unknown one both mean a factor of 1, so callers can multiply without
    // testing first.
    return (APrefix == '\0' || at == std::string_view::npos) ? 1.0 : kPrefixFactors[at];
}

std::string BaseUnit(std::string_view AUnit) {
    const std::string unit = Trim(AUnit);
    if (unit.size() <= 1)
        return unit;
    // Standard dimensions are tried before prefixes, so that "deg" stays whole. They match in any
    // case and come back in the table's spelling: "dba" gives "dBA".
    for (const char* dimension : kStandardDimensions)
        if (SameText(dimension, unit))
            return dimension;
    return UnitPrefix(unit) != '\0' ? unit.substr(1) : unit;
}

bool SameBaseUnit(std::string_view AUnit1, std::string_view AUnit2) {
    // Scale is ignored: two units that differ just in a known prefix compare equal, and converting
    // values between them still takes PrefixFactor.
    return BaseUnit(AUnit1) == BaseUnit(AUnit2);
}

std::string StripLinkedSignalLabel(std::string_view AText) {
    // Without "@@" find gives npos and the whole text is returned. "C3@@A1" gives "C3" here and
    // "A1" from GetLinkedSignalLabel.
    return std::string(AText.substr(0, AText.find("@@")));
}

std::string GetLinkedSignalLabel(std::string_view AText) {
    const size_t at = AText.find("@@");
    // The text is split at the first "@@", so a further one stays in the linked label. No link and
    // an empty link both give an empty string.
    return at == std::string_view::npos ? std::string() : std::string(AText.substr(at + 2));
}

} // namespace hypnova

// The combination string: "f:(terms);f:(terms)" parsed into the multiplicity of every signal of every file.
#include "signal/SignalCombination.h"

#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "signal/CombinationSupport.h"

namespace hypnova {

using namespace combination;

namespace {

// Far beyond what an EDF header can hold (four digits of signals): a text cannot make the parse allocate
// without bound.
constexpr int32_t kMaxSignalIndex = 9999;
// Without a file list the outer vector grows to the largest file number named, so this bounds that
// growth too.
constexpr int32_t kMaxFileIndex = 65535;

} // namespace

namespace {

// Each part names a file and its signed signals, and repeats add up: "0:(1+1-2);1:(0)" gives file
// 0 the multiplicities 0, 2, -1 and file 1 the multiplicity 1. On failure AOut may be partly
// filled, so the caller drops it.
bool ParseInto(const std::string& AText, TCustomEDFFilesList* AFiles, TCombinationMultiplicities& AOut) {
    AOut.clear();
    // With a file list the vectors get their final size here, and a signal number beyond them is
    // an error; without one they grow as signals are named.
    if (AFiles) {
        AOut.resize(static_cast<size_t>(AFiles->Count()));
        for (int32_t f = 0; f < AFiles->Count(); ++f)
            AOut[static_cast<size_t>(f)].assign(
                static_cast<size_t>(AFiles->Files(f)->HasFileInfo() ? AFiles->Files(f)->SignalCount() : 0),
                0);
    }
    size_t from = 0;
    while (true) {
        const size_t semicolon = AText.find(';', from);
        const std::string part =
            Trim(AText.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
        const size_t colon = part.find(':');
        // An empty part fails here too, so a trailing semicolon is not accepted.
        if (colon == std::string::npos)
            return false;
        int32_t file = 0;
        if (!TryStrToInt(Trim(part.substr(0, colon)), file) || file < 0 || file > kMaxFileIndex)
            return false;
        if (AFiles && file >= AFiles->Count())
            return false;
        if (!AFiles && static_cast<size_t>(file) >= AOut.size())
            AOut.resize(static_cast<size_t>(file) + 1);
        std::vector<int32_t>& signals = AOut[static_cast<size_t>(file)];
        const std::string terms = part.substr(colon + 1);
        // Blanks are trimmed around the part and around the file number; a blank just before or
        // inside the parentheses makes the text fail.
        if (terms.size() < 2 || terms.front() != '(' || terms.back() != ')')
            return false;
        char sign = '+';
        std::string pending;
        auto apply = [&]() {
            int32_t signal = 0;
            if (!TryStrToInt(pending, signal) || signal < 0 || signal > kMaxSignalIndex)
                return false;
            if (AFiles && signal >= static_cast<int32_t>(signals.size()))
                return false;
            if (!AFiles && static_cast<size_t>(signal) >= signals.size())
                signals.resize(static_cast<size_t>(signal) + 1, 0);
            signals[static_cast<size_t>(signal)] += sign == '+' ? 1 : -1;
            pending.clear();
            return true;
        };
        for (size_t i = 1; i + 1 < terms.size(); ++i) {
            const char c = terms[i];
            if (c >= '0' && c <= '9') {
                pending += c;
            } else if (c == '+' || c == '-') {
                // A sign ends the number before it, which is added under the older sign. Without a
                // number before it, a minus flips the sign and a plus leaves it: in "1--2" signal
                // 2 is added.
                if (!pending.empty()) {
                    if (!apply())
                        return false;
                    sign = c;
                } else if (c == '-') {
                    sign = sign == '+' ? '-' : '+';
                }
            } else {
                return false;
            }
        }
        // The last number has no sign after it to trigger the add.
        if (!pending.empty() && !apply())
            return false;
        if (semicolon == std::string::npos)
            break;
        from = semicolon + 1;
    }
    if (!AFiles)
        return true;
    // One kind for all, annotation signals only added, and something to read.
    TEDFSignalType kind = stUnknown;
    // Signals whose terms cancelled to zero are skipped, so they do not decide the kind; "0:(1-1)"
    // leaves nothing to read and fails at the end.
    for (size_t f = 0; f < AOut.size(); ++f)
        for (size_t s = 0; s < AOut[f].size(); ++s) {
            if (AOut[f][s] == 0)
                continue;
            const bool annotation =
                IsAnnotationSignal(AFiles->Files(static_cast<int32_t>(f)), static_cast<int32_t>(s));
            const TEDFSignalType signalKind = annotation ? stAnnotation : stSamples;
            if ((kind != stUnknown && kind != signalKind) || (annotation && AOut[f][s] < 0))
                return false;
            kind = signalKind;
        }
    return kind != stUnknown;
}

} // namespace

std::optional<TCombinationMultiplicities> ParseCombinationStr(const std::string& AText,
                                                              TCustomEDFFilesList* AFiles) {
    TCombinationMultiplicities multiplicities;
    if (!ParseInto(AText, AFiles, multiplicities))
        return std::nullopt;
    return multiplicities;
}

// A successful parse guarantees that the used signals are of one kind, so the first one with a
// nonzero multiplicity decides. Without a file list, or with text that does not parse, the kind is
// unknown.
TEDFSignalType CombinationSignalType(const std::string& AText, TCustomEDFFilesList* AFiles) {
    const std::optional<TCombinationMultiplicities> parsed =
        AFiles ? ParseCombinationStr(AText, AFiles) : std::nullopt;
    if (!parsed)
        return stUnknown;
    const TCombinationMultiplicities& multiplicities = *parsed;
    for (size_t f = 0; f < multiplicities.size(); ++f)
        for (size_t s = 0; s < multiplicities[f].size(); ++s)
            if (multiplicities[f][s] != 0)
                return IsAnnotationSignal(AFiles->Files(static_cast<int32_t>(f)), static_cast<int32_t>(s))
                           ? stAnnotation
                           : stSamples;
    return stUnknown;
}

} // namespace hypnova

/*
 * Splits a text into tokens, with the walking kept apart from the rules. The base class holds the
 * position and asks ScanToken for the length of the token there; the date and time subclass sets
 * type and text as it measures. TokenizeDateTimeFormat drives that subclass from the first token
 * to the end or to the first undefined one. SetData must come before the walk.
 */
#include "common/Tokenizer.h"

#include <cctype>

#include "common/StrUtils.h"

namespace hypnova {

void TStringTokenizer::SetData(std::string AData) {
    FData = std::move(AData);
    FIndex = 0;
    FTokenStart = 0;
    FToken.clear();
}

bool TStringTokenizer::GetFirstToken() {
    FIndex = 0;
    return GetNextToken();
}

bool TStringTokenizer::GetNextToken() {
    if (FIndex >= FData.size())
        return false;
    const size_t length = ScanToken(FIndex);
    // A length of 0 would leave FIndex where it is and let a loop over the tokens run forever, so
    // it ends the walk.
    if (length == 0)
        return false;
    FTokenStart = FIndex;
    FIndex += length;
    return true;
}

bool TStringTokenizer::GetPrevToken() {
    // Tokens are not remembered, so the walk restarts and stops at the token that ends where the
    // current one starts. In "dd/mm" at "mm" the target is 3: "dd" ends at 2, "/" ends at 3 and
    // becomes current. At the first token nothing changes and the result is false.
    const size_t target = FTokenStart;
    if (target == 0)
        return false;
    FIndex = 0;
    while (GetNextToken())
        if (FIndex >= target)
            return true;
    return false;
}

namespace {

size_t RunLength(const std::string& AText, size_t APosition) {
    // Letter case is ignored, so "Mm" is one run of 2.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(AText[APosition])));
    size_t end = APosition;
    while (end < AText.size() && std::toupper(static_cast<unsigned char>(AText[end])) == letter)
        ++end;
    return end - APosition;
}

// The token type of a run of a letter; fmtUndef for a run the table does not allow.
TDateTimeTokenType RunType(char ALetter, size_t ARun) {
    switch (ALetter) {
    case 'C':
        return ARun == 1 ? fmtC : fmtUndef;
    case 'D':
        // The run length is added to the first type of the letter, so "ddd" gives fmtD + 2 =
        // fmtD3. The D, M and S types must therefore stay consecutive and in rising order in the
        // enum.
        return ARun <= 7 ? static_cast<TDateTimeTokenType>(static_cast<int>(fmtD) + ARun - 1) : fmtUndef;
    case 'H':
        return ARun == 1 ? fmtH : ARun == 2 ? fmtH2 : fmtUndef;
    case 'M':
        // An M run gets an fmtM type whatever stands before it, so "hh:mm" also yields fmtM2.
        return ARun <= 4 ? static_cast<TDateTimeTokenType>(static_cast<int>(fmtM) + ARun - 1) : fmtUndef;
    case 'N':
        return ARun == 1 ? fmtN : ARun == 2 ? fmtN2 : fmtUndef;
    case 'S':
        return ARun <= 5 ? static_cast<TDateTimeTokenType>(static_cast<int>(fmtS) + ARun - 1) : fmtUndef;
    case 'T':
        return ARun == 1 ? fmtT : ARun == 2 ? fmtT2 : fmtUndef;
    case 'Y':
        return ARun == 2 ? fmtY2 : ARun == 4 ? fmtY4 : fmtUndef;
    case 'Z':
        return ARun == 1 ? fmtZ : ARun == 3 ? fmtZ3 : fmtUndef;
    default:
        return fmtUserStr;
    }
}

} // namespace

size_t TDateTimeFormatTokenizer::ScanToken(size_t APosition) {
    const std::string& text = Data();
    const char c = text[APosition];
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    switch (upper) {
    case '"':
    case '\'': {
        // The literal ends at the same kind of quote that opened it, so the other kind may stand
        // inside. The quotes stay in the token, and a literal left open runs to the end of the
        // text.
        const size_t close = text.find(c, APosition + 1);
        const size_t end = close == std::string::npos ? text.size() : close + 1;
        FTokenType = fmtUserStr;
        SetToken(text.substr(APosition, end - APosition));
        return end - APosition;
    }
    case '/':
        FTokenType = fmtDateSep;
        SetToken("/");
        return 1;
    case ':':
        FTokenType = fmtTimeSep;
        SetToken(":");
        return 1;
    case '?':
        FTokenType = fmtSep;
        SetToken("?");
        return 1;
    case 'A': {
        const std::string_view rest(text.data() + APosition, text.size() - APosition);
        static constexpr struct {
            const char* Text;
            TDateTimeTokenType Type;
        } markers[] = {{"AM/PM", fmtAM_PM}, {"A/P", fmtA_P}, {"AMPM", fmtAMPM}};
        for (const auto& marker : markers) {
            if (StartsText(marker.Text, rest)) {
                const size_t length = std::string_view(marker.Text).size();
                FTokenType = marker.Type;
                SetToken(text.substr(APosition, length));
                return length;
            }
        }
        FTokenType = fmtUndef;
        SetToken(std::string(1, c));
        return 1;
    }
    default:
        break;
    }
    // Other characters, such as a space, a digit or "-", become literals one at a time, so two
    // spaces give two tokens.
    if (std::string_view("CDHMNSTYZ").find(upper) == std::string_view::npos) {
        FTokenType = fmtUserStr;
        SetToken(std::string(1, c));
        return 1;
    }
    const size_t run = RunLength(text, APosition);
    FTokenType = RunType(upper, run);
    SetToken(std::string(run, upper));
    return run;
}

std::vector<TDateTimeToken> TokenizeDateTimeFormat(const std::string& AFormat) {
    std::vector<TDateTimeToken> tokens;
    TDateTimeFormatTokenizer tokenizer;
    tokenizer.SetData(AFormat);
    for (bool more = tokenizer.GetFirstToken(); more; more = tokenizer.GetNextToken()) {
        // Added before the test, so a caller can tell a bad format by the type of the last token
        // and show its text.
        tokens.push_back({tokenizer.TokenType(), tokenizer.TokenValue()});
        if (tokenizer.TokenType() == fmtUndef)
            break;
    }
    return tokens;
}

} // namespace hypnova

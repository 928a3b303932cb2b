// Tokenizers: a general text tokenizer and the tokenizer of date and time format texts.
#pragma once

#include <string>
#include <vector>

namespace hypnova {

// The token types of date and time formats; the numbers are stable.
enum class TDateTimeTokenType {
    fmtUndef,
    fmtC,
    fmtD,
    fmtD2,
    fmtD3,
    fmtD4,
    fmtD5,
    fmtD6,
    fmtD7,
    fmtM,
    fmtM2,
    fmtM3,
    fmtM4,
    fmtY2,
    fmtY4,
    fmtH,
    fmtH2,
    fmtN,
    fmtN2,
    fmtS,
    fmtS2,
    fmtS3,
    fmtS4,
    fmtS5,
    fmtZ,
    fmtZ3,
    fmtT,
    fmtT2,
    fmtAM_PM,
    fmtA_P,
    fmtAMPM,
    fmtDateSep,
    fmtTimeSep,
    fmtSep,
    fmtUserStr
};
using enum TDateTimeTokenType;

// Walks a text token by token. Subclasses decide where a token ends.
class TStringTokenizer {
public:
    virtual ~TStringTokenizer() = default;

    const std::string& Data() const { return FData; }
    // Setting the text starts again from its beginning.
    void SetData(std::string AData);

    bool GetFirstToken();
    bool GetNextToken();
    // Scans again from the start up to the token before the current one.
    bool GetPrevToken();

    const std::string& Token() const { return FToken; }

protected:
    // Reads the token that starts at APosition (0-based); returns its length, 0 at the end of the text.
    virtual size_t ScanToken(size_t APosition) = 0;
    void SetToken(std::string AToken) { FToken = std::move(AToken); }

private:
    std::string FData;
    size_t FIndex = 0;      // where the next token starts
    size_t FTokenStart = 0; // where the current token starts
    std::string FToken;
};

class TDateTimeFormatTokenizer : public TStringTokenizer {
public:
    TDateTimeTokenType TokenType() const { return FTokenType; }
    // Letter tokens: their run in upper case; AM/PM markers as written; literals as written.
    const std::string& TokenValue() const { return Token(); }

protected:
    size_t ScanToken(size_t APosition) override;

private:
    TDateTimeTokenType FTokenType = fmtUndef;
};

struct TDateTimeToken {
    TDateTimeTokenType Type;
    std::string Value;
};

// All tokens of a format; stops at the first undefined token, which is included.
std::vector<TDateTimeToken> TokenizeDateTimeFormat(const std::string& AFormat);

} // namespace hypnova

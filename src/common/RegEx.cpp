#include "common/RegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace hypnova {

struct TRegEx::TCompiled {
    pcre2_code* Code = nullptr;
    ~TCompiled() { pcre2_code_free(Code); }
};

namespace {

struct TMatchData {
    explicit TMatchData(const pcre2_code* ACode) : Data(pcre2_match_data_create_from_pattern(ACode, nullptr)) {}
    ~TMatchData() { pcre2_match_data_free(Data); }
    TMatchData(const TMatchData&) = delete;
    TMatchData& operator=(const TMatchData&) = delete;
    pcre2_match_data* Data;
};

}  // namespace

TRegEx::TRegEx(std::string_view APattern) : FPattern(APattern), FCompiled(std::make_unique<TCompiled>()) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    FCompiled->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FPattern.data()), FPattern.size(),
                                    PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &errorCode, &errorOffset, nullptr);
    if (!FCompiled->Code) {
        PCRE2_UCHAR reason[256];
        pcre2_get_error_message(errorCode, reason, sizeof reason);
        throw ERegularExpressionError("Error in regular expression at offset " + std::to_string(errorOffset) +
                                      ": " + reinterpret_cast<const char*>(reason));
    }
}

TRegEx::~TRegEx() = default;
TRegEx::TRegEx(TRegEx&&) noexcept = default;
TRegEx& TRegEx::operator=(TRegEx&&) noexcept = default;

bool TRegEx::IsMatch(std::string_view ASubject) const {
    const TMatchData match(FCompiled->Code);
    return pcre2_match(FCompiled->Code, reinterpret_cast<PCRE2_SPTR>(ASubject.data()), ASubject.size(), 0, 0,
                       match.Data, nullptr) >= 0;
}

std::vector<TRegExMatch> TRegEx::Matches(std::string_view ASubject) const {
    std::vector<TRegExMatch> matches;
    const TMatchData match(FCompiled->Code);
    PCRE2_SIZE offset = 0;
    uint32_t options = 0;
    while (offset <= ASubject.size()) {
        const int rc = pcre2_match(FCompiled->Code, reinterpret_cast<PCRE2_SPTR>(ASubject.data()), ASubject.size(),
                                   offset, options, match.Data, nullptr);
        if (rc < 0) {
            // After an empty match, retry one character further on before giving up.
            if (rc == PCRE2_ERROR_NOMATCH && options != 0 && offset < ASubject.size()) {
                ++offset;
                while (offset < ASubject.size() && (static_cast<unsigned char>(ASubject[offset]) & 0xC0) == 0x80)
                    ++offset;
                options = 0;
                continue;
            }
            break;
        }
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(match.Data);
        matches.push_back({vector[0], std::string(ASubject.substr(vector[0], vector[1] - vector[0]))});
        offset = vector[1];
        options = vector[0] == vector[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
    return matches;
}

}  // namespace hypnova

#include "common/RegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>
#include <mutex>
#include <utility>

#include "common/TextEncoding.h"

namespace hypnova {

namespace {

// A compiled pattern: read-only once made, so objects of any thread share it (each keeps its own match data).
struct TCode {
    pcre2_code* Code = nullptr;
    bool Jit = false;

    TCode() = default;
    TCode(const TCode&) = delete;
    TCode& operator=(const TCode&) = delete;
    ~TCode() { pcre2_code_free(Code); }
};

std::shared_ptr<const TCode> Compile(const std::string& APattern, bool AIgnoreCase) {
    auto code = std::make_shared<TCode>();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(),
                               PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (AIgnoreCase ? PCRE2_CASELESS : 0u),
                               &errorCode, &errorOffset, nullptr);
    if (!code->Code) {
        PCRE2_UCHAR reason[256];
        pcre2_get_error_message(errorCode, reason, sizeof reason);
        throw ERegularExpressionError("Error in regular expression \"" + APattern + "\" at offset " +
                                      std::to_string(errorOffset) + ": " +
                                      reinterpret_cast<const char*>(reason));
    }
    code->Jit = pcre2_jit_compile(code->Code, PCRE2_JIT_COMPLETE) == 0;
    return code;
}

// Every analysis of a batch compiles the same filters: the process keeps the patterns it compiled, up to a
// bound (settings hold a few dozen), so each is compiled once. A pattern that fails is not kept.
std::shared_ptr<const TCode> SharedCode(const std::string& APattern, bool AIgnoreCase) {
    constexpr size_t kMostPatterns = 512;
    static std::mutex lock;
    static std::map<std::pair<std::string, bool>, std::shared_ptr<const TCode>, std::less<>> codes;
    {
        std::lock_guard held(lock);
        if (const auto found = codes.find(std::pair(APattern, AIgnoreCase)); found != codes.end())
            return found->second;
    }
    std::shared_ptr<const TCode> code = Compile(APattern, AIgnoreCase);
    std::lock_guard held(lock);
    if (codes.size() < kMostPatterns)
        codes.try_emplace(std::pair(APattern, AIgnoreCase), code);
    return code;
}

} // namespace

struct TRegEx::TCompiled {
    std::shared_ptr<const TCode> Shared;
    pcre2_match_data* MatchData = nullptr;

    TCompiled() = default;
    TCompiled(const TCompiled&) = delete;
    TCompiled& operator=(const TCompiled&) = delete;
    ~TCompiled() { pcre2_match_data_free(MatchData); }

    int Match(std::string_view ASubject, PCRE2_SIZE AOffset, uint32_t AOptions) const {
        const auto subject = reinterpret_cast<PCRE2_SPTR>(ASubject.data());
        // The JIT fast path skips option checks; it is only valid without per-call options.
        if (Shared->Jit && AOptions == 0)
            return pcre2_jit_match(Shared->Code, subject, ASubject.size(), AOffset, 0, MatchData, nullptr);
        return pcre2_match(Shared->Code, subject, ASubject.size(), AOffset, AOptions, MatchData, nullptr);
    }
};

TRegEx::TRegEx(std::string_view APattern, bool AIgnoreCase) : FPattern(APattern), FIgnoreCase(AIgnoreCase) {}

TRegEx::~TRegEx() = default;
TRegEx::TRegEx(TRegEx&&) noexcept = default;
TRegEx& TRegEx::operator=(TRegEx&&) noexcept = default;

const TRegEx::TCompiled& TRegEx::Compiled() const {
    if (FCompiled)
        return *FCompiled;
    auto compiled = std::make_unique<TCompiled>();
    compiled->Shared = SharedCode(FPattern, FIgnoreCase);
    compiled->MatchData = pcre2_match_data_create_from_pattern(compiled->Shared->Code, nullptr);
    if (!compiled->MatchData)
        throw ERegularExpressionError("Out of memory for regular expression \"" + FPattern + "\"");
    FCompiled = std::move(compiled);
    return *FCompiled;
}

bool TRegEx::IsMatch(std::string_view ASubject) const {
    return Compiled().Match(ASubject, 0, 0) >= 0;
}

std::vector<TRegExMatch> TRegEx::Matches(std::string_view ASubject) const {
    const TCompiled& compiled = Compiled();
    std::vector<TRegExMatch> matches;
    PCRE2_SIZE offset = 0;
    uint32_t options = 0;
    while (offset <= ASubject.size()) {
        const int rc = compiled.Match(ASubject, offset, options);
        if (rc < 0) {
            // After an empty match, retry one character further on before giving up.
            if (rc == PCRE2_ERROR_NOMATCH && options != 0 && offset < ASubject.size()) {
                ++offset;
                // PCRE2's own step: on to the next byte that is not a continuation byte.
                while (offset < ASubject.size() && IsUtf8Continuation(ASubject[offset]))
                    ++offset;
                options = 0;
                continue;
            }
            break;
        }
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(compiled.MatchData);
        matches.push_back({vector[0], std::string(ASubject.substr(vector[0], vector[1] - vector[0]))});
        offset = vector[1];
        options = vector[0] == vector[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
    return matches;
}

} // namespace hypnova

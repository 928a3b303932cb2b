#include "common/RegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>
#include <unordered_map>

#include "common/TextEncoding.h"

namespace hypnova {

namespace {

// A compiled pattern: read-only once made, so one serves every object of the same pattern and letter case,
// each with a match buffer of its own. Walks make a filter per period, night after night; compiling each
// pattern once per process spares the JIT compilation that was most of a short walk.
struct TCode {
    pcre2_code* Code = nullptr;
    bool Jit = false;

    TCode() = default;
    TCode(const TCode&) = delete;
    TCode& operator=(const TCode&) = delete;
    ~TCode() { pcre2_code_free(Code); }
};

std::shared_ptr<const TCode> CompileCode(const std::string& APattern, bool AIgnoreCase) {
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

// The patterns compiled so far; bounded, since a program could make patterns without end (a full table is
// emptied, and the objects that hold a pattern keep it).
std::shared_ptr<const TCode> SharedCode(const std::string& APattern, bool AIgnoreCase) {
    static std::mutex lock;
    static auto* codes = new std::unordered_map<std::string, std::shared_ptr<const TCode>>;
    constexpr size_t kMaxCodes = 1024;
    std::string key = (AIgnoreCase ? "i:" : "c:") + APattern;
    {
        const std::lock_guard guard(lock);
        if (const auto found = codes->find(key); found != codes->end())
            return found->second;
    }
    std::shared_ptr<const TCode> code = CompileCode(APattern, AIgnoreCase); // errors are not kept
    const std::lock_guard guard(lock);
    if (codes->size() >= kMaxCodes)
        codes->clear();
    return codes->emplace(std::move(key), std::move(code)).first->second;
}

} // namespace

struct TRegEx::TCompiled {
    std::shared_ptr<const TCode> Code;
    pcre2_match_data* MatchData = nullptr;

    TCompiled() = default;
    TCompiled(const TCompiled&) = delete;
    TCompiled& operator=(const TCompiled&) = delete;
    ~TCompiled() { pcre2_match_data_free(MatchData); }

    int Match(std::string_view ASubject, PCRE2_SIZE AOffset, uint32_t AOptions) const {
        const auto subject = reinterpret_cast<PCRE2_SPTR>(ASubject.data());
        // The JIT fast path skips option checks; it is only valid without per-call options.
        if (Code->Jit && AOptions == 0)
            return pcre2_jit_match(Code->Code, subject, ASubject.size(), AOffset, 0, MatchData, nullptr);
        return pcre2_match(Code->Code, subject, ASubject.size(), AOffset, AOptions, MatchData, nullptr);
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
    compiled->Code = SharedCode(FPattern, FIgnoreCase);
    compiled->MatchData = pcre2_match_data_create_from_pattern(compiled->Code->Code, nullptr);
    if (!compiled->MatchData)
        throw ERegularExpressionError("Out of memory for regular expression \"" + FPattern + "\"");
    FCompiled = std::move(compiled);
    return *FCompiled;
}

bool TRegEx::IsMatch(std::string_view ASubject) const {
    // PCRE2 reports errors as negative codes too, so an error during matching counts as no match.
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

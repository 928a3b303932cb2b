/*
 * Turns a JSON text into a tree of TJsonValue by recursive descent. ParseJson checks the encoding
 * and hands the text to a TJsonReader, whose Value method calls itself for nested arrays and
 * objects and returns finished subtrees to its caller. The reading methods share one position that
 * only moves forward, so each must leave it right behind what it consumed. The first error ends
 * the parse with an EJsonError, and no partial tree is returned.
 */
#include "common/Json.h"

#include <cstdint>

#include "common/Format.h"
#include "common/TextEncoding.h"

namespace hypnova {

// Names are compared exactly, letter case included. The reader keeps repeated names, and the first
// one wins here. The pointer leads into this value's own members; null means the name is absent.
const TJsonValue* TJsonValue::Member(std::string_view AName) const {
    for (const auto& [name, value] : FMembers)
        if (name == AName)
            return &value;
    return nullptr;
}

// Holds only a view, so the text must outlive the reader. FAt is the offset of the next unread
// byte and never passes the end of the text, which the substr calls rely on.
class TJsonReader {
public:
    explicit TJsonReader(std::string_view AText) : FText(AText) {}

    // Exactly one value may stand in the text, with blanks around it; "1 2" fails at the second
    // number.
    TJsonValue Document() {
        TJsonValue value = Value(0);
        Blanks();
        if (FAt != FText.size())
            Fail("text after the document");
        return value;
    }

private:
    // Reports the current position, which may already be one byte past the culprit, because String
    // advances before it checks a character.
    [[noreturn]] void Fail(const std::string& AWhat) const {
        throw EJsonError(Format("JSON byte %d: %s", {FAt, AWhat}));
    }
    void Blanks() {
        while (FAt < FText.size() &&
               (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\n' || FText[FAt] == '\r'))
            ++FAt;
    }
    // Skips blanks even when the character does not follow, so a failed Take can still move the
    // position.
    bool Take(char AChar) {
        Blanks();
        if (FAt < FText.size() && FText[FAt] == AChar) {
            ++FAt;
            return true;
        }
        return false;
    }
    void Expect(char AChar) {
        if (!Take(AChar))
            Fail(std::string("'") + AChar + "' expected");
    }
    // Neither skips blanks nor looks at what follows the word: "truex" passes here and fails
    // later, when the caller finds the "x".
    bool Word(std::string_view AWord) {
        if (FText.substr(FAt, AWord.size()) != AWord)
            return false;
        FAt += AWord.size();
        return true;
    }

    // The document itself has depth 0 and each array or object adds one for its contents, scalars
    // included. The limit bounds the recursion and with it the stack that hostile or broken input
    // can use.
    TJsonValue Value(int ADepth) {
        if (ADepth >= kMostJsonDepth)
            Fail("nested too deep");
        Blanks();
        if (FAt >= FText.size())
            Fail("a value expected");
        TJsonValue value;
        const char c = FText[FAt];
        if (c == '{') {
            ++FAt;
            value.FKind = TJsonValue::TKind::Object;
            // The empty object is settled before the loop, because the loop demands a name each
            // time round. That is also why a comma right before the closing brace is an error.
            if (Take('}'))
                return value;
            do {
                Blanks();
                if (FAt >= FText.size() || FText[FAt] != '"')
                    Fail("a member name expected");
                std::string name = String();
                Expect(':');
                value.FMembers.emplace_back(std::move(name), Value(ADepth + 1));
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++FAt;
            value.FKind = TJsonValue::TKind::Array;
            if (Take(']'))
                return value;
            // A comma must be followed by another value: in "[1,]" the bracket reaches Number,
            // which fails with "a value expected".
            do
                value.FItems.push_back(Value(ADepth + 1));
            while (Take(','));
            Expect(']');
        } else if (c == '"') {
            value.FKind = TJsonValue::TKind::String;
            value.FText = String();
        } else if (Word("true") || Word("false")) {
            value.FKind = TJsonValue::TKind::Boolean;
        } else if (Word("null")) {
            value.FKind = TJsonValue::TKind::Null;
        } else {
            // Whatever starts no other value lands here, so Number also reports stray characters.
            // The number stays as text, which loses no digits.
            value.FKind = TJsonValue::TKind::Number;
            value.FText = Number();
        }
        return value;
    }

    std::string Number() {
        const size_t start = FAt;
        auto digits = [&] {
            const size_t from = FAt;
            while (FAt < FText.size() && FText[FAt] >= '0' && FText[FAt] <= '9')
                ++FAt;
            return FAt > from;
        };
        if (FAt < FText.size() && FText[FAt] == '-')
            ++FAt;
        const bool zero = FAt < FText.size() && FText[FAt] == '0';
        if (!digits())
            Fail("a value expected");
        // Runs before the fraction is read, so only the integer part counts: "0.5" has length 1
        // and passes, "-0" has 2 and passes, "-012" has 4 and fails.
        if (zero && FAt - start > (FText[start] == '-' ? 2u : 1u))
            Fail("a number with a leading zero");
        if (FAt < FText.size() && FText[FAt] == '.') {
            ++FAt;
            if (!digits())
                Fail("digits expected after the point");
        }
        if (FAt < FText.size() && (FText[FAt] == 'e' || FText[FAt] == 'E')) {
            ++FAt;
            if (FAt < FText.size() && (FText[FAt] == '+' || FText[FAt] == '-'))
                ++FAt;
            if (!digits())
                Fail("digits expected in the exponent");
        }
        return std::string(FText.substr(start, FAt - start));
    }

    // Each digit shifts the earlier ones up by four bits: "00e9" goes through 0, 0, 0xE and ends
    // as 0xE9. The length is checked first so that the loop cannot run off the text.
    uint32_t Hex4() {
        if (FAt + 4 > FText.size())
            Fail("four hex digits expected");
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = FText[FAt++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<uint32_t>(h - 'A' + 10);
            else
                Fail("four hex digits expected");
        }
        return code;
    }

    // Must be called with the position on the opening quote. Bytes outside escapes are copied
    // unchanged, which gives valid UTF-8 because ParseJson has already checked the text.
    std::string String() {
        ++FAt; // the opening quote
        std::string out;
        while (true) {
            if (FAt >= FText.size())
                Fail("a string without its closing quote");
            const char c = FText[FAt++];
            if (c == '"')
                break;
            // Where char is signed, bytes from 0x80 up are negative; without the cast, every
            // non-ASCII letter would count as a control character.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (FAt >= FText.size())
                Fail("a string without its closing quote");
            const char e = FText[FAt++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t code = Hex4();
                if (code >= 0xD800 && code < 0xDC00) {
                    if (!Word("\\u"))
                        Fail("a lone surrogate");
                    const uint32_t low = Hex4();
                    if (low < 0xDC00 || low >= 0xE000)
                        Fail("a lone surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    Fail("a lone surrogate");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail(std::string("an unknown escape \\") + e);
            }
        }
        return out;
    }

    std::string_view FText;
    size_t FAt = 0;
};

// A leading byte order mark is dropped first, so the byte numbers in error messages count from
// behind it.
TJsonValue ParseJson(std::string_view AText) {
    if (AText.starts_with("\xEF\xBB\xBF"))
        AText.remove_prefix(3);
    if (const size_t bad = InvalidUtf8Offset(AText); bad != std::string_view::npos)
        throw EJsonError(Format("JSON byte %d: not UTF-8", {bad}));
    return TJsonReader(AText).Document();
}

} // namespace hypnova

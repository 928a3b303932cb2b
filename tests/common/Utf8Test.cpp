#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/RegEx.h"
#include "common/StrUtils.h"
#include "common/TextEncoding.h"

namespace hypnova {
namespace {

using namespace std::string_literals;

constexpr size_t npos = std::string_view::npos;
const std::string kFFFD = "\xEF\xBF\xBD";

std::string Hex(std::string_view ABytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : ABytes) {
        const auto b = static_cast<unsigned char>(c);
        out += {' ', digits[b >> 4], digits[b & 0xF]};
    }
    return out;
}

std::string Utf8(uint32_t ACode) {
    std::string out;
    AppendUtf8(out, ACode);
    return out;
}

TEST(Utf8CodecTest, DecodesTheCharacterAtTheStart) {
    const struct {
        std::string Bytes;
        char32_t Code;
        size_t Length; // 1 and no Code for the invalid ones
        bool Valid;
    } cases[] = {
        {"\0"s, 0x00, 1, true},
        {"\x7F", 0x7F, 1, true},
        {"\xC2\x80", 0x80, 2, true}, // the first of each length
        {"\xDF\xBF", 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0x800, 3, true},
        {"\xE2\x82\xAC", 0x20AC, 3, true},
        {"\xED\x9F\xBF", 0xD7FF, 3, true}, // either side of the surrogates
        {"\xEE\x80\x80", 0xE000, 3, true},
        {"\xEF\xBF\xBF", 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80", 0x10000, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\xC3\xA9"
         "abc",
         0xE9, 2, true}, // what follows is not taken
        // Overlong: the shortest form of each length less one.
        {"\xC0\x80", 0, 1, false},
        {"\xC1\xBF", 0, 1, false},
        {"\xE0\x9F\xBF", 0, 1, false},
        {"\xF0\x8F\xBF\xBF", 0, 1, false},
        // Surrogates, first and last.
        {"\xED\xA0\x80", 0, 1, false},
        {"\xED\xBF\xBF", 0, 1, false},
        // Beyond U+10FFFF, and lead bytes that only start such values or no sequence at all.
        {"\xF4\x90\x80\x80", 0, 1, false},
        {"\xF5\x80\x80\x80", 0, 1, false},
        {"\xF7\xBF\xBF\xBF", 0, 1, false},
        {"\xF8\x88\x80\x80\x80", 0, 1, false},
        {"\xFE", 0, 1, false},
        {"\xFF", 0, 1, false},
        // Cut short: at the end, and by a byte that is no continuation (which is not taken with it).
        {"\xC3", 0, 1, false},
        {"\xE2\x82", 0, 1, false},
        {"\xF0\x9F\x98", 0, 1, false},
        {"\xC3"
         "A",
         0, 1, false},
        {"\xE2\x82"
         "A",
         0, 1, false},
        {"\xF0\x9F\x98\xC3\xA9", 0, 1, false},
        // Stray continuation bytes, first and last.
        {"\x80", 0, 1, false},
        {"\xBF\x80", 0, 1, false},
    };
    for (const auto& c : cases) {
        const TUtf8Char decoded = DecodeUtf8(c.Bytes);
        EXPECT_EQ(decoded.Valid, c.Valid) << Hex(c.Bytes);
        EXPECT_EQ(decoded.Length, c.Length) << Hex(c.Bytes);
        EXPECT_EQ(static_cast<uint32_t>(decoded.Code), c.Valid ? c.Code : 0xFFFDu) << Hex(c.Bytes);
    }
    EXPECT_EQ(DecodeUtf8("").Length, 0u);
    EXPECT_EQ(DecodeUtf8("ab", 2).Length, 0u);
    EXPECT_EQ(DecodeUtf8("ab", 7).Length, 0u);
    EXPECT_EQ(static_cast<uint32_t>(DecodeUtf8("a\xE2\x82\xAC", 1).Code), 0x20ACu);
    // A sequence whose end lies beyond the view is cut short, whatever bytes follow in memory.
    const std::string_view euro = "\xE2\x82\xAC";
    EXPECT_FALSE(DecodeUtf8(euro.substr(0, 2)).Valid);
}

TEST(Utf8CodecTest, StepsOverEveryByteOfABrokenSequence) {
    // A broken sequence gives one invalid step per byte and never hides the good character after it.
    const std::string text = "a\xE2\x82\xC3\xA9\x80\xF0\x9F\x98\x80";
    std::vector<std::pair<uint32_t, size_t>> steps;
    for (size_t i = 0; i < text.size();) {
        const TUtf8Char decoded = DecodeUtf8(text, i);
        steps.emplace_back(decoded.Valid ? decoded.Code : 0xFFFD, decoded.Length);
        i += decoded.Length;
    }
    const std::vector<std::pair<uint32_t, size_t>> expected = {{'a', 1},  {0xFFFD, 1}, {0xFFFD, 1},
                                                               {0xE9, 2}, {0xFFFD, 1}, {0x1F600, 4}};
    EXPECT_EQ(steps, expected);
}

TEST(Utf8CodecTest, EncodesScalarValuesAndReplacesTheRest) {
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0x00, "\0"s},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, kFFFD},
        {0xDFFF, kFFFD},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, kFFFD},
        {0x1FFFFF, kFFFD},
        {0xFFFFFFFF, kFFFD},
    };
    for (const auto& [code, bytes] : cases)
        EXPECT_EQ(Hex(Utf8(code)), Hex(bytes)) << std::hex << code;
    std::string appended = "x";
    AppendUtf8(appended, 0xE9);
    EXPECT_EQ(appended, "x\xC3\xA9");
}

TEST(Utf8CodecTest, EveryScalarValueRoundTrips) {
    size_t failures = 0;
    for (uint32_t code = 0; code <= 0x10FFFF && failures < 5; ++code) {
        const std::string bytes = Utf8(code);
        const TUtf8Char decoded = DecodeUtf8(bytes);
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        const uint32_t expected = surrogate ? 0xFFFD : code;
        const size_t length = expected < 0x80 ? 1 : expected < 0x800 ? 2 : expected < 0x10000 ? 3 : 4;
        if (!decoded.Valid || decoded.Code != expected || decoded.Length != bytes.size() ||
            bytes.size() != length) {
            ADD_FAILURE() << std::hex << code << ":" << Hex(bytes);
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0u);
}

// The callers built on the codec, on valid text and on every kind of broken sequence.
TEST(Utf8CodecTest, CallersAgreeOnWhatIsValid) {
    const struct {
        std::string Text;
        size_t BadOffset;
        std::string Sanitized;
        size_t Length;     // Utf8Length: bytes that start a character
        std::string Latin; // Utf8ToLatin1
    } cases[] = {
        {"", npos, "", 0, ""},
        {"Jos\xC3\xA9", npos, "Jos\xC3\xA9", 4, "Jos\xE9"},
        {"\xC2\xA0\xC3\xBF", npos, "\xC2\xA0\xC3\xBF", 2, "\xA0\xFF"}, // the top of ISO-8859-1
        {"\xC4\x80", npos, "\xC4\x80", 1, "?"},                        // and just above it
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", npos, "\xE2\x82\xAC\xF0\x9F\x98\x80", 2, "??"},
        {"a\x80"
         "b",
         1, "a" + kFFFD + "b", 2, "a?b"},
        {"\xC3"
         "A",
         0, kFFFD + "A", 2, "?A"},
        {"\xC0\x80", 0, kFFFD + kFFFD, 1, "??"},
        {"\xC1\x81", 0, kFFFD + kFFFD, 1, "??"},
        {"\xED\xA0\x80", 0, kFFFD + kFFFD + kFFFD, 1, "???"},
        {"x\xF4\x90\x80\x80", 1, "x" + kFFFD + kFFFD + kFFFD + kFFFD, 2, "x????"},
        {"\xE9t\xE2\x82", 0, kFFFD + "t" + kFFFD + kFFFD, 3, "?t??"},
        {"\xFF\xFE", 0, kFFFD + kFFFD, 2, "??"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InvalidUtf8Offset(c.Text), c.BadOffset) << Hex(c.Text);
        EXPECT_EQ(IsValidUtf8(c.Text), c.BadOffset == npos) << Hex(c.Text);
        EXPECT_EQ(Hex(SanitizeUtf8(c.Text)), Hex(c.Sanitized)) << Hex(c.Text);
        EXPECT_TRUE(IsValidUtf8(SanitizeUtf8(c.Text))) << Hex(c.Text);
        EXPECT_EQ(Utf8Length(c.Text), c.Length) << Hex(c.Text);
        EXPECT_EQ(Hex(Utf8ToLatin1(c.Text)), Hex(c.Latin)) << Hex(c.Text);
    }
}

TEST(Utf8CodecTest, Utf8LeftCutsOnlyBeforeACharacter) {
    EXPECT_EQ(Utf8Left("\xC3\xA9t\xC3\xA9", 0), "");
    EXPECT_EQ(Utf8Left("\xC3\xA9t\xC3\xA9", 1), "\xC3\xA9");
    EXPECT_EQ(Utf8Left("\xC3\xA9t\xC3\xA9", 3), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Utf8Left("\xC3\xA9t\xC3\xA9", 4), "\xC3\xA9t\xC3\xA9");
    // A stray continuation byte stays with the character before it, as it counts for no character.
    EXPECT_EQ(Utf8Left("a\x80"
                       "bc",
                       2),
              "a\x80"
              "b");
}

TEST(Utf8CodecTest, Latin1RoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = Latin1ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(Utf8Length(utf8), 256u);
    EXPECT_EQ(Utf8ToLatin1(utf8), all);
    EXPECT_EQ(Latin1ToUtf8("\x7F\x80\xFF"), "\x7F\xC2\x80\xC3\xBF");
}

TEST(Utf8CodecTest, RegExStepsPastAWholeCharacterAfterAnEmptyMatch) {
    std::vector<size_t> at;
    for (const TRegExMatch& m : TRegEx("x*").Matches("\xC3\xA9\xF0\x9F\x98\x80"
                                                     "a"))
        at.push_back(m.Index);
    EXPECT_EQ(at, (std::vector<size_t>{0, 2, 6, 7}));
}

// Decoding takes runs of ASCII eight units (or bytes) at a time: every kind of character at every place
// around those words and the decoder's 4 KiB blocks comes out as the code points it encodes.
TEST(TextDecodingTest, Utf16AtEveryPlaceOfItsWordsAndBlocks) {
    auto utf16 = [](const std::vector<uint32_t>& ACodes, bool ABigEndian) {
        std::string bytes = ABigEndian ? "\xFE\xFF" : "\xFF\xFE";
        auto unit = [&](uint32_t AUnit) {
            const char high = static_cast<char>(AUnit >> 8), low = static_cast<char>(AUnit & 0xFF);
            bytes += ABigEndian ? high : low;
            bytes += ABigEndian ? low : high;
        };
        for (const uint32_t code : ACodes)
            if (code >= 0x10000)
                unit(0xD800 + ((code - 0x10000) >> 10)), unit(0xDC00 + ((code - 0x10000) & 0x3FF));
            else
                unit(code);
        return bytes;
    };
    // ASCII's edge, units whose one byte alone looks like ASCII (U+0141, U+4100), the two- and three-byte
    // edges, a surrogate pair.
    const uint32_t odd[] = {0x7F, 0x80, 0x141, 0x4100, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0x1F600};
    for (const bool bigEndian : {false, true})
        for (const size_t length : {size_t{1}, size_t{9}, size_t{17}, size_t{4095}, size_t{4104}})
            for (size_t at = 0; at < length; ++at) {
                // Of a long text: its ends and around the first block's end.
                if (length > 64 && at > 24 && at + 24 < length && (at < 4070 || at > 4100))
                    continue;
                for (const uint32_t code : odd) {
                    std::vector<uint32_t> codes(length, 'a');
                    codes[at] = code;
                    std::string expected;
                    for (const uint32_t c : codes)
                        AppendUtf8(expected, c);
                    const TDecodedText decoded = DecodeText(utf16(codes, bigEndian));
                    ASSERT_EQ(decoded.Text, expected)
                        << length << " " << at << " " << code << " " << bigEndian;
                    EXPECT_EQ(decoded.Encoding, bigEndian ? TTextEncoding::Utf16BE : TTextEncoding::Utf16LE);
                }
            }
    // A lone surrogate is named by its byte wherever it falls in a word: in the middle of a run, and a high
    // one as the last unit.
    for (const size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{15}, size_t{16}, size_t{23}})
        for (const uint32_t lone : {0xDC00u, 0xD800u}) {
            std::vector<uint32_t> codes(24, 'a');
            codes[at] = lone;
            try {
                DecodeText(utf16(codes, false));
                ADD_FAILURE() << at;
            } catch (const ETextEncoding& e) {
                EXPECT_EQ(e.Message(), "a lone UTF-16 surrogate at byte " + std::to_string(2 + 2 * at));
            }
        }
}

TEST(TextDecodingTest, Utf8IsAViewOfItsBytesUtf16IsStored) {
    const std::string utf8 = "\xEF\xBB\xBF"
                             "D\xC3\xA9sat",
                      plain = "onset\tduration";
    std::string storage;
    TTextEncoding encoding = TTextEncoding::Utf16LE;
    std::string_view text = DecodeTextView(utf8, storage, encoding);
    EXPECT_EQ(text, "D\xC3\xA9sat");
    EXPECT_EQ(text.data(), utf8.data() + 3);
    EXPECT_EQ(encoding, TTextEncoding::Utf8Bom);
    EXPECT_TRUE(storage.empty());
    text = DecodeTextView(plain, storage, encoding);
    EXPECT_EQ(text.data(), plain.data());
    EXPECT_EQ(text.size(), plain.size());
    EXPECT_EQ(encoding, TTextEncoding::Utf8);
    text = DecodeTextView(std::string("\xFF\xFE"
                                      "D\0\xE9\0",
                                      6),
                          storage, encoding);
    EXPECT_EQ(text, "D\xC3\xA9");
    EXPECT_EQ(text.data(), storage.data());
    EXPECT_EQ(encoding, TTextEncoding::Utf16LE);
}

// The first bad byte is found at every place of an eight-byte word; a good character across two words is
// no bad one.
TEST(TextDecodingTest, TheFirstBadUtf8ByteAtEveryPlaceOfAWord) {
    for (size_t at = 0; at < 26; ++at) {
        std::string text(26, 'a');
        text[at] = '\xE9';
        EXPECT_EQ(InvalidUtf8Offset(text), at);
        std::string good(26, 'a');
        good.replace(at, 2, "\xC3\xA9");
        good.resize(26);
        EXPECT_EQ(InvalidUtf8Offset(good), at == 25 ? at : npos) << at;
    }
}

} // namespace
} // namespace hypnova

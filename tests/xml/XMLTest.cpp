/*
 * Exercises TXMLDoc and the free XML functions by building a document or parsing text, then
 * checking paths, values and serialised output; several tests feed one document's output to a
 * second one to show that nothing was lost. No two tests share a document. Failure shows in two
 * ways that the tests keep apart: loading, parsing and saving leave a signaled Error(), while
 * impossible requests, such as an invalid node type or a broken XPath, raise EXMLDocError. Nodes
 * belong to their document, so a handle must not be used once its node is deleted or the document
 * cleared.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <regex>

#include "common/DateTime.h"
#include "common/Locale.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "support/Expect.h"
#include "support/TempDir.h"
#include "xml/XML.h"

namespace hypnova {
namespace {

using test::AssertionText;
using test::RaisedMessage;
using test::TTempDir;

// The root may hold no answers at all, but an answer without an Id is invalid; SchemaValidation
// relies on that difference.
const std::string kResultsXSD = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="answers"><xs:complexType><xs:sequence>
    <xs:element name="answer" minOccurs="0" maxOccurs="unbounded"><xs:complexType>
      <xs:attribute name="Id" type="xs:string" use="required"/>
    </xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)";

TEST(XMLDocTest, BuildSerialiseAndReadBack) {
    TXMLDoc doc;
    EXPECT_EQ(doc.Version(), "1.0");
    EXPECT_EQ(doc.Encoding(), "UTF-8");
    TXMLNode root = doc.AddNode(nullptr, "answers", std::string());
    // The blanks around each piece are trimmed, and the deepest node, answer, is what comes back,
    // so the attributes below land there and not on category.
    TXMLNode c = doc.AddNodes(root, " category / answer ", false);
    // One line per attribute, in three spellings: name=value quoted as a whole, bare, and with
    // just the name quoted. The quotes are syntax, as GetAttributes below returns the same three
    // without them, separated by carriage returns.
    doc.AddAttribute(c, "Id=\"20081021_PSGHyp_TST\"\nValue=326.5\n\"Type\"=float");
    doc.AddNode(root, "note", "Ünïcode & <markup>");
    doc.SetStandAlone("yes");

    const std::string text = doc.AsString();
    // Checks the declaration alone, which ends at the first line break; the layout of the body is
    // left open.
    EXPECT_EQ(text.substr(0, text.find('\n')), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");

    TXMLDoc back;
    back.SetAsString(text);
    ASSERT_FALSE(back.Error().Signaled()) << back.Error().Message();
    EXPECT_EQ(back.StandAlone(), "yes");
    TXMLNode answer = back.GetNode("/answers/category/answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(back.GetAttributeValue(answer, "Id"), "20081021_PSGHyp_TST");
    EXPECT_EQ(back.GetAttributes(answer), "Id=20081021_PSGHyp_TST\rValue=326.5\rType=float");
    // Finds the element note although the name is given in capitals, whereas the XPath calls match
    // case exactly.
    EXPECT_EQ(back.GetText("NOTE"), "Ünïcode & <markup>");
    EXPECT_EQ(back.GetXPath(answer), "/answers/category/answer");
    EXPECT_EQ(back.GetXPath(back.GetAttributeNode(answer, "Value")), "/answers/category/answer/@Value");
    // A text node has no name, so its path ends in its value in brackets. That form is for display
    // and cannot be passed back to GetNode.
    EXPECT_EQ(back.GetXPath(back.FirstChild(back.GetNode("//note"), ntTEXT)),
              "/answers/note/[Ünïcode & <markup>]");
}

// The comparisons that look answers up by id: as GetAttributeValue and SameText would tell, without copies;
// a parsed value with entities, an empty one and a missing one included.
TEST(XMLDocTest, ElementAndAttributeComparisons) {
    TXMLDoc doc;
    // The carriage return is written as &#13; because an XML parser turns a literal line break
    // inside an attribute value into a space. Mixed therefore parses to a, &, b, a carriage return
    // and c.
    doc.SetAsString(
        R"(<answers><answer Id="20081021_PSGHyp_TST" Empty="" Mixed="a&amp;b&#13;c"/>text</answers>)");
    ASSERT_FALSE(doc.Error().Signaled()) << doc.Error().Message();
    const TXMLNode answer = doc.GetNode("/answers/answer");
    const TXMLNode text = doc.LastChild(doc.GetNode("/answers"), ntTEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(IsElementNamed(answer, "answer"));
    // Element names are compared with letter case, unlike the attribute values in the table below,
    // where 20081021_psghyp_tst matches.
    EXPECT_FALSE(IsElementNamed(answer, "Answer"));
    EXPECT_FALSE(IsElementNamed(text, "answer"));
    EXPECT_FALSE(IsElementNamed(nullptr, "answer"));
    // The two near misses, one character short and one too many, catch a comparison that stops at
    // the end of the shorter string. Empty and Missing differ: an attribute that is present but
    // empty equals "", an absent one equals nothing.
    const struct {
        const char* Attribute;
        const char* Value;
        bool Is;
    } cases[] = {
        {"Id", "20081021_PSGHyp_TST", true},
        {"Id", "20081021_psghyp_tst", true},
        {"Id", "20081021_PSGHyp_TS", false},
        {"Id", "20081021_PSGHyp_TSTX", false},
        {"Empty", "", true},
        {"Empty", "x", false},
        {"Missing", "", false},
        {"Mixed", "a&b\rc", true},
        {"Mixed", "a&b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttributeIs(answer, c.Attribute, c.Value), c.Is) << c.Attribute << "=" << c.Value;
        // Empty values are left out because GetAttributeValue gives its default for an empty
        // attribute as well as for a missing one, so it could not confirm the match.
        if (c.Is && *c.Value != '\0') {
            EXPECT_TRUE(SameText(doc.GetAttributeValue(answer, c.Attribute), c.Value)) << c.Attribute;
        }
    }
    // A node that is not an element has no attributes, so even the empty value must not match.
    EXPECT_FALSE(AttributeIs(text, "Id", ""));
}

// The index finds what a scan of the children would: the first of equal ids, letter case ignored, children
// added after it was built, and nothing of nodes freed since.
TEST(XMLDocTest, ChildrenByAttributeAsAScanFindsThem) {
    TXMLDoc doc;
    TXMLNode root = doc.AddNode(nullptr, std::string("answers"), std::string());
    TXMLNode category = doc.AddNode(root, std::string("category"), std::string());
    // Sets the Id in a second step after the node is in the tree, so the index has to cope with a
    // child that had no Id when it was added.
    auto add = [&](const std::string& AElement, const std::string& AId) {
        TXMLNode node = doc.AddNode(category, AElement, std::string());
        doc.AddAttribute(node, "Id", AId);
        return node;
    };
    TXMLNode first = add("answer", "PSGHyp_TST");
    add("answer", "psghyp_tst");
    TXMLNode other = add("note", "PSGHyp_TSP");
    // Both answers match when case is ignored; the one added first must win, as it would in a
    // scan.
    EXPECT_EQ(doc.FindChildByAttribute(category, "answer", "Id", "PSGHYP_TST"), first);
    EXPECT_EQ(doc.FindChildByAttribute(category, "answer", "Id", "PSGHyp_TSP"), nullptr) << "another element";
    EXPECT_EQ(doc.FindChildByAttribute(category, "note", "Id", "PSGHyp_TSP"), other);
    // The same lookup failed two steps earlier, so an index that remembered the miss would now
    // wrongly return nullptr.
    TXMLNode later = add("answer", "PSGHyp_TSP");
    EXPECT_EQ(doc.FindChildByAttribute(category, "answer", "Id", "PSGHyp_TSP"), later);
    EXPECT_EQ(doc.FindChildByAttribute(category, "answer", "Id", "PSGHyp_"), nullptr);
    // Frees the node the index gave for this id. The lookup must now move on to psghyp_tst,
    // neither returning the freed node nor losing the id altogether.
    doc.DeleteNode(first);
    EXPECT_NE(doc.FindChildByAttribute(category, "answer", "Id", "PSGHyp_TST"), nullptr) << "the second one";
    // XPath compares with letter case, so the lower-case literal can select just the second
    // answer. This proves which node was found, where the check above shows merely that there is
    // one.
    EXPECT_EQ(doc.FindChildByAttribute(category, "answer", "Id", "PSGHyp_TST"),
              doc.GetNodes("answer[@Id='psghyp_tst']", category).at(0));
    // Frees the whole tree, so root, category and the other handles above are dead from here on.
    // The new root may be given the address of a freed node, and an index entry kept under that
    // address would then answer for it.
    doc.Clear();
    EXPECT_EQ(doc.FindChildByAttribute(doc.AddNode(nullptr, std::string("answers"), std::string()), "answer",
                                       "Id", "PSGHyp_TSP"),
              nullptr);
    EXPECT_EQ(doc.FindChildByAttribute(nullptr, "answer", "Id", "PSGHyp_TSP"), nullptr);

    // Children added through the index are found at once, and so are those added beside it.
    TXMLNode fresh = doc.AddNode(doc.RootElementNode(), std::string("category"), std::string());
    // Asks while the category is still empty, so that the children below arrive after a lookup has
    // already been made for this parent.
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "A"), nullptr);
    TXMLNode a = doc.AddChildWithAttribute(fresh, "answer", "Id", "A");
    TXMLNode b = doc.AddChildWithAttribute(fresh, "answer", "Id", "B");
    // C goes in by the ordinary way between two children added through the index. Adding D must
    // not make the index pass for complete while C is still unknown to it.
    TXMLNode c = doc.AddNode(fresh, std::string("answer"), std::string());
    doc.AddAttribute(c, "Id", "C");
    TXMLNode d = doc.AddChildWithAttribute(fresh, "answer", "Id", "D");
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "a"), a);
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "B"), b);
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "C"), c);
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "D"), d);
    EXPECT_EQ(doc.GetAttributeValue(d, "Id"), "D");
    // An id set anew is found under its new value only.
    doc.AddAttribute(b, "Id", "E");
    // Id is overwritten on a node the index already knows, so the old key has to go as well as the
    // new one come in.
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "B"), nullptr);
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "E"), b);
    EXPECT_EQ(doc.FindChildByAttribute(fresh, "answer", "Id", "D"), d);
}

TEST(XMLDocTest, DeclarationValues) {
    TXMLDoc doc;
    doc.SetAsString("<r/>");
    EXPECT_EQ(doc.Version(), ""); // no declaration in the text
    // Setting an encoding creates the declaration the text lacked, and with it the version 1.0.
    doc.SetEncoding("ISO-8859-1");
    EXPECT_EQ(doc.Version(), "1.0");
    EXPECT_EQ(doc.Encoding(), "ISO-8859-1");
    // Parsing replaces the declaration too: the ISO-8859-1 set above is gone, and an encoding the
    // text does not state reads as empty.
    doc.SetAsString("<?xml version='1.0' standalone='no'?><r/>");
    EXPECT_EQ(doc.StandAlone(), "no");
    EXPECT_EQ(doc.Encoding(), "");
}

TEST(XMLDocTest, AddNodesReusesAndSkipsEmptyPieces) {
    TXMLDoc doc;
    // The doubled and the trailing slash yield empty pieces, which are skipped instead of creating
    // nameless elements. With a null parent the path starts at the document itself.
    TXMLNode c = doc.AddNodes(nullptr, "a/b//c/", false);
    EXPECT_EQ(doc.GetXPath(c), "/a/b/c");
    // The true asks for existing nodes to be matched without regard to case: A finds a, b is
    // reused, and d alone is new. Hence one a, one b, and two children, c and d, below it.
    TXMLNode d = doc.AddNodes(nullptr, " A / b /d", true);
    EXPECT_EQ(doc.GetXPath(d), "/a/b/d");
    EXPECT_EQ(doc.GetNodes("/a").size(), 1u);
    EXPECT_EQ(doc.GetNodes("/a/b").size(), 1u);
    EXPECT_EQ(doc.GetNodes("/a/b/*").size(), 2u);
}

TEST(XMLDocTest, TypedValuesUseTheEnglishFormatWhateverTheLocale) {
    // The C library and our user-locale settings both say "decimal comma" here.
    test::TScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    // Copied into a string because setlocale may overwrite the buffer it returns on the next call,
    // and the name is needed at the end to restore the locale.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // install-deps.sh generates the German locale; without it this test would prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    ASSERT_EQ(UserLocaleFormatSettings().DecimalSeparator, ',');

    TXMLDoc doc;
    TXMLNode root = doc.AddNode(nullptr, "v", std::string());
    TXMLNode f = doc.AddNode(root, "f", 2.5L);
    TXMLNode third = doc.AddNode(root, "third", 1.0L / 3.0L);
    TXMLNode big = doc.AddNode(root, "big", 1234567.25L);
    // This is -(2^53 + 1), the first whole number a double cannot hold; a detour through double
    // would make it end in 2 instead of 3.
    doc.AddNode(root, "i", int64_t{-9007199254740993});
    TXMLNode b = doc.AddNode(root, "b", true);
    TXMLNode comma = doc.AddNode(root, "comma", "2,5");

    TXMLDoc back;
    back.SetAsString(doc.AsString());
    EXPECT_EQ(doc.GetText(f), "2.5");
    EXPECT_EQ(doc.GetText(third), "0.333333333333333333");
    EXPECT_EQ(doc.GetText(big), "1234567.25");
    EXPECT_EQ(doc.GetText(b), "1");
    EXPECT_EQ(back.GetFloat(back.GetNode("//f"), 0), 2.5L);
    // Compared with what the first document reads from its own text, not with 1/3: the text stops
    // at 18 digits, so neither side is exactly the value that went in.
    EXPECT_EQ(back.GetFloat(back.GetNode("//third"), 0), doc.GetFloat(third, 0));
    EXPECT_EQ(back.GetInteger(back.GetNode("//i"), 0), -9007199254740993);
    // A comma is no decimal separator in the file format even while the locale says so, so "2,5"
    // is no number and the default comes back.
    EXPECT_EQ(doc.GetFloat(comma, -1), -1);
    // A fraction is not cut down to 2: text that is not a whole number gives the default.
    EXPECT_EQ(doc.GetInteger(f, 7), 7);
    // The C locale belongs to the whole process, so leaving it German would change the tests that
    // run after this one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(XMLDocTest, BooleanTexts) {
    // 1 and 0 stand for a text that is understood as true or false, and -1 for one that is not and
    // must give the default. Numbers count by being zero or not, so "-3" is true and "0.0" false.
    const std::vector<std::pair<const char*, int>> cases = {
        {"1", 1}, {"0", 0}, {"-3", 1}, {"0.0", 0}, {"TRUE", 1}, {"false", 0}, {"yes", -1}, {"", -1}};
    TXMLDoc doc;
    TXMLNode root = doc.AddNode(nullptr, "b", std::string());
    for (const auto& [text, expected] : cases) {
        TXMLNode node = doc.AddNode(root, "v", text);
        // Asked with both defaults, since one call could not tell a value that was read from a
        // default that happens to agree.
        const bool viaTrue = doc.GetBoolean(node, true);
        const bool viaFalse = doc.GetBoolean(node, false);
        if (expected < 0) {
            EXPECT_TRUE(viaTrue && !viaFalse) << text; // the default
        } else {
            EXPECT_EQ(viaTrue, expected == 1) << text;
            EXPECT_EQ(viaFalse, expected == 1) << text;
        }
    }
}

TEST(XMLDocTest, DateLayouts) {
    TXMLDoc doc;
    TXMLNode root = doc.AddNode(nullptr, "d", std::string());
    // A moment just before midnight with milliseconds: rounding up to whole seconds or minutes
    // would show, at worst as the next day.
    const TDateTime moment = EncodeDate(2009, 10, 29) + EncodeTime(23, 59, 58, 765);
    TXMLNode plain = doc.AddNodeDateTime(root, "Moment", moment);
    // One child each for year, month, day, hour, minute, second and millisecond.
    EXPECT_EQ(doc.GetNodes("*", plain).size(), 7u);
    // The tolerance is in days: 1e-9 is under a tenth of a millisecond, so a wrong millisecond
    // would fail.
    EXPECT_NEAR(doc.GetDateTime(plain, 0), moment, 1e-9);

    // Incomplete or impossible stamps give none, or the default.
    TXMLDoc bad;
    // Everything but the month is valid and all seven parts are there, so month 13 alone causes
    // the refusal.
    bad.SetAsString(
        "<d><m13><Year>2000</Year><Month>13</Month><Day>1</Day><Hour>0</Hour><Min>0</Min><Sec>0</Sec>"
        "<MSec>0</MSec></m13></d>");
    EXPECT_EQ(bad.GetDateTime(bad.GetNode("//m13"), -1), -1);
}

TEST(XMLDocTest, StringLists) {
    TXMLDoc doc;
    TXMLNode list = doc.AddNode(nullptr, "list", std::vector<std::string>{"a", "b", "c"}, "Item");
    doc.AddNode(list, "item", "lower case is another name");
    std::vector<std::string> items;
    // Takes the children with exactly this name, so the item in lower case is passed over.
    doc.GetStringList(list, items, "Item");
    EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c"}));
    // The list still holds three strings here; four afterwards, not seven, shows that it is
    // replaced and not appended to.
    doc.GetStringList("//Item | //item", items);
    EXPECT_EQ(items.size(), 4u);
}

TEST(XMLDocTest, ByteOrderMarks) {
    struct TCase {
        std::string Bytes;
        TXMLDocumentEncoding Expected;
        size_t Length;
    };
    // The UTF-32LE mark begins with the two bytes of the UTF-16LE one, so longer marks must be
    // tried first. Rows with zero bytes in the mark give their length explicitly, as a string
    // built from a literal alone ends at the first zero.
    const std::vector<TCase> cases = {
        {"\xEF\xBB\xBF<", TXMLDocumentEncoding::UTF8, 3},
        {"\xFE\xFF", TXMLDocumentEncoding::UTF16BE, 2},
        {"\xFF\xFE<\0", TXMLDocumentEncoding::UTF16LE, 2},
        {std::string("\xFF\xFE\0\0", 4), TXMLDocumentEncoding::UTF32LE, 4},
        {std::string("\0\0\xFE\xFF", 4), TXMLDocumentEncoding::UTF32BE, 4},
        {"+/v8-x", TXMLDocumentEncoding::UTF7, 5},
        {"+/v9", TXMLDocumentEncoding::UTF7, 4},
        {"\xF7\x64\x4C", TXMLDocumentEncoding::UTF1, 3},
        {"\xDD\x73\x66\x73", TXMLDocumentEncoding::UTFEBCDIC, 4},
        {"\x0E\xFE\xFF", TXMLDocumentEncoding::SCSU, 3},
        {"\xFB\xEE\x28\xFF", TXMLDocumentEncoding::BOCU1, 4},
        {"\xFB\xEE\x28", TXMLDocumentEncoding::BOCU1, 3},
        {"<a/>", TXMLDocumentEncoding::Unknown, 0},
        {"<", TXMLDocumentEncoding::Unknown, 0},
    };
    for (const TCase& c : cases) {
        // A value no case expects, so the check also fails if the length is left unset when there
        // is no mark.
        size_t length = 99;
        EXPECT_EQ(DetectByteOrderMark(c.Bytes, length), c.Expected) << c.Bytes;
        EXPECT_EQ(length, c.Length) << c.Bytes;
    }
}

TEST(XMLDocTest, LoadsFilesByTheirMark) {
    TTempDir dir;
    const std::string utf8 = dir.File("utf8.xml");
    // The declaration is wrong on purpose: ë is two bytes in UTF-8, and a reader that believed
    // ISO-8859-1 would return two characters for it.
    test::WriteTextFile(utf8, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>Zoë</n>");
    TXMLDoc doc;
    ASSERT_TRUE(doc.LoadFromFile(utf8)) << doc.Error().Message();
    EXPECT_EQ(doc.BOMEncoding(), TXMLDocumentEncoding::UTF8);
    EXPECT_EQ(doc.GetText("n"), "Zoë"); // the mark wins over the declaration

    // UTF-16LE with a mark; the document keeps that encoding for a mark-less load.
    const std::string wide = dir.File("utf16.xml");
    std::string bytes = "\xFF\xFE";
    // ASCII becomes UTF-16LE by putting a zero byte after each character.
    for (const char c : std::string("<n>wide</n>"))
        bytes += std::string{c, '\0'};
    test::WriteTextFile(wide, bytes);
    ASSERT_TRUE(doc.LoadFromFile(wide)) << doc.Error().Message();
    EXPECT_EQ(doc.BOMEncoding(), TXMLDocumentEncoding::UTF16LE);
    EXPECT_EQ(doc.GetText("n"), "wide");
    doc.SetAsString("<n>plain</n>");
    EXPECT_EQ(doc.BOMEncoding(), TXMLDocumentEncoding::UTF16LE);

    // A new document is needed because doc still holds UTF-16LE from the previous load. With
    // neither mark nor declaration the text is read as UTF-8.
    TXMLDoc fresh;
    test::WriteTextFile(utf8, "<n>Zoë</n>");
    ASSERT_TRUE(fresh.LoadFromFile(utf8));
    EXPECT_EQ(fresh.GetText("n"), "Zoë");
}

TEST(XMLDocTest, LoadFailuresAreReportedNotRaised) {
    TTempDir dir;
    TXMLDoc doc;
    EXPECT_FALSE(doc.LoadFromFile(dir.File("missing.xml")));
    EXPECT_EQ(doc.Error().Message(), "File not found\n");

    const std::string broken = dir.File("broken.xml");
    test::WriteTextFile(broken, "<a>\n  <b>\n  </c>\n</a>\n");
    EXPECT_FALSE(doc.LoadFromFile(broken));
    // The missing file above had left an error of its own; a count of 1 shows that each load
    // starts with an empty list.
    ASSERT_EQ(doc.Error().Count(), 1u);
    // Kept in a named string because the match results point into it and are read further down.
    const std::string message = doc.Error().Items()[0].Message;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(message, m, std::regex(R"re(Parse Error Line (\d+) Position (\d+), "(.+)")re")))
        << message;
    // The wrong end tag </c> stands on the third line of the text.
    EXPECT_EQ(m[1], "3");
    EXPECT_GT(std::stoi(m[2]), 0);
    EXPECT_NE(m[3].str().find("mismatch"), std::string::npos) << message;

    // A stream longer than the limit is not read at all.
    TMemoryStream big;
    const std::string text = "<a>" + std::string(2000, 'x') + "</a>";
    big.Write(text.data(), text.size());
    // Writing left the position at the end of the stream, so it is put back to the start before
    // loading.
    big.SetPosition(0);
    doc.SetMaxLoadSize(1000);
    EXPECT_FALSE(doc.LoadFromStream(big));
    EXPECT_NE(doc.Error().Message().find("too large"), std::string::npos);
}

TEST(XMLDocTest, EntitiesDtdsAndNetworkAreRefused) {
    TTempDir dir;
    // The word in this file serves as a tracer: if it turns up in a document's output, the parser
    // has read the file.
    const std::string secret = dir.File("secret.txt");
    test::WriteTextFile(secret, "SECRET");
    const std::vector<std::string> hostile = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
        "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>",
        "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;\">]><a>&l2;</a>",
        "<a>&undeclared;</a>",
        "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + secret +
            "\" parse=\"text\"/></a>",
    };
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<d>";
    for (size_t i = 0; i < hostile.size(); ++i) {
        TXMLDoc doc;
        doc.SetAsString(hostile[i]);
        const std::string text = doc.AsString();
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << i;
        // Index 4 is the XInclude text, which is well-formed and so may load without an error as
        // long as the file's content stays out.
        if (i != 4) {
            EXPECT_TRUE(doc.Error().Signaled()) << i; // XInclude is left unprocessed
        }
    }
    TXMLDoc doc;
    doc.SetAsString(deep);
    EXPECT_TRUE(doc.Error().Signaled());
}

TEST(XMLDocTest, SearchesAndSteps) {
    TXMLDoc doc;
    // Holds two b elements, one nested in A and one beside it, so that a deep and a shallow search
    // give different answers.
    doc.SetAsString("<r><!--c--><A x=\"1\">t<b>Deep</b></A><b>second</b>tail</r>");
    TXMLNode r = doc.RootElementNode();
    // The last two arguments are deep search and case-sensitive match. The deep search goes in
    // document order and meets the b inside A first; the shallow one below sees just the children
    // of r and returns the second b.
    EXPECT_EQ(doc.GetXPath(doc.GetNodeByName(r, "b", ntELEMENT, true, true)), "/r/A/b");
    EXPECT_EQ(doc.GetNodeByName(r, "a", ntELEMENT, false, true), nullptr);
    EXPECT_EQ(NodeName(doc.GetNodeByName(r, "a", ntELEMENT, false, false)), "A");
    EXPECT_EQ(doc.GetXPath(doc.GetNodeByName(r, "b", ntELEMENT, false, false)), "/r/b");
    EXPECT_EQ(NodeValue(doc.GetNodeByText(r, "deep", ntTEXT, true, false)), "Deep");
    EXPECT_EQ(doc.GetNodeByText(r, "deep", ntTEXT, true, true), nullptr);
    // The deep search stays inside the start node's subtree.
    EXPECT_EQ(doc.GetNodeByText(doc.GetNode("/r/A"), "second", ntTEXT, true, false), nullptr);
    EXPECT_EQ(AssertionText([&] { doc.GetNodeByName(r, "x", ntATTRIBUTE, true, false); }),
              "DoTraverseTree does not support searching for attributes");

    EXPECT_EQ(NodeType(doc.FirstChild(r)), ntCOMMENT);
    EXPECT_EQ(NodeName(doc.FirstChild(r, ntELEMENT)), "A");
    EXPECT_EQ(NodeValue(doc.LastChild(r)), "tail");
    EXPECT_EQ(NodeName(doc.LastChild(r, ntELEMENT)), "b");
    EXPECT_EQ(NodeName(doc.NextSibling(doc.FirstChild(r), ntELEMENT)), "A");
    EXPECT_EQ(NodeType(doc.PrevSibling(doc.LastChild(r, ntELEMENT))), ntELEMENT);
    // The first b in document order is the nested one, whose one child is text, so asking for
    // element children gives false.
    EXPECT_FALSE(doc.HasChildNodes(doc.GetNode("//b"), ntELEMENT));
    EXPECT_EQ(RaisedMessage<EXMLDocError>([&] { doc.GetXPath(doc.FirstChild(r)); }), "Invalid Node Type");
    // Searching backwards from position 0 can match just there, so 0 means that the message starts
    // with these words.
    EXPECT_EQ(RaisedMessage<EXMLDocError>([&] { doc.GetNodes("//*["); }).rfind("Invalid XPath", 0), 0u);
}

TEST(XMLDocTest, AttributesTextAndDeletion) {
    TXMLDoc doc;
    TXMLNode r = doc.AddNode(nullptr, "r", std::string());
    doc.AddAttribute(r, "empty", "");
    // A present but empty attribute counts as having no value here, yet GetAttributes still lists
    // it as "empty=".
    EXPECT_EQ(doc.GetAttributeValue(r, "empty", "default"), "default");
    EXPECT_EQ(doc.GetAttributeValue(r, "missing", "default"), "default");
    doc.AddAttribute(r, "a", "1");
    doc.AddAttribute(r, "a", "2"); // set, not added twice
    EXPECT_EQ(doc.GetAttributes(r), "empty=\ra=2");
    doc.SetText(r, "one");
    doc.SetText(r, "two");
    EXPECT_EQ(doc.GetText(r), "two");
    doc.AddNode(r, "x", std::string());
    doc.AddNode(r, "y", std::string());
    doc.AddNode(r, "", ntCOMMENT);
    // The flags are again deep and case-sensitive, so X removes the element x and leaves y.
    doc.DeleteNode(r, "X", true, false);
    EXPECT_EQ(doc.GetNode("//x"), nullptr);
    // The type limits the deletion: y goes, the comment stays.
    doc.DeleteChildNodes(r, ntELEMENT);
    EXPECT_FALSE(doc.HasChildNodes(r, ntELEMENT));
    EXPECT_TRUE(doc.HasChildNodes(r, ntCOMMENT));
    doc.DeleteNode(doc.GetAttributeNode(r, "a"));
    EXPECT_EQ(doc.GetAttributeNode(r, "a"), nullptr);
}

TEST(XMLDocTest, NodeTypesThatCannotBeCreated) {
    TXMLDoc doc;
    TXMLNode r = doc.AddNode(nullptr, "r", std::string());
    for (TXMLNodeType type : {ntINVALID, ntENTITY, ntDOCUMENT, ntDOCUMENT_TYPE, ntNOTATION, ntALL}) {
        // Errors accumulate in the list, so without clearing, the second type would find two
        // messages instead of one.
        doc.Error().Clear();
        EXPECT_EQ(RaisedMessage<EXMLDocError>([&] { doc.AddNode(r, "n", type); }), "Invalid Node Type");
        // The failure is both raised and recorded, so callers that look at Error() alone see it
        // too.
        EXPECT_EQ(doc.Error().Message(), "Invalid Node Type\n");
    }
    EXPECT_EQ(NodeType(doc.AddNode(r, "pi", ntPROCESSING_INSTRUCTION, "data")), ntPROCESSING_INSTRUCTION);
    // The rules for names do not apply to this type: <raw> would be refused as an element name.
    EXPECT_EQ(NodeType(doc.AddNode(r, "<raw>", ntCDATA_SECTION)), ntCDATA_SECTION);
    EXPECT_EQ(NodeType(doc.AddNode(r, "amp", ntENTITY_REFERENCE)), ntENTITY_REFERENCE);
    // Names that would make the document unreadable, and a second root, are refused.
    EXPECT_THROW(doc.AddNode(r, "a b", std::string()), EXMLDocError);
    EXPECT_THROW(doc.AddNode(nullptr, "second", std::string()), EXMLDocError);
    TXMLDoc back;
    // Reading everything back shows that the refused calls left nothing harmful in the tree. The
    // reference to amp needs no DTD because XML predefines it.
    back.SetAsString(doc.AsString());
    EXPECT_FALSE(back.Error().Signaled()) << doc.AsString();
}

TEST(XMLDocTest, SaveWritesWholeFilesOnly) {
    TTempDir dir;
    TXMLDoc doc;
    doc.AddNode(nullptr, "r", "é");
    const std::string file = dir.File("out.xml");
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.Error().Message();
    TXMLDoc back;
    ASSERT_TRUE(back.LoadFromFile(file));
    EXPECT_EQ(back.GetText("r"), "é");

    doc.SetEncoding("ISO-8859-1");
    ASSERT_TRUE(doc.SaveToFile(file));
    // In ISO-8859-1 é is the single byte E9, while UTF-8 writes it as C3 A9, so finding E9 proves
    // the conversion took place.
    EXPECT_NE(test::ReadTextFile(file).find("\xE9"), std::string::npos); // written in the declared encoding
    ASSERT_TRUE(back.LoadFromFile(file));
    EXPECT_EQ(back.GetText("r"), "é");

    // The folders are not created on the way; the save fails and leaves no file.
    EXPECT_FALSE(doc.SaveToFile(dir.File("no/such/folder/out.xml")));
    EXPECT_TRUE(doc.Error().Signaled());
    EXPECT_FALSE(FileExists(dir.File("no/such/folder/out.xml")));
}

TEST(XMLDocTest, SchemaValidation) {
    std::string reason;
    EXPECT_TRUE(ValidateXMLAgainstXSD("<answers><answer Id=\"a\"/></answers>", kResultsXSD, reason))
        << reason;
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(ValidateXMLAgainstXSD("<answers><answer/></answers>", kResultsXSD, reason));
    EXPECT_NE(reason.find("Id"), std::string::npos) << reason;
    // The document is not even well-formed, which is reported through the same result and reason
    // as a breach of the schema.
    EXPECT_FALSE(ValidateXMLAgainstXSD("<answers>", kResultsXSD, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(ValidateXMLAgainstXSD("<answers/>", "not a schema", reason));
    EXPECT_FALSE(reason.empty());
    // A schema may not pull in other files.
    const std::string importing = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
        <xs:include schemaLocation="/etc/passwd"/><xs:element name="answers"/></xs:schema>)";
    // The schema declares answers itself, so the document would fit; the include is what makes the
    // call fail.
    EXPECT_FALSE(ValidateXMLAgainstXSD("<answers/>", importing, reason));
}

} // namespace
} // namespace hypnova

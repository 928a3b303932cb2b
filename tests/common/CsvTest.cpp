// The CSV codec: which fields are quoted with either separator, tables that round-trip, and text that is not
// a table.
#include "common/Csv.h"

#include <gtest/gtest.h>

namespace hypnova {
namespace {

TEST(CsvTest, FieldsQuotedWhereTheyWouldBreakTheLine) {
    // A field needs quotes if it holds the separator in use, a quote, a CR or an LF. Quotes inside
    // are doubled, so a single quote character becomes four: two for itself and two around it.
    const struct {
        const char* Text;
        char Separator;
        TCsvQuoting Quoting;
        const char* Field;
    } cases[] = {
        {"plain", ',', TCsvQuoting::WhenNeeded, "plain"},
        {"", ',', TCsvQuoting::WhenNeeded, ""},
        {"a,b", ',', TCsvQuoting::WhenNeeded, "\"a,b\""},
        {"a;b", ',', TCsvQuoting::WhenNeeded, "a;b"}, // the other separator is text
        {"a;b", ';', TCsvQuoting::WhenNeeded, "\"a;b\""},
        {"a,b", ';', TCsvQuoting::WhenNeeded, "a,b"},
        {"say \"no\"", ';', TCsvQuoting::WhenNeeded, "\"say \"\"no\"\"\""},
        {"two\r\nlines", ',', TCsvQuoting::WhenNeeded, "\"two\r\nlines\""},
        {"line\n", ',', TCsvQuoting::WhenNeeded, "\"line\n\""},
        {"cr\r", ',', TCsvQuoting::WhenNeeded, "\"cr\r\""},
        {"Doe", ';', TCsvQuoting::Always, "\"Doe\""},
        {"", ';', TCsvQuoting::Always, "\"\""},
        {"\"", ',', TCsvQuoting::Always, "\"\"\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.Text, c.Separator, c.Quoting), c.Field) << c.Text;
}

TEST(CsvTest, TablesRoundTripWithEitherSeparator) {
    TCsvTable table;
    table.Header = {"File", "Interval", "Status", "Error", "X"};
    // These rows hold what a parser easily loses: a separator, quotes and a line break inside a
    // field, and an empty field at the end of a row.
    table.Rows = {{"a,b.edf", "0", "error", "He said \"no\"\r\nthen left", ""},
                  {"plain.edf", "1", "ok", "", "1.5"},
                  {"x;y", "", "", "\"", ","}};
    EXPECT_EQ(CsvText(table), "File,Interval,Status,Error,X\r\n"
                              "\"a,b.edf\",0,error,\"He said \"\"no\"\"\r\nthen left\",\r\n"
                              "plain.edf,1,ok,,1.5\r\n"
                              "x;y,,,\"\"\"\",\",\"\r\n");
    // Which fields get quoted changes with the separator, "a,b.edf" for the comma and "x;y" for
    // the semicolon, yet the table read back must be the same. Writer and parser have to be given
    // the same separator.
    for (const char separator : {',', ';', '\t'}) {
        const TCsvTable back = ParseCsv(CsvText(table, separator), separator);
        EXPECT_EQ(back.Header, table.Header) << separator;
        EXPECT_EQ(back.Rows, table.Rows) << separator;
    }
    // Other line ends, a last line without one, and a quoted empty last field.
    const TCsvTable loose = ParseCsv("a,b\n1,2\r3,\"\"");
    // LF and a lone CR each end a row, and the closing "" counts as a field, so the second row has
    // two fields and matches the header.
    EXPECT_EQ(loose.Rows, (std::vector<std::vector<std::string>>{{"1", "2"}, {"3", ""}}));
}

// One line of another program's table: quotes as the tables are read, an open quote to the line's end.
TEST(CsvTest, TheFieldsOfOneLine) {
    const struct {
        const char* Line;
        char Separator;
        std::vector<std::string> Fields;
    } cases[] = {
        {"a,b,,c", ',', {"a", "b", "", "c"}},
        {"", ',', {""}},
        {"\"a,b\",\"say \"\"hi\"\"\",c", ',', {"a,b", "say \"hi\"", "c"}},
        {"x\"y,z", ',', {"x\"y", "z"}},                  // a quote inside a field is a character
        {"\"open,to the end", ',', {"open,to the end"}}, // an open quote runs to the line's end
        {"a\tb;c", '\t', {"a", "b;c"}},
        {"trailing,", ',', {"trailing", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvFields(c.Line, c.Separator), c.Fields) << c.Line;
}

TEST(CsvTest, TextThatIsNotATableIsRefused) {
    // Row numbers in the messages count from 1 after the header, so "Row 2" is the third line of
    // the text.
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"a,b\r\n\"open,1\r\n", "A quoted field is not closed"},
        {"a,b\r\n1,2,3\r\n", "Row 1 has 3 fields, the header 2"},
        {"a,b\r\n1,2\r\n3\r\n", "Row 2 has 1 fields, the header 2"},
        {"", "The table has no header"},
    };
    for (const auto& c : cases) {
        try {
            ParseCsv(c.Text);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.Text;
        } catch (const ECsvError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

} // namespace
} // namespace hypnova

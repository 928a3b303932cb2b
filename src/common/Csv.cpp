/*
 * Turns tables into CSV text and back. Writing builds up from field to line to table and ends
 * lines with CR LF; reading goes through ReadRecord, which ParseCsv uses strictly and CsvFields
 * leniently.
 */
#include "common/Csv.h"

#include "common/Format.h"

namespace hypnova {

std::string CsvField(std::string_view AText, char ASeparator, TCsvQuoting AQuoting) {
    // The closing null ends the character set for find_first_of, so the separator must not be a
    // null character.
    const char special[] = {ASeparator, '"', '\r', '\n', '\0'};
    if (AQuoting == TCsvQuoting::WhenNeeded && AText.find_first_of(special) == std::string_view::npos)
        return std::string(AText);
    std::string field;
    field.reserve(AText.size() + 2);
    field += '"';
    for (const char c : AText) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

std::string CsvLine(const std::vector<std::string>& AFields, char ASeparator) {
    std::string line;
    for (size_t i = 0; i < AFields.size(); ++i) {
        if (i > 0)
            line += ASeparator;
        line += CsvField(AFields[i], ASeparator);
    }
    return line + "\r\n";
}

// Row widths are not checked here, but ParseCsv refuses a row that differs from the header.
std::string CsvText(const TCsvTable& ATable, char ASeparator) {
    std::string text = CsvLine(ATable.Header, ASeparator);
    for (const auto& row : ATable.Rows)
        text += CsvLine(row, ASeparator);
    return text;
}

namespace {

// Reads the record at AAt (a line, or more where a quoted field holds line breaks) into AFields and moves
// AAt past its line end. A quote opens a field only at its start; "" inside it is a quote. Returns false
// when a quote was left open at the text's end.
bool ReadRecord(std::string_view AText, size_t& AAt, char ASeparator, std::vector<std::string>& AFields) {
    // A record has at least one field, so a blank line reads as one empty field.
    AFields.assign(1, std::string());
    bool quoted = false, wasQuoted = false;
    for (; AAt < AText.size(); ++AAt) {
        const char c = AText[AAt];
        // Fetched anew for each character, because emplace_back may move the fields in memory.
        std::string& field = AFields.back();
        if (quoted) {
            // Must be tested before the closing quote, or the first of a doubled pair would end
            // the field.
            if (c == '"' && AAt + 1 < AText.size() && AText[AAt + 1] == '"') {
                field += '"';
                ++AAt;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ASeparator) {
            // The new field exists even if nothing follows: "a," gives two fields.
            AFields.emplace_back();
            wasQuoted = false;
        } else if (c == '\r' || c == '\n') {
            // CR LF is stepped over as one line end, a lone CR or LF as one character.
            AAt += c == '\r' && AAt + 1 < AText.size() && AText[AAt + 1] == '\n' ? 2 : 1;
            return true;
        } else {
            field += c;
        }
    }
    return !quoted;
}

} // namespace

// Ignores an unclosed quote, keeping the text read so far, and stops at the first line break
// outside quotes.
std::vector<std::string> CsvFields(std::string_view ALine, char ASeparator) {
    std::vector<std::string> fields;
    size_t at = 0;
    ReadRecord(ALine, at, ASeparator, fields);
    return fields;
}

TCsvTable ParseCsv(std::string_view AText, char ASeparator) {
    std::vector<std::vector<std::string>> lines;
    // Each pass consumes at least one character, and a final line break adds no extra row.
    for (size_t at = 0; at < AText.size();) {
        std::vector<std::string> fields;
        if (!ReadRecord(AText, at, ASeparator, fields))
            throw ECsvError("A quoted field is not closed");
        lines.push_back(std::move(fields));
    }
    if (lines.empty())
        throw ECsvError("The table has no header");
    TCsvTable table;
    table.Header = std::move(lines.front());
    for (size_t i = 1; i < lines.size(); ++i) {
        // Rows are counted from 1 after the header, not by text line: two fields under three
        // columns give "Row 1 has 2 fields, the header 3".
        if (lines[i].size() != table.Header.size())
            throw ECsvError(Format("Row %d has %d fields, the header %d",
                                   {static_cast<int64_t>(i), static_cast<int64_t>(lines[i].size()),
                                    static_cast<int64_t>(table.Header.size())}));
        table.Rows.push_back(std::move(lines[i]));
    }
    return table;
}

} // namespace hypnova

/*
 * Writes tables as separated text and reads them back. CsvText builds its lines through CsvLine,
 * which hands the fields to CsvField for quoting. ParseCsv goes the other way one character at a
 * time, gathering characters into a field, fields into a line and lines into a table whose first
 * line becomes the header.
 */
#include "common/Csv.h"

#include "common/Format.h"

namespace hypnova {

std::string CsvField(std::string_view AText, char ASeparator, TCsvQuoting AQuoting) {
    // The closing zero ends the list, because find_first_of reads it as a C string.
    const char special[] = {ASeparator, '"', '\r', '\n', '\0'};
    if (AQuoting == TCsvQuoting::WhenNeeded && AText.find_first_of(special) == std::string_view::npos)
        return std::string(AText);
    std::string field;
    field.reserve(AText.size() + 2);
    field += '"';
    for (const char c : AText) {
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

std::string CsvText(const TCsvTable& ATable, char ASeparator) {
    std::string text = CsvLine(ATable.Header, ASeparator);
    for (const auto& row : ATable.Rows)
        text += CsvLine(row, ASeparator);
    return text;
}

TCsvTable ParseCsv(std::string_view AText, char ASeparator) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        fields.push_back(std::move(field));
        field.clear();
        wasQuoted = false;
    };
    for (size_t i = 0; i < AText.size(); ++i) {
        const char c = AText[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one: "a""b" gives a"b. Skipping the second
            // keeps it from closing the field.
            if (c == '"' && i + 1 < AText.size() && AText[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            // A quote opens a field only at its start, so ab"c keeps its quote as text. wasQuoted
            // also marks a field written as "", which is empty but present.
            quoted = wasQuoted = true;
        } else if (c == ASeparator) {
            endField();
        } else if (c == '\r' || c == '\n') {
            // CR LF counts as one line end; a left-over LF would add a line with one empty field.
            if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n')
                ++i;
            endField();
            lines.push_back(std::move(fields));
            fields.clear();
        } else {
            field += c;
        }
    }
    if (quoted)
        throw ECsvError("A quoted field is not closed");
    // A last line without its end is still open here. After "a," the current field is empty but
    // fields is not, so the row gets its second field.
    if (!field.empty() || !fields.empty() || wasQuoted) {
        endField();
        lines.push_back(std::move(fields));
    }
    if (lines.empty())
        throw ECsvError("The table has no header");
    TCsvTable table;
    table.Header = std::move(lines.front());
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() != table.Header.size())
            throw ECsvError(Format("Row %d has %d fields, the header %d",
                                   {static_cast<int64_t>(i), static_cast<int64_t>(lines[i].size()),
                                    static_cast<int64_t>(table.Header.size())}));
        table.Rows.push_back(std::move(lines[i]));
    }
    return table;
}

} // namespace hypnova

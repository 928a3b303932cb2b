// Tables as comma-separated text (RFC 4180): a field holding the separator, a quote or a line break is
// quoted with its quotes doubled, lines end in CR LF. The separator is a parameter: the cohort table uses
// the comma, the limb-movement histogram export the semicolon a spreadsheet with a decimal comma expects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ECsvError, Exception);

enum class TCsvQuoting {
    WhenNeeded, // only a field that would break the line
    Always,     // a name column, say, whose readers expect quotes
};

// One field as it stands in a line.
std::string CsvField(std::string_view AText, char ASeparator = ',',
                     TCsvQuoting AQuoting = TCsvQuoting::WhenNeeded);
// The fields joined by the separator, ended by CR LF.
std::string CsvLine(const std::vector<std::string>& AFields, char ASeparator = ',');

struct TCsvTable {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;
};
std::string CsvText(const TCsvTable& ATable, char ASeparator = ',');
// The fields of one line, quotes as above: a field that starts with a quote may hold the separator, and ""
// inside it is a quote; a quote left open runs to the line's end. For the tables other programs write.
std::vector<std::string> CsvFields(std::string_view ALine, char ASeparator = ',');
// Raises ECsvError for text that is not such a table: a quote left open, no header, a row of another width.
// Lines may end in CR LF, LF or CR; a last line without its end counts.
TCsvTable ParseCsv(std::string_view AText, char ASeparator = ',');

} // namespace hypnova

// The columns of a cohort table and the rows of one recording: the fixed columns, then one column per
// answer id in the order of the results document.
#pragma once

#include <string>
#include <vector>

#include "common/Csv.h"

namespace hypnova {

class TXMLDoc;

// The first columns of a cohort table; the answer ids follow.
inline const std::vector<std::string> kCohortFixedColumns = {"File", "Interval", "Status", "Error"};

// The answer ids every table has, whatever its recordings hold, so a shard's table has the columns of the
// whole cohort's. Answers that only some recordings have (one per nap, tables stored as annotations) are
// left to the results documents. Raises ECohortTable when the list cannot be made.
std::vector<std::string> CatalogueColumns();

// A column of the catalogue: the answer's id, its Type attribute and the Name of its category.
struct TCatalogueAnswer {
    std::string Id;
    std::string Type;
    std::string Category;
};
// The answers of CatalogueColumns(), in the same order.
std::vector<TCatalogueAnswer> CatalogueAnswers();

// For each column of a table with these answers after the fixed columns: whether it holds text (the
// dictionary's type "string") rather than figures.
std::vector<bool> TextColumns(const std::vector<TCatalogueAnswer>& AAnswers);
// The cells of the text columns that a spreadsheet would evaluate as a formula (beginning with =, +, -, @,
// a tab or a carriage return) get a leading ', which shows them as the text they are. Figures are left
// alone, whatever they begin with.
void GuardTextCells(std::vector<std::string>& ARow, const std::vector<bool>& AText);

// The columns of a cohort table described, one row per column in the table's order: Id, Variable (the id
// without its date stamp), Type, Unit, Category, Description. Raises EVariableDictionary for an answer the
// dictionary does not describe.
TCsvTable CohortDictionary();

// A recording's rows: one per interval (0 the whole period, 1.. the split pieces), its values under the
// columns' ids, NaN and an answer the document lacks as an empty field.
std::vector<std::vector<std::string>> RowsOf(TXMLDoc& ADoc, const std::string& AFile,
                                             const std::vector<std::string>& AColumns);
// The row of a recording that failed: the reason, and no values.
std::vector<std::string> FailedRow(const std::string& AFile, const std::string& AError, size_t AColumns);

} // namespace hypnova

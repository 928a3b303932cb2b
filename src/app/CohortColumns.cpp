/*
 * Turns results documents into the columns and rows of a cohort table. The column list comes from
 * an analysis that has been given no recording, so it does not depend on the recordings of a
 * batch. RowsOf then looks up each of the given ids in one recording's document and writes a cell
 * for it even when nothing is found, which keeps all rows equally wide. TextColumns and
 * CohortDictionary put the fixed columns first and the answers after them, as the rows do, because
 * cells and flags are matched by position alone.
 */
#include "app/CohortColumns.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>

#include "analysis/EDFplusAnalysisBase.h"
#include "analysis/VariableDictionary.h"
#include "analysis/sleep/HypnovaAnalysis.h"
#include "app/Cohort.h"
#include "app/ReportRun.h"
#include "common/StrUtils.h"
#include "xml/XML.h"

namespace hypnova {

namespace {

// Visits each answer of a results document in document order with its category's name, the parameter
// descriptions left out (they are texts about the figures, not figures). Values are read where they lie: the
// id stays valid while the document is unchanged (an id of several texts is copied into ACopies).
template <class TVisit> void ForEachAnswer(TXMLDoc& ADoc, std::deque<std::string>& ACopies, TVisit&& AVisit) {
    TXMLNode root = ADoc.RootElementNode();
    // A document with another root element visits nothing, so AnswersOf then answers an empty
    // list.
    if (!IsElementNamed(root, "answers"))
        return;
    std::string nameStorage, idStorage;
    for (TXMLNode category = FirstElementNamed(root, "category"); category;
         category = NextElementNamed(category, "category")) {
        const std::string_view name = AttributeText(category, "Name", nameStorage).value_or("");
        if (SameText(name, "Descriptions"))
            continue;
        for (TXMLNode answer = FirstElementNamed(category, "answer"); answer;
             answer = NextElementNamed(answer, "answer")) {
            // The previous turn may have moved this string away, which leaves its content
            // unspecified.
            idStorage.clear();
            std::string_view id = AttributeText(answer, "Id", idStorage).value_or("");
            if (id.empty())
                continue;
            // The view points into idStorage only when the id had to be assembled there. The next
            // turn reuses that buffer, so the text moves into the deque and the view is taken anew
            // from its element. A deque is needed: its elements stay in place as it grows, whereas
            // a vector would move them and leave earlier views dangling.
            if (id.data() == idStorage.data())
                id = ACopies.emplace_back(std::move(idStorage));
            AVisit(name, id, answer);
        }
    }
}

// The variables of a results document in document order, each once.
std::vector<TCatalogueAnswer> AnswersOf(TXMLDoc& ADoc) {
    std::vector<TCatalogueAnswer> answers;
    std::set<std::string, std::less<>> seen;
    std::deque<std::string> copies;
    ForEachAnswer(ADoc, copies, [&](std::string_view ACategory, std::string_view AId, TXMLNode AAnswer) {
        // The first of equal ids wins, the same rule as in RowsOf, so a column's type and category
        // belong to the answer whose values fill it.
        if (!seen.emplace(AId).second)
            return;
        answers.push_back(
            {std::string(AId), ADoc.GetAttributeValue(AAnswer, "Type"), std::string(ACategory)});
    });
    return answers;
}

struct TFixedColumn {
    const char* Id;
    const char* Type;
    const char* Unit;
    const char* Description;
};
// TextColumns and CohortDictionary both read this table, through FixedColumn. A name added to
// kCohortFixedColumns needs an entry here as well, or both of them raise ECohortTable.
constexpr TFixedColumn kFixedColumns[] = {
    {"File", "string", "text",
     "The recording as the command line or the list file names it. In this and every other column of type "
     "string, a text that a spreadsheet would take for a formula (one beginning with =, +, -, @, a tab or a "
     "carriage return) is written with a leading ' unless the table was made with --raw-text."},
    {"Interval", "integer", "",
     "The period of the row's figures: 0 the analysed period (the longest lights-off to lights-on span, "
     "else the whole recording), 1 and on the pieces that Split report markers cut it into."},
    {"Status", "string", "text",
     "ok when the recording was analysed, error when it failed and its row holds no figures."},
    {"Error", "string", "text", "Why the recording failed, empty when it did not."},
};

const TFixedColumn& FixedColumn(const std::string& AId) {
    const auto* fixed = std::find_if(std::begin(kFixedColumns), std::end(kFixedColumns),
                                     [&](const TFixedColumn& AColumn) { return AId == AColumn.Id; });
    if (fixed == std::end(kFixedColumns))
        throw ECohortTable("The dictionary does not describe the column " + AId);
    return *fixed;
}

// The dictionary's type of an answer: its description's, else the results document's. Raises
// EVariableDictionary for an answer the dictionary does not describe.
std::string AnswerType(const TCatalogueAnswer& AAnswer) {
    // Descriptions are looked up by the id without its date prefix, while the table's columns keep
    // the full id.
    const TVariableDescription& description = DescribeVariable(RemoveVariableIdDatePrefix(AAnswer.Id));
    return description.Type.empty() ? AAnswer.Type : description.Type;
}

} // namespace

std::vector<TCatalogueAnswer> CatalogueAnswers() {
    THypnovaAnalysis analysis;
    SetReportUserName(analysis, ""); // as the batch gives it to every night
    try {
        return AnswersOf(*analysis.XMLReport().ListAnswers());
    } catch (const std::exception& e) {
        throw ECohortTable(std::string("The column list could not be made: ") + e.what());
    }
}

std::vector<std::string> CatalogueColumns() {
    std::vector<std::string> ids;
    for (const TCatalogueAnswer& answer : CatalogueAnswers())
        ids.push_back(answer.Id);
    return ids;
}

std::vector<bool> TextColumns(const std::vector<TCatalogueAnswer>& AAnswers) {
    std::vector<bool> text;
    // The flags of the fixed columns come first, so that flag c belongs to cell c of a finished
    // row. With the four fixed columns the first answer has index 4.
    for (const std::string& id : kCohortFixedColumns)
        text.push_back(std::string_view(FixedColumn(id).Type) == "string");
    for (const TCatalogueAnswer& answer : AAnswers) {
        std::string type = answer.Type;
        try {
            type = AnswerType(answer);
        } catch (const EVariableDictionary&) {
            // Not described (the dictionary's test fails for it): the document's type still tells.
        }
        text.push_back(type == "string");
    }
    return text;
}

void GuardTextCells(std::vector<std::string>& ARow, const std::vector<bool>& AText) {
    // Stops at the shorter of row and flags. In a text column "-5" becomes "'-5", in a column of
    // figures it stays "-5". A second pass changes nothing, since a guarded cell begins with a
    // quote, which is not among the characters looked for.
    for (size_t c = 0; c < ARow.size() && c < AText.size(); ++c) {
        std::string& cell = ARow[c];
        if (AText[c] && !cell.empty() &&
            std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos)
            cell.insert(cell.begin(), '\'');
    }
}

TCsvTable CohortDictionary() {
    TCsvTable table{{"Id", "Variable", "Type", "Unit", "Category", "Description"}, {}};
    for (const std::string& id : kCohortFixedColumns) {
        const TFixedColumn& fixed = FixedColumn(id);
        // The fixed columns have no date stamp, so Id and Variable are the same. Their category
        // "Batch" is set here and comes from no document.
        table.Rows.push_back({id, id, fixed.Type, fixed.Unit, "Batch", fixed.Description});
    }
    for (const TCatalogueAnswer& answer : CatalogueAnswers()) {
        const std::string variable = RemoveVariableIdDatePrefix(answer.Id);
        const TVariableDescription& description = DescribeVariable(variable);
        table.Rows.push_back({answer.Id, variable, AnswerType(answer), description.Unit, answer.Category,
                              description.Description});
    }
    return table;
}

std::vector<std::vector<std::string>> RowsOf(TXMLDoc& ADoc, const std::string& AFile,
                                             const std::vector<std::string>& AColumns) {
    // The answers by id (the first of equal ids) and the number of split pieces: an interval counts once
    // some answer holds its value and every value before it.
    std::unordered_map<std::string_view, TXMLNode> nodes;
    nodes.reserve(AColumns.size());
    std::deque<std::string> copies;
    int32_t intervals = 0;
    // The name searched next carries over from answer to answer and only moves forward. If one
    // answer holds Value1 and Value2, intervals is 2 and later answers are asked for Value3 alone.
    // The loop below then makes three rows, for the intervals 0, 1 and 2.
    std::string nextValue = "Value1";
    ForEachAnswer(ADoc, copies, [&](std::string_view, std::string_view AId, TXMLNode AAnswer) {
        // A repeated id is skipped before its values are looked at, so it adds no interval either.
        if (!nodes.try_emplace(AId, AAnswer).second)
            return;
        std::string storage;
        while (AttributeText(AAnswer, nextValue.c_str(), storage))
            nextValue = "Value" + IntToStr(++intervals + 1);
    });
    std::vector<std::vector<std::string>> rows;
    std::string storage;
    for (int32_t interval = 0; interval <= intervals; ++interval) {
        // These cells must follow the order of kCohortFixedColumns. The texts are returned
        // unguarded here and in FailedRow; GuardTextCells is a separate step on the row.
        std::vector<std::string> row = {AFile, IntToStr(interval), "ok", ""};
        row.reserve(row.size() + AColumns.size());
        const std::string attribute = TCustomEDFplusAnalysisModule::ValueAttributeName(interval);
        for (const std::string& id : AColumns) {
            const auto found = nodes.find(id);
            const std::string_view value =
                found == nodes.end()
                    ? std::string_view()
                    : AttributeText(found->second, attribute.c_str(), storage).value_or(std::string_view());
            // The value is copied into the row at once, because the next AttributeText call may
            // reuse the storage it points into.
            row.emplace_back(SameText(value, "NAN") ? std::string_view() : value);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> FailedRow(const std::string& AFile, const std::string& AError, size_t AColumns) {
    std::vector<std::string> row = {AFile, "0", "error", AError};
    // Pads with empty cells to the width of a row from RowsOf: with 3 answer columns, 4 + 3 = 7
    // cells.
    row.resize(kCohortFixedColumns.size() + AColumns);
    return row;
}

} // namespace hypnova

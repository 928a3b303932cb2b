#include "app/CohortColumns.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "analysis/EDFplusAnalysisBase.h"
#include "analysis/VariableDictionary.h"
#include "analysis/sleep/HypnovaAnalysis.h"
#include "app/Cohort.h"
#include "app/ReportRun.h"
#include "common/StrUtils.h"
#include "xml/XML.h"

namespace hypnova {

namespace {

// The answers of a results document: its variables in document order (the parameter descriptions are texts
// about the figures, not figures) and their nodes.
struct TAnswers {
    std::vector<TCatalogueAnswer> List;
    std::map<std::string, TXMLNode> Nodes;
    int32_t Intervals = 0; // split pieces; 0 without splits
};

TAnswers AnswersOf(TXMLDoc& ADoc) {
    TAnswers answers;
    for (TXMLNode category : ADoc.GetNodes("/answers/category")) {
        const std::string categoryName = ADoc.GetAttributeValue(category, "Name");
        if (SameText(categoryName, "Descriptions"))
            continue;
        for (TXMLNode answer : ADoc.GetNodes("answer", category)) {
            const std::string id = ADoc.GetAttributeValue(answer, "Id");
            if (id.empty() || answers.Nodes.count(id) > 0)
                continue;
            answers.List.push_back({id, ADoc.GetAttributeValue(answer, "Type"), categoryName});
            answers.Nodes[id] = answer;
            while (ADoc.GetAttributeNode(answer, "Value" + IntToStr(answers.Intervals + 1)) != nullptr)
                ++answers.Intervals;
        }
    }
    return answers;
}

} // namespace

std::vector<TCatalogueAnswer> CatalogueAnswers() {
    THypnovaAnalysis analysis;
    SetReportUserName(analysis, ""); // as the batch gives it to every night
    try {
        return AnswersOf(*analysis.XMLReport().ListAnswers()).List;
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

TCsvTable CohortDictionary() {
    struct TFixedColumn {
        const char* Id;
        const char* Type;
        const char* Unit;
        const char* Description;
    };
    static constexpr TFixedColumn kFixed[] = {
        {"File", "string", "text", "The recording as the command line or the list file names it."},
        {"Interval", "integer", "",
         "The period of the row's figures: 0 the analysed period (the longest lights-off to lights-on span, "
         "else the whole recording), 1 and on the pieces that Split report markers cut it into."},
        {"Status", "string", "text",
         "ok when the recording was analysed, error when it failed and its row holds no figures."},
        {"Error", "string", "text", "Why the recording failed, empty when it did not."},
    };
    TCsvTable table{{"Id", "Variable", "Type", "Unit", "Category", "Description"}, {}};
    for (const std::string& id : kCohortFixedColumns) {
        const auto* fixed = std::find_if(std::begin(kFixed), std::end(kFixed),
                                         [&](const TFixedColumn& AColumn) { return id == AColumn.Id; });
        if (fixed == std::end(kFixed))
            throw ECohortTable("The dictionary does not describe the column " + id);
        table.Rows.push_back({id, id, fixed->Type, fixed->Unit, "Batch", fixed->Description});
    }
    for (const TCatalogueAnswer& answer : CatalogueAnswers()) {
        const std::string variable = RemoveVariableIdDatePrefix(answer.Id);
        const TVariableDescription& description = DescribeVariable(variable);
        table.Rows.push_back({answer.Id, variable, description.Type.empty() ? answer.Type : description.Type,
                              description.Unit, answer.Category, description.Description});
    }
    return table;
}

std::vector<std::vector<std::string>> RowsOf(TXMLDoc& ADoc, const std::string& AFile,
                                             const std::vector<std::string>& AColumns) {
    const TAnswers answers = AnswersOf(ADoc);
    std::vector<std::vector<std::string>> rows;
    for (int32_t interval = 0; interval <= answers.Intervals; ++interval) {
        std::vector<std::string> row = {AFile, IntToStr(interval), "ok", ""};
        const std::string attribute = interval == 0 ? "Value" : "Value" + IntToStr(interval);
        for (const std::string& id : AColumns) {
            const auto found = answers.Nodes.find(id);
            std::string value = found == answers.Nodes.end()
                                    ? std::string()
                                    : ADoc.GetAttributeValue(found->second, attribute);
            if (SameText(value, "NAN"))
                value.clear();
            row.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> FailedRow(const std::string& AFile, const std::string& AError, size_t AColumns) {
    std::vector<std::string> row = {AFile, "0", "error", AError};
    row.resize(kCohortFixedColumns.size() + AColumns);
    return row;
}

} // namespace hypnova

#include "app/CohortColumns.h"

#include <map>

#include "analysis/XML.h"
#include "analysis/sleep/HypnovaAnalysis.h"
#include "app/Cohort.h"
#include "app/ReportRun.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// The answers of a results document: the ids of its variables in document order (the parameter
// descriptions are texts about the figures, not figures) and their nodes.
struct TAnswers {
    std::vector<std::string> Ids;
    std::map<std::string, TXMLNode> Nodes;
    int32_t Intervals = 0; // split pieces; 0 without splits
};

TAnswers AnswersOf(TXMLDoc& ADoc) {
    TAnswers answers;
    for (TXMLNode category : ADoc.GetNodes("/answers/category")) {
        if (SameText(ADoc.GetAttributeValue(category, "Name"), "Descriptions"))
            continue;
        for (TXMLNode answer : ADoc.GetNodes("answer", category)) {
            const std::string id = ADoc.GetAttributeValue(answer, "Id");
            if (id.empty() || answers.Nodes.count(id) > 0)
                continue;
            answers.Ids.push_back(id);
            answers.Nodes[id] = answer;
            while (ADoc.GetAttributeNode(answer, "Value" + IntToStr(answers.Intervals + 1)) != nullptr)
                ++answers.Intervals;
        }
    }
    return answers;
}

} // namespace

std::vector<std::string> CatalogueColumns() {
    THypnovaAnalysis analysis;
    SetReportUserName(analysis, ""); // as the batch gives it to every night
    try {
        return AnswersOf(*analysis.XMLReport().ListAnswers()).Ids;
    } catch (const std::exception& e) {
        throw ECohortTable(std::string("The column list could not be made: ") + e.what());
    }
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

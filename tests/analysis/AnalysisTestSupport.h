// Recordings and a probe module for the analysis framework tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/EDFplusAnalysisBase.h"
#include "edf/EDF.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

namespace hypnova::test {

// The program settings for one test, on a settings file in ADir whose automatic-analysis folder is ADir/auto;
// AExtra is appended to the file (more sections and keys).
class TProgramSettingsScope {
public:
    explicit TProgramSettingsScope(const TTempDir& ADir, const std::string& AExtra = "");
    ~TProgramSettingsScope();
    TProgramSettingsScope(const TProgramSettingsScope&) = delete;
    TProgramSettingsScope& operator=(const TProgramSettingsScope&) = delete;
};

// Writes an EDF+ file with these annotations (records of 30 s) and opens it read-only with its annotations.
std::unique_ptr<TEDFplusFile> MakeRecording(const std::string& AFileName,
                                            const std::vector<TFixtureAnnotation>& AAnnotations,
                                            int32_t ARecords = 120);
std::unique_ptr<TEDFplusFile> OpenRecording(const std::string& AFileName);

// Counts the annotations its filter selects in the period and writes the count and the period length.
class TProbeModule : public TCustomEDFplusAnalysisModule {
    HYPNOVA_MODULE_CLASS(TProbeModule)
public:
    explicit TProbeModule(TCustomEDFplusAnalysisModuleList* AOwner);

    std::string Category = "Probe";
    std::string Prefix = "20081021_Probe_";
    bool FailCalculation = false;
    bool FailWriting = false;
    std::vector<std::pair<long double, long double>> Calculated; // effective periods
    int32_t Count = 0;
    std::vector<std::string> Descriptions; // name=description lines

protected:
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    bool DoGetParameterDescriptions(TStringList& AList) override;
};

// Creates a module of that class at the end of the generator's list and answers it.
template <class TModule> TModule& AddModule(TCustomEDFplusAnalysisXMLReportGenerator& AGenerator) {
    return AGenerator.ModuleList().AddNew<TModule>();
}

// The answer of that category and id in a results document, or null.
TXMLNode FindAnswer(TXMLDoc& ADoc, const std::string& ACategory, const std::string& AId);
// Its attribute, "<none>" when the answer or the attribute is missing.
std::string AnswerAttribute(TXMLDoc& ADoc, const std::string& ACategory, const std::string& AId,
                            const std::string& AAttribute = "Value");

} // namespace hypnova::test

#include "analysis/AnalysisTestSupport.h"

namespace hypnova::test {

std::unique_ptr<TEDFplusFile> OpenRecording(const std::string& AFileName) {
    auto file = std::make_unique<TEDFplusFile>();
    file->SetFileName(AFileName);
    file->SetOpenReadOnly(true);
    file->SetPrereadTALS(prOnOpenFile);
    file->SetActive(true);
    return file;
}

std::unique_ptr<TEDFplusFile> MakeRecording(const std::string& AFileName, const std::vector<TFixtureAnnotation>& AAnnotations,
                                            int32_t ARecords) {
    TFixtureSpec fixture;
    fixture.RecordDuration = 30;
    fixture.Records = ARecords;
    fixture.Signals[0].Samples = 1;
    fixture.Annotations = AAnnotations;
    WriteEDFPlusFile(AFileName, fixture);
    return OpenRecording(AFileName);
}

TProbeModule::TProbeModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomEDFplusAnalysisModule(AOwner) {}

bool TProbeModule::DoCalculate() {
    if (!TCustomEDFplusAnalysisModule::DoCalculate() || FailCalculation) return false;
    Calculated.emplace_back(Tstart(), Tend());
    Count = 0;
    for (bool found = Iterator().SelectFirst(); found; found = Iterator().SelectNext()) ++Count;
    return true;
}

bool TProbeModule::DoGetAnalysisResults() {
    if (!TCustomEDFplusAnalysisModule::DoGetAnalysisResults() || FailWriting) return false;
    TXMLNode category = FindOrAddCategory(Category);
    SetAnswerInteger(category, Prefix + "Count", Count);
    SetAnswerFloat(category, Prefix + "Length", Tend() - Tstart());
    return true;
}

bool TProbeModule::DoGetParameterDescriptions(TStringList& AList) {
    for (const std::string& line : Descriptions) AList.Add(line);
    return true;
}

TXMLNode FindAnswer(TXMLDoc& ADoc, const std::string& ACategory, const std::string& AId) {
    return ADoc.GetNode("/answers/category[@Name='" + ACategory + "']/answer[@Id='" + AId + "']");
}

std::string AnswerAttribute(TXMLDoc& ADoc, const std::string& ACategory, const std::string& AId,
                            const std::string& AAttribute) {
    TXMLNode answer = FindAnswer(ADoc, ACategory, AId);
    if (answer == nullptr || ADoc.GetAttributeNode(answer, AAttribute) == nullptr) return "<none>";
    return ADoc.GetAttributeValue(answer, AAttribute);
}

}  // namespace hypnova::test

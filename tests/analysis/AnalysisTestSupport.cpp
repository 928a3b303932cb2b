/*
 * Builds what the analysis tests run on: a settings file that is open for the life of a scope,
 * EDF+ recordings written to disk and read back through TEDFplusFile, and a module with
 * predictable figures. MakeRecording sizes the annotation signal, writes the file and leaves the
 * opening to OpenRecording. In the probe, DoCalculate keeps its count in a field that
 * DoGetAnalysisResults writes out, so the calculation has to come first.
 */
#include "analysis/AnalysisTestSupport.h"

#include <algorithm>

#include "settings/INISupport.h"

namespace hypnova::test {

TProgramSettingsScope::TProgramSettingsScope(const TTempDir& ADir, const std::string& AExtra) {
    // AExtra follows the Directories section directly, so keys in it that precede a section header
    // of their own belong to Directories.
    WriteTextFile(ADir.File("hypnova.ini"), "[Main]\nUserINIFileName=" + ADir.File("user.ini") +
                                                "\n[Directories]\nAutomaticAnalysis=" + ADir.File("auto") +
                                                "\n" + AExtra);
    OpenProgramSettings(ADir.File("hypnova.ini"));
}

TProgramSettingsScope::~TProgramSettingsScope() {
    FreeProgramSettings();
}

std::unique_ptr<TEDFplusFile> OpenRecording(const std::string& AFileName) {
    auto file = std::make_unique<TEDFplusFile>();
    file->SetFileName(AFileName);
    file->SetOpenReadOnly(true);
    // Like the name and the read-only mode, this is set before SetActive opens the file.
    file->SetPrereadTALS(prOnOpenFile);
    file->SetActive(true);
    return file;
}

std::unique_ptr<TEDFplusFile> MakeRecording(const std::string& AFileName,
                                            const std::vector<TFixtureAnnotation>& AAnnotations,
                                            int32_t ARecords) {
    TFixtureRecording fixture;
    fixture.RecordDuration = 30;
    fixture.Records = ARecords;
    fixture.Signals[0].Samples = 1;
    fixture.Annotations = AAnnotations;
    // Room in each record's annotation signal for the annotations that start in it.
    std::vector<size_t> bytes(static_cast<size_t>(std::max(ARecords, 1)), 0);
    for (const TFixtureAnnotation& annotation : AAnnotations) {
        // An onset of 1800 s falls in record 1800 / 30 = 60; onsets before the start or past the
        // end count for the first or last record. The vector has at least one element, which keeps
        // the upper bound from going below zero.
        const auto record =
            std::clamp<int64_t>(static_cast<int64_t>(annotation.Onset / fixture.RecordDuration), 0,
                                static_cast<int64_t>(bytes.size()) - 1);
        bytes[static_cast<size_t>(record)] += annotation.Text.size() + 40;
    }
    const size_t most = *std::max_element(bytes.begin(), bytes.end());
    // EDF samples take two bytes, hence the halving. If the fullest record holds just "Event",
    // most is 5 + 40 = 45 and (45 + 40) / 2 gives 42 samples, which the minimum raises to 60.
    fixture.AnnotationSamples = std::max<int32_t>(60, static_cast<int32_t>((most + 40) / 2));
    WriteEDFPlusFile(AFileName, fixture);
    return OpenRecording(AFileName);
}

TProbeModule::TProbeModule(TCustomEDFplusAnalysisModuleList* AOwner) : TCustomEDFplusAnalysisModule(AOwner) {}

bool TProbeModule::DoCalculate() {
    if (!TCustomEDFplusAnalysisModule::DoCalculate() || FailCalculation)
        return false;
    // Reached only when the base class succeeds and no failure is requested, so refused periods
    // leave no entry.
    Calculated.emplace_back(Tstart(), Tend());
    Count = 0;
    for (bool found = Iterator().SelectFirst(); found; found = Iterator().SelectNext())
        ++Count;
    return true;
}

bool TProbeModule::DoGetAnalysisResults() {
    // A requested failure returns before the probe adds its category or answers.
    if (!TCustomEDFplusAnalysisModule::DoGetAnalysisResults() || FailWriting)
        return false;
    TXMLNode category = FindOrAddCategory(Category);
    SetAnswerInteger(category, Prefix + "Count", Count);
    SetAnswerFloat(category, Prefix + "Length", Tend() - Tstart());
    return true;
}

bool TProbeModule::DoGetParameterDescriptions(TStringList& AList) {
    for (const std::string& line : Descriptions)
        AList.Add(line);
    return true;
}

TXMLNode FindAnswer(TXMLDoc& ADoc, const std::string& ACategory, const std::string& AId) {
    return ADoc.GetNode("/answers/category[@Name='" + ACategory + "']/answer[@Id='" + AId + "']");
}

std::string AnswerAttribute(TXMLDoc& ADoc, const std::string& ACategory, const std::string& AId,
                            const std::string& AAttribute) {
    TXMLNode answer = FindAnswer(ADoc, ACategory, AId);
    if (answer == nullptr || ADoc.GetAttributeNode(answer, AAttribute) == nullptr)
        return "<none>";
    return ADoc.GetAttributeValue(answer, AAttribute);
}

} // namespace hypnova::test

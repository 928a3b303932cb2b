// The bridge from the results document to the report engine: every answer a report variable of its type,
// the modules' tables as datasets, one table of the split-interval values, the user functions templates
// call, and prepare, preview, print, export and design that fail softly.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "analysis/EDFplusAnalysisBase.h"
#include "common/Locale.h"
#include "reportengine/Export.h"
#include "reportengine/Report.h"

namespace hypnova {

class TCustomEDFplusAnalysisReporter {
public:
    // Takes ownership of the results generator.
    explicit TCustomEDFplusAnalysisReporter(
        std::unique_ptr<TCustomEDFplusAnalysisXMLReportGenerator> AXMLReport);
    virtual ~TCustomEDFplusAnalysisReporter();
    TCustomEDFplusAnalysisReporter(const TCustomEDFplusAnalysisReporter&) = delete;
    TCustomEDFplusAnalysisReporter& operator=(const TCustomEDFplusAnalysisReporter&) = delete;

    // Each clears Failure(); once the variables are set, Failure() names what they left out, if anything (the
    // split-interval table).
    bool SetAvailableVariables();
    bool SetVariableValues();
    // Each clears Failure() as it starts and answers false with Failure() saying what failed and why; a print
    // cancelled in its dialog answers false with Failure() empty. False unless the period was analysed.
    bool Preview();
    bool Print();
    // Writes the prepared report through ExportFilter to AFileName.
    bool ExportTo(const std::string& AFileName);
    bool DesignReport();
    // The message of the last failure of the operations above; "" when none failed.
    const std::string& Failure() const { return FFailure; }

    TCustomEDFplusAnalysisXMLReportGenerator& XMLReport() const { return *FXMLReport; }
    // "Object reference not assigned" for null; AOwns says whether destruction frees it.
    void SetXMLReport(TCustomEDFplusAnalysisXMLReportGenerator* AXMLReport, bool AOwns);
    bool OwnsXMLReport() const { return FOwnedXMLReport != nullptr; }
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }

protected:
    virtual bool DoSetDataSets() { return true; }
    virtual bool DoDesignReport() = 0;
    virtual bool DoExport(const std::string& AFileName) = 0;
    virtual bool DoPreview() = 0;
    virtual bool DoPrint() = 0;
    virtual bool DoSetAvailableVariables();
    virtual bool DoSetVariableValues();

    // Logs AFailure for AMethod and keeps it as the Failure of the operation under way. Answers false.
    bool Fail(const char* AMethod, const std::exception& AFailure);
    // Keeps "<what the operation under way did not do>: ACause" as the Failure. Answers false.
    bool Fail(const std::string& ACause);
    // Keeps AMessage whole as the Failure (what an operation that still succeeds left out).
    void SetFailure(std::string AMessage) { FFailure = std::move(AMessage); }

private:
    // Clears the Failure and names what a failure of the operation now starting did not do.
    void Start(std::string AWhat);

    std::string FOperation;
    std::string FFailure;
    TFormatSettings FFormatSettings;
    std::unique_ptr<TCustomEDFplusAnalysisXMLReportGenerator> FOwnedXMLReport;
    TCustomEDFplusAnalysisXMLReportGenerator* FXMLReport = nullptr;
};

class TEDFplusAnalysisReporter_FastReport : public TCustomEDFplusAnalysisReporter {
public:
    explicit TEDFplusAnalysisReporter_FastReport(
        std::unique_ptr<TCustomEDFplusAnalysisXMLReportGenerator> AXMLReport);
    ~TEDFplusAnalysisReporter_FastReport() override;

    bool PrepareReport(bool AClearLastReport) { return DoPrepareReport(AClearLastReport); }
    bool SetDefaultReportLayout() { return DoSetDefaultReportLayout(); }
    // "Object reference not assigned" for null.
    void SetReport(TfrxReport* AReport, bool AOwnsReport);
    TfrxReport& FRReport() const { return *FReport; }
    bool OwnsReport() const { return FOwnedReport != nullptr; }

    TfrxExportFilter* ExportFilter() const { return FExportFilter; }
    void SetExportFilter(TfrxExportFilter* AValue) { FExportFilter = AValue; }
    bool IsReportModeCompact() const { return FIsReportModeCompact; }
    void SetIsReportModeCompact(bool AValue) { FIsReportModeCompact = AValue; }
    // Printing shows the print dialog instead of using the default printer.
    bool PrintShowsDialog() const { return FPrintShowsDialog; }
    void SetPrintShowsDialog(bool AValue) { FPrintShowsDialog = AValue; }
    const TfrxTable& SplitAnalysisDatabase() const { return FSplitAnalysis; }

    // The user functions of templates, by name (letter case ignored).
    TfrxValue CallUserFunction(const std::string& AName, const std::vector<TfrxValue>& AArguments) const;

protected:
    virtual void RegisterUserFunctions();
    virtual bool DoPrepareReport(bool AClearLastReport);
    // Called for every object before it prints.
    virtual void BeforePrint(TfrxComponent& AObject, TfrxPicture& APicture);
    virtual bool DoSetDefaultReportLayout();

    bool DoSetDataSets() override;
    bool DoDesignReport() override;
    bool DoExport(const std::string& AFileName) override;
    bool DoPreview() override;
    bool DoPrint() override;
    bool DoSetAvailableVariables() override;
    bool DoSetVariableValues() override;

private:
    class TModuleDataSet;
    void SetReportVariables();
    void ConnectReport();
    bool CreateSplitAnalysisDatabase();
    bool DoCreateSplitAnalysisDatabase();
    void SplitAnalysisDatabaseAddData();
    // The column name of an answer element of the split table.
    std::string SplitColumnName(TXMLNode AAnswer) const;

    std::unique_ptr<TfrxReport> FOwnedReport;
    TfrxReport* FReport = nullptr;
    TfrxExportFilter* FExportFilter = nullptr;
    bool FIsReportModeCompact = true;
    bool FPrintShowsDialog = false;
    TfrxTable FSplitAnalysis{"SplitAnalysis"};
    std::map<std::string, std::unique_ptr<TModuleDataSet>> FModuleDataSets;
};

// The variable name of an answer: its id without the date stamp.
std::string ReportVariableName(const std::string& AId);
// How an answer becomes a report variable; false for a type that gives none.
bool AnswerToVariable(const std::string& AType, const std::string& AValue, TfrxValue& AVariable);

} // namespace hypnova

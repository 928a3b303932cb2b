// The analyses of a sleep report: every analysis and information module in their fixed order and with
// their options, on a results generator; it forwards the recording's files, keeps the staging rule in step,
// opens the companion overview files and turns XML histograms stored as annotations into tables. The report
// program and the cohort program both analyse a recording through it, so their figures are the same.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/EDFplusAnalysisDefault.h"
#include "analysis/sleep/EDFplusApneasAnalysis.h"
#include "analysis/sleep/EDFplusDesaturationAnalysis.h"
#include "analysis/sleep/EDFplusECGAnalysis.h"
#include "analysis/sleep/EDFplusEEGArousalsAnalysis.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusHypopneaRuleAnalysis.h"
#include "analysis/sleep/EDFplusLMAnalysis.h"
#include "analysis/sleep/EDFplusNapAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "analysis/sleep/EDFplusRWAAnalysis.h"
#include "analysis/sleep/EDFplusScoringDataAnalysis.h"
#include "analysis/sleep/SleepArchitecture.h"

namespace hypnova {

class THypnovaAnalysis {
public:
    // On a generator of its own.
    THypnovaAnalysis();
    // On a generator that another object owns; it must outlive this one, and that owner closes the overview
    // files (CloseOverviewFiles) before the generator goes.
    explicit THypnovaAnalysis(TEDFplusSleepAnalysisXMLReportGenerator& AXMLReport);
    virtual ~THypnovaAnalysis();
    THypnovaAnalysis(const THypnovaAnalysis&) = delete;
    THypnovaAnalysis& operator=(const THypnovaAnalysis&) = delete;

    TEDFplusSleepAnalysisXMLReportGenerator& XMLReport() const { return *FXMLReport; }

    TUserDefinedInformationModule& UserInfo() const { return *FUserInfo; }
    TApplicationInformationModule& ProgInfo() const { return *FProgInfo; }
    TEDFFilesListModule& EDFFilesInfo() const { return *FEDFFilesInfo; }
    TEDFplusFileInformationModule& EDFplusFileInfo() const { return *FEDFplusFileInfo; }
    THypnogramModule& HypnogramInfo() const { return *FHypnogramInfo; }
    TNapAnalysisModule& NapAnalysisInfo() const { return *FNapAnalysisInfo; }
    TSleepApneasModule& ApneaInfo() const { return *FApneaInfo; }
    TSleepDesaturationsModule& DesaturationInfo() const { return *FDesaturationInfo; }
    TLMAnalysisModule& LMInfo() const { return *FLMInfo; }
    TEEGArousalsModule& EEGArousalsInfo() const { return *FEEGArousalsInfo; }
    TRWAModule& RWAInfo() const { return *FRWAInfo; }
    TSleepArchitectureModule& ArchitectureInfo() const { return *FArchitectureInfo; }
    TOximetryModule& OximetryInfo() const { return *FOximetryInfo; }
    THypopneaRulesModule& HypopneaRulesInfo() const { return *FHypopneaRulesInfo; }
    TECGModule& ECGInfo() const { return *FECGInfo; }
    TExcludedAnnotationsModule& ExcludedAnnotationsInfo() const { return *FExcludedAnnotationsInfo; }
    TScoringDataModule& ScoringDataInfo() const { return *FScoringDataInfo; }
    TParameterDescriptionsModule& ReportedVarInfo() const { return *FReportedVarInfo; }
    TImportExternalXMLVariablesModule& ImportExternalXMLInfo() const { return *FImportExternalXMLInfo; }

    TSleepStagingMode SleepStagingMode() const { return FSleepStagingMode; }
    void SetSleepStagingMode(TSleepStagingMode AValue);
    // The annotation filters of every module ignore letter case ([Annotations] IgnoreLetterCase).
    bool IgnoreLetterCase() const { return FXMLReport->ModuleList().IgnoreLetterCase(); }
    void SetIgnoreLetterCase(bool AValue) { FXMLReport->ModuleList().SetIgnoreLetterCase(AValue); }
    const std::string& OverviewFilesDir() const { return FOverviewFilesDir; }
    void SetOverviewFilesDir(const std::string& AValue);
    TEDFFilesList* EDFFilesList() const { return FXMLReport->EDFFilesList(); }
    void SetEDFFilesList(TEDFFilesList* AValue);
    TEDFplusFile* EDFplusFile() const { return FXMLReport->EDFplusFile(); }
    // "Function not implemented (yet)" for a histogram annotation that is not two-dimensional.
    void SetEDFplusFile(TEDFplusFile* AValue);
    const std::vector<int32_t>& OpenedOverviewFiles() const { return FOverviewFiles; }

    // Analyses the period a report run takes by default: the longest lights-off stretch, else the whole
    // recording. False with AError when the period is empty or the analysis failed ("The analysis failed:
    // SleepLM: <the cause>").
    bool AnalyseDefaultPeriod(std::string& AError);

protected:
    void CloseOverviewFiles();

private:
    template <class TModule> TModule* AddModule();
    void AddModules();
    void UpdateOverviewFiles();
    void RemoveTransientModules();
    void AddHistogramModules(TEDFplusFile* AFile);
    void SetLMExportInfo(TEDFplusFile* AFile);

    std::unique_ptr<TEDFplusSleepAnalysisXMLReportGenerator> FOwnedXMLReport;
    TEDFplusSleepAnalysisXMLReportGenerator* FXMLReport = nullptr;
    TUserDefinedInformationModule* FUserInfo = nullptr;
    TApplicationInformationModule* FProgInfo = nullptr;
    TEDFFilesListModule* FEDFFilesInfo = nullptr;
    TEDFplusFileInformationModule* FEDFplusFileInfo = nullptr;
    THypnogramModule* FHypnogramInfo = nullptr;
    TNapAnalysisModule* FNapAnalysisInfo = nullptr;
    TSleepApneasModule* FApneaInfo = nullptr;
    TSleepDesaturationsModule* FDesaturationInfo = nullptr;
    TLMAnalysisModule* FLMInfo = nullptr;
    TEEGArousalsModule* FEEGArousalsInfo = nullptr;
    TRWAModule* FRWAInfo = nullptr;
    TSleepArchitectureModule* FArchitectureInfo = nullptr;
    TOximetryModule* FOximetryInfo = nullptr;
    THypopneaRulesModule* FHypopneaRulesInfo = nullptr;
    TECGModule* FECGInfo = nullptr;
    TExcludedAnnotationsModule* FExcludedAnnotationsInfo = nullptr;
    TScoringDataModule* FScoringDataInfo = nullptr;
    TParameterDescriptionsModule* FReportedVarInfo = nullptr;
    TImportExternalXMLVariablesModule* FImportExternalXMLInfo = nullptr;
    TSleepStagingMode FSleepStagingMode = ssmRK;
    std::string FOverviewFilesDir;
    std::vector<int32_t> FOverviewFiles;
};

} // namespace hypnova

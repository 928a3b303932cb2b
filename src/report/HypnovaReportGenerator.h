// The object that assembles a complete sleep report: the results generator, the engine binding and every
// analysis and information module in their fixed order and with their options; it forwards the recording's
// files, keeps the staging rule in step, opens the companion overview files and turns XML histograms stored
// as annotations into tables.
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
#include "analysis/sleep/EDFplusLMAnalysis.h"
#include "analysis/sleep/EDFplusNapAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "analysis/sleep/EDFplusRWAAnalysis.h"
#include "report/HypnovaAnalysisReport.h"

namespace hypnova {

class THypnovaReportGenerator {
public:
    THypnovaReportGenerator();
    ~THypnovaReportGenerator();
    THypnovaReportGenerator(const THypnovaReportGenerator&) = delete;
    THypnovaReportGenerator& operator=(const THypnovaReportGenerator&) = delete;

    THypnovaAnalysisReport& ReportGenerator() const { return *FReportGenerator; }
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
    TOximetryModule& OximetryInfo() const { return *FOximetryInfo; }
    TECGModule& ECGInfo() const { return *FECGInfo; }
    TExcludedAnnotationsModule& ExcludedAnnotationsInfo() const { return *FExcludedAnnotationsInfo; }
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

private:
    // The binding's picture handler: the report pictures of the current recording and analysis period.
    void SetBitmapImage(TfrxComponent& APicture, QImage& AImage) const;
    template <class TModule> TModule* AddModule();
    void UpdateOverviewFiles();
    void CloseOverviewFiles();
    void RemoveTransientModules();
    void AddHistogramModules(TEDFplusFile* AFile);
    void SetLMExportInfo(TEDFplusFile* AFile);

    std::unique_ptr<THypnovaAnalysisReport> FReportGenerator;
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
    TOximetryModule* FOximetryInfo = nullptr;
    TECGModule* FECGInfo = nullptr;
    TExcludedAnnotationsModule* FExcludedAnnotationsInfo = nullptr;
    TParameterDescriptionsModule* FReportedVarInfo = nullptr;
    TImportExternalXMLVariablesModule* FImportExternalXMLInfo = nullptr;
    TSleepStagingMode FSleepStagingMode = ssmRK;
    std::string FOverviewFilesDir;
    std::vector<int32_t> FOverviewFiles;
};

} // namespace hypnova

// The information modules: plain facts (report, program, patient, files), the annotations no analysis
// counted, the parameter descriptions, variables imported from an external results file and the figures of
// histograms stored in the annotation file.
#pragma once

#include <cmath>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/EDFplusAnalysisBase.h"

namespace hypnova {

class TStream;
class TEDFPlusAnnotation;

struct TUserDefinedInformationModuleItem {
    std::string Category;
    std::string VariableName; // the answer's id
    TVariant Value;
    bool IsDateTime = false; // then Value is a day number
};

// Items set by category and id (letter case ignored), written as answers of interval 0 only.
class TCustomUserDefinedInformationModule : public TCustomEDFplusAnalysisModule {
    HYPNOVA_MODULE_CLASS(TCustomUserDefinedInformationModule)
public:
    explicit TCustomUserDefinedInformationModule(TCustomEDFplusAnalysisModuleList* AOwner);

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TUserDefinedInformationModuleItem& Items(int32_t AIndex) const;

protected:
    void DoClear() override { FItems.clear(); }
    bool DoGetAnalysisResults() override;
    // Replaces the item of that category and id, or appends one; returns its index.
    int32_t SetItem(const std::string& ACategory, const std::string& AVariableName, const TVariant& AValue,
                    bool AIsDateTime);

private:
    std::vector<TUserDefinedInformationModuleItem> FItems;
};

class TUserDefinedInformationModule : public TCustomUserDefinedInformationModule {
    HYPNOVA_MODULE_CLASS(TUserDefinedInformationModule)
public:
    explicit TUserDefinedInformationModule(TCustomEDFplusAnalysisModuleList* AOwner);
    int32_t Add(const std::string& ACategory, const std::string& AVariableName, const TVariant& AValue);
};

enum class TApplicationVersionInfoId {
    viCompanyName,
    viFileDescription,
    viFileVersion,
    viInternalName,
    viLegalCopyright,
    viLegalTradeMarks,
    viOriginalFileName,
    viProductName,
    viProductVersion,
    viComments,
    viAuthor
};
using enum TApplicationVersionInfoId;
using TApplicationVersionInfoIds = std::set<TApplicationVersionInfoId>;

class TApplicationInformationModule : public TCustomUserDefinedInformationModule {
    HYPNOVA_MODULE_CLASS(TApplicationInformationModule)
public:
    explicit TApplicationInformationModule(TCustomEDFplusAnalysisModuleList* AOwner);
    const TApplicationVersionInfoIds& ExportedInfo() const { return FExportedInfo; }
    void SetExportedInfo(const TApplicationVersionInfoIds& AValue);

private:
    TApplicationVersionInfoIds FExportedInfo;
};

class TEDFplusFileInformationModule : public TCustomUserDefinedInformationModule {
    HYPNOVA_MODULE_CLASS(TEDFplusFileInformationModule)
public:
    explicit TEDFplusFileInformationModule(TCustomEDFplusAnalysisModuleList* AOwner);
    void SetEDFplusFile(TEDFplusFile* AValue) override;
};

class TEDFFilesListModule : public TCustomUserDefinedInformationModule {
    HYPNOVA_MODULE_CLASS(TEDFFilesListModule)
public:
    explicit TEDFFilesListModule(TCustomEDFplusAnalysisModuleList* AOwner);
    void SetEDFFilesList(TEDFFilesList* AValue) override;
};

// The common name of files: e.g. PSG001.edf and PSG001_overview.edf give PSG001*.edf; empty when the
// names share fewer than two leading characters.
std::string FilesNameMask(const std::vector<std::string>& AFileNames);

// The annotations that no analysis module filters, as a data set.
class TExcludedAnnotationsModule : public TCustomEDFplusAnalysisModule {
    HYPNOVA_MODULE_CLASS(TExcludedAnnotationsModule)
public:
    explicit TExcludedAnnotationsModule(TCustomEDFplusAnalysisModuleList* AOwner);

    void SetEDFFilesList(TEDFFilesList* AValue) override;
    TStringList& UserDefinedFiltersToIgnore() { return FUserDefinedFiltersToIgnore; }
    std::vector<bool>& IncludeFile() { return FIncludeFile; }
    int32_t Count() const { return static_cast<int32_t>(FAnnotations.size()); }
    const TEDFPlusAnnotation& Annotations(int32_t AIndex) const;

protected:
    bool DoCalculate() override;
    TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo) override;

private:
    void CollectSelected();

    TStringList FUserDefinedFiltersToIgnore;
    std::vector<const TEDFPlusAnnotation*> FAnnotations; // owned by their annotation lists
    std::vector<bool> FIncludeFile;
};

// The longest stretch from a "Lights off" to the next "Lights on" among the annotations of a calculated
// module, as date-times: a later "Lights off" replaces an open one, a "Lights on" with none open is
// ignored, the first of equally long stretches stays. False when there is none.
bool LongestLightsPeriod(const TExcludedAnnotationsModule& AModule, double& ALightsOff, double& ALightsOn);

// The reported period as every report run takes it, in date-times of whole milliseconds (as the dialog's
// pickers hold them). The recording's limits: the first start and last end of its files (a single file
// whose start is its end still offers one second); 0 and 0 without files.
void RecordingLimits(const TEDFFilesList* AFiles, double& AStart, double& AEnd);
double WholeMilliseconds(double ADateTime);
// A period the analyses can take: not empty, and within the recording's limits [AFirst, ALast]; date-times
// compared as held (the period is in whole milliseconds already).
bool PeriodInRecording(double AStart, double AEnd, double AFirst, double ALast);
// A period's date-time as the seconds of the analyses: from the files' first EDF header start, in whole
// milliseconds, so day fractions leave no rounding noise.
long double AnalysisSeconds(const TEDFFilesList* AFiles, double ADateTime);

// The name=description lines of every module, as a data set.
class TParameterDescriptionsModule : public TCustomEDFplusAnalysisModule {
    HYPNOVA_MODULE_CLASS(TParameterDescriptionsModule)
public:
    explicit TParameterDescriptionsModule(TCustomEDFplusAnalysisModuleList* AOwner);
    const TStringList& Descriptions() const { return FDescriptions; }

protected:
    bool DoCalculate() override;
    TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo) override;

private:
    TStringList FDescriptions;
};

// Answers of external results files, added to the results document (or overwriting it).
class TImportExternalXMLVariablesModule : public TCustomEDFplusAnalysisModule {
    HYPNOVA_MODULE_CLASS(TImportExternalXMLVariablesModule)
public:
    explicit TImportExternalXMLVariablesModule(TCustomEDFplusAnalysisModuleList* AOwner);

    // A file of that name, else the text itself; the document's index, or -1 when it does not load.
    int32_t AddXML(const std::string& AFileNameOrAsString, bool OverwriteExistingVars);
    int32_t AddXML(TStream& AStream, bool OverwriteExistingVars);
    int32_t Count() const { return static_cast<int32_t>(FDocuments.size()); }

protected:
    bool DoGetAnalysisResults() override;

private:
    int32_t Keep(std::unique_ptr<TXMLDoc> ADocument, bool AOverwrite);
    void Import(TXMLDoc& ADocument, bool AOverwrite);

    std::vector<std::unique_ptr<TXMLDoc>> FDocuments;
    std::vector<bool> FOverwrite;
};

class TCustomXMLAnalysisModule : public TCustomEDFplusAnalysisModule {
    HYPNOVA_MODULE_CLASS(TCustomXMLAnalysisModule)
public:
    explicit TCustomXMLAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner)
        : TCustomEDFplusAnalysisModule(AOwner) {}
};

class TCustomHistogramModule : public TCustomXMLAnalysisModule {
    HYPNOVA_MODULE_CLASS(TCustomHistogramModule)
public:
    explicit TCustomHistogramModule(TCustomEDFplusAnalysisModuleList* AOwner);

    const std::string& DataPoints() const { return FDataPoints; }
    // The assertion "Invalid Array String" for a text that is not an array text.
    virtual void SetDataPoints(const std::string& AValue);
    int32_t NrDataPoints() const { return FNrDataPoints; }
    int32_t NrDimensions() const { return FNrDimensions; }

protected:
    // The points are data, not results: a calculation keeps them.
    void ResetResults() override {}
    void SetCounts(int32_t ANrDataPoints, int32_t ANrDimensions);

private:
    std::string FDataPoints;
    int32_t FNrDataPoints = 0;
    int32_t FNrDimensions = 0;
};

class THistogram2DModule : public TCustomHistogramModule {
    HYPNOVA_MODULE_CLASS(THistogram2DModule)
public:
    explicit THistogram2DModule(TCustomEDFplusAnalysisModuleList* AOwner);

    void SetDataPoints(const std::string& AValue) override;
    const std::vector<std::array<double, 2>>& Data() const { return FData; }
    // The annotation that stores the histogram, when it came from one: its figures count it.
    void SetSource(const TEDFPlusAnnotation* AValue) { FSource = AValue; }
    long double AverageValue() const { return FAverageValue; }
    long double MinimumValue() const { return FMinimumValue; }

protected:
    void ResetResults() override;
    bool DoCalculate() override;
    bool DoGetAnalysisResults() override;
    TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo) override;

private:
    std::vector<std::array<double, 2>> FData;
    const TEDFPlusAnnotation* FSource = nullptr; // owned by its annotation list
    long double FAverageValue;
    long double FMinimumValue;
};

} // namespace hypnova

// The analysis framework: modules that look at the annotations of one EDF+ file over a period and write
// named answers into one shared results document, the ordered list that owns them, and the generator that
// runs them over the whole period and over every piece cut by "Split report" markers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AnnotationAccount.h"
#include "common/StringList.h"
#include "common/Variant.h"
#include "edf/TAL.h"
#include "xml/XML.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EEDFplusAnalysisException, Exception);

class TEDFplusFile;
class TEDFFilesList;
class TCustomEDFplusAnalysisModule;
class TCustomEDFplusAnalysisModuleList;

// The report engine's data set bound to a module; the engine side implements it.
class IAnalysisDataSet {
public:
    virtual ~IAnalysisDataSet() = default;
    // The data set shows exactly this many records.
    virtual void SetRecordCount(int32_t ACount) = 0;
    // Index of the current record, from 0.
    virtual int32_t CurrentRecord() const = 0;
};

// A class reference: tells whether a module is of the class (or a subclass) and makes a new one.
struct TAnalysisModuleClassInfo {
    std::string_view Name;
    bool (*IsInstance)(const TCustomEDFplusAnalysisModule* AModule);
    // Null for abstract classes.
    std::unique_ptr<TCustomEDFplusAnalysisModule> (*Create)(TCustomEDFplusAnalysisModuleList* AOwner);
};
using TCustomEDFplusAnalysisModuleClass = const TAnalysisModuleClassInfo*;

template <class T> TCustomEDFplusAnalysisModuleClass ModuleClassOf() {
    static const TAnalysisModuleClassInfo info{
        T::StaticClassName(),
        [](const TCustomEDFplusAnalysisModule* AModule) {
            return dynamic_cast<const T*>(AModule) != nullptr;
        },
        []() -> std::unique_ptr<TCustomEDFplusAnalysisModule> (*)(TCustomEDFplusAnalysisModuleList*) {
            if constexpr (std::is_abstract_v<T>)
                return nullptr;
            else
                return [](TCustomEDFplusAnalysisModuleList* AOwner)
                           -> std::unique_ptr<TCustomEDFplusAnalysisModule> {
                    return std::make_unique<T>(AOwner);
                };
        }()};
    return &info;
}

// Gives a module class its name for logs and class references.
#define HYPNOVA_MODULE_CLASS(Name)                                                                           \
public:                                                                                                      \
    static constexpr std::string_view StaticClassName() {                                                    \
        return #Name;                                                                                        \
    }                                                                                                        \
    std::string_view ClassName() const override {                                                            \
        return StaticClassName();                                                                            \
    }                                                                                                        \
                                                                                                             \
private:

class TEDFplusAnalysisModuleBase {
public:
    explicit TEDFplusAnalysisModuleBase(TCustomEDFplusAnalysisModuleList* AOwner);
    virtual ~TEDFplusAnalysisModuleBase();
    TEDFplusAnalysisModuleBase(const TEDFplusAnalysisModuleBase&) = delete;
    TEDFplusAnalysisModuleBase& operator=(const TEDFplusAnalysisModuleBase&) = delete;

    virtual std::string_view ClassName() const = 0;

    // Over the whole annotation list: from the first annotation's start to the last one's end.
    bool Calculate();
    bool Calculate(long double ATstart, long double ATend);
    void Clear() { DoClear(); }
    bool GetParameterDescriptions(TStringList& AList) { return DoGetParameterDescriptions(AList); }
    bool GetReportedVariables() { return DoGetReportedVariables(); }

    bool AnalyseSplits() const { return false; }
    bool AnalyseWholeRecordingOnly() const { return FAnalyseWholeRecordingOnly; }
    void SetAnalyseWholeRecordingOnly(bool AValue) { FAnalyseWholeRecordingOnly = AValue; }
    int32_t IntervalNr() const { return FIntervalNr; }
    void SetIntervalNr(int32_t AValue) { FIntervalNr = AValue; }
    TStringList& Options() { return FOptions; }
    const TStringList& Options() const { return FOptions; }
    bool SaveInterval0ResultsOnly() const { return FSaveInterval0ResultsOnly; }
    void SetSaveInterval0ResultsOnly(bool AValue) { FSaveInterval0ResultsOnly = AValue; }
    bool Transient() const { return FTransient; }
    void SetTransient(bool AValue) { FTransient = AValue; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FEnabled = AValue; }
    bool MatchRegExpr() const { return FIterator.MatchRegExpr(); }
    void SetMatchRegExpr(bool AValue) { FIterator.SetMatchRegExpr(AValue); }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    // What made the last calculation or writing fail (the message of what it raised); "" when nothing did.
    const std::string& Failure() const { return FFailure; }
    const std::string& Name() const { return FName; }
    std::string ModuleVersion() const;

    TEDFFilesList* EDFFilesList() const { return FEDFFilesList; }
    virtual void SetEDFFilesList(TEDFFilesList* AValue);
    TEDFplusFile* EDFplusFile() const { return FEDFplusFile; }
    virtual void SetEDFplusFile(TEDFplusFile* AValue);
    TCustomEDFplusAnalysisModuleList* Owner() const { return FOwner; }
    virtual void SetOwner(TCustomEDFplusAnalysisModuleList* AValue) { FOwner = AValue; }

    // The effective period; NaN without an annotation list.
    long double Tstart() const;
    void SetTstart(long double AValue);
    long double Tend() const;
    void SetTend(long double AValue);
    long double TstartRequested() const { return FTstartRequested; }
    long double TendRequested() const { return FTendRequested; }
    const std::string& RegExprFilterStr() const { return FIterator.RegExprFilterStr(); }
    void SetRegExprFilterStr(const std::string& AValue) { FIterator.SetRegExprFilterStr(AValue); }
    TEDFplusAnnotationListIterator& Iterator() { return FIterator; }
    const TEDFplusAnnotationListIterator& Iterator() const { return FIterator; }
    // Whether the annotation filters of the module ignore letter case (the setting of the run).
    bool IgnoreLetterCase() const { return FIterator.IgnoreLetterCase(); }
    void SetIgnoreLetterCase(bool AValue) { FIterator.SetIgnoreLetterCase(AValue); }

    // An iterator over the module's annotation list and period with another filter, matching letter case
    // as the module does.
    TEDFplusAnnotationListIterator PeriodIterator(const std::string& AFilter) const;
    // The event lies wholly in the period, both bounds included (the time grid's rule).
    bool WhollyInPeriod(const TCustomTemporalEvent& AEvent) const;
    // Tend - Tstart on the time grid.
    long double PeriodDuration() const;

protected:
    virtual bool DoCalculate();
    virtual void DoClear() {}
    virtual void ResetResults() {}
    virtual bool DoGetParameterDescriptions(TStringList& AList);
    virtual bool DoGetReportedVariables() { return true; }

    void SetName(std::string AName) { FName = std::move(AName); }
    void SetErrorMessage(std::string AValue) { FErrorMessage = std::move(AValue); }
    void SetVersion(int32_t AMajor, int32_t AMinor, int32_t ARelease);
    // Logs the exception with this module's class and the method, and keeps its message as the Failure.
    void LogException(const std::exception& AException, std::string_view AMethod) const;
    // The night's account of its annotations, kept over the whole period (interval 0): the module counted
    // the annotation, or left it out for the reason.
    void Counted(const TEDFPlusAnnotation& AAnnotation);
    void LeftOut(const TEDFPlusAnnotation& AAnnotation, TLeftOutReason AReason);

private:
    TAnnotationAccount* Account() const;

    bool FAnalyseWholeRecordingOnly = false;
    int32_t FIntervalNr = 0;
    TEDFplusAnnotationListIterator FIterator;
    TStringList FOptions;
    bool FSaveInterval0ResultsOnly = false;
    bool FTransient = false;
    TEDFFilesList* FEDFFilesList = nullptr;
    TEDFplusFile* FEDFplusFile = nullptr;
    bool FEnabled = true;
    std::string FErrorMessage;
    mutable std::string FFailure;
    std::string FName = "BaseAnalysis";
    TCustomEDFplusAnalysisModuleList* FOwner = nullptr;
    long double FTendRequested = 0;
    long double FTstartRequested = 0;
    int32_t FVersionMajor = 1;
    int32_t FVersionMinor = 0;
    int32_t FVersionRelease = 1;
};

class TCustomEDFplusAnalysisModule : public TEDFplusAnalysisModuleBase {
    HYPNOVA_MODULE_CLASS(TCustomEDFplusAnalysisModule)
public:
    explicit TCustomEDFplusAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner);

    bool GetAnalysisResults();
    // Writes every answer the module gives for a night into ADocument, with the values it holds before
    // an analysis (zeros, NaN): the list of its answers, taken from its own writer so the two cannot
    // differ. Answers that depend on what a recording holds (one per nap, per limb-movement interval)
    // are not among them.
    void ListAnswers(TXMLDoc& ADocument);
    // The field of the attached data set's current record.
    TVariant DBGetValue(const std::string& AVarName);
    void Assign(const TCustomEDFplusAnalysisModule& ASource);

    IAnalysisDataSet* AttachedDataSet() const { return FAttachedDataSet; }
    void SetAttachedDataSet(IAnalysisDataSet* AValue) { FAttachedDataSet = AValue; }
    int32_t DataSetNrRecords() const { return FDataSetNrRecords; }
    void SetDataSetNrRecords(int32_t AValue);
    const std::string& DBDisplayedName() const;
    void SetDBDisplayedName(const std::string& AValue);
    TStringList& DBFieldNames() { return FDBFieldNames; }
    const TStringList& DBFieldNames() const { return FDBFieldNames; }
    int32_t FileIndex() const { return FFileIndex; }
    void SetFileIndex(int32_t AValue) { FFileIndex = AValue; }
    bool HasDataBase() const { return FHasDataBase; }
    TXMLDoc* XML() const { return FXML; }
    void SetXML(TXMLDoc* AValue) { FXML = AValue; }

    // "Value" for interval 0, "Value" followed by the number for the others.
    static std::string ValueAttributeName(int32_t AIntervalNr);

protected:
    void ResetResults() override;
    bool DoGetReportedVariables() override;
    virtual TVariant DoDBGetValue(const std::string& AVarName, int32_t ARecNo);
    virtual bool DoGetAnalysisResults();
    virtual void WriteParameterDescriptions();

    void SetHasDataBase(bool AValue) { FHasDataBase = AValue; }
    // The current record of the attached data set, checked against the record count.
    int32_t CurrentRecord() const;
    // Within ListAnswers: the writer runs on the state before an analysis.
    bool ListingAnswers() const { return FListingAnswers; }

    // Answer writers.
    TXMLNode FindOrAddCategory(const std::string& AName);
    TXMLNode FindOrAddAnswer(TXMLNode ACategory, const std::string& AId);
    void SetAnswerInteger(TXMLNode ACategory, const std::string& AId, int64_t AValue);
    void SetAnswerFloat(TXMLNode ACategory, const std::string& AId, long double AValue,
                        TFloatFormat AFormat = TFloatFormat::ffGeneral, int32_t APrecision = 18,
                        int32_t ADigits = 18);
    void SetAnswerString(TXMLNode ACategory, const std::string& AId, const std::string& AValue);
    void SetAnswerDateTime(TXMLNode ACategory, const std::string& AId, TDateTime AValue);
    void SetAnswerValue(TXMLNode ACategory, const std::string& AId, const std::string& AValueText,
                        const std::string& ATypeName);
    void SetAnswerAttribute(TXMLNode AAnswer, const std::string& AName, const std::string& AValue);

private:
    TXMLNode FindAnswer(TXMLNode ACategory, const std::string& AId);

    IAnalysisDataSet* FAttachedDataSet = nullptr;
    int32_t FDataSetNrRecords = 0;
    std::string FDBDisplayedName;
    TStringList FDBFieldNames;
    int32_t FFileIndex = 0;
    bool FHasDataBase = false;
    bool FListingAnswers = false;
    TXMLDoc* FXML = nullptr;
};

// The name under which a report sees a variable: the id without its date stamp ("PSGHyp_TST").
std::string RemoveVariableIdDatePrefix(const std::string& AVariableId);

// Float answers: general format, 18 significant digits, "." and no thousands separator; "NAN".
std::string AnswerFloatText(long double AValue, TFloatFormat AFormat = TFloatFormat::ffGeneral,
                            int32_t APrecision = 18, int32_t ADigits = 18);

class TCustomEDFplusAnalysisModuleList {
public:
    TCustomEDFplusAnalysisModuleList() = default;
    virtual ~TCustomEDFplusAnalysisModuleList();
    TCustomEDFplusAnalysisModuleList(const TCustomEDFplusAnalysisModuleList&) = delete;
    TCustomEDFplusAnalysisModuleList& operator=(const TCustomEDFplusAnalysisModuleList&) = delete;

    int32_t Add(std::unique_ptr<TCustomEDFplusAnalysisModule> AAnalysisModule);
    // Creates a module of that class at the end of the list.
    template <class TModule> TModule& AddNew() {
        auto module = std::make_unique<TModule>(this);
        TModule& result = *module;
        Add(std::move(module));
        return result;
    }
    void Insert(int32_t AIndex, std::unique_ptr<TCustomEDFplusAnalysisModule> AAnalysisModule);
    void Delete(int32_t AIndex);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TCustomEDFplusAnalysisModule& Items(int32_t AIndex) const;
    int32_t IndexOf(TCustomEDFplusAnalysisModuleClass AAnalysisModuleClass, int32_t AIntervalNr) const;
    int32_t IndexOf(const TCustomEDFplusAnalysisModule* AModule) const;
    int32_t MaxIntervalNr() const;

    TEDFFilesList* EDFFilesList() const { return FEDFFilesList; }
    void SetEDFFilesList(TEDFFilesList* AValue);
    TEDFplusFile* EDFplusFile() const { return FEDFplusFile; }
    void SetEDFplusFile(TEDFplusFile* AValue);
    TXMLDoc* XML() const { return FXML; }
    void SetXML(TXMLDoc* AValue);
    bool IgnoreLetterCase() const { return FIgnoreLetterCase; }
    void SetIgnoreLetterCase(bool AValue);
    // What the modules decided about each annotation in the last analysis of the whole period.
    TAnnotationAccount& Account() { return FAccount; }
    const TAnnotationAccount& Account() const { return FAccount; }

private:
    void Adopt(TCustomEDFplusAnalysisModule& AModule);

    std::vector<std::unique_ptr<TCustomEDFplusAnalysisModule>> FItems;
    TEDFFilesList* FEDFFilesList = nullptr;
    TEDFplusFile* FEDFplusFile = nullptr;
    TXMLDoc* FXML = nullptr;
    bool FIgnoreLetterCase = false;
    TAnnotationAccount FAccount;
};

class TCustomEDFplusAnalysisXMLReportGenerator {
public:
    TCustomEDFplusAnalysisXMLReportGenerator();
    virtual ~TCustomEDFplusAnalysisXMLReportGenerator();
    TCustomEDFplusAnalysisXMLReportGenerator(const TCustomEDFplusAnalysisXMLReportGenerator&) = delete;
    TCustomEDFplusAnalysisXMLReportGenerator&
    operator=(const TCustomEDFplusAnalysisXMLReportGenerator&) = delete;

    virtual std::string_view ClassName() const { return "TCustomEDFplusAnalysisXMLReportGenerator"; }

    bool Analyse(long double ATAnalysisStart, long double ATAnalysisEnd);
    void Clear() { DoClear(); }
    // Every module writes its answers; then the document is checked against its schema.
    bool GetAnalysisResults();
    bool GetReportedVariables();
    // The answers every night has, without an analysis: each module's ListAnswers into one document.
    std::unique_ptr<TXMLDoc> ListAnswers() const;

    bool Analysed() const { return FAnalysed; }
    // Why the last Analyse or GetAnalysisResults failed: each failing module's name and cause
    // ("SleepLM: <message>"), or the generator's own cause; "" when nothing failed.
    const std::string& Failure() const { return FFailure; }
    long double TAnalysisStart() const { return FTAnalysisStart; }
    long double TAnalysisEnd() const { return FTAnalysisEnd; }
    const std::vector<long double>& SplitTimes() const { return FSplitTimes; }
    TCustomEDFplusAnalysisModuleList& ModuleList() const;
    TXMLDoc& XML() const { return *FXML; }

    TEDFFilesList* EDFFilesList() const;
    void SetEDFFilesList(TEDFFilesList* AValue);
    TEDFplusFile* EDFplusFile() const;
    void SetEDFplusFile(TEDFplusFile* AValue);

protected:
    virtual bool DoAnalyse();
    virtual bool DoAnalysis(int32_t AIntervalNr, long double ATstart, long double ATend);
    virtual void DoClear();
    virtual bool DoGetAnalysisResults();
    virtual bool DoGetReportedVariables();

    // Start and end of an interval (0 = the whole period).
    void IntervalPeriod(int32_t AIntervalNr, long double& ATstart, long double& ATend) const;
    // Logs the exception and keeps its message as the Failure when no module's cause is kept yet.
    void LogException(const std::exception& AException, std::string_view AMethod) const;
    // Keeps a module's failure (its Failure, or that it gave none) with the module's name.
    void NoteModuleFailure(const TCustomEDFplusAnalysisModule& AModule, std::string_view AStep);

private:
    // Raises the "XSDReportSIS: " assertion when the document breaks its schema.
    bool ValidateResults() const;

    bool FAnalysed = false;
    mutable std::string FFailure;
    std::unique_ptr<TXMLDoc> FXML;
    std::unique_ptr<TCustomEDFplusAnalysisModuleList> FModuleList;
    std::vector<long double> FSplitTimes;
    long double FTAnalysisStart = 0;
    long double FTAnalysisEnd = 0;
};

// The generator's Failure, or that it gave none: what a message to the user says after "failed: ".
std::string FailureText(const TCustomEDFplusAnalysisXMLReportGenerator& AGenerator);

} // namespace hypnova

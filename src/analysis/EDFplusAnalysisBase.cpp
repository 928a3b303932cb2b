/*
 * Runs analysis modules over a recording's annotations and gathers their answers in one shared XML
 * document. The generator's Analyse empties the document, collects the split markers and then, for
 * interval 0 (the whole period) and for the pieces between markers, has the modules calculate
 * before it has them write. Results of all intervals land on the same answer elements, told apart
 * by the name of the value attribute, so a module's interval number must be set before it
 * calculates or writes. The module list owns the modules and passes them the file, document and
 * letter-case setting, which they hold as plain pointers and copies. Failures travel upwards as a
 * false return plus a kept cause, which the generator joins with the module's name.
 */
#include "analysis/EDFplusAnalysisBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "annotations/EDFplusAnnotations.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Resources.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

constexpr const char* kXMLNotAssigned = "XML not assigned.";
constexpr const char* kNoDataBase = "Report module does not contain a database.";

// The log gets one of the program's own exceptions as it is. Any other standard exception is
// wrapped in a new Exception first, so its message survives but its type does not.
void LogCaught(const std::exception& AException, std::string_view ASender, std::string_view AMethod) {
    if (const auto* ours = dynamic_cast<const Exception*>(&AException))
        ApplicationLog().LogException(*ours, ASender, AMethod, kLogLevelError);
    else
        ApplicationLog().LogException(Exception(AException.what()), ASender, AMethod, kLogLevelError);
}

std::string MessageOf(const std::exception& AException) {
    const auto* ours = dynamic_cast<const Exception*>(&AException);
    return ours ? ours->Message() : std::string(AException.what());
}

// The null test comes first because TAL() is called through the pointer; a missing file thus
// becomes a missing list, which the callers test for.
TEDFplusAnnotationList* AnnotationListOf(TEDFplusFile* AFile) {
    return AFile ? &AFile->TAL() : nullptr;
}

} // namespace

// Strips leading digits and the underscore after them: "20081021_Report_Start" has 8 digits, so
// the text from index 9 on, "Report_Start", is returned. The number of digits is not checked, so
// "7_TST" gives "TST".
std::string RemoveVariableIdDatePrefix(const std::string& AVariableId) {
    size_t digits = 0;
    // isdigit is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    while (digits < AVariableId.size() && std::isdigit(static_cast<unsigned char>(AVariableId[digits])))
        ++digits;
    // The order of the tests matters. An empty id stops at digits == 0, before size() - 1 wraps
    // round, and an id of digits alone stops at the second test, before the index could run past
    // its end. "2008_" also comes back whole (4 digits, size 5), so the result is not empty unless
    // the id was.
    if (digits == 0 || digits >= AVariableId.size() - 1 || AVariableId[digits] != '_')
        return AVariableId;
    return AVariableId.substr(digits + 1);
}

// Fixed English (US) settings keep the text the same whatever the user's locale, as other programs
// parse these answers from XML text. NaN is caught first and gets its own fixed word.
std::string AnswerFloatText(long double AValue, TFloatFormat AFormat, int32_t APrecision, int32_t ADigits) {
    if (std::isnan(AValue))
        return "NAN";
    return FloatToStrF(AValue, AFormat, APrecision, ADigits, EnglishUSFormatSettings());
}

// ---------------------------------------------------------------------------------------------------------
// TEDFplusAnalysisModuleBase

TEDFplusAnalysisModuleBase::TEDFplusAnalysisModuleBase(TCustomEDFplusAnalysisModuleList* AOwner)
    : FOwner(AOwner) {}

TEDFplusAnalysisModuleBase::~TEDFplusAnalysisModuleBase() = default;

// A module that sets neither name nor version gives "BaseAnalysis v1.0.1".
std::string TEDFplusAnalysisModuleBase::ModuleVersion() const {
    return Format("%s v%d.%d.%d", {FName, FVersionMajor, FVersionMinor, FVersionRelease});
}

void TEDFplusAnalysisModuleBase::SetVersion(int32_t AMajor, int32_t AMinor, int32_t ARelease) {
    FVersionMajor = AMajor;
    FVersionMinor = AMinor;
    FVersionRelease = ARelease;
}

// Can be const because FFailure is mutable. A later exception replaces the cause of an earlier one
// here, while the generator's method of the same name keeps the first.
void TEDFplusAnalysisModuleBase::LogException(const std::exception& AException,
                                              std::string_view AMethod) const {
    LogCaught(AException, ClassName(), AMethod);
    FFailure = MessageOf(AException);
}

void TEDFplusAnalysisModuleBase::SetEDFFilesList(TEDFFilesList* AValue) {
    FEDFFilesList = AValue;
}

// The iterator works on the file's own annotation list, so both pointers must change together. The
// module does not own the file: it has to outlive the module's use of it or be replaced here, and
// null detaches the list.
void TEDFplusAnalysisModuleBase::SetEDFplusFile(TEDFplusFile* AValue) {
    FEDFplusFile = AValue;
    FIterator.SetEDFplusTAL(AnnotationListOf(AValue));
}

// Returns a separate iterator, so a module can walk a second kind of annotation without moving the
// selection of its main one. The period copied is the effective one, as SetTstart and SetTend left
// it.
TEDFplusAnnotationListIterator TEDFplusAnalysisModuleBase::PeriodIterator(const std::string& AFilter) const {
    TEDFplusAnnotationListIterator walk;
    walk.SetEDFplusTAL(FIterator.EDFplusTAL());
    walk.SetRegExprFilterStr(AFilter);
    walk.SetIgnoreLetterCase(FIterator.IgnoreLetterCase());
    walk.SetTstart(FIterator.Tstart());
    walk.SetTend(FIterator.Tend());
    return walk;
}

bool TEDFplusAnalysisModuleBase::WhollyInPeriod(const TCustomTemporalEvent& AEvent) const {
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function with the four time arguments.
    return hypnova::WhollyInPeriod(AEvent.TemporalStart(), AEvent.TemporalEnd(), Tstart(), Tend());
}

long double TEDFplusAnalysisModuleBase::PeriodDuration() const {
    return TimeSpan(Tstart(), Tend());
}

long double TEDFplusAnalysisModuleBase::Tstart() const {
    return FIterator.Tstart();
}
long double TEDFplusAnalysisModuleBase::Tend() const {
    return FIterator.Tend();
}

// With FAnalyseWholeRecordingOnly on and a file set, the value passed is ignored and the first
// annotation's start is used. FTstartRequested stays as it was, so what was asked for and what is
// analysed can differ. SetTend mirrors this with the last annotation's end.
void TEDFplusAnalysisModuleBase::SetTstart(long double AValue) {
    TEDFplusAnnotationList* list = AnnotationListOf(FEDFplusFile);
    if (FAnalyseWholeRecordingOnly && list)
        FIterator.SetTstart(list->TFirstStart());
    else
        FIterator.SetTstart(AValue);
}

void TEDFplusAnalysisModuleBase::SetTend(long double AValue) {
    TEDFplusAnnotationList* list = AnnotationListOf(FEDFplusFile);
    if (FAnalyseWholeRecordingOnly && list)
        FIterator.SetTend(list->TLastEnd());
    else
        FIterator.SetTend(AValue);
}

// Takes its bounds from the iterator's list, so a file must be set beforehand. The bounds are
// stored as the requested period, from which DoCalculate derives the effective one.
bool TEDFplusAnalysisModuleBase::Calculate() {
    TEDFplusAnnotationList* list = FIterator.EDFplusTAL();
    HP_ASSERT(list != nullptr, kAssertObjectNotInitialized);
    FTstartRequested = list->TFirstStart();
    FTendRequested = list->TLastEnd();
    return DoCalculate();
}

namespace {

// A test seam for the way a module's failure reaches the user: HYPNOVA_TEST_FAIL_MODULE="SleepLM" makes that
// module's calculation raise, as a real fault would. Read at each calculation (a lookup among a few
// variables), so a test can set it for one run.
bool MadeToFail(const std::string& AModuleName) {
    const char* name = std::getenv("HYPNOVA_TEST_FAIL_MODULE");
    // getenv gives null for an unset variable, so that is tested before the comparison. The match
    // is exact, including letter case.
    return name != nullptr && AModuleName == name;
}

} // namespace

bool TEDFplusAnalysisModuleBase::Calculate(long double ATstart, long double ATend) {
    // Cleared before anything can fail, so that a cause left from an earlier run or interval is
    // not reported for this one.
    FFailure.clear();
    // Compares the name given through SetName, not the class name. The made fault takes the same
    // path as a real one: logged, kept in FFailure and reported by a false return.
    if (MadeToFail(Name())) {
        LogException(Exception("a fault made for a test"), "Calculate");
        return false;
    }
    FTstartRequested = ATstart;
    FTendRequested = ATend;
    // The bounds go in unchanged here. DoCalculate then sets them again through SetTstart and
    // SetTend, which swap in the whole recording for modules that need it.
    FIterator.SetTstart(ATstart);
    FIterator.SetTend(ATend);
    return DoCalculate();
}

// The base step fixes the effective period and then empties the results, in that order, so an
// override of ResetResults already sees the new period. An exception does not leave this method:
// it becomes a false return, with its message in FFailure.
bool TEDFplusAnalysisModuleBase::DoCalculate() {
    try {
        SetTstart(FTstartRequested);
        SetTend(FTendRequested);
        ResetResults();
        return true;
    } catch (const std::exception& e) {
        LogException(e, "DoCalculate");
        return false;
    }
}

// Null for a module without a list and in the intervals above 0, which turns Counted and LeftOut
// into calls without effect. Modules can therefore report their decisions without checking the
// interval, and no annotation is entered twice because of a split.
TAnnotationAccount* TEDFplusAnalysisModuleBase::Account() const {
    // The split pieces analyse parts of the same annotations again.
    return FOwner != nullptr && FIntervalNr == 0 ? &FOwner->Account() : nullptr;
}

void TEDFplusAnalysisModuleBase::Counted(const TEDFPlusAnnotation& AAnnotation) {
    if (TAnnotationAccount* account = Account())
        account->Counted(AAnnotation);
}

void TEDFplusAnalysisModuleBase::LeftOut(const TEDFPlusAnnotation& AAnnotation, TLeftOutReason AReason) {
    if (TAnnotationAccount* account = Account())
        account->LeftOut(AAnnotation, AReason);
}

// Leaving the list empty is a success: WriteParameterDescriptions then adds no "Descriptions"
// category.
bool TEDFplusAnalysisModuleBase::DoGetParameterDescriptions(TStringList&) {
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomEDFplusAnalysisModule

TCustomEDFplusAnalysisModule::TCustomEDFplusAnalysisModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TEDFplusAnalysisModuleBase(AOwner) {}

std::string TCustomEDFplusAnalysisModule::ValueAttributeName(int32_t AIntervalNr) {
    return AIntervalNr == 0 ? std::string("Value") : "Value" + IntToStr(AIntervalNr);
}

void TCustomEDFplusAnalysisModule::ResetResults() {
    SetDataSetNrRecords(0);
}

// Keeps the module's count and the attached data set's in step; CurrentRecord checks the data
// set's position against this count.
void TCustomEDFplusAnalysisModule::SetDataSetNrRecords(int32_t AValue) {
    FDataSetNrRecords = AValue;
    if (FAttachedDataSet)
        FAttachedDataSet->SetRecordCount(AValue);
}

// The database members may be used once SetHasDataBase(true) has been called; before that this
// getter, its setter and DBGetValue assert.
const std::string& TCustomEDFplusAnalysisModule::DBDisplayedName() const {
    HP_ASSERT(FHasDataBase, kNoDataBase);
    return FDBDisplayedName;
}

void TCustomEDFplusAnalysisModule::SetDBDisplayedName(const std::string& AValue) {
    HP_ASSERT(FHasDataBase, kNoDataBase);
    FDBDisplayedName = AValue;
}

// Without an attached data set the first record counts as current. With no records at all the
// check fails even for 0, so callers must test the count first.
int32_t TCustomEDFplusAnalysisModule::CurrentRecord() const {
    const int32_t record = FAttachedDataSet ? FAttachedDataSet->CurrentRecord() : 0;
    HP_ASSERT(record >= 0 && record < FDataSetNrRecords, kAssertIndexOutOfRange);
    return record;
}

TVariant TCustomEDFplusAnalysisModule::DBGetValue(const std::string& AVarName) {
    HP_ASSERT(FHasDataBase, kNoDataBase);
    // A module without records gets -1 as record number instead of running into the check in
    // CurrentRecord. Overrides of DoDBGetValue must therefore expect -1 and not use it as an
    // index.
    return DoDBGetValue(AVarName, FDataSetNrRecords > 0 ? CurrentRecord() : -1);
}

TVariant TCustomEDFplusAnalysisModule::DoDBGetValue(const std::string&, int32_t) {
    return {};
}

// Copies settings and database description, but leaves this module's owner, XML document, interval
// number and attached data set alone, so a copy can live in another list.
void TCustomEDFplusAnalysisModule::Assign(const TCustomEDFplusAnalysisModule& ASource) {
    FDBDisplayedName = ASource.FDBDisplayedName;
    FDBFieldNames = ASource.FDBFieldNames;
    FDataSetNrRecords = ASource.FDataSetNrRecords;
    SetEDFplusFile(ASource.EDFplusFile());
    Iterator().Assign(ASource.Iterator());
    SetEnabled(ASource.Enabled());
    FHasDataBase = ASource.FHasDataBase;
    SetMatchRegExpr(ASource.MatchRegExpr());
}

// Reported variables and analysis results come from the same writer, so a module that overrides
// DoGetAnalysisResults serves both requests.
bool TCustomEDFplusAnalysisModule::DoGetReportedVariables() {
    HP_ASSERT(FXML != nullptr, kXMLNotAssigned);
    return DoGetAnalysisResults();
}

bool TCustomEDFplusAnalysisModule::GetAnalysisResults() {
    HP_ASSERT(FXML != nullptr, kXMLNotAssigned);
    return DoGetAnalysisResults();
}

// Runs the module's normal writer against another document by swapping FXML for the time of the
// call. The module is changed meanwhile, so nothing else may use it until this returns.
void TCustomEDFplusAnalysisModule::ListAnswers(TXMLDoc& ADocument) {
    // The module's own document and interval are back when the writer ends, however it ends.
    struct TListing {
        // Members are initialised in order of declaration, and the next two read through Module,
        // so it must stay first. Both are captured before the lines below the struct overwrite the
        // originals.
        TCustomEDFplusAnalysisModule& Module;
        TXMLDoc* const Document = Module.FXML;
        const int32_t Interval = Module.IntervalNr();
        ~TListing() {
            Module.FXML = Document;
            Module.FListingAnswers = false;
            Module.SetIntervalNr(Interval);
        }
    } listing{*this};
    FXML = &ADocument;
    FListingAnswers = true;
    // Interval 0 sends the answers to the plain "Value" attribute and gets past the
    // SaveInterval0ResultsOnly test in SetAnswerValue, which would drop them in a split interval.
    SetIntervalNr(0);
    DoGetAnalysisResults();
}

// The common part of a module's output: the root, the report period and the descriptions. Modules
// share the document, so each step must cope with finding its elements already there.
bool TCustomEDFplusAnalysisModule::DoGetAnalysisResults() {
    if (FXML == nullptr)
        return false;
    if (FXML->RootElementNode() == nullptr)
        FXML->AddNode(nullptr, std::string("answers"), std::string());
    // Without a file there is nothing to report, and the document keeps just its root. A listing
    // goes on regardless, because it needs the ids and not real values.
    if (EDFplusFile() == nullptr && !ListingAnswers())
        return true;

    TXMLNode report = FindOrAddCategory("Report");
    const TXMLNode start = FindAnswer(report, "20081021_Report_Start");
    // Looks for the attribute of this interval, not just for the answer: in interval 2 the answer
    // exists from interval 0 but has no "Value2" yet. A module that saves interval 0 only adds
    // nothing there, so the attribute stays missing and the next module gets its turn.
    if (start == nullptr || FXML->GetAttributeNode(start, ValueAttributeName(IntervalNr())) == nullptr) {
        // The first module written in an interval sets the report period.
        auto dateTime = [this](long double ASeconds) -> TDateTime {
            // Reached without a file during a listing; the line below would otherwise go through a
            // null pointer.
            if (EDFplusFile() == nullptr)
                return 0;
            return CopyHPDateTime(EDFplusFile()->TAL().FileStartDateTime(), ASeconds)->DateTime();
        };
        // The requested bounds are written, not Tstart and Tend, which may have been widened to
        // the whole recording for this one module.
        SetAnswerDateTime(report, "20081021_Report_Start", dateTime(TstartRequested()));
        SetAnswerDateTime(report, "20081021_Report_End", dateTime(TendRequested()));
        SetAnswerValue(report, "20091029_Report_Duration",
                       AnswerFloatText(TimeSpan(TstartRequested(), TendRequested())), "datetime");
    }
    WriteParameterDescriptions();
    // A document with another root element gives false.
    return SameText(NodeName(FXML->RootElementNode()), "answers");
}

void TCustomEDFplusAnalysisModule::WriteParameterDescriptions() {
    // Descriptions do not depend on the interval, so one pass with interval 0 is enough.
    if (IntervalNr() != 0)
        return;
    TStringList descriptions;
    if (!GetParameterDescriptions(descriptions) || descriptions.Empty())
        return;
    TXMLNode category = FindOrAddCategory("Descriptions");
    for (int32_t i = 0; i < descriptions.Count(); ++i)
        SetAnswerString(category, descriptions.Names(i), descriptions.ValueFromIndex(i));
}

// Category names match without regard to letter case, while the element name must be exactly
// "category". Null means the root is missing or is not "answers"; FindOrAddAnswer and
// SetAnswerValue accept that null and do nothing.
TXMLNode TCustomEDFplusAnalysisModule::FindOrAddCategory(const std::string& AName) {
    TXMLNode root = FXML->RootElementNode();
    if (root == nullptr || !SameText(NodeName(root), "answers"))
        return nullptr;
    for (TXMLNode node = FXML->FirstChild(root, ntELEMENT); node; node = FXML->NextSibling(node, ntELEMENT))
        if (NodeName(node) == "category" && SameText(FXML->GetAttributeValue(node, "Name"), AName))
            return node;
    TXMLNode category = FXML->AddNode(root, std::string("category"), std::string());
    FXML->AddAttribute(category, "Name", AName);
    return category;
}

TXMLNode TCustomEDFplusAnalysisModule::FindAnswer(TXMLNode ACategory, const std::string& AId) {
    // Every answer written looks its id up: the document keeps the category's answers by id.
    return FXML->FindChildByAttribute(ACategory, "answer", "Id", AId);
}

// A new answer made here carries its id alone, without type or value, for callers that fill in the
// attributes themselves.
TXMLNode TCustomEDFplusAnalysisModule::FindOrAddAnswer(TXMLNode ACategory, const std::string& AId) {
    if (ACategory == nullptr)
        return nullptr;
    if (TXMLNode answer = FindAnswer(ACategory, AId))
        return answer;
    return FXML->AddChildWithAttribute(ACategory, "answer", "Id", AId);
}

void TCustomEDFplusAnalysisModule::SetAnswerInteger(TXMLNode ACategory, const std::string& AId,
                                                    int64_t AValue) {
    SetAnswerValue(ACategory, AId, IntToStr(AValue), "integer");
}

void TCustomEDFplusAnalysisModule::SetAnswerFloat(TXMLNode ACategory, const std::string& AId,
                                                  long double AValue, TFloatFormat AFormat,
                                                  int32_t APrecision, int32_t ADigits) {
    SetAnswerValue(ACategory, AId, AnswerFloatText(AValue, AFormat, APrecision, ADigits), "float");
}

void TCustomEDFplusAnalysisModule::SetAnswerString(TXMLNode ACategory, const std::string& AId,
                                                   const std::string& AValue) {
    SetAnswerValue(ACategory, AId, AValue, "string");
}

// The date is stored as the number behind TDateTime, in the same text form as a float, and not as
// a formatted date; the type "datetime" tells a reader how to take it.
void TCustomEDFplusAnalysisModule::SetAnswerDateTime(TXMLNode ACategory, const std::string& AId,
                                                     TDateTime AValue) {
    SetAnswerValue(ACategory, AId, AnswerFloatText(AValue), "datetime");
}

// The other typed writers end here. Interval 0 creates the answer with "Value"; interval 2 finds
// it by id and adds "Value2" beside it, so one element holds the results of all intervals. Nothing
// is written for a null category, nor in a split interval when the module saves interval 0 only.
void TCustomEDFplusAnalysisModule::SetAnswerValue(TXMLNode ACategory, const std::string& AId,
                                                  const std::string& AValueText,
                                                  const std::string& ATypeName) {
    if (ACategory == nullptr || (IntervalNr() > 0 && SaveInterval0ResultsOnly()))
        return;
    TXMLNode answer = FindAnswer(ACategory, AId);
    if (answer == nullptr) {
        // A new answer: its id, type and value in one step, in the order they are always written.
        const std::string valueName = ValueAttributeName(IntervalNr());
        // An empty type name leaves the Type attribute out altogether instead of writing an empty
        // one.
        if (ATypeName.empty())
            FXML->AddChildWithAttributes(ACategory, "answer", {{"Id", AId}, {valueName.c_str(), AValueText}});
        else
            FXML->AddChildWithAttributes(ACategory, "answer",
                                         {{"Id", AId}, {"Type", ATypeName}, {valueName.c_str(), AValueText}});
        return;
    }
    std::string storage;
    // A missing Type counts as empty, so an untyped answer stays untyped when it is written again
    // without a type. The attribute is touched only when the type differs in more than letter
    // case.
    if (!SameText(AttributeText(answer, "Type", storage).value_or(std::string_view()), ATypeName))
        SetAnswerAttribute(answer, "Type", ATypeName);
    SetAnswerAttribute(answer, ValueAttributeName(IntervalNr()), AValueText);
}

void TCustomEDFplusAnalysisModule::SetAnswerAttribute(TXMLNode AAnswer, const std::string& AName,
                                                      const std::string& AValue) {
    FXML->AddAttribute(AAnswer, AName, AValue);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomEDFplusAnalysisModuleList

TCustomEDFplusAnalysisModuleList::~TCustomEDFplusAnalysisModuleList() {
    // Last first, and each module taken out before it is freed: a module may remove a companion from the list
    // while it goes.
    while (!FItems.empty()) {
        std::unique_ptr<TCustomEDFplusAnalysisModule> module = std::move(FItems.back());
        FItems.pop_back();
        module.reset();
    }
}

// Gives a newcomer the list's current settings. Together with the setters below, which pass
// changes on to modules already present, this makes it irrelevant whether modules are added before
// or after the file is set. The owner is replaced too, since Account() finds the shared account
// through it.
void TCustomEDFplusAnalysisModuleList::Adopt(TCustomEDFplusAnalysisModule& AModule) {
    AModule.SetEDFFilesList(FEDFFilesList);
    AModule.SetEDFplusFile(FEDFplusFile);
    AModule.SetXML(FXML);
    AModule.SetIgnoreLetterCase(FIgnoreLetterCase);
    AModule.SetOwner(this);
}

int32_t TCustomEDFplusAnalysisModuleList::Add(std::unique_ptr<TCustomEDFplusAnalysisModule> AAnalysisModule) {
    HP_ASSERT(AAnalysisModule != nullptr, kAssertObjectNotAssigned);
    Adopt(*AAnalysisModule);
    FItems.push_back(std::move(AAnalysisModule));
    return Count() - 1;
}

void TCustomEDFplusAnalysisModuleList::Insert(int32_t AIndex,
                                              std::unique_ptr<TCustomEDFplusAnalysisModule> AAnalysisModule) {
    HP_ASSERT(AAnalysisModule != nullptr, kAssertObjectNotAssigned);
    // AIndex may equal Count(), which appends.
    HP_ASSERT(AIndex >= 0 && AIndex <= Count(), kAssertIndexOutOfRange);
    Adopt(*AAnalysisModule);
    FItems.insert(FItems.begin() + AIndex, std::move(AAnalysisModule));
}

void TCustomEDFplusAnalysisModuleList::Delete(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    // The module leaves the list before it is freed, as in the destructor. Its end may take a
    // companion out as well, so after this call later indexes can have moved by more than one and
    // loops must ask Count() again.
    std::unique_ptr<TCustomEDFplusAnalysisModule> module = std::move(FItems[static_cast<size_t>(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    module.reset();
}

TCustomEDFplusAnalysisModule& TCustomEDFplusAnalysisModuleList::Items(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return *FItems[static_cast<size_t>(AIndex)];
}

// Finds the first module of the class or of a subclass that holds this interval number at the
// moment. DoAnalyse changes those numbers as it moves through the intervals, so the answer depends
// on when this is asked.
int32_t TCustomEDFplusAnalysisModuleList::IndexOf(TCustomEDFplusAnalysisModuleClass AAnalysisModuleClass,
                                                  int32_t AIntervalNr) const {
    HP_ASSERT(AAnalysisModuleClass != nullptr, kAssertObjectNotAssigned);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (AAnalysisModuleClass->IsInstance(FItems[i].get()) && FItems[i]->IntervalNr() == AIntervalNr)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TCustomEDFplusAnalysisModuleList::IndexOf(const TCustomEDFplusAnalysisModule* AModule) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AModule)
            return static_cast<int32_t>(i);
    return -1;
}

// An empty list gives -1, which keeps it apart from a list whose modules all stand at interval 0.
int32_t TCustomEDFplusAnalysisModuleList::MaxIntervalNr() const {
    int32_t result = -1;
    for (const auto& module : FItems)
        result = std::max(result, module->IntervalNr());
    return result;
}

// The value is kept as well as passed on, because Adopt hands it to modules added later. The three
// setters below work the same way.
void TCustomEDFplusAnalysisModuleList::SetEDFFilesList(TEDFFilesList* AValue) {
    FEDFFilesList = AValue;
    for (const auto& module : FItems)
        module->SetEDFFilesList(AValue);
}

void TCustomEDFplusAnalysisModuleList::SetEDFplusFile(TEDFplusFile* AValue) {
    FEDFplusFile = AValue;
    for (const auto& module : FItems)
        module->SetEDFplusFile(AValue);
}

void TCustomEDFplusAnalysisModuleList::SetIgnoreLetterCase(bool AValue) {
    FIgnoreLetterCase = AValue;
    for (const auto& module : FItems)
        module->SetIgnoreLetterCase(AValue);
}

void TCustomEDFplusAnalysisModuleList::SetXML(TXMLDoc* AValue) {
    FXML = AValue;
    for (const auto& module : FItems)
        module->SetXML(AValue);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomEDFplusAnalysisXMLReportGenerator

TCustomEDFplusAnalysisXMLReportGenerator::TCustomEDFplusAnalysisXMLReportGenerator()
    : FXML(std::make_unique<TXMLDoc>()), FModuleList(std::make_unique<TCustomEDFplusAnalysisModuleList>()) {
    // The modules keep this raw pointer, so the document is emptied in place and not replaced.
    // FXML is declared before FModuleList and is therefore destroyed after it, which keeps the
    // pointer valid while the modules go.
    FModuleList->SetXML(FXML.get());
}

TCustomEDFplusAnalysisXMLReportGenerator::~TCustomEDFplusAnalysisXMLReportGenerator() = default;

TCustomEDFplusAnalysisModuleList& TCustomEDFplusAnalysisXMLReportGenerator::ModuleList() const {
    HP_ASSERT(FModuleList != nullptr, kAssertObjectNotAssigned);
    return *FModuleList;
}

TEDFFilesList* TCustomEDFplusAnalysisXMLReportGenerator::EDFFilesList() const {
    return ModuleList().EDFFilesList();
}
void TCustomEDFplusAnalysisXMLReportGenerator::SetEDFFilesList(TEDFFilesList* AValue) {
    ModuleList().SetEDFFilesList(AValue);
}
TEDFplusFile* TCustomEDFplusAnalysisXMLReportGenerator::EDFplusFile() const {
    return ModuleList().EDFplusFile();
}
void TCustomEDFplusAnalysisXMLReportGenerator::SetEDFplusFile(TEDFplusFile* AValue) {
    ModuleList().SetEDFplusFile(AValue);
}

void TCustomEDFplusAnalysisXMLReportGenerator::LogException(const std::exception& AException,
                                                            std::string_view AMethod) const {
    LogCaught(AException, ClassName(), AMethod);
    if (FFailure.empty())
        FFailure = MessageOf(AException);
}

// Appends to what is already kept: two failures read "A: first cause; B: second cause". A module
// that returned false without raising has no cause, and the text then names the step, as in "its
// calculation stopped without a cause".
void TCustomEDFplusAnalysisXMLReportGenerator::NoteModuleFailure(const TCustomEDFplusAnalysisModule& AModule,
                                                                 std::string_view AStep) {
    const std::string cause = AModule.Failure().empty()
                                  ? Format("its %s stopped without a cause", {std::string(AStep)})
                                  : AModule.Failure();
    FFailure += (FFailure.empty() ? "" : "; ") + AModule.Name() + ": " + cause;
}

void TCustomEDFplusAnalysisXMLReportGenerator::DoClear() {
    FAnalysed = false;
    FXML->Clear();
}

bool TCustomEDFplusAnalysisXMLReportGenerator::Analyse(long double ATAnalysisStart,
                                                       long double ATAnalysisEnd) {
    HP_ASSERT(FXML != nullptr, kXMLNotAssigned);
    FAnalysed = false;
    FFailure.clear();
    FTAnalysisStart = ATAnalysisStart;
    FTAnalysisEnd = ATAnalysisEnd;
    // A start that is not before the end stops here without a cause in FFailure, and FailureText
    // then supplies a general sentence. The document has not been cleared yet, so its earlier
    // content stays although FAnalysed is already false.
    if (!TimeBefore(ATAnalysisStart, ATAnalysisEnd))
        return false;
    FXML->Clear();
    // Must come before the split markers are counted below, or their entries would be wiped.
    FModuleList->Account().Clear(EDFplusFile() ? &EDFplusFile()->TAL() : nullptr);

    // Emptied even without a file, so that times from an earlier recording cannot cut this one.
    FSplitTimes.clear();
    if (TEDFplusFile* file = EDFplusFile()) {
        TEDFplusAnnotationListIterator splits;
        splits.SetEDFplusTAL(&file->TAL());
        splits.SetRegExprFilterStr(TEDFplusSplitReportAnnotations::Group().RegExpr());
        splits.SetIgnoreLetterCase(FModuleList->IgnoreLetterCase());
        splits.SetTstart(ATAnalysisStart);
        splits.SetTend(ATAnalysisEnd);
        for (bool found = splits.SelectFirst(); found; found = splits.SelectNext()) {
            // IntervalPeriod takes neighbouring entries as the bounds of a piece, so it relies on
            // the iterator delivering the markers in order of time.
            FSplitTimes.push_back(splits.Selected()->Onset());
            FModuleList->Account().Counted(*splits.Selected());
        }
    }
    return DoAnalyse();
}

// Example: a period from 0 to 28800 with splits at 3600 and 7200 gives interval 0 as 0 to 28800, 1
// as 0 to 3600, 2 as 3600 to 7200 and 3 as 7200 to 28800. AIntervalNr must lie between 0 and the
// number of splits plus one; a higher number would read past the end of FSplitTimes.
void TCustomEDFplusAnalysisXMLReportGenerator::IntervalPeriod(int32_t AIntervalNr, long double& ATstart,
                                                              long double& ATend) const {
    const auto n = static_cast<int32_t>(FSplitTimes.size());
    ATstart = AIntervalNr <= 1 ? FTAnalysisStart : FSplitTimes[static_cast<size_t>(AIntervalNr - 2)];
    ATend = (AIntervalNr == 0 || AIntervalNr > n) ? FTAnalysisEnd
                                                  : FSplitTimes[static_cast<size_t>(AIntervalNr - 1)];
}

bool TCustomEDFplusAnalysisXMLReportGenerator::DoAnalyse() {
    bool result = true;
    try {
        const auto n = static_cast<int32_t>(FSplitTimes.size());
        // One marker makes two pieces, so intervals 0, 1 and 2 are run. Without markers interval 0
        // alone is run, as a single piece would repeat it.
        const int32_t lastInterval = n > 0 ? n + 1 : 0;
        for (int32_t i = 0; result && i <= lastInterval; ++i) {
            long double start = 0, end = 0;
            IntervalPeriod(i, start, end);
            // Must precede the calculation: the number decides whether annotations are entered in
            // the account and, later, which value attribute is written. Modules that DoAnalysis
            // skips get it too, since they are still asked to write.
            for (int32_t m = 0; m < FModuleList->Count(); ++m)
                FModuleList->Items(m).SetIntervalNr(i);
            // All modules calculate before the first one writes, so a writer can draw on results
            // of modules further down the list. The first failure ends the loop; answers of
            // earlier intervals remain in the document.
            result = DoAnalysis(i, start, end);
            if (result)
                result = DoGetAnalysisResults();
        }
    } catch (const std::exception& e) {
        LogException(e, "DoAnalyse");
        result = false;
    }
    FAnalysed = result;
    return result;
}

bool TCustomEDFplusAnalysisXMLReportGenerator::DoAnalysis(int32_t AIntervalNr, long double ATstart,
                                                          long double ATend) {
    try {
        for (int32_t m = 0; m < FModuleList->Count(); ++m) {
            TCustomEDFplusAnalysisModule& module = FModuleList->Items(m);
            // A skipped module keeps the state of its calculation for interval 0.
            if (AIntervalNr > 0 && module.AnalyseWholeRecordingOnly())
                continue;
            if (!module.Calculate(ATstart, ATend)) {
                NoteModuleFailure(module, "calculation");
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        LogException(e, "DoAnalysis");
        return false;
    }
}

// Stops at the first module that returns false. There is no try here: an exception from a writer
// reaches the catch in DoAnalyse, or the caller when the call came through GetAnalysisResults.
bool TCustomEDFplusAnalysisXMLReportGenerator::DoGetAnalysisResults() {
    for (int32_t m = 0; m < FModuleList->Count(); ++m)
        if (!FModuleList->Items(m).GetAnalysisResults()) {
            NoteModuleFailure(FModuleList->Items(m), "writing of results");
            return false;
        }
    return true;
}

bool TCustomEDFplusAnalysisXMLReportGenerator::DoGetReportedVariables() {
    for (int32_t m = 0; m < FModuleList->Count(); ++m) {
        TCustomEDFplusAnalysisModule& module = FModuleList->Items(m);
        if (!module.GetReportedVariables()) {
            ApplicationLog().LogError(Format("Error in analysis module %s", {module.ClassName()}),
                                      kLogLevelError);
            return false;
        }
    }
    return true;
}

bool TCustomEDFplusAnalysisXMLReportGenerator::GetAnalysisResults() {
    // The schema is checked only after all modules have written. ValidateResults returns true or
    // raises, so a false result means that a module's writing failed.
    return DoGetAnalysisResults() && ValidateResults();
}

// Fills a fresh document and leaves the generator's own untouched. The first module creates the
// root element and the following ones add to it; the schema is not checked.
std::unique_ptr<TXMLDoc> TCustomEDFplusAnalysisXMLReportGenerator::ListAnswers() const {
    auto document = std::make_unique<TXMLDoc>();
    for (int32_t m = 0; m < FModuleList->Count(); ++m)
        FModuleList->Items(m).ListAnswers(*document);
    return document;
}

bool TCustomEDFplusAnalysisXMLReportGenerator::GetReportedVariables() {
    return DoGetReportedVariables() && ValidateResults();
}

// Turns the whole document into text and checks it against the schema held in the program's
// resources. A breach raises an assertion with the validator's reason instead of returning false,
// so callers must be ready for an exception.
bool TCustomEDFplusAnalysisXMLReportGenerator::ValidateResults() const {
    std::string reason;
    if (!ValidateXMLAgainstXSD(FXML->AsString(), std::string(ResourceText("XSDReportSIS")), reason))
        RaiseAssertionFailed(("XSDReportSIS: " + reason).c_str(), __FILE__, __LINE__);
    return true;
}

std::string FailureText(const TCustomEDFplusAnalysisXMLReportGenerator& AGenerator) {
    return AGenerator.Failure().empty() ? std::string("no cause was given (the log may say more)")
                                        : AGenerator.Failure();
}

} // namespace hypnova

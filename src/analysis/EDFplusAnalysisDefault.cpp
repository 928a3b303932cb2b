/*
 * Implements the stock analysis modules for EDF+ recordings and helpers for recording periods. One
 * family holds name and value items that are set from outside and written out as XML answers;
 * other modules collect annotations that module filters leave over, gather parameter descriptions,
 * import answers from outside XML, or average histogram points. Where a module overrides
 * DoCalculate or DoGetAnalysisResults, the base version runs first and its failure ends the step.
 * DoCalculate or a setter fills the member data, which DoDBGetValue then serves row by row and
 * DoGetAnalysisResults writes into the shared results document. LongestLightsPeriod reads the list
 * built by TExcludedAnnotationsModule, so that module must have been calculated before.
 */
#include "analysis/EDFplusAnalysisDefault.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Version.h"
#include "applog/ApplicationLog.h"
#include "common/DynamicArray.h"
#include "common/Paths.h"
#include "common/Platform.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"

namespace hypnova {

namespace {

// Looks a data-set field up by name (letter case ignored); -1 when the module has no such field.
int32_t FieldIndex(const TStringList& AFields, const std::string& AVarName) {
    return AFields.IndexOf(AVarName);
}

// Replaces the whole field list. The order of ANames matters: the DoDBGetValue methods pick a
// column by the position that FieldIndex finds here.
void SetFields(TStringList& AFields, std::initializer_list<const char*> ANames) {
    AFields.Clear();
    for (const char* name : ANames)
        AFields.Add(name);
}

// Ties a version id to its text and to the answer id under which SetExportedInfo stores that text.
struct TVersionInfoEntry {
    TApplicationVersionInfoId Id;
    const char* Value;
    const char* AnswerId;
};

// In the order of TApplicationVersionInfoId.
constexpr TVersionInfoEntry kVersionInfo[] = {
    {viCompanyName, version::kCompanyName, "20081021_AppInfo_CompanyName"},
    {viFileDescription, version::kFileDescription, "20081021_AppInfo_FileDescription"},
    {viFileVersion, version::kFileVersion, "20081021_AppInfo_FileVersion"},
    {viInternalName, version::kInternalName, "20081021_AppInfo_InternalName"},
    {viLegalCopyright, version::kLegalCopyright, "20081021_AppInfo_LegalCopyright"},
    {viLegalTradeMarks, version::kLegalTradeMarks, "20081021_AppInfo_LegalTradeMarks"},
    {viOriginalFileName, version::kOriginalFileName, "20081021_AppInfo_OriginalFileName"},
    {viProductName, version::kProductName, "20081021_AppInfo_ProductName"},
    {viProductVersion, version::kProductVersion, "20081021_AppInfo_ProductVersion"},
    {viComments, version::kComments, "20081021_AppInfo_Comments"},
    {viAuthor, version::kAuthor, "20081021_AppInfo_Author"},
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// User-defined family

TCustomUserDefinedInformationModule::TCustomUserDefinedInformationModule(
    TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomEDFplusAnalysisModule(AOwner) {
    // Calculation never changes the items, so results for interval 0 are enough and later
    // intervals need not repeat them.
    SetSaveInterval0ResultsOnly(true);
}

const TUserDefinedInformationModuleItem& TCustomUserDefinedInformationModule::Items(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return FItems[static_cast<size_t>(AIndex)];
}

// Adds an item or, when category and variable name both match without regard to case, updates the
// one already there. A pair therefore occurs once at most, and an update keeps its index and the
// spelling first used. With two items stored, a new name returns 2, while setting the first one
// again returns 0.
int32_t TCustomUserDefinedInformationModule::SetItem(const std::string& ACategory,
                                                     const std::string& AVariableName, const TVariant& AValue,
                                                     bool AIsDateTime) {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i].Category, ACategory) && SameText(FItems[i].VariableName, AVariableName)) {
            FItems[i].Value = AValue;
            FItems[i].IsDateTime = AIsDateTime;
            return static_cast<int32_t>(i);
        }
    FItems.push_back({ACategory, AVariableName, AValue, AIsDateTime});
    return Count() - 1;
}

// Writes the items in the order they were first set. FindOrAddCategory is asked for each item, so
// items of one category need not stand next to each other.
bool TCustomUserDefinedInformationModule::DoGetAnalysisResults() {
    if (!TCustomEDFplusAnalysisModule::DoGetAnalysisResults())
        return false;
    for (const TUserDefinedInformationModuleItem& item : FItems) {
        TXMLNode category = FindOrAddCategory(item.Category);
        // The flag decides how the value is read: a date-time item must hold something VarToFloat
        // can turn into a day number, while other values are written as text.
        if (item.IsDateTime)
            SetAnswerDateTime(category, item.VariableName, static_cast<TDateTime>(VarToFloat(item.Value)));
        else
            SetAnswerString(category, item.VariableName, VarToStr(item.Value));
    }
    return true;
}

TUserDefinedInformationModule::TUserDefinedInformationModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomUserDefinedInformationModule(AOwner) {
    SetName("UserDefinedInformation");
}

// Items added here are plain ones, so a date passed in AValue is written as text and not through
// SetAnswerDateTime.
int32_t TUserDefinedInformationModule::Add(const std::string& ACategory, const std::string& AVariableName,
                                           const TVariant& AValue) {
    return SetItem(ACategory, AVariableName, AValue, false);
}

TApplicationInformationModule::TApplicationInformationModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomUserDefinedInformationModule(AOwner) {
    SetName("ApplicationInformation");
    // Start with each entry of the table selected, so a new row in kVersionInfo is exported by
    // default without a change here.
    TApplicationVersionInfoIds all;
    for (const TVersionInfoEntry& entry : kVersionInfo)
        all.insert(entry.Id);
    SetExportedInfo(all);
}

// Rebuilds the items from the selection. The program path is stored whatever AValue holds; an
// empty set leaves that as the one item. Version items follow table order, not the order of
// selection.
void TApplicationInformationModule::SetExportedInfo(const TApplicationVersionInfoIds& AValue) {
    FExportedInfo = AValue;
    // SetItem can add and replace but not remove, so the old items must go first or deselected
    // entries would still be exported.
    DoClear();
    const std::string category = "ApplicationInformation";
    SetItem(category, "20081021_AppInfo_EXEFullPath", ProgramFileName(), false);
    for (const TVersionInfoEntry& entry : kVersionInfo)
        if (FExportedInfo.contains(entry.Id))
            SetItem(category, entry.AnswerId, Trim(entry.Value), false);
}

TEDFplusFileInformationModule::TEDFplusFileInformationModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomUserDefinedInformationModule(AOwner) {
    SetName("EDFplusFileInformation");
    // Fills in the patient items with blank values right away, so the answers exist even if no
    // file is ever assigned.
    SetEDFplusFile(nullptr);
}

// Copies the patient data into items at the moment of assignment. Later changes in the file's
// header are not picked up until the file is set again. The same four items are stored with or
// without a file; without file info the texts are empty and the birth date is 0.
void TEDFplusFileInformationModule::SetEDFplusFile(TEDFplusFile* AValue) {
    TCustomUserDefinedInformationModule::SetEDFplusFile(AValue);
    DoClear();
    std::string id, name, gender;
    TDateTime birthDate = 0;
    if (AValue && AValue->HasFileInfo()) {
        const TCustomEDFFileInfo& info = AValue->FileInfo();
        id = info.PatientId();
        name = info.PatientName();
        // A '\0' gender means not given. Without this test the string would hold one NUL character
        // instead of being empty.
        if (info.PatientGender() != '\0')
            gender = std::string(1, info.PatientGender());
        birthDate = info.PatientBirthDate();
    }
    const std::string category = "PatientInformation";
    SetItem(category, "20081021_PatInfo_Id", id, false);
    SetItem(category, "20081021_PatInfo_Name", name, false);
    SetItem(category, "20081021_PatInfo_Gender", gender, false);
    // Stored as a floating-point value with the date flag set, because DoGetAnalysisResults
    // converts it back to TDateTime through VarToFloat.
    SetItem(category, "20081021_PatInfo_BirthDate", static_cast<long double>(birthDate), true);
}

TEDFFilesListModule::TEDFFilesListModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomUserDefinedInformationModule(AOwner) {
    SetName("EDFFilesListInformation");
    SetEDFFilesList(nullptr);
}

// Takes a snapshot of the list's name mask and time span. Files added to the list afterwards show
// up only when it is set again.
void TEDFFilesListModule::SetEDFFilesList(TEDFFilesList* AValue) {
    TCustomUserDefinedInformationModule::SetEDFFilesList(AValue);
    DoClear();
    const std::string category = "RecordedFiles";
    // No list gives blank placeholders, so the three answers still appear. A list with no files,
    // handled below, stores no items.
    if (AValue == nullptr) {
        SetItem(category, "20081021_Files_Mask", std::string(), false);
        SetItem(category, "20081021_Files_Start", 0.0L, true);
        SetItem(category, "20081021_Files_End", 0.0L, true);
        return;
    }
    if (AValue->Count() == 0)
        return;
    SetItem(category, "20081021_Files_Mask", FilesNameMask(AValue->FileNames()), false);
    // Start and end can each be null on their own; a missing one leaves out its item instead of
    // storing date 0.
    if (const IHPDateTime start = AValue->FilesStart())
        SetItem(category, "20081021_Files_Start", static_cast<long double>(start->DateTime()), true);
    if (const IHPDateTime end = AValue->FilesEnd())
        SetItem(category, "20081021_Files_End", static_cast<long double>(end->DateTime()), true);
}

// Builds one mask that covers the given file names, ignoring folders and letter case. For
// night01.edf and night02.EDF the shared start is night0, both names go on after it, and the
// extensions agree, so the result is night0*.edf. A single file yields its own name. The result is
// empty for no files, or when fewer than two leading characters are shared.
std::string FilesNameMask(const std::vector<std::string>& AFileNames) {
    if (AFileNames.empty())
        return {};
    std::vector<std::string> names, extensions;
    for (const std::string& file : AFileNames) {
        names.push_back(ChangeFileExt(ExtractFileName(file), ""));
        extensions.push_back(ExtractFileExt(file));
    }
    // The shortest name limits the search for the common start, which keeps every index used below
    // within each name.
    size_t shortest = names.front().size();
    for (const std::string& name : names)
        shortest = std::min(shortest, name.size());
    if (shortest < 2)
        return {};
    size_t common = 0;
    // Advances one character at a time while the names agree with the first one. Comparison is in
    // upper case, but the mask later takes its spelling from the first name.
    while (common < shortest && std::all_of(names.begin(), names.end(), [&](const std::string& AName) {
               return UpperCase(AName.substr(common, 1)) == UpperCase(names.front().substr(common, 1));
           }))
        ++common;
    if (common < 2)
        return {};
    std::string mask = names.front().substr(0, common);
    // The star is needed only if some name goes on after the common part. Files rec1.edf and
    // rec1.bdf have the same name, so they give rec1.* with no star before the dot.
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& AName) { return AName.size() > common; }))
        mask += "*";
    const bool sameExtension =
        std::all_of(extensions.begin(), extensions.end(),
                    [&](const std::string& AExt) { return SameText(AExt, extensions.front()); });
    return mask + (sameExtension ? extensions.front() : std::string(".*"));
}

// ---------------------------------------------------------------------------------------------------------
// Excluded annotations

TExcludedAnnotationsModule::TExcludedAnnotationsModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomEDFplusAnalysisModule(AOwner) {
    SetName("ExcludedAnnotationsInformation");
    SetHasDataBase(true);
    SetDBDisplayedName("UserAnnotations");
    // The cases in DoDBGetValue are the positions in this list, so both have to change together.
    SetFields(DBFieldNames(), {"OnsetSeconds", "OnsetDateTime", "Duration", "Text"});
}

// Keeps one flag per file, at the file's index in the list. A new list clears all flags, so
// earlier choices of extra files have to be made again.
void TExcludedAnnotationsModule::SetEDFFilesList(TEDFFilesList* AValue) {
    TCustomEDFplusAnalysisModule::SetEDFFilesList(AValue);
    FIncludeFile.assign(AValue ? static_cast<size_t>(AValue->Count()) : 0, false);
}

// The list holds plain pointers to annotations that belong elsewhere, so the reference is good
// only while their owner keeps them, and the index only until the next DoCalculate.
const TEDFPlusAnnotation& TExcludedAnnotationsModule::Annotations(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return *FAnnotations[static_cast<size_t>(AIndex)];
}

// Appends whatever the iterator selects under its current file, time window and filter. It does
// not clear the list, which lets DoCalculate call it once per file.
void TExcludedAnnotationsModule::CollectSelected() {
    for (bool found = Iterator().SelectFirst(); found; found = Iterator().SelectNext())
        FAnnotations.push_back(Iterator().Selected());
}

// Joins the filters of the other modules into one expression, selects the annotations that do not
// match it from the module's own file, then does the same for the extra files flagged in
// FIncludeFile. The other modules' filters must be set before this runs. Exceptions are logged and
// reported as false.
bool TExcludedAnnotationsModule::DoCalculate() {
    FAnnotations.clear();
    if (!TCustomEDFplusAnalysisModule::DoCalculate())
        return false;
    try {
        TStringList expressions;
        if (TCustomEDFplusAnalysisModuleList* owner = Owner())
            for (int32_t m = 0; m < owner->Count(); ++m) {
                const TCustomEDFplusAnalysisModule& module = owner->Items(m);
                // Our own filter is the previous result, not a module's.
                if (&module == this || module.RegExprFilterStr().empty())
                    continue;
                // A module can opt out through an option named after this class. Its filter is
                // then left out, so the annotations it uses may appear in the list.
                if (SameText(module.Options().Values(StaticClassName()), "ignore"))
                    continue;
                expressions.Add(module.RegExprFilterStr());
            }
        for (const std::string& expression : FUserDefinedFiltersToIgnore.Lines())
            expressions.Add(expression);
        // Several modules may share one filter; each text is kept once. Filters b, a and b become
        // a|b, which matches whatever either of them matches.
        expressions.SortUnique();
        std::string filter;
        for (const std::string& expression : expressions.Lines())
            filter += (filter.empty() ? "" : "|") + expression;
        SetRegExprFilterStr(filter);
        // Reverses the selection: annotations that fail to match the joined filter are the ones
        // wanted.
        SetMatchRegExpr(false);
        CollectSelected();

        TEDFplusFile* ownFile = EDFplusFile();
        const long double ownStart = Tstart(), ownEnd = Tend();
        TEDFFilesList* files = EDFFilesList();
        try {
            // The flags were sized when the list was set and the list may have changed length
            // since, so the loop stops at the shorter of the two.
            for (size_t i = 0; files && i < FIncludeFile.size() && i < static_cast<size_t>(files->Count());
                 ++i) {
                auto* other = dynamic_cast<TEDFplusFile*>(files->Files(static_cast<int32_t>(i)));
                // The module's own file was collected above and would be listed twice. Entries
                // that are not EDF+ files have no annotations to read.
                if (!FIncludeFile[i] || other == nullptr || other == ownFile)
                    continue;
                SetEDFplusFile(other);
                // The iterator's window was meant for the module's own file, so it is widened to
                // the full annotation span of this one.
                Iterator().SetTstart(other->TAL().TFirstStart());
                Iterator().SetTend(other->TAL().TLastEnd());
                CollectSelected();
            }
        } catch (...) {
            // Put the module's own file back before the outer handler turns the exception into a
            // false result.
            SetEDFplusFile(ownFile);
            throw;
        }
        // File and window were both moved for the extra files. Restore both, so that later steps
        // work on the module's own file and period again.
        SetEDFplusFile(ownFile);
        Iterator().SetTstart(ownStart);
        Iterator().SetTend(ownEnd);

        SetDataSetNrRecords(Count());
        // Extra files were appended after the own file, so the list has to be brought into one
        // order; LongestLightsPeriod pairs its marks by walking it from the front. Equal
        // annotations stay in the order collected, own file first.
        std::stable_sort(FAnnotations.begin(), FAnnotations.end(),
                         [](const TEDFPlusAnnotation* A, const TEDFPlusAnnotation* B) {
                             return TCustomEDFplusAnnotationList::Less(*A, *B);
                         });
        return true;
    } catch (const std::exception& e) {
        LogException(e, "DoCalculate");
        return false;
    }
}

TVariant TExcludedAnnotationsModule::DoDBGetValue(const std::string& AVarName, int32_t ARecNo) {
    if (ARecNo < 0 || ARecNo >= Count())
        return {};
    const TEDFPlusAnnotation& annotation = Annotations(ARecNo);
    switch (FieldIndex(DBFieldNames(), AVarName)) {
    case 0:
        return annotation.Onset();
    case 1: {
        const IHPDateTime start = annotation.StartDateTime();
        // An annotation without a known start time gives an empty value, not date 0.
        return start ? TVariant(static_cast<long double>(start->DateTime())) : TVariant();
    }
    case 2:
        return annotation.Duration();
    case 3:
        return std::string(annotation.UnlinkedText());
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------------------
// Parameter descriptions

TParameterDescriptionsModule::TParameterDescriptionsModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomEDFplusAnalysisModule(AOwner) {
    SetName("ParameterDescriptions");
    SetHasDataBase(true);
    SetDBDisplayedName("ParameterDescriptions");
    SetFields(DBFieldNames(), {"Name", "Description"});
}

// Asks each module in the owner's list for name and text lines and merges them by name, so a name
// reported twice takes the later text and does not get a second row. The row count is set last,
// from the merged list.
bool TParameterDescriptionsModule::DoCalculate() {
    FDescriptions.Clear();
    if (!TCustomEDFplusAnalysisModule::DoCalculate())
        return false;
    if (TCustomEDFplusAnalysisModuleList* owner = Owner())
        for (int32_t m = 0; m < owner->Count(); ++m) {
            TStringList lines;
            const bool ok = owner->Items(m).GetParameterDescriptions(lines);
            for (int32_t i = 0; i < lines.Count(); ++i)
                FDescriptions.SetValues(lines.Names(i), lines.ValueFromIndex(i));
            // A module that reports failure ends the search: the lines it did deliver are kept,
            // later modules are not asked, and the calculation still succeeds.
            if (!ok)
                break;
        }
    SetDataSetNrRecords(FDescriptions.Count());
    return true;
}

TVariant TParameterDescriptionsModule::DoDBGetValue(const std::string& AVarName, int32_t ARecNo) {
    if (ARecNo < 0 || ARecNo >= FDescriptions.Count())
        return {};
    switch (FieldIndex(DBFieldNames(), AVarName)) {
    case 0:
        return FDescriptions.Names(ARecNo);
    case 1:
        return FDescriptions.ValueFromIndex(ARecNo);
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------------------
// Imported variables

TImportExternalXMLVariablesModule::TImportExternalXMLVariablesModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomEDFplusAnalysisModule(AOwner) {}

// Takes ownership of the document. FDocuments and FOverwrite are parallel, so they must grow
// together; DoGetAnalysisResults reads both with one index.
int32_t TImportExternalXMLVariablesModule::Keep(std::unique_ptr<TXMLDoc> ADocument, bool AOverwrite) {
    FDocuments.push_back(std::move(ADocument));
    FOverwrite.push_back(AOverwrite);
    return Count() - 1;
}

// Accepts a file name or the XML text itself. An existing file wins; anything else is parsed as
// XML if it is no longer than MaxLoadSize. Returns the document's index, or -1 after logging. The
// answers are not merged until DoGetAnalysisResults runs.
int32_t TImportExternalXMLVariablesModule::AddXML(const std::string& AFileNameOrAsString,
                                                  bool OverwriteExistingVars) {
    try {
        auto document = std::make_unique<TXMLDoc>();
        bool loaded = false;
        if (FileExists(AFileNameOrAsString)) {
            loaded = document->LoadFromFile(AFileNameOrAsString);
        } else if (static_cast<int64_t>(AFileNameOrAsString.size()) <= document->MaxLoadSize()) {
            document->SetAsString(AFileNameOrAsString);
            loaded = !document->Error().Signaled();
        }
        if (!loaded) {
            ApplicationLog().LogWarning("Unable to import XML variables: " +
                                            TrimRight(document->Error().Message()),
                                        kLogLevelWarning);
            return -1;
        }
        return Keep(std::move(document), OverwriteExistingVars);
    } catch (const std::exception& e) {
        LogException(e, "AddXML");
        return -1;
    }
}

// The document is read completely here, so the stream is not needed once this returns. Failure is
// logged and gives -1, as with the text version.
int32_t TImportExternalXMLVariablesModule::AddXML(TStream& AStream, bool OverwriteExistingVars) {
    try {
        auto document = std::make_unique<TXMLDoc>();
        if (!document->LoadFromStream(AStream)) {
            ApplicationLog().LogWarning("Unable to import XML variables: " +
                                            TrimRight(document->Error().Message()),
                                        kLogLevelWarning);
            return -1;
        }
        return Keep(std::move(document), OverwriteExistingVars);
    } catch (const std::exception& e) {
        LogException(e, "AddXML");
        return -1;
    }
}

bool TImportExternalXMLVariablesModule::DoGetAnalysisResults() {
    if (!TCustomEDFplusAnalysisModule::DoGetAnalysisResults())
        return false;
    // Documents are merged in the order they were added, so a later one can match and overwrite
    // answers brought in by an earlier one.
    for (size_t i = 0; i < FDocuments.size(); ++i)
        Import(*FDocuments[i], FOverwrite[i]);
    return true;
}

// Merges the answers of one document into the results. An answer not found there is added; one
// found is changed only if AOverwrite is set. Modules that write their answers after this call are
// not affected by it.
void TImportExternalXMLVariablesModule::Import(TXMLDoc& ADocument, bool AOverwrite) {
    TXMLDoc& results = *XML();
    const TXMLNodeList existing = results.GetNodes("/answers/category/answer");
    for (TXMLNode imported : ADocument.GetNodes("//answer")) {
        const std::string categoryName = ADocument.GetAttributeValue(ParentNode(imported), "Name");
        const std::string id = ADocument.GetAttributeValue(imported, "Id");
        const std::string type = ADocument.GetAttributeValue(imported, "Type");
        // XML parsers turn a raw line break inside an attribute into a space, so breaks are
        // written as character references for CR and LF.
        const std::string value =
            ReplaceAll(ADocument.GetAttributeValue(imported, "Value"), "\n", "&#13;&#10;");
        if (id.empty())
            continue; // the schema requires an id

        // Matching uses the id without its date stamp, so an answer is found even if the two ids
        // carry different dates. The category name must be equal, including case, and the first
        // match is taken.
        const std::string shortId = RemoveVariableIdDatePrefix(id);
        TXMLNode match = nullptr;
        for (TXMLNode answer : existing) {
            if (results.GetAttributeValue(ParentNode(answer), "Name") != categoryName)
                continue;
            if (results.GetAttributeValue(answer, "Id").ends_with(shortId)) {
                match = answer;
                break;
            }
        }
        if (match == nullptr) {
            SetAnswerValue(FindOrAddCategory(categoryName), id, value, type);
        } else if (AOverwrite) {
            // An id that differs only in its date stamp names the same report variable; renaming the answer
            // would make its module add a second one, without "Value", for the next split interval.
            if (RemoveVariableIdDatePrefix(results.GetAttributeValue(match, "Id")) != shortId)
                results.AddAttribute(match, "Id", id);
            results.AddAttribute(match, "Type", type);
            results.AddAttribute(match, "Value", value);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Histograms

TCustomHistogramModule::TCustomHistogramModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomXMLAnalysisModule(AOwner) {
    SetRegExprFilterStr("<?xml");
    SetHasDataBase(true);
}

void TCustomHistogramModule::SetCounts(int32_t ANrDataPoints, int32_t ANrDimensions) {
    FNrDataPoints = ANrDataPoints;
    FNrDimensions = ANrDimensions;
}

// Checks the text and derives both counts from it. The number of dimensions is read from the first
// point alone: three points whose first has two values give SetCounts(3, 2).
void TCustomHistogramModule::SetDataPoints(const std::string& AValue) {
    HP_ASSERT(IsValidArrayString(AValue), "Invalid Array String");
    FDataPoints = AValue;
    const std::vector<std::string> points = ArrayElementTexts(AValue);
    const int32_t dimensions =
        points.empty() ? 0 : static_cast<int32_t>(ArrayElementTexts(points.front()).size());
    SetCounts(static_cast<int32_t>(points.size()), dimensions);
}

// NAN stands for no result yet; 0 would look like a real average or minimum.
THistogram2DModule::THistogram2DModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomHistogramModule(AOwner), FAverageValue(NAN), FMinimumValue(NAN) {
    SetFields(DBFieldNames(), {"X", "Y"});
}

// Parses the text into FData, one x and y pair per point. The old points are dropped first, and
// empty text is a valid way to clear the histogram, so it returns before the base class checks the
// format.
void THistogram2DModule::SetDataPoints(const std::string& AValue) {
    FData.clear();
    if (AValue.empty()) {
        SetCounts(0, 0);
        SetDataSetNrRecords(0);
        return;
    }
    TCustomHistogramModule::SetDataPoints(AValue);
    HP_ASSERT(NrDimensions() == 2, "Invalid number of dimensions");
    for (const std::string& point : ArrayElementTexts(AValue)) {
        std::array<double, 2> xy{};
        for (int32_t j = 0; j < 2; ++j) {
            const TVariant element = ArrayElement(point, j);
            // Only numbers are accepted as coordinates; integers and floating-point values are
            // both stored as double.
            HP_ASSERT(std::holds_alternative<int64_t>(element) ||
                          std::holds_alternative<long double>(element),
                      "Invalid Array String");
            xy[static_cast<size_t>(j)] = static_cast<double>(VarToFloat(element));
        }
        FData.push_back(xy);
    }
    SetDataSetNrRecords(static_cast<int32_t>(FData.size()));
}

void THistogram2DModule::ResetResults() {
    FAverageValue = NAN;
    FMinimumValue = NAN;
}

// Treats x as a value and y as its weight. Points (1, 2), (3, 6) and (0, 0) give an average of (2
// + 18) / 8 = 2.5 and a minimum of 1, since a point with weight 0 does not count. The minimum is
// only ever lowered here, so ResetResults must set it back to NAN before new data is evaluated.
bool THistogram2DModule::DoCalculate() {
    if (!TCustomHistogramModule::DoCalculate())
        return false;
    if (FSource != nullptr)
        Counted(*FSource);
    long double sumXY = 0, sumY = 0;
    for (const auto& [x, y] : FData) {
        if (std::isnan(y) || y == 0)
            continue;
        if (std::isnan(FMinimumValue) || x < FMinimumValue)
            FMinimumValue = x;
        sumXY += static_cast<long double>(x) * y;
        sumY += y;
    }
    // With no weight at all the average is NAN, which also avoids dividing by zero.
    FAverageValue = sumY == 0 ? static_cast<long double>(NAN) : sumXY / sumY;
    return true;
}

bool THistogram2DModule::DoGetAnalysisResults() {
    if (!TCustomHistogramModule::DoGetAnalysisResults())
        return false;
    const std::string name = DBDisplayedName();
    // The displayed name is the category, and without its spaces it starts the answer ids: Heart
    // Rate gives HeartRateAvgVal and HeartRateMinVal. Renaming the display therefore renames the
    // answers.
    const std::string idBase = ReplaceAll(name, " ", "");
    TXMLNode category = FindOrAddCategory(name);
    SetAnswerFloat(category, idBase + "AvgVal", FAverageValue);
    SetAnswerFloat(category, idBase + "MinVal", FMinimumValue);
    return true;
}

TVariant THistogram2DModule::DoDBGetValue(const std::string& AVarName, int32_t ARecNo) {
    if (ARecNo < 0 || ARecNo >= static_cast<int32_t>(FData.size()))
        return {};
    const int32_t field = FieldIndex(DBFieldNames(), AVarName);
    // An unknown field is -1 and has to be caught before the cast to size_t, which would make it a
    // huge index.
    if (field < 0)
        return {};
    return static_cast<long double>(FData[static_cast<size_t>(ARecNo)][static_cast<size_t>(field)]);
}

namespace {
// Date-times count in days: 24 * 60 * 60 * 1000 milliseconds make one day.
constexpr double kMillisecondsPerDay = 86400000.0;
} // namespace

bool LongestLightsPeriod(const TExcludedAnnotationsModule& AModule, double& ALightsOff, double& ALightsOn) {
    ALightsOff = ALightsOn = NAN;
    if (AModule.EDFplusFile() == nullptr)
        return false;
    const IHPDateTime& fileStart = AModule.EDFplusFile()->TAL().FileStartDateTime();
    if (!fileStart)
        return false;
    double open = NAN;
    for (int32_t i = 0; i < AModule.Count(); ++i) {
        const TEDFPlusAnnotation& annotation = AModule.Annotations(i);
        const std::string_view text = annotation.UnlinkedText();
        const double start = CopyHPDateTime(fileStart, annotation.Onset())->DateTime();
        if (SameText(text, "Lights off")) {
            // A second Lights off before any Lights on replaces the first, so the period starts at
            // the later mark.
            open = start;
        } else if (SameText(text, "Lights on") && !std::isnan(open)) {
            // The NAN test must come first, because a comparison with NAN is false and no period
            // would ever be stored. Of two equally long periods the earlier one stays.
            if (std::isnan(ALightsOff) || start - open > ALightsOn - ALightsOff) {
                ALightsOff = open;
                ALightsOn = start;
            }
            // Close the period, so that another Lights on without a new Lights off is ignored.
            open = NAN;
        }
    }
    return !std::isnan(ALightsOff);
}

// Gives the time span of all files, or 0 for both limits if there is no list or a start or end is
// unknown.
void RecordingLimits(const TEDFFilesList* AFiles, double& AStart, double& AEnd) {
    AStart = AEnd = 0;
    if (AFiles == nullptr || !AFiles->FilesStart() || !AFiles->FilesEnd())
        return;
    AStart = AFiles->FilesStart()->DateTime();
    AEnd = AFiles->FilesEnd()->DateTime();
    // A single file of zero length gets one second, 1/86400 of a day; otherwise PeriodInRecording
    // could accept no period in it.
    if (AStart == AEnd && AFiles->Count() == 1)
        AEnd += 1.0 / 86400;
}

double WholeMilliseconds(double ADateTime) {
    return std::round(ADateTime * kMillisecondsPerDay) / kMillisecondsPerDay;
}

// Both ends may lie on the limits, but the period must be longer than zero. Comparisons with NAN
// are false, so the NAN values left by LongestLightsPeriod are rejected too.
bool PeriodInRecording(double AStart, double AEnd, double AFirst, double ALast) {
    return AStart >= AFirst && AStart <= ALast && AEnd >= AFirst && AEnd <= ALast && AEnd > AStart;
}

// Converts a date-time to seconds since the header start of the files, rounded to milliseconds.
// Half a day after that start gives 43200000 ms, so 43200 seconds. Without a known header start
// the count begins at date-time 0.
long double AnalysisSeconds(const TEDFFilesList* AFiles, double ADateTime) {
    const double origin =
        AFiles && AFiles->FilesEDFHeaderStart() ? AFiles->FilesEDFHeaderStart()->DateTime() : 0;
    return std::round((ADateTime - origin) * kMillisecondsPerDay) / 1000.0L;
}

} // namespace hypnova

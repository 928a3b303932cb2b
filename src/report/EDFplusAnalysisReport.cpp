/*
 * Feeds the answers of an XML report generator and the tables of its analysis modules to a
 * FastReport style report, then previews, prints or exports it. Public calls of the base class
 * record the operation's name, check that the period has been analysed where output is wanted, and
 * hand over to a Do method. Setting variables first makes the generator fill its XML, then
 * connects the data sets, then copies the XML answers into report variables. A failing step leaves
 * a message that combines operation and cause. The report, the modules and the data sets hold
 * plain pointers to one another, so their lifetimes are tied to the reporter's.
 */
#include "report/EDFplusAnalysisReport.h"

#include <cmath>

#include "applog/ApplicationLog.h"
#include "common/DynamicArray.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "reportengine/Expression.h"
#include "reportengine/Preview.h"

namespace hypnova {

namespace {

// The longest column name the split-interval table accepts. Exactly 32 characters still pass the
// check, but shortening in SplitColumnName already starts at 32.
constexpr size_t kMaxFieldNameLength = 32;
constexpr const char* kCategory = "Custom";

void Trace(const std::string& AText) {
    ApplicationLog().DebugMessage(AText, kLogLevelDebug);
}

// The visitor needs an overload for each alternative of TVariant, or std::visit does not compile.
// A null becomes an empty TfrxValue, and a long double loses precision to double.
TfrxValue ToValue(const TVariant& AValue) {
    struct TVisitor {
        TfrxValue operator()(std::monostate) const { return {}; }
        TfrxValue operator()(bool AValue) const { return TfrxValue::Boolean(AValue); }
        TfrxValue operator()(int64_t AValue) const { return TfrxValue::Integer(AValue); }
        TfrxValue operator()(long double AValue) const {
            return TfrxValue::Float(static_cast<double>(AValue));
        }
        TfrxValue operator()(const std::string& AValue) const { return TfrxValue::Text(AValue); }
    };
    return std::visit(TVisitor{}, AValue);
}

std::string TwoDigits(int64_t AValue) {
    return Format("%.2d", {AValue});
}

// Whole seconds of the day of a count of seconds (24 hours and more wrap, as a time of day does).
int64_t SecondsOfDay(double ASeconds) {
    // Rounding to milliseconds comes before the wrap, so 86399.9996 s becomes 86400000 ms and
    // wraps to 0 instead of showing a 24th hour. The later division drops the fraction: 90061.5 s
    // gives 3661500 ms, so 3661 s.
    const auto milliseconds = static_cast<int64_t>(std::llround(ASeconds * 1000)) % 86400000;
    return milliseconds / 1000;
}

} // namespace

// Variables and split-table columns both take their names from here, so an answer's id maps to the
// same base name in both.
std::string ReportVariableName(const std::string& AId) {
    return RemoveVariableIdDatePrefix(AId);
}

// Turns an answer's type and text into a report variable. False means the type is unknown, and
// AVariable is then left as it was.
bool AnswerToVariable(const std::string& AType, const std::string& AValue, TfrxValue& AVariable) {
    std::string type = AType;
    // An empty value of a numeric or date type is passed on as empty text, so it does not reach
    // the parsers below and show up as -1 or NaN.
    if (AValue.empty() &&
        (SameText(type, "integer") || SameText(type, "float") || SameText(type, "datetime")))
        type.clear();
    if (type.empty() || SameText(type, "string")) {
        // Text is stored as a quoted literal, not as the bare characters.
        AVariable = TfrxValue::Text(QuotedStringLiteral(AValue));
        return true;
    }
    if (SameText(type, "integer")) {
        int32_t value = 0;
        // Text that is no integer becomes -1, whereas an unreadable float or datetime below
        // becomes NaN. Reports that test for missing values have to know both.
        AVariable = TfrxValue::Integer(TryStrToInt(AValue, value) ? value : -1);
        return true;
    }
    if (SameText(type, "float") || SameText(type, "datetime")) {
        double value = 0;
        // Numbers in the XML are read with English (US) settings whatever the user's locale, so
        // 1.5 is read the same way on each machine.
        AVariable = TfrxValue::Float(TryStrToFloat(AValue, value, EnglishUSFormatSettings()) ? value : NAN);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomEDFplusAnalysisReporter

TCustomEDFplusAnalysisReporter::TCustomEDFplusAnalysisReporter(
    std::unique_ptr<TCustomEDFplusAnalysisXMLReportGenerator> AXMLReport)
    : FFormatSettings(EnglishUSFormatSettings()) {
    HP_ASSERT(AXMLReport != nullptr, kAssertObjectNotAssigned);
    // The plain pointer is taken before the move, which leaves AXMLReport empty. FXMLReport is the
    // one used everywhere; FOwnedXMLReport only decides who deletes the generator.
    FXMLReport = AXMLReport.get();
    FOwnedXMLReport = std::move(AXMLReport);
}

TCustomEDFplusAnalysisReporter::~TCustomEDFplusAnalysisReporter() = default;

// Replaces the generator and deletes the previous one if it was owned. With AOwns false the caller
// keeps responsibility for the new one, which must outlive its use here.
void TCustomEDFplusAnalysisReporter::SetXMLReport(TCustomEDFplusAnalysisXMLReportGenerator* AXMLReport,
                                                  bool AOwns) {
    HP_ASSERT(AXMLReport != nullptr, kAssertObjectNotAssigned);
    if (AXMLReport == FXMLReport) {
        // Passing the current generator with AOwns false hands ownership back to the caller. Going
        // on to the reset below would delete the very object being set.
        if (!AOwns && FOwnedXMLReport)
            static_cast<void>(FOwnedXMLReport.release());
        return;
    }
    FOwnedXMLReport.reset(AOwns ? AXMLReport : nullptr);
    FXMLReport = AXMLReport;
}

// Begins a public operation: its description becomes the prefix of later failure messages, and the
// message of the previous operation is dropped.
void TCustomEDFplusAnalysisReporter::Start(std::string AWhat) {
    FOperation = std::move(AWhat);
    FFailure.clear();
}

// Always returns false, so a method can report and leave in one statement. With an operation set
// the message reads, for example, "The report was not printed: the period has not been analysed";
// with an empty one it is the cause alone.
bool TCustomEDFplusAnalysisReporter::Fail(const std::string& ACause) {
    FFailure = FOperation.empty() ? ACause : FOperation + ": " + ACause;
    return false;
}

// Logs the exception and then records it as the failure. The program's own Exception carries its
// text in Message(); other exceptions are read through what().
bool TCustomEDFplusAnalysisReporter::Fail(const char* AMethod, const std::exception& AFailure) {
    const auto* ours = dynamic_cast<const Exception*>(&AFailure);
    const std::string cause = ours ? ours->Message() : std::string(AFailure.what());
    ApplicationLog().LogException(Exception(cause), "TEDFplusAnalysisReporter_FastReport", AMethod,
                                  kLogLevelError);
    return Fail(TrimRight(cause));
}

// Works without an analysed period, since it only asks the generator which variables exist. The
// empty operation name leaves causes without a prefix.
bool TCustomEDFplusAnalysisReporter::SetAvailableVariables() {
    Start("");
    return DoSetAvailableVariables();
}

bool TCustomEDFplusAnalysisReporter::SetVariableValues() {
    Start("");
    return DoSetVariableValues();
}

bool TCustomEDFplusAnalysisReporter::Preview() {
    Start("The preview could not be shown");
    if (!XMLReport().Analysed())
        return Fail("the period has not been analysed");
    return DoPreview();
}

bool TCustomEDFplusAnalysisReporter::Print() {
    Start("The report was not printed");
    if (!XMLReport().Analysed())
        return Fail("the period has not been analysed");
    return DoPrint();
}

bool TCustomEDFplusAnalysisReporter::ExportTo(const std::string& AFileName) {
    Start(Format("The report [%s] was not written", {AFileName}));
    if (!XMLReport().Analysed())
        return Fail("the period has not been analysed");
    return DoExport(AFileName);
}

bool TCustomEDFplusAnalysisReporter::DesignReport() {
    Start("The report designer was not opened");
    // The Do method is called instead of SetAvailableVariables because the latter calls Start with
    // an empty name, which would wipe the operation set just above.
    if (!DoSetAvailableVariables())
        return Fail("the report variables could not be listed");
    return DoDesignReport();
}

// The data sets are connected only after the generator has listed its variables. DoSetDataSets is
// virtual, so a derived reporter's version runs here.
bool TCustomEDFplusAnalysisReporter::DoSetAvailableVariables() {
    Trace("TCustomEDFplusAnalysisReporter.DoSetAvailableVariables");
    bool result = XMLReport().GetReportedVariables();
    ApplicationLog().DebugValue(result, "Temporary result", kLogLevelDebug);
    if (result)
        result = DoSetDataSets();
    ApplicationLog().DebugValue(result, "Result", kLogLevelDebug);
    return result;
}

// The results come first because the data sets take their record counts from the modules. If the
// analysis fails, && skips the data sets.
bool TCustomEDFplusAnalysisReporter::DoSetVariableValues() {
    return XMLReport().GetAnalysisResults() && DoSetDataSets();
}

// ---------------------------------------------------------------------------------------------------------
// TEDFplusAnalysisReporter_FastReport

// A module's table as a dataset of the report.
class TEDFplusAnalysisReporter_FastReport::TModuleDataSet : public TfrxUserDataSet, public IAnalysisDataSet {
public:
    explicit TModuleDataSet(const std::string& AName) : TfrxUserDataSet(AName) {
        // The handler captures this, so the object has to stay at one address; FModuleDataSets
        // keeps it behind a unique_ptr. Without a module each field reads as an empty value.
        OnGetValue = [this](const std::string& AField, int32_t ARecord) -> TfrxValue {
            if (Module == nullptr)
                return {};
            // DBGetValue receives only the field name, so the record number must be stored before
            // the call, where the module can read it through CurrentRecord.
            FCurrent = ARecord;
            return ToValue(Module->DBGetValue(AField));
        };
    }
    void SetRecordCount(int32_t ACount) override { Count = ACount; }
    int32_t CurrentRecord() const override { return FCurrent; }

    TCustomEDFplusAnalysisModule* Module = nullptr;

private:
    int32_t FCurrent = 0;
};

TEDFplusAnalysisReporter_FastReport::TEDFplusAnalysisReporter_FastReport(
    std::unique_ptr<TCustomEDFplusAnalysisXMLReportGenerator> AXMLReport)
    : TCustomEDFplusAnalysisReporter(std::move(AXMLReport)), FOwnedReport(std::make_unique<TfrxReport>()) {
    FReport = FOwnedReport.get();
    ConnectReport();
}

// The data sets die with this object, so each module still connected is told to forget its own.
// This body runs before the base class's members are destroyed, so an owned generator and its
// modules still exist at this point.
TEDFplusAnalysisReporter_FastReport::~TEDFplusAnalysisReporter_FastReport() {
    for (auto& [name, dataSet] : FModuleDataSets)
        if (dataSet->Module)
            dataSet->Module->SetAttachedDataSet(nullptr);
}

// Installs the handlers and functions on the current report. The handlers capture this, so it is
// repeated after each SetReport.
void TEDFplusAnalysisReporter_FastReport::ConnectReport() {
    FReport->SetOnBeforePrint(
        [this](TfrxComponent& AObject, TfrxPicture& APicture) { BeforePrint(AObject, APicture); });
    FReport->SetConvertNulls(false);
    RegisterUserFunctions();
}

// Switches to another report and deletes the old one if it was owned. Passing the current report
// with AOwnsReport false releases it to the caller instead. This object's data sets reach a new
// report only at the next DoSetDataSets.
void TEDFplusAnalysisReporter_FastReport::SetReport(TfrxReport* AReport, bool AOwnsReport) {
    HP_ASSERT(AReport != nullptr, kAssertObjectNotAssigned);
    if (AReport != FReport) {
        FOwnedReport.reset(AOwnsReport ? AReport : nullptr);
        FReport = AReport;
    } else if (!AOwnsReport && FOwnedReport) {
        static_cast<void>(FOwnedReport.release());
    }
    ConnectReport();
}

// Each name declared here has a matching branch in CallUserFunction. A declaration without one
// would be accepted by the report and then fail with "Unknown function" when called.
void TEDFplusAnalysisReporter_FastReport::RegisterUserFunctions() {
    for (const char* declaration :
         {"function GetArrayItem(A: String; i: Integer): Variant",
          "function GetArrayItem2D(A: String; i,j: Integer): Variant",
          "function SecToTime(Seconds: Extended): TTime", "function SecToHHMM(Seconds: Extended): String",
          "function SecToHHMMSS(Seconds: Extended): String",
          "function AutoScaleSeconds(Seconds: Extended): String", "function IsNAN(AValue: Variant): Boolean",
          "function IsReportModeCompact: Boolean",
          "function ConvertStringToFormatDouble(AValue: Variant; AFormat: String): String"})
        FReport->AddFunction(declaration, kCategory, "");
    FReport->SetFunctionDispatcher(
        [this](const std::string& AName, const std::vector<TfrxValue>& AArguments) {
            return CallUserFunction(AName, AArguments);
        });
}

TfrxValue
TEDFplusAnalysisReporter_FastReport::CallUserFunction(const std::string& AName,
                                                      const std::vector<TfrxValue>& AArguments) const {
    // Fetches an argument by position and throws when the call passed too few, so the branches
    // below can index without checks of their own.
    auto argument = [&](size_t AIndex) -> const TfrxValue& {
        if (AIndex >= AArguments.size())
            throw EfrxExpressionError(Format("Wrong number of arguments for %s", {AName}));
        return AArguments[AIndex];
    };
    // Arrays and numbers handled by these functions are read in the user's locale, unlike the XML
    // values, which are read with English (US) settings.
    const TFormatSettings& user = UserLocaleFormatSettings();
    if (SameText(AName, "GetArrayItem") || SameText(AName, "GetArrayItem2D")) {
        const std::string array = argument(0).AsText();
        // Text that is no valid array yields 0, and so does a null element below, so a report
        // expression gets a number in both cases.
        if (!IsValidArrayString(array))
            return TfrxValue::Integer(0);
        const auto i = static_cast<int32_t>(argument(1).AsInteger());
        const TVariant item =
            SameText(AName, "GetArrayItem")
                ? ArrayElement(array, i, user)
                : ArrayElement(array, i, static_cast<int32_t>(argument(2).AsInteger()), user);
        return VarIsNull(item) ? TfrxValue::Integer(0) : ToValue(item);
    }
    if (SameText(AName, "SecToTime"))
        return TfrxValue::Float(argument(0).AsFloat() / 86400);
    if (SameText(AName, "SecToHHMM") || SameText(AName, "SecToHHMMSS")) {
        const bool withSeconds = SameText(AName, "SecToHHMMSS");
        const double seconds = argument(0).AsFloat();
        // A negative or NaN duration shows dashes. The test has to precede SecondsOfDay, whose
        // rounding to an integer has no meaningful result for NaN.
        if (seconds < 0 || std::isnan(seconds))
            return TfrxValue::Text(withSeconds ? "--h--m--s" : "--h--m");
        const int64_t day = SecondsOfDay(seconds);
        // Hours wrap at 24 and the minutes are cut off, not rounded: 90061.5 s gives "01h01m", or
        // "01h01m01s" with seconds, and 3599 s gives "00h59m".
        std::string text = TwoDigits(day / 3600) + "h" + TwoDigits(day / 60 % 60) + "m";
        if (withSeconds)
            text += TwoDigits(day % 60) + "s";
        return TfrxValue::Text(text);
    }
    if (SameText(AName, "AutoScaleSeconds"))
        return TfrxValue::Text(AutoScaleSecondsText(argument(0).AsFloat()));
    if (SameText(AName, "IsNAN"))
        return TfrxValue::Boolean(UpperCase(argument(0).AsText()) == "NAN");
    if (SameText(AName, "IsReportModeCompact"))
        return TfrxValue::Boolean(FIsReportModeCompact);
    if (SameText(AName, "ConvertStringToFormatDouble")) {
        const std::string text = argument(0).AsText();
        double value = 0;
        // NaN is caught as text before parsing. It shows as "-", the same as text that is no
        // number.
        if (SameText(Trim(text), "NaN") || !TryStrToFloat(text, value, user))
            return TfrxValue::Text("-");
        return TfrxValue::Text(Format(argument(1).AsText(), user, {value}));
    }
    throw EfrxExpressionError(Format("Unknown function '%s'", {AName}));
}

// The old variables are cleared before the generator is asked, so a failure does not leave answers
// of an earlier run in the report. The base method also connects the data sets.
bool TEDFplusAnalysisReporter_FastReport::DoSetAvailableVariables() {
    FReport->ClearVariables();
    const bool result = TCustomEDFplusAnalysisReporter::DoSetAvailableVariables();
    if (result)
        SetReportVariables();
    return result;
}

bool TEDFplusAnalysisReporter_FastReport::DoSetVariableValues() {
    FReport->ClearVariables();
    const bool result = TCustomEDFplusAnalysisReporter::DoSetVariableValues();
    if (result)
        SetReportVariables();
    return result;
}

// Copies the XML answers into the report, one variable category for each category element. When
// the root is missing or is not named "answers", nothing is added.
void TEDFplusAnalysisReporter_FastReport::SetReportVariables() {
    TXMLDoc& xml = XMLReport().XML();
    TXMLNode root = xml.RootElementNode();
    if (root == nullptr || NodeName(root) != "answers")
        return;
    for (TXMLNode category = xml.FirstChild(root, ntELEMENT); category;
         category = xml.NextSibling(category, ntELEMENT)) {
        if (NodeName(category) != "category")
            continue;
        // The leading space marks the name as a category among the report's variables; the same
        // spaced name must be used when its answers are added.
        const std::string name = " " + xml.GetAttributeValue(category, "Name");
        bool first = true;
        for (TXMLNode answer = xml.FirstChild(category, ntELEMENT); answer;
             answer = xml.NextSibling(answer, ntELEMENT)) {
            if (NodeName(answer) != "answer")
                continue;
            // The category entry is added with the first answer, so a category without answers
            // does not appear.
            if (first)
                FReport->AddVariable(name, name, TfrxValue()); // the category entry
            first = false;
            TfrxValue value;
            // An answer with an unknown type is skipped and the rest go on.
            if (AnswerToVariable(xml.GetAttributeValue(answer, "Type"),
                                 xml.GetAttributeValue(answer, "Value"), value))
                FReport->AddVariable(name, ReportVariableName(xml.GetAttributeValue(answer, "Id")), value);
        }
    }
}

// Connects each module that has a database to a data set and a template component of the same
// name, then rebuilds the split-interval table. It may be called repeatedly: data sets are kept in
// FModuleDataSets and used again.
bool TEDFplusAnalysisReporter_FastReport::DoSetDataSets() {
    if (!TCustomEDFplusAnalysisReporter::DoSetDataSets())
        return false;
    // All data sets are emptied first. One whose module is no longer in the list then stays in the
    // map with no records and no module, and returns empty values.
    for (auto& [name, dataSet] : FModuleDataSets) {
        dataSet->Count = 0;
        dataSet->Module = nullptr;
    }
    TCustomEDFplusAnalysisModuleList& modules = XMLReport().ModuleList();
    TfrxTemplate& report = FReport->Template();
    for (int32_t m = 0; m < modules.Count(); ++m) {
        TCustomEDFplusAnalysisModule& module = modules.Items(m);
        if (!module.HasDataBase())
            continue;
        // Spaces are removed to make a component name, for example "Leg Movements" becomes
        // "LegMovements". A module without a name gets no data set.
        const std::string name = ReplaceAll(module.DBDisplayedName(), " ", "");
        if (name.empty())
            continue;
        // A component already in the template is kept, so a layout that refers to it stays intact;
        // a missing one is added to the data page.
        if (report.Root().Find(name) == nullptr) {
            auto component = std::make_unique<TfrxComponent>("TfrxUserDataSet");
            component->Set("Name", name);
            report.DataPage().Add(std::move(component));
        }
        // The key is in upper case, so names that differ only in letter case share one data set.
        auto& dataSet = FModuleDataSets[UpperCase(name)];
        if (!dataSet)
            dataSet = std::make_unique<TModuleDataSet>(name);
        dataSet->Module = &module;
        dataSet->Fields = module.DBFieldNames().Lines();
        dataSet->Count = module.DataSetNrRecords();
        // Connects the opposite direction: the module can now set the record count and ask for the
        // current record. The destructor undoes this.
        module.SetAttachedDataSet(dataSet.get());
        if (TfrxComponent* component = report.Root().Find(name))
            component->Set("Fields", [&] {
                std::string fields;
                for (const std::string& field : dataSet->Fields)
                    fields += (fields.empty() ? "" : "\r\n") + field;
                return fields;
            }());
        FReport->AddDataSet(dataSet.get());
    }
    // A failure here does not fail the data sets. The table is registered either way, and the
    // message left by DoCreateSplitAnalysisDatabase tells what is absent.
    const bool split = CreateSplitAnalysisDatabase();
    ApplicationLog().DebugValue(split, "SplitAnalysisDatabase.Active", kLogLevelDebug);
    if (report.Root().Find("SplitAnalysis") == nullptr) {
        auto component = std::make_unique<TfrxComponent>("TfrxDBDataset");
        component->Set("Name", "SplitAnalysis");
        report.DataPage().Add(std::move(component));
    }
    FReport->AddDataSet(&FSplitAnalysis);
    return true;
}

// Creating and filling the table both call this, so the shortened names match.
// "TotalSleepDurationInSupinePosition" has 34 characters and becomes
// "TotalSleepDurInSupinePosition" with 29; "Percentage" is shortened only if the name is still 32
// or longer after that.
std::string TEDFplusAnalysisReporter_FastReport::SplitColumnName(TXMLNode AAnswer) const {
    std::string name = ReportVariableName(XMLReport().XML().GetAttributeValue(AAnswer, "Id"));
    if (name.size() >= kMaxFieldNameLength)
        name = ReplaceAll(name, "Duration", "Dur", true);
    if (name.size() >= kMaxFieldNameLength)
        name = ReplaceAll(name, "Percentage", "Perc", true);
    return name;
}

// Rebuilds the table from nothing: columns first, then rows, since cells are set by column name.
// If the columns fail, no rows are added.
bool TEDFplusAnalysisReporter_FastReport::CreateSplitAnalysisDatabase() {
    Trace("CreateSplitAnalysisDatabase");
    FSplitAnalysis.Clear();
    Trace("DoCreateSplitAnalysisDatabase");
    if (!DoCreateSplitAnalysisDatabase())
        return false;
    Trace("SplitAnalysisDatabaseAddData");
    SplitAnalysisDatabaseAddData();
    return true;
}

// Makes one column for each answer that has a value for the first split interval, typed by the
// answer's Type.
bool TEDFplusAnalysisReporter_FastReport::DoCreateSplitAnalysisDatabase() {
    try {
        TXMLDoc& xml = XMLReport().XML();
        // The XPath selects the elements that carry a Value1 attribute: it finds the attributes,
        // then steps up to their parents.
        const TXMLNodeList answers = xml.GetNodes(Format("//@Value%d/..", {1}));
        if (answers.empty()) {
            // Without split values the table still gets one placeholder column and counts as
            // created. The fill step then finds no Value1 either and adds no rows.
            FSplitAnalysis.AddColumn("Empty", TfrxTable::TColumnType::ctText);
            return true;
        }
        for (TXMLNode answer : answers) {
            const std::string name = SplitColumnName(answer);
            // A name still too long after shortening abandons the whole table, not just its own
            // column. An unknown type below does the same, whereas AnswerToVariable merely rejects
            // that one answer.
            if (name.size() > kMaxFieldNameLength)
                throw EfrxExpressionError(Format("Length of fieldname %s > %d characters",
                                                 {name, static_cast<int64_t>(kMaxFieldNameLength)}));
            const std::string type = xml.GetAttributeValue(answer, "Type");
            TfrxTable::TColumnType column;
            if (type.empty() || SameText(type, "string"))
                column = TfrxTable::TColumnType::ctText;
            else if (SameText(type, "integer"))
                column = TfrxTable::TColumnType::ctInteger;
            else if (SameText(type, "float"))
                column = TfrxTable::TColumnType::ctFloat;
            else if (SameText(type, "datetime"))
                column = TfrxTable::TColumnType::ctDateTime;
            else
                throw EfrxExpressionError(Format("Unsupported field type: %s", {type}));
            FSplitAnalysis.AddColumn(name, column);
        }
        return true;
    } catch (const Exception& e) {
        ApplicationLog().LogException(e, "TEDFplusAnalysisReporter_FastReport",
                                      "DoCreateSplitAnalysisDatabase", kLogLevelError);
        // Drops the columns added before the exception, so the report does not get a half-built
        // table.
        FSplitAnalysis.Clear();
        // The variables are set all the same; the caller can still say what the report goes without.
        SetFailure("The split-interval table was left out of the report: " + TrimRight(e.Message()));
        return false;
    }
}

// Adds one row for each split interval k, from Value1 upwards, until no answer has a value for k.
// The numbering must be unbroken: with Value1, Value2 and Value4 the table gets two rows.
void TEDFplusAnalysisReporter_FastReport::SplitAnalysisDatabaseAddData() {
    TXMLDoc& xml = XMLReport().XML();
    for (int32_t k = 1;; ++k) {
        const TXMLNodeList answers = xml.GetNodes(Format("//@Value%d/..", {k}));
        if (answers.empty())
            return;
        const int32_t row = FSplitAnalysis.AppendRow();
        // This name must agree with the Value%d of the query above, because the query picks the
        // answers and the attribute supplies their text.
        const std::string attribute = TCustomEDFplusAnalysisModule::ValueAttributeName(k);
        for (TXMLNode answer : answers) {
            const std::string column = SplitColumnName(answer);
            const auto found =
                std::find_if(FSplitAnalysis.Columns().begin(), FSplitAnalysis.Columns().end(),
                             [&](const TfrxTable::TColumn& C) { return SameText(C.Name, column); });
            // The columns come from the first interval alone, so an answer that first appears in a
            // later one has no column and is passed over.
            if (found == FSplitAnalysis.Columns().end())
                continue;
            const std::string text = xml.GetAttributeValue(answer, attribute);
            double number = 0;
            int32_t integer = 0;
            switch (found->Type) {
            case TfrxTable::TColumnType::ctText:
                FSplitAnalysis.SetCell(row, column, TfrxValue::Text(text));
                break;
            case TfrxTable::TColumnType::ctInteger:
                // Text that is no integer leaves the cell unset, as an unreadable datetime does
                // below.
                if (TryStrToInt(text, integer))
                    FSplitAnalysis.SetCell(row, column, TfrxValue::Integer(integer));
                break;
            case TfrxTable::TColumnType::ctFloat:
                // NaN is kept as a real NaN, while other unreadable text becomes -1.
                // AnswerToVariable differs here: it gives NaN for an unreadable float.
                if (SameText(Trim(text), "NaN"))
                    number = NAN;
                else if (!TryStrToFloat(text, number, EnglishUSFormatSettings()))
                    number = -1;
                FSplitAnalysis.SetCell(row, column, TfrxValue::Float(number));
                break;
            case TfrxTable::TColumnType::ctDateTime:
                if (TryStrToFloat(text, number, EnglishUSFormatSettings()))
                    FSplitAnalysis.SetCell(row, column, TfrxValue::DateTime(number));
                break;
            }
        }
    }
}

// The argument is not used. The result is always true; a failure leaves Prepare as an exception,
// which DoPrint catches.
bool TEDFplusAnalysisReporter_FastReport::DoPrepareReport(bool) {
    FReport->Prepare();
    return true;
}

// The handler ConnectReport installs; here it leaves the object and its picture unchanged.
void TEDFplusAnalysisReporter_FastReport::BeforePrint(TfrxComponent&, TfrxPicture&) {}

// Discards the current template contents and starts again with a single new report page.
bool TEDFplusAnalysisReporter_FastReport::DoSetDefaultReportLayout() {
    TfrxTemplate& report = FReport->Template();
    report.Clear();
    report.AddReportPage(report.UniqueName("Page"));
    return true;
}

bool TEDFplusAnalysisReporter_FastReport::DoDesignReport() {
    // The template designer is a window of its own; without it there is nothing to open.
    ApplicationLog().LogWarning("The report designer is not available", kLogLevelWarning);
    return Fail("it is not available");
}

bool TEDFplusAnalysisReporter_FastReport::DoExport(const std::string& AFileName) {
    if (FExportFilter == nullptr)
        return Fail("no export filter was given");
    try {
        // Pages that are already prepared, for instance by a preview, are exported as they stand;
        // only an empty set is prepared here.
        if (FReport->PreparedPages().empty())
            FReport->Prepare();
        FExportFilter->Export(FReport->PreparedPages(), AFileName);
        return true;
    } catch (const std::exception& e) {
        return Fail("DoExport", e);
    }
}

// Prepares the report anew each time, unlike DoExport, so the preview reflects the current
// variables and data sets.
bool TEDFplusAnalysisReporter_FastReport::DoPreview() {
    try {
        FReport->Prepare();
        ShowPreview(FReport->PreparedPages(), FReport->Template().Root().Get("ReportOptions.Name"));
        return true;
    } catch (const std::exception& e) {
        return Fail("DoPreview", e);
    }
}

bool TEDFplusAnalysisReporter_FastReport::DoPrint() {
    try {
        // Printing starts only after the pages have been prepared. A false from PrintPreparedPages
        // is returned without a failure text; only exceptions set one here.
        return DoPrepareReport(true) &&
               PrintPreparedPages(FReport->PreparedPages(), FPrintShowsDialog,
                                  FReport->Template().Root().Get("ReportOptions.Name"));
    } catch (const std::exception& e) {
        return Fail("DoPrint", e);
    }
}

} // namespace hypnova

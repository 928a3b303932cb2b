/*
 * Turns result objects into XML text and back. Reading first parses the text into a throw-away
 * document and puts it to the virtual validation, so a refused text leaves the object's fields as
 * they were; an accepted one is parsed again into the working document, from which the fields are
 * taken. Writing clears that working document and rebuilds it from the fields, the base class
 * laying down an empty result element that the histogram then fills. Exceptions during validation
 * or reading become a kept refusal text, which ends up in the message of the one exception that
 * setting a text raises.
 */
#include "analysis/XMLAnalysisResults.h"

#include <array>
#include <cmath>

#include "common/StrUtils.h"

namespace hypnova {

TXMLNode AddHPDateTimeNode(TCustomXMLDoc& ADoc, TXMLNode ANode, const std::string& ANodeName,
                           const IHPDateTime& AValue) {
    TXMLNode node = ADoc.AddNode(ANode, ANodeName, std::string());
    if (!AValue)
        return node;
    TDateTimeParts parts;
    // The day comes from the whole part of the date and the time of day from the picosecond count
    // alone, so a fraction in the date is not counted twice. 1,500,000,000,000 picoseconds are
    // written as 1.5 seconds.
    DecodeDayNumber(static_cast<int64_t>(std::floor(AValue->Date())), parts);
    ADoc.AddNode(node, "Year", static_cast<int64_t>(parts.Year));
    ADoc.AddNode(node, "Month", static_cast<int64_t>(parts.Month));
    ADoc.AddNode(node, "Day", static_cast<int64_t>(parts.Day));
    ADoc.AddNode(node, "Seconds", static_cast<long double>(AValue->PicoSeconds()) / 1e12L);
    return node;
}

IHPDateTime HPDateTimeOf(TCustomXMLDoc& ADoc, TXMLNode ANode) {
    if (ANode == nullptr)
        return nullptr;
    int64_t year = 0, month = 0, day = 0;
    long double seconds = 0;
    // One missing or unreadable part makes the whole stamp null, which callers see as no time
    // given; no part is replaced by a default.
    if (!TryStrToInt64(ADoc.ChildText(ANode, "Year"), year) ||
        !TryStrToInt64(ADoc.ChildText(ANode, "Month"), month) ||
        !TryStrToInt64(ADoc.ChildText(ANode, "Day"), day) ||
        !TryStrToFloat(ADoc.ChildText(ANode, "Seconds"), seconds, ADoc.FormatSettings()))
        return nullptr;
    TDateTime date = 0;
    // The upper bounds are tested on the 64-bit values, ahead of the narrowing casts: a month of
    // 4294967297 would otherwise wrap to 1 and pass. Days that do not exist in their month, such
    // as 31 April, are left to TryEncodeDate.
    if (year == 0 || month == 0 || day == 0 || seconds < 0 || year > 9999 || month > 12 || day > 31 ||
        !TryEncodeDate(static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day),
                       date))
        return nullptr;
    return NewHPDateTime(date, seconds);
}

namespace {

// The position of a name is the numeric value of its enumerator, for writing as well as for
// LookUp. A new enumerator needs its name at the same place in the array.
constexpr std::array<const char*, 2> kAnalysisTypeNames = {"Automatic", "Manual"};
constexpr std::array<const char*, 2> kResultTypeNames = {"Void", "Histogram"};
// DoReadXML addresses the found nodes by position in this list (0 label, 1 unit, 2 minimum, 3
// maximum), so the order may not change without it.
constexpr std::array<const char*, 4> kAxisElements = {"AxisLabel", "Dimension", "MinValue", "MaxValue"};

// Compares without regard to case and leaves AValue untouched when nothing matches, so a caller's
// present value serves as the default.
template <class TEnum, size_t N>
bool LookUp(const std::string& AText, const std::array<const char*, N>& ANames, TEnum& AValue) {
    for (size_t i = 0; i < N; ++i)
        if (SameText(AText, ANames[i])) {
            AValue = static_cast<TEnum>(i);
            return true;
        }
    return false;
}

TXMLNode Find(TXMLDoc& ADocument, TXMLNode AFrom, const std::string& AName) {
    return ADocument.GetNodeByName(AFrom, AName, ntELEMENT, true, false);
}

// The axis letters of a document's "Result" element, trimmed and upper-cased.
std::string DimensionsOf(TXMLDoc& ADocument, TXMLNode AResult) {
    return UpperCase(Trim(ADocument.GetAttributeValue(AResult, "Dimensions")));
}

} // namespace

TCustomXMLAnalysisResult::TCustomXMLAnalysisResult() : FDocument(std::make_unique<TXMLDoc>()) {}
TCustomXMLAnalysisResult::~TCustomXMLAnalysisResult() = default;

TXMLNode TCustomXMLAnalysisResult::ResultNode(TXMLDoc& ADocument) {
    return Find(ADocument, nullptr, "Result");
}

// Works on a local document, so the working document and the fields stay as they are; the refusal
// text is what changes. DoValidate is virtual, so the same call applies the histogram's rules when
// made on a histogram.
bool TCustomXMLAnalysisResult::ValidString(const std::string& S) {
    try {
        TXMLDoc document;
        document.SetAsString(S);
        // The parser can report bad text through its error state as well as by throwing; both ways
        // end in FRefusal.
        if (document.Error().Signaled())
            FRefusal = TrimRight(document.Error().Message());
        return !document.Error().Signaled() && DoValidate(document);
    } catch (const std::exception& e) {
        NoteRefusal(e);
        return false;
    }
}

// Checks that the elements are present, not what they hold: an unknown type name or an impossible
// date passes. "Result" is not among them, so a document without it is still a valid generic
// result.
bool TCustomXMLAnalysisResult::DoValidate(TXMLDoc& ADocument) {
    for (const char* name : {"AnalysisResult", "PeriodStart", "PeriodEnd", "Type", "Name"})
        if (Find(ADocument, nullptr, name) == nullptr)
            return false;
    return true;
}

std::string TCustomXMLAnalysisResult::AsString() {
    // The document is rebuilt from the fields at each call, so changes made through the setters
    // since the last read are in the text.
    DoWriteXML();
    return FDocument->AsString();
}

void TCustomXMLAnalysisResult::DoSetAsString(const std::string& AValue) {
    // A reason kept from an earlier text must not appear in this one's message. If validation
    // fails without giving a reason, the message stays the bare "Invalid XML layout".
    FRefusal.clear();
    if (!DoReadXML(AValue))
        throw EXMLAnalysis(FRefusal.empty() ? std::string("Invalid XML layout")
                                            : "Invalid XML layout: " + FRefusal);
}

void TCustomXMLAnalysisResult::DoWriteXML() {
    TXMLDoc& doc = *FDocument;
    doc.Clear();
    TXMLNode root = doc.AddNode(nullptr, "AnalysisResult", std::string());
    AddHPDateTimeNode(doc, root, "PeriodStart", FPeriodStart);
    AddHPDateTimeNode(doc, root, "PeriodEnd", FPeriodEnd);
    doc.AddNode(root, "Type", std::string(kAnalysisTypeNames[static_cast<size_t>(FAnalysisType)]));
    doc.AddNode(root, "Name", FName);
    // Left empty and without attributes here; an overriding class looks it up afterwards and adds
    // its own content.
    doc.AddNode(root, "Result", std::string());
}

bool TCustomXMLAnalysisResult::DoReadXML(const std::string& AText) {
    try {
        // Validation runs the most derived rules before a field is assigned, so a histogram
        // lacking an axis is refused with the old values intact.
        if (!ValidString(AText))
            return false;
        TXMLDoc& doc = *FDocument;
        doc.SetAsString(AText);
        // A period node that is present but holds no usable date gives a null stamp, and the read
        // still succeeds.
        FPeriodStart = HPDateTimeOf(doc, Find(doc, nullptr, "PeriodStart"));
        FPeriodEnd = HPDateTimeOf(doc, Find(doc, nullptr, "PeriodEnd"));
        // A kind or result type that is neither name keeps the value it had.
        LookUp(doc.GetText(Find(doc, nullptr, "Type")), kAnalysisTypeNames, FAnalysisType);
        FName = doc.GetText(Find(doc, nullptr, "Name"));
        LookUp(doc.GetAttributeValue(ResultNode(doc), "Type"), kResultTypeNames, FResultType);
        return true;
    } catch (const std::exception& e) {
        NoteRefusal(e);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------

TXMLHistogram::TXMLHistogram() {
    SetResultType(rtHistogram);
}

void TXMLHistogram::SetDimensions(const std::string& AValue) {
    FDimensions = UpperCase(AValue);
    // Axis i belongs to letter i, so both must change together. Earlier labels and limits are
    // discarded, even when the same letters are set again; "xy" gives the letters "XY" and two
    // blank axes.
    FAxes.assign(FDimensions.size(), TCustomHistogramAxisInfo{});
}

TCustomHistogramAxisInfo& TXMLHistogram::AxisInfo(char ALetter) {
    // Case does not matter. The returned reference points into FAxes and is no longer valid after
    // SetDimensions; with a repeated letter it is the first axis that is returned.
    const size_t at = FDimensions.find(UpperCase(std::string(1, ALetter)));
    if (at == std::string::npos)
        throw EXMLAnalysis(std::string("Invalid dimension ") + ALetter);
    return FAxes[at];
}

bool TXMLHistogram::DoValidate(TXMLDoc& ADocument) {
    try {
        // The generic elements are checked first, which is why a valid histogram is also a valid
        // generic result.
        if (!TCustomXMLAnalysisResult::DoValidate(ADocument))
            return false;
        TXMLNode result = ResultNode(ADocument);
        if (result == nullptr || !SameText(ADocument.GetAttributeValue(result, "Type"), "Histogram"))
            return false;
        const std::string dimensions = DimensionsOf(ADocument, result);
        if (dimensions.empty())
            return false;
        // With dimensions "XY" the result element must hold an X and a Y, both with the four axis
        // elements.
        for (const char letter : dimensions) {
            TXMLNode axis = Find(ADocument, result, std::string(1, letter));
            if (axis == nullptr)
                return false;
            for (const char* name : kAxisElements)
                if (Find(ADocument, axis, name) == nullptr)
                    return false;
        }
        return true;
    } catch (const std::exception& e) {
        NoteRefusal(e);
        return false;
    }
}

bool TXMLHistogram::DoReadXML(const std::string& AText) {
    try {
        // The base class must come first: it validates the text and loads the working document
        // that the rest reads from.
        if (!TCustomXMLAnalysisResult::DoReadXML(AText))
            return false;
        TXMLDoc& doc = Document();
        TXMLNode result = ResultNode(doc);
        SetDimensions(Trim(doc.GetAttributeValue(result, "Dimensions")));
        for (size_t i = 0; i < FDimensions.size(); ++i) {
            TXMLNode axis = Find(doc, result, std::string(1, FDimensions[i]));
            TXMLNode nodes[4];
            bool complete = axis != nullptr;
            for (size_t n = 0; complete && n < kAxisElements.size(); ++n)
                complete = (nodes[n] = Find(doc, axis, kAxisElements[n])) != nullptr;
            // An axis that is not complete keeps the blank values from SetDimensions instead of
            // being filled in part.
            if (!complete)
                continue;
            FAxes[i].AxisLabel = doc.GetText(nodes[0]);
            FAxes[i].Dimension = doc.GetText(nodes[1]);
            FAxes[i].ValueMin = doc.GetFloat(nodes[2], 0);
            FAxes[i].ValueMax = doc.GetFloat(nodes[3], 0);
        }
        FData = doc.GetText(Find(doc, result, "Data"));
        return true;
    } catch (const std::exception& e) {
        NoteRefusal(e);
        return false;
    }
}

void TXMLHistogram::DoWriteXML() {
    // Must run before the rest, because it clears the document and creates the result element
    // filled in below.
    TCustomXMLAnalysisResult::DoWriteXML();
    TXMLDoc& doc = Document();
    TXMLNode result = ResultNode(doc);
    doc.AddAttribute(result, "Type", "Histogram");
    doc.AddAttribute(result, "Dimensions", FDimensions);
    for (size_t i = 0; i < FDimensions.size(); ++i) {
        TXMLNode axis = doc.AddNode(result, std::string(1, FDimensions[i]), std::string());
        doc.AddNode(axis, "AxisLabel", FAxes[i].AxisLabel);
        doc.AddNode(axis, "Dimension", FAxes[i].Dimension);
        doc.AddNode(axis, "MinValue", FAxes[i].ValueMin);
        doc.AddNode(axis, "MaxValue", FAxes[i].ValueMax);
    }
    doc.AddNode(result, "Data", FData);
}

// ---------------------------------------------------------------------------------------------------------

TXMLAnalysisResultClass CustomXMLAnalysisResultClass() {
    // A single static instance stands for the class, so the returned pointers can be compared to
    // tell classes apart.
    static const TXMLAnalysisResultClassInfo info{"TCustomXMLAnalysisResult",
                                                  []() -> std::unique_ptr<TCustomXMLAnalysisResult> {
                                                      return std::make_unique<TCustomXMLAnalysisResult>();
                                                  }};
    return &info;
}

TXMLAnalysisResultClass XMLHistogramClass() {
    static const TXMLAnalysisResultClassInfo info{
        "TXMLHistogram",
        []() -> std::unique_ptr<TCustomXMLAnalysisResult> { return std::make_unique<TXMLHistogram>(); }};
    return &info;
}

TXMLAnalysisResultClass GetXMLAnalysisResultClass(const std::string& AText) {
    // The stricter class is asked first: a histogram passes the generic check too and would
    // otherwise be reported as a generic result.
    if (TXMLHistogram().ValidString(AText))
        return XMLHistogramClass();
    if (TCustomXMLAnalysisResult().ValidString(AText))
        return CustomXMLAnalysisResultClass();
    return nullptr;
}

} // namespace hypnova

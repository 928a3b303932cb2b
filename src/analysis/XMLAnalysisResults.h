// Analysis results that travel inside an EDF+ file as annotation texts holding a small XML document:
// a generic result with its period, kind and name, and the histogram with its axes and data points.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"
#include "edf/HPDateTime.h"
#include "xml/XML.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EXMLAnalysis, Exception);

// A time stamp as the results write it: Year, Month, Day and the Seconds of the day, exact to the
// picosecond; an empty node for none.
TXMLNode AddHPDateTimeNode(TCustomXMLDoc& ADoc, TXMLNode ANode, const std::string& ANodeName,
                           const IHPDateTime& AValue);
// The stamp such a node holds; none for a missing, incomplete or impossible one.
IHPDateTime HPDateTimeOf(TCustomXMLDoc& ADoc, TXMLNode ANode);

enum class TXMLAnalysisType { atAutomatic, atManual };
enum class TXMLAnalysisResultType { rtVoid, rtHistogram };
using enum TXMLAnalysisType;
using enum TXMLAnalysisResultType;

class TCustomXMLAnalysisResult {
public:
    TCustomXMLAnalysisResult();
    virtual ~TCustomXMLAnalysisResult();
    TCustomXMLAnalysisResult(const TCustomXMLAnalysisResult&) = delete;
    TCustomXMLAnalysisResult& operator=(const TCustomXMLAnalysisResult&) = delete;

    // Whether the text is a document of this class; never raises.
    bool ValidString(const std::string& S);
    std::string AsString();
    // EXMLAnalysis "Invalid XML layout" when the text is not a document of this class.
    void SetAsString(const std::string& AValue) { DoSetAsString(AValue); }

    TXMLAnalysisType AnalysisType() const { return FAnalysisType; }
    void SetAnalysisType(TXMLAnalysisType AValue) { FAnalysisType = AValue; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& AValue) { FName = AValue; }
    const IHPDateTime& PeriodStart() const { return FPeriodStart; }
    void SetPeriodStart(const IHPDateTime& AValue) { FPeriodStart = CopyHPDateTime(AValue); }
    const IHPDateTime& PeriodEnd() const { return FPeriodEnd; }
    void SetPeriodEnd(const IHPDateTime& AValue) { FPeriodEnd = CopyHPDateTime(AValue); }
    TXMLAnalysisResultType ResultType() const { return FResultType; }

protected:
    virtual void DoWriteXML();
    virtual bool DoReadXML(const std::string& AText);
    virtual bool DoValidate(TXMLDoc& ADocument);
    virtual void DoSetAsString(const std::string& AValue);

    TXMLDoc& Document() { return *FDocument; }
    void SetResultType(TXMLAnalysisResultType AValue) { FResultType = AValue; }
    // The "Result" element of the working document.
    TXMLNode ResultNode(TXMLDoc& ADocument);
    // Keeps what made a text no document of this class, for the refusal.
    void NoteRefusal(const std::exception& AException) { FRefusal = AException.what(); }

private:
    std::string FRefusal;
    TXMLAnalysisType FAnalysisType = atManual;
    std::string FName;
    IHPDateTime FPeriodStart;
    IHPDateTime FPeriodEnd;
    TXMLAnalysisResultType FResultType = rtVoid;
    std::unique_ptr<TXMLDoc> FDocument;
};

struct TCustomHistogramAxisInfo {
    std::string AxisLabel;
    std::string Dimension; // the axis's unit
    long double ValueMin = 0;
    long double ValueMax = 0;
};

class TXMLHistogram : public TCustomXMLAnalysisResult {
public:
    TXMLHistogram();

    const std::string& Dimensions() const { return FDimensions; }
    // Upper-cased; one empty axis per letter.
    void SetDimensions(const std::string& AValue);
    // EXMLAnalysis when the letter is not one of the dimensions.
    TCustomHistogramAxisInfo& AxisInfo(char ALetter);
    const std::string& Data() const { return FData; }
    void SetData(const std::string& AValue) { FData = AValue; }

protected:
    void DoWriteXML() override;
    bool DoReadXML(const std::string& AText) override;
    bool DoValidate(TXMLDoc& ADocument) override;

private:
    std::string FDimensions;
    std::vector<TCustomHistogramAxisInfo> FAxes;
    std::string FData;
};

// A class reference of the result documents.
struct TXMLAnalysisResultClassInfo {
    std::string_view Name;
    std::unique_ptr<TCustomXMLAnalysisResult> (*Create)();
};
using TXMLAnalysisResultClass = const TXMLAnalysisResultClassInfo*;

TXMLAnalysisResultClass CustomXMLAnalysisResultClass();
TXMLAnalysisResultClass XMLHistogramClass();
// The histogram class when the text is a valid histogram, else the generic class when it is a valid
// result, else null.
TXMLAnalysisResultClass GetXMLAnalysisResultClass(const std::string& AText);

} // namespace hypnova

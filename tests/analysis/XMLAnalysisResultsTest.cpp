/*
 * Tests how analysis results travel through XML: a date stamp written as child nodes and read
 * back, a histogram serialised and loaded into a fresh object, and the choice of result class from
 * raw text. HistogramText and the two axis constants build small documents in memory, so no file
 * is involved. Classification passes two of its texts to SetAsString as well, which ties the class
 * reported for a text to what a histogram agrees to load.
 */
#include <gtest/gtest.h>

#include "analysis/XMLAnalysisResults.h"
#include "common/DateTime.h"
#include "support/Expect.h"

namespace hypnova {
namespace {

// AAxes and AName are pasted in as markup, not as plain values, so an empty AName removes the Name
// element altogether instead of leaving it blank. The start, 80100 s into the day, is 22:15:00.
std::string HistogramText(const std::string& ADimensions, const std::string& AAxes,
                          const std::string& AName = "<Name>h</Name>") {
    return "<?xml "
           "version=\"1.0\"?><AnalysisResult><PeriodStart><Year>2008</Year><Month>10</Month><Day>21</Day>"
           "<Seconds>80100</Seconds></PeriodStart><PeriodEnd/><Type>automatic</Type>" +
           AName + "<Result Type=\"histogram\" Dimensions=\"" + ADimensions + "\">" + AAxes +
           "<Data>[[0,1]]</Data></Result>"
           "</AnalysisResult>";
}

const std::string kAxisX = "<X><AxisLabel>Interval</AxisLabel><Dimension>s</Dimension><MinValue>0</"
                           "MinValue><MaxValue>90</MaxValue></X>";
// The lower-case tag and the empty Dimension are deliberate: the axis must still be found as Y,
// and an axis without a unit must still load.
const std::string kAxisY =
    "<y><AxisLabel>Count</AxisLabel><Dimension/><MinValue>0</MinValue><MaxValue>12.5</MaxValue></y>";

TEST(XMLAnalysisResultTest, TimeStamps) {
    TXMLDoc doc;
    TXMLNode root = doc.AddNode(nullptr, "d", std::string());
    // The nine decimals matter because PicoSeconds is compared exactly below: a text form that
    // rounded the fraction would fail.
    const IHPDateTime stamp = NewHPDateTime(EncodeDate(2008, 10, 21), 80100.123456789L);
    TXMLNode hp = AddHPDateTimeNode(doc, root, "Stamp", stamp);
    EXPECT_EQ(doc.GetText(doc.GetNode("Stamp/Day", root)), "21");
    const IHPDateTime read = HPDateTimeOf(doc, hp);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Date(), stamp->Date());
    EXPECT_EQ(read->PicoSeconds(), stamp->PicoSeconds());

    // Incomplete or impossible stamps give none.
    TXMLDoc bad;
    // Each stamp has one defect, in order a year of 0, no Seconds and negative Seconds, so a
    // failure points at a single check.
    bad.SetAsString("<d><y0><Year>0</Year><Month>1</Month><Day>1</Day><Seconds>1</Seconds></y0>"
                    "<noSec><Year>2000</Year><Month>1</Month><Day>1</Day></noSec>"
                    "<neg><Year>2000</Year><Month>1</Month><Day>1</Day><Seconds>-1</Seconds></neg></d>");
    for (const char* name : {"y0", "noSec", "neg"})
        EXPECT_FALSE(HPDateTimeOf(bad, bad.GetNode(std::string("//") + name))) << name;
}

TEST(XMLAnalysisResultTest, HistogramWrittenAndReadBack) {
    TXMLHistogram histogram;
    histogram.SetName("LM intervals");
    histogram.SetAnalysisType(atAutomatic);
    histogram.SetPeriodStart(NewHPDateTime(EncodeDate(2008, 10, 21), 80100.5L));
    histogram.SetPeriodEnd(NewHPDateTime(EncodeDate(2008, 10, 22), 3600.0L));
    histogram.SetDimensions("xy");
    EXPECT_EQ(histogram.Dimensions(), "XY");
    // The braces give label, unit, minimum and maximum. Axis letters work in either case: this one
    // is set as 'x' and read back as 'X', while a letter outside the dimensions throws.
    histogram.AxisInfo('x') = {"Interval", "s", 0, 90};
    histogram.AxisInfo('Y') = {"Count", "", 0, 12.5L};
    histogram.SetData("[[0,12],[30,5]]");
    EXPECT_THROW(histogram.AxisInfo('Z'), EXMLAnalysis);

    const std::string text = histogram.AsString();
    EXPECT_EQ(GetXMLAnalysisResultClass(text), XMLHistogramClass());
    TXMLHistogram back;
    back.SetAsString(text);
    EXPECT_EQ(back.Name(), "LM intervals");
    EXPECT_EQ(back.AnalysisType(), atAutomatic);
    EXPECT_EQ(back.ResultType(), rtHistogram);
    ASSERT_TRUE(back.PeriodStart());
    EXPECT_EQ(back.PeriodStart()->PicoSeconds(), histogram.PeriodStart()->PicoSeconds());
    EXPECT_EQ(back.PeriodEnd()->Date(), histogram.PeriodEnd()->Date());
    EXPECT_EQ(back.Dimensions(), "XY");
    EXPECT_EQ(back.AxisInfo('X').AxisLabel, "Interval");
    EXPECT_EQ(back.AxisInfo('X').Dimension, "s");
    EXPECT_EQ(back.AxisInfo('X').ValueMax, 90);
    EXPECT_EQ(back.AxisInfo('Y').ValueMax, 12.5L);
    EXPECT_EQ(back.Data(), "[[0,12],[30,5]]");
}

TEST(XMLAnalysisResultTest, Classification) {
    struct TCase {
        std::string Text;
        TXMLAnalysisResultClass Expected;
    };
    // The order counts, since the first two texts are used again by index below. A histogram
    // lacking an axis or its dimensions falls back to the general class; null is for text that is
    // no complete result at all.
    const std::vector<TCase> cases = {
        {HistogramText("xy", kAxisX + kAxisY), XMLHistogramClass()},   // letters and names case-free
        {HistogramText("XY", kAxisX), CustomXMLAnalysisResultClass()}, // axis Y missing
        {HistogramText("", kAxisX), CustomXMLAnalysisResultClass()},
        {HistogramText("XY", kAxisX + kAxisY, ""), nullptr}, // no Name
        {"<AnalysisResult><PeriodStart/><PeriodEnd/><Type>Manual</Type><Name>n</Name><Result Type=\"Other\"/>"
         "</AnalysisResult>",
         CustomXMLAnalysisResultClass()},
        {"<?xml version=\"1.0\"?><AnalysisResult>", nullptr},
        {"Sleep stage W", nullptr},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(GetXMLAnalysisResultClass(cases[i].Text), cases[i].Expected) << i;

    TCustomXMLAnalysisResult generic;
    EXPECT_EQ(test::RaisedMessage<EXMLAnalysis>([&] { generic.SetAsString("<AnalysisResult/>"); }),
              "Invalid XML layout");
    // The refused load comes first, so the same object must still accept a good text afterwards.
    TXMLHistogram histogram;
    EXPECT_THROW(histogram.SetAsString(cases[1].Text), EXMLAnalysis);
    histogram.SetAsString(cases[0].Text);
    EXPECT_EQ(histogram.AnalysisType(), atAutomatic);
    EXPECT_FALSE(histogram.PeriodEnd()); // an incomplete stamp is none
    EXPECT_EQ(histogram.AxisInfo('y').Dimension, "");
}

} // namespace
} // namespace hypnova

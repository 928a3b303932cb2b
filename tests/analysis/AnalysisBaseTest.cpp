#include <gtest/gtest.h>

#include <cmath>

#include "analysis/AnalysisTestSupport.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "common/Format.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::AnswerAttribute;
using test::AssertionText;
using test::FindAnswer;
using test::TFixtureAnnotation;
using test::TProbeModule;
using test::TTempDir;

// Gives tests the protected answer writers.
class TWriterModule : public TProbeModule {
public:
    using TCustomEDFplusAnalysisModule::FindOrAddAnswer;
    using TCustomEDFplusAnalysisModule::FindOrAddCategory;
    using TCustomEDFplusAnalysisModule::SetAnswerFloat;
    using TCustomEDFplusAnalysisModule::SetAnswerInteger;
    using TProbeModule::TProbeModule;
};

// The list takes over the module, so the reference is taken before the move and holds only while
// the generator keeps the module. The anchored default filter matches the exact text "Event",
// which keeps split markers out of the counts.
TProbeModule& AddProbe(TCustomEDFplusAnalysisXMLReportGenerator& AGenerator,
                       const std::string& AFilter = "^Event$") {
    auto probe = std::make_unique<TProbeModule>(nullptr);
    probe->SetRegExprFilterStr(AFilter);
    TProbeModule& result = *probe;
    AGenerator.ModuleList().Add(std::move(probe));
    return result;
}

// Starts as NAN, so text that yields no number fails EXPECT_NEAR instead of passing as zero.
long double ValueOf(const std::string& AText) {
    long double value = NAN;
    TryStrToFloat(AText, value);
    return value;
}

// The markers are added to the three events that each case shares. Intervals and Counts run
// parallel, with one entry for each interval.
struct TIntervalCase {
    std::vector<TFixtureAnnotation> Markers;
    std::vector<std::pair<long double, long double>> Intervals; // interval 0 first
    std::vector<int> Counts;
};

TEST(AnalysisGeneratorTest, SplitMarkersCutThePeriodIntoIntervals) {
    // The events lie at 100, 1300 and 2500 s. One marker at 1200 leaves one event before it and
    // two after it, while interval 0 still counts three. In the last case the markers are given
    // out of order and the intervals still come out ascending; "!Split report" cuts as well, but
    // "Split reports" at 3000 s does not.
    const std::vector<TIntervalCase> cases = {
        {{}, {{0, 3600}}, {3}},
        {{{1200, 0, "Split report"}}, {{0, 3600}, {0, 1200}, {1200, 3600}}, {3, 1, 2}},
        {{{2400, 0, "Split report"}, {1200, 0, "!Split report"}, {3000, 0, "Split reports"}},
         {{0, 3600}, {0, 1200}, {1200, 2400}, {2400, 3600}},
         {3, 1, 1, 1}},
    };
    TTempDir dir;
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<TFixtureAnnotation> annotations = {
            {100, 10, "Event"}, {1300, 10, "Event"}, {2500, 10, "Event"}};
        annotations.insert(annotations.end(), cases[c].Markers.begin(), cases[c].Markers.end());
        auto file = test::MakeRecording(dir.File("split" + std::to_string(c) + ".edf"), annotations);
        TCustomEDFplusAnalysisXMLReportGenerator generator;
        TProbeModule& probe = AddProbe(generator);
        generator.SetEDFplusFile(file.get());

        ASSERT_TRUE(generator.Analyse(0, 3600)) << c;
        EXPECT_TRUE(generator.Analysed());
        EXPECT_EQ(probe.Calculated, cases[c].Intervals) << c;
        EXPECT_TRUE(generator.GetAnalysisResults()) << c; // valid against the schema
        // The module keeps the number of the last interval: after three intervals, 0 to 2, it
        // stands at 2.
        EXPECT_EQ(probe.IntervalNr(), static_cast<int32_t>(cases[c].Intervals.size()) - 1);

        TXMLDoc& xml = generator.XML();
        const TIntervalCase& expected = cases[c];
        for (size_t i = 0; i <= expected.Intervals.size(); ++i) {
            const std::string attribute =
                TCustomEDFplusAnalysisModule::ValueAttributeName(static_cast<int32_t>(i));
            const std::string count = AnswerAttribute(xml, "Probe", "20081021_Probe_Count", attribute);
            if (i == expected.Intervals.size()) {
                EXPECT_EQ(count, "<none>") << c << " " << attribute;
                continue;
            }
            EXPECT_EQ(count, std::to_string(expected.Counts[i])) << c << " " << attribute;
            const auto [start, end] = expected.Intervals[i];
            // Start and end are answered as date-times in days, so the expected seconds are
            // divided by 86400 and added to the start of the file. The tolerance of 1e-9 days is a
            // little under 0.1 ms.
            const TDateTime fileStart = file->TAL().FileStartDateTime()->DateTime();
            EXPECT_NEAR(ValueOf(AnswerAttribute(xml, "Report", "20081021_Report_Start", attribute)),
                        fileStart + start / 86400.0L, 1e-9);
            EXPECT_NEAR(ValueOf(AnswerAttribute(xml, "Report", "20081021_Report_End", attribute)),
                        fileStart + end / 86400.0L, 1e-9);
            // The duration is plain seconds, unlike the start and end, although its Type below is
            // "datetime" as well: the interval from 1200 to 3600 gives "2400".
            EXPECT_EQ(AnswerAttribute(xml, "Report", "20091029_Report_Duration", attribute),
                      FloatToStr(end - start));
        }
        EXPECT_EQ(AnswerAttribute(xml, "Report", "20081021_Report_Start", "Type"), "datetime");
        EXPECT_EQ(AnswerAttribute(xml, "Report", "20091029_Report_Duration", "Type"), "datetime");
        EXPECT_EQ(AnswerAttribute(xml, "Probe", "20081021_Probe_Count", "Type"), "integer");
    }
}

TEST(AnalysisGeneratorTest, ModuleFlagsForIntervals) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("flags.edf"),
                                    {{60, 30, "Event"}, {1200, 0, "Split report"}, {3000, 10, "Event"}});
    TCustomEDFplusAnalysisXMLReportGenerator generator;
    TProbeModule& interval0Only = AddProbe(generator);
    // The probes write to the same category, so each needs a prefix of its own to keep the answers
    // apart.
    interval0Only.Prefix = "20081021_Zero_";
    interval0Only.SetSaveInterval0ResultsOnly(true);
    AddProbe(generator).Prefix = "20081021_Plain_"; // writes the period of each interval
    TProbeModule& whole = AddProbe(generator);
    whole.Prefix = "20081021_Whole_";
    whole.SetAnalyseWholeRecordingOnly(true);
    generator.SetEDFplusFile(file.get());

    // The marker at 1200 s cuts this period into 600 to 1200 and 1200 to 3300, which with interval
    // 0 makes three intervals.
    ASSERT_TRUE(generator.Analyse(600, 3300));
    TXMLDoc& xml = generator.XML();
    // The flag limits what is written, not what is calculated: the module runs for each of the
    // three intervals, but only "Value" appears.
    EXPECT_EQ(interval0Only.Calculated.size(), 3u);
    EXPECT_EQ(AnswerAttribute(xml, "Probe", "20081021_Zero_Count"), "1"); // the event at 3000 s
    EXPECT_EQ(AnswerAttribute(xml, "Probe", "20081021_Zero_Count", "Value1"), "<none>");
    EXPECT_EQ(AnswerAttribute(xml, "Probe", "20081021_Zero_Count", "Value2"), "<none>");

    // Calculated once, over the whole recording whatever the period; written for every interval.
    ASSERT_EQ(whole.Calculated.size(), 1u);
    // The whole recording runs from the first onset at 60 s to the end of the last annotation,
    // 3000 + 10 s. That takes in the event at 60 s, which lies before the requested period, so the
    // count is 2.
    EXPECT_EQ(whole.Calculated[0], (std::pair<long double, long double>{60, 3010}));
    for (const char* attribute : {"Value", "Value1", "Value2"}) {
        EXPECT_EQ(AnswerAttribute(xml, "Probe", "20081021_Whole_Count", attribute), "2") << attribute;
    }
    // Interval 2 lasts from the marker to the end of the period: 3300 - 1200 = 2100 s.
    EXPECT_EQ(AnswerAttribute(xml, "Report", "20091029_Report_Duration", "Value2"), "2100");
}

TEST(AnalysisGeneratorTest, EmptyPeriodLeavesEverythingAlone) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("empty.edf"), {{60, 30, "Event"}});
    TCustomEDFplusAnalysisXMLReportGenerator generator;
    TProbeModule& probe = AddProbe(generator);
    generator.SetEDFplusFile(file.get());
    // The only annotation ends at 90 s, yet the period is reported in full: a requested period is
    // not cut down to the annotations.
    ASSERT_TRUE(generator.Analyse(0, 25200));
    EXPECT_EQ(AnswerAttribute(generator.XML(), "Report", "20091029_Report_Duration"), "25200");
    // One period of no length and one with its ends the wrong way round.
    for (const auto& [start, end] :
         std::vector<std::pair<long double, long double>>{{100, 100}, {200, 100}}) {
        EXPECT_FALSE(generator.Analyse(start, end));
        EXPECT_FALSE(generator.Analysed());
    }
    // The one calculation is that of the first, valid run; the refused periods do not reach the
    // module.
    EXPECT_EQ(probe.Calculated.size(), 1u);
    // The earlier results stay in the XML although Analysed already answers false. Only Clear
    // takes them away, down to the root element.
    EXPECT_EQ(AnswerAttribute(generator.XML(), "Report", "20091029_Report_Duration"), "25200");
    generator.Clear();
    EXPECT_EQ(generator.XML().RootElementNode(), nullptr);
}

TEST(AnalysisGeneratorTest, FailuresStopTheBaseGeneratorButNotTheSleepGenerator) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("fail.edf"), {{60, 30, "Event"}});
    {
        TCustomEDFplusAnalysisXMLReportGenerator generator;
        AddProbe(generator).FailCalculation = true;
        TProbeModule& after = AddProbe(generator);
        generator.SetEDFplusFile(file.get());
        // In the base generator a failed calculation ends the run, so the module after it is not
        // calculated at all.
        EXPECT_FALSE(generator.Analyse(0, 3600));
        EXPECT_TRUE(after.Calculated.empty());
    }
    {
        TCustomEDFplusAnalysisXMLReportGenerator generator;
        AddProbe(generator).FailWriting = true;
        TProbeModule& after = AddProbe(generator);
        // A prefix of its own, so that the lookup below can only find an answer written by the
        // second module.
        after.Prefix = "20081021_After_";
        generator.SetEDFplusFile(file.get());
        EXPECT_FALSE(generator.Analyse(0, 3600));
        EXPECT_EQ(FindAnswer(generator.XML(), "Probe", "20081021_After_Count"), nullptr);
    }

    // Declared before the generator because the modules keep references to it and add their names
    // when they are calculated.
    std::vector<std::string> order;
    class THypnogram : public TCustomHypnogramModule {
    public:
        THypnogram(std::vector<std::string>& AOrder) : TCustomHypnogramModule(nullptr), FOrder(AOrder) {}
        bool DoCalculate() override {
            FOrder.push_back("hypnogram");
            return false; // does not decide the outcome
        }
        std::vector<std::string>& FOrder;
    };
    class TSleep : public TCustomSleepModule {
    public:
        TSleep(std::vector<std::string>& AOrder, bool AFail)
            : TCustomSleepModule(nullptr), FOrder(AOrder), FFail(AFail) {}
        bool DoCalculate() override {
            FOrder.push_back(FFail ? "failing" : "sleep");
            // The failing module stops before the base calculation, so its false comes from the
            // flag alone.
            return !FFail && TCustomSleepModule::DoCalculate();
        }
        std::vector<std::string>& FOrder;
        bool FFail;
    };
    TEDFplusSleepAnalysisXMLReportGenerator generator;
    generator.ModuleList().Add(std::make_unique<TSleep>(order, true));
    generator.ModuleList().Add(std::make_unique<THypnogram>(order));
    generator.ModuleList().Add(std::make_unique<TSleep>(order, false));
    generator.SetEDFplusFile(file.get());
    EXPECT_FALSE(generator.Analyse(0, 3600));
    // The hypnogram module runs first although it is second in the list. The failing module does
    // not keep the next one from running; its failure shows only in the answer of Analyse.
    EXPECT_EQ(order, (std::vector<std::string>{"hypnogram", "failing", "sleep"}));
    auto& hypnogram = dynamic_cast<TCustomHypnogramModule&>(generator.ModuleList().Items(1));
    // The hypnogram module gets no hypnogram itself, while the sleep modules on both sides of it
    // in the list are given this one.
    EXPECT_EQ(hypnogram.Hypnogram(), nullptr);
    EXPECT_EQ(dynamic_cast<TCustomSleepModule&>(generator.ModuleList().Items(0)).Hypnogram(), &hypnogram);
    EXPECT_EQ(dynamic_cast<TCustomSleepModule&>(generator.ModuleList().Items(2)).Hypnogram(), &hypnogram);

    // Without a hypnogram module every sleep module gets none.
    order.clear();
    // Deleting from the higher index down keeps the lower one right, and the last sleep module
    // moves from 2 to 0. The list owns its modules, so the reference taken above must not be used
    // from here on.
    generator.ModuleList().Delete(1);
    generator.ModuleList().Delete(0);
    EXPECT_TRUE(generator.Analyse(0, 3600));
    EXPECT_EQ(dynamic_cast<TCustomSleepModule&>(generator.ModuleList().Items(0)).Hypnogram(), nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"sleep"}));
}

TEST(AnalysisGeneratorTest, ResultsValidateAndReadBack) {
    TTempDir dir;
    auto file = test::MakeRecording(dir.File("valid.edf"), {{60, 30, "Event"}, {1800, 0, "Split report"}});
    TCustomEDFplusAnalysisXMLReportGenerator generator;
    TProbeModule& probe = AddProbe(generator);
    // Each entry is an answer name and its text, parted by the equals sign.
    probe.Descriptions = {"PSGHyp_TST=Total sleep time", "Probe_Count=Number of events"};
    generator.SetEDFplusFile(file.get());
    ASSERT_TRUE(generator.Analyse(0, 3600));
    ASSERT_TRUE(generator.GetReportedVariables());

    TXMLDoc back;
    // The XML goes through text and a fresh parse, so the checks below cover what a reader of the
    // saved report would get.
    back.SetAsString(generator.XML().AsString());
    ASSERT_FALSE(back.Error().Signaled());
    EXPECT_EQ(AnswerAttribute(back, "Probe", "20081021_Probe_Count", "Value1"), "1");
    // The marker at 1800 s halves the period, so interval 2 is 3600 - 1800 = 1800 s long. The
    // event at 60 s falls into interval 1.
    EXPECT_EQ(AnswerAttribute(back, "Probe", "20081021_Probe_Length", "Value2"), "1800");
    EXPECT_EQ(AnswerAttribute(back, "Descriptions", "PSGHyp_TST"), "Total sleep time");
    // A description holds for the whole report, so it has "Value" but nothing for the single
    // intervals.
    EXPECT_EQ(AnswerAttribute(back, "Descriptions", "PSGHyp_TST", "Value1"), "<none>");
    EXPECT_EQ(AnswerAttribute(back, "Descriptions", "Probe_Count", "Type"), "string");

    // A module that breaks the schema is caught by the check after writing.
    class TBroken : public TProbeModule {
    public:
        using TProbeModule::TProbeModule;
        bool DoGetAnalysisResults() override {
            // Adds an answer without a value and still reports success, so only the schema check
            // can object.
            FindOrAddAnswer(FindOrAddCategory("Broken"), "20081021_Broken_NoValue");
            return true;
        }
    };
    generator.ModuleList().Add(std::make_unique<TBroken>(nullptr));
    const std::string text = AssertionText([&] { generator.GetAnalysisResults(); });
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the schema's name.
    EXPECT_EQ(text.rfind("XSDReportSIS: ", 0), 0u) << text;
    EXPECT_NE(text.find("Value"), std::string::npos) << text;
}

TEST(AnalysisModuleTest, AnswerWriters) {
    TXMLDoc xml;
    TWriterModule module(nullptr);
    module.SetXML(&xml);
    ASSERT_TRUE(module.GetAnalysisResults()); // no file: only the root
    TXMLNode category = module.FindOrAddCategory("PSG_Hypnogram");
    // Names are matched without regard to case, and the node already there is returned.
    EXPECT_EQ(module.FindOrAddCategory("psg_hypnogram"), category);
    module.SetAnswerInteger(category, "20081021_PSGHyp_TST", 5);
    module.SetAnswerFloat(category, "20081021_psghyp_tst", 326.5L);
    // The second write differs from the first in case and number type, yet it lands in the same
    // answer: 5 is replaced by 326.5 and the type turns from integer to float.
    EXPECT_EQ(xml.GetNodes("//category[@Name='PSG_Hypnogram']/answer").size(), 1u);
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TST", "Type"), "float");
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TST"), "326.5");
    // A value that is not a number is written out as text and not left away.
    module.SetAnswerFloat(category, "20081021_PSGHyp_SOLAT", NAN);
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_SOLAT"), "NAN");
    module.SetIntervalNr(2);
    module.SetAnswerInteger(category, "20081021_PSGHyp_TST", 7);
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TST", "Value2"), "7");
    // The type belongs to the answer and not to an interval, so the last write decides it: the
    // integer for interval 2 turns the float back.
    EXPECT_EQ(AnswerAttribute(xml, "PSG_Hypnogram", "20081021_PSGHyp_TST", "Type"), "integer");
    EXPECT_EQ(module.ModuleVersion(), "BaseAnalysis v1.0.1");
}

TEST(AnalysisModuleTest, ContractChecks) {
    TProbeModule module(nullptr);
    // Each call lacks something it needs, a file, an XML document or a database, and must stop
    // with the matching assertion text.
    EXPECT_EQ(AssertionText([&] { module.Calculate(); }), kAssertObjectNotInitialized);
    EXPECT_EQ(AssertionText([&] { module.GetAnalysisResults(); }), "XML not assigned.");
    EXPECT_EQ(AssertionText([&] { module.GetReportedVariables(); }), "XML not assigned.");
    EXPECT_EQ(AssertionText([&] { module.DBGetValue("X"); }), "Report module does not contain a database.");
    EXPECT_EQ(AssertionText([&] { module.DBDisplayedName(); }), "Report module does not contain a database.");
    EXPECT_FALSE(module.AnalyseSplits());
    // Before a calculation either NAN or 0 is accepted as the start.
    EXPECT_TRUE(std::isnan(static_cast<double>(module.Tstart())) || module.Tstart() == 0);

    TTempDir dir;
    auto file = test::MakeRecording(dir.File("calc.edf"), {{90, 30, "Event"}, {600, 15, "Other"}});
    module.SetEDFplusFile(file.get());
    module.SetRegExprFilterStr("^Event$");
    ASSERT_TRUE(module.Calculate());
    // Without a requested period the module takes the whole recording, from 90 s to 600 + 15 = 615
    // s. The filter narrows the count but not the period, whose end comes from the annotation it
    // leaves out.
    EXPECT_EQ(module.TstartRequested(), 90);
    EXPECT_EQ(module.TendRequested(), 615);
    EXPECT_EQ(module.Count, 1);
}

TEST(AnalysisModuleListTest, OwnsFindsAndForwards) {
    TXMLDoc xml;
    TCustomEDFplusAnalysisModuleList list;
    // An empty list answers -1, which cannot be mistaken for interval 0.
    EXPECT_EQ(list.MaxIntervalNr(), -1);
    list.Add(std::make_unique<TProbeModule>(nullptr));
    list.SetXML(&xml);
    // Naming the list as owner does not add the module to it; that takes the Insert below. This is
    // why one module is left after the Delete further down.
    auto created = ModuleClassOf<TProbeModule>()->Create(&list);
    ASSERT_TRUE(created);
    created->SetIntervalNr(3);
    // Moves the first module to index 1. That one was added before SetXML and this one comes after
    // it, so both ways of receiving the document are covered.
    list.Insert(0, std::move(created));
    EXPECT_EQ(list.Items(0).XML(), &xml); // given on insertion
    EXPECT_EQ(list.Items(1).XML(), &xml); // forwarded
    EXPECT_EQ(list.Items(0).Owner(), &list);
    EXPECT_EQ(list.MaxIntervalNr(), 3);
    // The search needs both class and interval to fit: interval 0 is found at index 1, and
    // interval 3 at index 0.
    EXPECT_EQ(list.IndexOf(ModuleClassOf<TProbeModule>(), 0), 1);
    EXPECT_EQ(list.IndexOf(ModuleClassOf<TCustomEDFplusAnalysisModule>(), 3), 0); // subclasses count
    EXPECT_EQ(list.IndexOf(ModuleClassOf<TCustomSleepModule>(), 0), -1);
    EXPECT_EQ(ModuleClassOf<TCustomSleepModule>()->Name, "TCustomSleepModule");
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(AssertionText([&] { list.Items(1); }), kAssertIndexOutOfRange);
}

TEST(AnalysisFormatTest, VariableIdsAndNumbers) {
    // A prefix is dropped only when digits and an underscore are followed by something: "1_y"
    // becomes "y". "2008_" would leave nothing, "12345" has no underscore and "_x" no digits, so
    // these stay whole.
    const std::vector<std::pair<std::string, std::string>> ids = {
        {"20081021_PSGHyp_TST", "PSGHyp_TST"},  {"12345", "12345"}, {"2008_", "2008_"},
        {"Report_UserName", "Report_UserName"}, {"_x", "_x"},       {"1_y", "y"}};
    for (const auto& [id, name] : ids)
        EXPECT_EQ(RemoveVariableIdDatePrefix(id), name) << id;

    // install-deps.sh generates the German locale; without it this test would prove nothing.
    test::TScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    ASSERT_EQ(UserLocaleFormatSettings().DecimalSeparator, ',') << "the locale de_DE.UTF-8 is not installed";
    // The texts keep the decimal point even though the user's locale has a comma, and they have no
    // thousands separators. Exponents are padded to four digits and carry no plus sign, so 1e25
    // becomes "1E0025".
    const std::vector<std::pair<long double, std::string>> numbers = {{326.5L, "326.5"},
                                                                      {1234567.25L, "1234567.25"},
                                                                      {NAN, "NAN"},
                                                                      {-0.125L, "-0.125"},
                                                                      {1.0L / 3, "0.333333333333333333"},
                                                                      {1e25L, "1E0025"},
                                                                      {1.5e-7L, "1.5E-0007"},
                                                                      {0, "0"}};
    for (const auto& [number, text] : numbers)
        EXPECT_EQ(AnswerFloatText(number), text) << text;
}

} // namespace
} // namespace hypnova

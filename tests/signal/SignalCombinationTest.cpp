#include "signal/SignalCombination.h"

#include <gtest/gtest.h>

#include <cmath>

#include "edf/EDFplus.h"
#include "support/EDFFixtures.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TFixtureRecording;
using test::TFixtureSignal;
using test::TTempDir;

constexpr TDateTime kStart = 39742.0 + 22.25 / 24; // the fixtures' start, 21 October 2008 22:15

// The digital value of sample k of record r of signal s: distinct everywhere, so a value names its place.
int16_t Digital(int32_t ASignal, int32_t ARecord, int32_t ASample) {
    return static_cast<int16_t>(ASignal * 3000 + ARecord * 100 + ASample * 3 - 9000);
}

// The physical value the header's calibration gives: digital -32768 .. 32767 onto -500 .. 500.
double Physical(int32_t ASignal, int64_t ASampleNr, int32_t ASamplesPerRecord = 10) {
    const int32_t record = static_cast<int32_t>(ASampleNr / ASamplesPerRecord),
                  sample = static_cast<int32_t>(ASampleNr % ASamplesPerRecord);
    return (Digital(ASignal, record, sample) + 32768.0) * 1000.0 / 65535.0 - 500.0;
}

IHPDateTime At(long double ASeconds) {
    return NewHPDateTime(NewHPDateTime(kStart), ASeconds);
}

// Ten 1 s records at 10 Hz: C3 and A2 in uV, O1 in mV, then the annotation signal (index 3).
TFixtureRecording Night() {
    TFixtureRecording night;
    night.Records = 10;
    night.Signals = {TFixtureSignal{"EEG C3", 10, -500, 500, "uV", ""},
                     TFixtureSignal{"EEG A2", 10, -500, 500, "uV", ""},
                     TFixtureSignal{"EEG O1", 10, -500, 500, "uV", ""}};
    night.Signals[2].PhysiDim = "mV";
    night.Sample = Digital;
    night.Annotations = {{0.5, 0, "Lights off"},
                         {2, 3, "Obstructive apnea"},
                         {4.5, 1, "Hypopnea"},
                         {6, 0, "Obstructive apnea"},
                         {10, 0, "Lights on"}};
    return night;
}

// A files list over fixtures written into a temporary folder.
class SignalCombinationTest : public testing::Test {
protected:
    int32_t AddFile(const std::string& AName, const TFixtureRecording& ARecording, bool APlus = true) {
        const std::string name = FDir.File(AName);
        if (APlus)
            test::WriteEDFPlusFile(name, ARecording);
        else
            test::WriteEDFFile(name, ARecording);
        const int32_t index = FFiles.Add(name, false, true, false);
        if (index < 0)
            throw std::runtime_error("fixture not opened: " + FFiles.Error().Message());
        return index;
    }

    // Reads the array's period to its end as the pictures do; answers each signal's values with a NaN
    // where a new stretch began.
    std::vector<std::vector<double>> ReadAll(TEDFCombiSignalArray& AArray, int32_t* AStretches = nullptr) {
        std::vector<std::vector<double>> values(static_cast<size_t>(AArray.Count()));
        int32_t stretches = 1, calls = 0;
        AArray.SetProceededToNextBlockOfData(false);
        while (AArray.ReadData() && !AArray.AllDataRead()) {
            if (++calls > 100000)
                throw std::runtime_error("reading does not end");
            for (int32_t i = 0; i < AArray.Count(); ++i)
                if (auto* signal = AArray.SamplesSignal(i))
                    values[static_cast<size_t>(i)].insert(values[static_cast<size_t>(i)].end(),
                                                          signal->OutBuffer().begin(),
                                                          signal->OutBuffer().begin() + signal->NrDataRead());
            if (AArray.ProceededToNextBlockOfData()) {
                ++stretches;
                for (auto& v : values)
                    v.push_back(NAN);
                AArray.SetProceededToNextBlockOfData(false);
            }
        }
        if (AStretches)
            *AStretches = stretches;
        return values;
    }

    TTempDir FDir;
    TEDFFilesList FFiles;
};

TEST_F(SignalCombinationTest, CombinationStrings) {
    AddFile("night.edf", Night());
    TFixtureRecording plain = Night();
    plain.Signals.resize(1);
    AddFile("plain.edf", plain, false);
    const struct {
        const char* Text;
        TEDFSignalType Kind;
    } kinds[] = {
        {"0:(2)", stSamples},
        {"0:(3)", stAnnotation},
        {"0:(4)", stUnknown},
        {"0:(1-1)", stUnknown},
        {"0:(1+1)", stSamples},
        {"0:(-1)", stSamples},
        {"0:(--2-1)", stSamples},
        {"0:(1);1:(0)", stSamples},
        {" 1 :(0) ; 0:(0) ", stSamples},
        {"2:(0)", stUnknown},
        {"a:(0)", stUnknown},
        {"0:(0 )", stUnknown},
        {"0:(0,1)", stUnknown},
        {"0: (1)", stUnknown},
        {"0:()", stUnknown},
        {"0:(", stUnknown},
        {"0(1)", stUnknown},
        {"", stUnknown},
        {"0:(-3)", stUnknown},
        {"0:(0+3)", stUnknown},
        {"0:(3+3)", stAnnotation},
        {"1:(1)", stUnknown},
        {"0:(99999999999)", stUnknown},
    };
    for (const auto& c : kinds)
        EXPECT_EQ(CombinationSignalType(c.Text, &FFiles), c.Kind) << '"' << c.Text << '"';

    const auto files = ParseCombinationStr("0:(--2-1)", &FFiles);
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, (TCombinationMultiplicities{{0, -1, 1, 0}, {0}}));
    // Without a files list the array grows to the highest index met.
    const auto grown = ParseCombinationStr("0:(1-2);3:(0+0)", nullptr);
    ASSERT_TRUE(grown);
    EXPECT_EQ(*grown, (TCombinationMultiplicities{{0, 1, -1}, {}, {}, {2}}));
    EXPECT_TRUE(ParseCombinationStr("0:(1-1)", nullptr));
    EXPECT_FALSE(ParseCombinationStr("0:(100000)", nullptr));
    EXPECT_FALSE(ParseCombinationStr("-1:(0)", nullptr));
}

TEST_F(SignalCombinationTest, SourcesLabelsAndUnits) {
    AddFile("night.edf", Night());
    TEDFCombiSignalArray array;
    EXPECT_EQ(array.Add("0:(0)"), -1); // no files list yet
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(1-0)"), 0);
    auto* difference = array.SamplesSignal(0);
    ASSERT_EQ(difference->Count(), 2);
    // Sources follow file and signal order, not the text's.
    EXPECT_EQ(difference->SourceSignal(0)->SignalNr(), 0);
    EXPECT_EQ(difference->SourceSignal(0)->Operator(), opSubtract);
    EXPECT_EQ(difference->SourceSignal(1)->Operator(), opAdd);
    EXPECT_EQ(difference->ScreenLabel(), "EEG A2-C3");
    EXPECT_EQ(difference->PhysiDim(), "uV");
    EXPECT_EQ(difference->SampleFrequency(), 10);
    ASSERT_EQ(array.Add("0:(-1)"), 1);
    EXPECT_EQ(array.Signal(1)->ScreenLabel(), NormalizeSignalLabel("-(EEG A2)"));
    // uV and mV combine into uV: the mV source gets gain 1000.
    ASSERT_EQ(array.Add("0:(0+2)"), 2);
    EXPECT_EQ(array.SamplesSignal(2)->PhysiDim(), "uV");
    EXPECT_EQ(array.SamplesSignal(2)->SamplesSourceSignal(0)->Gain(), 1.0);
    EXPECT_DOUBLE_EQ(array.SamplesSignal(2)->SamplesSourceSignal(1)->Gain(), 1000.0);
    ASSERT_EQ(array.Add("0:(3)"), 3);
    EXPECT_NE(array.AnnotationSignal(3), nullptr);
    EXPECT_EQ(array.SamplesSignal(3), nullptr);
    const auto* annotationSource =
        dynamic_cast<TEDFCombiAnnotationSignalSource*>(array.Signal(3)->SourceSignal(0));
    ASSERT_NE(annotationSource, nullptr);
    EXPECT_EQ(annotationSource->TALSignalNr(), 0);
    EXPECT_EQ(array.Signal(0)->SourceSignal(5), nullptr);
    EXPECT_EQ(array.UsedFileNamesList(), (std::vector<std::string>{FDir.File("night.edf")}));
    EXPECT_EQ(test::RaisedMessage<TEDFSignalCombiException>([&] { array.Add(stUnknown); }),
              "Invalid signaltype");
    TEDFSamplesCombiSignal loose;
    EXPECT_EQ(test::AssertionText([&] { loose.SetCombinationStr("0:(0)"); }),
              "Set EDFFilesList before setting combination");
    EXPECT_EQ(test::AssertionText([&] { loose.InitializeReadSignalData(At(0), At(1)); }),
              "Set Combination string first");
    // Another files list clears the array.
    TEDFFilesList other;
    array.SetEDFFilesList(&other);
    EXPECT_EQ(array.Count(), 0);
}

TEST_F(SignalCombinationTest, SourceChecksRaise) {
    TFixtureRecording night = Night();
    night.Signals.push_back(TFixtureSignal{"Temp body", 10, 30, 40, "degC", ""});
    night.Signals.push_back(TFixtureSignal{"EEG Fast", 20, -500, 500, "uV", ""});
    night.Signals.push_back(TFixtureSignal{"Raw", 10, 1, 1, "", ""}); // uncalibrated: no physical range
    night.Sample = Digital;
    AddFile("night.edf", night);
    TFixtureRecording gaps = Night();
    gaps.RecordOnsets = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11};
    AddFile("gaps.edf", gaps);
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    const struct {
        const char* Text;
        const char* Message;
    } failures[] = {
        {"0:(0+3)", "Cannot combine signals of different base dimension (like V)"},
        {"0:(0+4)", "Not the same samplefrequency"},
        {"0:(0);1:(0)", "Trying to combine continuous and non-continuous signals"},
    };
    for (const auto& f : failures) {
        const int32_t before = array.Count();
        EXPECT_EQ(test::RaisedMessage<TEDFSignalCombiException>([&] { array.Add(f.Text); }), f.Message)
            << f.Text;
        EXPECT_EQ(array.Count(), before + 1) << "the signal stays in the array";
    }
    // An uncalibrated source makes the combination add raw values, without a unit.
    const int32_t raw = array.Add("0:(0+5)");
    ASSERT_GE(raw, 0);
    EXPECT_FALSE(array.SamplesSignal(raw)->Calibrated());
    EXPECT_EQ(array.SamplesSignal(raw)->PhysiDim(), "");
    EXPECT_EQ(array.SamplesSignal(raw)->PhysiMax(), 1.0);
    EXPECT_EQ(array.SamplesSignal(raw)->PhysiMin(), -1.0);
    array.InitializeReadDataStartEnd(At(0), At(1));
    const auto values = ReadAll(array);
    ASSERT_EQ(values[static_cast<size_t>(raw)].size(), 11u);
    EXPECT_EQ(values[static_cast<size_t>(raw)][3], Digital(0, 0, 3) + Digital(5, 0, 3));
}

// Values of sums, differences and multiplicities, gains and two files, over the whole recording.
TEST_F(SignalCombinationTest, SumsDifferencesAndTwoFiles) {
    AddFile("night.edf", Night());
    TFixtureRecording plain = Night();
    plain.Signals.resize(1);
    plain.Sample = [](int32_t, int32_t ARecord, int32_t ASample) { return Digital(5, ARecord, ASample); };
    AddFile("plain.edf", plain, false);
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    for (const char* text : {"0:(0-1)", "0:(1+1)", "0:(0+2)", "0:(0);1:(0)", "0:(2)"})
        ASSERT_GE(array.Add(text), 0) << text;
    array.InitializeReadDataStartEnd(At(-5), At(20)); // clamped to the recording
    for (int32_t i = 0; i < array.Count(); ++i)
        EXPECT_EQ(array.Signal(i)->NrDataToRead(), 100) << i;
    int32_t stretches = 0;
    const auto values = ReadAll(array, &stretches);
    EXPECT_EQ(stretches, 1);
    for (const auto& v : values)
        ASSERT_EQ(v.size(), 100u);
    for (int64_t n = 0; n < 100; ++n) {
        const size_t k = static_cast<size_t>(n);
        EXPECT_NEAR(values[0][k], Physical(0, n) - Physical(1, n), 1e-9) << n;
        EXPECT_NEAR(values[1][k], 2 * Physical(1, n), 1e-9) << n;
        EXPECT_NEAR(values[2][k], Physical(0, n) + 1000 * Physical(2, n), 1e-6) << n;
        EXPECT_NEAR(values[3][k], Physical(0, n) + Physical(5, n), 1e-9) << n;
        EXPECT_NEAR(values[4][k], Physical(2, n), 1e-9) << n;
    }
    // A period is read once; a second pass needs a new initialisation.
    EXPECT_FALSE(array.ReadData());
    array.InitializeReadDataStartEnd(At(0), At(1));
    EXPECT_EQ(ReadAll(array)[0].size(), 11u); // and the sample after the end
}

// Bounds: a start on a sample boundary starts there, an end on one ends before it, and one sample more
// is read on each side where it exists.
TEST_F(SignalCombinationTest, PeriodBoundsAndExtrapolation) {
    AddFile("night.edf", Night());
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(0)"), 0);
    const struct {
        long double From, To;
        int64_t First, Last; // sample numbers read
        bool Extrapolate;
    } cases[] = {
        {2.0L, 4.0L, 19, 40, true},   {2.0L, 4.0L, 20, 39, false}, {2.05L, 4.0L, 19, 40, true},
        {2.06L, 3.94L, 20, 39, true}, {0, 10, 0, 99, true},        {-3, 30, 0, 99, true},
        {0, 0.5L, 0, 5, true},
    };
    for (const auto& c : cases) {
        array.SetExtraPolate(c.Extrapolate);
        array.InitializeReadDataStartEnd(At(c.From), At(c.To));
        auto* signal = array.SamplesSignal(0);
        EXPECT_EQ(signal->NrDataToRead(), c.Last - c.First + 1) << c.From << " .. " << c.To;
        // The window's stamps are the middles of its first and last samples.
        EXPECT_NEAR(static_cast<double>(signal->ReadStartDateTime()->SecDifference(At(0))),
                    c.First * 0.1 + 0.05, 1e-9);
        EXPECT_NEAR(static_cast<double>(signal->ReadEndDateTime()->SecDifference(At(0))), c.Last * 0.1 + 0.05,
                    1e-9);
        const auto values = ReadAll(array);
        ASSERT_EQ(values[0].size(), static_cast<size_t>(c.Last - c.First + 1)) << c.From << " .. " << c.To;
        EXPECT_NEAR(values[0].front(), Physical(0, c.First), 1e-9);
        EXPECT_NEAR(values[0].back(), Physical(0, c.Last), 1e-9);
    }
    // A period of no length reads nothing.
    array.InitializeReadDataStartEnd(At(3), At(3));
    EXPECT_EQ(array.SamplesSignal(0)->NrDataToRead(), 0);
    EXPECT_TRUE(ReadAll(array)[0].empty());

    // Time and sample numbers of a source.
    const auto& source = *array.SamplesSignal(0)->SamplesSourceSignal(0);
    EXPECT_EQ(source.MaxSampleNr(), 99);
    EXPECT_EQ(source.DateTimeToSample(At(2.0L), true, false), 20);
    EXPECT_EQ(source.DateTimeToSample(At(2.0L), false, false), 19);
    EXPECT_EQ(source.DateTimeToSample(At(2.05L), true, false), 21);
    EXPECT_EQ(source.DateTimeToSample(At(2.05L), false, false), 20);
    EXPECT_EQ(source.DateTimeToSample(At(-4), true, false), -1);
    EXPECT_EQ(source.DateTimeToSample(At(50), false, false), 99);
    EXPECT_NEAR(static_cast<double>(source.SampleNrToHPDateTime(21, true, false)->SecDifference(At(0))), 2.1,
                1e-12);
    EXPECT_NEAR(static_cast<double>(source.SampleNrToHPDateTime(21, false, false)->SecDifference(At(0))), 2.2,
                1e-12);
    EXPECT_NEAR(static_cast<double>(source.SampleNrToHPDateTime(21, true, true)->SecDifference(At(0))), 2.15,
                1e-12);
    EXPECT_EQ(source.SampleNrToHPDateTime(100, true, false), nullptr);
    int32_t block = 0, index = 0;
    source.SampleNrToFilePos(57, block, index);
    EXPECT_EQ(block, 5);
    EXPECT_EQ(index, 7);
    source.SampleNrToFilePos(100, block, index);
    EXPECT_EQ(block, -1);
    EXPECT_EQ(source.FilePosToSampleNr(5, 7), 57);
    EXPECT_EQ(source.FilePosToSampleNr(5, 10), -1);
    EXPECT_EQ(source.FilePosToSampleNr(10, 0), -1);
}

// A logarithmic-float signal gives Ymin e^(a x) for a positive digital x, 0 for 0, and the negative mirror.
TEST_F(SignalCombinationTest, LogFloatSignals) {
    TFixtureRecording night = Night();
    night.Signals = {TFixtureSignal{"Power", 10, -32767, 32767, "Filtered",
                                    "sign*LN[sign*(uV      )/(0.001   )]/(0.1     )", -32767, 32767}};
    night.Sample = [](int32_t, int32_t ARecord, int32_t ASample) {
        return static_cast<int16_t>(ARecord * 10 + ASample - 50);
    };
    AddFile("log.edf", night);
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(0)"), 0);
    ASSERT_TRUE(array.SamplesSignal(0)->SamplesSourceSignal(0)->IsLogFloatSignal());
    EXPECT_EQ(array.SamplesSignal(0)->PhysiDim(), "uV");
    array.InitializeReadDataStartEnd(At(0), At(10));
    const auto values = ReadAll(array);
    ASSERT_EQ(values[0].size(), 100u);
    for (int32_t n = 0; n < 100; ++n) {
        const double x = n - 50, expected = x > 0   ? 0.001 * std::exp(0.1 * x)
                                            : x < 0 ? -0.001 * std::exp(-0.1 * x)
                                                    : 0;
        // The identity calibration of the convention (digital and physical both +-32767) costs a few ulps of
        // 32767.
        EXPECT_NEAR(values[0][static_cast<size_t>(n)], expected, 1e-10 * std::max(1.0, std::fabs(expected)))
            << n;
    }
}

// An EDF+D file is read across its gaps: each stretch is its own window and announces itself.
TEST_F(SignalCombinationTest, DiscontinuousFileAcrossGaps) {
    TFixtureRecording night = Night();
    night.Records = 6;
    night.RecordOnsets = {0, 1, 2, 5, 6, 9}; // gaps after 3 s and after 7 s
    night.Annotations = {{0.5, 0, "Lights off"}, {5.5, 0, "Arousal"}};
    AddFile("gaps.edf", night);
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(0)"), 0);
    auto* signal = array.SamplesSignal(0);
    EXPECT_FALSE(signal->DataIsContinuous());
    const auto& source = *signal->SamplesSourceSignal(0);
    // Times in a gap: an interval start moves to the next record, an interval end to the last sample before.
    EXPECT_EQ(source.DateTimeToSample(At(4), true, false), 30);
    EXPECT_EQ(source.DateTimeToSample(At(4), false, false), 29);
    EXPECT_EQ(source.DateTimeToSample(At(5.25L), true, false), 33);
    EXPECT_NEAR(static_cast<double>(source.SampleNrToHPDateTime(30, true, false)->SecDifference(At(0))), 5.0,
                1e-12);
    EXPECT_NEAR(static_cast<double>(source.ContiguousEnd(At(0.5L), At(9.5L), false)->SecDifference(At(0))),
                3.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(source.ContiguousEnd(At(5.5L), At(9.5L), false)->SecDifference(At(0))),
                7.0, 1e-12);

    array.InitializeReadDataStartEnd(At(0.5L), At(9.5L));
    int32_t stretches = 0;
    const auto values = ReadAll(array, &stretches);
    EXPECT_EQ(stretches, 3);
    // Samples 4 .. 29 (the first with one before it), then 30 .. 49, then 50 .. 55 (one after the end).
    std::vector<double> expected;
    for (int64_t n = 4; n <= 29; ++n)
        expected.push_back(Physical(0, n));
    expected.push_back(NAN);
    for (int64_t n = 30; n <= 49; ++n)
        expected.push_back(Physical(0, n));
    expected.push_back(NAN);
    for (int64_t n = 50; n <= 55; ++n)
        expected.push_back(Physical(0, n));
    ASSERT_EQ(values[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(values[0][i])) << i;
        else
            EXPECT_NEAR(values[0][i], expected[i], 1e-9) << i;
}

// A read-only file's records come in chunks of a few records each, read past the file's record buffer and
// cache; a writable file's through them. Both give every sample, across chunk ends and gaps.
TEST_F(SignalCombinationTest, ChunkedAndBufferedReadsAgree) {
    TFixtureRecording night = Night();
    for (auto& signal : night.Signals)
        signal.Samples = 10000; // records of 60 KB, the most EDF+ allows: four to a chunk
    night.Records = 10;
    night.RecordOnsets = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12}; // a gap after 5 s, inside the second chunk
    night.Annotations = {{0.5, 0, "Lights off"}};
    const std::string name = FDir.File("large.edf");
    test::WriteEDFPlusFile(name, night);
    std::vector<std::vector<double>> read[2];
    for (const bool readOnly : {true, false}) {
        TEDFFilesList files;
        ASSERT_GE(files.Add(name, false, readOnly, false), 0) << files.Error().Message();
        TEDFCombiSignalArray array;
        array.SetEDFFilesList(&files);
        ASSERT_EQ(array.Add("0:(0-1)"), 0);
        ASSERT_EQ(array.Add("0:(2)"), 1);
        ASSERT_FALSE(array.SamplesSignal(1)->DataIsContinuous());
        array.InitializeReadDataStartEnd(At(0), At(13));
        int32_t stretches = 0;
        std::vector<std::vector<double>> values = ReadAll(array, &stretches);
        EXPECT_EQ(stretches, 2);
        ASSERT_EQ(values[1].size(), 10u * 10000u + 1u) << "every sample and the gap";
        read[readOnly ? 0 : 1] = std::move(values);
    }
    for (size_t s = 0; s < 2; ++s)
        for (size_t i = 0; i < read[0][s].size(); ++i)
            ASSERT_TRUE(read[0][s][i] == read[1][s][i] ||
                        (std::isnan(read[0][s][i]) && std::isnan(read[1][s][i])))
                << s << " " << i;
    EXPECT_TRUE(std::isnan(read[0][1][50000]));
    EXPECT_NEAR(read[0][1][50001], Physical(2, 50000, 10000), 1e-9) << "the first sample after the gap";
    EXPECT_NEAR(read[0][1][40000], Physical(2, 40000, 10000), 1e-9) << "the first of the second chunk";
}

// Signals that need later records of a shared file wait while the others read.
TEST_F(SignalCombinationTest, SignalsWaitForTheirRecords) {
    AddFile("night.edf", Night());
    TFixtureRecording later = Night();
    later.Signals.resize(1);
    later.Records = 4;
    later.Start = kStart + 6.0 / 86400; // six seconds later
    later.Sample = [](int32_t, int32_t ARecord, int32_t ASample) { return Digital(7, ARecord, ASample); };
    AddFile("later.edf", later);
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(0)"), 0);
    ASSERT_EQ(array.Add("0:(0);1:(0)"), 1); // from 6 s on, where both files have data
    array.InitializeReadDataStartEnd(At(0), At(10));
    EXPECT_EQ(array.SamplesSignal(1)->ReadDataBlockRequested(), (std::vector<int32_t>{6, 0}));
    array.SetProceededToNextBlockOfData(false);
    ASSERT_TRUE(array.ReadData());
    EXPECT_EQ(array.Signal(0)->NrDataRead(), 10); // record 0 of the first file
    EXPECT_EQ(array.Signal(1)->NrDataRead(), 0);  // waits for record 6
    const auto values = ReadAll(array);
    ASSERT_EQ(values[0].size(), 90u);
    ASSERT_EQ(values[1].size(), 40u);
    for (int64_t n = 0; n < 40; ++n)
        EXPECT_NEAR(values[1][static_cast<size_t>(n)], Physical(0, n + 60) + Physical(7, n), 1e-9) << n;
}

TEST_F(SignalCombinationTest, FiltersOnTheCombination) {
    AddFile("night.edf", Night());
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(0)"), 0);
    auto* signal = array.SamplesSignal(0);
    signal->SetFilterStr("ABS(2)  SQRT");
    ASSERT_EQ(signal->FilterCount(), 2);
    EXPECT_EQ(signal->EDFFilterStr(), "ABS(2) SQRT(1)");
    EXPECT_EQ(signal->FiltersOutputPhysicalDimension(), "uV");
    array.InitializeReadDataStartEnd(At(0), At(10));
    const auto values = ReadAll(array);
    ASSERT_EQ(values[0].size(), 100u);
    for (int64_t n = 0; n < 100; ++n)
        EXPECT_NEAR(values[0][static_cast<size_t>(n)], std::sqrt(2 * std::fabs(Physical(0, n))), 1e-9);
    EXPECT_EQ(test::RaisedMessage<TEDFSignalCombiException>([&] { signal->SetFilterStr("LP(1/3) XYZ"); }),
              "Invalid filter string: \"XYZ\"");
    // A filter that fails while reading names itself.
    signal->SetFilterStr("LP(1/30)"); // above half the sample frequency
    array.InitializeReadDataStartEnd(At(0), At(10));
    array.SetProceededToNextBlockOfData(false);
    try {
        array.ReadData();
        FAIL() << "nothing raised";
    } catch (const TEDFSignalCombiFilterException& e) {
        EXPECT_EQ(e.Message(), "Filter LP(1/30) is unstable.");
        EXPECT_EQ(e.CombiSignal(), signal);
        EXPECT_EQ(e.FilterIdx(), 0);
    }
}

TEST_F(SignalCombinationTest, ProtocolErrors) {
    AddFile("night.edf", Night());
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(0)"), 0);
    array.SetReadDataStart(At(0));
    array.SetReadDataEnd(At(5));
    EXPECT_FALSE(array.ReadData()); // initialises; the new window waits to be acknowledged
    EXPECT_TRUE(array.ProceededToNextBlockOfData());
    EXPECT_EQ(test::AssertionText([&] { array.ReadData(); }), "Proceeded to next datablock not handled");
    array.Signal(0)->ProceededToNextBlockOfDataHandled();
    EXPECT_TRUE(array.ReadData());
    ASSERT_EQ(array.Add("0:(1)"), 1);
    EXPECT_EQ(test::AssertionText([&] { array.Signal(1)->ReadSignalData(); }), "Initialization error");
}

TEST_F(SignalCombinationTest, AnnotationCombinations) {
    AddFile("night.edf", Night());
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(&FFiles);
    ASSERT_EQ(array.Add("0:(3)"), 0);
    auto* annotations = array.AnnotationSignal(0);
    const auto texts = [&] {
        std::vector<std::string> list;
        for (int32_t i = 0; i < annotations->AnnotationCount(); ++i)
            list.push_back(annotations->Annotation(i)->Annotation());
        return list;
    };
    // Starting inside, ending inside, or lasting over the whole window.
    array.InitializeReadDataStartEnd(At(4), At(6));
    array.SetProceededToNextBlockOfData(false);
    EXPECT_TRUE(array.ReadData());
    EXPECT_EQ(texts(), (std::vector<std::string>{"Obstructive apnea", "Hypopnea"}));
    EXPECT_EQ(annotations->NrDataRead(), 2);
    // An onset at the window's end counts only where the window ends with the files.
    array.InitializeReadDataStartEnd(At(5.5L), At(9.99L));
    array.SetProceededToNextBlockOfData(false);
    array.ReadData();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Obstructive apnea"}));
    array.InitializeReadDataStartEnd(At(5.5L), At(10));
    array.SetProceededToNextBlockOfData(false);
    array.ReadData();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Obstructive apnea", "Lights on"}));
    // The filter string is an expression on the texts.
    annotations->SetFilterStr("pnea");
    array.InitializeReadDataStartEnd(At(0), At(10));
    array.SetProceededToNextBlockOfData(false);
    array.ReadData();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Obstructive apnea", "Hypopnea", "Obstructive apnea"}));
    annotations->DeleteAnnotation(1);
    annotations->DeleteAnnotation(7);
    EXPECT_EQ(annotations->NrDataRead(), 2);
    EXPECT_EQ(annotations->IndexOf(annotations->Annotation(1)), 1);
    EXPECT_EQ(test::RaisedMessage<TEDFSignalCombiException>([&] { annotations->ReadSignalData({1}); }),
              "Invalid argument");
    // Annotation sources are only added, and only from annotation signals of EDF+ files.
    TFixtureRecording plain = Night();
    AddFile("plain.edf", plain, false);
    TEDFAnnotationCombiSignal direct;
    direct.SetEDFFilesList(&FFiles);
    EXPECT_EQ(test::RaisedMessage<TEDFSignalCombiException>([&] { direct.SetCombinationStr("1:(0)"); }),
              "SourceFile is not an EDF+ file");
    EXPECT_EQ(test::RaisedMessage<TEDFSignalCombiException>([&] { direct.SetCombinationStr("0:(1)"); }),
              "Source signal is not an annotation signal");
}

} // namespace
} // namespace hypnova

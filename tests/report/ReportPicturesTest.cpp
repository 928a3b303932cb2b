#include "report/ReportPictures.h"

#include <gtest/gtest.h>

#include "support/EDFFixtures.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

TEST(ReportPicturesTest, SignalScaleFromTheReservedField) {
    const struct {
        const char* Reserved;
        const char* Dimension;
        bool Valid;
        double Min, Max;
        const char* Unit;
        bool Log, Limit;
    } cases[] = {
        {"Scale:0,100,%", "%", true, 0, 100, "%", false, false},
        {"  scale: 80 , 100 ,% ", "%", true, 80, 100, "%", false, false},
        {"Scale:10,5", "uV", false, 0, 0, "", false, false}, // maximum below minimum
        {"Scale:1,1000,uV,LOG,limit", "mV", true, 1, 1000, "uV", true, true},
        {"Scale:0,10,,Log", "uV", false, 0, 0, "", false, false},   // a decade scale needs a minimum above 0
        {"Scale:0,100,mV", "%", false, 0, 0, "", false, false},     // other base unit
        {"Scale:x,100", "uV", true, -500, 100, "uV", false, false}, // no number: the physical minimum
        {"Scale:5,5.000000000001", "uV", false, 0, 0, "", false, false}, // within the tolerance
        {"Range:0,1", "uV", false, 0, 0, "", false, false},
        {"Scale:0,1,degC", "", true, 0, 1, "degC", false, false}, // no dimension: any unit
    };
    for (const auto& c : cases) {
        TSampledSignalsBitmapReportItem item;
        EXPECT_EQ(SignalScale(c.Reserved, c.Dimension, -500, 500, item), c.Valid) << c.Reserved;
        EXPECT_EQ(item.AutoRange, !c.Valid) << c.Reserved;
        if (!c.Valid)
            continue;
        EXPECT_EQ(item.RangeMin, c.Min) << c.Reserved;
        EXPECT_EQ(item.RangeMax, c.Max) << c.Reserved;
        EXPECT_EQ(item.Dimension, c.Unit) << c.Reserved;
        EXPECT_EQ(item.ScaleType == TScaleType::stLogarithmic, c.Log) << c.Reserved;
        EXPECT_EQ(item.LimitRange, c.Limit) << c.Reserved;
    }
}

class PictureScriptTest : public testing::Test {
protected:
    void SetUp() override {
        test::TFixtureRecording night;
        night.RecordDuration = 30;
        night.Records = 20;
        night.AnnotationSamples = 200;
        night.Annotations = {
            {0, 300, "Sleep stage W"}, {300, 300, "Sleep stage R"}, {100, 20, "Obstructive apnea"}};
        test::WriteEDFPlusFile(FDir.File("night.edf"), night);
        FFile.SetFileName(FDir.File("night.edf"));
        FFile.SetOpenReadOnly(true);
        FFile.SetPrereadTALS(prOnOpenFile);
        FFile.SetActive(true);
        FSources.AnnotationFile = &FFile;
        FSources.TAnalysisStart = 0;
        FSources.TAnalysisEnd = 600;
    }

    QImage Paint(const std::string& AName, const std::string& ATag, double AWidth = 300) {
        TfrxPicture drawn;
        {
            TfrxComponent picture("TfrxPictureView");
            picture.Set("Name", AName);
            picture.Set("TagStr", ATag);
            picture.SetFloat("Width", AWidth);
            picture.SetFloat("Height", 50);
            SetBitmapImage(FSources, picture, drawn);
        } // drawn after the object is gone, as an export draws it
        const QImage image = drawn.Image();
        EXPECT_EQ(drawn.IsNull(), image.isNull());
        // The size the page was laid out with is the bitmap's.
        if (!image.isNull()) {
            EXPECT_EQ(drawn.Size(), image.size()) << AName << " " << ATag;
        }
        return image;
    }

    TTempDir FDir;
    TEDFplusFile FFile;
    TReportPictureSources FSources;
};

// A second scoring's hypnogram: nothing without one; with one, a strip as high as the night's, its REM where
// it scores REM, and the epochs that differ shaded across it.
TEST_F(PictureScriptTest, TheComparedScoringsHypnogram) {
    const QImage alone = Paint("Picture_Other", "Hypnogram()");
    EXPECT_EQ(Paint("Picture_Other", "Hypnogram();Hypnogram(compare)").height(), alone.height());
    // B: W for 5 epochs, then R for 5 (the night's is W for 10, R for 10): epochs 5 to 9 differ.
    TComparedHypnogram b;
    b.Epochs = "WWWWWRRRRRRRRRRRRRRR";
    b.FirstEpochStart = 0;
    b.EpochLength = 30;
    b.Differs.assign(20, false);
    for (size_t j = 5; j < 10; ++j)
        b.Differs[j] = true;
    FSources.Compared = &b;
    const QImage both = Paint("Picture_Other", "Hypnogram();Hypnogram(compare)");
    ASSERT_FALSE(both.isNull());
    EXPECT_GT(both.height(), alone.height());
    // The shade lies over the first quarter to the half of the trace (epochs 5 to 9 of 20), below the first
    // strip; it is no colour of the night's strip.
    auto shaded = [&](int32_t AX) {
        for (int32_t y = alone.height(); y < both.height(); ++y) {
            const QColor colour = both.pixelColor(AX, y);
            // A light red: the shade on white, neither the trace's black nor REM's full red.
            if (colour.red() > 240 && colour.green() > 120 && colour.green() < 230 &&
                colour.green() == colour.blue())
                return true;
        }
        return false;
    };
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < both.width(); ++x)
        if (shaded(x)) {
            first = first < 0 ? x : first;
            last = x;
        }
    ASSERT_GE(first, 0);
    const double width = both.width();
    EXPECT_GT(first / width, 0.2);
    EXPECT_LT(last / width, 0.6);
}

TEST_F(PictureScriptTest, NamedPicturesAndScripts) {
    // Names ignore letter case; the bitmap is four times the object's width.
    const QImage hypnogram = Paint("picture_wholerecordinghypnogram", "");
    ASSERT_FALSE(hypnogram.isNull());
    EXPECT_EQ(hypnogram.width(), 1200);
    bool red = false;
    for (int32_t x = 0; x < hypnogram.width() && !red; ++x)
        for (int32_t y = 0; y < hypnogram.height() && !red; ++y)
            red = hypnogram.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red) << "REM sleep in red";
    EXPECT_TRUE(Paint("Picture_Other", "").isNull()); // no script: nothing painted
    const QImage script =
        Paint("Picture_Other", "Period(analysis);Hypnogram();Events(Respiration(AOH),Position(SU))");
    EXPECT_GT(script.height(), hypnogram.height());
    // An empty event list adds nothing but the time axis.
    const QImage axis = Paint("Picture_Other", "Events()");
    ASSERT_FALSE(axis.isNull());
    EXPECT_LT(axis.height(), hypnogram.height());
    for (const char* bad : {"Hypno()", "Events(Cardiac(A))", "Period(analysis);Overview();Spectrum()"})
        EXPECT_EQ(test::RaisedMessage<ENotImplemented>([&] { Paint("Picture_Other", bad); }),
                  "Function not implemented (yet)")
            << bad;
    // The height is measured with the parts' 8-point fonts before the container takes the 22-point
    // ones: four times what a hypnogram and a time axis need at 8 points.
    TEDFplusHypnogramBitmapReport hypnogramStrip;
    hypnogramStrip.SetTitle("Hypnogram");
    hypnogramStrip.SetSleepStageCalibrationMode(ssmRK);
    TEDFplusAnalysisTimeAxesBitmapReport axisStrip;
    EXPECT_EQ(hypnogram.height(), 4 * (hypnogramStrip.MinHeight() + axisStrip.MinHeight()));
    // An analysed period of no length: the parts are drawn without a trace or a tick, the time axis
    // along its baseline only.
    FSources.TAnalysisStart = FSources.TAnalysisEnd = 400; // in REM sleep
    const QImage instant = Paint("Picture_Other", "Period(analysis);Hypnogram();Events(Respiration(O))");
    ASSERT_FALSE(instant.isNull());
    for (int32_t x = 0; x < instant.width(); ++x)
        for (int32_t y = 0; y < instant.height(); ++y)
            ASSERT_NE(instant.pixelColor(x, y), QColor(255, 0, 0)) << x << "," << y;
    // A picture object of no width paints nothing.
    EXPECT_TRUE(Paint("Picture_WholeRecordingHypnogram", "", 0).isNull());
}

} // namespace
} // namespace hypnova

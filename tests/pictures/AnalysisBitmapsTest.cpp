#include "pictures/AnalysisBitmaps.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

#include "edf/EDF.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TFixtureRecording;
using test::TTempDir;

constexpr TDateTime kStart = 39742.0 + 22.25 / 24; // the fixtures' start, 22:15

IHPDateTime At(long double ASeconds) {
    return NewHPDateTime(NewHPDateTime(kStart), ASeconds);
}

bool IsRed(QRgb APixel) {
    return qRed(APixel) > 200 && qGreen(APixel) < 60 && qBlue(APixel) < 60;
}

// An EDF+ file with the given annotations, opened for its annotation list.
class PictureTest : public testing::Test {
protected:
    TEDFplusAnnotationList& Open(const std::vector<test::TFixtureAnnotation>& AAnnotations,
                                 int32_t ARecords = 600) {
        TFixtureRecording night;
        night.RecordDuration = 30;
        night.Records = ARecords;
        night.AnnotationSamples = 200;
        night.Annotations = AAnnotations;
        test::WriteEDFPlusFile(FDir.File("night.edf"), night);
        FFile.SetFileName(FDir.File("night.edf"));
        FFile.SetOpenReadOnly(true);
        FFile.SetPrereadTALS(prOnOpenFile);
        FFile.SetActive(true);
        return FFile.TAL();
    }

    TTempDir FDir;
    TEDFplusFile FFile;
};

// A time axis from the fixtures' start over ASeconds, 960 pixels wide right of an 80-pixel calibration.
class TimeAxisTest : public testing::Test {
protected:
    const QImage& Draw(long double ASeconds) {
        FAxis.SetTstart(At(0));
        FAxis.SetTend(At(ASeconds));
        FAxis.SetCalibrationWidth(80);
        FAxis.SetWidth(80 + 1 + 960 + FAxis.RightMargin());
        FAxis.SetHeight(40);
        EXPECT_TRUE(FAxis.CreateBitmap());
        FTextHeight = QFontMetrics(PictureFont(8), &FAxis.Bitmap()).height();
        return FAxis.Bitmap();
    }
    bool Dark(int32_t AX, int32_t AY) { return qGray(FAxis.Bitmap().pixel(AX, AY)) < 128; }

    TEDFplusAnalysisTimeAxesBitmapReport FAxis;
    int32_t FTextHeight = 0;
};

TEST_F(TimeAxisTest, TickSteps) {
    const struct {
        double Duration;
        int32_t Ticks, Step;
    } cases[] = {{28800, 10, 1800}, {28800, 20, 900}, {28800, 3, 7200},
                 {20, 10, 1},       {600, 10, 30},    {1e7, 5, 86400}};
    for (const auto& c : cases)
        EXPECT_EQ(TEDFplusAnalysisTimeAxesBitmapReport::TickStep(c.Duration, c.Ticks), c.Step) << c.Duration;
}

// 22:15 to 06:15 over 960 pixels: midnight, a tick whatever the step, lies 6300 s in, at x = 210; the
// first tick (22:30 at the latest) and its label stay inside the axis.
TEST_F(TimeAxisTest, TicksAndLabelsAtTheirTimes) {
    const QImage& image = Draw(28800);
    const int32_t th = FTextHeight;
    const int32_t tick = 80 + 210 + 1;
    EXPECT_TRUE(Dark(tick, th - 1)) << "the midnight tick";
    EXPECT_FALSE(Dark(tick - 3, th - 1));
    EXPECT_FALSE(Dark(tick + 3, th - 1));
    // "00:00" is written centred under its tick: ink on both sides of it, close by.
    const int32_t half = QFontMetrics(PictureFont(8), &image).horizontalAdvance("00:00") / 2;
    auto inkBetween = [&](int32_t AFrom, int32_t ATo) {
        for (int32_t x = AFrom; x <= ATo; ++x)
            for (int32_t y = th; y < image.height(); ++y)
                if (Dark(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(inkBetween(tick - half, tick - 2));
    EXPECT_TRUE(inkBetween(tick + 2, tick + half));
    // Nothing is drawn left of the axis but its calibration line.
    EXPECT_FALSE(inkBetween(0, 79));
}

// The step table can give ticks closer than a label is wide (a tick budget of n with D / n just below
// 300 s takes 60 s steps, 0.4 labels apart): every tick is drawn, but a label that would run into the one
// before it is left out, so no two labels overwrite each other.
TEST_F(TimeAxisTest, LabelsNeverOverlapWhereTicksAreDense) {
    const int32_t budget = 960 / (2 * QFontMetrics(PictureFont(8)).horizontalAdvance("XX:XX"));
    const int32_t duration = budget * 299;
    const QImage& image = Draw(duration);
    const int32_t th = FTextHeight;
    int32_t ticks = 0;
    for (int32_t x = 81; x <= 81 + 960; ++x)
        ticks += Dark(x, th - 1) ? 1 : 0;
    EXPECT_EQ(ticks, (duration + 59) / 60);
    // The labels' columns of ink, joined over the small gaps between glyphs.
    const int32_t label = QFontMetrics(PictureFont(8), &image).horizontalAdvance("22:15");
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t x = 81; x <= 81 + 960; ++x) {
        bool ink = false;
        for (int32_t y = th; y < image.height() && !ink; ++y)
            ink = Dark(x, y);
        if (!ink)
            continue;
        if (!runs.empty() && x - runs.back().second <= 3)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    ASSERT_GE(runs.size(), 3u);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_LE(runs[i].second - runs[i].first + 1, label + 1) << "label " << i;
        if (i > 0) {
            EXPECT_GE(runs[i].first - runs[i - 1].second, label / 2 - 1) << "label " << i;
        }
    }
}

// A large bitmap let go leaves its memory to the next one that fits in it, never to one still in use.
TEST(NewBitmapTest, LargeBitmapsReuseTheMemoryLetGo) {
    const uchar* first = nullptr;
    {
        QImage large = NewBitmap(1500, 1000); // 6 MB
        ASSERT_FALSE(large.isNull());
        large.fill(Qt::red);
        first = large.constBits();
        const QImage other = NewBitmap(800, 800); // 2.5 MB: let go too, the larger memory is kept
        EXPECT_NE(other.constBits(), first);
    }
    QImage smaller = NewBitmap(1000, 1000);
    ASSERT_FALSE(smaller.isNull());
    EXPECT_EQ(smaller.constBits(), first);
    EXPECT_EQ(smaller.size(), QSize(1000, 1000));
    smaller.fill(Qt::blue); // all of it writable
    EXPECT_EQ(smaller.pixelColor(999, 999), QColor(Qt::blue));
    const QImage whileInUse = NewBitmap(1000, 1000);
    EXPECT_NE(whileInUse.constBits(), first);
    // Small bitmaps and sizes of nothing are Qt's own.
    EXPECT_FALSE(NewBitmap(10, 10).isNull());
    EXPECT_TRUE(NewBitmap(0, 10).isNull());
}

// Heights are shared out by the strips' minimum heights; neighbouring strips share one pixel row.
TEST(ContainerTest, HeightsFollowTheMinimumHeights) {
    TCustomEDFplusAnalysisBitmapReportContainer container;
    for (const int32_t minimum : {80, 60, 24}) {
        auto strip = std::make_unique<TEDFplusAnalysisBitmapReport>();
        strip->SetMinHeightValue(minimum);
        container.Add(std::move(strip));
    }
    container.SetWidth(400);
    container.SetHeight(328);
    ASSERT_TRUE(container.CreateBitmap());
    EXPECT_EQ(container.Strip(0)->Height(), 160);
    EXPECT_EQ(container.Strip(1)->Height(), 120);
    EXPECT_EQ(container.Strip(2)->Height(), 48);
    // Too low: every strip at its minimum.
    container.SetHeight(100);
    ASSERT_TRUE(container.CreateBitmap());
    EXPECT_EQ(container.Height(), 164);
    EXPECT_EQ(container.Strip(2)->Height(), 24);
    TCustomEDFplusAnalysisBitmapReportContainer empty;
    empty.SetWidth(10);
    empty.SetHeight(10);
    EXPECT_FALSE(empty.CreateBitmap());
}

TEST_F(PictureTest, HypnogramDrawsREMRedAndThick) {
    // W W R R 2 in 30 s epochs over 150 s.
    TEDFplusAnnotationList& list =
        Open({{0, 60, "Sleep stage W"}, {60, 60, "Sleep stage R"}, {120, 30, "Sleep stage N2"}}, 5);
    TEDFplusHypnogramBitmapReport strip;
    strip.SetEDFplusTAL(&list);
    strip.SetTstart(At(0));
    strip.SetTend(At(150));
    EXPECT_EQ(strip.EpochValues(), (std::vector<double>{0, 0, 5, 5, 2}));
    strip.SetCalibrationWidth(60);
    strip.SetWidth(566);
    strip.SetHeight(120);
    ASSERT_TRUE(strip.CreateBitmap());
    const QImage& image = strip.Bitmap();
    // x from 61 to 560: epoch k spans 61 + 100 k .. 61 + 100 (k + 1); R is epochs 2 and 3.
    int32_t redColumns = 0, maxThickness = 0;
    for (int32_t x = 0; x < image.width(); ++x) {
        int32_t thickness = 0;
        for (int32_t y = 0; y < image.height(); ++y)
            if (IsRed(image.pixel(x, y))) {
                ++thickness;
                EXPECT_GE(x, 261 - 1) << "red left of the REM epochs";
                EXPECT_LE(x, 461 + 1) << "red right of the REM epochs";
            }
        redColumns += thickness > 0 ? 1 : 0;
        maxThickness = std::max(maxThickness, thickness);
    }
    EXPECT_GE(redColumns, 195);
    EXPECT_EQ(maxThickness, 5);
}

TEST_F(PictureTest, HypnogramEpochsAndRows) {
    TEDFplusAnnotationList& list = Open({{0, 30, "Sleep stage N3"}, {290, 60, "Sleep stage 4"}}, 20);
    TEDFplusHypnogramBitmapReport strip;
    strip.SetEDFplusTAL(&list);
    // A 25 s period: one epoch, which an annotation from 10 s before the period fills.
    strip.SetTstart(At(300));
    strip.SetTend(At(325));
    EXPECT_EQ(strip.EpochValues(), (std::vector<double>{4}));
    strip.SetTstart(At(0));
    strip.SetTend(At(90));
    EXPECT_EQ(strip.EpochValues(), (std::vector<double>{3, 9, 9}));
    EXPECT_EQ(strip.VisibleRows(), 6); // AASM: Unknown, W, R, 1, 2, 3
    strip.SetSleepStageCalibrationMode(ssmRK);
    EXPECT_EQ(strip.VisibleRows(), 8);
    // A period of no length has no epochs and draws the frame only.
    strip.SetTend(At(0));
    EXPECT_TRUE(strip.EpochValues().empty());
    strip.SetWidth(200);
    strip.SetHeight(100);
    EXPECT_TRUE(strip.CreateBitmap());
}

TEST_F(PictureTest, EventBarsInTheirColour) {
    TEDFplusAnnotationList& list = Open({{100, 50, "Obstructive apnea"}, {400, 20, "Hypopnea"}}, 20);
    TFilteredAnnotationsBitmapReport strip;
    strip.SetEDFplusTAL(&list);
    strip.SetTstart(At(0));
    strip.SetTend(At(600));
    strip.AddSignal("Apnea", "apnea$", QColor(0, 0, 255));
    strip.AddSignal("Hypopnea", "^Hypopnea$", QColor(0, 160, 0));
    strip.SetCalibrationWidth(80);
    strip.SetWidth(687); // x from 81 to 681: one pixel per second
    strip.SetHeight(60);
    ASSERT_TRUE(strip.CreateBitmap());
    const QImage& image = strip.Bitmap();
    auto columnHas = [&](int32_t AX, const QColor& AColor) {
        for (int32_t y = 0; y < image.height(); ++y)
            if (image.pixelColor(AX, y) == AColor)
                return true;
        return false;
    };
    for (int32_t x = 81; x <= 681; ++x) {
        EXPECT_EQ(columnHas(x, QColor(0, 0, 255)), x >= 181 && x <= 231) << x;
        EXPECT_EQ(columnHas(x, QColor(0, 160, 0)), x >= 481 && x <= 501) << x;
    }
}

TEST_F(PictureTest, CPAPStaircase) {
    TEDFplusAnnotationList& list = Open(
        {{0, 0, "CPAP 5cm H2O"}, {100, 0, "CPAP 8cm H2O"}, {300, 0, "CPAP OFF"}, {400, 0, "CPAP 10cm H2O"}},
        20);
    TCPAPpressureBitmapReport strip;
    strip.SetEDFplusTAL(&list);
    strip.SetTstart(At(0));
    strip.SetTend(At(600));
    strip.SetCalibrationWidth(80);
    strip.SetWidth(687);
    strip.SetHeight(120);
    ASSERT_TRUE(strip.CreateBitmap());
    const QImage& image = strip.Bitmap();
    const int32_t th = QFontMetrics(PictureFont(8), &image).height();
    const double gain = (120.0 - th) / 20, zero = 120 - th;
    auto y = [&](int32_t APressure) { return static_cast<int32_t>(std::round(zero - APressure * gain)); };
    auto black = [&](int32_t AX, int32_t AY) { return image.pixelColor(AX, AY) == QColor(Qt::black); };
    EXPECT_TRUE(black(130, y(5)));
    EXPECT_TRUE(black(250, y(8)));
    EXPECT_FALSE(black(431, y(8))) << "off between 300 and 400 s";
    EXPECT_FALSE(black(431, y(10)));
    EXPECT_TRUE(black(600, y(10)));
    EXPECT_TRUE(black(181, (y(5) + y(8)) / 2)) << "the step up from 5 to 8";
    // The reference lines at 16 and 4 cm H2O are grey.
    EXPECT_EQ(image.pixelColor(450, y(16)), QColor(160, 160, 160));
}

TEST(SampledSignalsTest, AllNegativeSignalRangesBetweenItsExtremes) {
    TTempDir dir;
    TFixtureRecording night;
    night.Records = 20;
    night.Sample = [](int32_t, int32_t ARecord, int32_t ASample) {
        return static_cast<int16_t>(-10000 - ARecord * 100 - ASample * 10);
    };
    test::WriteEDFFile(dir.File("signals.edf"), night);
    TEDFFilesList files;
    ASSERT_GE(files.Add(dir.File("signals.edf"), false, true, false), 0);
    TSampledSignalsBitmapReport strip;
    strip.SetEDFFiles(&files);
    auto& item = strip.AddSignal("C3", "0:(0)", "", QColor(0, 0, 255));
    strip.AddSignal("unknown", "5:(0)", "", QColor(255, 0, 0)); // does not resolve: left out
    strip.SetTstart(files.FilesStart());
    strip.SetTend(files.FilesEnd());
    strip.SetCalibrationWidth(80);
    strip.SetWidth(400);
    strip.SetHeight(100);
    ASSERT_TRUE(strip.CreateBitmap());
    ASSERT_EQ(strip.Items().size(), 1u);
    static_cast<void>(item);
    const auto& drawn = strip.Items().front();
    EXPECT_LT(drawn.RangeMin, drawn.RangeMax);
    EXPECT_LT(drawn.RangeMax, 0);
    // The highest sample (-10000 digital) and the lowest (-10000 - 1900 - 90).
    EXPECT_NEAR(drawn.RangeMax, (-10000 + 32768.0) * 1000 / 65535 - 500, 1e-9);
    EXPECT_NEAR(drawn.RangeMin, (-11990 + 32768.0) * 1000 / 65535 - 500, 1e-9);
    // The trace stays inside the strip's drawing area.
    int32_t blue = 0;
    for (int32_t x = 0; x < 400; ++x)
        for (int32_t y = 0; y < 100; ++y)
            if (strip.Bitmap().pixelColor(x, y) == QColor(0, 0, 255)) {
                ++blue;
                EXPECT_GT(x, 80);
            }
    EXPECT_GT(blue, 200);
}

// A trace outside the range its band shows is cut at the band's edges: nothing of it in the other band or in
// the calibration column.
TEST(SampledSignalsTest, TracesStayInTheirBands) {
    TTempDir dir;
    TFixtureRecording night;
    night.Records = 20;
    night.Sample = [](int32_t, int32_t ARecord, int32_t ASample) {
        return static_cast<int16_t>((ARecord * 64 + ASample) % 2 == 0 ? 30000 : -30000);
    };
    test::WriteEDFFile(dir.File("signals.edf"), night);
    TEDFFilesList files;
    ASSERT_GE(files.Add(dir.File("signals.edf"), false, true, false), 0);
    TSampledSignalsBitmapReport strip;
    strip.SetEDFFiles(&files);
    // A tenth of the swing in the upper band, the whole swing in the lower one.
    strip.AddSignal("narrow", "0:(0)", "", QColor(0, 0, 255)).SetRange(-50, 50, "uV");
    strip.AddSignal("whole", "0:(0)", "", QColor(255, 0, 0));
    strip.SetTstart(files.FilesStart());
    strip.SetTend(files.FilesEnd());
    strip.SetCalibrationWidth(80);
    strip.SetWidth(400);
    strip.SetHeight(200);
    ASSERT_TRUE(strip.CreateBitmap());
    int32_t blue = 0, red = 0;
    for (int32_t x = 0; x < 400; ++x)
        for (int32_t y = 0; y < 200; ++y) {
            const QColor colour = strip.Bitmap().pixelColor(x, y);
            if (colour == QColor(0, 0, 255)) {
                ++blue;
                EXPECT_LT(y, 100) << x;
                EXPECT_GT(x, 80) << y;
            }
            if (colour == QColor(255, 0, 0)) {
                ++red;
                EXPECT_GE(y, 100) << x;
                EXPECT_GT(x, 80) << y;
            }
        }
    // Both cross their whole bands, along most of the strip.
    EXPECT_GT(blue, 150 * 90);
    EXPECT_GT(red, 150 * 90);
}

} // namespace
} // namespace hypnova

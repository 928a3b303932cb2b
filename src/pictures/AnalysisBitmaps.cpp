/*
 * Paints the strips of an analysis picture (time axis, event rows, hypnogram, CPAP pressure,
 * sampled signals) and stacks them in one bitmap. The container first lays out: it gives its
 * strips common fonts, background and calibration width, then settles their heights from the
 * minimum sizes they report. Only then does it allocate the bitmap and lend each strip a view of
 * its own rows to paint. The DrawBitmap of a strip starts with that of its base class, which fills
 * the background and draws title and calibration line, and paints its own content over that.
 * Annotation times reach an x through TBMPAnnotationDrawEngine::XOf, while curves go value by
 * value through a trace engine that draws on the strip's painter.
 */
#include "pictures/AnalysisBitmaps.h"

#include <QFontMetrics>

#include <sys/mman.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "common/RealMath.h"
#include "common/StrUtils.h"
#include "reportengine/Report.h"
#include "signal/SignalCombination.h"

namespace hypnova {

namespace {

constexpr double kEpochSeconds = 30;
const QColor kSilver(192, 192, 192);
const QColor kGrey(160, 160, 160);

QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// A trace engine that draws on a painter: values become y by a gain and an offset (or their decades).
class TBMPSampledSignalDrawEngine : public TCustomBresenhamSiestaTypeHypnogram {
public:
    TBMPSampledSignalDrawEngine(QPainter& ACanvas, const QColor& AColor) : FCanvas(ACanvas), FColor(AColor) {}

    // Pixels per unit of value, or per decade when Logarithmic. Since y grows downwards, the value
    // is subtracted: with Gain 10 and Yoffset 100, the value 3 lies at y = 70.
    double Gain = 1.0;
    double Yoffset = 0;
    bool Logarithmic = false;
    bool LimitRange = false;
    // Used with LimitRange: a value outside the band is drawn two pixels inside its edge instead
    // of being cut off.
    int32_t BandTop = 0, BandBottom = 0;
    // Hypnograms put unscored epochs (9) on the "Unknown" row.
    bool UnscoredOnUnknownRow = false;

    int32_t Y(double AValue) const {
        // A logarithm needs a positive argument, so zero and negative values are drawn as 1e-9,
        // nine decades below 1.
        double y =
            Logarithmic ? Yoffset - Gain * std::log10(AValue > 0 ? AValue : 1e-9) : Yoffset - Gain * AValue;
        if (LimitRange)
            y = std::clamp(y, static_cast<double>(BandTop + 2), static_cast<double>(BandBottom - 2));
        // The clamp keeps a huge value within what the cast to int32_t can hold.
        return static_cast<int32_t>(std::clamp(std::round(y), -1e6, 1e6));
    }
    void MoveTo(int32_t AX, double AValue) override {
        // FAt is the pixel at which the next line begins. It is kept here because the base class
        // is handed values, not the y they were drawn at.
        FAt = QPoint(AX, Y(AValue));
        TCustomBresenhamSiestaTypeHypnogram::MoveTo(AX, AValue);
    }
    // The canvas' pen may have changed since the last call: it is set again at the first line.
    void Draw(const double* ABuffer, int32_t AIndexStart, int32_t AIndexEnd) override {
        FPenWidth = 0;
        TCustomBresenhamSiestaTypeHypnogram::Draw(ABuffer, AIndexStart, AIndexEnd);
    }
    void Redraw() override {
        FPenWidth = 0;
        TCustomBresenhamSiestaTypeHypnogram::Redraw();
    }
    void LineTo(int32_t AX, int32_t ALineWidth, double AValue) override {
        const QPoint to(AX, Y(AValue));
        // A trace is thousands of short lines: the pen is changed only when its width does.
        if (ALineWidth != FPenWidth) {
            FCanvas.setPen(QPen(FColor, ALineWidth, Qt::SolidLine, Qt::FlatCap));
            FPenWidth = ALineWidth;
        }
        // When both ends round to the same pixel a point is drawn, since a flat-capped line of no
        // length has no extent to paint.
        if (to == FAt)
            FCanvas.drawPoint(to);
        else
            FCanvas.drawLine(FAt, to);
        FAt = to;
        TCustomBresenhamSiestaTypeHypnogram::LineTo(AX, ALineWidth, AValue);
    }
    // REM sleep in red, five pixels thick.
    void DrawREM(int32_t AX, double ALevel) override {
        const QPoint to(AX, Y(ALevel));
        FCanvas.setPen(QPen(QColor(255, 0, 0), 5, Qt::SolidLine, Qt::FlatCap));
        // The red pen has replaced the trace's, so the width is forgotten and the next LineTo sets
        // its own pen again, even at an unchanged width.
        FPenWidth = 0;
        FCanvas.drawLine(FAt, to);
        FAt = to;
        // The call names the base class so that this class's own LineTo is passed over; that one
        // would paint on top of the red with the trace's pen.
        TCustomBresenham::LineTo(AX, 5, ALevel);
    }
    int32_t ValueToLevel(double AValue) const override {
        if (UnscoredOnUnknownRow && AValue == 9)
            return 7;
        return TCustomBresenhamSiestaTypeHypnogram::ValueToLevel(AValue);
    }

private:
    QPainter& FCanvas;
    QColor FColor;
    QPoint FAt;
    int32_t FPenWidth = 0; // of the pen this engine last set; 0 for none
};

// Stage codes of the sleep annotations, the stage index of the vocabulary's table (W 0, 1 to 4, R 5,
// movement 6); 9 for a stage without a row of its own (unscored) and anything else.
double StageCode(const std::string& AText) {
    const TSleepStage* stage = SleepStageOf(TEDFplusAllSleepAnnotations::Group().Code(AText));
    return stage && stage->HypnogramRow > 0 ? stage->Index : 9;
}

// The pressure of a CPAP text: -1 for "CPAP OFF", 4 .. 16, else 0.
int32_t CPAPValue(const std::string& AText) {
    if (AText == "CPAP OFF")
        return -1;
    // The text must match one of the thirteen whole pressures to the letter. Anything else gives
    // 0, which the CPAP strip draws as a level at the zero line, whereas -1 ends the level.
    for (int32_t pressure = 4; pressure <= 16; ++pressure)
        if (AText == Format("CPAP %dcm H2O", {pressure}))
            return pressure;
    return 0;
}

} // namespace

QFont PictureFont(int APointSize) {
    // The report's fonts are registered before the family is asked for and before anything is
    // measured, as strip heights and calibration widths follow from the metrics of this font.
    TfrxReport::RegisterFonts();
    QFont font(TfrxReport::FontFamily(QStringLiteral("Arial")));
    font.setPointSize(APointSize);
    return font;
}

namespace {

// 2 MiB. It serves as the alignment of large bitmaps, as the unit their size is rounded up to, and
// as the size below which Qt allocates a bitmap itself.
constexpr size_t kHugePage = size_t(2) << 20;

// The memory of a large bitmap.
struct TBitmapMemory {
    void* Data = nullptr;
    // The size as allocated. A smaller bitmap may be living in the block, and Take and Give must
    // go by what the block can hold, not by what its last picture needed.
    size_t Bytes = 0;
};

// The memory of the largest bitmap let go, kept for the next one: the pictures of a report are drawn one
// after the other, and memory the process has not touched yet costs more to fill than the drawing.
class TSpareBitmapMemory {
public:
    // Memory of at least ABytes, the spare when it is large enough; Data null when there is none.
    TBitmapMemory Take(size_t ABytes) {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            // The exchange leaves the spare empty, so the block has one owner until Give brings it
            // back. A spare that is too small stays where it is, and new memory is allocated.
            if (FSpare.Data != nullptr && FSpare.Bytes >= ABytes)
                return std::exchange(FSpare, {});
        }
        // std::aligned_alloc wants a size that is a multiple of the alignment, so ABytes must be a
        // multiple of kHugePage, as NewBitmap rounds it. The lock is already released here and
        // does not cover the allocation.
        TBitmapMemory memory{std::aligned_alloc(kHugePage, ABytes), ABytes};
        if (memory.Data != nullptr)
            madvise(memory.Data, ABytes, MADV_HUGEPAGE); // only advice: without huge pages it still works
        return memory;
    }
    void Give(TBitmapMemory AMemory) {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            // The larger block is kept and the swap leaves the other in AMemory. With a spare of
            // 40 MiB and 60 MiB coming back, the 60 stay and the 40 are freed, outside the lock;
            // freeing the null of a first swap does nothing.
            if (AMemory.Bytes > FSpare.Bytes)
                std::swap(AMemory, FSpare);
        }
        std::free(AMemory.Data);
    }

private:
    // Needed because Give runs from the cleanup of a QImage, on whichever thread drops the last
    // copy of the picture.
    std::mutex FLock;
    TBitmapMemory FSpare;
};

TSpareBitmapMemory& SpareBitmapMemory() {
    // Never destroyed: a bitmap may be let go while the program ends.
    static auto* spare = new TSpareBitmapMemory;
    return *spare;
}

} // namespace

// Gives a null image for a size of zero or less and when the memory cannot be had. The pixels are
// not cleared, and reused memory still shows an earlier picture, so the caller has to fill the
// whole bitmap.
QImage NewBitmap(int32_t AWidth, int32_t AHeight) {
    if (AWidth <= 0 || AHeight <= 0)
        return QImage();
    // Four bytes per pixel of RGB32, with no padding: the rows come out 32-bit aligned as they
    // are.
    const size_t stride = static_cast<size_t>(AWidth) * 4;
    const size_t bytes = stride * static_cast<size_t>(AHeight);
    // A bitmap of 1000 x 500 needs 2,000,000 bytes, less than one huge page, and is left to Qt.
    // One of 1000 x 600 needs 2,400,000 and gets two pages, 4,194,304 bytes.
    if (bytes < kHugePage || bytes > INT_MAX)
        return QImage(AWidth, AHeight, QImage::Format_RGB32); // null when Qt refuses the size
    // A picture of a night at four times its printed width is tens of megabytes; on 4 KiB pages the
    // first write to each page costs more than the drawing, so large bitmaps ask for huge pages.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // The block's description goes on the heap because it has to live as long as the image: it is
    // the argument that the cleanup function below receives.
    auto* memory = new TBitmapMemory(SpareBitmapMemory().Take(rounded));
    if (memory->Data == nullptr) {
        // No image has been made that could clean up, so the description is deleted here.
        delete memory;
        return QImage();
    }
    return QImage(
        static_cast<uchar*>(memory->Data), AWidth, AHeight, static_cast<qsizetype>(stride),
        QImage::Format_RGB32,
        [](void* AMemory) {
            // Runs once the last copy sharing these pixels is gone. The block goes back to the
            // spare for the next picture, and its description is deleted.
            auto* kept = static_cast<TBitmapMemory*>(AMemory);
            SpareBitmapMemory().Give(*kept);
            delete kept;
        },
        memory);
}

// ---------------------------------------------------------------------------------------------------------
// TEDFplusAnalysisBitmapReport

TEDFplusAnalysisBitmapReport::TEDFplusAnalysisBitmapReport()
    : FFont(PictureFont(8)), FTitleFont(FFont), FCalibrationFont(FFont),
      FFormatSettings(EnglishUSFormatSettings()) {}

void TEDFplusAnalysisBitmapReport::SetWidth(int32_t AValue) {
    HP_ASSERT(AValue >= 0, kAssertInvalidParameters);
    // A new size replaces the bitmap and with it whatever was drawn, so CreateBitmap has to
    // follow.
    FWidth = AValue;
    Resize();
}

void TEDFplusAnalysisBitmapReport::SetHeight(int32_t AValue) {
    HP_ASSERT(AValue >= 0, kAssertInvalidParameters);
    FHeight = AValue;
    Resize();
}

void TEDFplusAnalysisBitmapReport::SetBitmapView(const QImage& AView) {
    // The sizes are set directly, not through SetWidth and SetHeight, as the strip is to paint
    // into the given pixels and not into a bitmap of its own. A view over foreign memory does not
    // keep that memory alive: its owner must outlast the drawing.
    FBitmap = AView;
    FWidth = AView.width();
    FHeight = AView.height();
}

// A bitmap of no width or height is null; the sizes are kept for when both are known.
void TEDFplusAnalysisBitmapReport::Resize() {
    // An unchanged size keeps the bitmap and its pixels, so setting the same width again costs
    // nothing.
    if (FBitmap.width() != FWidth || FBitmap.height() != FHeight)
        FBitmap = NewBitmap(FWidth, FHeight);
}

void TEDFplusAnalysisBitmapReport::SetTitle(const std::string& AValue) {
    FTitle = Trim(AValue);
}

int32_t TEDFplusAnalysisBitmapReport::TextHeight(const QFont& AFont) const {
    // Stands in for the bitmap while there is none. The container asks for minimum sizes, and so
    // for text sizes, before it allocates anything.
    static const QImage device(1, 1, QImage::Format_RGB32);
    return QFontMetrics(AFont, FBitmap.isNull() ? &device : &FBitmap).height();
}

int32_t TEDFplusAnalysisBitmapReport::TextWidth(const QFont& AFont, const std::string& AText) const {
    static const QImage device(1, 1, QImage::Format_RGB32);
    return QFontMetrics(AFont, FBitmap.isNull() ? &device : &FBitmap).horizontalAdvance(Q(AText));
}

void TEDFplusAnalysisBitmapReport::TextOut(QPainter& ACanvas, int32_t AX, int32_t AY,
                                           const std::string& AText) {
    // QPainter places text by its baseline. Adding the ascent makes AY the top of the text, which
    // is how the strips reckon their rows.
    ACanvas.drawText(QPoint(AX, AY + ACanvas.fontMetrics().ascent()), Q(AText));
}

double TEDFplusAnalysisBitmapReport::PeriodSeconds() const {
    // Zero when either end of the period is unset. The strips test for a period above zero before
    // they divide by it.
    return FTstart && FTend ? static_cast<double>(FTend->SecDifference(FTstart)) : 0.0;
}

bool TEDFplusAnalysisBitmapReport::CreateBitmap() {
    if (FBitmap.isNull())
        return false;
    QPainter canvas(&FBitmap);
    // The strip leaves the canvas as it found it.
    canvas.save();
    const bool done = DrawBitmap(canvas);
    canvas.restore();
    return done;
}

bool TEDFplusAnalysisBitmapReport::DrawBitmap(QPainter& ACanvas) {
    ACanvas.fillRect(FBitmap.rect(), FBGColor);
    ACanvas.setBrush(Qt::NoBrush);
    if (!FTitle.empty()) {
        ACanvas.setFont(FTitleFont);
        const int32_t width = TextWidth(FTitleFont, FTitle);
        ACanvas.save();
        // Centres the title along the height, reading upwards. In a strip 200 high, a title 60
        // wide starts at y = 200 - 140 / 2 = 130 and, turned by -90 degrees, runs up to 70, which
        // leaves 70 pixels at both ends.
        ACanvas.translate(0, Height() - (Height() - width) / 2);
        ACanvas.rotate(-90);
        ACanvas.setPen(Qt::black);
        TextOut(ACanvas, 0, 0, FTitle);
        ACanvas.restore();
        // Turned on its side, the title takes its text height in width. The signal strip places
        // its logarithmic scale just right of this.
        FTitleWidth = TextHeight(FTitleFont);
    }
    ACanvas.setPen(QPen(Qt::black, 1));
    ACanvas.drawLine(FCalibrationWidth, 0, FCalibrationWidth, Height());
    return true;
}

int32_t TEDFplusAnalysisBitmapReport::GetMinCalibrationWidth() {
    // The title stands upright, so its height counts as width here, with half as much again for
    // spacing: 16 pixels of text claim 24.
    return FTitle.empty() ? 0 : static_cast<int32_t>(std::ceil(TextHeight(FTitleFont) * 1.5));
}

int32_t TEDFplusAnalysisBitmapReport::GetMinHeight() {
    // A minimum set by the caller goes first. Otherwise the strip must be as high as its upright
    // title is long.
    return FMinHeight >= 1 ? FMinHeight : TextWidth(FTitleFont, FTitle);
}

// ---------------------------------------------------------------------------------------------------------
// Time axis

int32_t TEDFplusAnalysisTimeAxesBitmapReport::TickStep(double ADuration, int32_t ATicks) {
    // Steps in seconds, from one second to a day, chosen so that ticks fall on round clock times.
    static const int32_t steps[] = {1,    5,    10,   30,    60,    300,   600,  900,
                                    1800, 3600, 7200, 10800, 21600, 43200, 86400};
    int32_t index = 0;
    // Finds the largest step below the time per tick, or one second. Eight hours with 20 ticks is
    // 1440 s per tick: 900 is passed and 1800 is not, so the step is 900 s and there are about 32
    // ticks, more than asked for. The limit of 14 keeps index + 1 inside the table.
    while (index < 14 && ADuration / ATicks > steps[index + 1])
        ++index;
    return steps[index];
}

bool TEDFplusAnalysisTimeAxesBitmapReport::DrawBitmap(QPainter& ACanvas) {
    TEDFplusAnalysisBitmapReport::DrawBitmap(ACanvas);
    ACanvas.setPen(QPen(Qt::black, 1));
    ACanvas.setFont(Font());
    const int32_t th = TextHeight(Font());
    const int32_t baseline = th / 2;
    ACanvas.drawLine(CalibrationWidth() + 1, baseline, Width() - RightMargin() - 1, baseline);
    const int32_t w = Width() - RightMargin() - CalibrationWidth() - 1;
    // Asks for one tick per two label widths. The divisor is held at 1 or more in case the font
    // measures the text as zero wide.
    const int32_t ticks = w / (2 * std::max(TextWidth(Font(), "XX:XX"), 1));
    const double duration = PeriodSeconds();
    if (ticks <= 0 || !(duration > 0))
        return true;
    const int32_t step = TickStep(duration, ticks);
    const double startOfDay = static_cast<double>(Tstart()->Seconds());
    // The right end of the last label written. The step table may put ticks closer than a label is wide, and
    // a label pushed inside the axis at an end nears its neighbour: a label that would come within half a
    // label of the one before it is left out, its tick stays.
    int32_t lastRight = std::numeric_limits<int32_t>::min();
    // Ticks are multiples of the step on the clock, not distances from the left edge. From 79,620
    // s (22:07) with a step of 900, the first tick is at 80,100 s, which is 22:15. The tick value
    // runs on past 86,400 when the period crosses midnight.
    for (double tick = std::ceil(startOfDay / step) * step; tick - startOfDay < duration; tick += step) {
        const int32_t x = static_cast<int32_t>(std::round((tick - startOfDay) / duration * w));
        ACanvas.drawLine(CalibrationWidth() + x + 1, baseline, CalibrationWidth() + x + 1, th);
        // The remainder brings a time after midnight back to the clock: 87,300 s is 1455 minutes
        // and is written 00:15.
        const int64_t minutes = static_cast<int64_t>(std::llround(tick / 60)) % (24 * 60);
        const std::string label =
            Format("%.2d:%.2d", {static_cast<int>(minutes / 60), static_cast<int>(minutes % 60)});
        // Centred on its tick, but inside the axis.
        const int32_t labelWidth = TextWidth(Font(), label);
        // The inner maximum keeps the upper bound of the clamp from falling below 0 when the label
        // is wider than the axis.
        const int32_t left = std::clamp(x - labelWidth / 2, 0, std::max(w - labelWidth, 0));
        // With labels 40 wide and the last one ending at 100, the next must start at 120 or later.
        // The first label passes, because half a width added to the smallest int32_t is still far
        // below zero.
        if (left < lastRight + labelWidth / 2)
            continue;
        TextOut(ACanvas, CalibrationWidth() + 1 + left, th, label);
        lastRight = left + labelWidth;
    }
    return true;
}

int32_t TEDFplusAnalysisTimeAxesBitmapReport::GetMinHeight() {
    // One text height holds the line and its ticks, the second the labels below them.
    return std::max(TEDFplusAnalysisBitmapReport::GetMinHeight(), 2 * TextHeight(Font()));
}

// ---------------------------------------------------------------------------------------------------------
// Annotation bars

int32_t TBMPAnnotationDrawEngine::XOf(long double ASeconds) const {
    const long double span = PeriodEnd - PeriodStart;
    if (!(span > 0))
        return 0;
    // The result counts from Xstart, so callers add that themselves. For a period of 3600 s over
    // 720 pixels, 1800 s after its start gives 360, and a time before the period gives a negative
    // number. The clamp leaves room to add Xstart without overflow.
    return static_cast<int32_t>(
        std::clamp<long double>(std::roundl((ASeconds - PeriodStart) / span * (Xend - Xstart)), -1e9L, 1e9L));
}

void TBMPAnnotationDrawEngine::Draw(QPainter& ACanvas) {
    HP_ASSERT(Bitmap && TAL, kAssertObjectNotAssigned);
    ACanvas.setPen(QPen(Color, 1, Qt::SolidLine));
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(TAL);
    iterator.SetRegExprFilterStr(RegExprFilterStr);
    iterator.SetTstart(PeriodStart);
    iterator.SetTend(PeriodEnd);
    for (bool more = iterator.SelectFirst(); more; more = iterator.SelectNext()) {
        const TEDFPlusAnnotation* annotation = iterator.Selected();
        const int32_t x2 = XOf(annotation->Onset() + annotation->Duration());
        // An annotation that ends left of the period is skipped. Without this the clamps below
        // would squeeze it into a bar on the first column.
        if (Xstart + x2 < Xstart)
            continue;
        const int32_t from = std::clamp(Xstart + XOf(annotation->Onset()), Xstart, Xend);
        const int32_t to = std::clamp(Xstart + x2, Xstart, Xend);
        // Both ends are included, so an event without a duration still shows as one column.
        // Yoffset is the bottom of the bar, which rises dY pixels from there.
        for (int32_t x = from; x <= to; ++x)
            ACanvas.drawLine(x, Yoffset, x, Yoffset - dY);
    }
}

void TEDFplusAnnotationsBitmapReport::SetEDFplusTAL(TEDFplusAnnotationList* AValue) {
    FIterator.SetEDFplusTAL(AValue);
    // The period is held in seconds from the start of the list's file, so another list means other
    // numbers for the same two stamps.
    UpdatePeriod();
}

long double TEDFplusAnnotationsBitmapReport::Seconds(const IHPDateTime& AStamp) const {
    const TEDFplusAnnotationList* list = FIterator.EDFplusTAL();
    // Without a stamp, a list or a file start the answer is 0. When that holds for both ends, the
    // period is empty and XOf places everything at Xstart.
    if (!AStamp || !list || !list->FileStartDateTime())
        return 0;
    return AStamp->SecDifference(list->FileStartDateTime());
}

void TEDFplusAnnotationsBitmapReport::UpdatePeriod() {
    // Run from the setters of the list and of both ends, so these may come in any order.
    FIterator.SetTstart(Seconds(Tstart()));
    FIterator.SetTend(Seconds(Tend()));
}

void TEDFplusAnnotationsBitmapReport::SetTstart(const IHPDateTime& AValue) {
    // The base class must store the stamp first, since UpdatePeriod reads it back through
    // Tstart().
    TEDFplusAnalysisBitmapReport::SetTstart(AValue);
    UpdatePeriod();
}

void TEDFplusAnnotationsBitmapReport::SetTend(const IHPDateTime& AValue) {
    TEDFplusAnalysisBitmapReport::SetTend(AValue);
    UpdatePeriod();
}

// ---------------------------------------------------------------------------------------------------------
// Event rows

void TFilteredAnnotationsBitmapReport::AddSignal(const std::string& ALabel, const std::string& ARegExpr,
                                                 const QColor& AColor) {
    FItems.push_back({ALabel, ARegExpr, AColor});
}

bool TFilteredAnnotationsBitmapReport::DrawBitmap(QPainter& ACanvas) {
    TEDFplusAnalysisBitmapReport::DrawBitmap(ACanvas);
    if (FItems.empty())
        return true;
    ACanvas.setFont(CalibrationFont());
    const int32_t th = TextHeight(CalibrationFont());
    // Kept as a fraction so that rounding does not add up over the rows. For a height of 100,
    // three items and text 16 high, the labels start at y = 9, 42 and 75.
    const double h = static_cast<double>(Height()) / static_cast<double>(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TFilteredAnnotationsBitmapReportItem& item = FItems[i];
        const int32_t y = static_cast<int32_t>(std::round((h - th) / 2 + h * static_cast<double>(i)));
        ACanvas.setPen(Qt::black);
        TextOut(ACanvas,
                CalibrationWidth() - CalibrationLabelsMargin() -
                    TextWidth(CalibrationFont(), item.SignalLabel),
                y, item.SignalLabel);
        // Without an annotation list the row still gets its label, and nothing else.
        if (!EDFplusTAL())
            continue;
        TBMPAnnotationDrawEngine engine;
        engine.Bitmap = &Bitmap();
        engine.TAL = EDFplusTAL();
        engine.Color = item.Color;
        // Together with Yoffset this keeps the bar inside the text's height: it reaches from y + 2
        // down to y + th - 4, so bars of neighbouring rows stay apart.
        engine.dY = th - 6;
        engine.Yoffset = y + th - 4;
        engine.RegExprFilterStr = item.RegExpr;
        engine.Xstart = XStart();
        engine.Xend = XEnd();
        engine.PeriodStart = Seconds(Tstart());
        engine.PeriodEnd = Seconds(Tend());
        engine.Draw(ACanvas);
    }
    return true;
}

int32_t TFilteredAnnotationsBitmapReport::GetMinHeight() {
    return std::max(TEDFplusAnalysisBitmapReport::GetMinHeight(),
                    TextHeight(CalibrationFont()) * static_cast<int32_t>(FItems.size()));
}

int32_t TFilteredAnnotationsBitmapReport::GetMinCalibrationWidth() {
    int32_t widest = 0;
    for (const auto& item : FItems)
        widest = std::max(widest, TextWidth(CalibrationFont(), item.SignalLabel));
    // Title, labels and margin lie side by side, so their widths add up. DrawBitmap right-aligns
    // the labels against that margin.
    return TEDFplusAnalysisBitmapReport::GetMinCalibrationWidth() + widest + CalibrationLabelsMargin();
}

// ---------------------------------------------------------------------------------------------------------
// Hypnogram

namespace {
// The label of a row of the hypnogram, from the vocabulary's stage table.
const char* HypnogramLabel(int32_t ARow) {
    const TSleepStage* stage = SleepStageOfHypnogramRow(ARow);
    return stage ? stage->HypnogramLabel : "";
}
} // namespace

std::vector<double> TEDFplusHypnogramBitmapReport::EpochValues() {
    const double period = PeriodSeconds();
    if (!(period > 0) || !EDFplusTAL())
        return {};
    // Rounded up, so a last epoch that is cut short has its own value: 100 s give four. The 9
    // stays wherever no annotation covers an epoch.
    std::vector<double> epochs(static_cast<size_t>(std::ceil(period / kEpochSeconds)), 9.0);
    TEDFplusAnnotationListIterator iterator;
    // A second iterator carries the stage filter, so the strip's own keeps its filter.
    iterator.Assign(Iterator());
    iterator.SetRegExprFilterStr(SleepStageCalibrationMode() == ssmRK
                                     ? TEDFplusRKSleepAnnotations::Group().RegExpr()
                                     : TEDFplusAllSleepAnnotations::Group().RegExpr());
    const long double start = Seconds(Tstart());
    for (bool more = iterator.SelectFirst(); more; more = iterator.SelectNext()) {
        const TEDFPlusAnnotation* annotation = iterator.Selected();
        // Start and length are taken to the nearest whole epoch separately. A stage 44 s into the
        // period lasting 60 s fills two epochs from number 1.
        int64_t first = Round((annotation->Onset() - start) / kEpochSeconds);
        int64_t count = Round(annotation->Duration() / kEpochSeconds);
        // The part before the period is cut from the length. A stage of five epochs starting two
        // before the period has first = -2 and count = 5, and becomes first = 0 and count = 3.
        if (first < 0) {
            count += first;
            first = 0;
        }
        const double value = StageCode(annotation->Annotation());
        // A later annotation overwrites an earlier one on the epochs they share, and whatever runs
        // past the end of the period is dropped.
        for (int64_t e = first; e < first + count && e < static_cast<int64_t>(epochs.size()); ++e)
            epochs[static_cast<size_t>(e)] = value;
    }
    return epochs;
}

bool TEDFplusHypnogramBitmapReport::DrawBitmap(QPainter& ACanvas) {
    TEDFplusAnalysisBitmapReport::DrawBitmap(ACanvas);
    // Drawn before the rows and the trace, so that the hypnogram lies over the markers.
    DrawMarkers(ACanvas);
    ACanvas.setFont(CalibrationFont());
    const int32_t th = TextHeight(CalibrationFont());
    // The height is shared among the visible rows, while the loop below goes through the whole
    // table.
    const double r = static_cast<double>(Height()) / VisibleRows();
    int32_t zeroLine = 0;
    for (int32_t i = kHypnogramRows - 1; i >= 0; --i) {
        const int32_t y = static_cast<int32_t>(std::round(i * r));
        const int32_t centre = y + th / 2;
        // The trace is measured from the last row of the table, so its centre is needed even when
        // that row is not shown and lies below the strip.
        if (i == kHypnogramRows - 1)
            zeroLine = centre;
        if (i >= VisibleRows())
            continue;
        ACanvas.setPen(Qt::black);
        TextOut(ACanvas,
                CalibrationWidth() - TextWidth(CalibrationFont(), HypnogramLabel(i)) -
                    CalibrationLabelsMargin(),
                y, HypnogramLabel(i));
        ACanvas.drawLine(CalibrationWidth() - CalibrationLabelsMargin() + 1, centre, CalibrationWidth(),
                         centre);
        ACanvas.setPen(kSilver);
        ACanvas.drawLine(XStart(), centre, XEnd(), centre);
    }
    const std::vector<double> epochs = EpochValues();
    if (epochs.empty() || XEnd() < XStart())
        return true;
    TBMPSampledSignalDrawEngine engine(ACanvas, Qt::black);
    engine.UnscoredOnUnknownRow = true;
    engine.SetDrawAsHypnogram(true);
    // The zero line is the centre of the last row and the gain one row height, so a level of n is
    // drawn n rows above the last one.
    engine.Yoffset = zeroLine;
    engine.Gain = r;
    engine.SetOwnerScreenRect({0, 0, Width(), std::max(Height(), 1)});
    engine.Initialise(XStart(), XEnd(), static_cast<int32_t>(epochs.size()), true);
    // The end index is included, hence one less than the number of epochs.
    engine.Draw(epochs.data(), 0, static_cast<int32_t>(epochs.size()) - 1);
    return true;
}

void TEDFplusHypnogramBitmapReport::DrawMarkers(QPainter& ACanvas) {
    if (!EDFplusTAL())
        return;
    TEDFplusAnnotationListIterator iterator;
    iterator.Assign(Iterator());
    // Markers are the annotations whose text begins with an exclamation mark; the mark stays in
    // the text that is drawn.
    iterator.SetRegExprFilterStr("^!");
    // Lent for its XOf alone. Its Draw is not called, so it needs neither a bitmap nor a list.
    TBMPAnnotationDrawEngine place;
    place.Xstart = XStart();
    place.Xend = XEnd();
    place.PeriodStart = Seconds(Tstart());
    place.PeriodEnd = Seconds(Tend());
    const int32_t th = TextHeight(Font());
    ACanvas.setFont(Font());
    for (bool more = iterator.SelectFirst(); more; more = iterator.SelectNext()) {
        const TEDFPlusAnnotation* annotation = iterator.Selected();
        const int32_t x =
            place.PeriodEnd > place.PeriodStart ? XStart() + place.XOf(annotation->Onset()) : XStart();
        ACanvas.setPen(QPen(Qt::black, 1, Qt::DashLine));
        ACanvas.drawLine(x, 0, x, Height());
        std::string text = annotation->Annotation();
        // Whatever follows a double at sign is left out of the label: "!Note@@ref" is drawn as
        // "!Note".
        if (const size_t link = text.find("@@"); link != std::string::npos)
            text.resize(link);
        ACanvas.save();
        // The origin moves to the marker's line near the bottom before the turn, so that the text
        // starts there and climbs to the right.
        ACanvas.translate(x, Height() - th);
        ACanvas.rotate(-45);
        ACanvas.setPen(Qt::black);
        TextOut(ACanvas, 0, 0, text);
        ACanvas.restore();
    }
}

std::vector<double> TComparedHypnogramBitmapReport::EpochValues() {
    const double period = PeriodSeconds();
    if (!(period > 0) || !EDFplusTAL() || !(FScoring.EpochLength > 0))
        return {};
    // The picture keeps its 30 s epochs whatever the length of the scoring's. Those the scoring
    // does not reach stay at 9.
    std::vector<double> epochs(static_cast<size_t>(std::ceil(period / kEpochSeconds)), 9.0);
    const long double start = Seconds(Tstart());
    for (size_t k = 0; k < epochs.size(); ++k) {
        // The scoring's epoch that holds the middle of the picture's.
        const long double at = start + (static_cast<long double>(k) + 0.5L) * kEpochSeconds;
        // The floor matters just before the first epoch, where truncation would give 0 instead of
        // -1. If the scoring starts 10 s into the picture with epochs of 20 s, the middles 15, 45
        // and 75 s fall into its epochs 0, 1 and 3.
        const long double index = std::floor((at - FScoring.FirstEpochStart) / FScoring.EpochLength);
        if (index < 0 || index >= static_cast<long double>(FScoring.Epochs.size()))
            continue;
        const TSleepStage* stage = SleepStageOfLetter(FScoring.Epochs[static_cast<size_t>(index)]);
        epochs[k] = stage && stage->HypnogramRow > 0 ? stage->Index : 9;
    }
    return epochs;
}

bool TComparedHypnogramBitmapReport::DrawBitmap(QPainter& ACanvas) {
    TEDFplusHypnogramBitmapReport::DrawBitmap(ACanvas);
    const double period = PeriodSeconds();
    if (!(period > 0) || XEnd() < XStart())
        return true;
    const long double start = Seconds(Tstart());
    const double span = XEnd() - XStart();
    auto x = [&](long double ASeconds) {
        // Times outside the period land on the nearer edge, so an epoch that straddles it is
        // shaded up to the edge.
        return XStart() +
               static_cast<int32_t>(std::lround(
                   std::clamp<double>(static_cast<double>((ASeconds - start) / period), 0.0, 1.0) * span));
    };
    // The epochs the scorings stage differently, shaded across the strip.
    const QColor shade(220, 0, 0, 70);
    for (size_t j = 0; j < FScoring.Differs.size(); ++j) {
        if (!FScoring.Differs[j])
            continue;
        const long double from =
            FScoring.FirstEpochStart + static_cast<long double>(j) * FScoring.EpochLength;
        const int32_t left = x(from), right = x(from + FScoring.EpochLength);
        // An epoch wholly outside has both ends on one edge and is skipped. One inside that is
        // narrower than a pixel is widened to one, so that a difference does not vanish. The
        // colour is translucent, which leaves the hypnogram visible below.
        if (right > XStart() && left < XEnd())
            ACanvas.fillRect(left, 0, std::max(right - left, 1), Height(), shade);
    }
    return true;
}

int32_t TEDFplusHypnogramBitmapReport::GetMinCalibrationWidth() {
    int32_t widest = 0;
    // Rows that are not shown do not widen the column.
    for (int32_t i = 0; i < VisibleRows(); ++i)
        widest = std::max(widest, TextWidth(CalibrationFont(), HypnogramLabel(i)));
    return TEDFplusAnalysisBitmapReport::GetMinCalibrationWidth() + widest + CalibrationLabelsMargin();
}

int32_t TEDFplusHypnogramBitmapReport::GetMinHeight() {
    return std::max(TEDFplusAnalysisBitmapReport::GetMinHeight(),
                    TextHeight(CalibrationFont()) * VisibleRows());
}

// ---------------------------------------------------------------------------------------------------------
// CPAP pressure

bool TCPAPpressureBitmapReport::DrawBitmap(QPainter& ACanvas) {
    TEDFplusAnalysisBitmapReport::DrawBitmap(ACanvas);
    const QFont font = PictureFont(8);
    ACanvas.setFont(font);
    const int32_t th = TextHeight(font), dY = Height(), xStart = XStart(), xEnd = XEnd();
    // The scale covers 0 to 20 cm H2O above a bottom line of text kept for the values. With a
    // height of 116 and text 16 high the gain is 5 and zero lies at 100, so 16 is drawn at y = 20
    // and 4 at y = 80.
    const double gain = static_cast<double>(dY - th) / 20, zero = dY - th;
    auto y = [&](int32_t APressure) { return static_cast<int32_t>(std::round(zero - APressure * gain)); };
    // Reference lines at 16 and 4 cm H2O.
    for (const int32_t pressure : {16, 4}) {
        ACanvas.setPen(kGrey);
        ACanvas.drawLine(xStart, y(pressure), xEnd, y(pressure));
        const std::string label = Format("%dcm H20", {pressure});
        const int32_t top = std::clamp(y(pressure) - th / 2, 0, std::max(dY - 2 * th, 0));
        ACanvas.setFont(CalibrationFont());
        ACanvas.setPen(Qt::black);
        TextOut(ACanvas, xStart - 2 - TextWidth(CalibrationFont(), label), top, label);
        // The values below are measured with this font and must be drawn with it too.
        ACanvas.setFont(font);
    }
    if (!EDFplusTAL())
        return true;
    TBMPAnnotationDrawEngine place;
    place.Xstart = xStart;
    place.Xend = xEnd;
    place.PeriodStart = Seconds(Tstart());
    place.PeriodEnd = Seconds(Tend());
    // Whether a pressure level is running; xs and vs then hold the x where it began and its
    // pressure. The drawing counts on the iterator giving annotations in order of time.
    bool open = false;
    int32_t xs = 0, vs = 0;
    // The level's value, centred in its segment where it fits.
    auto label = [&](int32_t AFrom, int32_t ATo, int32_t AValue) {
        const std::string text = std::to_string(AValue);
        const int32_t width = TextWidth(font, text);
        // A value that does not fit its segment is left out, so that it cannot run into the next
        // one.
        if (width < ATo - AFrom) {
            ACanvas.setPen(Qt::black);
            TextOut(ACanvas, AFrom + (ATo - AFrom - width) / 2, dY - th, text);
        }
    };
    TEDFplusAnnotationListIterator iterator;
    iterator.Assign(Iterator());
    iterator.SetRegExprFilterStr(TEDFplusCPAPpressureAnnotations::Group().RegExpr());
    ACanvas.setPen(QPen(Qt::black, 1));
    for (bool more = iterator.SelectFirst(); more; more = iterator.SelectNext()) {
        const TEDFPlusAnnotation* annotation = iterator.Selected();
        const int32_t x = std::clamp(xStart + place.XOf(annotation->Onset()), xStart, xEnd);
        const int32_t value = CPAPValue(annotation->Annotation());
        if (!open) {
            // While no level is running, "CPAP OFF" has nothing to end and is passed over.
            if (value >= 0) {
                open = true;
                xs = x;
                vs = value;
            }
            continue;
        }
        ACanvas.setPen(QPen(Qt::black, 1));
        // An annotation ends the level before it. With 6 at x = 10, 8 at x = 50 and off at x = 90,
        // a line runs from 10 to 50 at 6, steps up at 50, runs on to 90 at 8 and stops, leaving a
        // gap until the next pressure.
        ACanvas.drawLine(xs, y(vs), x, y(vs));
        if (value == -1) {
            label(xs, x, vs);
            open = false;
            continue;
        }
        ACanvas.setPen(QPen(Qt::black, 1));
        ACanvas.drawLine(x, y(vs), x, y(value));
        label(xs, x, vs);
        xs = x;
        vs = value;
    }
    // A level that is still running at the end of the list holds to the right edge.
    if (open) {
        ACanvas.setPen(QPen(Qt::black, 1));
        ACanvas.drawLine(xs, y(vs), xEnd, y(vs));
        label(xs, xEnd, vs);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Sampled signals

void TSampledSignalsBitmapReportItem::SetAutoRange(bool AValue) {
    // Automatic range, automatic gain and a set range exclude one another: switching one on clears
    // the other two. Switching one off leaves the others as they are.
    AutoRange = AValue;
    if (AValue)
        AutoGain = RangeSet = false;
}

void TSampledSignalsBitmapReportItem::SetAutoGain(bool AValue) {
    AutoGain = AValue;
    if (AValue)
        AutoRange = RangeSet = false;
}

void TSampledSignalsBitmapReportItem::SetRange(double AMinimum, double AMaximum,
                                               const std::string& ADimension) {
    RangeMin = AMinimum;
    RangeMax = AMaximum;
    Dimension = ADimension;
    // Records that the limits were given and not measured; DrawBitmap then scales by them without
    // looking at the signal's own extremes.
    RangeSet = true;
    AutoRange = AutoGain = false;
}

// The reference is to the item held in the list. Set the further options at once, as adding
// another signal may move the items, and drawing may remove some.
TSampledSignalsBitmapReportItem& TSampledSignalsBitmapReport::AddSignal(const std::string& ALabel,
                                                                        const std::string& ACombination,
                                                                        const std::string& AFilter,
                                                                        const QColor& AColor) {
    TSampledSignalsBitmapReportItem item;
    item.SignalLabel = ALabel;
    item.Combination = ACombination;
    item.Filter = AFilter;
    item.Color = AColor;
    FItems.push_back(item);
    return FItems.back();
}

std::string TSampledSignalsBitmapReport::RangeLabel(const TSampledSignalsBitmapReportItem& AItem,
                                                    double AValue) const {
    // Four significant digits keep the label short enough for the calibration column.
    return FloatToStrF(AValue, TFloatFormat::ffGeneral, 4, 0, FormatSettings()) + " " + AItem.Dimension;
}

namespace {

// Reads the period block by block, handing every signal's values to AUse; new stretches are acknowledged.
template <class F>
void ReadPeriod(TEDFCombiSignalArray& AArray, const IHPDateTime& AStart, const IHPDateTime& AEnd, F AUse) {
    // Starts the reading anew, so the same array can be read through more than once; DrawBitmap
    // does so, first for the extremes and then for the traces.
    AArray.InitializeReadDataStartEnd(AStart, AEnd);
    AArray.SetProceededToNextBlockOfData(false);
    while (AArray.ReadData() && !AArray.AllDataRead()) {
        for (int32_t i = 0; i < AArray.Count(); ++i)
            if (const TEDFSamplesCombiSignal* signal = AArray.SamplesSignal(i))
                AUse(i, signal->OutBuffer().data(), static_cast<int32_t>(signal->NrDataRead()));
        AArray.SetProceededToNextBlockOfData(false);
        // Lets pending events run between blocks, as reading a whole night takes a while. What
        // they trigger therefore runs in the middle of a drawing.
        ProcessEvents();
    }
}

} // namespace

bool TSampledSignalsBitmapReport::DrawBitmap(QPainter& ACanvas) {
    // Items whose combination does not resolve in the files are left out.
    std::erase_if(FItems, [&](const TSampledSignalsBitmapReportItem& AItem) {
        // The items are erased from the list itself, so they do not come back at a later drawing
        // with other files.
        return !FEDFFiles || CombinationSignalType(AItem.Combination, FEDFFiles) != stSamples;
    });
    TEDFplusAnalysisBitmapReport::DrawBitmap(ACanvas);
    if (FItems.empty())
        return true;
    TEDFCombiSignalArray array;
    array.SetEDFFilesList(FEDFFiles);
    std::vector<int32_t> itemOfSignal;
    for (size_t i = 0; i < FItems.size(); ++i) {
        FItems[i].CombiSignalIdx = array.Add(FItems[i].Combination);
        if (FItems[i].CombiSignalIdx >= 0) {
            array.Signal(FItems[i].CombiSignalIdx)->SetFilterStr(FItems[i].Filter);
            itemOfSignal.resize(static_cast<size_t>(FItems[i].CombiSignalIdx) + 1, -1);
            // ReadPeriod hands out the array's signal numbers. This table leads from there back to
            // the item, with -1 for a number that has none.
            itemOfSignal[static_cast<size_t>(FItems[i].CombiSignalIdx)] = static_cast<int32_t>(i);
        }
    }
    // The division drops a remainder, which the last band takes up: 100 pixels for three items
    // make 33, 33 and 34.
    const int32_t n = static_cast<int32_t>(FItems.size()), q = Height() / n;
    try {
        for (auto& item : FItems) {
            // Starting the wrong way round lets the first finite value replace both. If there is
            // none, Pmin stays above Pmax, which the automatic range below checks.
            item.Pmin = DBL_MAX;
            item.Pmax = -DBL_MAX;
        }
        ReadPeriod(array, Tstart(), Tend(), [&](int32_t ASignal, const double* AValues, int32_t ACount) {
            const int32_t index = ASignal < static_cast<int32_t>(itemOfSignal.size())
                                      ? itemOfSignal[static_cast<size_t>(ASignal)]
                                      : -1;
            if (index < 0)
                return;
            auto& item = FItems[static_cast<size_t>(index)];
            double low = item.Pmin, high = item.Pmax;
            for (const double* value = AValues; value != AValues + ACount; ++value) {
                // An infinity less itself is NaN, and NaN equals nothing, so both fail the test
                // and leave the extremes alone.
                const bool finite = *value - *value == 0; // neither NaN nor infinite, without a branch
                low = finite && *value < low ? *value : low;
                high = finite && *value > high ? *value : high;
            }
            item.Pmin = low;
            item.Pmax = high;
        });
        for (int32_t i = 0; i < n; ++i) {
            auto& item = FItems[static_cast<size_t>(i)];
            const int32_t p = i * q, band = i == n - 1 ? Height() - p : q;
            if (item.AutoRange && item.Pmin <= item.Pmax) {
                item.RangeMin = item.Pmin;
                item.RangeMax = item.Pmax;
            }
            const bool logarithmic = item.ScaleType == TScaleType::stLogarithmic;
            if (item.AutoRange || item.RangeSet) {
                if (item.RangeMin == item.RangeMax) {
                    // A range of a single value has no extent to divide by, so the gain is fixed
                    // at 1.
                    item.Ygain = 1.0;
                    item.Yofs = static_cast<int32_t>(std::round(item.RangeMax + p));
                } else if (logarithmic && item.RangeMin > 0 && item.RangeMax > 0) {
                    // The band is divided by the decades it spans. For 1 to 100 in a band of 80
                    // pixels the gain is 40 per decade and the offset p + 80, which puts 100 at
                    // the top edge and 1 at the bottom.
                    item.Ygain = band / (std::log10(item.RangeMax) - std::log10(item.RangeMin));
                    item.Yofs = static_cast<int32_t>(std::round(std::log10(item.RangeMax) * item.Ygain + p));
                } else {
                    // For -50 to 50 in a band of 100 pixels the gain is 1 and the offset p + 50. A
                    // logarithmic item whose limits are not both positive is scaled here too.
                    item.Ygain = band / (item.RangeMax - item.RangeMin);
                    item.Yofs = static_cast<int32_t>(std::round(item.RangeMax * item.Ygain + p));
                }
            } else if (item.AutoGain) {
                // Zero is put in the middle of the band, and the gain is the largest at which both
                // extremes fit. With a band of 100 pixels and values from -20 to 10, the upper
                // half allows 5 and the lower 2.5, so 2.5 is taken and the range shown becomes -20
                // to 20.
                item.Yofs = p + band / 2;
                const double up = item.Pmax != 0 ? std::fabs((item.Yofs - p) / item.Pmax) : DBL_MAX,
                             down = item.Pmin != 0 ? std::fabs((p + band - item.Yofs) / item.Pmin) : DBL_MAX;
                // Both stay at DBL_MAX when the extremes are 0; a flat line at zero then gets a
                // gain of 1.
                item.Ygain = std::min(up, down) == DBL_MAX ? 1.0 : std::min(up, down);
                item.RangeMin = (item.Yofs - p - band) / item.Ygain;
                item.RangeMax = (item.Yofs - p) / item.Ygain;
            }
        }
    } catch (const Exception& e) {
        ApplicationLog().LogWarning("The signal bands cannot be laid out: " + e.Message(), kLogLevelWarning);
        // The container stops at a strip that returns false and draws none of those after it.
        return false;
    }
    // Bands, labels and the traces, each clipped to its band. The traces are drawn straight onto the strip,
    // in band coordinates, over the background the strip was filled with.
    ACanvas.setFont(CalibrationFont());
    const int32_t th = TextHeight(CalibrationFont());
    const int32_t h = Height();
    std::vector<std::unique_ptr<TBMPSampledSignalDrawEngine>> engines(static_cast<size_t>(n));
    std::vector<QRect> bands(static_cast<size_t>(n));
    const int32_t clipWidth = std::max(Width() - 1 - CalibrationWidth(), 1);
    for (int32_t i = 0; i < n; ++i) {
        auto& item = FItems[static_cast<size_t>(i)];
        const int32_t top = static_cast<int32_t>(std::round(static_cast<double>(i) * h / n));
        // The same expression as the next item's top, so the bands meet without a gap: 100 pixels
        // for three items split at 33 and 67.
        const int32_t bottom = static_cast<int32_t>(std::round(static_cast<double>(i + 1) * h / n));
        // The lower limit must be above 0 as well, to agree with the scaling above, which falls
        // back to a linear one otherwise.
        const bool logarithmic = item.ScaleType == TScaleType::stLogarithmic && item.RangeMin > 0;
        if (logarithmic) {
            int32_t remaining = bottom - top, y = top;
            for (bool grey = true; remaining > 4; grey = !grey) {
                // Marks a logarithmic scale by bars that take half of what is left each time. A
                // band of 64 pixels gets 32 grey, 16 white, 8 grey and 4 white, and stops there.
                const int32_t half = remaining / 2;
                ACanvas.fillRect(TitleWidth() + 1, y, 16, half, grey ? kSilver : Qt::white);
                y += half;
                remaining -= half;
            }
        }
        const int32_t right = CalibrationWidth() - CalibrationLabelsMargin();
        ACanvas.setPen(Qt::black);
        if (item.ShowRange && item.RangeMin < item.RangeMax) {
            const std::string upper = RangeLabel(item, item.RangeMax),
                              lower = RangeLabel(item, item.RangeMin);
            TextOut(ACanvas, right - TextWidth(CalibrationFont(), upper), top, upper);
            TextOut(ACanvas, right - TextWidth(CalibrationFont(), lower), bottom - th, lower);
        }
        TextOut(ACanvas, right - TextWidth(CalibrationFont(), item.SignalLabel), (top + bottom - th) / 2,
                item.SignalLabel);
        const QRect band(CalibrationWidth() + 1, top, clipWidth, std::max(bottom - top, 1));
        bands[static_cast<size_t>(i)] = band;
        auto engine = std::make_unique<TBMPSampledSignalDrawEngine>(ACanvas, item.Color);
        engine->Gain = item.Ygain;
        // Yofs counts from the top of the strip, while the engine draws in coordinates of its
        // band.
        engine->Yoffset = item.Yofs - top;
        engine->Logarithmic = logarithmic;
        engine->LimitRange = item.LimitRange;
        engine->BandTop = 0;
        engine->BandBottom = band.height();
        engine->SetOwnerScreenRect({0, 0, clipWidth - 1, band.height()});
        engines[static_cast<size_t>(i)] = std::move(engine);
    }
    try {
        // The number of samples of the period, per item, from a first initialisation.
        array.InitializeReadDataStartEnd(Tstart(), Tend());
        for (int32_t i = 0; i < n; ++i) {
            const auto& item = FItems[static_cast<size_t>(i)];
            const int64_t samples =
                item.CombiSignalIdx >= 0 ? array.Signal(item.CombiSignalIdx)->NrDataToRead() : 0;
            auto* signal = item.CombiSignalIdx >= 0 ? array.SamplesSignal(item.CombiSignalIdx) : nullptr;
            // The engine spreads this many samples over the width, so it has to be the number for
            // the whole period and not for one block. The count is cut to INT32_MAX because
            // Initialise is given 32 bits.
            const int64_t total = signal ? signal->TotalSamplesToRead() : samples;
            if (total > 0)
                engines[static_cast<size_t>(i)]->Initialise(
                    0, Width() - RightMargin() - CalibrationWidth(),
                    static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)), true);
        }
        ReadPeriod(array, Tstart(), Tend(), [&](int32_t ASignal, const double* AValues, int32_t ACount) {
            const int32_t index = ASignal < static_cast<int32_t>(itemOfSignal.size())
                                      ? itemOfSignal[static_cast<size_t>(ASignal)]
                                      : -1;
            if (index < 0 || ACount <= 0)
                return;
            auto& engine = *engines[static_cast<size_t>(index)];
            // Keeps a block from handing the engine more samples than it was initialised for.
            const int32_t count = std::min(ACount, engine.CntRemaining());
            if (count <= 0)
                return;
            const QRect& band = bands[static_cast<size_t>(index)];
            // Set up anew for each block, since the blocks of different signals alternate. The
            // restore also brings back the former pen, which is why the engine forgets its pen at
            // the start of Draw. The end of the last line is kept in the engine, so the trace goes
            // on across blocks.
            ACanvas.save();
            ACanvas.translate(band.topLeft());
            ACanvas.setClipRect(0, 0, band.width(), band.height());
            engine.Draw(AValues, 0, count - 1);
            ACanvas.restore();
        });
    } catch (const Exception& e) {
        // No trace, as far as it got, under the message.
        for (const QRect& band : bands)
            ACanvas.fillRect(band, BGColor());
        ACanvas.setPen(Qt::black);
        const std::string text = "EXCEPTION: " + e.Message();
        TextOut(ACanvas, (Width() - TextWidth(CalibrationFont(), text)) / 2, (Height() - th) / 2, text);
        // The strip counts as drawn, with the message in it, and the container carries on with the
        // next.
        return true;
    }
    return true;
}

int32_t TSampledSignalsBitmapReport::GetMinHeight() {
    // Four lines of text per item leave room for the upper limit, the label and the lower limit
    // one below the other.
    return std::max(TEDFplusAnalysisBitmapReport::GetMinHeight(),
                    4 * TextHeight(CalibrationFont()) * static_cast<int32_t>(FItems.size()));
}

int32_t TSampledSignalsBitmapReport::GetMinCalibrationWidth() {
    int32_t widest = 0;
    for (const auto& item : FItems) {
        widest = std::max(widest, TextWidth(CalibrationFont(), item.SignalLabel));
        // The same condition as in DrawBitmap, so that limits which would not be drawn take no
        // width.
        if (item.ShowRange && item.RangeMin < item.RangeMax)
            widest = std::max({widest, TextWidth(CalibrationFont(), RangeLabel(item, item.RangeMin)),
                               TextWidth(CalibrationFont(), RangeLabel(item, item.RangeMax))});
    }
    return TEDFplusAnalysisBitmapReport::GetMinCalibrationWidth() + widest + CalibrationLabelsMargin();
}

// ---------------------------------------------------------------------------------------------------------
// Container

TCustomEDFplusAnalysisBitmapReportContainer::TCustomEDFplusAnalysisBitmapReportContainer()
    : FFont(PictureFont(8)), FCalibrationFont(FFont), FTitleFont(FFont) {}

int32_t
TCustomEDFplusAnalysisBitmapReportContainer::Add(std::unique_ptr<TEDFplusAnalysisBitmapReport> AStrip) {
    if (!AStrip)
        return -1;
    // The strip takes over the container's period, so a strip added late shows the same span as
    // the others. The container owns it from here on.
    AStrip->SetTstart(FTstart);
    AStrip->SetTend(FTend);
    AStrip->TitleFont() = FTitleFont;
    AStrip->CalibrationFont() = FCalibrationFont;
    FStrips.push_back(std::move(AStrip));
    return Count() - 1;
}

void TCustomEDFplusAnalysisBitmapReportContainer::Insert(
    int32_t AIndex, std::unique_ptr<TEDFplusAnalysisBitmapReport> AStrip) {
    // An index equal to Count() appends. Unlike in Add, a missing strip is an error here. The
    // fonts are left to Layout, which sets them before anything is measured.
    HP_ASSERT(AIndex >= 0 && AIndex <= Count() && AStrip, kAssertInvalidParameters);
    AStrip->SetTstart(FTstart);
    AStrip->SetTend(FTend);
    FStrips.insert(FStrips.begin() + AIndex, std::move(AStrip));
}

void TCustomEDFplusAnalysisBitmapReportContainer::Delete(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    // Destroys the strip, so a pointer obtained from Strip() is no longer valid, and the strips
    // behind it move down by one index.
    FStrips.erase(FStrips.begin() + AIndex);
}

TEDFplusAnalysisBitmapReport* TCustomEDFplusAnalysisBitmapReportContainer::Strip(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return FStrips[static_cast<size_t>(AIndex)].get();
}

void TCustomEDFplusAnalysisBitmapReportContainer::SetWidth(int32_t AValue) {
    HP_ASSERT(AValue >= 0, kAssertInvalidParameters);
    // Just noted down; the bitmap is made in CreateBitmap, as Layout may still raise the height.
    FWidth = AValue;
}

void TCustomEDFplusAnalysisBitmapReportContainer::SetHeight(int32_t AValue) {
    HP_ASSERT(AValue >= 0, kAssertInvalidParameters);
    FHeight = AValue;
}

void TCustomEDFplusAnalysisBitmapReportContainer::SetTstart(const IHPDateTime& AValue) {
    // Works on a copy, so the container's period does not hang on the caller's stamp. The strips
    // already added are brought along.
    FTstart = CopyHPDateTime(AValue);
    for (const auto& strip : FStrips)
        strip->SetTstart(FTstart);
}

void TCustomEDFplusAnalysisBitmapReportContainer::SetTend(const IHPDateTime& AValue) {
    FTend = CopyHPDateTime(AValue);
    for (const auto& strip : FStrips)
        strip->SetTend(FTend);
}

int32_t TCustomEDFplusAnalysisBitmapReportContainer::GetMinCalibrationWidth() {
    int32_t widest = 0;
    // The strips lie one below the other and share one calibration column, so the widest need
    // decides.
    for (const auto& strip : FStrips)
        widest = std::max(widest, strip->MinCalibrationWidth());
    return widest;
}

int32_t TCustomEDFplusAnalysisBitmapReportContainer::GetMinHeight() {
    int32_t sum = 0;
    // Heights add up, as the strips are stacked. The one row that neighbours share when drawn is
    // not deducted.
    for (const auto& strip : FStrips)
        sum += strip->MinHeight();
    return sum;
}

void TCustomEDFplusAnalysisBitmapReportContainer::SetFonts() {
    for (const auto& strip : FStrips) {
        strip->CalibrationFont() = FCalibrationFont;
        strip->Font() = FFont;
        strip->TitleFont() = FTitleFont;
    }
}

bool TCustomEDFplusAnalysisBitmapReportContainer::Layout() {
    FStripHeights.clear();
    if (FStrips.empty())
        return false;
    for (const auto& strip : FStrips)
        strip->SetBGColor(BGColor);
    // The fonts come before the two measurements below, which depend on them.
    SetFonts();
    const int32_t calibration = GetMinCalibrationWidth();
    for (const auto& strip : FStrips)
        strip->SetCalibrationWidth(calibration);
    const int32_t minimum = GetMinHeight();
    if (Height() < minimum) {
        // Too low a picture is raised to the minimum, and the strips get just what they ask for.
        // The caller's height is overwritten by this.
        SetHeight(minimum);
        for (const auto& strip : FStrips)
            FStripHeights.push_back(strip->MinHeight());
    } else {
        int32_t used = 0;
        for (size_t i = 0; i + 1 < FStrips.size(); ++i) {
            // Spare height is shared in proportion to the minimum heights. With 300 pixels and
            // minima of 50, 50 and 100, the first two strips get 75 each.
            const int32_t height = static_cast<int32_t>(
                std::round(static_cast<double>(Height()) / std::max(minimum, 1) * FStrips[i]->MinHeight()));
            FStripHeights.push_back(height);
            used += height;
        }
        // The last strip takes what is left, 150 in that example, so that rounding errors do not
        // add up to a wrong total.
        FStripHeights.push_back(std::max(Height() - used, 0));
    }
    return true;
}

bool TCustomEDFplusAnalysisBitmapReportContainer::CreateBitmap() {
    // Let go before the new one is made, so that a large bitmap's memory is back in the spare and
    // can be used again.
    FBitmap = QImage();
    if (!Layout())
        return false;
    // Allocated only now that its height is final, so the picture's memory is taken once.
    FBitmap = NewBitmap(Width(), Height());
    if (FBitmap.isNull())
        return false;
    FBitmap.fill(BGColor);
    // Each strip draws straight into its rows of the container's bitmap; the next strip starts on the
    // last row of the one before.
    int32_t offset = 0;
    bool done = true;
    for (size_t i = 0; i < FStrips.size(); ++i) {
        // With heights of 75, 75 and 150 the strips start at rows 0, 74 and 148. The minimum keeps
        // a view from reaching past the last row of the bitmap.
        const int32_t rows = std::min(FStripHeights[i], Height() - offset);
        if (rows <= 0)
            break;
        // The view passed is a temporary, so the strip holds the sole handle on it while painting.
        // With a second one alive, QImage would detach on painting, and the strip would draw into
        // a private copy instead of the picture.
        FStrips[i]->SetBitmapView(
            QImage(FBitmap.scanLine(offset), Width(), rows, FBitmap.bytesPerLine(), FBitmap.format()));
        // The first strip that fails ends the drawing. The result is then false, though FBitmap
        // keeps the strips painted so far.
        done = FStrips[i]->CreateBitmap();
        if (!done)
            break;
        offset += rows - 1;
    }
    return done;
}

} // namespace hypnova

// The strips of the report pictures: a hypnogram, rows of event bars, a CPAP pressure staircase, sampled
// signals of the overview files and a time scale. Each strip draws itself into its own bitmap with a
// vertical title and a calibration column on the left; a container gives them one calibration width, time
// range and width, shares out the height and stacks them into one bitmap sharing one pixel row each.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "annotations/EDFplusAnnotations.h"
#include "common/Locale.h"
#include "edf/EDF.h"
#include "edf/HPDateTime.h"
#include "edf/TAL.h"
#include "pictures/Bresenham.h"

namespace hypnova {

// Arial (Liberation Sans) at a point size, from the fonts embedded in the program.
QFont PictureFont(int APointSize);
// An RGB32 bitmap of that size, its pixels not yet set; null for a size of 0 or one too large to hold.
QImage NewBitmap(int32_t AWidth, int32_t AHeight);

class TEDFplusAnalysisBitmapReport {
public:
    TEDFplusAnalysisBitmapReport();
    virtual ~TEDFplusAnalysisBitmapReport() = default;
    TEDFplusAnalysisBitmapReport(const TEDFplusAnalysisBitmapReport&) = delete;
    TEDFplusAnalysisBitmapReport& operator=(const TEDFplusAnalysisBitmapReport&) = delete;

    QImage& Bitmap() { return FBitmap; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetWidth(int32_t AValue);
    void SetHeight(int32_t AValue);
    // Draws into rows of another bitmap (a container's) instead of a bitmap of its own.
    void SetBitmapView(const QImage& AView);
    const QColor& BGColor() const { return FBGColor; }
    void SetBGColor(const QColor& AValue) { FBGColor = AValue; }
    QFont& Font() { return FFont; }
    QFont& TitleFont() { return FTitleFont; }
    QFont& CalibrationFont() { return FCalibrationFont; }
    int32_t CalibrationWidth() const { return FCalibrationWidth; }
    void SetCalibrationWidth(int32_t AValue) { FCalibrationWidth = AValue; }
    int32_t CalibrationLabelsMargin() const { return FCalibrationLabelsMargin; }
    int32_t RightMargin() const { return FRightMargin; }
    int32_t TitleWidth() const { return FTitleWidth; }
    void SetMinHeightValue(int32_t AValue) { FMinHeight = AValue; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& AValue);
    const IHPDateTime& Tstart() const { return FTstart; }
    virtual void SetTstart(const IHPDateTime& AValue) { FTstart = CopyHPDateTime(AValue); }
    const IHPDateTime& Tend() const { return FTend; }
    virtual void SetTend(const IHPDateTime& AValue) { FTend = CopyHPDateTime(AValue); }
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }

    // Draws the strip into its bitmap; false when it could not.
    bool CreateBitmap();
    int32_t MinCalibrationWidth() { return GetMinCalibrationWidth(); }
    int32_t MinHeight() { return GetMinHeight(); }

protected:
    virtual bool DrawBitmap(QPainter& ACanvas);
    virtual int32_t GetMinCalibrationWidth();
    virtual int32_t GetMinHeight();

    // The height of "Xy" and the width of a text in a font, on this bitmap.
    int32_t TextHeight(const QFont& AFont) const;
    int32_t TextWidth(const QFont& AFont, const std::string& AText) const;
    // Text with its top-left corner at (AX, AY).
    static void TextOut(QPainter& ACanvas, int32_t AX, int32_t AY, const std::string& AText);
    // The seconds of the period and the x range of the drawing area.
    double PeriodSeconds() const;
    int32_t XStart() const { return FCalibrationWidth + 1; }
    int32_t XEnd() const { return Width() - FRightMargin - 1; }

private:
    void Resize();

    QImage FBitmap;
    int32_t FWidth = 0, FHeight = 0;
    QColor FBGColor = Qt::white;
    QFont FFont, FTitleFont, FCalibrationFont;
    int32_t FCalibrationWidth = 0;
    int32_t FCalibrationLabelsMargin = 4;
    int32_t FRightMargin = 5;
    int32_t FTitleWidth = 0;
    int32_t FMinHeight = 0;
    std::string FTitle;
    IHPDateTime FTstart, FTend;
    TFormatSettings FFormatSettings;
};

class TEDFplusAnalysisTimeAxesBitmapReport : public TEDFplusAnalysisBitmapReport {
public:
    // The tick step in seconds for a duration and a tick budget.
    static int32_t TickStep(double ADuration, int32_t ATicks);

protected:
    bool DrawBitmap(QPainter& ACanvas) override;
    int32_t GetMinHeight() override;
};

// Bars of the annotations that match an expression, over a period, between two x positions.
class TBMPAnnotationDrawEngine {
public:
    QImage* Bitmap = nullptr;
    QColor Color = Qt::black;
    int32_t dY = 0;
    int32_t Yoffset = 0;
    std::string RegExprFilterStr;
    TEDFplusAnnotationList* TAL = nullptr;
    int32_t Xstart = 0, Xend = 0;
    long double PeriodStart = 0, PeriodEnd = 0; // seconds after the list's file start

    void Draw(QPainter& ACanvas);
    // The x of a time, as the bars place their ends.
    int32_t XOf(long double ASeconds) const;
};

class TEDFplusAnnotationsBitmapReport : public TEDFplusAnalysisBitmapReport {
public:
    TEDFplusAnnotationList* EDFplusTAL() const { return FIterator.EDFplusTAL(); }
    void SetEDFplusTAL(TEDFplusAnnotationList* AValue);
    void SetTstart(const IHPDateTime& AValue) override;
    void SetTend(const IHPDateTime& AValue) override;
    TEDFplusAnnotationListIterator& Iterator() { return FIterator; }

protected:
    long double Seconds(const IHPDateTime& AStamp) const;
    void UpdatePeriod();

private:
    TEDFplusAnnotationListIterator FIterator;
};

class TEDFplusHypnogramBitmapReport : public TEDFplusAnnotationsBitmapReport {
public:
    TSleepStagingMode SleepStageCalibrationMode() const { return FMode; }
    void SetSleepStageCalibrationMode(TSleepStagingMode AValue) { FMode = AValue; }
    int32_t VisibleRows() const { return FMode == ssmRK ? 8 : 6; }
    virtual ~TEDFplusHypnogramBitmapReport() = default;
    // The epochs of the period: stage codes (W 0, 1..4, R 5, movement 6), 9 where nothing is scored.
    virtual std::vector<double> EpochValues();

protected:
    bool DrawBitmap(QPainter& ACanvas) override;
    int32_t GetMinCalibrationWidth() override;
    int32_t GetMinHeight() override;

private:
    void DrawMarkers(QPainter& ACanvas);

    TSleepStagingMode FMode = ssmAASM2007;
};

// A second scoring's hypnogram on the clock of the night's annotation list (its TAL gives the picture's
// time): its epochs' letters, the first one's start in seconds of that list, their length, and the epochs
// where the two scorings differ, which are marked.
struct TComparedHypnogram {
    std::string Epochs;
    long double FirstEpochStart = 0, EpochLength = 30;
    std::vector<bool> Differs;
};

class TComparedHypnogramBitmapReport : public TEDFplusHypnogramBitmapReport {
public:
    explicit TComparedHypnogramBitmapReport(const TComparedHypnogram& AScoring) : FScoring(AScoring) {}
    std::vector<double> EpochValues() override;

protected:
    bool DrawBitmap(QPainter& ACanvas) override;

private:
    const TComparedHypnogram& FScoring;
};

class TCPAPpressureBitmapReport : public TEDFplusAnnotationsBitmapReport {
protected:
    bool DrawBitmap(QPainter& ACanvas) override;
};

struct TFilteredAnnotationsBitmapReportItem {
    std::string SignalLabel;
    std::string RegExpr;
    QColor Color;
};

class TFilteredAnnotationsBitmapReport : public TEDFplusAnnotationsBitmapReport {
public:
    void AddSignal(const std::string& ALabel, const std::string& ARegExpr, const QColor& AColor);
    const std::vector<TFilteredAnnotationsBitmapReportItem>& Items() const { return FItems; }

protected:
    bool DrawBitmap(QPainter& ACanvas) override;
    int32_t GetMinCalibrationWidth() override;
    int32_t GetMinHeight() override;

private:
    std::vector<TFilteredAnnotationsBitmapReportItem> FItems;
};

enum class TScaleType { stLineair, stLogarithmic };

struct TSampledSignalsBitmapReportItem {
    std::string SignalLabel;
    std::string Combination;
    std::string Filter;
    QColor Color;
    std::string Dimension;
    bool AutoRange = true;
    bool AutoGain = false;
    bool RangeSet = false;
    bool ShowRange = true;
    TScaleType ScaleType = TScaleType::stLineair;
    bool LimitRange = false;
    double RangeMin = 0, RangeMax = 0;
    double Pmin = 0, Pmax = 0;
    double Ygain = 1.0;
    int32_t Yofs = 0;
    int32_t CombiSignalIdx = -1;

    void SetAutoRange(bool AValue);
    void SetAutoGain(bool AValue);
    void SetRange(double AMinimum, double AMaximum, const std::string& ADimension);
};

class TSampledSignalsBitmapReport : public TEDFplusAnalysisBitmapReport {
public:
    TEDFFilesList* EDFFiles() const { return FEDFFiles; }
    void SetEDFFiles(TEDFFilesList* AValue) { FEDFFiles = AValue; }
    TSampledSignalsBitmapReportItem& AddSignal(const std::string& ALabel, const std::string& ACombination,
                                               const std::string& AFilter, const QColor& AColor);
    std::vector<TSampledSignalsBitmapReportItem>& Items() { return FItems; }

protected:
    bool DrawBitmap(QPainter& ACanvas) override;
    int32_t GetMinCalibrationWidth() override;
    int32_t GetMinHeight() override;

private:
    std::string RangeLabel(const TSampledSignalsBitmapReportItem& AItem, double AValue) const;

    TEDFFilesList* FEDFFiles = nullptr;
    std::vector<TSampledSignalsBitmapReportItem> FItems;
};

class TCustomEDFplusAnalysisBitmapReportContainer {
public:
    TCustomEDFplusAnalysisBitmapReportContainer();

    int32_t Add(std::unique_ptr<TEDFplusAnalysisBitmapReport> AStrip);
    void Insert(int32_t AIndex, std::unique_ptr<TEDFplusAnalysisBitmapReport> AStrip);
    void Delete(int32_t AIndex);
    int32_t Count() const { return static_cast<int32_t>(FStrips.size()); }
    TEDFplusAnalysisBitmapReport* Strip(int32_t AIndex) const;
    QImage& Bitmap() { return FBitmap; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetWidth(int32_t AValue);
    void SetHeight(int32_t AValue);
    QFont& Font() { return FFont; }
    QFont& CalibrationFont() { return FCalibrationFont; }
    QFont& TitleFont() { return FTitleFont; }
    QColor BGColor = Qt::white;
    const IHPDateTime& Tstart() const { return FTstart; }
    void SetTstart(const IHPDateTime& AValue);
    const IHPDateTime& Tend() const { return FTend; }
    void SetTend(const IHPDateTime& AValue);
    int32_t GetMinCalibrationWidth();
    int32_t GetMinHeight();
    void SetFonts();
    // Gives the strips their fonts, one calibration width and their shares of the height, which grows to
    // the strips' minimum when it is less: Width() and Height() are then the bitmap's size. False without
    // strips.
    bool Layout();
    // Lays out, then draws the strips into a bitmap of their own; false when it could not.
    bool CreateBitmap();

private:
    std::vector<std::unique_ptr<TEDFplusAnalysisBitmapReport>> FStrips;
    std::vector<int32_t> FStripHeights; // by Layout
    QImage FBitmap;
    int32_t FWidth = 0, FHeight = 0;
    QFont FFont, FCalibrationFont, FTitleFont;
    IHPDateTime FTstart, FTend;
};

} // namespace hypnova

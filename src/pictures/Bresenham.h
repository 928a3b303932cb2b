// Trace engines: a stream of sample values becomes pen moves and lines on a pixel grid, block by block,
// without holding the signal. Each sample gets its x by an integer error-accumulation step; where several
// samples share a pixel column only their first, last, lowest and highest values are drawn. A hypnogram
// mode draws step functions on sleep-stage levels with a thick REM line. What each column showed is kept
// in a redraw buffer. The engines decide what to draw; a subclass owns the pen and the value-to-y scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "annotations/EDFplusAnnotations.h"
#include "common/Rect.h"

namespace hypnova {

inline constexpr int32_t kNoX = -2147483647;

struct TLastPenPosition {
    int32_t X = kNoX;
    double Y = NAN; // NaN: no position yet
};

class TCustomBresenham {
public:
    virtual ~TCustomBresenham() = default;

    virtual void MoveTo(int32_t AX, double AValue);
    virtual void LineTo(int32_t AX, int32_t ALineWidth, double AValue);
    // Draws samples AIndexStart .. AIndexEnd; consecutive calls continue the trace.
    virtual void Draw(const double* ABuffer, int32_t AIndexStart, int32_t AIndexEnd);
    virtual void Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples,
                            bool AExactStartEndXCoordinates);

    int32_t CntRemaining() const { return FCntRemaining; }
    int32_t X() const { return FX; }
    int32_t Xinc() const { return FXinc; }
    int32_t Error() const { return FError; }
    const TLastPenPosition& LastPenPosition() const { return FLastPenPosition; }

protected:
    // The x step after a sample.
    void Step();
    // Sets up the steps for ANrSteps points (the hypnogram adds one for its closing point).
    void InitialiseSteps(int32_t AXstart, int32_t AXend, int32_t ANrPoints, bool AExact);

    int32_t FCntRemaining = 0;
    int32_t FdX = 0, FdB = 1, FdB2 = 2;
    int32_t FXinc = 0, FXrem = 0, FXrem2 = 0;
    int32_t FError = 0;
    int32_t FX = 0;
    TLastPenPosition FLastPenPosition;
};

// What one pixel column showed.
struct TSampleRedrawData {
    bool ValidData = false;
    bool FirstInSequence = false;
    int32_t X = kNoX, Xprev = kNoX, Xnext = kNoX;
    double Yprev = NAN, Ynext = NAN;
    uint8_t ElementType = 1; // 1: a single value (Ymin), 0: a column summary
    double Ymin = NAN, Ymax = NAN, Yfirst = NAN, Ylast = NAN;
};

class TSamplesRedrawBuffer {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    void SetCount(int32_t AValue);
    TSampleRedrawData& Items(int32_t AIndex);
    const TSampleRedrawData& Items(int32_t AIndex) const;
    void Clear(int32_t AIndex);
    void ClearAll();
    // The next record written starts a new sequence.
    void Restart() { FRestarted = true; }
    void SetXY(int32_t AX, double AY, int32_t AXprev, double AYprev);
    void SetXY(int32_t AX, double AYmin, double AYmax, double AYfirst, double AYlast);
    double GetMinValue() const;
    double GetMaxValue() const;
    // The value at a column: its record's, or interpolated between the valid records around it.
    double ValueAtX(int32_t AX) const;

private:
    TSampleRedrawData& Mark(int32_t AX);

    std::vector<TSampleRedrawData> FItems;
    bool FRestarted = true;
};

class TCustomBresenhamBuffered : public TCustomBresenham {
public:
    const TRect& OwnerScreenRect() const { return FOwnerScreenRect; }
    void SetOwnerScreenRect(const TRect& AValue);
    TSamplesRedrawBuffer& RedrawBuffer() { return FRedrawBuffer; }

    void Draw(const double* ABuffer, int32_t AIndexStart, int32_t AIndexEnd) override;
    void Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples,
                    bool AExactStartEndXCoordinates) override;
    virtual void Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples,
                            bool AExactStartEndXCoordinates, bool AClearBuffer);
    virtual void Redraw();

protected:
    bool LeftOf(int32_t AX) const { return AX < FOwnerScreenRect.Left; }
    bool RightOf(int32_t AX) const { return AX > FOwnerScreenRect.Right; }
    bool PenKnown() const { return !std::isnan(FLastPenPosition.Y); }
    void ResetColumn();
    // One sample of the buffered drawing.
    void DrawSample(double AValue);

    TRect FOwnerScreenRect{0, 0, 0, 1};
    TSamplesRedrawBuffer FRedrawBuffer;
    int32_t FPrevX = kNoX;
    double FPrevValue = 0;
    double FColumnMin = NAN, FColumnMax = NAN, FColumnFirst = NAN;
    bool FColumnStarted = false;
    int32_t FLastVisibleX = kNoX;
    double FPrevColumnLast = NAN;
};

// The level a stage is drawn at: levels count up from the bottom row of the vocabulary's hypnogram rows;
// the unknown row (an unscored stage, or no stage) lies above them all.
constexpr int32_t HypnogramLevel(TAnnotationCode AStage) {
    const TSleepStage* stage = SleepStageOf(AStage);
    return stage && stage->HypnogramRow > 0 ? kHypnogramRows - 1 - stage->HypnogramRow : kHypnogramRows;
}

class TCustomBresenhamSiestaTypeHypnogram : public TCustomBresenhamBuffered {
public:
    static constexpr int32_t kUnscoredLevel = kHypnogramRows, kMovementLevel = HypnogramLevel(acMovementTime),
                             kREMLevel = HypnogramLevel(acSleepStageR);

    bool DrawAsHypnogram() const { return FDrawAsHypnogram; }
    void SetDrawAsHypnogram(bool AValue) { FDrawAsHypnogram = AValue; }
    bool JumpOnUnscored() const { return FJumpOnUnscored; }
    void SetJumpOnUnscored(bool AValue) { FJumpOnUnscored = AValue; }
    bool JumpOnMovement() const { return FJumpOnMovement; }
    void SetJumpOnMovement(bool AValue) { FJumpOnMovement = AValue; }

    using TCustomBresenhamBuffered::Initialise;
    void Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples, bool AExactStartEndXCoordinates,
                    bool AClearBuffer) override;
    void Draw(const double* ABuffer, int32_t AIndexStart, int32_t AIndexEnd) override;
    void Redraw() override;
    virtual void DrawREM(int32_t AX, double ALevel);
    // Stage code to level: W 6, R 5, stages 1..4 at 4..1, movement 0, anything else unscored (8).
    virtual int32_t ValueToLevel(double AValue) const;

private:
    bool Jumps(double AFrom, double ATo) const;
    // The horizontal segment at ALevel up to AX.
    void Segment(int32_t AX, double ALevel);
    // From ALevel at the pen to ATo at AX: a jump or a vertical line.
    void Change(int32_t AX, double AFrom, double ATo);
    void HypnogramSample(double ALevel);

    bool FDrawAsHypnogram = false;
    bool FJumpOnUnscored = false;
    bool FJumpOnMovement = false;
    bool FStarted = false;
    double FLastLevel = NAN;
    uint16_t FColumnLevels = 0; // the levels met in the current column, one bit each
};

} // namespace hypnova

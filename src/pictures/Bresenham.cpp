/*
 * Spreads an announced number of samples over a range of pixels with integer error arithmetic and
 * turns them into pen moves and lines. Initialise has to come first: it sets the step sizes and
 * the number of samples that later Draw calls may deliver in pieces. Where samples are sparser
 * than pixels each gets a column of its own; otherwise a column is reduced to its first, last,
 * lowest and highest value. The buffered classes also store visible columns by x, so Redraw can
 * repeat them without the samples. The hypnogram holds a level until the next epoch instead of
 * sloping towards it.
 */
#include "pictures/Bresenham.h"

#include <algorithm>
#include <cstdint>

#include "applog/ApplicationLog.h"
#include "common/Exceptions.h"

namespace hypnova {

// ---------------------------------------------------------------------------------------------------------
// TCustomBresenham

void TCustomBresenham::MoveTo(int32_t AX, double AValue) {
    FLastPenPosition = {AX, AValue};
}

void TCustomBresenham::LineTo(int32_t AX, int32_t, double AValue) {
    FLastPenPosition = {AX, AValue};
}

// Splits the range into a whole step FXinc and a remainder FXrem per point. FError carries the
// remainder in units of 1 / FdB2 pixel, so positions do not drift over long recordings as added
// fractions would. ANrPoints has to be at least 1, because FdB is the divisor.
void TCustomBresenham::InitialiseSteps(int32_t AXstart, int32_t AXend, int32_t ANrPoints, bool AExact) {
    FdX = AXend - AXstart;
    if (AExact) {
        // The end points lie on AXstart and AXend, so there is one interval fewer than points; the
        // max keeps a single point from dividing by zero. From 0 to 10 with 4 points FdB is 3,
        // FXinc 3 and FXrem 1, which gives x = 0, 3, 7 and 10.
        FdB = std::max(ANrPoints - 1, 1);
        FXinc = FdX / FdB;
        FXrem = FdX % FdB;
        // Starting at minus half of FdB2 makes Step round to the nearest pixel instead of down.
        FError = -FdB;
        FX = AXstart;
    } else {
        // Samples centred in equal slots.
        FdB = ANrPoints;
        FXinc = FdX / FdB;
        FXrem = FdX % FdB;
        // With an even step the first centre lies half a step in, and FError holds the rest. From
        // 0 to 10 with 4 samples FXinc and FXrem are both 2, so FX starts at 1 with FError -2 and
        // the samples land on 1, 4, 6 and 9.
        FX = AXstart + FXinc / 2;
        FError = FXrem - FdB;
        if (FXinc % 2 == 1) {
            ++FX;
            FError = FXrem - 3 * FdB;
        }
        if (FError >= 0) {
            ++FX;
            FError -= 2 * FdB;
        }
    }
    FdB2 = 2 * FdB;
    FXrem2 = 2 * FXrem;
}

void TCustomBresenham::Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples,
                                  bool AExactStartEndXCoordinates) {
    HP_ASSERT(AXend >= AXstart && ANrSamples >= 1, kAssertInvalidParameters);
    // Draw counts this down, and all its calls together may not deliver more samples than
    // announced here.
    FCntRemaining = ANrSamples;
    InitialiseSteps(AXstart, AXend, ANrSamples, AExactStartEndXCoordinates);
    FLastPenPosition = {};
}

// FXrem is smaller than FdB, so one extra pixel per step is enough to bring FError below 0 again.
void TCustomBresenham::Step() {
    FX += FXinc;
    FError += FXrem2;
    if (FError >= 0) {
        ++FX;
        FError -= FdB2;
    }
}

void TCustomBresenham::Draw(const double* ABuffer, int32_t AIndexStart, int32_t AIndexEnd) {
    if (AIndexEnd < AIndexStart)
        return;
    HP_ASSERT(AIndexEnd - AIndexStart + 1 <= FCntRemaining, "Too many data");
    // Resumes at the end of the previous piece, so a trace drawn in several calls stays joined.
    if (!std::isnan(FLastPenPosition.Y))
        MoveTo(FLastPenPosition.X, FLastPenPosition.Y);
    for (int32_t i = AIndexStart; i <= AIndexEnd; ++i) {
        const double value = ABuffer[i];
        // A NaN height means there is no point to draw from. A NaN sample leaves the pen in that
        // state too, so the next sample starts a new line and the gap stays open.
        if (std::isnan(FLastPenPosition.Y))
            MoveTo(FX, value);
        LineTo(FX, 1, value);
        Step();
        --FCntRemaining;
    }
}

// ---------------------------------------------------------------------------------------------------------
// TSamplesRedrawBuffer

void TSamplesRedrawBuffer::SetCount(int32_t AValue) {
    HP_ASSERT(AValue >= 0, "Invalid buffer size");
    FItems.resize(static_cast<size_t>(AValue));
}

TSampleRedrawData& TSamplesRedrawBuffer::Items(int32_t AIndex) {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return FItems[static_cast<size_t>(AIndex)];
}

const TSampleRedrawData& TSamplesRedrawBuffer::Items(int32_t AIndex) const {
    HP_ASSERT(AIndex >= 0 && AIndex < Count(), kAssertIndexOutOfRange);
    return FItems[static_cast<size_t>(AIndex)];
}

void TSamplesRedrawBuffer::Clear(int32_t AIndex) {
    Items(AIndex) = TSampleRedrawData{};
}

// The restart flag goes with the cleared columns: the next column marked has nothing before it to
// connect to.
void TSamplesRedrawBuffer::ClearAll() {
    std::fill(FItems.begin(), FItems.end(), TSampleRedrawData{});
    FRestarted = true;
}

// The first column marked after a restart carries FirstInSequence, which stops Redraw from joining
// it to the columns of an earlier trace.
TSampleRedrawData& TSamplesRedrawBuffer::Mark(int32_t AX) {
    TSampleRedrawData& item = Items(AX);
    item.ValidData = true;
    item.FirstInSequence = FRestarted;
    FRestarted = false;
    item.X = AX;
    return item;
}

void TSamplesRedrawBuffer::SetXY(int32_t AX, double AY, int32_t AXprev, double AYprev) {
    TSampleRedrawData& item = Mark(AX);
    item.ElementType = 1;
    item.Ymin = item.Ymax = item.Yfirst = item.Ylast = AY;
    item.Xprev = AXprev;
    item.Yprev = AYprev;
}

void TSamplesRedrawBuffer::SetXY(int32_t AX, double AYmin, double AYmax, double AYfirst, double AYlast) {
    TSampleRedrawData& item = Mark(AX);
    item.ElementType = 0;
    item.Ymin = AYmin;
    item.Ymax = AYmax;
    item.Yfirst = AYfirst;
    item.Ylast = AYlast;
}

// NaN when no column is valid. A NaN column never compares as lower and is replaced by the next
// valid one, so it does not hide real values.
double TSamplesRedrawBuffer::GetMinValue() const {
    double value = NAN;
    for (const TSampleRedrawData& item : FItems)
        if (item.ValidData && (std::isnan(value) || item.Ymin < value))
            value = item.Ymin;
    return value;
}

double TSamplesRedrawBuffer::GetMaxValue() const {
    double value = NAN;
    for (const TSampleRedrawData& item : FItems)
        if (item.ValidData && (std::isnan(value) || item.Ymax > value))
            value = item.Ymax;
    return value;
}

// A column without data gets a value on the line between its nearest valid neighbours, from the
// last value on the left to the first on the right. With 2 at x = 10 and 4 at x = 20, x = 15 gives
// 3. Without a neighbour on both sides the result is NaN.
double TSamplesRedrawBuffer::ValueAtX(int32_t AX) const {
    if (AX < 0 || AX >= Count())
        return NAN;
    if (FItems[static_cast<size_t>(AX)].ValidData)
        return FItems[static_cast<size_t>(AX)].Ylast;
    int32_t before = AX - 1, after = AX + 1;
    while (before >= 0 && !FItems[static_cast<size_t>(before)].ValidData)
        --before;
    while (after < Count() && !FItems[static_cast<size_t>(after)].ValidData)
        ++after;
    if (before < 0 || after >= Count())
        return NAN;
    const double from = FItems[static_cast<size_t>(before)].Ylast,
                 to = FItems[static_cast<size_t>(after)].Yfirst;
    return from + (to - from) * (AX - before) / (after - before);
}

// ---------------------------------------------------------------------------------------------------------
// TCustomBresenhamBuffered

void TCustomBresenhamBuffered::SetOwnerScreenRect(const TRect& AValue) {
    HP_ASSERT(AValue.Left >= 0 && AValue.Right >= AValue.Left && AValue.Top < AValue.Bottom,
              "Invalid OwnerScreenRect value");
    // An unchanged rectangle keeps the stored columns. The count is tested as well, so that a
    // buffer not yet sized for this rectangle still gets its Right + 1 items; they are indexed by
    // x itself, not by the distance from Left.
    if (AValue.Left == FOwnerScreenRect.Left && AValue.Right == FOwnerScreenRect.Right &&
        AValue.Top == FOwnerScreenRect.Top && AValue.Bottom == FOwnerScreenRect.Bottom &&
        FRedrawBuffer.Count() == AValue.Right + 1)
        return;
    FOwnerScreenRect = AValue;
    FRedrawBuffer.SetCount(AValue.Right + 1);
    FRedrawBuffer.ClearAll();
}

void TCustomBresenhamBuffered::Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples,
                                          bool AExactStartEndXCoordinates) {
    Initialise(AXstart, AXend, ANrSamples, AExactStartEndXCoordinates, true);
}

// Without AClearBuffer the stored columns of an earlier trace remain, and the new trace replaces
// only those it reaches. The restart is needed in both cases, to keep the two traces apart in
// Redraw.
void TCustomBresenhamBuffered::Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples,
                                          bool AExactStartEndXCoordinates, bool AClearBuffer) {
    TCustomBresenham::Initialise(AXstart, AXend, ANrSamples, AExactStartEndXCoordinates);
    if (AClearBuffer)
        FRedrawBuffer.ClearAll();
    FRedrawBuffer.Restart();
    FPrevX = kNoX;
    FPrevValue = 0;
    ResetColumn();
    FLastVisibleX = kNoX;
    FPrevColumnLast = NAN;
}

void TCustomBresenhamBuffered::ResetColumn() {
    FColumnMin = FColumnMax = FColumnFirst = NAN;
    FColumnStarted = false;
}

// Takes one sample at FX and moves FX on. Samples left of the rectangle are only remembered, so
// that the first visible one can be joined to the last of them when each sample has its own
// column.
void TCustomBresenhamBuffered::DrawSample(double AValue) {
    const int32_t x = FX;
    if (LeftOf(x)) {
        FPrevX = x;
        FPrevValue = AValue;
        Step();
        return;
    }
    if (RightOf(x)) {
        // Only the first sample beyond the right edge is drawn to; after it FPrevX itself lies to
        // the right and both branches are skipped. The end point goes into the last visible column
        // for Redraw.
        if (FPrevX != kNoX && !LeftOf(FPrevX) && !RightOf(FPrevX)) {
            LineTo(x, 1, AValue);
            TSampleRedrawData& previous = FRedrawBuffer.Items(FPrevX);
            previous.Xnext = x;
            previous.Ynext = AValue;
        } else if (FPrevX != kNoX && LeftOf(FPrevX)) {
            // The whole step jumps over the visible part.
            MoveTo(FPrevX, FPrevValue);
            LineTo(x, 1, AValue);
            // No visible column holds a sample here, so the line is parked in the leftmost item
            // without marking it valid. Redraw recognises it by Xprev and Xnext both being set.
            TSampleRedrawData& crossing = FRedrawBuffer.Items(FOwnerScreenRect.Left);
            crossing.Xprev = FPrevX;
            crossing.Yprev = FPrevValue;
            crossing.Xnext = x;
            crossing.Ynext = AValue;
        }
        FPrevX = x;
        FPrevValue = AValue;
        Step();
        return;
    }
    if (FXinc >= 1) {
        // The point outside the rectangle is stored with the column, because Redraw has no other
        // source for the slope of the line coming in.
        const bool fromLeft = FPrevX != kNoX && LeftOf(FPrevX);
        if (!PenKnown()) {
            if (FPrevX != kNoX)
                MoveTo(FPrevX, FPrevValue);
            else
                MoveTo(x, AValue);
        }
        LineTo(x, 1, AValue);
        FRedrawBuffer.SetXY(x, AValue, fromLeft ? FPrevX : kNoX, fromLeft ? FPrevValue : NAN);
        FLastVisibleX = x;
        FPrevX = x;
        FPrevValue = AValue;
        Step();
        return;
    }
    // Several samples per column: the column's extremes, then four pen operations when it is complete.
    if (!FColumnStarted) {
        FColumnFirst = AValue;
        FColumnMin = FColumnMax = AValue;
        FColumnStarted = true;
    } else {
        FColumnMin = std::min(FColumnMin, AValue);
        FColumnMax = std::max(FColumnMax, AValue);
    }
    // FXinc is 0 here, so FX stays on the column until FError reaches 0. With 400 centred samples
    // over 100 pixels FXrem2 is 200; a new column starts at -700 and its fourth sample brings
    // FError to 100, which completes it.
    FError += FXrem2;
    if (FError < 0)
        return;
    if (!PenKnown())
        MoveTo(x, FColumnFirst);
    // The order matters: join the previous column to the first value, draw the vertical extent,
    // then leave the pen on the last value, where the next column's line begins.
    LineTo(x, 1, FColumnFirst);
    MoveTo(x, FColumnMax);
    LineTo(x, 1, FColumnMin);
    MoveTo(x, AValue);
    FRedrawBuffer.SetXY(x, FColumnMin, FColumnMax, FColumnFirst, AValue);
    FPrevColumnLast = AValue;
    FLastVisibleX = x;
    ResetColumn();
    FPrevX = x;
    FPrevValue = AValue;
    // Step would add FXrem2 a second time, so its carry is done by hand.
    ++FX;
    FError -= FdB2;
}

void TCustomBresenhamBuffered::Draw(const double* ABuffer, int32_t AIndexStart, int32_t AIndexEnd) {
    if (AIndexEnd < AIndexStart)
        return;
    HP_ASSERT(AIndexEnd - AIndexStart + 1 <= FCntRemaining, "Too many data");
    for (int32_t i = AIndexStart; i <= AIndexEnd;) {
        // The samples that stay inside the open column only move its extremes: taken in one tight loop,
        // as DrawSample would take them one by one.
        if (FXinc < 1 && FColumnStarted && !LeftOf(FX) && !RightOf(FX)) {
            // The number of samples that leave FError below 0. At -500 with FXrem2 200 it is 499 /
            // 200 = 2, ending at -100; the next sample completes the column and has to go through
            // DrawSample. With FXrem2 0 only the supplied data limits the run.
            const int64_t room = FXrem2 > 0 ? (-1 - static_cast<int64_t>(FError)) / FXrem2 : INT64_MAX;
            const auto take = static_cast<int32_t>(std::min<int64_t>(room, AIndexEnd - i + 1));
            if (take > 0) {
                double low = FColumnMin, high = FColumnMax;
                for (const double* value = ABuffer + i; value != ABuffer + i + take; ++value) {
                    // The running extreme comes first in min and max, as in DrawSample, so a NaN
                    // sample after the column's first leaves it unchanged.
                    low = std::min(low, *value);
                    high = std::max(high, *value);
                }
                FColumnMin = low;
                FColumnMax = high;
                FError += static_cast<int32_t>(static_cast<int64_t>(take) * FXrem2);
                FCntRemaining -= take;
                i += take;
                continue;
            }
        }
        DrawSample(ABuffer[i]);
        --FCntRemaining;
        ++i;
    }
}

// Replays the columns from left to right with the pen operations of DrawSample. penKnown tells
// whether an earlier column of the same sequence left the pen where this one should start.
void TCustomBresenhamBuffered::Redraw() {
    try {
        bool penKnown = false;
        for (int32_t x = 0; x < FRedrawBuffer.Count(); ++x) {
            const TSampleRedrawData& item = FRedrawBuffer.Items(x);
            if (!item.ValidData) {
                if (item.Xprev != kNoX && item.Xnext != kNoX) {
                    MoveTo(item.Xprev, item.Yprev);
                    LineTo(item.Xnext, 1, item.Ynext);
                }
                continue;
            }
            if (item.FirstInSequence)
                penKnown = false;
            if (item.ElementType == 1) {
                if (item.Xprev != kNoX)
                    MoveTo(item.Xprev, item.Yprev);
                else if (!penKnown)
                    MoveTo(item.X, item.Ymin);
                LineTo(item.X, 1, item.Ymin);
            } else {
                if (!penKnown)
                    MoveTo(item.X, item.Yfirst);
                LineTo(item.X, 1, item.Yfirst);
                MoveTo(item.X, item.Ymax);
                LineTo(item.X, 1, item.Ymin);
                MoveTo(item.X, item.Ylast);
            }
            penKnown = true;
            if (item.Xnext != kNoX)
                LineTo(item.Xnext, 1, item.Ynext);
        }
    } catch (const std::exception& e) {
        // A repaint that fails leaves what was drawn.
        ApplicationLog().LogWarning(std::string("The trace could not be redrawn: ") + e.what(),
                                    kLogLevelWarning);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TCustomBresenhamSiestaTypeHypnogram

int32_t TCustomBresenhamSiestaTypeHypnogram::ValueToLevel(double AValue) const {
    // Written as a negated range test so that NaN also counts as unscored.
    if (!(AValue >= 0 && AValue <= 9))
        return kUnscoredLevel;
    const TSleepStage* stage = SleepStageOfIndex(static_cast<int32_t>(std::round(AValue)));
    return stage ? HypnogramLevel(stage->Code) : kUnscoredLevel;
}

// REM differs from the other levels only in the second argument of LineTo, 5 instead of 1.
void TCustomBresenhamSiestaTypeHypnogram::DrawREM(int32_t AX, double ALevel) {
    LineTo(AX, 5, ALevel);
}

bool TCustomBresenhamSiestaTypeHypnogram::Jumps(double AFrom, double ATo) const {
    if (AFrom == ATo)
        return false;
    return (FJumpOnMovement && (AFrom == kMovementLevel || ATo == kMovementLevel)) ||
           (FJumpOnUnscored && (AFrom == kUnscoredLevel || ATo == kUnscoredLevel));
}

// Draws the horizontal part up to AX and expects the pen to be at ALevel already.
void TCustomBresenhamSiestaTypeHypnogram::Segment(int32_t AX, double ALevel) {
    if (ALevel == kREMLevel)
        DrawREM(AX, ALevel);
    else
        LineTo(AX, 1, ALevel);
}

// Draws the vertical part at AX. A jump only moves the pen, so movement or unscored epochs are not
// tied to the stages beside them.
void TCustomBresenhamSiestaTypeHypnogram::Change(int32_t AX, double AFrom, double ATo) {
    if (AFrom == ATo)
        return;
    if (Jumps(AFrom, ATo))
        MoveTo(AX, ATo);
    else
        LineTo(AX, 1, ATo);
}

// The sample budget stays at ANrSamples; only the spacing is recomputed. With exact ends, 4 epochs
// from 0 to 100 start at 0, 25, 50 and 75, and FX stands at 100 after the last one for the closing
// step in Draw.
void TCustomBresenhamSiestaTypeHypnogram::Initialise(int32_t AXstart, int32_t AXend, int32_t ANrSamples,
                                                     bool AExactStartEndXCoordinates, bool AClearBuffer) {
    TCustomBresenhamBuffered::Initialise(AXstart, AXend, ANrSamples, AExactStartEndXCoordinates,
                                         AClearBuffer);
    // One more point than samples, so the last sample's segment reaches the end.
    if (FDrawAsHypnogram)
        InitialiseSteps(AXstart, AXend, ANrSamples + 1, AExactStartEndXCoordinates);
    FStarted = false;
    FLastLevel = NAN;
}

// A level applies from its own x onwards, so each sample first extends the previous level to x and
// then changes to the new one. FLastLevel carries that previous level between samples and between
// Draw calls.
void TCustomBresenhamSiestaTypeHypnogram::HypnogramSample(double ALevel) {
    const int32_t x = FX;
    if (LeftOf(x)) {
        FPrevX = x;
        FPrevValue = ALevel;
        FLastLevel = ALevel;
        Step();
        return;
    }
    if (RightOf(x)) {
        // The level in force runs on past the right edge. If nothing was visible yet, the line
        // starts at the last sample left of the rectangle and crosses it.
        if (FStarted || (FPrevX != kNoX && LeftOf(FPrevX))) {
            if (!FStarted)
                MoveTo(FPrevX, FPrevValue);
            Segment(x, FLastLevel);
        }
        FPrevX = x;
        FPrevValue = ALevel;
        FLastLevel = ALevel;
        Step();
        return;
    }
    if (FXinc >= 1) {
        if (!FStarted) {
            if (FPrevX != kNoX) {
                // The previous level runs in from the left of the rectangle.
                MoveTo(FPrevX, FLastLevel);
                Segment(x, FLastLevel);
                Change(x, FLastLevel, ALevel);
            } else {
                MoveTo(x, ALevel);
            }
            FStarted = true;
        } else {
            Segment(x, FLastLevel);
            Change(x, FLastLevel, ALevel);
        }
        FRedrawBuffer.SetXY(x, ALevel, kNoX, NAN);
        FLastVisibleX = x;
        FPrevX = x;
        FPrevValue = ALevel;
        FLastLevel = ALevel;
        Step();
        return;
    }
    // Several epochs per column.
    if (!FColumnStarted) {
        FColumnFirst = ALevel;
        FColumnMin = FColumnMax = ALevel;
        FColumnStarted = true;
        FColumnLevels = 0;
    } else {
        FColumnMin = std::min(FColumnMin, ALevel);
        FColumnMax = std::max(FColumnMax, ALevel);
    }
    // One bit per level present in the column. The extremes alone could not tell which levels
    // remain once movement and unscored are taken out.
    FColumnLevels |= static_cast<uint16_t>(1u << static_cast<int32_t>(ALevel));
    FError += FXrem2;
    if (FError < 0)
        return;
    FRedrawBuffer.SetXY(x, FColumnMin, FColumnMax, FColumnFirst, ALevel);
    const double previous = std::isnan(FLastLevel) ? FColumnFirst : FLastLevel;
    if (!FStarted) {
        MoveTo(FPrevX != kNoX ? FPrevX : x, previous);
        FStarted = true;
    }
    Segment(x, previous);
    if (FColumnMin == FColumnMax) {
        Change(x, previous, FColumnMin);
        // After a jump the pen has only been moved, so this line to the same point is what marks
        // the column.
        LineTo(x, 1, FColumnMin);
    } else {
        // Unscored and movement epochs are marked as dots and left out of the column's line.
        uint16_t levels = FColumnLevels;
        if (FJumpOnUnscored && FColumnMax == kUnscoredLevel) {
            MoveTo(x, kUnscoredLevel);
            LineTo(x, 1, kUnscoredLevel);
            levels &= static_cast<uint16_t>(~(1u << kUnscoredLevel));
        }
        if (FJumpOnMovement && FColumnMin == kMovementLevel) {
            MoveTo(x, kMovementLevel);
            LineTo(x, 1, kMovementLevel);
            levels &= static_cast<uint16_t>(~(1u << kMovementLevel));
        }
        if (levels != 0) {
            // Finds the lowest and highest remaining level; both loops end because at least one
            // bit is set. Levels 2 and 4 give the mask 20, so low becomes 2 and high 4.
            int32_t low = 0, high = kUnscoredLevel;
            while (!(levels & (1u << low)))
                ++low;
            while (!(levels & (1u << high)))
                --high;
            // The column's stroke meets the incoming level only if that lies between low and high.
            // Coming from 6 with low 2 and high 4, a line from 6 to 4 closes the gap first.
            if (previous < low || previous > high) {
                MoveTo(x, previous);
                LineTo(x, 1, previous < low ? low : high);
            }
            MoveTo(x, low);
            LineTo(x, 1, high);
        }
        // The next column's horizontal part starts from the last epoch's level, not from the end
        // of the stroke.
        MoveTo(x, ALevel);
    }
    FLastLevel = std::isnan(ALevel) ? FColumnFirst : ALevel;
    FLastVisibleX = x;
    ResetColumn();
    FPrevX = x;
    FPrevValue = FLastLevel;
    ++FX;
    FError -= FdB2;
}

void TCustomBresenhamSiestaTypeHypnogram::Draw(const double* ABuffer, int32_t AIndexStart,
                                               int32_t AIndexEnd) {
    if (!FDrawAsHypnogram) {
        TCustomBresenhamBuffered::Draw(ABuffer, AIndexStart, AIndexEnd);
        return;
    }
    if (AIndexEnd < AIndexStart)
        return;
    HP_ASSERT(AIndexEnd - AIndexStart + 1 <= FCntRemaining, "Too many data");
    for (int32_t i = AIndexStart; i <= AIndexEnd; ++i) {
        HypnogramSample(ValueToLevel(ABuffer[i]));
        // Needs the budget to reach exactly 0, so the closing step is drawn only once all
        // announced epochs have arrived.
        if (--FCntRemaining == 0 && !std::isnan(FLastLevel) && FStarted) {
            // The closing step: the last level runs to the extra end point.
            const int32_t end = std::min(FX, FOwnerScreenRect.Right);
            if (end > FLastPenPosition.X)
                Segment(end, FLastLevel);
        }
    }
}

void TCustomBresenhamSiestaTypeHypnogram::Redraw() {
    if (!FDrawAsHypnogram) {
        TCustomBresenhamBuffered::Redraw();
        return;
    }
    try {
        // The level that runs into the next column, in the role FLastLevel has while drawing.
        double last = NAN;
        for (int32_t x = 0; x < FRedrawBuffer.Count(); ++x) {
            const TSampleRedrawData& item = FRedrawBuffer.Items(x);
            if (!item.ValidData)
                continue;
            if (std::isnan(last) || item.FirstInSequence) {
                MoveTo(item.X, item.Yfirst);
                last = item.Yfirst;
            }
            Segment(item.X, last);
            if (item.ElementType == 1) {
                Change(item.X, last, item.Ymin);
            } else {
                // The buffer keeps a column's extremes but not its set of levels, so a mixed
                // column is repeated as one stroke, after which the pen returns to the last level.
                MoveTo(item.X, item.Ymin);
                LineTo(item.X, 1, item.Ymax);
                MoveTo(item.X, item.Ylast);
            }
            last = item.Ylast;
        }
    } catch (const std::exception& e) {
        // A repaint that fails leaves what was drawn.
        ApplicationLog().LogWarning(std::string("The trace could not be redrawn: ") + e.what(),
                                    kLogLevelWarning);
    }
}

} // namespace hypnova

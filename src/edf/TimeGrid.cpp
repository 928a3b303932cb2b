/*
 * Turns seconds into whole 100 ns ticks and back, and does the counting and dividing of times on
 * those integers. A time passes OnTimeGrid before ToTicks takes it; off the grid the functions
 * here hand it on as it is, refuse it or work on the floating value. TSampleClock refines the
 * ticks by the samples per record, so that one sample step is a whole number, and rounds and
 * saturates through SaturatedUnits. RecordHoldsTime stands apart and compares in 32-bit floats.
 */
#include "edf/TimeGrid.h"

#include <cmath>

#include "common/Exceptions.h"

namespace hypnova {

long double TicksToSeconds(TTicks ATicks) {
    // The tick count is exact in an extended value, so the quotient is the nearest value to the decimal.
    return static_cast<long double>(ATicks) / kTicksPerSecond;
}

long double SnapToTimeGrid(long double ASeconds) {
    return OnTimeGrid(ASeconds) ? TicksToSeconds(ToTicks(ASeconds)) : ASeconds;
}

long double TimeSpan(long double AFrom, long double ATo) {
    if (OnTimeGrid(AFrom) && OnTimeGrid(ATo))
        return TicksToSeconds(ToTicks(ATo) - ToTicks(AFrom));
    // Off the grid the plain difference carries NaN and infinities through to the caller.
    return ATo - AFrom;
}

int64_t WholeSteps(long double ASpan, long double AStep) {
    HP_ASSERT(OnTimeGrid(ASpan) && OnTimeGrid(AStep) && ToTicks(AStep) != 0, kAssertInvalidParameters);
    const TTicks span = ToTicks(ASpan);
    const TTicks step = ToTicks(AStep);
    const TTicks quotient = span / step;
    // Integer division truncates towards zero, so a quotient of mixed signs with a remainder is
    // one too high for a floor: -7 / 2 gives -3, and the floor is -4.
    return (span % step != 0 && (span < 0) != (step < 0)) ? quotient - 1 : quotient;
}

bool IsWholeMultiple(long double ASpan, long double AStep) {
    return OnTimeGrid(ASpan) && OnTimeGrid(AStep) && ToTicks(AStep) != 0 &&
           ToTicks(ASpan) % ToTicks(AStep) == 0;
}

namespace {

// Units beyond which a time is held as this: about 14 days at 65 536 samples per record, far more for the
// usual few hundred; differences of two such values still fit.
constexpr long double kUnitsLimit = 4e18L;

int64_t SaturatedUnits(long double AUnits) {
    if (!(AUnits < kUnitsLimit)) // NaN too
        return std::isnan(AUnits) ? 0 : static_cast<int64_t>(kUnitsLimit);
    if (AUnits <= -kUnitsLimit)
        return -static_cast<int64_t>(kUnitsLimit);
    // Half a unit is added away from zero before the cast truncates: 2.5 becomes 3 and -2.5
    // becomes -3.
    return static_cast<int64_t>(AUnits >= 0 ? AUnits + 0.5L : AUnits - 0.5L);
}

} // namespace

TSampleClock::TSampleClock(long double ARecordDuration, int32_t ASamplesPerRecord) {
    if (ASamplesPerRecord > 0 && ARecordDuration > 0 && ARecordDuration <= 86400 &&
        ToTicks(ARecordDuration) > 0) {
        FStep = ToTicks(ARecordDuration);
        FPerRecord = ASamplesPerRecord;
    }
}

int64_t TSampleClock::Bound(long double ASeconds) const {
    if (!OnTimeGrid(ASeconds))
        return SaturatedUnits(ASeconds * kTicksPerSecond * static_cast<long double>(FPerRecord));
    return SaturatedUnits(static_cast<long double>(ToTicks(ASeconds)) * static_cast<long double>(FPerRecord));
}

int64_t TSampleClock::Sample(long double ASeconds) const {
    return SaturatedUnits(ASeconds * kTicksPerSecond * static_cast<long double>(FPerRecord));
}

long double TSampleClock::Seconds(int64_t AUnits) const {
    return FPerRecord > 0 ? static_cast<long double>(AUnits) / kTicksPerSecond / FPerRecord
                          : static_cast<long double>(NAN);
}

int64_t TSampleClock::SamplesBefore(int64_t AFrom, int64_t ABound) const {
    if (FStep <= 0 || ABound <= AFrom)
        return 0;
    const int64_t span = ABound - AFrom;
    // Rounds up because the sample at AFrom counts too: with a step of 10, a bound at 25 has the
    // samples 0, 10 and 20 before it, a bound at 20 only 0 and 10.
    return span / FStep + (span % FStep != 0 ? 1 : 0);
}

bool RecordHoldsTime(long double ATime, long double AStart, long double ADuration) {
    if (!(ADuration > 0))
        return false;
    const auto t = static_cast<float>(ATime);
    const auto start = static_cast<float>(AStart);
    const auto end = static_cast<float>(AStart + ADuration);
    // For an end at 30 s the margin is 0.003 s, so 29.998 s already counts as the end and is left
    // to the next record.
    const bool onEnd =
        std::fabs(t - end) <= std::fmax(std::fmin(std::fabs(t), std::fabs(end)) * 1e-4f, 1e-4f);
    return start <= t && t <= end && !onEnd;
}

TTicks ClockTicksOf(TDateTime AValue) {
    return static_cast<TTicks>(std::llround(static_cast<long double>(AValue) * 86'400'000.0L)) *
           (kTicksPerSecond / 1000);
}

TDateTime DateTimeOf(TTicks AValue) {
    return static_cast<TDateTime>(static_cast<long double>(AValue) / kTicksPerDay);
}

} // namespace hypnova

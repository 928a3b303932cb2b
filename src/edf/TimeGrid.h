// The rules by which the program compares two times (seconds from the file start). There are three, each
// for its own reason, and every comparison of times goes through one of them by name:
//
// 1. The analyses' grid. Onsets and durations are written in the file as decimals; held as binary floating
//    point they are a little off, so "exactly 5 s after the end" could fail by 1e-13 s depending on the
//    digits of the onset. Every comparison and every difference that decides a count therefore takes a
//    time to the nearest tick of 100 ns (as EDFlib holds onsets) and compares ticks as integers. Times
//    written with up to seven decimals compare exactly as written; a sum such as "end + 5 s" is formed
//    first and then taken to the grid, which is exact for such times. Differences are taken on the grid
//    too, so a duration does not depend on where in the night it lies. (SameTime, TimeBefore, TimeSpan...)
// 2. The recorded times' tolerance. The annotation list and the records of a file order and identify the
//    times as parsed, equal within max(min(|a|, |b|) x 1e-16, 1e-16) s: the format's sort rule, so that the
//    last bit of a parse never splits two onsets written alike. Record continuity allows five times that,
//    for the sums of record durations. (SameRecordedTime, RecordedTimeBefore, RecordFollows...)
// 3. A record's span in single precision. Which data record holds an onset is decided on 32-bit floats,
//    the record's end excluded within 1e-4 (relative), so an onset written on a record's end belongs to the
//    next record whatever its digits. (RecordHoldsTime)
// And the held order: where a sorted list is searched or values are sorted, times are compared as held,
// bit for bit, which is the strict order sorting and binary search need. (HeldTimeBefore)
//
// NaN compares unordered (every test below is false for it), as the floating-point operators do. Times
// beyond about 29 000 years, and infinities, are compared as they are.
#pragma once

#include <compare>
#include <cstdint>

#include "common/DateTime.h"
#include "common/RealMath.h"

namespace hypnova {

using TTicks = int64_t;
inline constexpr TTicks kTicksPerSecond = 10'000'000;
inline constexpr TTicks kTicksPerDay = 86'400 * kTicksPerSecond;

// Half the int64 range in seconds, so that the difference of two times on the grid fits as well (about
// 14 600 years).
inline constexpr long double kTimeGridLimitSeconds = 4.6e11L;

// Whether the time lies within the range the grid holds; false for NaN and infinities.
inline bool OnTimeGrid(long double ASeconds) {
    return ASeconds < kTimeGridLimitSeconds && ASeconds > -kTimeGridLimitSeconds;
}
// The nearest tick, half away from zero; only for times OnTimeGrid. Below 2^62 ticks adding one half is
// exact, so the truncation rounds correctly (and much faster than roundl, on the analyses' hot path).
inline TTicks ToTicks(long double ASeconds) {
    const long double ticks = ASeconds * kTicksPerSecond;
    const long double half = ticks >= 0 ? ticks + 0.5L : ticks - 0.5L;
#if defined(__x86_64__) && !defined(__SSE3__) && (defined(__GNUC__) || defined(__clang__))
    // Without SSE3 a truncating conversion from the x87 register switches the rounding mode twice, which
    // stalls the pipeline; storing in the current mode and stepping to the truncation does not. The stored
    // integer is within one of the value in any rounding mode.
    TTicks whole;
    __asm__("fistpll %0" : "=m"(whole) : "t"(half) : "st");
    if (half >= 0 ? static_cast<long double>(whole) > half : static_cast<long double>(whole) < half)
        whole += half >= 0 ? -1 : 1;
    return whole;
#else
    return static_cast<TTicks>(half);
#endif
}
long double TicksToSeconds(TTicks ATicks);
// A date and time as ticks since 30 December 1899 0:00 (TDateTime's day 0): exact, unlike a day count in
// floating point. From a TDateTime to the nearest millisecond, as TDateTime holds them.
TTicks ClockTicksOf(TDateTime AValue);
TDateTime DateTimeOf(TTicks AValue);
// The time on the grid; NaN, infinities and times off the grid's range unchanged.
long double SnapToTimeGrid(long double ASeconds);

inline std::partial_ordering CompareTimes(long double A, long double B) {
    // Times more than two ticks apart keep their order on the grid; only near ones are taken to ticks.
    constexpr long double kTwoTicks = 2.0L / kTicksPerSecond;
    const long double difference = B - A;
    if (difference > kTwoTicks)
        return std::partial_ordering::less;
    if (difference < -kTwoTicks)
        return std::partial_ordering::greater;
    if (OnTimeGrid(A) && OnTimeGrid(B))
        return ToTicks(A) <=> ToTicks(B);
    return A <=> B;
}
inline bool SameTime(long double A, long double B) {
    return CompareTimes(A, B) == 0;
}
inline bool TimeBefore(long double A, long double B) {
    return CompareTimes(A, B) < 0;
}
inline bool TimeAtOrBefore(long double A, long double B) {
    return CompareTimes(A, B) <= 0;
}
// ATime in the closed range [AFrom, ATo].
inline bool TimeIn(long double ATime, long double AFrom, long double ATo) {
    return TimeAtOrBefore(AFrom, ATime) && TimeAtOrBefore(ATime, ATo);
}
// An event [AStart, AEnd] wholly in the period [ATstart, ATend], both bounds included.
inline bool WhollyInPeriod(long double AStart, long double AEnd, long double ATstart, long double ATend) {
    return TimeAtOrBefore(ATstart, AStart) && TimeAtOrBefore(AEnd, ATend);
}
// Two closed intervals share at least one instant.
inline bool IntervalsOverlap(long double AStart1, long double AEnd1, long double AStart2, long double AEnd2) {
    return TimeAtOrBefore(AStart1, AEnd2) && TimeAtOrBefore(AStart2, AEnd1);
}

// ATo - AFrom, taken on the grid: the same for the same decimals wherever they lie. NaN when either is NaN.
long double TimeSpan(long double AFrom, long double ATo);
// floor(ASpan / AStep) on the grid, for times OnTimeGrid and a step of at least one tick.
int64_t WholeSteps(long double ASpan, long double AStep);
// Whether ASpan is a whole multiple of AStep on the grid (AStep at least one tick).
bool IsWholeMultiple(long double ASpan, long double AStep);

// --- 2. The recorded times' tolerance --------------------------------------------------------------------

// Equal within AFactor times the format's tolerance.
inline bool SameRecordedTime(long double A, long double B, long double AFactor = 1) {
    return SameValueTolerant(A, B, AFactor);
}
// -1, 0 or 1, with equality as in SameRecordedTime: the annotation list's order.
inline int CompareRecordedTimes(long double A, long double B) {
    return CompareValueTolerant(A, B);
}
inline bool RecordedTimeBefore(long double A, long double B, long double AFactor = 1) {
    return A < B && !SameRecordedTime(A, B, AFactor);
}
inline bool RecordedTimeAtOrBefore(long double A, long double B, long double AFactor = 1) {
    return A < B || SameRecordedTime(A, B, AFactor);
}
// A record that starts where the one before it ends: ANext = APrevious + ADuration within AFactor times the
// tolerance.
inline bool RecordFollows(long double ANext, long double APrevious, long double ADuration,
                          long double AFactor = 1) {
    return SameRecordedTime(ANext, APrevious + ADuration, AFactor);
}

// --- 3. A record's span in single precision -------------------------------------------------------------

// Whether the record [AStart, AStart + ADuration) holds ATime, on 32-bit floats; false for a duration that
// is not positive.
bool RecordHoldsTime(long double ATime, long double AStart, long double ADuration);

// --- 4. A signal's sample times -------------------------------------------------------------------------

// The times of a signal's samples, exactly. A stretch of contiguous records starts on the grid, and its
// sample k lies k x (record duration / samples per record) later: at 3 Hz or 2.5 Hz that step is no binary
// fraction, so summing it in floating point puts a sample that lies on a bound on either side. The clock
// holds a time as a whole number of units of 1 / (ticks per second x samples per record) s, in which the
// step is the record duration in ticks and a bound on the grid is a whole number too. A time read from
// the recording (a little off) is taken to the nearest unit, which is exact while the reading is within
// half a unit, i.e. for up to about 20 000 samples per record at the read times' 1 ps.
class TSampleClock {
public:
    // Not Valid for a record duration below one tick or beyond a day, or no samples per record.
    TSampleClock(long double ARecordDuration, int32_t ASamplesPerRecord);
    bool Valid() const { return FStep > 0; }
    // Units from one sample to the next.
    int64_t Step() const { return FStep; }
    // A bound: the time on the grid, in units (saturated far beyond any recording).
    int64_t Bound(long double ASeconds) const;
    // A sample read at about ASeconds: the nearest unit.
    int64_t Sample(long double ASeconds) const;
    long double Seconds(int64_t AUnits) const;
    // How many samples from the one at AFrom lie before ABound (0 when it is at or after it).
    int64_t SamplesBefore(int64_t AFrom, int64_t ABound) const;

private:
    int64_t FStep = 0;
    int64_t FPerRecord = 0;
};

// --- The held order --------------------------------------------------------------------------------------

inline bool HeldTimeBefore(long double A, long double B) {
    return A < B;
}
inline bool HeldTimeAtOrBefore(long double A, long double B) {
    return A <= B;
}
// The same value bit for bit (NaN never): whether a setter changes anything.
inline bool SameHeldTime(long double A, long double B) {
    return A == B;
}

} // namespace hypnova

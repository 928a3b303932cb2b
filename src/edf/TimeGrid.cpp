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
    return ATo - AFrom;
}

int64_t WholeSteps(long double ASpan, long double AStep) {
    HP_ASSERT(OnTimeGrid(ASpan) && OnTimeGrid(AStep) && ToTicks(AStep) != 0, kAssertInvalidParameters);
    const TTicks span = ToTicks(ASpan);
    const TTicks step = ToTicks(AStep);
    const TTicks quotient = span / step;
    return (span % step != 0 && (span < 0) != (step < 0)) ? quotient - 1 : quotient;
}

bool IsWholeMultiple(long double ASpan, long double AStep) {
    return OnTimeGrid(ASpan) && OnTimeGrid(AStep) && ToTicks(AStep) != 0 &&
           ToTicks(ASpan) % ToTicks(AStep) == 0;
}

bool RecordHoldsTime(long double ATime, long double AStart, long double ADuration) {
    if (!(ADuration > 0))
        return false;
    const auto t = static_cast<float>(ATime);
    const auto start = static_cast<float>(AStart);
    const auto end = static_cast<float>(AStart + ADuration);
    const bool onEnd =
        std::fabs(t - end) <= std::fmax(std::fmin(std::fabs(t), std::fabs(end)) * 1e-4f, 1e-4f);
    return start <= t && t <= end && !onEnd;
}

} // namespace hypnova

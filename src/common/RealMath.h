// Rounding and the tolerant comparison of extended values.
#pragma once

#include <cmath>
#include <cstdint>

namespace hypnova {

// Rounds half away from zero.
inline int64_t Round(long double AValue) {
    return static_cast<int64_t>(std::roundl(AValue));
}

// Rounds toward zero.
inline int64_t Trunc(long double AValue) {
    return static_cast<int64_t>(std::truncl(AValue));
}

inline constexpr long double kSameValueTolerance = 1e-16L;

// Equal when |A - B| <= max(min(|A|, |B|) * t, t), t = 1e-16 times AFactor.
inline bool SameValueTolerant(long double A, long double B, long double AFactor = 1) {
    const long double tolerance = kSameValueTolerance * AFactor;
    // The maximum as two comparisons: fmin and fmax are library calls for long double, and the annotation
    // list's order makes this test by the million. A NaN difference passes neither.
    const long double difference = std::fabs(A - B);
    if (difference <= tolerance)
        return true;
    const long double smaller = std::fabs(A) < std::fabs(B) ? std::fabs(A) : std::fabs(B);
    return difference <= smaller * tolerance;
}

// -1, 0 or 1, with equality as in SameValueTolerant.
inline int CompareValueTolerant(long double A, long double B) {
    if (SameValueTolerant(A, B))
        return 0;
    return A < B ? -1 : 1;
}

} // namespace hypnova

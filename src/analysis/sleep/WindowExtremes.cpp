#include "analysis/sleep/WindowExtremes.h"

#include <algorithm>
#include <numeric>

namespace hypnova {

namespace {

// Samples per block: a window covering a block whole takes the block's extreme.
constexpr int64_t kBlock = 64;

// The index of the first sample at or after ATime, of samples at AFirst + i x AStep (clamped to >= 0).
int64_t FirstAtOrAfter(int64_t ATime, int64_t AFirst, int64_t AStep) {
    if (ATime <= AFirst)
        return 0;
    const int64_t span = ATime - AFirst;
    return span / AStep + (span % AStep != 0 ? 1 : 0);
}

// The index of the last sample at or before ATime (-1 when none).
int64_t LastAtOrBefore(int64_t ATime, int64_t AFirst, int64_t AStep) {
    return ATime < AFirst ? -1 : (ATime - AFirst) / AStep;
}

// The extreme of AValues[AFrom, ATo), kNoSample for none; branch-free, so the loops vectorise.
int32_t Extreme(const int32_t* AValues, int64_t AFrom, int64_t ATo, bool AHighest) {
    constexpr int32_t kNone = TWindowExtremes::kNoSample;
    if (AHighest) { // a left-out sample is the lowest int, which never wins
        int32_t result = kNone;
        for (int64_t i = AFrom; i < ATo; ++i)
            result = std::max(result, AValues[i]);
        return result;
    }
    constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
    int32_t result = kHighest;
    for (int64_t i = AFrom; i < ATo; ++i)
        result = std::min(result, AValues[i] == kNone ? kHighest : AValues[i]);
    return result == kHighest ? kNone : result;
}

} // namespace

TWindowExtremes::TWindowExtremes(const std::vector<TWindow>& AWindows, bool AHighest)
    : FWindows(AWindows), FOrder(AWindows.size()), FResults(AWindows.size(), kNoSample), FHighest(AHighest) {
    std::iota(FOrder.begin(), FOrder.end(), size_t{0});
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](size_t A, size_t B) { return FWindows[A].From < FWindows[B].From; });
}

int32_t TWindowExtremes::Better(int32_t A, int32_t B) const {
    if (A == kNoSample)
        return B;
    if (B == kNoSample)
        return A;
    return FHighest ? std::max(A, B) : std::min(A, B);
}

void TWindowExtremes::Take(size_t AWindow, int32_t AValue) {
    FResults[AWindow] = Better(FResults[AWindow], AValue);
}

void TWindowExtremes::Add(const int32_t* AValues, int64_t ACount, int64_t AFirst, int64_t AStep) {
    if (ACount <= 0 || AStep <= 0)
        return;
    for (int64_t begin = 0; begin < ACount; begin += kBlock) {
        const int64_t end = std::min(ACount, begin + kBlock);
        const int64_t firstTime = AFirst + begin * AStep, lastTime = AFirst + (end - 1) * AStep;
        while (FNext < FOrder.size() && FWindows[FOrder[FNext]].From <= lastTime)
            FOpen.push_back(FOrder[FNext++]);
        if (FOpen.empty())
            continue;
        bool blockKnown = false;
        int32_t blockExtreme = kNoSample;
        for (size_t k = 0; k < FOpen.size();) {
            const size_t w = FOpen[k];
            const TWindow& window = FWindows[w];
            if (window.To < firstTime || window.To < window.From) { // passed, or empty
                FOpen[k] = FOpen.back();
                FOpen.pop_back();
                continue;
            }
            ++k;
            if (window.From <= firstTime && window.To >= lastTime) {
                if (!blockKnown) {
                    blockExtreme = Extreme(AValues, begin, end, FHighest);
                    blockKnown = true;
                }
                Take(w, blockExtreme);
                continue;
            }
            const int64_t from = std::max(begin, FirstAtOrAfter(window.From, AFirst, AStep));
            const int64_t to = std::min(end - 1, LastAtOrBefore(window.To, AFirst, AStep));
            Take(w, Extreme(AValues, from, to + 1, FHighest));
        }
    }
}

} // namespace hypnova

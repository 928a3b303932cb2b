// The highest or lowest sample of many time windows of one signal, found in a single pass over it: the
// windows wait sorted by their start, the samples arrive in time order, and a block of samples that a
// window covers whole is answered by the block's own extreme, so a sample costs about one comparison
// whatever the number of windows that hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace hypnova {

class TWindowExtremes {
public:
    // A sample to leave out, and the answer of a window that held no sample.
    static constexpr int32_t kNoSample = std::numeric_limits<int32_t>::min();

    // Closed windows [From, To] in the units of the sample times; AHighest: the maximum, else the minimum.
    struct TWindow {
        int64_t From = 0, To = 0;
    };
    TWindowExtremes(const std::vector<TWindow>& AWindows, bool AHighest);

    // ACount samples, the first at AFirst and each AStep (> 0) after the one before; every call's samples
    // follow those of the call before in time.
    void Add(const int32_t* AValues, int64_t ACount, int64_t AFirst, int64_t AStep);
    // The extreme of window AIndex (in the order given), kNoSample where it held none.
    int32_t Result(size_t AIndex) const { return FResults[AIndex]; }
    size_t Count() const { return FResults.size(); }

private:
    int32_t Better(int32_t A, int32_t B) const;
    void Take(size_t AWindow, int32_t AValue);

    std::vector<TWindow> FWindows;
    std::vector<size_t> FOrder; // by start
    size_t FNext = 0;           // the first window in FOrder not yet open
    std::vector<size_t> FOpen;
    std::vector<int32_t> FResults;
    bool FHighest;
};

} // namespace hypnova

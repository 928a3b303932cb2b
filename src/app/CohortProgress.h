// The progress line of a batch where someone watches it: done / total, the rate, the time left; rewritten in
// place, ended by a line break after the last.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace hypnova {

// "3/10 recordings, 1.5/s, 00:00:05 left" after ASeconds.
std::string ProgressText(size_t ADone, size_t ATotal, double ASeconds);

class TProgressLine {
public:
    explicit TProgressLine(std::ostream& AOut);
    void operator()(size_t ADone, size_t ATotal);

private:
    std::ostream& FOut;
    std::chrono::steady_clock::time_point FStarted;
};

} // namespace hypnova

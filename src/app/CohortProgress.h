// Standard error of a batch: the lines it writes there and its progress line. On a terminal the progress is
// one line rewritten in place with '\r'; every other line is written on a line of its own, the progress
// cleared before it and drawn again after. Elsewhere (a pipe, a log file) the progress is a plain line now
// and then.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

namespace hypnova {

// "3/10 recordings, 1.5/s, 00:00:05 left" after ASeconds.
std::string ProgressText(size_t ADone, size_t ATotal, double ASeconds);

class TStderrWriter {
public:
    TStderrWriter(std::ostream& AOut, bool ATerminal);
    TStderrWriter(const TStderrWriter&) = delete;
    TStderrWriter& operator=(const TStderrWriter&) = delete;

    bool Terminal() const { return FTerminal; }
    // A line; its break is added.
    void Line(std::string_view AText);
    // Runs AWrite, which writes whole lines to stderr by other means (stdio), with the progress cleared.
    void Aside(const std::function<void()>& AWrite);
    // On a terminal: the progress in place of the one shown, its line ended when ALast. Elsewhere a line.
    void Progress(const std::string& AText, bool ALast);

private:
    // Blanks the progress shown and returns to the start of its line; answers what was shown.
    std::string Clear();
    void Redraw(const std::string& AShown);

    std::mutex FLock; // the log's console lines may come from another thread
    std::ostream& FOut;
    const bool FTerminal;
    std::string FShown; // the progress on the screen, its line not ended
};

// The writer of the process over std::cerr, a terminal when stderr is one.
TStderrWriter& StandardError();

// The progress after each recording: on a terminal after every one; elsewhere after the one that completes
// each tenth of the batch, after one that ends 10 s or more since the last line, and after the last.
class TProgressLine {
public:
    explicit TProgressLine(TStderrWriter& AOut);
    void operator()(size_t ADone, size_t ATotal);
    // The same at ASeconds since the start.
    void Show(size_t ADone, size_t ATotal, double ASeconds);

private:
    TStderrWriter* FOut;
    std::chrono::steady_clock::time_point FStarted;
    size_t FLineDone = 0;    // the count of the last line written
    double FLineSeconds = 0; // and its time
};

} // namespace hypnova

/*
 * Turns counts of finished recordings into a rate and a time left, and lets that text share one
 * stream with ordinary lines. TProgressLine decides whether an update is due and hands the text to
 * TStderrWriter, which keeps in FShown what stands on the screen so that it can be blanked and
 * drawn again. Clear and Redraw take no lock themselves; their callers hold FLock.
 */
#include "app/CohortProgress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "common/Format.h"

namespace hypnova {

namespace {

constexpr double kLineSeconds = 10; // the longest wait between two plain progress lines
constexpr size_t kLineSteps = 10;   // and a line at each tenth of the batch

// Negative times count as 0 and fractions are cut off: 3725.9 gives 01:02:05. Hours do not wrap at
// 24.
std::string Clock(double ASeconds) {
    const auto whole = static_cast<int64_t>(std::max(ASeconds, 0.0));
    return Format("%.2d:%.2d:%.2d", {whole / 3600, whole / 60 % 60, whole % 60});
}

} // namespace

std::string ProgressText(size_t ADone, size_t ATotal, double ASeconds) {
    // With no time passed or nothing done the rate is 0 and the time left shows as zero, so
    // nothing is divided by 0. 4 of 10 after 2 s give 2.0/s and 6 / 2 = 3 s left. ADone must not
    // exceed ATotal, as the subtraction is unsigned.
    const double rate = ASeconds > 0 ? static_cast<double>(ADone) / ASeconds : 0;
    return Format("%d/%d recordings, ", {static_cast<int64_t>(ADone), static_cast<int64_t>(ATotal)}) +
           FloatToStrF(rate, TFloatFormat::ffFixed, 15, 1) + "/s, " +
           Clock(rate > 0 ? static_cast<double>(ATotal - ADone) / rate : 0) + " left";
}

// --- TStderrWriter ---------------------------------------------------------------------------------------

TStderrWriter::TStderrWriter(std::ostream& AOut, bool ATerminal) : FOut(AOut), FTerminal(ATerminal) {}

std::string TStderrWriter::Clear() {
    std::string shown;
    shown.swap(FShown);
    // Spaces rather than an erase sequence: any terminal takes them.
    if (!shown.empty())
        FOut << '\r' << std::string(shown.size(), ' ') << '\r';
    return shown;
}

void TStderrWriter::Redraw(const std::string& AShown) {
    // A progress drawn meanwhile (by AWrite of Aside) stands.
    if (!AShown.empty() && FShown.empty()) {
        FOut << AShown;
        FShown = AShown;
    }
    FOut.flush();
}

void TStderrWriter::Line(std::string_view AText) {
    const std::lock_guard lock(FLock);
    const std::string shown = Clear();
    FOut << AText << '\n';
    Redraw(shown);
}

void TStderrWriter::Aside(const std::function<void()>& AWrite) {
    // Not locked while AWrite runs: what it logs comes back through Line.
    std::string shown;
    {
        const std::lock_guard lock(FLock);
        shown = Clear();
        // The blanking must reach the screen before AWrite, which writes past this stream's
        // buffer.
        FOut.flush();
    }
    AWrite();
    const std::lock_guard lock(FLock);
    Redraw(shown);
}

void TStderrWriter::Progress(const std::string& AText, bool ALast) {
    const std::lock_guard lock(FLock);
    if (!FTerminal) {
        FOut << AText << '\n' << std::flush;
        return;
    }
    // A shorter text than the one shown blanks the rest.
    FOut << '\r' << AText
         << std::string(FShown.size() > AText.size() ? FShown.size() - AText.size() : 0, ' ');
    if (ALast) {
        FOut << '\n';
        FShown.clear();
    } else {
        FShown = AText;
    }
    FOut.flush();
}

TStderrWriter& StandardError() {
    static TStderrWriter writer(std::cerr, ::isatty(STDERR_FILENO) != 0);
    return writer;
}

// --- TProgressLine ---------------------------------------------------------------------------------------

TProgressLine::TProgressLine(TStderrWriter& AOut) : FOut(&AOut), FStarted(std::chrono::steady_clock::now()) {}

void TProgressLine::operator()(size_t ADone, size_t ATotal) {
    Show(ADone, ATotal, std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count());
}

void TProgressLine::Show(size_t ADone, size_t ATotal, double ASeconds) {
    const bool last = ADone >= ATotal;
    // The integer division gives the tenth reached: of 25 recordings, 2 give 20 / 25 = 0 and 3
    // give 30 / 25 = 1, so the third writes a line. A total of 0 counts as last and never gets to
    // the division.
    if (!FOut->Terminal() && !last && ADone * kLineSteps / ATotal == FLineDone * kLineSteps / ATotal &&
        ASeconds - FLineSeconds < kLineSeconds)
        return;
    FLineDone = ADone;
    FLineSeconds = ASeconds;
    FOut->Progress(ProgressText(ADone, ATotal, ASeconds), last);
}

} // namespace hypnova

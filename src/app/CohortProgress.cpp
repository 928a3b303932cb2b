/*
 * Writes a batch's progress as one line and estimates the time left from the average rate since
 * the TProgressLine was made.
 */
#include "app/CohortProgress.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "common/Format.h"

namespace hypnova {

namespace {

// A negative time counts as zero. Hours go on past 24: 90061 seconds give 25:01:01.
std::string Clock(double ASeconds) {
    const auto whole = static_cast<int64_t>(std::max(ASeconds, 0.0));
    return Format("%.2d:%.2d:%.2d", {whole / 3600, whole / 60 % 60, whole % 60});
}

} // namespace

std::string ProgressText(size_t ADone, size_t ATotal, double ASeconds) {
    // No elapsed time gives a rate of 0, and a rate of 0 shows 00:00:00 left, so neither division
    // meets a zero.
    const double rate = ASeconds > 0 ? static_cast<double>(ADone) / ASeconds : 0;
    return Format("%d/%d recordings, ", {static_cast<int64_t>(ADone), static_cast<int64_t>(ATotal)}) +
           FloatToStrF(rate, TFloatFormat::ffFixed, 15, 1) + "/s, " +
           Clock(rate > 0 ? static_cast<double>(ATotal - ADone) / rate : 0) + " left";
}

TProgressLine::TProgressLine(std::ostream& AOut) : FOut(AOut), FStarted(std::chrono::steady_clock::now()) {}

void TProgressLine::operator()(size_t ADone, size_t ATotal) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count();
    // Flushed because a line without a line break could stay in the buffer.
    FOut << "\r" << ProgressText(ADone, ATotal, seconds) << (ADone == ATotal ? "\n" : "") << std::flush;
}

} // namespace hypnova

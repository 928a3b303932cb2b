// hypnova-analyse: the variables of many recordings in one table, on the core alone (no Qt), for servers.
// Parses, runs the batch, reports on standard error; the exit code is the number of recordings that failed
// (at most 125), or 126 for a command line or an output that cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "Version.h"
#include "app/Cohort.h"
#include "app/CohortColumns.h"
#include "app/CohortProgress.h"
#include "common/Csv.h"
#include "settings/INISupport.h"

namespace {

constexpr int kUsageExitCode = 126;
constexpr int kMostFailedExitCode = 125;

// A standard stream the caller closed would lend its number to the next file opened (the log, a table), and
// what is written to the stream would land in that file. Each is held on /dev/null instead; writes to a
// closed standard output fail, so the dictionary reports them.
void ReserveStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: fd itself, as the streams below it are open.
        const int null = ::open("/dev/null", O_RDWR);
        if (null > fd) {
            ::dup2(null, fd);
            ::close(null);
        }
        if (fd == STDOUT_FILENO)
            std::cout.setstate(std::ios::badbit);
    }
}

int Run(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr) {
    using namespace hypnova;
    TCohortOptions options;
    try {
        options = ParseCohortCommandLine(AArgs);
    } catch (const Exception& e) {
        AErr << "hypnova-analyse: " << e.Message() << "\n" << CohortUsageText();
        return kUsageExitCode;
    }
    if (options.Help) {
        AOut << CohortUsageText();
        return 0;
    }
    if (options.Version) {
        AOut << "hypnova-analyse " << version::kFileVersion << "\n";
        return 0;
    }
    try {
        // The columns described need neither recordings nor settings.
        if (options.Dictionary) {
            AOut << CsvText(CohortDictionary()) << std::flush;
            if (!AOut) {
                AErr << "hypnova-analyse: the dictionary could not be written to standard output\n";
                return kUsageExitCode;
            }
            return 0;
        }
        if (!options.MergeOutput.empty())
            return std::min<int>(MergeCohortTables(options.MergeOutput, options.MergeInputs),
                                 kMostFailedExitCode);
        // The settings as the report run opens them: the named file, else hypnova.ini of the current folder.
        try {
            OpenProgramSettings(options.INIFile);
        } catch (const Exception& e) {
            AErr << "hypnova-analyse: the settings [" << options.INIFile
                 << "] could not be opened: " << e.Message() << "\n";
            return kUsageExitCode;
        }
        // A progress line where someone watches.
        std::function<void(size_t, size_t)> progress;
        if (::isatty(STDERR_FILENO) != 0)
            progress = TProgressLine(AErr);
        const int32_t failed = RunCohort(options, progress);
        FreeProgramSettings();
        if (failed > 0)
            AErr << "hypnova-analyse: " << failed << " recording(s) failed; their rows say why\n";
        return std::min<int>(failed, kMostFailedExitCode);
    } catch (const std::exception& e) {
        AErr << "hypnova-analyse: " << e.what() << "\n";
        return kUsageExitCode;
    }
}

} // namespace

int main(int argc, char** argv) {
    ReserveStandardStreams();
    return Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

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
#include <string_view>
#include <vector>

#include "Version.h"
#include "app/Cohort.h"
#include "app/CohortColumns.h"
#include "app/CohortProgress.h"
#include "app/ScoringComparison.h"
#include "applog/ApplicationLog.h"
#include "common/Csv.h"
#include "common/Format.h"
#include "common/Paths.h"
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

// The log's stderr lines go through the batch's writer while the run lasts, beside its progress line.
struct TLogConsole {
    explicit TLogConsole(hypnova::TStderrWriter& AErr) {
        hypnova::SetApplicationLogConsole([&AErr](std::string_view AText) {
            while (!AText.empty() && (AText.back() == '\n' || AText.back() == '\r'))
                AText.remove_suffix(1);
            AErr.Line(AText);
        });
    }
    ~TLogConsole() { hypnova::SetApplicationLogConsole(nullptr); }
    TLogConsole(const TLogConsole&) = delete;
    TLogConsole& operator=(const TLogConsole&) = delete;
};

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
        if (options.CompareDictionary) {
            AOut << CsvText(ComparisonDictionary()) << std::flush;
            if (!AOut) {
                AErr << "hypnova-analyse: the dictionary could not be written to standard output\n";
                return kUsageExitCode;
            }
            return 0;
        }
        if (!options.MergeOutput.empty())
            return std::min<int>(MergeCohortTables(options.MergeOutput, options.MergeInputs),
                                 kMostFailedExitCode);
        TStderrWriter& err = StandardError();
        const TLogConsole logConsole(err);
        // Quiet: a log that cannot keep its file is said once, below, with the settings.
        const std::string logProblem = OpenApplicationLog(true);
        // The settings as the report run opens them: the named file, else hypnova.ini of the current folder;
        // without a user settings folder, on the built-in defaults and that file alone.
        try {
            OpenProgramSettings(options.INIFile, TUserSettingsFolder::Optional);
        } catch (const Exception& e) {
            err.Line("hypnova-analyse: the settings [" + options.INIFile +
                     "] could not be opened: " + e.Message());
            return kUsageExitCode;
        }
        const std::string& missingFolder = ProgramSettings().MissingUserFolder();
        const std::string alsoLog = logProblem.empty() ? "" : ", logging to standard error";
        if (!missingFolder.empty())
            err.Line(Format(
                "hypnova-analyse: the user settings folder [%s] cannot be made (%s); running on the "
                "built-in defaults%s%s",
                {missingFolder, ProgramSettings().MissingUserFolderReason(),
                 FileExists(options.INIFile) ? " and [" + options.INIFile + "]" : std::string(), alsoLog}));
        else if (!logProblem.empty())
            err.Line("Application log: " + logProblem + "; logging to the console only.");
        if (const std::string& failure = ProgramSettings().UserFileFailure(); !failure.empty())
            err.Line("hypnova-analyse: " + failure);
        std::function<void(size_t, size_t)> progress;
        if (!options.Quiet)
            progress = TProgressLine(err);
        const bool comparing = options.Comparing();
        const int32_t failed = comparing ? RunComparisons(options, progress) : RunCohort(options, progress);
        FreeProgramSettings();
        if (failed > 0)
            err.Line(Format(comparing
                                ? "hypnova-analyse: %d pair(s) could not be compared; their rows say why"
                                : "hypnova-analyse: %d recording(s) failed; their rows say why",
                            {failed}));
        return std::min<int>(failed, kMostFailedExitCode);
    } catch (const std::exception& e) {
        StandardError().Line(std::string("hypnova-analyse: ") + e.what());
        return kUsageExitCode;
    }
}

} // namespace

int main(int argc, char** argv) {
    ReserveStandardStreams();
    return Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

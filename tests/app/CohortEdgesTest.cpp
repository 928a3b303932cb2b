// The cohort program at its edges: a home it cannot write, its standard error on a terminal and on a pipe
// (the progress apart from every warning), and text cells that a spreadsheet would take for formulas.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "analysis/AnalysisTestSupport.h"
#include "app/Cohort.h"
#include "app/CohortColumns.h"
#include "app/CohortProgress.h"
#include "common/FileText.h"
#include "settings/INISupport.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

namespace fs = std::filesystem;
using test::TFixtureAnnotation;
using test::TTempDir;

// A night of one hour: sleep from 300 s on, lights off at 60 s and on at 3540 s, and these events; without
// REM sleep its REM latency is -1.
test::TFixtureRecording Night(const std::vector<TFixtureAnnotation>& AEvents, const std::string& APatient,
                              bool AREM = true) {
    test::TFixtureRecording night;
    night.RecordDuration = 30;
    night.Records = 120;
    night.Signals[0].Samples = 1;
    night.AnnotationSamples = 200;
    night.PatientName = APatient;
    night.Annotations = {{0, 300, "Sleep stage W"},
                         {300, 1500, "Sleep stage N2"},
                         {1800, 600, AREM ? "Sleep stage R" : "Sleep stage N3"},
                         {2400, 1200, "Sleep stage N2"},
                         {60, 0, "Lights off"},
                         {3540, 0, "Lights on"}};
    night.Annotations.insert(night.Annotations.end(), AEvents.begin(), AEvents.end());
    return night;
}

TCsvTable Table(const std::string& AFile) {
    return ParseCsv(ReadFileText(AFile));
}

std::string Cell(const TCsvTable& ATable, size_t ARow, const std::string& AId) {
    const auto found = std::find(ATable.Header.begin(), ATable.Header.end(), AId);
    if (found == ATable.Header.end() || ARow >= ATable.Rows.size())
        throw std::runtime_error("no cell " + AId);
    return ATable.Rows[ARow][static_cast<size_t>(found - ATable.Header.begin())];
}

// The lines a terminal shows for AText: '\r' goes back to the start of the line and what follows
// overwrites it; blanks at the end are not seen. A last line without its break counts too.
std::vector<std::string> Screen(const std::string& AText) {
    std::vector<std::string> lines;
    std::string line;
    size_t column = 0;
    auto end = [&] {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        line.clear();
        column = 0;
    };
    for (const char c : AText) {
        if (c == '\n') {
            end();
        } else if (c == '\r') {
            column = 0;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line.push_back(c);
            ++column;
        }
    }
    if (!line.empty())
        end();
    return lines;
}

const std::regex kProgress(R"(\d+/\d+ recordings, \d+\.\d/s, \d\d:\d\d:\d\d left)");

bool IsProgress(const std::string& ALine) {
    return std::regex_match(ALine, kProgress);
}

// --- the writer and the progress, as text ----------------------------------------------------------------

TEST(CohortProgressTest, OnATerminalLinesClearTheProgressAndDrawItAgain) {
    std::ostringstream out;
    TStderrWriter writer(out, true);
    writer.Progress("1/3 recordings, a long progress text", false);
    writer.Line("a warning");
    writer.Progress("2/3 recordings", false);
    writer.Aside([&] { out << "a line written by other means\n"; });
    writer.Progress("3/3", true);
    writer.Line("after the last");
    EXPECT_EQ(Screen(out.str()), (std::vector<std::string>{"a warning", "a line written by other means",
                                                           "3/3", "after the last"}));
    // Each line was drawn over the progress, which came back after it.
    EXPECT_NE(out.str().find("a warning\n1/3 recordings, a long progress text\r2/3 recordings"),
              std::string::npos);
}

// Elsewhere a line when the recording completes a tenth of the batch or ends 10 s or more after the last
// line, and after the last recording: never a carriage return.
TEST(CohortProgressTest, ElsewhereAPlainLineAtEachTenthAndEveryTenSeconds) {
    std::ostringstream out;
    TStderrWriter writer(out, false);
    TProgressLine progress(writer);
    const struct {
        size_t Done;
        double Seconds;
        bool Line;
    } steps[] = {
        {1, 0.1, false},    {9, 0.9, false},   {10, 1.0, true},   {11, 1.1, false},
        {12, 10.99, false}, {13, 11.0, true},  {14, 11.5, false}, {19, 20.9, false},
        {20, 21.0, true},   {21, 21.5, false}, {99, 25.0, true},  {100, 25.1, true},
    };
    std::vector<std::string> expected;
    for (const auto& step : steps) {
        progress.Show(step.Done, 100, step.Seconds);
        if (step.Line)
            expected.push_back(ProgressText(step.Done, 100, step.Seconds));
    }
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
    std::vector<std::string> lines = Screen(out.str());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(out.str().back(), '\n');
}

// --- the built program, run as a process ------------------------------------------------------------------

struct TProgramRun {
    int ExitCode = -1;
    std::string Err;
};

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// The built hypnova-analyse, which the build makes before these tests.
std::string AnalyseProgram() {
    return HYPNOVA_ANALYSE;
}

// Runs the program in AWorkDir with these variables, its standard error on a pseudo-terminal (one that
// passes bytes as they are written) or on a pipe; killed after 60 s.
TProgramRun RunAnalyse(const std::vector<std::string>& AArgs, const std::string& AWorkDir,
                       const TEnvironment& AEnvironment, bool ATerminal) {
    int reader = -1, writer = -1;
    if (ATerminal) {
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&reader, &writer, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        reader = ends[0];
        writer = ends[1];
    }
    std::vector<std::string> args{AnalyseProgram()};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(writer, STDERR_FILENO);
        ::close(reader);
        if (::chdir(AWorkDir.c_str()) != 0)
            ::_exit(125);
        for (const auto& [name, value] : AEnvironment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(writer);
    TProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        pollfd ready{reader, POLLIN, 0};
        if (::poll(&ready, 1, 100) < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        // A pseudo-terminal whose other side is closed answers EIO, a pipe 0.
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n > 0)
            run.Err.append(buffer, static_cast<size_t>(n));
    }
    ::close(reader);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.ExitCode = WEXITSTATUS(status);
    return run;
}

// A home and every special folder under a plain file: no folder can be made there, by any user.
class CohortProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(AnalyseProgram())) << AnalyseProgram() << " is not built";
        test::WriteTextFile(FDir.File("blocker"), "a file, not a folder");
        // The letter case of "OBSTRUCTIVE APNEA" counts for nothing only as this file says.
        test::WriteTextFile(FDir.File("lab.ini"), "[Annotations]\nIgnoreLetterCase=True\n");
    }

    // The home and every special folder there.
    TEnvironment Environment(const std::string& AHome) const {
        TEnvironment environment;
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCAL_APPDATA",
              "COMMON_APPDATA", "PERSONAL", "COMMON_DOCUMENTS", "MYPICTURES"})
            environment.emplace_back(name, AHome);
        // No application-wide INI: the log keeps a file, which it cannot make there.
        environment.emplace_back("HYPNOVA_APPLIC_INI", FDir.File("no-Applic.INI"));
        return environment;
    }

    // Nights n0.edf ... with 1, 2, ... obstructive apneas, one of them in capitals, and a label no analysis
    // knows.
    std::vector<std::string> Nights(int32_t ACount) {
        std::vector<std::string> files;
        for (int32_t i = 0; i < ACount; ++i) {
            std::vector<TFixtureAnnotation> events = {{500, 1, "Unheard of"}, {700, 15, "OBSTRUCTIVE APNEA"}};
            for (int32_t a = 0; a < i; ++a)
                events.push_back({1000.0L + 120 * a, 15, "Obstructive apnea"});
            files.push_back(FDir.File("n" + std::to_string(i) + ".edf"));
            test::WriteEDFPlusFile(files.back(), Night(events, "X"));
        }
        return files;
    }

    TTempDir FDir;
};

// Without a home it can write, the batch runs on the built-in defaults and --ini, says so once, and logs
// to standard error; the table is whole and its figures are those of the settings file. A home under a
// plain file stops every user; a read-only one all but root.
TEST_F(CohortProgramTest, RunsWithAHomeItCannotWrite) {
    std::vector<std::pair<std::string, std::string>> homes = {{FDir.File("blocker/home"), "Not a directory"}};
    if (::geteuid() != 0) {
        fs::create_directories(FDir.File("read-only"));
        fs::permissions(FDir.File("read-only"), fs::perms::owner_read | fs::perms::owner_exec);
        homes.emplace_back(FDir.File("read-only"), "Permission denied");
    }
    std::vector<std::string> args = Nights(3);
    args.insert(args.end(), {"--csv", FDir.File("cohort.csv"), "--ini", FDir.File("lab.ini")});
    for (const auto& [home, reason] : homes) {
        SCOPED_TRACE(home);
        fs::remove(FDir.File("cohort.csv"));
        const TProgramRun run = RunAnalyse(args, FDir.Path(), Environment(home), false);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const std::string notice = "hypnova-analyse: the user settings folder [" + home +
                                   "/Hypnova] cannot be made (" + reason +
                                   "); running on the built-in defaults and [" + FDir.File("lab.ini") +
                                   "], logging to standard error\n";
        EXPECT_EQ(run.Err.rfind(notice, 0), 0u) << run.Err;
        EXPECT_EQ(run.Err.find(notice, 1), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("Application log"), std::string::npos) << run.Err;
        // The log's warnings, one per night, on standard error.
        size_t logged = 0;
        for (size_t at = 0;
             (at = run.Err.find(" WARNING Unable to find Heart Rate", at)) != std::string::npos; ++at)
            ++logged;
        EXPECT_EQ(logged, 3u) << run.Err;

        const TCsvTable table = Table(FDir.File("cohort.csv"));
        ASSERT_EQ(table.Rows.size(), 3u);
        for (size_t r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(Cell(table, r, "Status"), "ok") << Cell(table, r, "Error");
            EXPECT_EQ(Cell(table, r, "20081021_PSGHyp_TST"), "3240");
            // The apnea in capitals counts: the --ini file was read.
            EXPECT_EQ(Cell(table, r, "20140214_PSGResp_Count_Obstructive"), std::to_string(r + 1));
        }
    }
}

// A user settings file the batch cannot write (a name longer than a folder entry may be, refused for root
// too) does not stop it; it is named once, with why, before the nights.
TEST_F(CohortProgramTest, AUserSettingsFileItCannotWriteIsNamedOnce) {
    const std::string user = FDir.File(std::string(300, 'u') + ".ini");
    test::WriteTextFile(FDir.File("lab.ini"), "[Main]\nUserINIFileName=" + user + "\n");
    fs::create_directories(FDir.File("home"));
    std::vector<std::string> args = Nights(2);
    args.insert(args.end(), {"--csv", FDir.File("cohort.csv"), "--ini", FDir.File("lab.ini"), "--quiet"});
    const TProgramRun run = RunAnalyse(args, FDir.Path(), Environment(FDir.File("home")), false);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string notice = "hypnova-analyse: Could not save the settings file [" + user +
                               "]: Cannot create file \"" + user + "\". File name too long\n";
    EXPECT_EQ(run.Err.rfind(notice, 0), 0u) << run.Err;
    EXPECT_EQ(run.Err.find(notice, 1), std::string::npos) << run.Err;
    EXPECT_EQ(Table(FDir.File("cohort.csv")).Rows.size(), 2u);
}

// The report program keeps its rule: no user settings folder, no settings. The batch's settings read the
// defaults and the file, and the folders they name need not exist.
TEST(CohortSettingsTest, OnlyTheBatchRunsWithoutAUserSettingsFolder) {
    TTempDir dir;
    test::WriteTextFile(dir.File("blocker"), "a file, not a folder");
    const std::string ini = dir.File("lab.ini");
    test::WriteTextFile(
        ini, "[SleepAnalysis]\nMode=R&K\n[Directories]\nOverview=" + dir.File("blocker/overview") + "\n");
    {
        test::TScopedEnv appData("APPDATA", dir.File("blocker/appdata"));
        EXPECT_EQ(test::RaisedMessage<ESettingsStorage>([&] { OpenProgramSettings(ini); }),
                  "Unable to create the user settings directory. [" + dir.File("blocker/appdata/Hypnova") +
                      "]: Not a directory");
        OpenProgramSettings(ini, TUserSettingsFolder::Optional);
        EXPECT_EQ(ProgramSettings().MissingUserFolder(), dir.File("blocker/appdata/Hypnova"));
        EXPECT_EQ(ProgramSettings().MissingUserFolderReason(), "Not a directory");
        EXPECT_FALSE(IsSleepAnalysisModeAASM());
        EXPECT_EQ(ProgramSettings().ReadString(kvSleepAnalysisEpochDuration, kStorageAll, ""), "30");
        EXPECT_EQ(GetSettingsDirectory(kvDirOverview, ""), dir.File("blocker/overview"));
    }
    // With a user folder the report program's settings open, and a folder they name that cannot be made is
    // still an error.
    OpenProgramSettings(ini);
    EXPECT_EQ(ProgramSettings().MissingUserFolder(), "");
    EXPECT_EQ(test::RaisedMessage<EProgram>([] { GetSettingsDirectory(kvDirOverview, ""); }),
              "Error: Directory specified by key kvDirOverview does not exist");
    FreeProgramSettings();
}

// Standard error on a terminal and on a pipe, with and without --quiet, while every kind of line comes:
// the notice, the log's lines (it cannot keep a file here), the nights' warnings and a failed night.
TEST_F(CohortProgramTest, WarningsStandApartFromTheProgress) {
    std::vector<std::string> nights = Nights(3);
    test::WriteTextFile(FDir.File("broken.edf"), "not an EDF file");
    nights.push_back(FDir.File("broken.edf"));
    // A machine without pseudo-terminals (a chroot without /dev/pts) can check the pipe only.
    const bool terminals = [] {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        ::close(master);
        ::close(slave);
        return true;
    }();
    for (const bool terminal : {true, false}) {
        if (terminal && !terminals)
            continue;
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(terminal ? "terminal" : "pipe") + (quiet ? ", quiet" : ""));
            std::vector<std::string> args = nights;
            args.insert(args.end(), {"--csv", FDir.File("cohort.csv")});
            if (quiet)
                args.push_back("--quiet");
            const TProgramRun run =
                RunAnalyse(args, FDir.Path(), Environment(FDir.File("blocker/home")), terminal);
            ASSERT_EQ(run.ExitCode, 1) << run.Err;
            EXPECT_EQ(run.Err.find('\r') != std::string::npos, terminal && !quiet);
            std::vector<std::string> progress;
            size_t warnings = 0;
            for (const std::string& line : Screen(run.Err)) {
                if (IsProgress(line)) {
                    progress.push_back(line.substr(0, line.find(' ')));
                    continue;
                }
                // Every other line is whole: ours, or the log's after its time stamp.
                EXPECT_TRUE(line.starts_with("hypnova-analyse: ") ||
                            std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .+)")))
                    << line;
                EXPECT_EQ(line.find("recordings,"), std::string::npos) << line;
                if (line.starts_with("hypnova-analyse: [") && line.find("not analysed") != std::string::npos)
                    ++warnings;
            }
            EXPECT_EQ(warnings, 3u) << run.Err;
            // Every recording is a tenth of four; the terminal shows the last state alone.
            if (quiet)
                EXPECT_EQ(progress, std::vector<std::string>{});
            else if (terminal)
                EXPECT_EQ(progress, std::vector<std::string>{"4/4"});
            else
                EXPECT_EQ(progress, (std::vector<std::string>{"1/4", "2/4", "3/4", "4/4"}));
            EXPECT_NE(run.Err.find("hypnova-analyse: 1 recording(s) failed; their rows say why\n"),
                      std::string::npos);
        }
    }
    // The pipe's checks above stand; the part this machine cannot run is named in the test run's summary.
    if (!terminals) {
        const std::string note = "CohortProgramTest.WarningsStandApartFromTheProgress: the terminal's output "
                                 "(no pseudo-terminals on this machine)\n";
        std::fputs(note.c_str(), stderr);
        if (const char* skipped = std::getenv("HYPNOVA_SKIPPED"))
            if (std::FILE* file = std::fopen(skipped, "a")) {
                std::fputs(note.c_str(), file);
                std::fclose(file);
            }
    }
}

// --- text cells --------------------------------------------------------------------------------------------

// Patient names a spreadsheet would evaluate, and recordings whose names begin with =, a tab or a carriage
// return: a leading ' in the table, as they were with --raw-text; figures are never touched, negative ones
// included; shards merged give the single run's table byte for byte (the leading ' moves "=a.edf" before
// "1.edf").
TEST(CohortTextCellsTest, FormulaLikeTextIsQuotedFiguresAreNot) {
    TTempDir dir;
    test::TProgramSettingsScope settings(dir);
    const test::TScopedCurrentDir current(dir.Path());
    const std::vector<std::pair<std::string, std::string>> nights = {
        {"=a.edf", "=1+1"},
        {"b.edf", "@SUM(A1)"},
        {"c.edf", "+x"},
        {"d.edf", "-x"},
        {"e.edf", "=HYPERLINK(\"http://example.org\";\"open\")"},
        {"f.edf", "'=quoted"},
        {"1.edf", "Plain"},
        {"\tTabbed.edf", "Tab"},
        {"\rReturned.edf", "Return"},
    };
    std::vector<std::string> recordings;
    for (const auto& [file, patient] : nights) {
        test::WriteEDFPlusFile(dir.File(file),
                               Night({{400, 15, "Obstructive apnea"}}, patient, file != "1.edf"));
        recordings.push_back(file);
    }
    auto run = [&](const std::string& ATable, std::vector<std::string> AMore) {
        std::vector<std::string> args = recordings;
        args.insert(args.end(), {"--csv", dir.File(ATable), "--ini", dir.File("hypnova.ini")});
        args.insert(args.end(), AMore.begin(), AMore.end());
        EXPECT_EQ(RunCohort(ParseCohortCommandLine(args), nullptr), 0);
        return Table(dir.File(ATable));
    };
    const TCsvTable guarded = run("guarded.csv", {}), raw = run("raw.csv", {"--raw-text"});
    ASSERT_EQ(guarded.Rows.size(), nights.size());
    ASSERT_EQ(raw.Rows.size(), nights.size());
    // The raw row of each guarded one, by the file without the leading '.
    std::map<std::string, size_t> rawRows;
    for (size_t r = 0; r < raw.Rows.size(); ++r)
        rawRows[Cell(raw, r, "File")] = r;
    std::vector<size_t> rawOf;
    std::map<std::string, std::pair<std::string, std::string>> patients; // file: as guarded, as raw
    for (size_t r = 0; r < guarded.Rows.size(); ++r) {
        const std::string file = Cell(guarded, r, "File");
        rawOf.push_back(rawRows.at(file.starts_with('\'') ? file.substr(1) : file));
        patients[file] = {Cell(guarded, r, "20081021_PatInfo_Name"),
                          Cell(raw, rawOf.back(), "20081021_PatInfo_Name")};
    }
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"'\rReturned.edf", {"Return", "Return"}},
        {"'\tTabbed.edf", {"Tab", "Tab"}},
        {"'=a.edf", {"'=1+1", "=1+1"}},
        {"1.edf", {"Plain", "Plain"}},
        {"b.edf", {"'@SUM(A1)", "@SUM(A1)"}},
        {"c.edf", {"'+x", "+x"}},
        {"d.edf", {"'-x", "-x"}},
        {"e.edf",
         {"'=HYPERLINK(\"http://example.org\";\"open\")", "=HYPERLINK(\"http://example.org\";\"open\")"}},
        {"f.edf", {"'=quoted", "'=quoted"}},
    };
    EXPECT_EQ(patients, expected);

    // The figures: each as the raw table has it, by the column's type, the negative ones too.
    const TCsvTable dictionary = CohortDictionary();
    ASSERT_EQ(dictionary.Rows.size(), guarded.Header.size());
    size_t negative = 0;
    for (size_t c = 0; c < guarded.Header.size(); ++c) {
        if (dictionary.Rows[c][2] == "string")
            continue;
        for (size_t r = 0; r < guarded.Rows.size(); ++r) {
            const std::string& cell = guarded.Rows[r][c];
            EXPECT_EQ(cell, raw.Rows[rawOf[r]][c]) << guarded.Header[c];
            negative += cell.starts_with('-');
        }
    }
    EXPECT_EQ(Cell(raw, rawRows.at("1.edf"), "20081021_PSGHyp_REMLAT"), "-1"); // no REM sleep
    EXPECT_GT(negative, 0u);

    // Shards of the guarded table merged: the single run's table, byte for byte.
    std::vector<std::string> parts;
    for (int32_t shard = 0; shard < 3; ++shard) {
        parts.push_back(dir.File("part" + std::to_string(shard) + ".csv"));
        run("part" + std::to_string(shard) + ".csv", {"--shard", std::to_string(shard) + "/3"});
    }
    MergeCohortTables(dir.File("merged.csv"), parts);
    const TCsvTable merged = Table(dir.File("merged.csv"));
    ASSERT_EQ(merged.Rows.size(), guarded.Rows.size());
    for (size_t r = 0; r < merged.Rows.size(); ++r)
        EXPECT_EQ(Cell(merged, r, "File"), Cell(guarded, r, "File")) << r;
    EXPECT_TRUE(ReadFileText(dir.File("merged.csv")) == ReadFileText(dir.File("guarded.csv")));
}

// A recording that is a folder, or missing, fails its row saying which.
TEST(CohortRowsTest, AFolderIsNoRecording) {
    TTempDir dir;
    std::filesystem::create_directories(dir.File("night.edf"));
    test::WriteTextFile(dir.File("hypnova.ini"), "");
    EXPECT_EQ(RunCohort(ParseCohortCommandLine({dir.File("night.edf"), dir.File("gone.edf"), "--csv",
                                                dir.File("t.csv"), "--ini", dir.File("hypnova.ini")}),
                        nullptr),
              2);
    const TCsvTable table = Table(dir.File("t.csv"));
    ASSERT_EQ(table.Rows.size(), 2u);
    EXPECT_EQ(Cell(table, 0, "Error"), "The recording [" + dir.File("gone.edf") + "] does not exist");
    EXPECT_EQ(Cell(table, 1, "Error"),
              "The recording [" + dir.File("night.edf") + "] is a folder, not a file");
}

} // namespace
} // namespace hypnova

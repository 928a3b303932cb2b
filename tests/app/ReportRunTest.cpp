#include <gtest/gtest.h>

#include <filesystem>

#include "app/ReportRun.h"
#include "applog/ApplicationLog.h"
#include "common/FileText.h"
#include "common/Paths.h"
#include "support/FaultySettings.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

std::string LogText() {
    const TCodeSiteDestination& destination = ApplicationLog().Engine().Destination();
    const std::string file = JoinPath(destination.LogFilePath, destination.LogFileName);
    return std::filesystem::exists(file) ? ReadFileText(file) : std::string();
}

// Users that cannot be read leave the scorer's name empty and the report going, but the log and standard
// error say for which recording, from which file and why.
TEST(ReportRunTest, UnreadableUsersAreNamedWithTheFileAndTheCause) {
    TTempDir dir;
    const std::string ini = dir.File("hypnova.ini");
    test::WriteTextFile(ini, "[Main]\nUserINIFileName=" + dir.File("u.ini") +
                                 "\n[ManualAnalysisUsers]\nUser0=\"jdoe\",0123456789abcdef0123456789abcdef,"
                                 "\"_JD\",\"Dr. Jane Doe\",5B3AF317\n");
    test::TFaultySettings settings(ini);
    const std::string night = dir.File("Night_jd.edf");

    settings.Faulty = true;
    const size_t logged = LogText().size();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportUserName(settings, ini, night, "HypnovaReport"), "");
    const std::string warning = "[" + night + "]: Could not read the manual-analysis users of [" + ini +
                                "]: " + test::TFaultySettings::kFault + "; the scorer's name is left empty";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "HypnovaReport: " + warning + "\n");
    EXPECT_NE(LogText().substr(logged).find(warning), std::string::npos);

    settings.Faulty = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportUserName(settings, ini, night, "HypnovaReport"), "Dr. Jane Doe");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Only an output file as it was when the run began is removed: not one another run replaced meanwhile,
// not one that appeared during the run, not one the run was not asked about.
TEST(ReportRunTest, OnlyOldOutputsAreRemoved) {
    TTempDir dir;
    for (const char* name : {"old.pdf", "replaced.pdf", "rewritten.pdf", "other.pdf"})
        test::WriteTextFile(dir.File(name), "before the run");
    TOldOutputs old;
    for (const char* name : {"old.pdf", "replaced.pdf", "rewritten.pdf", "new.pdf"})
        old.Note(dir.File(name));
    WriteFileText(dir.File("replaced.pdf"), "another run's whole report"); // renamed over the old file
    test::WriteTextFile(dir.File("rewritten.pdf"), "written in place, longer");
    test::WriteTextFile(dir.File("new.pdf"), "another run's report");
    std::vector<std::string> all;
    for (const char* name : {"old.pdf", "replaced.pdf", "rewritten.pdf", "new.pdf", "other.pdf", "none.pdf"})
        all.push_back(dir.File(name));
    old.Remove(all);
    EXPECT_FALSE(std::filesystem::exists(dir.File("old.pdf")));
    for (const char* kept : {"replaced.pdf", "rewritten.pdf", "new.pdf", "other.pdf"})
        EXPECT_TRUE(std::filesystem::exists(dir.File(kept))) << kept;
}

TEST(ReportRunTest, OverviewSearch) {
    TTempDir dir;
    const std::string overview = dir.File("Overview");
    ForceDirectories(overview + "/2008");
    test::WriteTextFile(overview + "/2008/PSG0_overview.edf", "");
    std::string chosen;
    // PSG0123, PSG012 and PSG01 are tried; PSG0 is too short.
    EXPECT_EQ(FindOverviewFile("/data/PSG0123.edf", overview, 2008, chosen), "");
    EXPECT_EQ(chosen, overview + "/2008");
    test::WriteTextFile(overview + "/2008/PSG01_overview.edf", "");
    EXPECT_EQ(FindOverviewFile("/data/PSG0123.edf", overview, 2008, chosen),
              overview + "/2008/PSG01_overview.edf");
    test::WriteTextFile(overview + "/2008/PSG0123_overview.edf", "");
    EXPECT_EQ(FindOverviewFile("/data/PSG0123.edf", overview, 2008, chosen),
              overview + "/2008/PSG0123_overview.edf");
    // No year folder: the overview folder itself; a short base name is tried whole.
    test::WriteTextFile(overview + "/P1_overview.edf", "");
    EXPECT_EQ(FindOverviewFile("/data/P1.edf", overview, 2009, chosen), overview + "/P1_overview.edf");
    EXPECT_EQ(chosen, overview);
    // No overview folder setting and no year folder here: nothing is searched.
    EXPECT_EQ(FindOverviewFile("/data/P1.edf", "", 2009, chosen), "");
    EXPECT_EQ(chosen, "");
}

} // namespace
} // namespace hypnova

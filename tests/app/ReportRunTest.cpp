#include <gtest/gtest.h>

#include "app/ReportRun.h"
#include "common/Paths.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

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

// Test programs start here: every folder the program may write to is steered into one temporary root,
// which is removed at the end, so a test run leaves no file behind.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "applog/ApplicationLog.h"

#ifdef HYPNOVA_TEST_QT
#include <memory>
#ifdef HYPNOVA_TEST_QT_GUI_ONLY
#include <QGuiApplication>
#else
#include <QApplication>
#endif
#endif
#include "support/TempDir.h"

namespace hypnova::test {
std::string& MutableTestRoot();
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Expected texts are written for one locale and one time zone, whatever the machine's; a test that needs
    // another sets it itself, and programs the tests start inherit these.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // No print server: a print request of a test fails as on a machine without a printer, never reaching a
    // real one.
    ::setenv("CUPS_SERVER", "/nonexistent/hypnova-tests/cups.sock", 1);
    std::string root = (fs::temp_directory_path() / "hypnova-tests-XXXXXX").string();
    if (!::mkdtemp(root.data()))
        return 2;
    hypnova::test::MutableTestRoot() = root;
    const char* folders[][2] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"APPDATA", "appdata"},
        {"LOCAL_APPDATA", "localappdata"},
        {"COMMON_APPDATA", "commonappdata"},
        {"PERSONAL", "documents"},
        {"COMMON_DOCUMENTS", "documents"},
        {"MYPICTURES", "pictures"},
    };
    for (const auto& folder : folders) {
        const std::string path = root + "/" + folder[1];
        fs::create_directories(path);
        ::setenv(folder[0], path.c_str(), 1);
    }
    fs::create_directories(root + "/work");
    fs::current_path(root + "/work");
    // The application-wide INI of the log lives in the root too; without it only the log file is written.
    hypnova::SetApplicationIniFileName(root + "/etc/Applic.INI");

#ifdef HYPNOVA_TEST_QT
    // Tests run without a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(root + "/runtime");
    fs::permissions(root + "/runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
#ifdef HYPNOVA_TEST_QT_GUI_ONLY
    auto application = std::make_unique<QGuiApplication>(argc, argv);
#else
    auto application = std::make_unique<QApplication>(argc, argv);
#endif
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    hypnova::FreeApplicationLog();
    fs::current_path(fs::temp_directory_path());
    std::error_code error;
    fs::remove_all(root, error);
    return result;
}

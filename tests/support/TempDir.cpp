/*
 * Gives tests scratch folders, small file and command helpers, and guards that change process-wide
 * state and put it back. Each guard saves the old state in its constructor and restores it in its
 * destructor, so nested guards of one kind must end in reverse order. Temporary folders go under
 * the root that the test program stores through MutableTestRoot before the tests run.
 */
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace hypnova::test {

namespace fs = std::filesystem;

// Writable access for the test program, which declares this function itself; the header offers
// only the const view.
std::string& MutableTestRoot() {
    static std::string root;
    return root;
}

const std::string& TestRoot() {
    return MutableTestRoot();
}

TTempDir::TTempDir() {
    // With no root set, the folder goes into the system's temporary folder.
    std::string pattern =
        (TestRoot().empty() ? fs::temp_directory_path().string() : TestRoot()) + "/t-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    // mkdtemp has replaced the six X in place, so pattern now holds the real path.
    FPath = pattern;
}

TTempDir::~TTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(FPath, error);
}

TScopedFileSizeLimit::TScopedFileSizeLimit(unsigned long ABytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    FOldSoft = limit.rlim_cur;
    // Without this the kernel ends the process at the limit instead of failing the write.
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    limit.rlim_cur = ABytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot limit the file size");
}

TScopedFileSizeLimit::~TScopedFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = FOldSoft;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Restored after the limit, so no write meets the low limit with the old handler back in
    // place.
    std::signal(SIGXFSZ, FOldHandler);
}

std::string PublicDataFile(const std::string& AName) {
    const std::string file = std::string(HYPNOVA_SOURCE_DIR) + "/tests/data/public/" + AName;
    if (!fs::is_regular_file(file))
        throw std::runtime_error("the public test file " + file + " is missing");
    return file;
}

void WriteTextFile(const std::string& AFileName, const std::string& AText) {
    fs::create_directories(fs::path(AFileName).parent_path());
    std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
    out << AText;
    if (!out)
        throw std::runtime_error("cannot write " + AFileName);
}

std::string ReadTextFile(const std::string& AFileName) {
    std::ifstream in(AFileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + AFileName);
    std::ostringstream text;
    // An empty file sets failbit on text only, and the result is still an empty string.
    text << in.rdbuf();
    return text.str();
}

std::string CommandOutput(const std::string& ACommand) {
    FILE* pipe = ::popen(ACommand.c_str(), "r");
    if (pipe == nullptr)
        return "<failed>";
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    // Output already read is dropped when the command fails or is killed by a signal.
    return ::pclose(pipe) == 0 ? text : "<failed>";
}

TScopedEnv::TScopedEnv(const char* AName, const std::string& AValue) : FName(AName) {
    const char* old = std::getenv(AName);
    // Tells an unset variable from one set to an empty text; the destructor unsets the former.
    FHadValue = old != nullptr;
    FOldValue = old ? old : "";
    ::setenv(AName, AValue.c_str(), 1);
}

TScopedEnv::~TScopedEnv() {
    if (FHadValue)
        ::setenv(FName.c_str(), FOldValue.c_str(), 1);
    else
        ::unsetenv(FName.c_str());
}

TScopedCurrentDir::TScopedCurrentDir(const std::string& ADirectory) : FOld(fs::current_path().string()) {
    fs::current_path(ADirectory);
}

TScopedCurrentDir::~TScopedCurrentDir() {
    std::error_code error;
    fs::current_path(FOld, error);
}

} // namespace hypnova::test

// Temporary folders for tests, and small file helpers.
#pragma once

#include <string>

namespace hypnova::test {

// A fresh folder under the test run's own temporary root, removed with its content on destruction.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return FPath; }
    std::string File(const std::string& AName) const { return FPath + "/" + AName; }

private:
    std::string FPath;
};

// The root that the test program created for this run; HOME, the XDG folders and the special-folder
// variables point into it, and it is the current folder while the tests run.
const std::string& TestRoot();

// A real file of tests/data/public/ (LICENSES.md there names each one's origin); a test that needs one
// fails on its own when it is missing.
std::string PublicDataFile(const std::string& AName);

void WriteTextFile(const std::string& AFileName, const std::string& AText);
std::string ReadTextFile(const std::string& AFileName);
// What a shell command writes to stdout; "<failed>" when it does not end with exit status 0.
std::string CommandOutput(const std::string& ACommand);

// Sets an environment variable for the lifetime of the object and restores the old value after.
class TScopedEnv {
public:
    TScopedEnv(const char* AName, const std::string& AValue);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string FName;
    bool FHadValue;
    std::string FOldValue;
};

// Files this process writes may grow to ABytes at most while the object lives (a longer write fails with
// EFBIG, for root too): a full disk, as the writers meet it.
class TScopedFileSizeLimit {
public:
    explicit TScopedFileSizeLimit(unsigned long ABytes);
    ~TScopedFileSizeLimit();
    TScopedFileSizeLimit(const TScopedFileSizeLimit&) = delete;
    TScopedFileSizeLimit& operator=(const TScopedFileSizeLimit&) = delete;

private:
    unsigned long FOldSoft;
    void (*FOldHandler)(int);
};

// Changes the current folder for the lifetime of the object.
class TScopedCurrentDir {
public:
    explicit TScopedCurrentDir(const std::string& ADirectory);
    ~TScopedCurrentDir();
    TScopedCurrentDir(const TScopedCurrentDir&) = delete;
    TScopedCurrentDir& operator=(const TScopedCurrentDir&) = delete;

private:
    std::string FOld;
};

} // namespace hypnova::test

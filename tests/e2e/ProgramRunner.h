// Runs the built HypnovaReport as a separate process, the way a sleep lab's scripts call it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace hypnova::test {

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

struct TProgramResult {
    int ExitCode = -1; // -1 when the process did not end by itself
    bool TimedOut = false;
    std::string Out;
    std::string Err;
};

// A started process; killed when it is still running at destruction.
class TProgramProcess {
public:
    // ADisplay empty: DISPLAY and WAYLAND_DISPLAY are removed, so the program runs offscreen.
    TProgramProcess(const std::string& AProgram, const std::vector<std::string>& AArgs,
                    const std::string& AWorkDir, const TEnvironment& AEnvironment,
                    const std::string& ADisplay = {});
    ~TProgramProcess();
    TProgramProcess(const TProgramProcess&) = delete;
    TProgramProcess& operator=(const TProgramProcess&) = delete;

    bool Running();
    // Waits up to ASeconds; a process still running then is killed and reported as timed out.
    TProgramResult Wait(double ASeconds);

private:
    pid_t FPid = -1;
    int FStatus = 0;
    bool FEnded = false;
    std::string FOutFile;
    std::string FErrFile;
};

TProgramResult RunProgram(const std::string& AProgram, const std::vector<std::string>& AArgs,
                          const std::string& AWorkDir, const TEnvironment& AEnvironment,
                          double ATimeoutSeconds = 60);

// An X server of our own (Xvfb) for the tests that need a real display; Display() is empty when it did not
// start.
class TVirtualDisplay {
public:
    TVirtualDisplay();
    ~TVirtualDisplay();
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;
    const std::string& Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    std::string FDisplay;
};

} // namespace hypnova::test

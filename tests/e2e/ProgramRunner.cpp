/*
 * Runs programs as child processes for the tests and starts an X server when one is needed. The
 * constructor forks and sends the child's output to two temporary files; Wait polls until the
 * child ends or its time is up, then reads them, and the destructor kills what still runs and
 * deletes them. FEnded records that the process has been waited for, after which its id must not
 * be used again.
 */
#include "e2e/ProgramRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/TempDir.h"

namespace hypnova::test {

namespace {

// The child creates both files first thing; only a failed start leaves them missing.
std::string ReadOutput(const std::string& AFileName) {
    return std::filesystem::exists(AFileName) ? ReadTextFile(AFileName) : std::string();
}

std::string UniqueName(const char* AKind) {
    // The process id keeps test programs that run side by side apart, the counter the names within
    // one. The counter has no lock, so names must be made on one thread at a time.
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("hypnova-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + AKind))
        .string();
}

} // namespace

TProgramProcess::TProgramProcess(const std::string& AProgram, const std::vector<std::string>& AArgs,
                                 const std::string& AWorkDir, const TEnvironment& AEnvironment,
                                 const std::string& ADisplay)
    : FOutFile(UniqueName(".out")), FErrFile(UniqueName(".err")) {
    // argv points into these strings, so the list has to be complete before the pointers are
    // taken: growing it could move the text. execv needs the null pointer at the end.
    std::vector<std::string> args{AProgram};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    FPid = ::fork();
    if (FPid < 0)
        throw std::runtime_error("fork failed");
    if (FPid == 0) {
        // Only async-signal-safe calls would be strictly right here; the test process has no other threads.
        const int in = ::open("/dev/null", O_RDONLY);
        // Files are used and not pipes, so a child that writes a lot never blocks while the parent
        // only polls.
        const int out = ::open(FOutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(FErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves with _exit so that it does not run the exit handlers or flush the
        // buffers copied from the test process. Code 126 means the setup failed, 127 that the
        // program could not be started. As the folder is changed first, a relative program path is
        // looked up from AWorkDir.
        if (in < 0 || out < 0 || err < 0 || ::chdir(AWorkDir.c_str()) != 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (ADisplay.empty()) {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
        } else {
            ::setenv("DISPLAY", ADisplay.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        // One locale and time zone for every run, unless the test asks for another.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::setenv("TZ", "UTC", 1);
        // These come last and overwrite, so a test can replace the locale, the time zone and the
        // display settings above.
        for (const auto& [name, value] : AEnvironment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(AProgram.c_str(), argv.data());
        ::_exit(127);
    }
}

TProgramProcess::~TProgramProcess() {
    // Once a process has been waited for, the system may give its id to another one, and the
    // signal would hit that.
    if (FPid > 0 && !FEnded) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &FStatus, 0);
    }
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove(FOutFile, error);
    std::filesystem::remove(FErrFile, error);
}

bool TProgramProcess::Running() {
    if (FEnded)
        return false;
    // Returns 0 while the child runs. When it has ended, the call fills FStatus and releases the
    // process, so this can succeed only once and the result is kept in FEnded.
    const pid_t done = ::waitpid(FPid, &FStatus, WNOHANG);
    if (done == FPid)
        FEnded = true;
    return !FEnded;
}

TProgramResult TProgramProcess::Wait(double ASeconds) {
    TProgramResult result;
    // The steady clock is not moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ASeconds);
    while (Running()) {
        // Looked at only after Running, so a process found to have ended is not reported as timed
        // out, however late that is noticed.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &FStatus, 0);
            // Keeps the destructor from signalling and waiting a second time.
            FEnded = true;
            result.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A process ended by a signal has no exit code and keeps the -1.
    if (!result.TimedOut && WIFEXITED(FStatus))
        result.ExitCode = WEXITSTATUS(FStatus);
    // After a timeout these hold what the program had written until it was killed.
    result.Out = ReadOutput(FOutFile);
    result.Err = ReadOutput(FErrFile);
    return result;
}

TProgramResult RunProgram(const std::string& AProgram, const std::vector<std::string>& AArgs,
                          const std::string& AWorkDir, const TEnvironment& AEnvironment,
                          double ATimeoutSeconds) {
    TProgramProcess process(AProgram, AArgs, AWorkDir, AEnvironment);
    return process.Wait(ATimeoutSeconds);
}

TVirtualDisplay::TVirtualDisplay() {
    // The server reports its display number through this pipe. If the pipe cannot be made, the
    // object stays without a process and with an empty display name.
    int channel[2];
    if (::pipe(channel) != 0)
        return;
    FPid = ::fork();
    if (FPid == 0) {
        ::close(channel[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        // The descriptor stays open across the exec, so the server can be given its number as
        // text.
        const std::string fd = std::to_string(channel[1]);
        // -noreset: by default the server resets when its last client leaves, and a program connecting at
        // that moment (the polling xwininfo has just closed) is turned away.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                 "1280x1024x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    if (FPid < 0) {
        ::close(channel[0]);
        return;
    }
    // The server writes its display number once it accepts connections.
    pollfd ready{channel[0], POLLIN, 0};
    std::string number;
    char buffer[16];
    // The limit of 10 seconds applies to each wait, so a silent server cannot hang the tests. The
    // number may arrive in pieces and is complete only with its line feed.
    while (::poll(&ready, 1, 10000) > 0) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        // The parent has closed its own writing end, so a server that ends early, or was never
        // found, shows up here as end of file.
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(channel[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    // "99" and a line feed become ":99". With nothing read the name stays empty, but the
    // destructor still ends the child.
    if (!number.empty())
        FDisplay = ":" + number;
}

TVirtualDisplay::~TVirtualDisplay() {
    // SIGTERM lets the server shut down in order; the wait then collects it, so no dead process is
    // left behind.
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
}

} // namespace hypnova::test

/*
 * Gives the program its surroundings on Linux: folders for Windows-style folder names, facts about
 * the process and memory from /proc, and a queue that carries work to the main thread. A folder
 * macro is looked up in the table, then taken from an environment variable of the same name or
 * else from the Linux folder for its number. Other threads put work in the queue with
 * PostToMainThread, which calls the wakeup, and ProcessEvents runs that work and then the
 * installed handler. One lock guards the queue and its wakeup.
 */
#include "common/Platform.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "common/Paths.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

constexpr std::array<TSpecialFolder, 15> kSpecialFolders{{
    {"PERSONAL", 5, "My Documents"},
    {"APPDATA", 26, "Application Data"},
    {"LOCAL_APPDATA", 28, "Application Data (non roaming)"},
    {"INTERNET_CACHE", 32, "Internet cache"},
    {"COOKIES", 33, "Cookies"},
    {"HISTORY", 34, "History"},
    {"COMMON_APPDATA", 35, "All users application data"},
    {"WINDOWS", 36, "Windows directory"},
    {"SYSTEM", 37, "System directory"},
    {"PROGRAM_FILES", 38, "Program Files"},
    {"MYPICTURES", 39, "My pictures"},
    {"PROGRAM_FILES_COMMON", 43, "Common Program Files"},
    {"COMMON_DOCUMENTS", 46, "All users\\Documents"},
    {"COMMON_ADMINTOOLS", 47, "All Users Administrative Tools"},
    {"ADMINTOOLS", 48, "Administrative Tools"},
}};

// A variable that is not set and one that is empty look the same to the callers.
std::string Environment(const char* AName) {
    const char* value = std::getenv(AName);
    return value ? value : "";
}

std::string HomeFolder() {
    const std::string home = Environment("HOME");
    return home.empty() ? std::string("/") : ExcludeTrailingPathDelimiter(home);
}

std::string XdgFolder(const char* AVariable, const char* AHomeRelative) {
    const std::string value = Environment(AVariable);
    // Only an absolute path is accepted, as the XDG base directory rules ask; a relative value
    // falls back to the folder under the home folder.
    if (!value.empty() && value[0] == '/')
        return ExcludeTrailingPathDelimiter(value);
    return HomeFolder() + "/" + AHomeRelative;
}

// Several numbers share one folder where Linux makes no such difference, for example 32, 33 and
// 34. An unknown number gives "".
std::string LinuxFolderOf(int ACSIDL) {
    switch (ACSIDL) {
    case 5:
    case 46:
        return HomeFolder() + "/Documents";
    case 26:
        return XdgFolder("XDG_CONFIG_HOME", ".config");
    case 28:
    case 35:
        return XdgFolder("XDG_DATA_HOME", ".local/share");
    case 32:
    case 33:
    case 34:
        return XdgFolder("XDG_CACHE_HOME", ".cache");
    case 36:
        return "/";
    case 37:
        return "/usr/lib";
    case 38:
        return "/opt";
    case 39:
        return HomeFolder() + "/Pictures";
    case 43:
        return "/usr/local/lib";
    case 47:
    case 48:
        return "/usr/sbin";
    default:
        return {};
    }
}

// Returns a reference so that setting and calling use the same handler. It has no lock, unlike the
// queue below.
std::function<void()>& ProcessEventsHandler() {
    static std::function<void()> handler;
    return handler;
}

struct TPostedWork {
    const void* Owner;
    std::function<void()> Work;
};

// Lock must be held for each access to Items or Wakeup, but not while posted work or the wakeup
// runs.
struct TPostQueue {
    std::mutex Lock;
    std::vector<TPostedWork> Items;
    std::function<void()> Wakeup;
};

TPostQueue& PostQueue() {
    static TPostQueue queue;
    return queue;
}

} // namespace

const TSpecialFolder* SpecialFolders(size_t& ACount) {
    ACount = kSpecialFolders.size();
    return kSpecialFolders.data();
}

std::string SpecialFolderPath(std::string_view AMacroName) {
    for (const TSpecialFolder& folder : kSpecialFolders) {
        if (!SameText(folder.MacroName, AMacroName))
            continue;
        // The environment goes first: with APPDATA=/srv/conf/ set, the result is "/srv/conf" and
        // the XDG folder is not looked at.
        const std::string overridden = Environment(folder.MacroName);
        return overridden.empty() ? LinuxFolderOf(folder.CSIDL) : ExcludeTrailingPathDelimiter(overridden);
    }
    return {};
}

std::string ExpandSpecialFolderMacros(std::string_view AText) {
    std::string text(AText);
    // Macros are replaced in table order on the text so far, so a path put in for one entry can
    // itself hold the macro of a later entry.
    for (const TSpecialFolder& folder : kSpecialFolders) {
        const std::string macro = std::string("%") + folder.MacroName + "%";
        if (FindText(text, macro) != std::string::npos)
            text = ReplaceAll(text, macro, SpecialFolderPath(folder.MacroName), true);
    }
    return text;
}

std::string ProgramFileName() {
    char buffer[4096];
    // readlink does not end the text with a zero, so the string is built from the length n. A
    // failed call gives "".
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string ProgramName() {
    // For "/opt/app/viewer.bin" this gives "viewer".
    return ChangeFileExt(ExtractFileName(ProgramFileName()), "");
}

std::string ProgramDirectory() {
    return ExtractFilePath(ProgramFileName());
}

bool IsDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    // The number after "TracerPid:" (10 characters) is the process tracing this one, and 0 means
    // there is none.
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

uint64_t AvailableMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    // Adds up available memory and free swap, which /proc/meminfo gives in units of 1024 bytes:
    // 3000 and 1000 make 4000, returned as 4096000 bytes.
    uint64_t kilobytes = 0;
    while (std::getline(meminfo, line))
        if (line.rfind("MemAvailable:", 0) == 0 || line.rfind("SwapFree:", 0) == 0)
            kilobytes += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    // Without usable lines in /proc/meminfo, the free physical pages times the page size are the
    // answer, and 0 if that is unknown too.
    if (kilobytes == 0) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
    }
    return kilobytes * 1024;
}

void SetProcessEventsHandler(std::function<void()> AHandler) {
    ProcessEventsHandler() = std::move(AHandler);
}

void ProcessEvents() {
    std::vector<TPostedWork> items;
    {
        const std::lock_guard lock(PostQueue().Lock);
        // Taking the whole list out under the lock lets the work run without it, so an item can
        // post more work without a deadlock. Work posted meanwhile waits for the next call.
        items.swap(PostQueue().Items);
    }
    for (TPostedWork& item : items)
        item.Work();
    if (const auto& handler = ProcessEventsHandler())
        handler();
}

void PostToMainThread(const void* AOwner, std::function<void()> AWork) {
    std::function<void()> wakeup;
    {
        const std::lock_guard lock(PostQueue().Lock);
        PostQueue().Items.push_back({AOwner, std::move(AWork)});
        // The wakeup is copied under the lock and called after its release, so it may use the
        // queue itself.
        wakeup = PostQueue().Wakeup;
    }
    if (wakeup)
        wakeup();
}

void CancelPostedWork(const void* AOwner) {
    const std::lock_guard lock(PostQueue().Lock);
    // This reaches only work still in the queue; items ProcessEvents has already taken out are no
    // longer there.
    std::erase_if(PostQueue().Items, [AOwner](const TPostedWork& item) { return item.Owner == AOwner; });
}

void SetMainThreadWakeup(std::function<void()> AWakeup) {
    const std::lock_guard lock(PostQueue().Lock);
    PostQueue().Wakeup = std::move(AWakeup);
}

} // namespace hypnova

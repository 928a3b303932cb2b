// Services of the operating system: special folders, the program file, whether a debugger is attached,
// and the hook through which long waits keep the windows responsive.
#pragma once

#include <cstdint>

#include <functional>
#include <string>
#include <string_view>

namespace hypnova {

// The special folders that settings may name as "%NAME%" macros, in the order they are expanded.
struct TSpecialFolder {
    const char* MacroName;
    int CSIDL;
    const char* Description;
};
const TSpecialFolder* SpecialFolders(size_t& ACount);

// The folder of a macro name (letter case ignored): the environment variable of that name when set,
// else the Linux location that stands in for it. Empty for an unknown name.
std::string SpecialFolderPath(std::string_view AMacroName);

// Replaces every "%NAME%" of a special folder, in table order, letter case ignored.
std::string ExpandSpecialFolderMacros(std::string_view AText);

std::string ProgramFileName();  // the full name of the running executable
std::string ProgramName();      // its file name without extension
std::string ProgramDirectory(); // its folder with a trailing delimiter

bool IsDebuggerAttached();

// The memory the process may still take, in bytes: available memory plus free swap.
uint64_t AvailableMemoryBytes();

// Long waits and copies call ProcessEvents between steps; the windowed program installs a handler that
// lets the window system process pending messages. ProcessEvents also runs the work that other threads
// posted to the main thread. It is called on the main thread only.
void SetProcessEventsHandler(std::function<void()> AHandler);
void ProcessEvents();

// Work a thread hands to the main thread (end notifications), run by the next ProcessEvents. The wakeup
// lets a windowed program schedule that call on its event loop. Posts are tagged with their owner so that
// an owner that goes away can cancel what it posted.
void PostToMainThread(const void* AOwner, std::function<void()> AWork);
void CancelPostedWork(const void* AOwner);
void SetMainThreadWakeup(std::function<void()> AWakeup);

} // namespace hypnova

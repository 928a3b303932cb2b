// The process-wide application log.
//
// Every entry carries a 16-bit level; the log passes on only the entries its LogLevel admits and hands
// them to the logging engine, which writes a log file and/or a live console (stderr). Which of the two
// is active is read once from the application-wide INI file "Applic.INI", section "ApplicationLogging".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Exceptions.h"
#include "common/Format.h"
#include "common/Locale.h"
#include "common/Rect.h"

namespace hypnova {

// Levels the callers use.
inline constexpr uint16_t kLogLevelError = 1;
inline constexpr uint16_t kLogLevelWarning = 2;
inline constexpr uint16_t kLogLevelDebug = 8;
inline constexpr uint16_t kLogLevelTrace = 31;
inline constexpr uint16_t kLogLevelValue = 47;
inline constexpr uint16_t kLogLevelXML = 0x4000;
inline constexpr uint16_t kLogLevelAlways = 0x8000;

class TCustomApplicationLogBase {
public:
    TCustomApplicationLogBase();
    virtual ~TCustomApplicationLogBase() = default;
    TCustomApplicationLogBase(const TCustomApplicationLogBase&) = delete;
    TCustomApplicationLogBase& operator=(const TCustomApplicationLogBase&) = delete;

    uint16_t LogLevel() const { return FLogLevel; }
    void SetLogLevel(uint16_t ALogLevel) { FLogLevel = ALogLevel; }
    const TFormatSettings& FormatSettings() const { return FFormatSettings; }

    // Admitted when the mask is not 0 and holds every bit of the level, or when the level is 0x8000.
    virtual bool LogLevelEnabled(uint16_t ALevel) const;

protected:
    virtual void DoEnterMethod(const std::string& AMethodName) = 0;
    virtual void DoExitMethod(const std::string& AMethodName) = 0;
    virtual void DoError(const std::string& AText) = 0;
    // ASenderClassName and AMethodName may be empty.
    virtual void DoException(const Exception& AException, std::string_view ASenderClassName,
                             std::string_view AMethodName);
    virtual void DoMessage(const std::string& AText) = 0;
    virtual void DoNote(const std::string& AText) = 0;
    virtual void DoWarning(const std::string& AText) = 0;

private:
    uint16_t FLogLevel = 1;
    TFormatSettings FFormatSettings;
};

class TAppLogMethodTracer;
class TAppLogTimer;
using IAppLogMethodTracer = std::shared_ptr<TAppLogMethodTracer>;
using IAppLogTimer = std::shared_ptr<TAppLogTimer>;

class TCustomApplicationLog : public TCustomApplicationLogBase {
public:
    TCustomApplicationLog();

    void LogMessage(const std::string& AMsg, uint16_t ALogLevel);
    void LogMessageFmt(std::string_view AFormat, TVarRecs AArgs, uint16_t ALogLevel);
    void DebugMessage(const std::string& AMsg, uint16_t ALogLevel);
    void DebugMessageFmt(std::string_view AFormat, TVarRecs AArgs, uint16_t ALogLevel);
    void LogNote(const std::string& AMsg, uint16_t ALogLevel);
    void LogWarning(const std::string& AMsg, uint16_t ALogLevel);
    void LogError(const std::string& AMsg, uint16_t ALogLevel);
    void EnterMethod(const std::string& AMethodName, uint16_t ALogLevel);
    void ExitMethod(const std::string& AMethodName, uint16_t ALogLevel);

    // Without a level argument the test is made with LogLevel itself, so the entry is always written.
    void LogException(const Exception& AException);
    void LogException(const Exception& AException, std::string_view ASenderClassName);
    void LogException(const Exception& AException, std::string_view AMethodName, uint16_t ALogLevel);
    void LogException(const Exception& AException, std::string_view ASenderClassName,
                      std::string_view AMethodName, uint16_t ALogLevel);

    void DebugValue(const std::string& AValue, const std::string& AValueName, uint16_t ALogLevel);
    void DebugValue(const char* AValue, const std::string& AValueName, uint16_t ALogLevel);
    void DebugValue(bool AValue, const std::string& AValueName, uint16_t ALogLevel);
    void DebugValue(int32_t AValue, const std::string& AValueName, uint16_t ALogLevel);
    void DebugValue(double AValue, const std::string& AValueName, uint16_t ALogLevel);
    void DebugValue(const std::vector<std::string>& AValue, const std::string& AValueName,
                    uint16_t ALogLevel);
    void DebugValue(const TRect& AValue, const std::string& AValueName, uint16_t ALogLevel);
    // AClassName is null when there is no object.
    void DebugClassName(const char* AClassName, std::string AMsg, uint16_t ALogLevel);

    // Entry and exit entries at level 31 for the lifetime of the returned object; null when the level fails.
    IAppLogMethodTracer TraceMethod(const std::string& AMethodName, uint16_t ALogLevel);
    // As TraceMethod; the exit entry tells the elapsed seconds and is always admitted.
    IAppLogTimer Timer(const std::string& AMethodName, uint16_t ALogLevel);
};

// Where the engine writes: the live console and the log file.
struct TCodeSiteDestination {
    bool ViewerActive = false;
    bool LogFileActive = false;
    std::string LogFilePath; // folder
    std::string LogFileName; // name inside it
};

// The logging engine over spdlog. Entries are flushed as they are written.
class TCodeSiteLogger {
public:
    TCodeSiteLogger();
    ~TCodeSiteLogger();
    TCodeSiteLogger(const TCodeSiteLogger&) = delete;
    TCodeSiteLogger& operator=(const TCodeSiteLogger&) = delete;

    // Takes a copy of the destination. A log file that cannot be opened raises EFCreateError.
    void SetDestination(const TCodeSiteDestination& ADestination);
    const TCodeSiteDestination& Destination() const { return FDestination; }

    void EnterMethod(const std::string& AMethodName);
    void ExitMethod(const std::string& AMethodName);
    void SendError(const std::string& AText);
    void Send(const std::string& AText);
    void SendNote(const std::string& AText);
    void SendWarning(const std::string& AText);

private:
    struct TSinks;
    TCodeSiteDestination FDestination;
    std::unique_ptr<TSinks> FSinks;
};

class TCodeSiteApplicationLog : public TCustomApplicationLog {
public:
    TCodeSiteApplicationLog();
    ~TCodeSiteApplicationLog() override;

    TCodeSiteLogger& Engine() { return *FEngine; }

protected:
    void DoEnterMethod(const std::string& AMethodName) override;
    void DoExitMethod(const std::string& AMethodName) override;
    void DoError(const std::string& AText) override;
    void DoMessage(const std::string& AText) override;
    void DoNote(const std::string& AText) override;
    void DoWarning(const std::string& AText) override;

private:
    std::unique_ptr<TCodeSiteLogger> FEngine;
};

class TAppLogMethodTracer {
public:
    explicit TAppLogMethodTracer(std::string AMethodName);
    ~TAppLogMethodTracer();
    TAppLogMethodTracer(const TAppLogMethodTracer&) = delete;
    TAppLogMethodTracer& operator=(const TAppLogMethodTracer&) = delete;

private:
    std::string FMethodName;
};

class TAppLogTimer {
public:
    explicit TAppLogTimer(std::string AMethodName);
    ~TAppLogTimer();
    TAppLogTimer(const TAppLogTimer&) = delete;
    TAppLogTimer& operator=(const TAppLogTimer&) = delete;

private:
    int64_t FFrequency;
    std::string FMethodName;
    int64_t FTstart;
};

// The one log of the process, created on first use. A log file that cannot be opened is said once on
// stderr, and the log writes to stderr instead.
TCodeSiteApplicationLog& ApplicationLog();
// Creates the log when there is none yet, AQuiet keeping it from saying on stderr that its file could not
// be opened (the caller says so in its own words). Answers why the file could not be opened, "" when it
// was or the log keeps none.
std::string OpenApplicationLog(bool AQuiet);
// Frees the log; the next call of ApplicationLog creates a new one (tests use this).
void FreeApplicationLog();

// The log's stderr lines, each whole with its line break, go to AWriter while one is set (a program that
// keeps a progress line on stderr writes them beside it); otherwise straight to stderr.
void SetApplicationLogConsole(std::function<void(std::string_view)> AWriter);

// The application-wide INI file, settled once at start-up: "Applic.INI" ("Applic_Debug.INI" under a
// debugger) in the primary folder, else the same name in the fallback folder when it exists there, else
// the primary location. The environment variable HYPNOVA_APPLIC_INI, when set, names the file instead.
std::string ApplicationIniFileName();
std::string LocateApplicationIniFile(const std::string& APrimaryFolder, const std::string& AFallbackFolder,
                                     bool ADebuggerAttached);
// Overrides the settled location (tests and administrators' tools).
void SetApplicationIniFileName(std::string AFileName);

// Reads a key of the application-wide INI as trimmed text; ADefault when the file or the key is missing.
std::string ReadApplicationIniString(std::string_view ASection, std::string_view AKey,
                                     std::string_view ADefault);
// The Boolean rule of the log: a number (not 0 is true), "True" or "False"; anything else gives ADefault.
bool ReadApplicationIniBool(std::string_view ASection, std::string_view AKey, bool ADefault);

// The levels the log admits: "LogLevel" of the application-wide INI (a support switch for tracing a run),
// 3 (errors and warnings) when it is missing or not a number from 0 to 65535.
uint16_t ApplicationLogLevel();

// The destination the log takes from the application-wide INI.
TCodeSiteDestination ApplicationLogDestination();

} // namespace hypnova

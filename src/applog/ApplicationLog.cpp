/*
 * Lets a log entry through when its level bits fit the log's mask, then writes it through spdlog
 * to a file, to the console or to both. A call on the public log class passes the gate, reaches a
 * virtual Do method, and from there goes to the engine, which prefixes the kind of entry. The
 * single global log is built on first use from the application-wide INI, so that file's name has
 * to be settled before the first entry. When the log file cannot be opened, the log carries on
 * with the console alone and keeps the reason for OpenApplicationLog to answer.
 */
#include "applog/ApplicationLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "common/Format.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/Platform.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// Tried before kFallbackFolder; it is also the answer when neither folder holds the INI.
constexpr const char* kOrganisationFolder = "/etc/Hypnova/Application Settings";
constexpr const char* kFallbackFolder = "/";
constexpr const char* kLoggingSection = "ApplicationLogging";
// Written with backslashes and turned into a native path in ApplicationLogDestination. The "%s"
// there is replaced as plain text, not through Format, since the pattern holds other percent signs
// that belong to the folder macro.
constexpr const char* kLogFilePattern = "%APPDATA%\\%s\\Log\\CodesiteLog.csl";

// Empty until CreateApplicationLog fills it, and empty again after FreeApplicationLog; callers
// test it to learn whether a log exists.
std::unique_ptr<TCodeSiteApplicationLog>& GlobalLog() {
    static std::unique_ptr<TCodeSiteApplicationLog> log;
    return log;
}

// Why the global log's file could not be opened.
std::string& GlobalLogFileProblem() {
    static std::string problem;
    return problem;
}

// Guards ConsoleWriter alone. It is not held while a line is being written.
std::mutex& ConsoleLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(std::string_view)>& ConsoleWriter() {
    static std::function<void(std::string_view)> writer;
    return writer;
}

// A whole line to stderr, or to the writer set for it.
void WriteConsole(std::string_view ALine) {
    std::function<void(std::string_view)> writer;
    {
        // The writer is copied under the lock and called after it is released, so a writer may
        // itself call SetApplicationLogConsole without a deadlock. A line already under way can
        // therefore still reach the old writer after it was replaced.
        const std::lock_guard lock(ConsoleLock());
        writer = ConsoleWriter();
    }
    if (writer) {
        writer(ALine);
        return;
    }
    // The view need not end in a null character, so the length is passed along.
    std::fwrite(ALine.data(), 1, ALine.size(), stderr);
    std::fflush(stderr);
}

// Flushed line by line, as the console sink of spdlog is.
class TConsoleSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    // Runs with the sink's own mutex held by base_sink. That mutex is not recursive, so a writer
    // set for the console must not log through the same log. The formatter ends the text with the
    // line break, and the view is valid for the duration of the call only.
    void sink_it_(const spdlog::details::log_msg& AMessage) override {
        spdlog::memory_buf_t text;
        formatter_->format(AMessage, text);
        WriteConsole(std::string_view(text.data(), text.size()));
    }
    void flush_() override { std::fflush(stderr); }
};

// Settles the name at the first call and hands out a reference, through which
// SetApplicationIniFileName replaces it. Changing the environment variable after that first call
// has no effect.
std::string& GlobalIniFileName() {
    // An administrator without rights on /etc (or a test) names the file in the environment.
    static std::string name = [] {
        const char* named = std::getenv("HYPNOVA_APPLIC_INI");
        // A variable that is set but empty counts as not set.
        return named && *named
                   ? std::string(named)
                   : LocateApplicationIniFile(kOrganisationFolder, kFallbackFolder, IsDebuggerAttached());
    }();
    return name;
}

// A steady clock, so setting the system time during a measurement cannot distort the result or
// make it negative.
int64_t CounterTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Ticks in one second: a nanosecond clock has the period 1/1000000000, which gives 1000000000 / 1.
constexpr int64_t CounterFrequency() {
    using Period = std::chrono::steady_clock::period;
    return Period::den / Period::num;
}

} // namespace

// --- level gate and exception entry -------------------------------------------------------------------

TCustomApplicationLogBase::TCustomApplicationLogBase() : FFormatSettings(EnglishUSFormatSettings()) {}

// Every bit of the level must be in the mask, not just one. With mask 3, levels 1 and 2 pass, but
// 8 fails (8 & 3 = 0) and so does 31 (31 & 3 = 3, not 31). Level 0 passes with any mask but 0.
// Mask 0 shuts out everything except kLogLevelAlways.
bool TCustomApplicationLogBase::LogLevelEnabled(uint16_t ALevel) const {
    return (FLogLevel != 0 && (ALevel & FLogLevel) == ALevel) || ALevel == kLogLevelAlways;
}

// Does no level test of its own; LogException has made it. A sender "TLoader", a method "Open" and
// an EFCreateError give "TLoader.Open: Exception(EFCreateError): " and the message. With one of
// the two names missing, the other stands alone before the colon, so the entry does not show
// whether it is a class or a method.
void TCustomApplicationLogBase::DoException(const Exception& AException, std::string_view ASenderClassName,
                                            std::string_view AMethodName) {
    const std::string className = AException.ClassName();
    const std::string& message = AException.Message();
    if (!ASenderClassName.empty() && !AMethodName.empty())
        DoError(Format("%s.%s: Exception(%s): %s", {ASenderClassName, AMethodName, className, message}));
    else if (!ASenderClassName.empty())
        DoError(Format("%s: Exception(%s): %s", {ASenderClassName, className, message}));
    else if (!AMethodName.empty())
        DoError(Format("%s: Exception(%s): %s", {AMethodName, className, message}));
    else
        DoError(Format("Exception(%s): %s", {className, message}));
}

// --- public operations ---------------------------------------------------------------------------------

TCustomApplicationLog::TCustomApplicationLog() {
    // Bits 1 and 2, errors and warnings, in place of the base class's 1. CreateApplicationLog
    // overwrites it with the level from the INI.
    SetLogLevel(3);
}

void TCustomApplicationLog::LogMessage(const std::string& AMsg, uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoMessage(AMsg);
}

// The text is formatted before the level is tested, so arguments are evaluated and formatted even
// for an entry that is then dropped.
void TCustomApplicationLog::LogMessageFmt(std::string_view AFormat, TVarRecs AArgs, uint16_t ALogLevel) {
    LogMessage(Format(AFormat, AArgs), ALogLevel);
}

void TCustomApplicationLog::DebugMessage(const std::string& AMsg, uint16_t ALogLevel) {
    LogMessage(AMsg, ALogLevel);
}

void TCustomApplicationLog::DebugMessageFmt(std::string_view AFormat, TVarRecs AArgs, uint16_t ALogLevel) {
    DebugMessage(Format(AFormat, AArgs), ALogLevel);
}

void TCustomApplicationLog::LogNote(const std::string& AMsg, uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoNote(AMsg);
}

void TCustomApplicationLog::LogWarning(const std::string& AMsg, uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoWarning(AMsg);
}

void TCustomApplicationLog::LogError(const std::string& AMsg, uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoError(AMsg);
}

void TCustomApplicationLog::EnterMethod(const std::string& AMethodName, uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoEnterMethod(AMethodName);
}

void TCustomApplicationLog::ExitMethod(const std::string& AMethodName, uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoExitMethod(AMethodName);
}

// Passes the mask itself as the level; a non-zero mask holds all of its own bits, so the entry
// passes whatever levels are switched on.
void TCustomApplicationLog::LogException(const Exception& AException) {
    LogException(AException, {}, {}, LogLevel());
}

void TCustomApplicationLog::LogException(const Exception& AException, std::string_view ASenderClassName) {
    LogException(AException, ASenderClassName, {}, LogLevel());
}

// With a level the single name is taken as the method; in the overload without one it is taken as
// the sender's class. Adding or removing the level argument thus changes what the name means.
void TCustomApplicationLog::LogException(const Exception& AException, std::string_view AMethodName,
                                         uint16_t ALogLevel) {
    LogException(AException, {}, AMethodName, ALogLevel);
}

void TCustomApplicationLog::LogException(const Exception& AException, std::string_view ASenderClassName,
                                         std::string_view AMethodName, uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoException(AException, ASenderClassName, AMethodName);
}

void TCustomApplicationLog::DebugValue(const std::string& AValue, const std::string& AValueName,
                                       uint16_t ALogLevel) {
    if (LogLevelEnabled(ALogLevel))
        DoMessage(AValueName.empty() ? AValue : Format("%s=%s", {AValueName, AValue}));
}

// Without this overload a string literal would go to the bool one, because C++ prefers the
// built-in pointer-to-bool conversion to building a std::string. Null is logged as empty text.
void TCustomApplicationLog::DebugValue(const char* AValue, const std::string& AValueName,
                                       uint16_t ALogLevel) {
    DebugValue(std::string(AValue ? AValue : ""), AValueName, ALogLevel);
}

void TCustomApplicationLog::DebugValue(bool AValue, const std::string& AValueName, uint16_t ALogLevel) {
    DebugValue(BoolToStr(AValue), AValueName, ALogLevel);
}

void TCustomApplicationLog::DebugValue(int32_t AValue, const std::string& AValueName, uint16_t ALogLevel) {
    DebugValue(IntToStr(AValue), AValueName, ALogLevel);
}

// Up to 18 significant digits, written with the log's own format settings from the base
// constructor.
void TCustomApplicationLog::DebugValue(double AValue, const std::string& AValueName, uint16_t ALogLevel) {
    DebugValue(FloatToStrF(AValue, TFloatFormat::ffGeneral, 18, 0, FormatSettings()), AValueName, ALogLevel);
}

// One entry for the count, then one for each item, numbered from 0. Two items without a name give
// "TStrings (2 items)", (0) "a" and (1) "b". The level is tested once up front, since DoMessage is
// called directly.
void TCustomApplicationLog::DebugValue(const std::vector<std::string>& AValue, const std::string& AValueName,
                                       uint16_t ALogLevel) {
    if (!LogLevelEnabled(ALogLevel))
        return;
    const std::string name = AValueName.empty() ? "TStrings" : AValueName;
    DoMessage(Format("%s (%d items)", {name, AValue.size()}));
    for (size_t i = 0; i < AValue.size(); ++i)
        DoMessage(Format("(%d) \"%s\"", {i, AValue[i]}));
}

void TCustomApplicationLog::DebugValue(const TRect& AValue, const std::string&, uint16_t ALogLevel) {
    DebugMessage(
        Format("Left:%d Top:%d Right:%d Bottom:%d", {AValue.Left, AValue.Top, AValue.Right, AValue.Bottom}),
        ALogLevel);
}

// AMsg is taken by value because it is extended into the prefix; an empty one adds no colon.
void TCustomApplicationLog::DebugClassName(const char* AClassName, std::string AMsg, uint16_t) {
    if (!AMsg.empty())
        AMsg += ": ";
    // Written at level 4 whatever the caller passed; "ClasName" is how the entry has always been spelled.
    if (AClassName)
        LogMessage(Format("%sClasName=%s", {AMsg, AClassName}), 4);
    else
        LogMessage(Format("%sObject reference is nil.", {AMsg}), 4);
}

// ALogLevel decides only whether a tracer is made. The tracer then logs to the global log at level
// 31, so with mask 8 and level 8 an object is returned but its two entries are dropped. The caller
// must keep the returned pointer, as the exit entry is written when the last copy goes.
IAppLogMethodTracer TCustomApplicationLog::TraceMethod(const std::string& AMethodName, uint16_t ALogLevel) {
    if (!LogLevelEnabled(ALogLevel))
        return nullptr;
    return std::make_shared<TAppLogMethodTracer>(AMethodName);
}

IAppLogTimer TCustomApplicationLog::Timer(const std::string& AMethodName, uint16_t ALogLevel) {
    if (!LogLevelEnabled(ALogLevel))
        return nullptr;
    return std::make_shared<TAppLogTimer>(AMethodName);
}

// --- tracer and timer -----------------------------------------------------------------------------------

TAppLogMethodTracer::TAppLogMethodTracer(std::string AMethodName) : FMethodName(std::move(AMethodName)) {
    ApplicationLog().EnterMethod(FMethodName, kLogLevelTrace);
}

TAppLogMethodTracer::~TAppLogMethodTracer() {
    ApplicationLog().ExitMethod(FMethodName, kLogLevelTrace);
}

// The start is read after the entry has been logged, so the time spent writing it is not counted.
TAppLogTimer::TAppLogTimer(std::string AMethodName)
    : FFrequency(CounterFrequency()), FMethodName(std::move(AMethodName)) {
    ApplicationLog().EnterMethod(FMethodName, kLogLevelTrace);
    FTstart = CounterTicks();
}

// The time is computed before the exit entry is formatted: 1500000000 ticks at 1000000000 a second
// give 1.5. The exit is logged at kLogLevelAlways, so it can appear without its ENTER entry when
// the mask lacks level 31.
TAppLogTimer::~TAppLogTimer() {
    const long double seconds =
        static_cast<long double>(CounterTicks() - FTstart) / static_cast<long double>(FFrequency);
    ApplicationLog().ExitMethod(Format("%s (ran for %g seconds)", {FMethodName, seconds}), kLogLevelAlways);
}

// --- engine ---------------------------------------------------------------------------------------------

struct TCodeSiteLogger::TSinks {
    // Null until SetDestination succeeds for the first time. Keeping it in this struct keeps
    // spdlog out of the header.
    std::shared_ptr<spdlog::logger> Logger;
};

TCodeSiteLogger::TCodeSiteLogger() : FSinks(std::make_unique<TSinks>()) {}

// Has to be defined where TSinks is complete, because the unique_ptr member deletes one.
TCodeSiteLogger::~TCodeSiteLogger() {
    if (FSinks->Logger)
        FSinks->Logger->flush();
}

// The new logger is finished before the old one is replaced. If the file cannot be opened, the
// exception leaves the previous logger and FDestination as they were.
void TCodeSiteLogger::SetDestination(const TCodeSiteDestination& ADestination) {
    std::vector<spdlog::sink_ptr> sinks;
    if (ADestination.ViewerActive)
        sinks.push_back(std::make_shared<TConsoleSink>());
    if (ADestination.LogFileActive) {
        const std::string fileName = JoinPath(ADestination.LogFilePath, ADestination.LogFileName);
        try {
            // The false means no truncation: entries are appended to what earlier runs left in the
            // file.
            sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(fileName, false));
        } catch (const spdlog::spdlog_ex& error) {
            // Turned into the program's own exception type, so that callers need not know
            // spdlog's.
            throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, error.what()}));
        }
    }
    // With both flags off the logger has no sinks, and entries vanish without an error.
    auto logger = std::make_shared<spdlog::logger>("hypnova", sinks.begin(), sinks.end());
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
    // Levels were already judged by LogLevelEnabled, so spdlog must let everything through; at
    // trace, the same threshold makes it flush after each entry.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    // spdlog calls this when writing an entry fails. It goes around the logger straight to the
    // console, adding the line break itself. The flag is shared by all loggers of the process, so
    // a full disk is told once, not for each entry.
    logger->set_error_handler([](const std::string& AMessage) {
        static std::once_flag once;
        std::call_once(once, [&] { WriteConsole("Application log: " + AMessage + "\n"); });
    });
    FSinks->Logger = std::move(logger);
    FDestination = ADestination;
}

namespace {

// The text is an argument, never the format string, so braces in it are harmless. The kind is
// padded to 8 characters to line up the texts: "EXIT" gets four spaces, "MESSAGE" one. Before a
// destination is set, entries are dropped.
void Write(const std::shared_ptr<spdlog::logger>& ALogger, const char* AKind, const std::string& AText) {
    if (ALogger)
        ALogger->info("{:<8}{}", AKind, AText);
}

} // namespace

void TCodeSiteLogger::EnterMethod(const std::string& AMethodName) {
    Write(FSinks->Logger, "ENTER", AMethodName);
}

void TCodeSiteLogger::ExitMethod(const std::string& AMethodName) {
    Write(FSinks->Logger, "EXIT", AMethodName);
}

void TCodeSiteLogger::SendError(const std::string& AText) {
    Write(FSinks->Logger, "ERROR", AText);
}

void TCodeSiteLogger::Send(const std::string& AText) {
    Write(FSinks->Logger, "MESSAGE", AText);
}

void TCodeSiteLogger::SendNote(const std::string& AText) {
    Write(FSinks->Logger, "NOTE", AText);
}

void TCodeSiteLogger::SendWarning(const std::string& AText) {
    Write(FSinks->Logger, "WARNING", AText);
}

TCodeSiteApplicationLog::TCodeSiteApplicationLog() : FEngine(std::make_unique<TCodeSiteLogger>()) {}

TCodeSiteApplicationLog::~TCodeSiteApplicationLog() = default;

void TCodeSiteApplicationLog::DoEnterMethod(const std::string& AMethodName) {
    FEngine->EnterMethod(AMethodName);
}

void TCodeSiteApplicationLog::DoExitMethod(const std::string& AMethodName) {
    FEngine->ExitMethod(AMethodName);
}

void TCodeSiteApplicationLog::DoError(const std::string& AText) {
    FEngine->SendError(AText);
}

void TCodeSiteApplicationLog::DoMessage(const std::string& AText) {
    FEngine->Send(AText);
}

void TCodeSiteApplicationLog::DoNote(const std::string& AText) {
    FEngine->SendNote(AText);
}

void TCodeSiteApplicationLog::DoWarning(const std::string& AText) {
    FEngine->SendWarning(AText);
}

// --- the application-wide INI and the global log --------------------------------------------------------

std::string LocateApplicationIniFile(const std::string& APrimaryFolder, const std::string& AFallbackFolder,
                                     bool ADebuggerAttached) {
    // A debugged run looks for its own file name in both folders and does not fall back to the
    // normal one.
    const char* name = ADebuggerAttached ? "Applic_Debug.INI" : "Applic.INI";
    const std::string primary = JoinPath(APrimaryFolder, name);
    if (FileExists(primary))
        return primary;
    const std::string fallback = JoinPath(AFallbackFolder, name);
    return FileExists(fallback) ? fallback : primary;
}

std::string ApplicationIniFileName() {
    return GlobalIniFileName();
}

// A log that already exists keeps the level and destination it was created with; the new name
// counts for it only after FreeApplicationLog.
void SetApplicationIniFileName(std::string AFileName) {
    GlobalIniFileName() = std::move(AFileName);
}

std::string ReadApplicationIniString(std::string_view ASection, std::string_view AKey,
                                     std::string_view ADefault) {
    const std::string fileName = ApplicationIniFileName();
    // A missing file is a normal case, so it gives the default without a message.
    if (!FileExists(fileName))
        return std::string(ADefault);
    std::string cause;
    std::string value = Trim(ReadPrivateProfileString(fileName, ASection, AKey, ADefault, &cause));
    // The log's own settings: no log to tell it yet, so standard error says it, once per file.
    static std::mutex guard;
    // Remembers the last file complained about, so reading several keys from one unreadable file
    // gives one line. The lock protects this string.
    static std::string told;
    const std::lock_guard lock(guard);
    if (!cause.empty() && told != fileName) {
        told = fileName;
        std::fprintf(stderr, "The application INI [%s] cannot be read (%s); its defaults are used.\n",
                     fileName.c_str(), cause.c_str());
    }
    return value;
}

bool ReadApplicationIniBool(std::string_view ASection, std::string_view AKey, bool ADefault) {
    bool value = ADefault;
    // On failure ADefault is returned, not value, so it does not matter what TryStrToBool leaves
    // there.
    return TryStrToBool(ReadApplicationIniString(ASection, AKey, ""), value) ? value : ADefault;
}

// With viewer and file both switched off, the file is switched back on unless a TCP destination is
// named. In that case both flags stay off and the log writes nowhere, as the TCP text is used for
// this test alone.
TCodeSiteDestination ApplicationLogDestination() {
    TCodeSiteDestination destination;
    const bool showInViewer =
        ReadApplicationIniBool(kLoggingSection, "CodeSiteShowInViewer", IsDebuggerAttached());
    bool writeToFile = ReadApplicationIniBool(kLoggingSection, "CodeSiteWriteToFile", true);
    const std::string tcp = ReadApplicationIniString(kLoggingSection, "CodeSiteTCPDestination", "");
    // The log always has a destination, unless a (never set up) network destination was named.
    if (!showInViewer && !writeToFile && tcp.empty())
        writeToFile = true;
    destination.ViewerActive = showInViewer;
    destination.LogFileActive = writeToFile;
    if (writeToFile) {
        const std::string location =
            ToNativeSeparators(ReplaceAll(ExpandSpecialFolderMacros(kLogFilePattern), "%s", ProgramName()));
        // Folder and name are kept apart because CreateApplicationLog must create the folder
        // before the file is opened.
        destination.LogFilePath = ExtractFileDir(location);
        destination.LogFileName = ExtractFileName(location);
    }
    return destination;
}

uint16_t ApplicationLogLevel() {
    int32_t level = 0;
    // The range is tested on the 32-bit number before narrowing: 65536 would otherwise become 0
    // and silence nearly everything, and -1 would become 65535 and admit all levels. 0 itself is
    // accepted.
    if (TryStrToInt(ReadApplicationIniString(kLoggingSection, "LogLevel", ""), level) && level >= 0 &&
        level <= 0xFFFF)
        return static_cast<uint16_t>(level);
    return 3;
}

namespace {

TCodeSiteApplicationLog& CreateApplicationLog(bool AQuiet) {
    auto& log = GlobalLog();
    // Stored globally before it is set up, so a call of ApplicationLog during the set-up finds
    // this object and does not start a second creation.
    log = std::make_unique<TCodeSiteApplicationLog>();
    log->SetLogLevel(ApplicationLogLevel());
    TCodeSiteDestination destination = ApplicationLogDestination();
    try {
        // Thrown so that a missing folder takes the same fallback as a file that cannot be opened.
        if (destination.LogFileActive && !ForceDirectories(destination.LogFilePath))
            throw EFCreateError(Format("Cannot create the log folder \"%s\"", {destination.LogFilePath}));
        log->Engine().SetDestination(destination);
    } catch (const Exception& error) {
        // A log that cannot be written must not stop a report: fall back to the console.
        GlobalLogFileProblem() = error.Message();
        if (!AQuiet)
            std::fprintf(stderr, "Application log: %s; logging to the console only.\n",
                         error.Message().c_str());
        // The file must be off before the second SetDestination, which would otherwise fail on it
        // again, this time outside the try.
        destination.LogFileActive = false;
        destination.ViewerActive = true;
        log->Engine().SetDestination(destination);
    }
    return *log;
}

} // namespace

TCodeSiteApplicationLog& ApplicationLog() {
    return GlobalLog() ? *GlobalLog() : CreateApplicationLog(false);
}

// AQuiet matters only if this call creates the log, so it must come before the first use of
// ApplicationLog. For an existing log it just answers the stored reason.
std::string OpenApplicationLog(bool AQuiet) {
    if (!GlobalLog())
        CreateApplicationLog(AQuiet);
    return GlobalLogFileProblem();
}

// References obtained from ApplicationLog are dead after this. A tracer or timer still alive
// creates a new log when it ends. The reason is cleared because the next log may open its file.
void FreeApplicationLog() {
    GlobalLog().reset();
    GlobalLogFileProblem().clear();
}

// An empty function brings back plain stderr. The writer outlives FreeApplicationLog, so whatever
// it captures must live until it is replaced and no line is still being written.
void SetApplicationLogConsole(std::function<void(std::string_view)> AWriter) {
    const std::lock_guard lock(ConsoleLock());
    ConsoleWriter() = std::move(AWriter);
}

} // namespace hypnova

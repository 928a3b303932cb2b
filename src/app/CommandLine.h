// The command line of a report run: its options, the checks in their order with the failure of each, the
// usage text, and the process exit code of every failure.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "common/Exceptions.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(ENoAnnotations, Exception);
HYPNOVA_EXCEPTION_CLASS(EInvalidParameters, Exception);
HYPNOVA_EXCEPTION_CLASS(ENotEnoughParameters, Exception);
HYPNOVA_EXCEPTION_CLASS(EAnnotationsFileOpenError, Exception);
HYPNOVA_EXCEPTION_CLASS(EAnnotationsFileDoesNotExist, Exception);
HYPNOVA_EXCEPTION_CLASS(EInvalidAnnotationsFile, Exception);
HYPNOVA_EXCEPTION_CLASS(ETemplateFileDoesNotExist, Exception);
HYPNOVA_EXCEPTION_CLASS(ENoExportMethodSpecifed, Exception);
HYPNOVA_EXCEPTION_CLASS(EImportXMLFileDoesNotExist, Exception);
HYPNOVA_EXCEPTION_CLASS(EUnableToOpenINIFile, Exception);

inline constexpr const char* kDefaultINIFileName = "hypnova.ini";
inline constexpr int32_t kDefaultDPI = 120;
// The resolutions a PNG export accepts: below, pages are unreadable; above, a page outgrows the engine's
// picture limits.
inline constexpr int32_t kMinDPI = 36;
inline constexpr int32_t kMaxDPI = 600;

// The options of one run, with the defaults of a new main window.
struct TRunOptions {
    std::string AnalysisFileName;
    std::string TemplateFileName;
    // Scores from another program's file, as ResolveNight decides: /annotations:FILE over the signals of
    // the first parameter, the annotation file named like the EDF in the first place, or an annotation
    // file in the first place (over the EDF named like it, when there is one). /annotations-format: forces
    // its reader ("auto" tells it by content, "edf" takes the first parameter as EDF+).
    std::string AnnotationsFileName;
    std::string AnnotationsFormat = "auto";
    std::string BIDSColumn; // /bids-column: a BIDS table's column of stages
    // /compare: a second scoring of the night (B, compared with the night's, A); /compare-column: B's
    // column of stages when it is a BIDS table (else the /bids-column one).
    std::string CompareFileName, CompareColumn;
    std::string SignalsFileName; // the EDF of an imported night's signals; "" for none
    bool ForeignAnnotations = false;
    std::string INIFileName = kDefaultINIFileName;
    bool ImportXML = false;
    std::string ImportXMLFileName;
    bool ExportPDF = false, ExportPNG = false, ExportHTML = false, ExportXML = false;
    std::string PDFFileName, PNGFileName, HTMLFileName, XMLFileName;
    bool Preview = false;
    bool Print = false;
    bool InterActive = true;
    bool CompactReport = false;
    int32_t DPI = kDefaultDPI;
    // What the options let pass but a user should hear of (an INI file that does not exist).
    std::vector<std::string> Warnings;
};

// A parameter that begins with "-" or "/" is an option: a known word alone or followed by ":" and its
// value (letter case of the word ignored, of the value kept). An unknown word, a value for a word that
// takes none, or a resolution that is not a whole number from kMinDPI to kMaxDPI raise EInvalidParameters.
// Other parameters are ignored.
void ApplyOption(const std::string& AParameter, TRunOptions& AOptions);
// Output names still empty: the annotation file's name with ".pdf", ".png", ".html", ".xml".
void DeriveOutputNames(TRunOptions& AOptions);
// The checks and options of parameters 1 to n (the program name not included), in their order; raises the
// exception of the first failing check. The options' warnings go to the log and standard error. Reopens
// the program settings on the INI file last.
void CheckCommandLine(const std::vector<std::string>& AParameters, TRunOptions& AOptions);

std::string UsageText();

// Where the package installs the bundled templates.
inline constexpr const char* kInstalledTemplatesDir = HYPNOVA_DATA_DIR;
// A template named without a folder that is not in the current folder: the one of that name in the settings'
// template folder ([Directories] ReportTemplate), else in AInstalledDir; the name as given when neither has
// it (the caller reports it missing).
std::string ResolveTemplateFile(const std::string& AName,
                                const std::string& AInstalledDir = kInstalledTemplatesDir);
// The folders a template named without a folder is looked for in after the current folder, in order.
std::vector<std::string> TemplateFolders(const std::string& AInstalledDir = kInstalledTemplatesDir);
// 103, 102, 101, 105, 104, 106, 107, 108, 110, 109, 111 by class, 100 for any other exception, 0 for none.
// A failure from outside our classes (the standard library's, say) is still a failure: 100, never 0.
int ExitCodeOf(const std::exception* AException);
// Ours by their class name, others by their C++ type.
std::string ExceptionClassName(const std::exception& AException);
// The text of the error box.
std::string ErrorBoxText(const std::exception& AException);

} // namespace hypnova

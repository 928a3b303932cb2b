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

// The options of one run, with the defaults of a new main window.
struct TRunOptions {
    std::string AnalysisFileName;
    std::string TemplateFileName;
    std::string INIFileName = "hypnova.ini";
    bool ImportXML = false;
    std::string ImportXMLFileName;
    bool ExportPDF = false, ExportPNG = false, ExportHTML = false, ExportXML = false;
    std::string PDFFileName, PNGFileName, HTMLFileName, XMLFileName;
    bool Preview = false;
    bool Print = false;
    bool InterActive = true;
    bool CompactReport = false;
    int32_t DPI = 120;
};

// An option word counts only right after the leading "-" or "/"; other parameters are ignored.
void ApplyOption(const std::string& AParameter, TRunOptions& AOptions);
// Output names still empty: the annotation file's name with ".pdf", ".png", ".html", ".xml".
void DeriveOutputNames(TRunOptions& AOptions);
// The checks and options of parameters 1 to n (the program name not included), in their order; raises the
// exception of the first failing check. Reopens the program settings on the INI file last.
void CheckCommandLine(const std::vector<std::string>& AParameters, TRunOptions& AOptions);

std::string UsageText();
// 103, 102, 101, 105, 104, 106, 107, 108, 110, 109, 111 by class, 100 for any other exception, 0 for none.
// A failure from outside our classes (the standard library's, say) is still a failure: 100, never 0.
int ExitCodeOf(const std::exception* AException);
// Ours by their class name, others by their C++ type.
std::string ExceptionClassName(const std::exception& AException);
// The text of the error box.
std::string ErrorBoxText(const std::exception& AException);

}  // namespace hypnova

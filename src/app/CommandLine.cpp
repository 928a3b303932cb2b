#include "app/CommandLine.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <cstring>

#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/dDisk.h"
#include "edf/EDFTools.h"
#include "settings/INISupport.h"

namespace hypnova {

namespace {

constexpr size_t kMaxValueLength = 255;

// Trimmed of blanks and control characters.
std::string TrimParameter(const std::string& AText) {
    size_t from = 0, to = AText.size();
    while (from < to && static_cast<unsigned char>(AText[from]) <= ' ') ++from;
    while (to > from && static_cast<unsigned char>(AText[to - 1]) <= ' ') --to;
    return AText.substr(from, to - from);
}

// The value from a fixed 1-based position, at most 255 characters, trimmed.
std::string ValueAt(const std::string& AText, size_t APosition) {
    if (AText.size() < APosition) return {};
    return TrimParameter(AText.substr(APosition - 1, kMaxValueLength));
}

template <class E>
bool IsA(const std::exception* AException) {
    return dynamic_cast<const E*>(AException) != nullptr;
}

}  // namespace

void ApplyOption(const std::string& AParameter, TRunOptions& AOptions) {
    if (AParameter.empty() || (AParameter[0] != '-' && AParameter[0] != '/')) return;
    const std::string lower = LowerCase(AParameter);
    // The word right after the sign: with file names in values, a word anywhere would be found in paths.
    auto is = [&](const char* AWord) { return lower.compare(1, std::strlen(AWord), AWord) == 0; };
    if (is("pdf")) {
        AOptions.ExportPDF = true;
        AOptions.PDFFileName = ValueAt(AParameter, 6);
    } else if (is("png")) {
        AOptions.ExportPNG = true;
        AOptions.PNGFileName = ValueAt(AParameter, 6);
    } else if (is("html")) {
        AOptions.ExportHTML = true;
        AOptions.HTMLFileName = ValueAt(AParameter, 7);
    } else if (is("xml")) {
        AOptions.ExportXML = true;
        AOptions.XMLFileName = ValueAt(AParameter, 6);
    } else if (is("silent")) {
        AOptions.InterActive = false;
    } else if (is("preview")) {
        AOptions.Preview = true;
    } else if (is("print")) {
        AOptions.Print = true;
    } else if (is("import:")) {
        AOptions.ImportXMLFileName = ValueAt(lower, 9);
        AOptions.ImportXML = FileExists(AOptions.ImportXMLFileName);
    } else if (is("dpi:")) {
        int32_t dpi = 0;
        AOptions.DPI = TryStrToInt(ValueAt(lower, 6), dpi) ? dpi : 120;
    } else if (is("ini:")) {
        const std::string value = ValueAt(lower, 6);
        AOptions.INIFileName = value.empty() || !FileExists(value) ? "hypnova.ini" : value;
    } else if (is("compact")) {
        AOptions.CompactReport = true;
    }
}

void DeriveOutputNames(TRunOptions& AOptions) {
    if (AOptions.PDFFileName.empty()) AOptions.PDFFileName = ChangeFileExt(AOptions.AnalysisFileName, ".pdf");
    if (AOptions.PNGFileName.empty()) AOptions.PNGFileName = ChangeFileExt(AOptions.AnalysisFileName, ".png");
    if (AOptions.HTMLFileName.empty()) AOptions.HTMLFileName = ChangeFileExt(AOptions.AnalysisFileName, ".html");
    if (AOptions.XMLFileName.empty()) AOptions.XMLFileName = ChangeFileExt(AOptions.AnalysisFileName, ".xml");
}

std::string UsageText() {
    return "Invalid number of parameters.\r\n\r\nCommandline parameters format:  \r\n\r\n"
           "HypnovaReport \"EDFplusAnnotationsFile.edf\" \"ReportTemplateFile.fr3\" [/import[:\"xml_input_file\"]] "
           "[/ini[:\"ini_file\"]] [/xml[:\"xml_output_file.xml\"]] [/png[:\"png_output_file\"]] "
           "[/pdf[:\"pdf_output_file\"]] [/html[:\"html_output_file\"]] [/preview] [/print] [/silent] [/compact] "
           "[/dpi[:dpi_value]]";
}

void CheckCommandLine(const std::vector<std::string>& AParameters, TRunOptions& AOptions) {
    if (AParameters.size() < 3) throw ENotEnoughParameters(UsageText());
    AOptions.AnalysisFileName = TrimParameter(AParameters[0]);
    AOptions.TemplateFileName = TrimParameter(AParameters[1]);
    if (!FileExists(AOptions.AnalysisFileName))
        throw EAnnotationsFileDoesNotExist(
            Format("Could not find the annotations file: [%s].", {AOptions.AnalysisFileName}));
    bool valid = false;
    try {
        valid = TEDF::IsValidEDFPlusFile(AOptions.AnalysisFileName);
    } catch (const EFOpenError& e) {
        throw EAnnotationsFileOpenError(e.Message());
    }
    if (!valid)
        throw EInvalidAnnotationsFile(Format("The annotations file: [%s] is invalid.", {AOptions.AnalysisFileName}));
    if (!FileExists(AOptions.TemplateFileName))
        throw ETemplateFileDoesNotExist(
            Format("Could not find the report template file: [%s].", {AOptions.TemplateFileName}));
    for (size_t i = 2; i < AParameters.size(); ++i) ApplyOption(AParameters[i], AOptions);
    DeriveOutputNames(AOptions);
    if (!AOptions.ImportXMLFileName.empty() && !AOptions.ImportXML)
        throw EImportXMLFileDoesNotExist(
            Format("Could not find the Import XML file: [%s].", {AOptions.ImportXMLFileName}));
    if (!AOptions.ExportPDF && !AOptions.ExportPNG && !AOptions.ExportHTML && !AOptions.ExportXML && !AOptions.Preview &&
        !AOptions.Print && !AOptions.InterActive)
        throw ENoExportMethodSpecifed(
            "No export method has been specified (PDF, HTML, XML, PNG, PREVIEW and/or PRINT).");
    try {
        OpenProgramSettings(AOptions.INIFileName);
    } catch (const Exception& e) {
        throw EUnableToOpenINIFile(Format("Unable to open the INI file: [%s].", {AOptions.INIFileName}) +
                                   "\r\n\r\nError class: " + e.ClassName() + "\r\n\r\nError Message: " + e.Message());
    }
}

int ExitCodeOf(const std::exception* AException) {
    if (AException == nullptr) return 0;
    struct TCode {
        int Code;
        bool (*Matches)(const std::exception*);
    };
    static const TCode codes[] = {
        {103, IsA<ENoAnnotations>},
        {102, IsA<EInvalidParameters>},
        {101, IsA<ENotEnoughParameters>},
        {105, IsA<EAnnotationsFileOpenError>},
        {104, IsA<EFOpenError>},
        {106, IsA<EAnnotationsFileDoesNotExist>},
        {107, IsA<EInvalidAnnotationsFile>},
        {108, IsA<ETemplateFileDoesNotExist>},
        {110, IsA<EImportXMLFileDoesNotExist>},
        {109, IsA<ENoExportMethodSpecifed>},
        {111, IsA<EUnableToOpenINIFile>},
    };
    for (const TCode& code : codes)
        if (code.Matches(AException)) return code.Code;
    return 100;
}

std::string ExceptionClassName(const std::exception& AException) {
    if (const auto* ours = dynamic_cast<const Exception*>(&AException)) return ours->ClassName();
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(AException).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(AException).name();
    std::free(name);
    return result;
}

std::string ErrorBoxText(const std::exception& AException) {
    const auto* ours = dynamic_cast<const Exception*>(&AException);
    return std::string("There was an error while creating the report.\r\n\r\nError class: ") +
           ExceptionClassName(AException) + "\r\n\r\nError Message: " + (ours ? ours->Message() : AException.what()) +
           "\r\n\r\nPlease contact your system administrator.";
}

}  // namespace hypnova

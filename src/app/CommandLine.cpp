/*
 * Turns the parameters of a run into TRunOptions or throws the exception of the first check that
 * fails, and gives such exceptions their exit code and error text. CheckCommandLine drives it: it
 * looks ahead for two annotation options, settles the night's files and the template, applies the
 * options through the table, derives the output names and opens the settings. The files come
 * before the options, so a missing recording is reported before an unknown option. Options are
 * applied from left to right into the same structure, so a later value replaces an earlier one.
 */
#include "app/CommandLine.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "annotations/import/AnnotationImport.h"
#include "annotations/import/ImportFormats.h"
#include "annotations/import/NightFiles.h"
#include "app/OptionTable.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/EDFTools.h"
#include "settings/INISupport.h"

namespace hypnova {

namespace {

constexpr size_t kMaxValueLength = 255;

// Trimmed of blanks and control characters.
std::string TrimParameter(const std::string& AText) {
    size_t from = 0, to = AText.size();
    while (from < to && static_cast<unsigned char>(AText[from]) <= ' ')
        ++from;
    while (to > from && static_cast<unsigned char>(AText[to - 1]) <= ' ')
        --to;
    return AText.substr(from, to - from);
}

// The value from a fixed 1-based position, at most 255 characters, trimmed.
std::string ValueAt(const std::string& AText, size_t APosition) {
    // In "/dpi:300" the colon has index 4, so callers pass colon + 2 = 6, the 1-based position of
    // the "3". "/dpi:" has only 5 characters and gives an empty value.
    if (AText.size() < APosition)
        return {};
    // The cut comes before the trim, so blanks in front of the value count toward the 255.
    return TrimParameter(AText.substr(APosition - 1, kMaxValueLength));
}

// A class derived from E matches too, so in the table of ExitCodeOf a derived class has to stand
// before its base.
template <class E> bool IsA(const std::exception* AException) {
    return dynamic_cast<const E*>(AException) != nullptr;
}

// Declared ahead of its body because the "compare" entry of the table calls it.
void CheckAnnotationsFile(const std::string& AFileName);

// The option words: the word alone or followed by ":" and a value. Words without a value refuse one.
constexpr TOptionWord<TRunOptions> kOptionWords[] = {
    {"pdf", true,
     [](TRunOptions& O, const std::string& V) {
         // The word alone is enough to ask for the export; the empty name it leaves is filled in
         // by DeriveOutputNames. The other three exports work the same way.
         O.ExportPDF = true;
         O.PDFFileName = V;
     }},
    {"png", true,
     [](TRunOptions& O, const std::string& V) {
         O.ExportPNG = true;
         O.PNGFileName = V;
     }},
    {"html", true,
     [](TRunOptions& O, const std::string& V) {
         O.ExportHTML = true;
         O.HTMLFileName = V;
     }},
    {"xml", true,
     [](TRunOptions& O, const std::string& V) {
         O.ExportXML = true;
         O.XMLFileName = V;
     }},
    {"silent", false, [](TRunOptions& O, const std::string&) { O.InterActive = false; }},
    {"preview", false, [](TRunOptions& O, const std::string&) { O.Preview = true; }},
    {"print", false, [](TRunOptions& O, const std::string&) { O.Print = true; }},
    {"import", true,
     [](TRunOptions& O, const std::string& V) {
         O.ImportXMLFileName = V;
         // A named file that is missing leaves ImportXML false beside a name that is set, and
         // CheckCommandLine later refuses that pair. The word alone leaves both empty and false,
         // which imports nothing and is no error.
         O.ImportXML = !V.empty() && FileExists(V);
     }},
    {"dpi", true,
     [](TRunOptions& O, const std::string& V) {
         // The word without a value puts the default back, even after an earlier /dpi:300. The
         // limits themselves pass: 36 and 600 are taken, 35 and 601 are refused.
         int32_t dpi = kDefaultDPI;
         if (!V.empty() && (!TryStrToInt(V, dpi) || dpi < kMinDPI || dpi > kMaxDPI))
             throw EInvalidParameters(
                 Format("The option [/dpi:%s] needs a whole number of dots per inch from %d to %d.",
                        {V, kMinDPI, kMaxDPI}));
         O.DPI = dpi;
     }},
    {"ini", true,
     [](TRunOptions& O, const std::string& V) {
         // Set before the value is looked at, so a missing file or a bare /ini falls back to the
         // default even when an earlier /ini named an existing file.
         O.INIFileName = kDefaultINIFileName;
         if (V.empty())
             return;
         if (FileExists(V)) {
             O.INIFileName = V;
             return;
         }
         // A typo must not change the settings without a word.
         O.Warnings.push_back(
             Format("The INI file [%s] does not exist; the settings are read from [%s] instead.",
                    {V, std::string(kDefaultINIFileName)}));
     }},
    {"compact", false, [](TRunOptions& O, const std::string&) { O.CompactReport = true; }},
    {"annotations", true, [](TRunOptions& O, const std::string& V) { O.AnnotationsFileName = V; }},
    {"bids-column", true, [](TRunOptions& O, const std::string& V) { O.BIDSColumn = V; }},
    {"compare", true,
     [](TRunOptions& O, const std::string& V) {
         // Checked while the options are applied, so a missing second scoring ends the run before
         // the settings are opened or anything is analysed.
         CheckAnnotationsFile(V);
         O.CompareFileName = V;
     }},
    {"compare-column", true, [](TRunOptions& O, const std::string& V) { O.CompareColumn = V; }},
    {"annotations-format", true,
     [](TRunOptions& O, const std::string& V) {
         // Stored in lower case, so the letter case of the format does not matter; the message
         // still quotes it as typed.
         O.AnnotationsFormat = LowerCase(V);
         if (!ImportFormatOf(O.AnnotationsFormat))
             throw EInvalidParameters(
                 Format("The option [/annotations-format:%s] wants %s.", {V, ImportFormatChoices()}));
     }},
};

// The value of the last /annotations: or /annotations-format: among the options, before they are applied
// in their turn: the first parameter's checks depend on it.
std::string EarlyOptionValue(const std::vector<std::string>& AParameters, const std::string& AWord) {
    std::string value;
    // Parameters 0 and 1 are the recording and the template, so the search starts at 2. A later
    // match replaces an earlier one, and a word without a colon is passed over.
    for (size_t i = 2; i < AParameters.size(); ++i) {
        const std::string& parameter = AParameters[i];
        const size_t colon = parameter.find(':');
        // The first character is a sign, so the colon is at index 1 or later and colon - 1 cannot
        // wrap. The whole word up to the colon is compared, so "/annotations-format:csv" is not
        // taken for "annotations".
        if (parameter.size() > 1 && (parameter[0] == '-' || parameter[0] == '/') &&
            colon != std::string::npos && SameText(parameter.substr(1, colon - 1), AWord))
            value = ValueAt(parameter, colon + 2);
    }
    return value;
}

// A name that is no file: a folder is said to be one, anything else is missing.
void CheckAnnotationsFile(const std::string& AFileName) {
    // The folder is tested first so that the message can tell it from a missing name. Both cases
    // raise the same class and so end with the same exit code, 106.
    if (DirectoryExists(AFileName))
        throw EAnnotationsFileDoesNotExist(
            Format("The annotations file: [%s] is a folder, not a file.", {AFileName}));
    if (!FileExists(AFileName))
        throw EAnnotationsFileDoesNotExist(Format("Could not find the annotations file: [%s].", {AFileName}));
}

} // namespace

void ApplyOption(const std::string& AParameter, TRunOptions& AOptions) {
    if (AParameter.empty() || (AParameter[0] != '-' && AParameter[0] != '/'))
        return;
    // The first colon ends the word; any further colons belong to the value.
    const size_t colon = AParameter.find(':');
    const std::string word =
        LowerCase(AParameter.substr(1, colon == std::string::npos ? std::string::npos : colon - 1));
    const TOptionWord<TRunOptions>* option = FindOptionWord(kOptionWords, word);
    if (option == nullptr)
        throw EInvalidParameters(Format("Unknown option: [%s].", {AParameter}));
    // The colon alone is refused, so "/silent:" fails although nothing follows it.
    if (colon != std::string::npos && !option->TakesValue)
        throw EInvalidParameters(Format("The option [%s] takes no value.", {AParameter}));
    const std::string value = colon == std::string::npos ? std::string() : ValueAt(AParameter, colon + 2);
    option->Apply(AOptions, value);
}

void DeriveOutputNames(TRunOptions& AOptions) {
    // Each empty name is filled, whether its export was asked for or not; the Export flags alone
    // decide what is written. The recording night.edf gives night.pdf, while a name from an option
    // stays as it is.
    if (AOptions.PDFFileName.empty())
        AOptions.PDFFileName = ChangeFileExt(AOptions.AnalysisFileName, ".pdf");
    if (AOptions.PNGFileName.empty())
        AOptions.PNGFileName = ChangeFileExt(AOptions.AnalysisFileName, ".png");
    if (AOptions.HTMLFileName.empty())
        AOptions.HTMLFileName = ChangeFileExt(AOptions.AnalysisFileName, ".html");
    if (AOptions.XMLFileName.empty())
        AOptions.XMLFileName = ChangeFileExt(AOptions.AnalysisFileName, ".xml");
}

std::string UsageText() {
    return "Invalid number of parameters.\r\n\r\nCommandline parameters format:  \r\n\r\n"
           "HypnovaReport \"EDFplusAnnotationsFile.edf\" \"ReportTemplateFile.fr3\" "
           "[/import[:\"xml_input_file\"]] "
           "[/ini[:\"ini_file\"]] [/xml[:\"xml_output_file.xml\"]] [/png[:\"png_output_file\"]] "
           "[/pdf[:\"pdf_output_file\"]] [/html[:\"html_output_file\"]] [/preview] [/print] [/silent] "
           "[/compact] [/annotations:\"annotation_file\"] "
           "[/annotations-format:auto|edf|nsrr|profusion|csv|bids|luna|plain] [/bids-column:column] "
           "[/compare:\"scoring_B\"] [/compare-column:column] "
           "[/dpi[:dpi_value]]";
}

std::vector<std::string> TemplateFolders(const std::string& AInstalledDir) {
    std::vector<std::string> folders;
    // Without assigned settings the installed folder is the only candidate.
    if (ProgramSettingsAssigned())
        folders.push_back(
            ExpandFolderMacros(ProgramSettings().ReadString(kvDirReportTemplate, kStorageAll, "")));
    folders.push_back(AInstalledDir);
    // An unset template folder reads as an empty string. Dropping it keeps it out of the search
    // and out of the list that CheckCommandLine puts in its message.
    std::erase(folders, std::string());
    return folders;
}

std::string ResolveTemplateFile(const std::string& AName, const std::string& AInstalledDir) {
    // A file that exists as named wins over one of the same name in the template folders. A name
    // with a slash or backslash is a path and is not looked for anywhere else.
    if (AName.empty() || FileExists(AName) || AName.find_first_of("/\\") != std::string::npos)
        return AName;
    for (const std::string& folder : TemplateFolders(AInstalledDir))
        if (FileExists(JoinPath(folder, AName)))
            return JoinPath(folder, AName);
    return AName;
}

void CheckCommandLine(const std::vector<std::string>& AParameters, TRunOptions& AOptions) {
    // Two files alone are not enough: a third parameter is needed, or the run ends with the usage
    // text.
    if (AParameters.size() < 3)
        throw ENotEnoughParameters(UsageText());
    AOptions.AnalysisFileName = TrimParameter(AParameters[0]);
    AOptions.TemplateFileName = TrimParameter(AParameters[1]);
    CheckAnnotationsFile(AOptions.AnalysisFileName);
    const std::string annotations = EarlyOptionValue(AParameters, "annotations");
    const std::string format = EarlyOptionValue(AParameters, "annotations-format");
    if (!annotations.empty())
        CheckAnnotationsFile(annotations);
    // A format the option does not name is refused with the options, in their turn.
    const TNightFiles night = ResolveNight(AOptions.AnalysisFileName, annotations,
                                           ImportFormatOf(format).value_or(TImportFormat::Auto));
    // A foreign night brings its scores in a file of their own, so the first parameter does not
    // have to be EDF+. In the other case it holds the annotations itself and is checked for that
    // here.
    if (night.Foreign) {
        AOptions.ForeignAnnotations = true;
        AOptions.SignalsFileName = night.Signals;
        AOptions.AnnotationsFileName = night.Annotations; // /annotations: sets the same again, in its turn
    } else {
        std::string refusal;
        try {
            refusal = TEDF::EDFPlusRefusal(AOptions.AnalysisFileName);
        } catch (const EFOpenError& e) {
            // Thrown as another class so that the recording that cannot be opened ends with 105;
            // EFOpenError would give 104.
            throw EAnnotationsFileOpenError(e.Message());
        }
        if (!refusal.empty())
            throw EInvalidAnnotationsFile(
                Format("The annotations file: [%s] is invalid. %s", {AOptions.AnalysisFileName, refusal}));
    }
    // The name as typed is kept, since it decides whether the message below lists the folders that
    // were searched.
    const std::string named = AOptions.TemplateFileName;
    AOptions.TemplateFileName = ResolveTemplateFile(named);
    if (!FileExists(AOptions.TemplateFileName)) {
        std::string looked;
        if (named.find_first_of("/\\") == std::string::npos && !named.empty()) {
            // A bare name was looked for in the current folder and the template folders, in that order.
            looked = " It was looked for in the current folder";
            for (const std::string& folder : TemplateFolders())
                looked += Format(", in [%s]", {folder});
            looked += ".";
        }
        throw ETemplateFileDoesNotExist(
            Format("Could not find the report template file: [%s].", {AOptions.TemplateFileName}) + looked);
    }
    for (size_t i = 2; i < AParameters.size(); ++i)
        ApplyOption(AParameters[i], AOptions);
    // Reached only when all options were accepted, so a run refused by a later option reports the
    // refusal and not the warnings before it.
    for (const std::string& warning : AOptions.Warnings) {
        ApplicationLog().LogWarning(warning, kLogLevelWarning);
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    // Has to follow the options, which may have named some of the outputs.
    DeriveOutputNames(AOptions);
    if (!AOptions.ImportXMLFileName.empty() && !AOptions.ImportXML)
        throw EImportXMLFileDoesNotExist(
            Format("Could not find the Import XML file: [%s].", {AOptions.ImportXMLFileName}));
    // The dialog of an interactive run counts as an output, so this check can fail only after
    // /silent.
    if (!AOptions.ExportPDF && !AOptions.ExportPNG && !AOptions.ExportHTML && !AOptions.ExportXML &&
        !AOptions.Preview && !AOptions.Print && !AOptions.InterActive)
        throw ENoExportMethodSpecifed(
            "No export method has been specified (PDF, HTML, XML, PNG, PREVIEW and/or PRINT).");
    try {
        // Opened after all other checks, so a command line they refuse never gets as far as
        // changing the settings in use. The original class and message survive in the text of the
        // new exception.
        OpenProgramSettings(AOptions.INIFileName);
    } catch (const Exception& e) {
        throw EUnableToOpenINIFile(Format("Unable to open the INI file: [%s].", {AOptions.INIFileName}) +
                                   "\r\n\r\nError class: " + e.ClassName() +
                                   "\r\n\r\nError Message: " + e.Message());
    }
    // The run needs only to read the settings, so it goes on; the user hears that the file keeps nothing.
    if (const std::string& failure = ProgramSettings().UserFileFailure(); !failure.empty()) {
        ApplicationLog().LogWarning(failure, kLogLevelWarning);
        std::fprintf(stderr, "%s\n", failure.c_str());
    }
}

int ExitCodeOf(const std::exception* AException) {
    if (AException == nullptr)
        return 0;
    struct TCode {
        int Code;
        bool (*Matches)(const std::exception*);
    };
    // The first match from the top decides. Code 107 stands for two classes: a recording that is
    // not valid EDF+ and annotations that cannot be imported.
    static const TCode codes[] = {
        {103, IsA<ENoAnnotations>},
        {102, IsA<EInvalidParameters>},
        {101, IsA<ENotEnoughParameters>},
        {105, IsA<EAnnotationsFileOpenError>},
        {104, IsA<EFOpenError>},
        {106, IsA<EAnnotationsFileDoesNotExist>},
        {107, IsA<EInvalidAnnotationsFile>},
        {107, IsA<EAnnotationImport>},
        {108, IsA<ETemplateFileDoesNotExist>},
        {110, IsA<EImportXMLFileDoesNotExist>},
        {109, IsA<ENoExportMethodSpecifed>},
        {111, IsA<EUnableToOpenINIFile>},
    };
    for (const TCode& code : codes)
        if (code.Matches(AException))
            return code.Code;
    return 100;
}

std::string ExceptionClassName(const std::exception& AException) {
    if (const auto* ours = dynamic_cast<const Exception*>(&AException))
        return ours->ClassName();
    int status = 0;
    // The name comes from malloc, so it has to be freed, after it has been copied. On failure the
    // raw type name is used, and freeing the null pointer does nothing.
    char* name = abi::__cxa_demangle(typeid(AException).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(AException).name();
    std::free(name);
    return result;
}

std::string ErrorBoxText(const std::exception& AException) {
    // Null for an exception from outside our classes, which then gives what() in place of
    // Message().
    const auto* ours = dynamic_cast<const Exception*>(&AException);
    return std::string("There was an error while creating the report.\r\n\r\nError class: ") +
           ExceptionClassName(AException) +
           "\r\n\r\nError Message: " + (ours ? ours->Message() : AException.what()) +
           "\r\n\r\nPlease contact your system administrator.";
}

} // namespace hypnova

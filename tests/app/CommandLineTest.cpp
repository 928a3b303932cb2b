/*
 * Drives the command-line code from a single option up to a complete check of a run. ApplyOption
 * turns one parameter into fields of a TRunOptions, DeriveOutputNames fills in output names from
 * the recording's name, and CheckCommandLine takes the whole parameter list and throws when
 * something is wrong. ExitCodeOf and ErrorBoxText then turn the exception into a number and a text
 * for the user. Each test works in its own temporary folder, but the program settings are shared
 * by the process, so the tests that open them end by freeing them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CommandLine.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "settings/INISupport.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

using test::TTempDir;

// Accepted parameters are applied one at a time and the result is flattened into one string, so a
// table row can state it; refused ones are matched on their exact message.
TEST(CommandLineTest, OptionRules) {
    TTempDir dir;
    // Both names mix upper and lower case on purpose: on a case-sensitive file system, an option
    // value that had been lowercased would no longer find its file.
    test::WriteTextFile(dir.File("Imp/Results.XML"), "<answers/>");
    test::WriteTextFile(dir.File("Lab Settings.INI"), "[Main]\n");
    struct TCase {
        std::string Parameter;
        std::string Expected; // the option it gives, described
    };
    // A bare "/pdf" asks for the export but leaves the name empty, hence "pdf:" with nothing after
    // it. A missing import file keeps its name and leaves ImportXML false, while a missing
    // settings file leaves the default name and adds a warning. A parameter without a leading
    // slash or dash sets nothing looked at here.
    const std::vector<TCase> cases = {
        {"/pdf", "pdf:"},
        {"-PDF:/Out/Report.PDF", "pdf:/Out/Report.PDF"},
        {"/png:/out/pdf/a.png", "png:/out/pdf/a.png"}, // the word counts only at the start
        {"/html:report.html", "html:report.html"},
        {"-xml:  results.xml  ", "xml:results.xml"},
        {"/silent", "silent"},
        {"/preview", "preview"},
        {"/print", "print"},
        {"/compact", "compact"},
        {"/dpi:300", "dpi:300"},
        {"/dpi", "dpi:120"},
        {"/DPI:36", "dpi:36"},
        {"/dpi:600", "dpi:600"},
        {"/ini:/no/such.ini", "ini:hypnova.ini, warned"},
        {"/ini:" + dir.File("Lab Settings.INI"), "ini:" + dir.File("Lab Settings.INI")}, // letter case kept
        {"/import:/NO/Such.XML", "import:/NO/Such.XML false"},
        {"/import:" + dir.File("Imp/Results.XML"), "import:" + dir.File("Imp/Results.XML") + " true"},
        {"report.pdf", "none"},
    };
    for (const TCase& c : cases) {
        // Fresh options for each row, so that a flag set by one parameter cannot decide the
        // description of the next.
        TRunOptions options;
        options.AnalysisFileName = "/rec/night.edf";
        ApplyOption(c.Parameter, options);
        std::string got = "none";
        // The first match wins. DPI and INIFileName hold defaults even when no option was given,
        // so their branches look at the parameter's own text instead: "/dpi" matches the prefix
        // and reports the default as "dpi:120".
        if (options.ExportPDF)
            got = "pdf:" + options.PDFFileName;
        else if (options.ExportPNG)
            got = "png:" + options.PNGFileName;
        else if (options.ExportHTML)
            got = "html:" + options.HTMLFileName;
        else if (options.ExportXML)
            got = "xml:" + options.XMLFileName;
        else if (!options.InterActive)
            got = "silent";
        else if (options.Preview)
            got = "preview";
        else if (options.Print)
            got = "print";
        else if (options.CompactReport)
            got = "compact";
        else if (LowerCase(c.Parameter).rfind("/dpi", 0) == 0)
            got = "dpi:" + std::to_string(options.DPI);
        else if (!options.ImportXMLFileName.empty())
            got = "import:" + options.ImportXMLFileName + (options.ImportXML ? " true" : " false");
        else if (c.Parameter.rfind("/ini", 0) == 0)
            got = "ini:" + options.INIFileName + (options.Warnings.empty() ? "" : ", warned");
        EXPECT_EQ(got, c.Expected) << c.Parameter;
    }
    // Loose option words and values are refused, naming the parameter.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"/pdff:x.pdf", "Unknown option: [/pdff:x.pdf]."},
        {"/pdfreport.pdf", "Unknown option: [/pdfreport.pdf]."},
        {"/bogus", "Unknown option: [/bogus]."},
        {"-", "Unknown option: [-]."},
        {"/silent:yes", "The option [/silent:yes] takes no value."},
        {"/print:", "The option [/print:] takes no value."},
        {"/dpi:abc", "The option [/dpi:abc] needs a whole number of dots per inch from 36 to 600."},
        {"/dpi:35", "The option [/dpi:35] needs a whole number of dots per inch from 36 to 600."},
        {"/dpi:601", "The option [/dpi:601] needs a whole number of dots per inch from 36 to 600."},
        {"/dpi:1.5", "The option [/dpi:1.5] needs a whole number of dots per inch from 36 to 600."},
    };
    // 35 and 601 lie one step outside the range whose ends, 36 and 600, are accepted above.
    for (const auto& [parameter, message] : refused) {
        TRunOptions options;
        try {
            ApplyOption(parameter, options);
            // Reached when no exception was thrown; without it, a parameter wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << parameter << " was taken";
        } catch (const EInvalidParameters& e) {
            EXPECT_EQ(e.Message(), message);
            EXPECT_EQ(ExitCodeOf(&e), 102);
        }
    }
    // The name of 300 letters is cut to 255. It is then cleared, so the next check sees a derived
    // name: "/rec/night.edf" gives "/rec/night.pdf". The XML name is derived too, although no XML
    // export was asked for.
    TRunOptions options;
    options.AnalysisFileName = "/rec/night.edf";
    ApplyOption("/pdf:" + std::string(300, 'a'), options);
    EXPECT_EQ(options.PDFFileName.size(), 255u);
    options.PDFFileName.clear();
    DeriveOutputNames(options);
    EXPECT_EQ(options.PDFFileName, "/rec/night.pdf");
    EXPECT_EQ(options.XMLFileName, "/rec/night.xml");
}

TEST(CommandLineTest, ChecksInOrderAndTheirExitCodes) {
    TTempDir dir;
    const std::string night = dir.File("night one.edf");
    test::TFixtureRecording fixture;
    fixture.Annotations = {{1, 0, "Lights off"}};
    test::WriteEDFPlusFile(night, fixture);
    // The same fixture written as plain EDF, so the format alone makes the difference between code
    // 107 and acceptance.
    test::WriteEDFFile(dir.File("plain.edf"), fixture);
    test::WriteTextFile(dir.File("template.fr3"), "<TfrxReport/>");
    test::WriteTextFile(dir.File("import.xml"), "<answers/>");
    const std::string tpl = dir.File("template.fr3");

    struct TCase {
        std::vector<std::string> Parameters;
        int ExitCode;
    };
    // Each failing row has one thing wrong, which ties its code to one check. Two parameters are
    // too few (101), and "/silent" with no output gives 109. A third parameter that is no option
    // still satisfies the count, so "ignored" passes.
    const std::vector<TCase> cases = {
        {{night, tpl}, 101},
        {{dir.File("missing.edf"), tpl, "/pdf"}, 106},
        {{dir.File("plain.edf"), tpl, "/pdf"}, 107},
        {{night, dir.File("missing.fr3"), "/pdf"}, 108},
        {{night, tpl, "/import:" + dir.File("missing.xml")}, 110},
        {{night, tpl, "/silent"}, 109},
        {{night, tpl, "/silent", "/pdf", "/ini:" + dir.File("import.xml")}, 0},
        {{night, tpl, "ignored"}, 0},
        // A device recording that bends the format in ways a reader can take.
        {{test::PublicDataFile("nox-a1/subject1.edf"), tpl, "/silent", "/pdf"}, 0},
    };
    for (const TCase& c : cases) {
        TRunOptions options;
        // Stays 0 when CheckCommandLine returns normally, the same value ExitCodeOf gives for a
        // null pointer.
        int code = 0;
        try {
            CheckCommandLine(c.Parameters, options);
        } catch (const std::exception& e) {
            code = ExitCodeOf(&e);
        }
        EXPECT_EQ(code, c.ExitCode) << c.Parameters.back();
    }
    // The refusal says why.
    try {
        TRunOptions options;
        CheckCommandLine({dir.File("plain.edf"), tpl, "/pdf"}, options);
        ADD_FAILURE() << "a plain EDF file was taken";
    } catch (const EInvalidAnnotationsFile& e) {
        // Both reasons are expected, joined by a semicolon: the check goes on after the first
        // problem it finds.
        EXPECT_EQ(e.Message(), "The annotations file: [" + dir.File("plain.edf") +
                                   "] is invalid. reserved field: \"\" does not begin with \"EDF+C\" or "
                                   "\"EDF+D\"; no \"EDF Annotations\" signal");
    }
    try {
        TRunOptions options;
        CheckCommandLine({night, tpl}, options);
        ADD_FAILURE() << "two parameters were accepted";
    } catch (const ENotEnoughParameters& e) {
        // The first 91 characters are 45 for the opening sentence, 4 for the line breaks, 33 for
        // the class line, 4 more for line breaks and 5 for "Error". The usage text that follows is
        // checked separately through the message.
        EXPECT_EQ(ErrorBoxText(e).substr(0, 91), "There was an error while creating the report.\r\n\r\nError "
                                                 "class: ENotEnoughParameters\r\n\r\nError");
        EXPECT_NE(e.Message().find("Commandline parameters format:  \r\n\r\nHypnovaReport \""),
                  std::string::npos);
    }
    EXPECT_EQ(ExitCodeOf(nullptr), 0);
    const EFOpenError open("x");
    EXPECT_EQ(ExitCodeOf(&open), 104);
    // EConvertError shares the general code 100, whereas EFOpenError above has its own.
    const EConvertError other("x");
    EXPECT_EQ(ExitCodeOf(&other), 100);
    // A failure from outside our classes must not end the run as a success.
    const std::runtime_error foreign("disk on fire");
    EXPECT_EQ(ExitCodeOf(&foreign), 100);
    EXPECT_EQ(ExceptionClassName(foreign), "std::runtime_error");
    EXPECT_NE(
        ErrorBoxText(foreign).find("Error class: std::runtime_error\r\n\r\nError Message: disk on fire"),
        std::string::npos);
    // CheckCommandLine leaves the settings open, so they are dropped here before another test runs
    // in this process.
    FreeProgramSettings();
}

// The run marks the user settings file's version as it opens the settings; a file that cannot take it does
// not stop the run, but the user hears which file and why (a name longer than a folder entry may be refuses
// the write for root too).
TEST(CommandLineTest, AUserSettingsFileThatCannotBeWrittenIsNamed) {
    TTempDir dir;
    const std::string night = dir.File("night.edf");
    test::TFixtureRecording fixture;
    fixture.Annotations = {{1, 0, "Lights off"}};
    test::WriteEDFPlusFile(night, fixture);
    test::WriteTextFile(dir.File("template.fr3"), "<TfrxReport/>");
    // 304 characters with the extension, above the usual limit of 255 bytes for one name in a
    // folder.
    const std::string user = dir.File(std::string(300, 'u') + ".ini");
    test::WriteTextFile(dir.File("lab.ini"), "[Main]\nUserINIFileName=" + user + "\n");
    const std::string warning = "Could not save the settings file [" + user + "]: Cannot create file \"" +
                                user + "\". File name too long";
    const std::vector<std::string> parameters = {night, dir.File("template.fr3"), "/silent", "/pdf",
                                                 "/ini:" + dir.File("lab.ini")};
    TRunOptions options;
    // Capturing has to begin before the call, and GetCapturedStderr ends it; GoogleTest allows one
    // capture of this stream at a time. Comparing the whole text also proves the warning is
    // written once.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(CheckCommandLine(parameters, options));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning + "\n");
    // The same text, without the newline, stays available from the settings after the run.
    EXPECT_EQ(ProgramSettings().UserFileFailure(), warning);

    // A user file it can write: not a word.
    test::WriteTextFile(dir.File("lab.ini"), "[Main]\nUserINIFileName=" + dir.File("user.ini") + "\n");
    // The parameters are unchanged and the first run's settings are still open, so this run has to
    // read the rewritten lab.ini again to reach the new user file.
    TRunOptions again;
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(CheckCommandLine(parameters, again));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The file did not exist before, so the version mark is its entire content.
    EXPECT_EQ(test::ReadTextFile(dir.File("user.ini")), "[Main]\nFileVersion=2\n");
    FreeProgramSettings();
}

// A template named without a folder is found in the current folder, else in the settings' template folder,
// else among the installed templates; a name with a folder is taken as it is.
TEST(CommandLineTest, TemplatesFoundInTheirFolders) {
    TTempDir dir;
    const std::string settings = dir.File("settings"), installed = dir.File("installed");
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(installed);
    test::WriteTextFile(dir.File("hypnova.ini"), "[Directories]\nReportTemplate=" + settings + "\n");
    // ResolveTemplateFile is handed the installed folder but takes the settings' folder from these
    // shared settings, so they must be open before the table is run.
    OpenProgramSettings(dir.File("hypnova.ini"));
    test::WriteTextFile(settings + "/Mine.fr3", "<TfrxReport/>");
    test::WriteTextFile(settings + "/Both.fr3", "<TfrxReport/>");
    test::WriteTextFile(installed + "/Both.fr3", "<TfrxReport/>");
    test::WriteTextFile(installed + "/Hypnova default.fr3", "<TfrxReport/>");
    // "Both.fr3" exists in both folders and shows that the settings' folder comes first. A name
    // found nowhere comes back unchanged. The bare names must not exist in the folder the tests
    // are started from, since that one is searched before the others.
    const struct {
        std::string Name, Found;
    } cases[] = {
        {"Mine.fr3", settings + "/Mine.fr3"},
        {"Both.fr3", settings + "/Both.fr3"},
        {"Hypnova default.fr3", installed + "/Hypnova default.fr3"},
        {"Nowhere.fr3", "Nowhere.fr3"},
        {dir.File("Mine.fr3"), dir.File("Mine.fr3")}, // a folder of its own: as given
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveTemplateFile(c.Name, installed), c.Found) << c.Name;
    // Freed before the last check on purpose: Mine.fr3 lies in the settings' folder alone, so
    // without settings the name comes back as given.
    FreeProgramSettings();
    EXPECT_EQ(ResolveTemplateFile("Mine.fr3", installed), "Mine.fr3"); // no settings: the installed ones only
}

} // namespace
} // namespace hypnova

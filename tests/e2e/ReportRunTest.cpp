// The built program on generated recordings, without a display: exit codes, the XML results, the PDF, PNG
// and HTML outputs, the options, the overview search, the lights-off period, the report user name, and
// the inputs left as they were.
#include <QImage>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "analysis/EDFplusAnalysisBase.h"
#include "app/Cohort.h"
#include "common/Resources.h"
#include "e2e/ProgramRunner.h"
#include "edf/EDF.h"
#include "support/EDFFixtures.h"
#include "support/TempDir.h"
#include "xml/XML.h"

namespace hypnova {
namespace {

namespace fs = std::filesystem;
using test::ReadTextFile;
using test::TEnvironment;
using test::TFixtureAnnotation;
using test::TFixtureRecording;
using test::TProgramResult;
using test::TTempDir;
using test::WriteTextFile;

const std::string kProgram = HYPNOVA_PROGRAM;
const std::string kAnalyse = HYPNOVA_ANALYSE;
const std::string kTemplateSource = std::string(HYPNOVA_SOURCE_DIR) + "/samples/Hypnova default.fr3";
// 21 October 2008, 22:15, the fixtures' recording start.
constexpr double kRecordingStart = 39742.0 + 22.25 / 24;

// Two hours in 30 s records. Lights off at 300 s and on at 6900 s; sleep from 600 s to 4800 s and from
// 5100 s on: TIB 6600 s, TST 6000 s, sleep onset latency 300 s, REM latency 3300 s, WASO 300 s.
TFixtureRecording Night() {
    TFixtureRecording night;
    night.RecordDuration = 30;
    night.Records = 240;
    night.AnnotationSamples = 200;
    night.PatientId = "E2E-0001";
    night.PatientName = "Night_Patient";
    night.Annotations = {
        {300, 0, "Lights off"},       {6900, 0, "Lights on"},          {0, 600, "Sleep stage W"},
        {600, 300, "Sleep stage N1"}, {900, 1800, "Sleep stage N2"},   {2700, 1200, "Sleep stage N3"},
        {3900, 900, "Sleep stage R"}, {4800, 300, "Sleep stage W"},    {5100, 2100, "Sleep stage N2"},
        {0, 7200, "Supine"},          {1000, 15, "Obstructive apnea"}, {1500, 20, "Obstructive apnea"},
        {3000, 15, "Central apnea"},  {4000, 20, "Hypopnea"},          {1020, 20, "Desaturation"},
        {1522, 5, "EEG arousal"},     {2000, 5, "EEG arousal"},        {3500, 30, "Sinus Tachycardia"},
        {3900, 30, "RWA epoch"},
    };
    return night;
}

// The answers of a results document by category and by id without its date prefix.
struct TResults {
    std::map<std::string, std::map<std::string, std::string>> Values;
    std::string Text;

    bool Has(const std::string& ACategory, const std::string& AId) const {
        const auto category = Values.find(ACategory);
        return category != Values.end() && category->second.count(AId) > 0;
    }
    std::string Value(const std::string& ACategory, const std::string& AId) const {
        const auto category = Values.find(ACategory);
        if (category == Values.end())
            return "<no category " + ACategory + ">";
        const auto answer = category->second.find(AId);
        return answer == category->second.end() ? "<no answer " + AId + ">" : answer->second;
    }
    double Number(const std::string& ACategory, const std::string& AId) const {
        const std::string text = Value(ACategory, AId);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        return end && *end == '\0' && !text.empty() ? value : NAN;
    }
};

TResults ReadResults(const std::string& AFileName) {
    TResults results;
    TXMLDoc doc;
    if (!doc.LoadFromFile(AFileName))
        return results;
    results.Text = ReadTextFile(AFileName);
    for (TXMLNode category : doc.GetNodes("/answers/category")) {
        auto& answers = results.Values[doc.GetAttributeValue(category, "Name")];
        for (TXMLNode answer : doc.GetNodes("answer", category)) {
            answers[RemoveVariableIdDatePrefix(doc.GetAttributeValue(answer, "Id"))] =
                doc.GetAttributeValue(answer, "Value");
        }
    }
    return results;
}

std::string PdfText(const std::string& AFileName) {
    return test::CommandOutput("pdftotext -layout '" + AFileName + "' - 2>/dev/null");
}

// Width and height from a PNG file's header.
std::pair<int, int> PngSize(const std::string& AFileName) {
    const std::string bytes = ReadTextFile(AFileName);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    auto big = [&](size_t AAt) {
        return (static_cast<unsigned char>(bytes[AAt]) << 24) |
               (static_cast<unsigned char>(bytes[AAt + 1]) << 16) |
               (static_cast<unsigned char>(bytes[AAt + 2]) << 8) | static_cast<unsigned char>(bytes[AAt + 3]);
    };
    return {big(16), big(20)};
}

size_t Occurrences(const std::string& AText, const std::string& AWhat) {
    size_t count = 0;
    for (size_t at = AText.find(AWhat); at != std::string::npos; at = AText.find(AWhat, at + 1))
        ++count;
    return count;
}

// The first line of a text that holds AWhat, empty when none does.
std::string LineWith(const std::string& AText, const std::string& AWhat) {
    const size_t at = AText.find(AWhat);
    if (at == std::string::npos)
        return {};
    const size_t begin = AText.rfind('\n', at) == std::string::npos ? 0 : AText.rfind('\n', at) + 1;
    return AText.substr(begin, AText.find('\n', at) - begin);
}

std::vector<std::string> Words(const std::string& AText) {
    std::istringstream stream(AText);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// A socket exists but cannot be opened as a file, not even by root. Answers its descriptor, or -1.
int BindSocket(const std::string& APath) {
    sockaddr_un address{};
    if (APath.size() >= sizeof address.sun_path)
        return -1;
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, APath.c_str());
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return socketFd;
    ::close(socketFd);
    return -1;
}

// One run folder: the recording, the template and the settings in "work"; the log and the application
// INI beside it, so every run starts from nothing.
class ReportRunTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Work());
        fs::create_directories(FDir.File("appdata"));
        fs::create_directories(FDir.File("runtime"));
        fs::permissions(FDir.File("runtime"), fs::perms::owner_all);
        // Level 11 lets the run's steps (level 8) into the log beside errors and warnings.
        WriteTextFile(FDir.File("Applic.INI"), "[ApplicationLogging]\nLogLevel=11\n");
        fs::copy_file(kTemplateSource, Work("Report.fr3"));
    }

    std::string Work(const std::string& AName = {}) const {
        return AName.empty() ? FDir.File("work") : FDir.File("work/" + AName);
    }
    std::string Log() const {
        const std::string file = FDir.File("appdata/HypnovaReport/Log/CodesiteLog.csl");
        return fs::exists(file) ? ReadTextFile(file) : std::string();
    }

    TEnvironment Environment() const {
        return {{"APPDATA", FDir.File("appdata")},
                {"HYPNOVA_APPLIC_INI", FDir.File("Applic.INI")},
                {"XDG_RUNTIME_DIR", FDir.File("runtime")}};
    }

    TProgramResult Start(const std::vector<std::string>& AArgs) {
        return test::RunProgram(kProgram, AArgs, Work(), Environment());
    }

    TTempDir FDir;
};

// Two scorings of one night in the agreement template: B scores the N3 hour as N2 and misses an apnea. The
// comparison's figures in the results document (category PSG_Agreement) and on the page; a second scoring
// whose epochs do not meet the night's is refused with the reason, and a missing one is named.
TEST_F(ReportRunTest, TheAgreementOfTwoScorings) {
    fs::copy_file(std::string(HYPNOVA_SOURCE_DIR) + "/samples/Hypnova agreement.fr3",
                  Work("Hypnova agreement.fr3"));
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    TFixtureRecording second = Night();
    std::erase_if(second.Annotations, [](const TFixtureAnnotation& A) { return A.Onset == 1500; });
    for (TFixtureAnnotation& annotation : second.Annotations)
        if (annotation.Text == "Sleep stage N3")
            annotation.Text = "Sleep stage N2";
    test::WriteEDFPlusFile(Work("second.edf"), second);
    const TProgramResult run =
        Start({"night.edf", "Hypnova agreement.fr3", "/compare:second.edf", "/pdf", "/xml", "/silent"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const TResults results = ReadResults(Work("night.xml"));
    // Lights off to on: 6600 s, 220 epochs; the 40 N3 epochs are N2 in B.
    EXPECT_EQ(results.Value("PSG_Agreement", "Agree_Epochs_Compared"), "220");
    EXPECT_EQ(results.Value("PSG_Agreement", "Agree_Confusion_N3_N2"), "40");
    EXPECT_EQ(results.Value("PSG_Agreement", "Agree_ObstructiveApnea_OnlyA"), "1");
    EXPECT_EQ(results.Value("PSG_Agreement", "Agree_N3_Diff"), "-1200");
    // Both hypnograms are drawn: the picture holds the second strip.
    EXPECT_EQ(run.Err.find("Function not implemented"), std::string::npos) << run.Err;
    const std::string pdf = PdfText(Work("night.pdf"));
    char line[96];
    std::snprintf(line, sizeof line, "Agreement %.1f %%; Cohen's kappa %.2f",
                  results.Number("PSG_Agreement", "Agree_Epochs_Agreement"),
                  results.Number("PSG_Agreement", "Agree_Epochs_Kappa"));
    EXPECT_NE(pdf.find(line), std::string::npos) << line << "\n" << pdf;
    EXPECT_EQ(Words(LineWith(pdf, "Obstructive apneas")),
              (std::vector<std::string>{"Obstructive", "apneas", "2", "1", "1", "1", "0", "50", "%", "100",
                                        "%", "67", "%"}));
    for (const char* code : {"NAN", "[", "<Agree"})
        EXPECT_EQ(pdf.find(code), std::string::npos) << code << "\n" << pdf;

    TFixtureRecording shifted = Night();
    for (TFixtureAnnotation& annotation : shifted.Annotations)
        if (annotation.Text.rfind("Sleep stage", 0) == 0)
            annotation.Onset += 15;
    test::WriteEDFPlusFile(Work("shifted.edf"), shifted);
    const TProgramResult refused =
        Start({"night.edf", "Hypnova agreement.fr3", "/compare:shifted.edf", "/pdf", "/silent"});
    EXPECT_EQ(refused.ExitCode, 100);
    EXPECT_NE(refused.Err.find("The two scorings' epoch grids do not meet"), std::string::npos)
        << refused.Err;
    const TProgramResult missing =
        Start({"night.edf", "Hypnova agreement.fr3", "/compare:none.edf", "/pdf", "/silent"});
    EXPECT_EQ(missing.ExitCode, 106);
    EXPECT_NE(missing.Err.find("Could not find the annotations file: [none.edf]"), std::string::npos)
        << missing.Err;
}

TEST_F(ReportRunTest, ExitCodesAndMessages) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    TFixtureRecording empty = Night();
    empty.Annotations.clear();
    test::WriteEDFPlusFile(Work("empty.edf"), empty);
    test::WriteEDFFile(Work("plain.edf"), Night());
    fs::copy_file(test::PublicDataFile("nox-a1/subject1.edf"), Work("device.edf"));
    WriteTextFile(Work("binary.ini"), std::string("[Main]\n\0\0\0", 10));
    WriteTextFile(Work("bad.csv"), "0,30,W\n30,-30,N2\n");

    fs::create_directories(Work("a folder"));
    const int socketFd = BindSocket(Work("socket.edf"));
    ASSERT_GE(socketFd, 0);

    // A bare template name is looked for in the settings' template folder and the installed one.
    const std::string settingsTemplates =
        std::string(std::getenv("COMMON_APPDATA")) + "/Hypnova/ReportTemplates";
    const struct {
        std::vector<std::string> Args;
        int Code;
        std::string Err;
    } cases[] = {
        {{}, 101, "Invalid number of parameters.\n\nCommandline parameters format:  \n\nHypnovaReport"},
        // Two existing files alone are not enough.
        {{"night.edf", "Report.fr3"}, 101, "Error class: ENotEnoughParameters"},
        {{"missing.edf", "Report.fr3", "/pdf"},
         106,
         "Error Message: Could not find the annotations file: [missing.edf]."},
        {{"socket.edf", "Report.fr3", "/pdf"}, 105, "Error class: EAnnotationsFileOpenError"},
        // A folder exists, but is no file.
        {{"a folder", "Report.fr3", "/pdf"},
         106,
         "Error Message: The annotations file: [a folder] is a folder, not a file."},
        {{"night.edf", "Report.fr3", "/xml", "/annotations:a folder", "/silent"},
         106,
         "The annotations file: [a folder] is a folder, not a file."},
        {{"plain.edf", "Report.fr3", "/pdf"},
         107,
         "Error Message: The annotations file: [plain.edf] is invalid. reserved field: \"\" does not "
         "begin with \"EDF+C\" or \"EDF+D\"; no \"EDF Annotations\" signal"},
        // Found before the options are read: reported although the run is silent.
        {{"night.edf", "Missing.fr3", "/pdf", "/silent"},
         108,
         "Error Message: Could not find the report template file: [Missing.fr3]. It was looked for in the "
         "current folder, in [" +
             settingsTemplates + "], in [" HYPNOVA_DATA_DIR "]."},
        // A name with a folder is looked for there alone.
        {{"night.edf", "sub/Missing.fr3", "/pdf", "/silent"},
         108,
         "Error Message: Could not find the report template file: [sub/Missing.fr3].\n"},
        {{"night.edf", "Report.fr3", "/silent"},
         109,
         "No export method has been specified (PDF, HTML, XML, PNG, PREVIEW and/or PRINT)."},
        {{"night.edf", "Report.fr3", "/xml", "/import:Extra Values.XML", "/silent"},
         110,
         "Could not find the Import XML file: [Extra Values.XML]."},
        {{"night.edf", "Report.fr3", "/xml", "/ini:binary.ini", "/silent"},
         111,
         "Unable to open the INI file: [binary.ini]."},
        {{"empty.edf", "Report.fr3", "/xml", "/silent"},
         103,
         "The annotations file: [empty.edf] does not contain any annotations."},
        // A device recording that bends the format is read: it holds no scoring.
        {{"device.edf", "Report.fr3", "/xml", "/silent"},
         103,
         "The annotations file: [device.edf] does not contain any annotations."},
        // Nobody could close a preview without a display.
        {{"night.edf", "Report.fr3", "/preview", "/silent"},
         100,
         "Error Message: The preview could not be shown: There is no display for the preview"},
        // A third parameter that is no option leaves the run interactive.
        {{"night.edf", "Report.fr3", "night.pdf"},
         100,
         "The Create Report dialog was not shown: There is no display"},
        // Scores from another program's file: its errors name the file and line.
        {{"bad.csv", "Report.fr3", "/xml", "/silent"},
         107,
         "Error class: EAnnotationImport\n\nError Message: [bad.csv] line 2: the duration -30 is negative"},
        {{"plain.edf", "Report.fr3", "/xml", "/annotations:missing.tsv", "/silent"},
         106,
         "Could not find the annotations file: [missing.tsv]."},
        {{"night.edf", "Report.fr3", "/xml", "/annotations-format:excel", "/silent"},
         102,
         "The option [/annotations-format:excel] wants auto, edf, nsrr, profusion, bids, csv, plain or "
         "luna."},
        {{"night.edf", "Report.fr3", "/xml", "/silent"}, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string name = c.Args.empty() ? "no parameters" : c.Args.back() + " " + c.Args.front();
        const TProgramResult result = Start(c.Args);
        EXPECT_FALSE(result.TimedOut) << name;
        EXPECT_EQ(result.ExitCode, c.Code) << name << "\n" << result.Err;
        if (c.Code != 0) {
            EXPECT_NE(result.Err.find(c.Err), std::string::npos) << name << "\n" << result.Err;
        } else {
            EXPECT_EQ(result.Err, "") << name;
        }
    }
    ::close(socketFd);
    EXPECT_FALSE(fs::exists(Work("empty.xml"))); // no output without annotations
    EXPECT_TRUE(fs::exists(Work("night.xml")));

    // The errors reach the log with the class and the name of the function that ran the job.
    const std::string log = Log();
    EXPECT_NE(log.find("TReportCommand.Run: Exception(ENoExportMethodSpecifed): No export method"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("TReportCommand.Run: Exception(ENoAnnotations)"), std::string::npos);
    EXPECT_NE(
        log.find("WARNING device.edf: read with tolerance: non-ASCII bytes in the label of signals 3, 9,"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find("TReportCommand.Run: Exception(EInvalidAnnotationsFile): The annotations file: [plain.edf] "
                 "is invalid. reserved field:"),
        std::string::npos)
        << log;
}

// Another program's scores: a CSV export alone (the real night's counts and its sleep time), and a plain
// table over the signals of a plain EDF, which gives the results the same night as EDF+ gives.
TEST_F(ReportRunTest, ScoresFromAnotherProgramsFile) {
    fs::copy_file(test::PublicDataFile("noxturnal/noxturnal_events_example_unicode_2.csv"),
                  Work("night2.csv"));
    const TProgramResult alone = Start({"night2.csv", "Report.fr3", "/xml", "/pdf", "/silent"});
    ASSERT_EQ(alone.ExitCode, 0) << alone.Err;
    EXPECT_NE(
        alone.Err.find("HypnovaReport: [night2.csv]: 27 of the night's 1412 annotations were not analysed: "
                       "annotations whose text is not one the analyses know (27): \"Artefact\" (22)"),
        std::string::npos)
        << alone.Err;
    const TResults results = ReadResults(Work("night2.xml"));
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count_Obstructive"), "114");
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count_Hypopnea"), "89");
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_DesatCount"), "191");
    EXPECT_EQ(results.Value("PSG_EEGArousals", "PSG_EEGArousals_Count"), "76");
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_TST"), std::to_string((38 + 354 + 141 + 146) * 30));
    EXPECT_EQ(results.Value("RecordedFiles", "Files_Mask"), "night2.csv");
    const std::string pdf = PdfText(Work("night2.pdf"));
    EXPECT_NE(pdf.find("Polysomnography report"), std::string::npos);
    EXPECT_NE(pdf.find("114"), std::string::npos) << pdf;

    // The same night as EDF+ and as a plain table over a plain EDF of its signals.
    const TFixtureRecording night = Night();
    test::WriteEDFPlusFile(Work("night.edf"), night);
    test::WriteEDFFile(Work("signals.edf"), night);
    std::string table;
    for (const auto& a : night.Annotations)
        table += FloatToStr(a.Onset) + "," + FloatToStr(a.Duration) + "," + a.Text + "\n";
    WriteTextFile(Work("scores.csv"), table);
    ASSERT_EQ(Start({"night.edf", "Report.fr3", "/xml", "/silent"}).ExitCode, 0);
    const TProgramResult paired =
        Start({"signals.edf", "Report.fr3", "/xml", "/annotations:scores.csv", "/silent"});
    ASSERT_EQ(paired.ExitCode, 0) << paired.Err;
    const TResults edfplus = ReadResults(Work("night.xml")), plain = ReadResults(Work("signals.xml"));
    for (const char* id : {"PSGHyp_TST", "PSGHyp_SOLAT", "PSGHyp_WASO", "PSGHyp_AnalysisStart"})
        EXPECT_EQ(plain.Value("PSG_Hypnogram", id), edfplus.Value("PSG_Hypnogram", id)) << id;
    EXPECT_EQ(plain.Value("PSG_Respiratory", "PSGResp_AHIreport"),
              edfplus.Value("PSG_Respiratory", "PSGResp_AHIreport"));

    // The table named like the EDF beside it is the EDF's scoring, as the cohort program pairs them; with
    // /annotations-format:edf the EDF is taken as EDF+ whatever lies beside it (here it has none).
    WriteTextFile(Work("signals.csv"), table);
    ASSERT_EQ(Start({"signals.edf", "Report.fr3", "/xml:beside.xml", "/silent"}).ExitCode, 0);
    const TResults beside = ReadResults(Work("beside.xml"));
    for (const char* id : {"PSGHyp_TST", "PSGHyp_SOLAT", "PSGHyp_WASO", "PSGHyp_AnalysisStart"})
        EXPECT_EQ(beside.Value("PSG_Hypnogram", id), edfplus.Value("PSG_Hypnogram", id)) << id;
    const TProgramResult asEDF =
        Start({"signals.edf", "Report.fr3", "/xml:asedf.xml", "/annotations-format:edf", "/silent"});
    EXPECT_EQ(asEDF.ExitCode, 107) << asEDF.Err;
    EXPECT_NE(asEDF.Err.find("The annotations file: [signals.edf] is invalid."), std::string::npos)
        << asEDF.Err;
    fs::remove(Work("signals.csv"));

    // And as Luna rows under a name that says nothing, the reader forced.
    std::string rows = "class\tinstance\tstart\tstop\n";
    for (const auto& a : night.Annotations)
        rows += a.Text + "\t.\t" + FloatToStr(a.Onset) + "\t+" + FloatToStr(a.Duration) + "\n";
    WriteTextFile(Work("scores.txt"), rows);
    const TProgramResult luna = Start({"signals.edf", "Report.fr3", "/xml:luna.xml",
                                       "/annotations:scores.txt", "/annotations-format:luna", "/silent"});
    ASSERT_EQ(luna.ExitCode, 0) << luna.Err;
    const TResults lunaResults = ReadResults(Work("luna.xml"));
    for (const char* id : {"PSGHyp_TST", "PSGHyp_SOLAT", "PSGHyp_WASO", "PSGHyp_AnalysisStart"})
        EXPECT_EQ(lunaResults.Value("PSG_Hypnogram", id), edfplus.Value("PSG_Hypnogram", id)) << id;
    EXPECT_EQ(lunaResults.Value("PSG_Respiratory", "PSGResp_AHIreport"),
              edfplus.Value("PSG_Respiratory", "PSGResp_AHIreport"));
}

// A module that fails is named with its cause wherever the failure is told: the report program's message
// on standard error and the cohort row's Error.
TEST_F(ReportRunTest, AFailingModuleIsNamedWithItsCause) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    TEnvironment environment = Environment();
    environment.push_back({"HYPNOVA_TEST_FAIL_MODULE", "SleepLM"});
    const TProgramResult report =
        test::RunProgram(kProgram, {"night.edf", "Report.fr3", "/xml", "/silent"}, Work(), environment);
    EXPECT_NE(report.ExitCode, 0);
    EXPECT_NE(report.Err.find("The analysis of the reported period failed: SleepLM: a fault made for a test"),
              std::string::npos)
        << report.Err;
    const TProgramResult batch =
        test::RunProgram(kAnalyse, {"--csv", "failed.csv", "night.edf"}, Work(), environment);
    EXPECT_EQ(batch.ExitCode, 1) << batch.Err;
    const TCsvTable table = ParseCsv(ReadTextFile(Work("failed.csv")));
    ASSERT_EQ(table.Rows.size(), 1u);
    EXPECT_EQ(table.Rows[0][2], "error");
    EXPECT_EQ(table.Rows[0][3], "The analysis failed: SleepLM: a fault made for a test");
    // Without the fault the same night analyses.
    EXPECT_EQ(Start({"night.edf", "Report.fr3", "/xml", "/silent"}).ExitCode, 0);
}

TEST_F(ReportRunTest, SettingsThatCannotBeLoadedEndTheProgramBeforeTheRun) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    WriteTextFile(Work("hypnova.ini"), std::string("\0\0binary", 8));
    const TProgramResult result = Start({"night.edf", "Report.fr3", "/xml", "/silent"});
    EXPECT_EQ(result.ExitCode, 1) << result.Err;
    EXPECT_NE(result.Err.find("Hypnova is unable to load the program settings file"), std::string::npos)
        << result.Err;
    EXPECT_FALSE(fs::exists(Work("night.xml")));
}

TEST_F(ReportRunTest, HelpAndVersionNeedNoFiles) {
    TProgramResult help = Start({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("[/dpi[:dpi_value]]"), std::string::npos) << help.Out;
    TProgramResult version = Start({"/pdf", "--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_NE(version.Out.find("Hypnova report generator "), std::string::npos) << version.Out;
}

TEST_F(ReportRunTest, XmlResultsOfEveryModuleForTheLightsOffPeriod) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    const TProgramResult result = Start({"night.edf", "Report.fr3", "/xml:out/results.xml", "/silent"});
    // The output folder does not exist: the save fails, and says so.
    EXPECT_EQ(result.ExitCode, 100) << result.Err;
    EXPECT_FALSE(fs::exists(Work("out/results.xml")));

    fs::create_directories(Work("out"));
    ASSERT_EQ(Start({"night.edf", "Report.fr3", "/xml:out/results.xml", "/silent"}).ExitCode, 0);
    const TResults results = ReadResults(Work("out/results.xml"));
    std::string reason;
    EXPECT_TRUE(ValidateXMLAgainstXSD(results.Text, std::string(ResourceText("XSDReportSIS")), reason))
        << reason;

    // The period runs from lights off to lights on.
    EXPECT_NEAR(results.Number("Report", "Report_Start"), kRecordingStart + 300.0 / 86400, 1e-9);
    EXPECT_NEAR(results.Number("Report", "Report_End"), kRecordingStart + 6900.0 / 86400, 1e-9);
    EXPECT_EQ(results.Value("Report", "Report_Duration"), "6600");
    EXPECT_EQ(results.Value("Report", "Report_UserName"), "");
    EXPECT_EQ(results.Value("PatientInformation", "PatInfo_Name"), "Night Patient");
    EXPECT_EQ(results.Value("RecordedFiles", "Files_Mask"), "night.edf");
    EXPECT_EQ(results.Value("ApplicationInformation", "AppInfo_ProductName"), "Hypnova report generator");

    const struct {
        const char* Category;
        const char* Id;
        double Value;
    } figures[] = {
        {"PSG_Hypnogram", "PSGHyp_TIB", 6600},
        {"PSG_Hypnogram", "PSGHyp_TST", 6000},
        {"PSG_Hypnogram", "PSGHyp_SOLAT", 300},
        {"PSG_Hypnogram", "PSGHyp_REMLAT", 3300},
        {"PSG_Hypnogram", "PSGHyp_WASO", 300},
        {"PSG_Hypnogram", "PSGHyp_TSP_TstageREM", 900},
        {"PSG_Respiratory", "PSGResp_Count_Obstructive", 2},
        {"PSG_Respiratory", "PSGResp_Count_Central", 1},
        {"PSG_Respiratory", "PSGResp_AHItst", 4 / (6000 / 3600.0)},
        {"PSG_Respiratory", "PSGResp_DItst", 1 / (6000 / 3600.0)},
        {"PSG_EEGArousals", "PSG_EEGArousals_ArItst", 2 / (6000 / 3600.0)},
        {"PSG_ECG", "PSG_ECG_SinusTach_Count", 1},
        {"PSG_RWA", "PSG_RWA_IndexTST", 100.0 / 30},
    };
    for (const auto& f : figures)
        EXPECT_NEAR(results.Number(f.Category, f.Id), f.Value, 1e-9)
            << f.Id << " = " << results.Value(f.Category, f.Id);
    // No limb movements and no naps: their modules still answer.
    EXPECT_EQ(results.Value("PSG_LimbMovements", "PSGLM_LM_Count_TST"), "0");
    EXPECT_EQ(results.Value("PSG_Nap", "PSGNap_AvgSleepOnset"), "NAN");
}

TEST_F(ReportRunTest, ExportsShareOnePreparation) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    fs::create_directories(Work("pages"));
    const TProgramResult result =
        Start({"night.edf", "Report.fr3", "/pdf", "/html", "/png:pages/night.png", "/dpi:60", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "Preparing report..."), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Report prepared, exporting..."), 2u) << log;
    // The steps in their order.
    size_t at = 0;
    for (const char* step :
         {"Processing commandline parameters", "Setting Form variables...", "Exporting PDF...",
          "Exporting PNG...", "Exporting HTML...", "Finished processing commandline!"}) {
        const size_t next = log.find(step, at);
        EXPECT_NE(next, std::string::npos) << step << "\n" << log;
        if (next != std::string::npos)
            at = next;
    }

    const std::string pdf = PdfText(Work("night.pdf"));
    for (const char* text : {"Night Patient", "E2E-0001", "Lights off            21 Oct 2008 22:20",
                             "Lights on             22 Oct 2008 00:10", "Total sleep time (TST)", "01h40m",
                             "Sleep efficiency", "90.9 %", "Apneas and hypopneas (AHI)"})
        EXPECT_NE(pdf.find(text), std::string::npos) << text << "\n" << pdf;
    const std::string html = ReadTextFile(Work("night.html"));
    EXPECT_NE(html.find("01h40m"), std::string::npos);
    // A4 at 60 dots per inch.
    const auto [width, height] = PngSize(Work("pages/night_1.png"));
    EXPECT_EQ(width, 496);
    EXPECT_EQ(height, 702);
}

TEST_F(ReportRunTest, OptionWordsCountOnlyAtTheStartAndLooseOnesAreRefused) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    fs::create_directories(Work("Out/pdf"));
    TProgramResult result = Start(
        {"night.edf", "Report.fr3", "-PDF:Out/Report.PDF", "/png:Out/pdf/a.png", "/DPI:120", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_TRUE(fs::exists(Work("Out/Report.PDF"))); // the name keeps its capitals
    // "/pdf" inside the PNG path does not make it a PDF option.
    EXPECT_EQ(PngSize(Work("Out/pdf/a_1.png")).first, 992);
    EXPECT_FALSE(fs::exists(Work("night.pdf")));

    // Each loose option ends the run before anything is written, naming the parameter.
    const std::vector<std::pair<std::string, std::string>> loose = {
        {"/pdff:x.pdf", "Unknown option: [/pdff:x.pdf]."},
        {"/pdfreport.pdf", "Unknown option: [/pdfreport.pdf]."},
        {"/bogus", "Unknown option: [/bogus]."},
        {"/silent:yes", "The option [/silent:yes] takes no value."},
        {"/dpi:abc", "The option [/dpi:abc] needs a whole number of dots per inch from 36 to 600."},
        {"/dpi:9000", "The option [/dpi:9000] needs a whole number of dots per inch from 36 to 600."},
    };
    for (const auto& [option, message] : loose) {
        result = Start({"night.edf", "Report.fr3", "/xml:loose.xml", option, "/silent"});
        EXPECT_EQ(result.ExitCode, 102) << option << "\n" << result.Err;
        EXPECT_NE(result.Err.find("Error class: EInvalidParameters"), std::string::npos) << result.Err;
        EXPECT_NE(result.Err.find(message), std::string::npos) << result.Err;
        EXPECT_FALSE(fs::exists(Work("loose.xml"))) << option;
        EXPECT_FALSE(fs::exists(Work(":x.pdf")));
        EXPECT_FALSE(fs::exists(Work("eport.pdf")));
    }
}

TEST_F(ReportRunTest, ImportAndINIPathsKeepTheirLetterCase) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    fs::create_directories(Work("Imp"));
    WriteTextFile(
        Work("Imp/Results.XML"),
        "<?xml version=\"1.0\"?><answers><category Name=\"Extra\"><answer Id=\"20200101_Extra_Score\" "
        "Type=\"integer\" Value=\"42\"/></category></answers>");
    WriteTextFile(Work("Lab.INI"), "[SleepAnalysis]\nMode=AASM2007\n");
    TProgramResult result =
        Start({"night.edf", "Report.fr3", "/xml", "/import:Imp/Results.XML", "/ini:Lab.INI", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(ReadResults(Work("night.xml")).Value("Extra", "Extra_Score"), "42");

    // An INI file that does not exist: the run goes on with "hypnova.ini" and says so.
    result = Start({"night.edf", "Report.fr3", "/xml", "/ini:Lab Settings.ini", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::string warning =
        "The INI file [Lab Settings.ini] does not exist; the settings are read from [hypnova.ini] instead.";
    EXPECT_NE(result.Err.find(warning), std::string::npos) << result.Err;
    EXPECT_NE(Log().find(warning), std::string::npos);
}

TEST_F(ReportRunTest, OverviewCompanionFromTheYearFolder) {
    const std::string overview = FDir.File("overview");
    fs::create_directories(overview + "/2008");
    WriteTextFile(Work("hypnova.ini"), "[Directories]\nOverview=" + overview + "\n");
    test::WriteEDFPlusFile(Work("PSG0123.edf"), Night());
    // A longer companion: the files' end says whether it joined the list.
    TFixtureRecording companion = Night();
    companion.Records = 250;
    companion.PatientId = "E2E-0001 X X"; // the patient field as the EDF+ file writes it
    test::WriteEDFFile(overview + "/2008/PSG0_overview.edf", companion);
    const double annotationsEnd = kRecordingStart + 7200.0 / 86400,
                 companionEnd = kRecordingStart + 7500.0 / 86400;

    ASSERT_EQ(Start({"PSG0123.edf", "Report.fr3", "/xml", "/silent"}).ExitCode, 0);
    EXPECT_NEAR(ReadResults(Work("PSG0123.xml")).Number("RecordedFiles", "Files_End"), annotationsEnd, 1e-9);

    // The shortest name tried keeps five characters.
    fs::rename(overview + "/2008/PSG0_overview.edf", overview + "/2008/PSG01_overview.edf");
    ASSERT_EQ(Start({"PSG0123.edf", "Report.fr3", "/xml", "/silent"}).ExitCode, 0);
    EXPECT_NEAR(ReadResults(Work("PSG0123.xml")).Number("RecordedFiles", "Files_End"), companionEnd, 1e-9);

    // Without a year folder the overview folder itself is searched.
    fs::rename(overview + "/2008/PSG01_overview.edf", overview + "/PSG0123_overview.edf");
    fs::remove(overview + "/2008");
    ASSERT_EQ(Start({"PSG0123.edf", "Report.fr3", "/xml", "/silent"}).ExitCode, 0);
    EXPECT_NEAR(ReadResults(Work("PSG0123.xml")).Number("RecordedFiles", "Files_End"), companionEnd, 1e-9);

    // A companion that cannot be opened ends the run.
    fs::remove(overview + "/PSG0123_overview.edf");
    const int socketFd = BindSocket(overview + "/PSG0123_overview.edf");
    ASSERT_GE(socketFd, 0);
    const TProgramResult unreadable = Start({"PSG0123.edf", "Report.fr3", "/xml", "/silent"});
    ::close(socketFd);
    EXPECT_EQ(unreadable.ExitCode, 104);
    EXPECT_NE(unreadable.Err.find("Error class: EFOpenError"), std::string::npos) << unreadable.Err;

    // An overview folder that cannot be made ends the run.
    WriteTextFile(Work("hypnova.ini"), "[Directories]\nOverview=" + Work("Report.fr3") + "/sub\n");
    const TProgramResult blocked = Start({"PSG0123.edf", "Report.fr3", "/xml", "/silent"});
    EXPECT_EQ(blocked.ExitCode, 100);
    EXPECT_NE(blocked.Err.find("Error: Directory specified by key kvDirOverview does not exist"),
              std::string::npos)
        << blocked.Err;
}

// The report pictures in a PDF (from pdfimages -list): images four times the 718 units of the template's
// picture objects wide.
size_t PdfPictures(const std::string& AFileName) {
    std::istringstream list(test::CommandOutput("pdfimages -list '" + AFileName + "' 2>/dev/null"));
    size_t pictures = 0;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        int page = 0, number = 0, width = 0;
        std::string type;
        if (fields >> page >> number >> type >> width && type == "image" && width == 4 * 718)
            ++pictures;
    }
    return pictures;
}

// The runs of columns of a page that hold a red pixel (the hypnogram's REM line, smoothed by the scaling).
int RedColumnRuns(const QImage& APage) {
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < APage.width(); ++x) {
        bool red = false;
        for (int y = 0; y < APage.height() && !red; ++y) {
            const QColor c = APage.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 90 && c.blue() < 90;
        }
        runs += red && !inRun ? 1 : 0;
        inRun = red;
    }
    return runs;
}

TEST_F(ReportRunTest, TheSampleNightShowsItsPictures) {
    fs::copy(std::string(HYPNOVA_SOURCE_DIR) + "/samples", Work(), fs::copy_options::recursive);
    const TProgramResult result = Start({"PSG0042.edf", "Hypnova default.fr3", "/pdf", "/png", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(PdfPictures(Work("PSG0042.pdf")), 3u);
    // Page 1 holds the overview: the five REM periods of the night in red.
    const QImage page(QString::fromStdString(Work("PSG0042_1.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(RedColumnRuns(page), 5);
    const std::string text = PdfText(Work("PSG0042.pdf"));
    EXPECT_NE(text.find("The night at a glance"), std::string::npos) << text;
}

TEST_F(ReportRunTest, PicturesOfBadInput) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    WriteTextFile(Work("hypnova.ini"), "[Directories]\nOverview=" + Work() + "\n");
    // A companion that is not EDF is left out with a log line; the pictures are drawn without it.
    WriteTextFile(Work("night_overview.edf"), std::string(2000, 'x'));
    TProgramResult result = Start({"night.edf", "Report.fr3", "/pdf", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_NE(Log().find("The overview file [" + Work("night_overview.edf") +
                         "] was left out: Invalid file format: version: \"xxxxxxxx\" is not \"0\""),
              std::string::npos)
        << Log();
    EXPECT_EQ(PdfPictures(Work("night.pdf")), 3u);

    // A picture of no size paints nothing; an unknown script item fails the export with its message.
    std::string layout = ReadTextFile(Work("Report.fr3"));
    const std::string hypnogram = "Name=\"Picture_WholeRecordingHypnogram\"";
    const size_t at = layout.find(hypnogram);
    ASSERT_NE(at, std::string::npos);
    const size_t width = layout.find("Width=\"718\"", at);
    ASSERT_NE(width, std::string::npos);
    std::string empty = layout;
    empty.replace(width, 11, "Width=\"0\"");
    WriteTextFile(Work("Empty.fr3"), empty);
    result = Start({"night.edf", "Empty.fr3", "/pdf:empty.pdf", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(PdfPictures(Work("empty.pdf")), 2u);

    std::string script = layout;
    script.replace(at, hypnogram.size(), "Name=\"Picture_Script\"");
    const std::string noTag = "TagStr=\"\"";
    ASSERT_NE(script.find(noTag, at), std::string::npos);
    script.replace(script.find(noTag, at), noTag.size(), "TagStr=\"Hypnogram();Spectrum(EEG)\"");
    WriteTextFile(Work("Script.fr3"), script);
    result = Start({"night.edf", "Script.fr3", "/pdf:script.pdf", "/silent"});
    EXPECT_EQ(result.ExitCode, 100);
    EXPECT_NE(result.Err.find("could not be prepared: Function not implemented (yet)"), std::string::npos)
        << result.Err;
    EXPECT_FALSE(fs::exists(Work("script.pdf")));
}

TEST_F(ReportRunTest, NoOutputMayReplaceAnInput) {
    // Every kind of input the run reads: the annotation file, its overview companion, the template, the
    // imported results, the INI file and the heart-rate file.
    const std::string overview = FDir.File("overview");
    fs::create_directories(overview);
    fs::create_directories(Work("auto/ECG/2008"));
    WriteTextFile(Work("hypnova.ini"),
                  "[Directories]\nOverview=" + overview + "\nAutomaticAnalysis=" + Work("auto") + "\n");
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    TFixtureRecording companion = Night();
    companion.PatientId = "E2E-0001 X X";
    test::WriteEDFFile(overview + "/night_overview.edf", companion);
    TFixtureRecording heartRate = Night();
    heartRate.Annotations.clear();
    test::WriteEDFFile(Work("auto/ECG/2008/night HR.edf"), heartRate);
    WriteTextFile(Work("extra.xml"), "<?xml version=\"1.0\"?><answers/>");
    fs::create_hard_link(Work("night.edf"), Work("same night.pdf"));

    const std::vector<std::string> inputs = {Work("night.edf"),   overview + "/night_overview.edf",
                                             Work("Report.fr3"),  Work("extra.xml"),
                                             Work("hypnova.ini"), Work("auto/ECG/2008/night HR.edf")};
    std::map<std::string, std::string> before;
    for (const std::string& input : inputs)
        before[input] = ReadTextFile(input);

    const struct {
        std::string Option;
        std::string Input;
    } cases[] = {
        {"/xml:night.edf", Work("night.edf")},
        {"/pdf:" + overview + "/night_overview.edf", overview + "/night_overview.edf"},
        {"/html:Report.fr3", Work("Report.fr3")},
        {"/xml:extra.xml", Work("extra.xml")},
        {"/pdf:./hypnova.ini", Work("hypnova.ini")},
        {"/png:auto/ECG/2008/night HR.edf", Work("auto/ECG/2008/night HR.edf")},
        {"/pdf:same night.pdf", Work("night.edf")}, // another name of the same file
    };
    for (const auto& c : cases) {
        const TProgramResult result =
            Start({"night.edf", "Report.fr3", "/import:extra.xml", "/pdf:first.pdf", c.Option, "/silent"});
        EXPECT_EQ(result.ExitCode, 102) << c.Option << "\n" << result.Err;
        EXPECT_NE(result.Err.find("Error class: EInvalidParameters"), std::string::npos) << result.Err;
        EXPECT_NE(result.Err.find("is the input file ["), std::string::npos) << result.Err;
        EXPECT_NE(result.Err.find(fs::path(c.Input).filename().string() + "]; nothing was written."),
                  std::string::npos)
            << c.Option << "\n"
            << result.Err;
        EXPECT_FALSE(fs::exists(Work("first.pdf"))) << c.Option; // checked before anything is written
    }
    for (const std::string& input : inputs)
        EXPECT_EQ(ReadTextFile(input), before[input]) << input;
}

TEST_F(ReportRunTest, EveryOutputNotProducedIsAFailureAfterTheOthersRan) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    WriteTextFile(Work("broken.fr3"), "<TfrxReport><unclosed></TfrxReport>");
    // Old outputs of the same names: a failed export must not leave them to pass for new ones.
    WriteTextFile(Work("night.pdf"), "an old report");
    WriteTextFile(Work("night.html"), "an old report");

    TProgramResult result = Start({"night.edf", "broken.fr3", "/pdf", "/html", "/xml", "/silent"});
    EXPECT_EQ(result.ExitCode, 100) << result.Err;
    EXPECT_NE(result.Err.find("Error class: EOutputsNotProduced"), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find(
                  "The PDF report [night.pdf] was not written: The report template [broken.fr3] cannot be "
                  "read: Parse Error Line 1 Position 35"),
              std::string::npos)
        << result.Err;
    EXPECT_NE(result.Err.find("The HTML report [night.html] was not written"), std::string::npos);
    EXPECT_FALSE(fs::exists(Work("night.pdf")));
    EXPECT_FALSE(fs::exists(Work("night.html")));
    // The XML results asked for beside them are still written.
    EXPECT_EQ(ReadResults(Work("night.xml")).Value("PSG_Hypnogram", "PSGHyp_TST"), "6000");
    EXPECT_NE(Log().find("The PDF report [night.pdf] was not written"), std::string::npos);

    // An output folder that does not exist: the path and the system's reason.
    result = Start({"night.edf", "Report.fr3", "/pdf:missing/report.pdf", "/xml:fresh.xml", "/silent"});
    EXPECT_EQ(result.ExitCode, 100) << result.Err;
    EXPECT_NE(result.Err.find("The PDF report [missing/report.pdf] was not written:"), std::string::npos)
        << result.Err;
    EXPECT_NE(result.Err.find("No such file or directory"), std::string::npos) << result.Err;
    EXPECT_TRUE(fs::exists(Work("fresh.xml")));

    // A print without a printer failed (the test main points the print server nowhere, so no real printer
    // is ever used).
    result = Start({"night.edf", "Report.fr3", "/print", "/xml:printed.xml", "/silent"});
    EXPECT_EQ(result.ExitCode, 100) << result.Err;
    EXPECT_NE(result.Err.find("The report was not printed: No printer available"), std::string::npos)
        << result.Err;
    EXPECT_TRUE(fs::exists(Work("printed.xml")));
}

// A German lab: the report's numbers and dates as its locale writes them, the results document as always.
// A lab's scheduler starts runs of one night together, all writing the same PDF: every run that succeeds
// leaves a whole report, a run whose template fails takes nothing away, and no temporary file stays.
TEST_F(ReportRunTest, RunsWritingTheSameOutputAtOnce) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    WriteTextFile(Work("broken.fr3"), "<TfrxReport><unclosed></TfrxReport>");
    std::vector<std::unique_ptr<test::TProgramProcess>> runs;
    for (int i = 0; i < 12; ++i)
        runs.push_back(std::make_unique<test::TProgramProcess>(
            kProgram,
            std::vector<std::string>{"night.edf", i % 4 == 3 ? "broken.fr3" : "Report.fr3", "/pdf:same.pdf",
                                     "/xml:run" + std::to_string(i) + ".xml", "/silent"},
            Work(), Environment()));
    for (size_t i = 0; i < runs.size(); ++i) {
        const TProgramResult result = runs[i]->Wait(120);
        EXPECT_EQ(result.ExitCode, i % 4 == 3 ? 100 : 0) << i << "\n" << result.Err;
    }
    ASSERT_TRUE(fs::exists(Work("same.pdf")));
    EXPECT_NE(PdfText(Work("same.pdf")).find("Lights on             22 Oct 2008 00:10"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(Work()))
        EXPECT_EQ(entry.path().string().find(".tmp~"), std::string::npos) << entry.path();
}

TEST_F(ReportRunTest, AGermanLabReadsCommasAndTheResultsKeepPoints) {
    // The C library's decimal point is a comma once the program takes the user's locale.
    TFixtureRecording night = Night();
    night.Annotations.push_back({4500.5L, 12.25L, "Obstructive apnea"}); // decimals in the file
    test::WriteEDFPlusFile(Work("night.edf"), night);
    TEnvironment environment = Environment();
    environment.push_back({"LC_ALL", "de_DE.UTF-8"});
    environment.push_back({"LANG", "de_DE.UTF-8"});
    const TProgramResult result = test::RunProgram(
        kProgram, {"night.edf", "Report.fr3", "/xml", "/pdf", "/silent"}, Work(), environment);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    // The template's format functions: sleep efficiency 6000 / 6600 s, AHI 5 events in 6000 s of sleep.
    const std::string pdf = PdfText(Work("night.pdf"));
    for (const char* text : {"90,9 %", "Lights off            21 Okt 2008 22:20"})
        EXPECT_NE(pdf.find(text), std::string::npos) << text << "\n" << pdf;
    EXPECT_EQ(Words(LineWith(pdf, "Apneas and hypopneas (AHI)")),
              (std::vector<std::string>{"Apneas", "and", "hypopneas", "(AHI)", "5", "3,0"}));
    EXPECT_EQ(pdf.find("90.9"), std::string::npos) << pdf;
    const TResults results = ReadResults(Work("night.xml"));
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count"), "5");
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_AHItst"), "3"); // 5 events in 6000 s of sleep
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Apnea_TotalDuration"), "62.25");
    EXPECT_EQ(results.Value("Report", "Report_Duration"), "6600");
    // Word for word the results of a run in the default locale.
    ASSERT_EQ(Start({"night.edf", "Report.fr3", "/xml:plain.xml", "/silent"}).ExitCode, 0);
    EXPECT_EQ(ReadResults(Work("plain.xml")).Text, results.Text);
}

TEST_F(ReportRunTest, ImportedVariablesAndTheCompactLayoutReachTheReport) {
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    WriteTextFile(Work("extra.xml"),
                  "<?xml version=\"1.0\"?><answers><category Name=\"Extra\"><answer "
                  "Id=\"20200101_Extra_Score\" Type=\"integer\" Value=\"42\"/></category></answers>");
    // A template that prints the imported variable and asks for the layout.
    WriteTextFile(
        Work("Short.fr3"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Version=\"1\" ReportOptions.Name=\"Short\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
        "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
        "<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"718\" Height=\"60\">\n"
        "<TfrxMemoView Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" Font.Name=\"Arial\" Font.Size=\"10\" "
        "Text=\"Imported score: [Extra_Score]\"/>\n"
        "<TfrxMemoView Left=\"0\" Top=\"20\" Width=\"700\" Height=\"20\" Font.Name=\"Arial\" "
        "Font.Size=\"10\" "
        "Text=\"Layout: [IIF(IsReportModeCompact, 'compact', 'full')]\"/>\n"
        "</TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n");

    TProgramResult result =
        Start({"night.edf", "Short.fr3", "/import:extra.xml", "/pdf", "/xml", "/compact", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    std::string text = PdfText(Work("night.pdf"));
    EXPECT_NE(text.find("Imported score: 42"), std::string::npos) << text;
    EXPECT_NE(text.find("Layout: compact"), std::string::npos) << text;
    EXPECT_EQ(ReadResults(Work("night.xml")).Value("Extra", "Extra_Score"), "42");

    result = Start({"night.edf", "Short.fr3", "/pdf", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    text = PdfText(Work("night.pdf"));
    EXPECT_NE(text.find("Layout: full"), std::string::npos) << text;
    EXPECT_EQ(text.find("Imported score: 42"), std::string::npos) << text; // nothing imported this time
}

TEST_F(ReportRunTest, SlowWaveSleepOfAnRKNightAddsStagesThreeAndFour) {
    // Rechtschaffen and Kales: stage 3 for 10 minutes, stage 4 for 20; lights off from 300 s to 6900 s.
    TFixtureRecording night = Night();
    night.RecordingOther = "SleepScoring=R&K";
    night.Annotations = {
        {300, 0, "Lights off"},        {6900, 0, "Lights on"},        {0, 600, "Sleep stage W"},
        {600, 600, "Sleep stage 1"},   {1200, 1800, "Sleep stage 2"}, {3000, 600, "Sleep stage 3"},
        {3600, 1200, "Sleep stage 4"}, {4800, 600, "Sleep stage R"},  {5400, 1800, "Sleep stage 2"}};
    test::WriteEDFPlusFile(Work("rk.edf"), night);
    ASSERT_EQ(Start({"rk.edf", "Report.fr3", "/xml", "/silent"}).ExitCode, 0);
    const TResults results = ReadResults(Work("rk.xml"));
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_TSP_Tstage3"), "600");
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_TSP_Tstage4"), "1200");
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_TSP_TstageSW"), "1800");
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_TST"), "6300"); // 210 sleep epochs in the lights period
    // Stage counts in index order W 1 2 3 4 R M ? outside: 4 is its own column.
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_Count_SleepStage"), "[10,20,110,20,40,20,0,0,0]");
}

TEST_F(ReportRunTest, ReportUserNameAndStagingRuleFromTheFile) {
    // The settings say R&K, the file says AASM 2007: the N stages count.
    WriteTextFile(Work("hypnova.ini"),
                  "[SleepAnalysis]\nMode=R&K\n[ManualAnalysisUsers]\n"
                  "User0=\"jdoe\",0123456789abcdef0123456789abcdef,\"_JD\",\"Dr. Jane Doe\",5B3AF317\n");
    TFixtureRecording night = Night();
    night.RecordingOther = "SleepScoring=AASM2007";
    test::WriteEDFPlusFile(Work("Night_jd.edf"), night);
    ASSERT_EQ(Start({"Night_jd.edf", "Report.fr3", "/xml", "/silent"}).ExitCode, 0);
    TResults results = ReadResults(Work("Night_jd.xml"));
    EXPECT_EQ(results.Value("Report", "Report_UserName"), "Dr. Jane Doe");
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_TST"), "6000");

    // Another INI named on the command line has no users, and the name stays empty.
    WriteTextFile(Work("other.ini"), "[SleepAnalysis]\nMode=AASM2007\n");
    ASSERT_EQ(Start({"Night_jd.edf", "Report.fr3", "/xml", "/ini:other.ini", "/silent"}).ExitCode, 0);
    results = ReadResults(Work("Night_jd.xml"));
    EXPECT_TRUE(results.Has("Report", "Report_UserName"));
    EXPECT_EQ(results.Value("Report", "Report_UserName"), "");
}

TEST_F(ReportRunTest, LetterCaseVariantsAreNamedOrAnalysedOnRequest) {
    // A CPAP device writes "Central Apnea" and "Obstructive Apnea"; the standard texts end in "apnea".
    TFixtureRecording night = Night();
    for (const long double onset : {1200.0L, 2200.0L, 4300.0L})
        night.Annotations.push_back({onset, 12, "Central Apnea"});
    night.Annotations.push_back({2500, 11, "Obstructive Apnea"});
    // The value table's own text, but the ECG filter asks for "Atrial Fibrillation": left out, so named too.
    night.Annotations.push_back({2600, 10, "Atrial fibrillation"});
    test::WriteEDFPlusFile(Work("cpap.edf"), night);
    const std::string message =
        "HypnovaReport: [cpap.edf]: 5 of the night's 24 annotations were not analysed: annotations whose "
        "text "
        "differs from a standard text only in letter case ([Annotations] IgnoreLetterCase=True takes them) "
        "(5): "
        "\"Atrial fibrillation\" (1), \"Central Apnea\" (3), \"Obstructive Apnea\" (1)";

    TProgramResult result = Start({"cpap.edf", "Report.fr3", "/xml", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Occurrences(result.Err, message), 1u) << result.Err; // once per run, however often analysed
    EXPECT_EQ(Occurrences(Log(), message.substr(message.find('['))), 1u) << Log();
    TResults results = ReadResults(Work("cpap.xml"));
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count"), "4");
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count_Central"), "1");
    EXPECT_EQ(results.Value("PSG_Quality", "Quality_NotAnalysed_LetterCase"), "5");
    EXPECT_EQ(results.Value("PSG_Quality", "Quality_NotAnalysed_LetterCase_Texts"),
              "\"Atrial fibrillation\" (1), \"Central Apnea\" (3), \"Obstructive Apnea\" (1)");

    // The setting makes the filters ignore letter case: the events are analysed and nothing is named.
    WriteTextFile(Work("hypnova.ini"), "[Annotations]\nIgnoreLetterCase=True\n");
    result = Start({"cpap.edf", "Report.fr3", "/xml", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err.find("not analysed"), std::string::npos) << result.Err;
    results = ReadResults(Work("cpap.xml"));
    EXPECT_EQ(results.Value("PSG_Quality", "Quality_NotAnalysed_LetterCase"), "0");
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count"), "8");
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count_Central"), "4");
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count_Obstructive"), "3");
    EXPECT_EQ(results.Value("PSG_ECG", "PSG_ECG_AtFib_Count"), "1");

    // A value that is no boolean leaves letter case counting, and the log says why.
    WriteTextFile(Work("hypnova.ini"), "[Annotations]\nIgnoreLetterCase=sometimes\n");
    result = Start({"cpap.edf", "Report.fr3", "/xml", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(ReadResults(Work("cpap.xml")).Value("PSG_Respiratory", "PSGResp_Count"), "4");
    EXPECT_NE(Log().find("[Annotations] IgnoreLetterCase=sometimes is not True or False"), std::string::npos);
}

TEST_F(ReportRunTest, BlanksAndAccentsInPathsAndInputsLeftAsTheyWere) {
    const std::string folder = Work("Nacht Überwachung");
    fs::create_directories(folder);
    const std::string recording = folder + "/Schläfer 01.edf";
    test::WriteEDFPlusFile(recording, Night());
    fs::copy_file(Work("Report.fr3"), folder + "/Klinik Bericht é.fr3");
    const std::string before = ReadTextFile(recording),
                      templateBefore = ReadTextFile(folder + "/Klinik Bericht é.fr3");
    const auto modified = fs::last_write_time(recording);
    // An old output is replaced whole.
    WriteTextFile(folder + "/Schläfer 01.xml", std::string(100000, 'x'));

    const TProgramResult result =
        Start({"Nacht Überwachung/Schläfer 01.edf", "Nacht Überwachung/Klinik Bericht é.fr3", "/pdf", "/xml",
               "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_NE(PdfText(folder + "/Schläfer 01.pdf").find("01h40m"), std::string::npos);
    EXPECT_EQ(ReadResults(folder + "/Schläfer 01.xml").Value("PSG_Hypnogram", "PSGHyp_TST"), "6000");
    EXPECT_EQ(ReadTextFile(recording), before);
    EXPECT_EQ(fs::last_write_time(recording), modified);
    EXPECT_EQ(ReadTextFile(folder + "/Klinik Bericht é.fr3"), templateBefore);
    // Nothing but the outputs was written beside the inputs.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4u);
}

// The bundled sample, whose scoring is known: five sleep cycles of 146 sleep epochs from 22:16 (lights off
// 22:15, lights on 06:15); R epochs 10, 18, 26, 34 and 42; N3 epochs 40, 32, 24, 16 and 8; naps with sleep
// latencies of 7, 10, none, 4 and 13 minutes.
TEST_F(ReportRunTest, SampleRecordingsMatchTheirScoring) {
    fs::copy(std::string(HYPNOVA_SOURCE_DIR) + "/samples", Work("samples"), fs::copy_options::recursive);
    const std::string samples = Work("samples");
    const TProgramResult night = test::RunProgram(
        kProgram, {"PSG0042.edf", "Hypnova default.fr3", "/pdf", "/xml", "/silent"}, samples, Environment());
    ASSERT_EQ(night.ExitCode, 0) << night.Err;
    const TResults results = ReadResults(samples + "/PSG0042.xml");
    EXPECT_EQ(results.Value("RecordedFiles", "Files_Mask"), "PSG0042*.edf"); // with its overview companion
    const struct {
        const char* Category;
        const char* Id;
        double Value;
    } figures[] = {
        {"PSG_Hypnogram", "PSGHyp_TIB", 8 * 3600},
        {"PSG_Hypnogram", "PSGHyp_TST", 5 * 146 * 30},
        {"PSG_Hypnogram", "PSGHyp_SOLAT", 60},
        {"PSG_Hypnogram", "PSGHyp_REMLAT", (6 + 40 + 40 + 30) * 30},
        {"PSG_Hypnogram", "PSGHyp_WASO", 8 * 3600 - 60 - 5 * 146 * 30},
        {"PSG_Hypnogram", "PSGHyp_TSP_TstageREM", 130 * 30},
        {"PSG_Hypnogram", "PSGHyp_TSP_TstageSW", 120 * 30},
        {"PSG_Hypnogram", "PSGHyp_Count_ShiftStageREMtoW", 5},
        {"PSG_ECG", "PSG_ECG_HighestHR_TST", 118},
        {"PSG_ECG", "PSG_ECG_LowestHR_Brad", 41},
        {"PSG_ECG", "PSG_ECG_Longest_Asystole", 4},
        {"PSG_Respiratory", "PSGResp_Count_CSBreathing", 1},
    };
    for (const auto& f : figures)
        EXPECT_NEAR(results.Number(f.Category, f.Id), f.Value, 1e-9)
            << f.Id << " = " << results.Value(f.Category, f.Id);
    const std::string pdf = PdfText(samples + "/PSG0042.pdf");
    // A clean night: every annotation counted or left out by a stated rule, so no Scoring data block.
    EXPECT_EQ(pdf.find("\nScoring data\n"), std::string::npos) << pdf;
    EXPECT_EQ(night.Err.find("not analysed"), std::string::npos) << night.Err;
    // Page 1 holds the patient, the recording and the sleep architecture; the sections follow as tables.
    for (const char* text :
         {"Page 1 of 6", "Age at recording", "57 years", "female", "Lights off", "06h05m", "76.0 %",
          "Respiratory events during sleep", "By body position", "By sleep state", "Oximetry", "Lowest SpO2",
          "Arousals", "Limb movements", "118 / 118 bpm", "Cardiac events", "Split report", "Interpretation",
          "Signature"})
        EXPECT_NE(pdf.find(text), std::string::npos) << text << "\n" << pdf;
    // Apneas that add up: 9 obstructive, central, mixed and unclassified make the 36 of all apneas.
    EXPECT_NE(pdf.find("Unclassified apneas"), std::string::npos);
    EXPECT_EQ(results.Number("PSG_Respiratory", "PSGResp_Count_AllApnea_tst"),
              results.Number("PSG_Respiratory", "PSGResp_Count_Obstructive_tst") +
                  results.Number("PSG_Respiratory", "PSGResp_Count_Central_tst") +
                  results.Number("PSG_Respiratory", "PSGResp_Count_Mixed_tst") +
                  results.Number("PSG_Respiratory", "PSGResp_Count_Apnea_tst"));
    // Our figures: the SpO2 of the overview companion, the AHI by sleep state.
    EXPECT_NEAR(results.Number("PSG_Oximetry", "PSGOxi_ValidTime_TST"), 5 * 146 * 30, 1e-9);
    EXPECT_GT(results.Number("PSG_Oximetry", "PSGOxi_Mean_TST"), 90);
    EXPECT_NEAR(results.Number("PSG_Respiratory", "PSGResp_Time_REM"), 130 * 30, 1e-9);
    // The sample's saturation dips 5 % with each scored desaturation, and only there: the hypopneas that
    // meet 3 % and 4 % are those the catalogue pairs with a desaturation, the arousal rules add those with an
    // arousal only, and every desaturation counts in both ODIs.
    auto number = [&](const char* AId) { return results.Number("PSG_Respiratory", AId); };
    EXPECT_EQ(number("PSGResp_Count_Hyp3_tst"),
              number("PSGResp_Count_HypDesat_tst") + number("PSGResp_Count_HypArDesat_tst"));
    EXPECT_EQ(number("PSGResp_Count_Hyp4_tst"), number("PSGResp_Count_Hyp3_tst"));
    EXPECT_EQ(number("PSGResp_Count_Hyp3A_tst"),
              number("PSGResp_Count_Hyp3_tst") + number("PSGResp_Count_HypAr_tst"));
    EXPECT_GT(number("PSGResp_Count_Hyp3_tst"), 0);
    EXPECT_NEAR(number("PSGResp_AHI3_tst"),
                (number("PSGResp_Count_AllApnea_tst") + number("PSGResp_Count_Hyp3_tst")) * 3600 /
                    results.Number("PSG_Hypnogram", "PSGHyp_TST"),
                1e-9);
    EXPECT_NEAR(number("PSGResp_ODI3_tst"), number("PSGResp_DItst"), 1e-9);
    // The obstructive and central indices are the sums of their kinds' indices.
    EXPECT_NEAR(number("PSGResp_OAHItst"),
                number("PSGResp_OAItst") + number("PSGResp_MAItst") + number("PSGResp_OHItst"), 1e-9);
    EXPECT_NEAR(number("PSGResp_CAHItst"), number("PSGResp_CAItst") + number("PSGResp_CHItst"), 1e-9);
    EXPECT_NEAR(number("PSGResp_ODI4_tst"), number("PSGResp_DItst"), 1e-9);
    for (const char* text :
         {"AHI by hypopnea rule", "\u2265 3 % desaturation or an arousal (AASM 1A)",
          "ODI 3 % / 4 % (per hour)", "The rule by which the hypopneas were scored is not stated."})
        EXPECT_NE(pdf.find(text), std::string::npos) << text;
    // The hypoxic burden and the pulse-rate response as the oximetry table shows them.
    auto figure = [&](const char* AId) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", results.Number("PSG_Oximetry", AId));
        return std::string(text);
    };
    const std::string burdenEvents = results.Value("PSG_Oximetry", "PSGOxi_HypoxicBurden_Events");
    EXPECT_GT(std::stoi(burdenEvents), 5);
    EXPECT_EQ(Words(LineWith(pdf, "Hypoxic burden (%")),
              Words("Hypoxic burden (%·min/h) " + figure("PSGOxi_HypoxicBurden") + " " +
                    figure("PSGOxi_HypoxicBurden_REM") + " " + figure("PSGOxi_HypoxicBurden_NREM") +
                    " per hour of sleep"));
    EXPECT_EQ(Words(LineWith(pdf, "Pulse-rate response (bpm)")),
              Words("Pulse-rate response (bpm) " + figure("PSGOxi_PulseRateResponse") +
                    " from PSG0042 HR.edf, over " +
                    results.Value("PSG_Oximetry", "PSGOxi_PulseRateResponse_Events") +
                    " apneas and hypopneas"));
    EXPECT_NE(pdf.find("Hypoxic burden over " + burdenEvents + " apneas and hypopneas; search window " +
                       results.Value("PSG_Oximetry", "PSGOxi_HypoxicBurden_WindowStart") + " to " +
                       results.Value("PSG_Oximetry", "PSGOxi_HypoxicBurden_WindowEnd") +
                       " s from the event end."),
              std::string::npos);
    char ahi3[32];
    std::snprintf(ahi3, sizeof ahi3, "%.1f", number("PSGResp_AHI3_tst"));
    EXPECT_NE(pdf.find(ahi3), std::string::npos) << ahi3;
    // The sleep architecture's new rows and its page in detail, with the figures of the results.
    auto hypnogram = [&](const char* AId) { return results.Number("PSG_Hypnogram", AId); };
    char efficiencies[64];
    std::snprintf(efficiencies, sizeof efficiencies, "%.1f %% / %.1f %%", hypnogram("PSGHyp_SleepEfficiency"),
                  hypnogram("PSGHyp_SleepMaintEfficiency"));
    EXPECT_NE(LineWith(pdf, "Sleep efficiency: of TIB / of TSP").find(efficiencies), std::string::npos)
        << efficiencies;
    const std::string cycles = results.Value("PSG_Hypnogram", "PSGHyp_Cycles");
    EXPECT_GE(std::stoi(cycles), 1);
    EXPECT_NE(pdf.find("NREM–REM cycles (modified Feinberg and Floyd rules): " + cycles), std::string::npos);
    EXPECT_NE(pdf.find("Sleep architecture in detail"), std::string::npos);
    // The bouts' row of sleep: its count, mean, median and longest.
    EXPECT_EQ(Words(LineWith(pdf, "Sleep, any stage")).size(), 7u) << LineWith(pdf, "Sleep, any stage");
    char awakenings[96];
    std::snprintf(awakenings, sizeof awakenings, "Awakenings %s (%.1f per hour of sleep)",
                  results.Value("PSG_Hypnogram", "PSGHyp_Awakenings").c_str(),
                  hypnogram("PSGHyp_AwakeningIndex"));
    EXPECT_NE(pdf.find(awakenings), std::string::npos) << awakenings;
    for (const char* code : {"NAN", "[", "IIF(", "<PSG"})
        EXPECT_EQ(pdf.find(code), std::string::npos) << code << "\n" << pdf;

    // The nap series with both nap templates: each its title, the mean by its protocol's rule, and the nap
    // without sleep counted as that protocol counts it.
    const TProgramResult mslt = test::RunProgram(
        kProgram, {"MSLT0042.edf", "Hypnova MSLT.fr3", "/xml", "/pdf", "/silent"}, samples, Environment());
    ASSERT_EQ(mslt.ExitCode, 0) << mslt.Err;
    const TResults napResults = ReadResults(samples + "/MSLT0042.xml");
    EXPECT_EQ(napResults.Value("PSG_Nap", "PSGNap_AvgSleepOnset"), "510"); // (7 + 10 + 4 + 13) / 4 min
    EXPECT_EQ(napResults.Value("PSG_Nap", "PSGNap_AvgMSLTSleepOnset"),
              "648"); // a nap without sleep counts 20 min
    EXPECT_EQ(napResults.Value("PSG_Nap", "PSGNap_AvgMWTSleepOnset"), "888"); // and 40 min for a MWT
    // The last nap goes into REM at sleep onset: one SOREMP of five naps, each nap listed with its picture.
    EXPECT_EQ(napResults.Value("PSG_Nap", "PSGNap_Count_SOREMP"), "1");
    EXPECT_EQ(napResults.Value("PSG_Nap", "PSGNap_SOREMP_5"), "Y");
    const std::string msltPdf = PdfText(samples + "/MSLT0042.pdf");
    for (const char* text : {"Multiple sleep latency test", "1 of 5", "10m48s", "Each nap",
                             "no sleep (20 min)", "09:00", "09:20", "17:00", "17:20", "yes / no", "no / no"})
        EXPECT_NE(msltPdf.find(text), std::string::npos) << text << "\n" << msltPdf;
    for (const char* text : {"Maintenance of wakefulness", "14m48s", "40 min", "NAN", "IIF(", "Scoring data"})
        EXPECT_EQ(msltPdf.find(text), std::string::npos) << text << "\n" << msltPdf;
    // The logo, all naps, and each of the five naps.
    EXPECT_EQ(test::CommandOutput("pdfimages -list '" + samples + "/MSLT0042.pdf' | tail -n +3 | wc -l"),
              "7\n");

    const TProgramResult mwt = test::RunProgram(
        kProgram, {"MSLT0042.edf", "Hypnova MWT.fr3", "/pdf", "/silent"}, samples, Environment());
    ASSERT_EQ(mwt.ExitCode, 0) << mwt.Err;
    const std::string mwtPdf = PdfText(samples + "/MSLT0042.pdf");
    // Trial 1: 7 min awake, then 13 min of stage 1; trial 3 without sleep; trial 5 goes into REM.
    for (const char* text : {"Maintenance of wakefulness test", "14m48s", "Each trial", "no sleep (40 min)",
                             "13m00s", "stage 1", "stage 2", "REM only", "none"})
        EXPECT_NE(mwtPdf.find(text), std::string::npos) << text << "\n" << mwtPdf;
    for (const char* text : {"Multiple sleep latency", "SOREMP", "20 min", "NAN", "IIF(", "Scoring data"})
        EXPECT_EQ(mwtPdf.find(text), std::string::npos) << text << "\n" << mwtPdf;
}

// The home test sample: no stages; the REI is the apneas and hypopneas that start outside the oximeter's
// artifact spans per hour of the period less those spans, counted here from the recording itself.
TEST_F(ReportRunTest, HomeTestReportsTheREIOverItsMonitoringTime) {
    fs::copy(std::string(HYPNOVA_SOURCE_DIR) + "/samples", Work("samples"), fs::copy_options::recursive);
    const std::string samples = Work("samples");
    const TProgramResult run = test::RunProgram(
        kProgram, {"HSAT0042.edf", "Hypnova HSAT.fr3", "/xml", "/pdf", "/silent"}, samples, Environment());
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    TEDFplusFile file;
    file.SetFileName(samples + "/HSAT0042.edf");
    file.SetOpenReadOnly(true);
    file.SetPrereadTALS(prOnOpenFile);
    file.SetActive(true);
    ASSERT_TRUE(file.Active()) << file.Error().Message();
    auto spans = [&](const std::string& AExpression) {
        std::vector<std::pair<long double, long double>> found;
        TEDFplusAnnotationListIterator walk;
        walk.SetEDFplusTAL(&file.TAL());
        walk.SetRegExprFilterStr(AExpression);
        walk.SetTstart(0);
        walk.SetTend(24 * 3600);
        for (bool more = walk.SelectFirst(); more; more = walk.SelectNext())
            found.emplace_back(walk.Selected()->Onset(),
                               walk.Selected()->Onset() + walk.Selected()->Duration());
        return found;
    };
    const auto lightsOff = spans("^Lights off$"), lightsOn = spans("^Lights on$"),
               gaps = spans("^SpO2 artifact$");
    ASSERT_EQ(lightsOff.size(), 1u);
    ASSERT_EQ(lightsOn.size(), 1u);
    ASSERT_EQ(gaps.size(), 2u); // apart, and inside the period
    long double monitoring = lightsOn[0].first - lightsOff[0].first;
    for (const auto& [start, end] : gaps)
        monitoring -= end - start;
    int32_t events = 0, inGaps = 0;
    for (const auto& [onset, end] : spans("^(Obstructive apnea|Central apnea|Mixed apnea|Apnea|"
                                          "Obstructive hypopnea|Central hypopnea|Hypopnea)$")) {
        if (onset < lightsOff[0].first || onset >= lightsOn[0].first)
            continue;
        ++events;
        for (const auto& [start, stop] : gaps)
            inGaps += onset >= start && onset < stop ? 1 : 0;
    }
    ASSERT_GT(inGaps, 0); // the sample has events the REI leaves out
    const TResults results = ReadResults(samples + "/HSAT0042.xml");
    EXPECT_EQ(std::stold(results.Value("PSG_Respiratory", "PSGResp_MonitoringTime")), monitoring);
    const double rei = static_cast<double>((events - inGaps) * 3600 / monitoring);
    EXPECT_NEAR(std::stod(results.Value("PSG_Respiratory", "PSGResp_REI")), rei, 1e-9);
    EXPECT_EQ(results.Value("PSG_Respiratory", "PSGResp_Count_ApneaHypopnea"), std::to_string(events));
    EXPECT_EQ(results.Value("PSG_Hypnogram", "PSGHyp_TST"), "NAN"); // no stages
    EXPECT_EQ(results.Value("PSG_Quality", "Quality_NoSleepStages"), "1");

    const std::string pdf = PdfText(samples + "/HSAT0042.pdf");
    char reiText[16];
    std::snprintf(reiText, sizeof reiText, "%.1f", rei);
    char monitoringText[16];
    std::snprintf(monitoringText, sizeof monitoringText, "%02dh%02dm", static_cast<int>(monitoring / 3600),
                  static_cast<int>(monitoring / 60) % 60);
    const std::string severity = rei < 5 ? "normal" : rei < 15 ? "mild" : rei < 30 ? "moderate" : "severe";
    for (const std::string& text :
         {std::string("Home sleep apnea test"), std::string("Monitoring time"), std::string(reiText),
          "severe): " + severity + ".", std::string(monitoringText)})
        EXPECT_NE(pdf.find(text), std::string::npos) << text << "\n" << pdf;
    // No staged sleep: the burden's row says so; no pulse rate: the note says why.
    EXPECT_EQ(results.Value("PSG_Oximetry", "PSGOxi_HypoxicBurden"), "NAN");
    EXPECT_EQ(Words(LineWith(pdf, "Hypoxic burden (%")),
              Words("Hypoxic burden (%·min/h of sleep) not given: sleep is not staged"));
    EXPECT_EQ(Words(LineWith(pdf, "Pulse-rate response (bpm)")), Words("Pulse-rate response (bpm) –"));
    EXPECT_NE(pdf.find("Pulse-rate response not given: no pulse-rate signal or heart-rate file was found."),
              std::string::npos);
    for (const char* text : {"NAN", "IIF(", "<PSG", "not scored", "Scoring data"})
        EXPECT_EQ(pdf.find(text), std::string::npos) << text << "\n" << pdf;
}

// A night with every kind of annotation the analyses leave out, and a scoring that overlaps itself: each
// bundled template names them in its Scoring data block, in the words a physician reads; the cohort program
// says the same once on standard error and counts it in the table.
TEST_F(ReportRunTest, EveryTemplateNamesWhatTheNightLeftOut) {
    TFixtureRecording night = Night();
    // The hypnogram stops at 6300 s, ten minutes before lights on.
    for (TFixtureAnnotation& a : night.Annotations)
        if (a.Onset == 5100)
            a.Duration = 1200;
    for (const TFixtureAnnotation& a : std::vector<TFixtureAnnotation>{
             {1200, 12, "Central Apnea"},     // letter case
             {1300, 12, "Central Apnea"},     //
             {1400, 5, "Artefact"},           // no text of ours
             {2100, 2, "Limb movement@@Leg"}, // not a standard leg
             {2200, 2, "Limb movement"},      // no leg: taken as one leg's
             {100, 10, "Obstructive apnea"},  // before lights off
             {7000, 10, "Hypopnea"},          // after lights on
             {1200, 30, "Sleep stage W"},     // an epoch of N2 scored again
         })
        night.Annotations.push_back(a);
    test::WriteEDFPlusFile(Work("left.edf"), night);
    const std::string lines[] = {
        "2 annotations \"Central Apnea\" were not analysed: they differ from the standard text \"Central "
        "apnea\" only in letter case; the setting IgnoreLetterCase takes them",
        "1 annotation was not analysed: its text is not one the analyses know: \"Artefact\" (1)",
        "1 limb movement was not analysed: the leg label is not EMG RAT or EMG LAT: \"Limb movement@@Leg\" "
        "(1)",
        "2 scored events lie before lights off or after lights on and were not analysed: \"Hypopnea\" (1), "
        "\"Obstructive apnea\" (1)",
        "1 epoch is scored by more than one stage annotation; the later one counts",
        "The sleep stages end 10m00s before lights on",
        "No oxygen saturation signal was found",
    };
    // The text of a page without its line breaks and indents, so a sentence reads as one.
    auto flat = [](const std::string& AText) {
        std::string out;
        for (const char c : AText)
            if (!std::isspace(static_cast<unsigned char>(c)))
                out += c;
            else if (!out.empty() && out.back() != ' ')
                out += ' ';
        return out;
    };
    for (const char* name :
         {"Hypnova default.fr3", "Hypnova HSAT.fr3", "Hypnova MSLT.fr3", "Hypnova MWT.fr3"}) {
        fs::copy_file(std::string(HYPNOVA_SOURCE_DIR) + "/samples/" + name, Work(name),
                      fs::copy_options::overwrite_existing);
        const TProgramResult run = Start({"left.edf", name, "/pdf", "/silent"});
        ASSERT_EQ(run.ExitCode, 0) << name << run.Err;
        const std::string pdf = flat(PdfText(Work("left.pdf")));
        EXPECT_NE(pdf.find("Scoring data • "), std::string::npos) << name << "\n" << pdf;
        for (const std::string& line : lines)
            EXPECT_NE(pdf.find(line), std::string::npos) << name << ": " << line << "\n" << pdf;
        // The movement without a leg is counted: the limb-movement table says so, where a template has one.
        if (std::string(name) == "Hypnova default.fr3") {
            EXPECT_NE(pdf.find("Leg not scored: 1 limb movement names no leg; it is counted as movements of "
                               "one leg"),
                      std::string::npos)
                << pdf;
        }
    }

    // Without stages the PSG report gives no figure that needs them, and says why in one line.
    TFixtureRecording unstaged = Night();
    std::erase_if(unstaged.Annotations,
                  [](const TFixtureAnnotation& A) { return A.Text.rfind("Sleep stage", 0) == 0; });
    test::WriteEDFPlusFile(Work("unstaged.edf"), unstaged);
    ASSERT_EQ(Start({"unstaged.edf", "Hypnova default.fr3", "/pdf", "/silent"}).ExitCode, 0);
    const std::string unstagedPdf = flat(PdfText(Work("unstaged.pdf")));
    for (const char* text :
         {"Sleep stages are not scored", "Time in bed (lights off to on) 01h50m", "Total sleep time (TST) –",
          "Sleep latency / to 10 min of sleep –", "Sleep efficiency: of TIB / of TSP –",
          "Obstructive apneas – –", "Limb movements during sleep – –",
          // what the period holds is still said: 4 events over lights off to on, 6600 s
          "Over the analysed period: apneas 3, hypopneas 1, RERAs 0; 2.2 apneas and hypopneas per hour of "
          "the period (not an AHI)",
          "Over the analysed period: scored desaturations 1",
          "Over the analysed period: limb movements 0, periodic 0"})
        EXPECT_NE(unstagedPdf.find(text), std::string::npos) << text << "\n" << unstagedPdf;
    for (const char* text : {"00m00s", "NAN", "Sleep architecture in detail"})
        EXPECT_EQ(unstagedPdf.find(text), std::string::npos) << text << "\n" << unstagedPdf;

    // The cohort program: one line on standard error, the counts in the table.
    const TProgramResult cohort =
        test::RunProgram(kAnalyse, {"--csv", "left.csv", "left.edf"}, Work(), Environment());
    ASSERT_EQ(cohort.ExitCode, 0) << cohort.Err;
    EXPECT_EQ(Occurrences(cohort.Err, "were not analysed"), 1u) << cohort.Err;
    EXPECT_NE(
        cohort.Err.find("hypnova-analyse: [left.edf]: 6 of the night's 27 annotations were not analysed"),
        std::string::npos)
        << cohort.Err;
    const TCsvTable table = ParseCsv(ReadTextFile(Work("left.csv")));
    ASSERT_EQ(table.Rows.size(), 1u);
    auto column = [&](const char* AId) {
        const auto at = std::find(table.Header.begin(), table.Header.end(), AId);
        return at == table.Header.end() ? std::string("<none>")
                                        : table.Rows[0][static_cast<size_t>(at - table.Header.begin())];
    };
    EXPECT_EQ(column("20270104_Quality_NotAnalysed_LetterCase"), "2");
    EXPECT_EQ(column("20270104_Quality_NotAnalysed_OutsidePeriod"), "2");
    EXPECT_EQ(column("20270104_Quality_StageConflicts"), "1");
    EXPECT_EQ(column("20161228_PSGLM_LM_Count"), "1");
    EXPECT_EQ(column("20270104_PSGLM_LM_WithoutLeg_Count"), "1");
}

// What the default template says by what the night holds: the adult severity line on each side of its
// bounds (10 hours of N2 with 49, 50, 150 and 300 apneas: AHI 4.9, 5.0, 15.0, 30.0); without positions
// "not scored" and no share of 100 % beside a supine 0; without ECG annotations "not analysed"; without
// lights annotations the whole recording, said so.
TEST_F(ReportRunTest, WhatTheTemplateSaysByWhatTheNightHolds) {
    const struct {
        int32_t Apneas;
        const char* Severity;
    } severities[] = {{49, "): normal;"}, {50, "): mild;"}, {150, "): moderate;"}, {300, "): severe;"}};
    for (const auto& c : severities) {
        TFixtureRecording night = Night();
        night.Records = 1200;
        night.Annotations = {{0, 36000, "Sleep stage N2"}};
        for (int32_t k = 0; k < c.Apneas; ++k)
            night.Annotations.push_back({60.0L + k * 110, 10, "Obstructive apnea"});
        test::WriteEDFPlusFile(Work("severity.edf"), night);
        const TProgramResult result = Start({"severity.edf", "Report.fr3", "/pdf", "/silent"});
        ASSERT_EQ(result.ExitCode, 0) << result.Err;
        std::string text = PdfText(Work("severity.pdf"));
        // The line wraps where the page ends it: compare it as one line.
        for (size_t at; (at = text.find("\n")) != std::string::npos;)
            text.replace(at, 1, " ");
        for (size_t at; (at = text.find("  ")) != std::string::npos;)
            text.erase(at, 1);
        EXPECT_NE(text.find(c.Severity), std::string::npos) << c.Apneas << "\n" << text;
        if (c.Apneas != 49)
            continue;
        // The same night has no positions, no ECG annotations and no lights.
        EXPECT_NE(text.find("By body position: body position not scored"), std::string::npos);
        const size_t nonSupine = text.find("Non-supine");
        ASSERT_NE(nonSupine, std::string::npos);
        EXPECT_EQ(text.substr(nonSupine, text.find("Left", nonSupine) - nonSupine),
                  "Non-supine \u2013 \u2013 \u2013 ");
        EXPECT_NE(text.find("AHI in REM sleep by body position: body position not scored"),
                  std::string::npos);
        EXPECT_NE(text.find("Heart: no ECG events were scored; the cardiac events are not analysed"),
                  std::string::npos);
        EXPECT_NE(text.find("Cardiac events not analysed"), std::string::npos);
        EXPECT_NE(text.find("Lights off not annotated: whole recording"), std::string::npos);
        // The obstructive AHI is the apneas' index here.
        EXPECT_NE(text.find("Obstructive apneas and hypopneas (OAHI) 49 4.9"), std::string::npos);
    }
    // The sample-like night has them all: a share beside each position, no "not analysed", lights times.
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    ASSERT_EQ(Start({"night.edf", "Report.fr3", "/pdf", "/silent"}).ExitCode, 0);
    const std::string text = PdfText(Work("night.pdf"));
    for (const char* absent : {"position not scored", "not analysed", "not annotated"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

// A device's event file: no sleep stages, no patient fields, a whole day. Where nothing is computed the
// report prints a dash, never an expression, "NAN" or empty brackets; a part of a template that fails prints
// empty, the run warns once and the log names the memo.
TEST_F(ReportRunTest, FiguresThatAreNotComputedPrintADash) {
    TFixtureRecording device = Night();
    device.PatientId = "X";
    device.PatientName = "X";
    device.Records = 2880;
    device.Annotations = {
        {600, 15, "Obstructive apnea"}, {5000, 20, "Hypopnea"}, {80000, 12, "Central apnea"}};
    test::WriteEDFPlusFile(Work("device.edf"), device);
    TProgramResult result = Start({"device.edf", "Report.fr3", "/pdf", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err.find("left empty"), std::string::npos) << result.Err;
    const std::string text = PdfText(Work("device.pdf"));
    for (const char* code : {"NAN", "()", "born", "[", "IIF(", "<PSG", "00h00m"})
        EXPECT_EQ(text.find(code), std::string::npos) << code << "\n" << text;
    EXPECT_NE(text.find("\u2013"), std::string::npos);

    // Scored as wake all day: a day in bed is 24 hours, not a time of day.
    device.Annotations.push_back({0, 86400, "Sleep stage W"});
    test::WriteEDFPlusFile(Work("device.edf"), device);
    result = Start({"device.edf", "Report.fr3", "/pdf", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::string awake = PdfText(Work("device.pdf"));
    EXPECT_NE(awake.find("24h00m"), std::string::npos) << awake;
    for (const char* code : {"NAN", "()", "[", "00h00m"})
        EXPECT_EQ(awake.find(code), std::string::npos) << code << "\n" << awake;

    std::string layout = ReadTextFile(Work("Report.fr3"));
    const std::string title = "Text=\"Sleep architecture\"";
    ASSERT_NE(layout.find(title), std::string::npos);
    layout.replace(layout.find(title), title.size(),
                   "Name=\"Memo_Broken\" Text=\"Sleep [Unknown_Variable] architecture\"");
    WriteTextFile(Work("Broken.fr3"), layout);
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    result = Start({"night.edf", "Broken.fr3", "/pdf:broken.pdf", "/silent"});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(Occurrences(result.Err, "left empty"), 1u) << result.Err;
    const std::string broken = PdfText(Work("broken.pdf"));
    EXPECT_NE(broken.find("architecture"), std::string::npos) << broken;
    EXPECT_EQ(broken.find("Unknown_Variable"), std::string::npos) << broken;
    EXPECT_NE(Log().find("Memo_Broken"), std::string::npos) << Log();
}

TEST_F(ReportRunTest, InteractiveDialogOpensUnderADisplay) {
    test::TVirtualDisplay display;
    // install-deps.sh installs Xvfb: a display that does not start is a failure, not a reason to skip.
    ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
    test::WriteEDFPlusFile(Work("night.edf"), Night());
    test::TProgramProcess process(kProgram, {"night.edf", "Report.fr3", "/xml"}, Work(), Environment(),
                                  display.Display());
    // The dialog is modal: the run waits in it until it is closed. Its window appears on the display.
    const std::string windows = "DISPLAY=" + display.Display() + " xwininfo -root -tree 2>/dev/null";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool shown = false;
    while (!shown && process.Running() && std::chrono::steady_clock::now() < deadline) {
        const std::string tree = test::CommandOutput(windows);
        ASSERT_NE(tree, "<failed>") << "xwininfo is needed (scripts/install-deps.sh installs x11-utils)";
        shown = tree.find("\"Create Report\"") != std::string::npos;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << test::CommandOutput(windows);
    EXPECT_TRUE(process.Running()) << process.Wait(0).Err;
    EXPECT_NE(Log().find("Interactive mode..."), std::string::npos);
    EXPECT_FALSE(fs::exists(Work("night.xml"))); // the XML follows the dialog
}

// The cohort program and the report program give the same figures: the sample night's table holds its
// results document answer by answer, for the whole period and each split piece.
TEST_F(ReportRunTest, TheCohortTableHoldsTheReportsResults) {
    fs::copy(std::string(HYPNOVA_SOURCE_DIR) + "/samples", Work(), fs::copy_options::recursive);
    const TProgramResult report = Start({"PSG0042.edf", "Hypnova default.fr3", "/xml", "/silent"});
    ASSERT_EQ(report.ExitCode, 0) << report.Err;
    const TProgramResult cohort =
        test::RunProgram(kAnalyse, {"--csv", "cohort.csv", "--xml-dir", "xml", "PSG0042.edf", "missing.edf"},
                         Work(), Environment());
    EXPECT_EQ(cohort.ExitCode, 1) << cohort.Err; // the missing recording
    EXPECT_NE(cohort.Err.find("1 recording(s) failed"), std::string::npos) << cohort.Err;
    const TCsvTable table = ParseCsv(ReadTextFile(Work("cohort.csv")));
    ASSERT_EQ(table.Rows.size(), 4u); // PSG0042.edf: the whole period and two split pieces; missing.edf
    TXMLDoc xml;
    ASSERT_TRUE(xml.LoadFromFile(Work("PSG0042.xml")));
    size_t compared = 0;
    for (TXMLNode answer : xml.GetNodes("/answers/category[@Name!='Descriptions']/answer")) {
        const std::string id = xml.GetAttributeValue(answer, "Id");
        const auto column = std::find(table.Header.begin(), table.Header.end(), id);
        // The program's own path and name are the only answers that differ between the programs.
        if (column == table.Header.end() || id.find("AppInfo_") != std::string::npos)
            continue;
        const auto c = static_cast<size_t>(column - table.Header.begin());
        for (size_t interval = 0; interval < 3; ++interval) {
            std::string value =
                xml.GetAttributeValue(answer, interval == 0 ? "Value" : "Value" + std::to_string(interval));
            if (value == "NAN")
                value.clear();
            EXPECT_EQ(table.Rows[interval][c], value) << id << " interval " << interval;
        }
        ++compared;
    }
    EXPECT_GT(compared, 400u);
    EXPECT_EQ(compared + 4 + 3, table.Header.size()) << "every column but the three of the program";
    EXPECT_TRUE(fs::exists(Work("xml/PSG0042.xml")));
}

// The dictionary describes the columns of a table the same program writes, needs no settings, and a full
// standard output is a failure.
TEST_F(ReportRunTest, TheDictionaryDescribesTheCohortTablesColumns) {
    fs::copy(std::string(HYPNOVA_SOURCE_DIR) + "/samples", Work(), fs::copy_options::recursive);
    const TProgramResult cohort =
        test::RunProgram(kAnalyse, {"--csv", "cohort.csv", "PSG0042.edf"}, Work(), Environment());
    ASSERT_EQ(cohort.ExitCode, 0) << cohort.Err;
    fs::create_directories(FDir.File("empty"));
    const TProgramResult dictionary =
        test::RunProgram(kAnalyse, {"--dictionary"}, FDir.File("empty"), Environment());
    ASSERT_EQ(dictionary.ExitCode, 0) << dictionary.Err;
    EXPECT_TRUE(fs::is_empty(FDir.File("empty")));
    const TCsvTable table = ParseCsv(dictionary.Out);
    ASSERT_EQ(table.Header,
              (std::vector<std::string>{"Id", "Variable", "Type", "Unit", "Category", "Description"}));
    std::vector<std::string> ids;
    for (const auto& row : table.Rows)
        ids.push_back(row[0]);
    EXPECT_EQ(ids, ParseCsv(ReadTextFile(Work("cohort.csv"))).Header);

    const TProgramResult full = test::RunProgram(
        "/bin/sh", {"-c", "'" + kAnalyse + "' --dictionary >/dev/full"}, Work(), Environment());
    EXPECT_EQ(full.ExitCode, 126);
    EXPECT_NE(full.Err.find("could not be written"), std::string::npos) << full.Err;
    const TProgramResult refused =
        test::RunProgram(kAnalyse, {"--dictionary", "PSG0042.edf"}, Work(), Environment());
    EXPECT_EQ(refused.ExitCode, 126);
    EXPECT_NE(refused.Err.find("--dictionary takes no recording"), std::string::npos) << refused.Err;
}

} // namespace
} // namespace hypnova

#include "app/Cohort.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "Version.h"
#include "analysis/NSRRAnnotations.h"
#include "analysis/XML.h"
#include "analysis/sleep/HypnovaAnalysis.h"
#include "app/ReportRun.h"
#include "applog/ApplicationLog.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDF.h"
#include "settings/INISupport.h"

namespace hypnova {

namespace {

constexpr int kUsageExitCode = 126;
constexpr int kMostFailedExitCode = 125;

const char* const kUsage =
    "Usage: hypnova-analyse [options] RECORDING...\n"
    "       hypnova-analyse --merge OUT.csv PART.csv...\n"
    "\n"
    "Analyses each recording as a report run does and writes the variables of all of them:\n"
    "  --csv FILE       one table: a row per recording and interval (0 the whole period, 1.. the split\n"
    "                   pieces), a column per answer id; written at once at the end\n"
    "  --xml-dir DIR    the results document of each recording as DIR/<name>.xml\n"
    "  --list FILE      more recordings, one per line ('#' starts a comment line)\n"
    "  --resume         a recording whose results document is in --xml-dir is not analysed again\n"
    "  --annotations K  edf, nsrr (NSRR XML beside the EDF) or auto (default: a *.xml recording is NSRR)\n"
    "  --shard I/N      only every N-th recording of the sorted list, from the I-th (0 <= I < N)\n"
    "  --ini FILE       the program settings file (default: hypnova.ini of the current folder)\n"
    "  --merge OUT PART...  joins the tables of shards into OUT\n"
    "  --help, --version\n"
    "\n"
    "Exit code: the number of recordings that failed (at most 125; for --merge, those the parts name);\n"
    "126 for a wrong command line or an output that could not be written.\n";

int32_t ShardNumber(const std::string& AText, const std::string& AWhole) {
    int32_t value = 0;
    if (AText.empty() || AText.find_first_not_of("0123456789") != std::string::npos ||
        !TryStrToInt(AText, value))
        throw ECohortUsage(Format("--shard wants I/N with 0 <= I < N, not \"%s\"", {AWhole}));
    return value;
}

// The answers of a results document: the ids of its variables in document order (the parameter
// descriptions are texts about the figures, not figures) and their nodes.
struct TAnswers {
    std::vector<std::string> Ids;
    std::map<std::string, TXMLNode> Nodes;
    int32_t Intervals = 0; // split pieces; 0 without splits
};

TAnswers AnswersOf(TXMLDoc& ADoc) {
    TAnswers answers;
    for (TXMLNode category : ADoc.GetNodes("/answers/category")) {
        if (SameText(ADoc.GetAttributeValue(category, "Name"), "Descriptions"))
            continue;
        for (TXMLNode answer : ADoc.GetNodes("answer", category)) {
            const std::string id = ADoc.GetAttributeValue(answer, "Id");
            if (id.empty() || answers.Nodes.count(id) > 0)
                continue;
            answers.Ids.push_back(id);
            answers.Nodes[id] = answer;
            while (ADoc.GetAttributeNode(answer, "Value" + IntToStr(answers.Intervals + 1)) != nullptr)
                ++answers.Intervals;
        }
    }
    return answers;
}

std::vector<std::string> FailedRow(const std::string& AFile, const std::string& AError, size_t AColumns) {
    std::vector<std::string> row = {AFile, "0", "error", AError};
    row.resize(kCohortFixedColumns.size() + AColumns);
    return row;
}

// The rows of an analysed recording: its values under the columns' ids, NaN as an empty field.
std::vector<std::vector<std::string>> RowsOf(TXMLDoc& ADoc, const std::string& AFile,
                                             const std::vector<std::string>& AColumns) {
    const TAnswers answers = AnswersOf(ADoc);
    std::vector<std::vector<std::string>> rows;
    for (int32_t interval = 0; interval <= answers.Intervals; ++interval) {
        std::vector<std::string> row = {AFile, IntToStr(interval), "ok", ""};
        const std::string attribute = interval == 0 ? "Value" : "Value" + IntToStr(interval);
        for (const std::string& id : AColumns) {
            const auto found = answers.Nodes.find(id);
            std::string value = found == answers.Nodes.end()
                                    ? std::string()
                                    : ADoc.GetAttributeValue(found->second, attribute);
            if (SameText(value, "NAN"))
                value.clear();
            row.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A folder of our own for temporary annotation files, gone with it.
class TTemporaryFolder {
public:
    TTemporaryFolder() = default;
    ~TTemporaryFolder() {
        for (const std::string& file : FFiles)
            std::remove(file.c_str());
        if (!FPath.empty())
            ::rmdir(FPath.c_str());
    }
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;
    std::string File(const std::string& AName) {
        if (FPath.empty()) {
            const char* base = std::getenv("TMPDIR");
            std::string pattern =
                JoinPath(base != nullptr && *base != '\0' ? base : "/tmp", "hypnova-analyse-XXXXXX");
            if (::mkdtemp(pattern.data()) == nullptr)
                throw EFCreateError("Cannot create a temporary folder");
            FPath = pattern;
        }
        FFiles.push_back(JoinPath(FPath, AName));
        return FFiles.back();
    }

private:
    std::string FPath;
    std::vector<std::string> FFiles;
};

// An NSRR night as an EDF+ annotation file in AFolder: the mapped annotations over the EDF's span, with its
// start and patient; the concepts not mapped are named in the log and on standard error.
std::string NSRRAnnotationFile(const TNSRRNight& ANight, TTemporaryFolder& AFolder) {
    const TNSRRAnnotations nsrr = ReadNSRRAnnotationsFile(ANight.XML);
    TAnnotationFileHeader header;
    long double seconds = 0;
    {
        TEDFFilesList signals;
        if (!FileExists(ANight.EDF) || signals.Add(ANight.EDF, true, true, false) < 0 ||
            !signals.FilesStart() || !signals.FilesEnd())
            throw EFOpenError(Format("The signals [%s] of [%s] cannot be opened: %s",
                                     {ANight.EDF, ANight.XML, TrimRight(signals.Error().Message())}));
        header.Start = signals.FilesStart()->DateTime();
        seconds = signals.FilesEnd()->SecDifference(signals.FilesStart());
        const TCustomEDFFileInfo& info = signals.Files(0)->FileInfo();
        // EDF+ subfields hold no blanks.
        header.PatientId = info.PatientId().empty() ? "X" : ReplaceAll(Trim(info.PatientId()), " ", "_");
        header.PatientName =
            info.PatientName().empty() ? "X" : ReplaceAll(Trim(info.PatientName()), " ", "_");
    }
    header.RecordDuration = 30;
    header.Records = static_cast<int32_t>(
        std::clamp<long double>(std::ceil(std::max(seconds, nsrr.End) / header.RecordDuration), 1, 1e7));
    const std::string unmapped = nsrr.UnmappedText();
    if (!unmapped.empty()) {
        const std::string warning = Format("[%s]: %s", {ANight.XML, unmapped});
        ApplicationLog().LogWarning(warning, kLogLevelWarning);
        std::fprintf(stderr, "hypnova-analyse: %s\n", warning.c_str());
    }
    const std::string file = AFolder.File(ChangeFileExt(ExtractFileName(ANight.EDF), "") + ".edf");
    WriteAnnotationFile(file, header, nsrr.Annotations);
    return file;
}

// The columns every table has: the answers of a small recording made for it, so a shard's table has the
// same columns as the whole cohort's whatever its recordings hold. Answers that only some recordings have
// (one per nap, tables stored as annotations) are left to the results documents.
std::vector<std::string> CatalogueColumns(TTemporaryFolder& AFolder) {
    TAnnotationFileHeader header;
    header.Start = EncodeDate(2000, 1, 1);
    header.Records = 2;
    const std::string file = AFolder.File("columns.edf");
    WriteAnnotationFile(file, header, {{0, 30, "Sleep stage W"}, {30, 30, "Sleep stage N2"}});
    THypnovaAnalysis analysis;
    TEDFFilesList files;
    PrepareRecording(analysis, files, file, "", false);
    std::string error;
    if (!analysis.AnalyseDefaultPeriod(error))
        throw ECohortTable("The column list could not be made: " + error);
    return AnswersOf(analysis.XMLReport().XML()).Ids;
}

std::string XMLFileOf(const std::string& AXMLDir, const std::string& ARecording) {
    return JoinPath(AXMLDir, ChangeFileExt(ExtractFileName(ARecording), "") + ".xml");
}

std::string Clock(double ASeconds) {
    const auto whole = static_cast<int64_t>(std::max(ASeconds, 0.0));
    return Format("%.2d:%.2d:%.2d", {whole / 3600, whole / 60 % 60, whole % 60});
}

} // namespace

TNSRRNight NSRRNightOf(const std::string& ARecording) {
    const std::string folder = ExtractFileDir(ARecording);
    std::string base = ChangeFileExt(ExtractFileName(ARecording), "");
    if (!SameText(ExtractFileExt(ARecording), ".xml"))
        return {JoinPath(folder, base + "-nsrr.xml"), ARecording};
    for (const char* suffix : {"-nsrr", "-profusion"})
        if (EndsText(suffix, base))
            base.resize(base.size() - std::string(suffix).size());
    return {ARecording, JoinPath(folder, base + ".edf")};
}

const char* CohortUsageText() {
    return kUsage;
}

TCohortOptions ParseCohortCommandLine(const std::vector<std::string>& AArgs) {
    TCohortOptions options;
    auto value = [&](size_t& AIndex) -> const std::string& {
        if (AIndex + 1 >= AArgs.size())
            throw ECohortUsage(Format("%s wants a value", {AArgs[AIndex]}));
        return AArgs[++AIndex];
    };
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& arg = AArgs[i];
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (arg == "--csv") {
            options.CSVFile = value(i);
        } else if (arg == "--xml-dir") {
            options.XMLDir = value(i);
        } else if (arg == "--list") {
            options.ListFile = value(i);
        } else if (arg == "--ini") {
            options.INIFile = value(i);
        } else if (arg == "--resume") {
            options.Resume = true;
        } else if (arg == "--annotations") {
            options.Annotations = LowerCase(value(i));
            if (options.Annotations != "edf" && options.Annotations != "nsrr" &&
                options.Annotations != "auto")
                throw ECohortUsage(Format("--annotations wants edf, nsrr or auto, not \"%s\"", {AArgs[i]}));
        } else if (arg == "--shard") {
            const std::string shard = value(i);
            const size_t slash = shard.find('/');
            if (slash == std::string::npos)
                throw ECohortUsage(Format("--shard wants I/N with 0 <= I < N, not \"%s\"", {shard}));
            options.ShardIndex = ShardNumber(shard.substr(0, slash), shard);
            options.ShardCount = ShardNumber(shard.substr(slash + 1), shard);
            if (options.ShardCount < 1 || options.ShardIndex >= options.ShardCount)
                throw ECohortUsage(Format("--shard wants I/N with 0 <= I < N, not \"%s\"", {shard}));
        } else if (arg == "--merge") {
            options.MergeOutput = value(i);
            options.MergeInputs.assign(AArgs.begin() + static_cast<std::ptrdiff_t>(i) + 1, AArgs.end());
            if (options.MergeInputs.empty())
                throw ECohortUsage("--merge wants the output and at least one part");
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw ECohortUsage(Format("Unknown option \"%s\"", {arg}));
        } else {
            options.Recordings.push_back(arg);
        }
    }
    if (options.Help || options.Version || !options.MergeOutput.empty())
        return options;
    if (!options.ListFile.empty()) {
        std::string text;
        try {
            text = ReadFileText(options.ListFile);
        } catch (const Exception& e) {
            throw ECohortUsage(Format("The list [%s] cannot be read: %s", {options.ListFile, e.Message()}));
        }
        for (std::string line : SplitLines(text)) {
            line = Trim(line);
            if (!line.empty() && line[0] != '#')
                options.Recordings.push_back(line);
        }
    }
    if (options.Recordings.empty())
        throw ECohortUsage("No recording to analyse");
    if (options.CSVFile.empty() && options.XMLDir.empty())
        throw ECohortUsage("Nothing to write: give --csv FILE, --xml-dir DIR or both");
    if (options.Resume && options.XMLDir.empty())
        throw ECohortUsage("--resume takes the results documents of --xml-dir");
    if (!options.XMLDir.empty()) {
        // One document per name: two recordings of one name would write over each other.
        std::set<std::string> names;
        for (const std::string& recording : options.Recordings)
            if (!names.insert(ExtractFileName(XMLFileOf("", recording))).second)
                throw ECohortUsage(
                    Format("Two recordings are named [%s]; their results documents would be one file",
                           {ExtractFileName(recording)}));
    }
    return options;
}

std::vector<std::string> ShardOf(std::vector<std::string> ARecordings, int32_t AIndex, int32_t ACount) {
    std::sort(ARecordings.begin(), ARecordings.end());
    std::vector<std::string> shard;
    for (size_t i = static_cast<size_t>(AIndex); i < ARecordings.size(); i += static_cast<size_t>(ACount))
        shard.push_back(ARecordings[i]);
    return shard;
}

std::string CsvText(const TCsvTable& ATable) {
    std::string text;
    auto line = [&](const std::vector<std::string>& AFields) {
        for (size_t i = 0; i < AFields.size(); ++i) {
            const std::string& field = AFields[i];
            if (i > 0)
                text += ',';
            if (field.find_first_of(",\"\r\n") == std::string::npos) {
                text += field;
            } else {
                text += '"';
                text += ReplaceAll(field, "\"", "\"\"");
                text += '"';
            }
        }
        text += "\r\n";
    };
    line(ATable.Header);
    for (const auto& row : ATable.Rows)
        line(row);
    return text;
}

TCsvTable ParseCsv(const std::string& AText) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < AText.size(); ++i) {
        const char c = AText[i];
        if (quoted) {
            if (c == '"' && i + 1 < AText.size() && AText[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < AText.size() && AText[i + 1] == '\n')
                ++i;
            fields.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
            lines.push_back(std::move(fields));
            fields.clear();
        } else {
            field += c;
        }
    }
    if (quoted)
        throw ECohortTable("A quoted field is not closed");
    if (!field.empty() || !fields.empty() || wasQuoted) {
        fields.push_back(std::move(field));
        lines.push_back(std::move(fields));
    }
    TCsvTable table;
    if (lines.empty())
        throw ECohortTable("The table has no header");
    table.Header = std::move(lines.front());
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].size() != table.Header.size())
            throw ECohortTable(Format("Row %d has %d fields, the header %d",
                                      {static_cast<int64_t>(i), static_cast<int64_t>(lines[i].size()),
                                       static_cast<int64_t>(table.Header.size())}));
        table.Rows.push_back(std::move(lines[i]));
    }
    return table;
}

void SortCohortRows(TCsvTable& ATable) {
    auto interval = [](const std::vector<std::string>& ARow) {
        int32_t value = 0;
        return ARow.size() > 1 && TryStrToInt(ARow[1], value) ? value : -1;
    };
    std::stable_sort(ATable.Rows.begin(), ATable.Rows.end(), [&](const auto& A, const auto& B) {
        if (A.front() != B.front())
            return A.front() < B.front();
        return interval(A) < interval(B);
    });
}

int32_t MergeCohortTables(const std::string& AOutput, const std::vector<std::string>& AParts) {
    TCsvTable merged;
    for (size_t i = 0; i < AParts.size(); ++i) {
        TCsvTable part;
        try {
            part = ParseCsv(ReadFileText(AParts[i]));
        } catch (const Exception& e) {
            throw ECohortTable(Format("The part [%s] cannot be read: %s", {AParts[i], e.Message()}));
        }
        if (part.Header.size() < kCohortFixedColumns.size() ||
            !std::equal(kCohortFixedColumns.begin(), kCohortFixedColumns.end(), part.Header.begin()))
            throw ECohortTable(Format("The part [%s] is not a cohort table", {AParts[i]}));
        if (i == 0)
            merged.Header = part.Header;
        else if (part.Header != merged.Header)
            throw ECohortTable(Format("The part [%s] has other columns than [%s]", {AParts[i], AParts[0]}));
        for (auto& row : part.Rows)
            merged.Rows.push_back(std::move(row));
    }
    SortCohortRows(merged);
    WriteFileText(AOutput, CsvText(merged));
    std::set<std::string> failed;
    for (const auto& row : merged.Rows)
        if (row[2] != "ok")
            failed.insert(row[0]);
    return static_cast<int32_t>(failed.size());
}

int32_t RunCohort(const TCohortOptions& AOptions, const std::function<void(size_t, size_t)>& AProgress) {
    const std::vector<std::string> recordings =
        AOptions.ShardCount > 1 ? ShardOf(AOptions.Recordings, AOptions.ShardIndex, AOptions.ShardCount)
                                : AOptions.Recordings;
    if (!AOptions.XMLDir.empty() && !ForceDirectories(AOptions.XMLDir))
        throw EFCreateError(Format("The folder [%s] cannot be made", {AOptions.XMLDir}));
    TCsvTable table;
    std::vector<std::string> columns;
    if (!AOptions.CSVFile.empty()) {
        TTemporaryFolder temporary;
        columns = CatalogueColumns(temporary);
        table.Header = kCohortFixedColumns;
        table.Header.insert(table.Header.end(), columns.begin(), columns.end());
    }
    int32_t failed = 0;
    for (size_t i = 0; i < recordings.size(); ++i) {
        const std::string& recording = recordings[i];
        const std::string xmlFile =
            AOptions.XMLDir.empty() ? std::string() : XMLFileOf(AOptions.XMLDir, recording);
        std::string error;
        try {
            if (AOptions.Resume && FileExists(xmlFile)) {
                TXMLDoc done;
                if (!done.LoadFromFile(xmlFile))
                    throw ECohortTable(Format("The results document [%s] cannot be read: %s",
                                              {xmlFile, TrimRight(done.Error().Message())}));
                if (!columns.empty())
                    for (auto& row : RowsOf(done, recording, columns))
                        table.Rows.push_back(std::move(row));
            } else {
                if (!FileExists(recording))
                    throw EFOpenError(Format("The recording [%s] does not exist", {recording}));
                const bool nsrr =
                    AOptions.Annotations == "nsrr" ||
                    (AOptions.Annotations == "auto" && SameText(ExtractFileExt(recording), ".xml"));
                TTemporaryFolder temporary;
                THypnovaAnalysis analysis;
                TEDFFilesList files;
                if (nsrr) {
                    const TNSRRNight night = NSRRNightOf(recording);
                    PrepareRecording(analysis, files, NSRRAnnotationFile(night, temporary),
                                     ReportUserName(AOptions.INIFile, recording), false, {night.EDF});
                } else {
                    PrepareRecording(analysis, files, recording, ReportUserName(AOptions.INIFile, recording),
                                     false);
                }
                if (!analysis.AnalyseDefaultPeriod(error))
                    throw ECohortTable(error);
                TXMLDoc& xml = analysis.XMLReport().XML();
                if (!xmlFile.empty() && !xml.SaveToFile(xmlFile))
                    throw EFCreateError(Format("The results document [%s] was not written: %s",
                                               {xmlFile, TrimRight(xml.Error().Message())}));
                if (!columns.empty())
                    for (auto& row : RowsOf(xml, recording, columns))
                        table.Rows.push_back(std::move(row));
            }
        } catch (const std::exception& e) {
            error = ReplaceAll(TrimRight(e.what()), "\r\n", " ");
            ApplicationLog().LogError(Format("hypnova-analyse: [%s] failed: %s", {recording, error}),
                                      kLogLevelError);
            ++failed;
            if (!columns.empty())
                table.Rows.push_back(FailedRow(recording, error, columns.size()));
        }
        if (AProgress)
            AProgress(i + 1, recordings.size());
    }
    if (!AOptions.CSVFile.empty()) {
        SortCohortRows(table);
        WriteFileText(AOptions.CSVFile, CsvText(table));
    }
    return failed;
}

int CohortMain(const std::vector<std::string>& AArgs, std::ostream& AOut, std::ostream& AErr) {
    TCohortOptions options;
    try {
        options = ParseCohortCommandLine(AArgs);
    } catch (const Exception& e) {
        AErr << "hypnova-analyse: " << e.Message() << "\n" << kUsage;
        return kUsageExitCode;
    }
    if (options.Help) {
        AOut << kUsage;
        return 0;
    }
    if (options.Version) {
        AOut << "hypnova-analyse " << version::kFileVersion << "\n";
        return 0;
    }
    try {
        if (!options.MergeOutput.empty())
            return std::min<int>(MergeCohortTables(options.MergeOutput, options.MergeInputs),
                                 kMostFailedExitCode);
        // The settings as the report run opens them: the named file, else hypnova.ini of the current folder.
        try {
            OpenProgramSettings(options.INIFile);
        } catch (const Exception& e) {
            AErr << "hypnova-analyse: the settings [" << options.INIFile
                 << "] could not be opened: " << e.Message() << "\n";
            return kUsageExitCode;
        }
        // A progress line where someone watches: done / total, rate, time left.
        const bool terminal = ::isatty(STDERR_FILENO) != 0;
        const auto started = std::chrono::steady_clock::now();
        auto progress = [&](size_t ADone, size_t ATotal) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double rate = seconds > 0 ? static_cast<double>(ADone) / seconds : 0;
            AErr << "\r" << ADone << "/" << ATotal << " recordings, "
                 << FloatToStrF(rate, TFloatFormat::ffFixed, 15, 1) << "/s, "
                 << Clock(rate > 0 ? static_cast<double>(ATotal - ADone) / rate : 0) << " left"
                 << (ADone == ATotal ? "\n" : "") << std::flush;
        };
        const int32_t failed =
            RunCohort(options, terminal ? std::function<void(size_t, size_t)>(progress) : nullptr);
        FreeProgramSettings();
        if (failed > 0)
            AErr << "hypnova-analyse: " << failed << " recording(s) failed; their rows say why\n";
        return std::min<int>(failed, kMostFailedExitCode);
    } catch (const std::exception& e) {
        AErr << "hypnova-analyse: " << e.what() << "\n";
        return kUsageExitCode;
    }
}

} // namespace hypnova

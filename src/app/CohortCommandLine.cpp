/*
 * Turns the program's arguments into one checked TCohortOptions, or raises ECohortUsage with the
 * reason. A first pass over the arguments only stores what each option says; the list and pair
 * files are read after it, so the order of the options does not matter to them. The mode is then
 * settled in a fixed order: dictionaries, help, version and merge return early, a comparison goes
 * through CheckComparison, and what remains is a batch with its own checks. The file names built
 * by ExportFileOf and XMLFileOf follow the same naming rule as the parser's last check for
 * clashing outputs.
 */
#include "app/CohortCommandLine.h"

#include <functional>
#include <set>
#include <string_view>

#include "annotations/import/ImportFormats.h"
#include "app/OptionTable.h"
#include "common/FileText.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// The parser does not read this text. The words it accepts stand in kCohortOptionWords, apart from
// --compare, which ParseCohortCommandLine handles itself, so a new option has to be entered in
// both places.
const char* const kUsage =
    "Usage: hypnova-analyse [options] RECORDING...\n"
    "       hypnova-analyse --merge OUT.csv PART.csv...\n"
    "       hypnova-analyse --dictionary\n"
    "       hypnova-analyse --compare A B [--compare A B...] [--compare-pairs FILE] --csv FILE [--summary "
    "FILE]\n"
    "\n"
    "Analyses each recording as a report run does and writes the variables of all of them:\n"
    "  --csv FILE       one table: a row per recording and interval (0 the whole period, 1.. the split\n"
    "                   pieces), a column per answer id; written at once at the end\n"
    "  --xml-dir DIR    the results document of each recording as DIR/<name>.xml\n"
    "  --list FILE      more recordings, one per line ('#' starts a comment line)\n"
    "  --resume         a recording whose results document is in --xml-dir is not analysed again\n"
    "  --annotations K  where a night's scores are: auto (default: an EDF with an annotation file beside it\n"
    "                   named like it is paired with it, other files are annotation files), edf (the EDF+\n"
    "                   file itself), or the reader to use: nsrr, profusion, csv, bids, luna, plain\n"
    "  --bids-column C  the column of stages of BIDS events tables (else the sidecar's or the usual name)\n"
    "  --pairs FILE     lines of an EDF and its annotation file (tab, comma or semicolon between them)\n"
    "  --export-edfplus DIR  each imported night's scores also as the EDF+ annotation file DIR/<name>.edf\n"
    "  --shard I/N      only every N-th recording of the sorted list, from the I-th (0 <= I < N)\n"
    "  --ini FILE       the program settings file (default: hypnova.ini of the current folder)\n"
    "  --raw-text       text cells as they are; without it a text cell that a spreadsheet would take for a\n"
    "                   formula (beginning with =, +, -, @, a tab or a carriage return) is written with a\n"
    "                   leading ' (figures are never changed)\n"
    "  --quiet          no progress on standard error (errors and warnings are still written)\n"
    "  --merge OUT PART...  joins the tables of shards into OUT\n"
    "  --dictionary     writes to standard output a CSV describing every column of the table: Id, Variable,\n"
    "                   Type, Unit, Category, Description; needs no recording and no settings\n"
    "  --compare A B    compares scoring B of a night with scoring A, the reference: any annotation files\n"
    "                   the program reads; the epochs, the events and the report figures of both\n"
    "  --compare-pairs FILE  more pairs, one per line (A and B separated by a tab, a comma or a semicolon)\n"
    "  --compare-column C    each recording, a BIDS table, compared as its --bids-column (A) against its\n"
    "                   column C (B)\n"
    "  --summary FILE   with a comparison: per report figure over the pairs, the mean difference, its SD,\n"
    "                   the 95 % limits of agreement, the correlation and ICC(2,1)\n"
    "  --plots DIR      with a comparison: a Bland-Altman plot per report figure, DIR/<figure>.svg\n"
    "  --compare-dictionary  writes a CSV describing every column of the comparison tables\n"
    "  --help, --version\n"
    "\n"
    "Progress goes to standard error: on a terminal one line rewritten in place, elsewhere a line each time\n"
    "a tenth of the recordings is done and at least every 10 s.\n"
    "\n"
    "Exit code: the number of recordings that failed (at most 125; for --merge, those the parts name; for a\n"
    "comparison, the pairs that could not be compared);\n"
    "126 for a wrong command line or an output that could not be written.\n";

// Marked noreturn so that the callers can go on after it as if the value were good. The message
// quotes the whole I/N text, not just the half that was refused.
[[noreturn]] void WrongShard(const std::string& AShard) {
    throw ECohortUsage(Format("--shard wants I/N with 0 <= I < N, not \"%s\"", {AShard}));
}

// Reads one half of I/N. The digit test comes before the conversion and refuses signs, blanks and
// an empty half, so the result is never negative; the conversion then refuses what does not fit.
// "-1/4" fails on its minus sign, "/4" on its empty first half.
int32_t ShardNumber(const std::string& AText, const std::string& AWhole) {
    int32_t value = 0;
    if (AText.empty() || AText.find_first_not_of("0123456789") != std::string::npos ||
        !TryStrToInt(AText, value))
        WrongShard(AWhole);
    return value;
}

// Splits at the first slash, so "1/2/3" leaves "2/3" as the count, which ShardNumber refuses for
// its slash.
void ApplyShard(TCohortOptions& AOptions, const std::string& AShard) {
    const size_t slash = AShard.find('/');
    if (slash == std::string::npos)
        WrongShard(AShard);
    AOptions.ShardIndex = ShardNumber(AShard.substr(0, slash), AShard);
    AOptions.ShardCount = ShardNumber(AShard.substr(slash + 1), AShard);
    // ShardNumber has already ruled out negative numbers, so the index needs only its upper bound.
    // "3/4" is the last shard of four, "4/4" is refused, and so is "0/0", by the count. "0/1" is
    // the whole list, the same as the defaults.
    if (AOptions.ShardCount < 1 || AOptions.ShardIndex >= AOptions.ShardCount)
        WrongShard(AShard);
}

// "--merge" takes its output here and every parameter after it as a part.
constexpr TOptionWord<TCohortOptions> kCohortOptionWords[] = {
    {"--help", false, [](TCohortOptions& O, const std::string&) { O.Help = true; }},
    {"-h", false, [](TCohortOptions& O, const std::string&) { O.Help = true; }},
    {"--version", false, [](TCohortOptions& O, const std::string&) { O.Version = true; }},
    {"--csv", true, [](TCohortOptions& O, const std::string& V) { O.CSVFile = V; }},
    {"--xml-dir", true, [](TCohortOptions& O, const std::string& V) { O.XMLDir = V; }},
    {"--list", true, [](TCohortOptions& O, const std::string& V) { O.ListFile = V; }},
    {"--ini", true, [](TCohortOptions& O, const std::string& V) { O.INIFile = V; }},
    {"--resume", false, [](TCohortOptions& O, const std::string&) { O.Resume = true; }},
    {"--quiet", false, [](TCohortOptions& O, const std::string&) { O.Quiet = true; }},
    {"--raw-text", false, [](TCohortOptions& O, const std::string&) { O.RawText = true; }},
    {"--annotations", true,
     [](TCohortOptions& O, const std::string& V) {
         // Stored in lower case before the check, so "NSRR" is accepted as "nsrr" and later code
         // sees one spelling. The message quotes the word as it was typed.
         O.Annotations = LowerCase(V);
         if (!ImportFormatOf(O.Annotations))
             throw ECohortUsage(Format("--annotations wants %s, not \"%s\"", {ImportFormatChoices(), V}));
     }},
    {"--bids-column", true, [](TCohortOptions& O, const std::string& V) { O.BIDSColumn = V; }},
    {"--pairs", true, [](TCohortOptions& O, const std::string& V) { O.PairsFile = V; }},
    {"--export-edfplus", true, [](TCohortOptions& O, const std::string& V) { O.ExportDir = V; }},
    {"--shard", true, ApplyShard},
    {"--merge", true, [](TCohortOptions& O, const std::string& V) { O.MergeOutput = V; }},
    {"--dictionary", false, [](TCohortOptions& O, const std::string&) { O.Dictionary = true; }},
    {"--compare-pairs", true, [](TCohortOptions& O, const std::string& V) { O.ComparePairsFile = V; }},
    {"--compare-column", true, [](TCohortOptions& O, const std::string& V) { O.CompareColumn = V; }},
    {"--summary", true, [](TCohortOptions& O, const std::string& V) { O.SummaryFile = V; }},
    {"--plots", true, [](TCohortOptions& O, const std::string& V) { O.PlotsDir = V; }},
    {"--compare-dictionary", false,
     [](TCohortOptions& O, const std::string&) { O.CompareDictionary = true; }},
};

void ReadListFile(TCohortOptions& AOptions) {
    std::string text;
    try {
        text = ReadFileText(AOptions.ListFile);
    } catch (const Exception& e) {
        // An unreadable list is reported as a usage error, so callers of the parser have one
        // exception type to handle for it and for a wrong option.
        throw ECohortUsage(Format("The list [%s] cannot be read: %s", {AOptions.ListFile, e.Message()}));
    }
    for (std::string line : SplitLines(text)) {
        // Trimmed before the test, so an indented '#' line is a comment too. The names are kept as
        // written, whereas those of the pair lists are resolved against the list's folder.
        line = Trim(line);
        if (!line.empty() && line[0] != '#')
            AOptions.Recordings.push_back(line);
    }
}

// The lines of a list of pairs (two names separated by a tab, a comma or a semicolon; blank lines and lines
// starting with '#' skipped), each pair given to ATake with its line number; relative names are the list's
// neighbours. AWhat names the list in messages, AWanted what a line must hold.
void ForEachPairLine(const std::string& AFile, const std::string& AWhat, const std::string& AWanted,
                     const std::function<void(const std::string&, const std::string&, size_t)>& ATake) {
    std::string text;
    try {
        text = ReadFileText(AFile);
    } catch (const Exception& e) {
        throw ECohortUsage(Format("%s [%s] cannot be read: %s", {AWhat, AFile, e.Message()}));
    }
    const std::string folder = ExtractFileDir(AFile);
    auto resolve = [&](const std::string& AName) {
        // An absolute name stays as it is, and so does every name when the list itself was given
        // without a folder, since both are then relative to the current one. In /data/pairs.txt
        // the line "n1.edf, n1.xml" gives the two files of that name in /data.
        return AName.starts_with('/') || folder.empty() ? AName : JoinPath(folder, AName);
    };
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string line = Trim(lines[n]);
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first separator splits the line; later ones belong to the second name.
        // "a.edf;b,c.csv" gives "a.edf" and "b,c.csv". The first name can therefore hold no tab,
        // comma or semicolon.
        const size_t separator = line.find_first_of("\t,;");
        const std::string first = separator == std::string::npos ? "" : Trim(line.substr(0, separator)),
                          second = separator == std::string::npos ? "" : Trim(line.substr(separator + 1));
        // Without a separator both names are empty, so this one test catches a line with a single
        // name as well as one with an empty side, such as ",n1.xml".
        if (first.empty() || second.empty())
            throw ECohortUsage(
                Format("%s [%s] line %d: %s, separated by a tab, a comma or a semicolon, are wanted",
                       {AWhat, AFile, n + 1, AWanted}));
        // The line number counts from 1 and includes blank and comment lines, so it matches what
        // an editor shows. An exception from ATake ends the reading.
        ATake(resolve(first), resolve(second), n + 1);
    }
}

// Each line: the EDF and its annotation file.
void ReadPairsFile(TCohortOptions& AOptions) {
    ForEachPairLine(AOptions.PairsFile, "The pairs", "an EDF and its annotation file",
                    [&](const std::string& AEDF, const std::string& AAnnotations, size_t ALine) {
                        // An EDF can have only one annotation file, so a second line for it is
                        // refused, even if it names the same file. The comparison is between
                        // resolved names.
                        if (!AOptions.Pairs.emplace(AEDF, AAnnotations).second)
                            throw ECohortUsage(Format("The pairs [%s] line %d: [%s] is paired twice",
                                                      {AOptions.PairsFile, ALine, AEDF}));
                        // Added under the same resolved name that is the key in Pairs, so that a
                        // recording's annotation file can be found by its name.
                        AOptions.Recordings.push_back(AEDF);
                    });
}

// Each line: scoring A and scoring B of one night.
void ReadComparePairsFile(TCohortOptions& AOptions) {
    ForEachPairLine(
        AOptions.ComparePairsFile, "The pairs to compare", "two scorings",
        [&](const std::string& AA, const std::string& AB, size_t) {
            // Both sides get the --bids-column value directly. This is possible because the file
            // is read after all arguments, when BIDSColumn has its final value.
            AOptions.Comparisons.push_back({{AA, AOptions.BIDSColumn}, {AB, AOptions.BIDSColumn}});
        });
}

// A comparison writes its own tables; the options of the cohort table's outputs do not apply.
void CheckComparison(TCohortOptions& AOptions) {
    // The first option in this order that was given is the one reported. A shard counts only when
    // it really divides the list, so "--shard 0/1" passes.
    for (const auto& [given, word] :
         {std::pair{!AOptions.XMLDir.empty(), "--xml-dir"}, std::pair{AOptions.Resume, "--resume"},
          std::pair{!AOptions.ExportDir.empty(), "--export-edfplus"},
          std::pair{AOptions.ShardCount > 1, "--shard"}, std::pair{!AOptions.PairsFile.empty(), "--pairs"}})
        if (given)
            throw ECohortUsage(Format("A comparison takes no %s", {std::string(word)}));
    if (!AOptions.ComparePairsFile.empty())
        ReadComparePairsFile(AOptions);
    // Here the plain arguments are BIDS tables and each is compared with itself, column against
    // column. "--bids-column r1 --compare-column r2 night.tsv" compares r1 of night.tsv, as the
    // reference, with its r2. These pairs come after those of --compare and --compare-pairs.
    if (!AOptions.CompareColumn.empty()) {
        for (const std::string& table : AOptions.Recordings)
            AOptions.Comparisons.push_back({{table, AOptions.BIDSColumn}, {table, AOptions.CompareColumn}});
        // Raised even if --compare or --compare-pairs has given pairs, because the option would
        // then have no table to apply to.
        if (AOptions.Recordings.empty())
            throw ECohortUsage("--compare-column wants the BIDS tables whose columns are compared");
    } else if (!AOptions.Recordings.empty()) {
        // Without --compare-column a plain argument has no role in a comparison. It is refused
        // rather than dropped, which also catches a third name after --compare A B.
        throw ECohortUsage(Format("A comparison takes its scorings from --compare, not [%s]",
                                  {AOptions.Recordings.front()}));
    }
    // Reached when the --compare-pairs file holds nothing but blank lines and comments.
    if (AOptions.Comparisons.empty())
        throw ECohortUsage("No pair of scorings to compare");
    if (AOptions.CSVFile.empty() && AOptions.SummaryFile.empty() && AOptions.PlotsDir.empty())
        throw ECohortUsage("Nothing to write: give --csv FILE, --summary FILE, --plots DIR or more");
}

} // namespace

std::string ExportFileOf(const std::string& AExportDir, const std::string& ARecording) {
    return JoinPath(AExportDir, ChangeFileExt(ExtractFileName(ARecording), "") + ".edf");
}

std::string XMLFileOf(const std::string& AXMLDir, const std::string& ARecording) {
    return JoinPath(AXMLDir, ChangeFileExt(ExtractFileName(ARecording), "") + ".xml");
}

const char* CohortUsageText() {
    return kUsage;
}

TCohortOptions ParseCohortCommandLine(const std::vector<std::string>& AArgs) {
    TCohortOptions options;
    // The options given besides --dictionary and --help, which the dictionary refuses.
    std::vector<std::string> others;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& arg = AArgs[i];
        // A lone "-" and an empty argument count as recordings, not as options.
        if (arg.size() <= 1 || arg[0] != '-') {
            options.Recordings.push_back(arg);
            continue;
        }
        // Two values: the scorings.
        if (arg == "--compare") {
            // The pair needs arguments i + 1 and i + 2. For "--compare A" at the end, i is 0 of 2
            // arguments, and 0 + 2 >= 2 raises. This word is handled apart from the table because
            // a table entry takes at most one value.
            if (i + 2 >= AArgs.size())
                throw ECohortUsage("--compare wants two scorings, A and B");
            // The columns stay empty for now, because --bids-column may still follow; they are
            // filled in after the loop.
            options.Comparisons.push_back({{AArgs[i + 1], ""}, {AArgs[i + 2], ""}});
            others.push_back(arg);
            i += 2;
            continue;
        }
        const TOptionWord<TCohortOptions>* option = FindOptionWord(kCohortOptionWords, arg);
        if (option == nullptr)
            throw ECohortUsage(Format("Unknown option \"%s\"", {arg}));
        // The dictionary and help words are left out of others, so "--dictionary --help" is
        // accepted, while any other option beside a dictionary is reported by name.
        const std::string_view word = option->Word;
        if (word != "--dictionary" && word != "--compare-dictionary" && word != "--help" && word != "-h")
            others.push_back(arg);
        std::string value;
        if (option->TakesValue) {
            if (i + 1 >= AArgs.size())
                throw ECohortUsage(Format("%s wants a value", {arg}));
            value = AArgs[++i];
        }
        option->Apply(options, value);
        if (std::string_view(option->Word) == "--merge") {
            // The value has been taken, so i stands on the output and the parts begin one further.
            // In "--merge out.csv a.csv b.csv" i is 1 and the parts are the arguments 2 and 3. The
            // loop ends here, since nothing is left to read.
            options.MergeInputs.assign(AArgs.begin() + static_cast<std::ptrdiff_t>(i) + 1, AArgs.end());
            if (options.MergeInputs.empty())
                throw ECohortUsage("--merge wants the output and at least one part");
            break;
        }
    }
    // Tested before the early return for help and merge, so "--dictionary --merge ..." is refused
    // instead of being taken as a merge.
    if (options.Dictionary) {
        if (!others.empty())
            throw ECohortUsage(Format("--dictionary takes no other option, not %s", {others.front()}));
        if (!options.Recordings.empty())
            throw ECohortUsage(
                Format("--dictionary takes no recording, not [%s]", {options.Recordings.front()}));
        return options;
    }
    if (options.CompareDictionary) {
        if (!others.empty() || !options.Recordings.empty())
            throw ECohortUsage("--compare-dictionary takes no other option and no recording");
        return options;
    }
    // These modes need no recording and no batch output, so they return before those checks and
    // before any list file is opened. "--help" alone is thus a complete command line.
    if (options.Help || options.Version || !options.MergeOutput.empty())
        return options;
    if (options.Comparing()) {
        // The BIDS column of --compare's scorings too.
        for (auto& [a, b] : options.Comparisons) {
            // An empty column means that none was set, and it takes --bids-column. If that is
            // empty too, it stays empty and stands for the usual column. This must precede
            // CheckComparison, whose own pairs already carry their columns.
            a.Column = a.Column.empty() ? options.BIDSColumn : a.Column;
            b.Column = b.Column.empty() ? options.BIDSColumn : b.Column;
        }
        CheckComparison(options);
        return options;
    }
    // Both files append to Recordings: first come the command line's names, then the list's, then
    // the EDFs of the pairs. The checks below need the complete list, so they follow the reading.
    if (!options.ListFile.empty())
        ReadListFile(options);
    if (!options.PairsFile.empty())
        ReadPairsFile(options);
    if (!options.SummaryFile.empty() || !options.PlotsDir.empty())
        throw ECohortUsage("--summary and --plots take the pairs of a comparison (--compare)");
    // Tested only now because the list or the pairs file may have supplied all the recordings.
    if (options.Recordings.empty())
        throw ECohortUsage("No recording to analyse");
    if (options.CSVFile.empty() && options.XMLDir.empty() && options.ExportDir.empty())
        throw ECohortUsage("Nothing to write: give --csv FILE, --xml-dir DIR, --export-edfplus DIR or more");
    // Resuming depends on finding earlier results documents, and without --xml-dir there is no
    // folder to look in.
    if (options.Resume && options.XMLDir.empty())
        throw ECohortUsage("--resume takes the results documents of --xml-dir");
    // One output per name: two recordings of one name would write over each other.
    for (const auto& [folder, what] : {std::pair{options.XMLDir, "results documents"},
                                       std::pair{options.ExportDir, "exported annotation files"}}) {
        // The clash matters only for a folder that is written to. A batch with --csv alone may
        // hold a/n1.edf and b/n1.edf, but with --xml-dir both would become n1.xml.
        if (folder.empty())
            continue;
        std::set<std::string> names;
        // The list is still whole here, as the parser only stores the shard numbers. Two
        // recordings of one name are thus refused even if they would fall into different shards
        // writing to the same folder.
        for (const std::string& recording : options.Recordings)
            if (!names.insert(ChangeFileExt(ExtractFileName(recording), "")).second)
                throw ECohortUsage(Format("Two recordings are named [%s]; their %s would be one file",
                                          {ExtractFileName(recording), std::string(what)}));
    }
    return options;
}

} // namespace hypnova

#include "annotations/import/ImportFormats.h"

#include <fstream>

#include "annotations/import/ImportText.h"
#include "annotations/import/LunaAnnotations.h"
#include "annotations/import/NSRRAnnotations.h"
#include "annotations/import/ProfusionAnnotations.h"
#include "annotations/import/ScoringTextFiles.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "common/TextEncoding.h"

namespace hypnova {

namespace {

// The first bytes detection reads: enough for every format's header and first lines.
constexpr size_t kSniffBytes = 64 * 1024;

// NSRR's event concepts, found by their name (the part before '|'), letter case ignored. Stages keep the
// staging of the file (NSRR cohorts scored by R&K have stages 3 and 4); every kind of arousal is an EEG
// arousal (the analyses find its cause from the events around it) but the respiratory effort-related
// arousal, which is a RERA; periodic and single leg movements are limb movements of their leg's channel
// (the analyses find the periods). The recording's start marker is no event.
constexpr TImportLabel kNSRR[] = {
    {"Recording Start Time", ""},
    {"Wake", "Sleep stage W"},
    {"Stage 1 sleep", "Sleep stage 1"},
    {"Stage 2 sleep", "Sleep stage 2"},
    {"Stage 3 sleep", "Sleep stage 3"},
    {"Stage 4 sleep", "Sleep stage 4"},
    {"N1", "Sleep stage N1"},
    {"N2", "Sleep stage N2"},
    {"N3", "Sleep stage N3"},
    {"REM sleep", "Sleep stage R"},
    {"Movement", "Movement time"},
    {"Unscored", "Sleep stage ?"},
    {"Lights off", "Lights off"},
    {"Lights on", "Lights on"},
    {"Obstructive apnea", "Obstructive apnea"},
    {"Central apnea", "Central apnea"},
    {"Mixed apnea", "Mixed apnea"},
    {"Apnea", "Apnea"},
    {"Hypopnea", "Hypopnea"},
    {"Obstructive hypopnea", "Obstructive hypopnea"},
    {"Central hypopnea", "Central hypopnea"},
    {"Respiratory effort related arousal", "RERA"},
    {"RERA", "RERA"},
    {"Periodic breathing", "Periodic breathing"},
    {"Cheyne stokes breathing", "CS breathing"},
    {"Hypoventilation", "Hypoventilation"},
    {"SpO2 desaturation", "Desaturation"},
    {"SpO2 artifact", "SpO2 artifact"},
    {"Arousal", "EEG arousal"},
    {"ASDA arousal", "EEG arousal"},
    {"Spontaneous arousal", "EEG arousal"},
    {"Arousal resulting from respiratory effort", "EEG arousal"},
    {"Arousal resulting from Chin EMG", "EEG arousal"},
    {"Arousal resulting from periodic leg movement", "EEG arousal"},
    {"Arousal resulting from limb movement", "EEG arousal"},
    {"Limb movement - left", "Limb movement@@EMG LAT"},
    {"Limb movement - right", "Limb movement@@EMG RAT"},
    {"Periodic leg movement - left", "Limb movement@@EMG LAT"},
    {"Periodic leg movement - right", "Limb movement@@EMG RAT"},
    {"Limb movement", "Limb movement"},
    {"Body position - supine", "Supine"},
    {"Body position - left", "Left"},
    {"Body position - right", "Right"},
    {"Body position - prone", "Prone"},
    {"Body position - upright", "Upright"},
};

// The CSV export of a commercial scoring application, in French and in English.
constexpr TImportLabel kScoringCSV[] = {
    {"A. Obstructive", "Obstructive apnea"},
    {"A. Centrale", "Central apnea"},
    {"A. Central", "Central apnea"},
    {"A. Mixte", "Mixed apnea"},
    {"A. Mixed", "Mixed apnea"},
    {"Hypopnée", "Hypopnea"},
    {"Hypopnea", "Hypopnea"},
    {"Désat", "Desaturation"},
    {"Desat", "Desaturation"},
    {"Micro-éveil", "EEG arousal"},
    {"Arousal", "EEG arousal"},
    {"MJ", "Limb movement"},
    {"LM", "Limb movement"},
    {"Dos", "Supine"},
    {"Supine", "Supine"},
    {"Gauche", "Left"},
    {"Left", "Left"},
    {"Droite", "Right"},
    {"Right", "Right"},
    {"Ventre", "Prone"},
    {"Prone", "Prone"},
    {"Debout", "Upright"},
    {"Upright", "Upright"},
    {"Éveil", "Sleep stage W"},
};

// Compumedics Profusion event names, as NSRR documents them.
constexpr TImportLabel kProfusion[] = {
    {"SpO2 desaturation", "Desaturation"},
    {"Arousal (ASDA)", "EEG arousal"},
    {"Arousal ()", "EEG arousal"},
    {"Arousal (STANDARD)", "EEG arousal"},
    {"Arousal (Standard)", "EEG arousal"},
    {"ASDA arousal", "EEG arousal"},
    {"Arousal", "EEG arousal"},
    {"Limb Movement (Left)", "Limb movement@@EMG LAT"},
    {"Limb Movement (Right)", "Limb movement@@EMG RAT"},
    {"PLM (Left)", "Limb movement@@EMG LAT"},
    {"PLM (Right)", "Limb movement@@EMG RAT"},
    {"Cheyne Stokes Breathing", "CS breathing"},
    {"Respiratory effort related arousal", "RERA"},
};

// Luna's class names, as its documentation and the annotations it makes of NSRR files spell them.
constexpr TImportLabel kLuna[] = {
    {"NREM1", "Sleep stage 1"},
    {"NREM2", "Sleep stage 2"},
    {"NREM3", "Sleep stage 3"},
    {"NREM4", "Sleep stage 4"},
    {"lights_off", "Lights off"},
    {"lights_on", "Lights on"},
    {"apnea_obstructive", "Obstructive apnea"},
    {"apnea_central", "Central apnea"},
    {"apnea_mixed", "Mixed apnea"},
    {"apnea", "Apnea"},
    {"hypopnea", "Hypopnea"},
    {"desat", "Desaturation"},
    {"arousal", "EEG arousal"},
    {"arousal_standard", "EEG arousal"},
    {"arousal_spontaneous", "EEG arousal"},
    {"arousal_respiratory", "EEG arousal"},
    {"arousal_lm", "EEG arousal"},
    {"artifact_SpO2", "SpO2 artifact"},
    {"lm", "Limb movement"},
};

// BIDS sleep events: the numeric stage codes of the BIDS sleep convention.
constexpr TImportLabel kStageCodes[] = {
    {"0", "Sleep stage W"},  {"1", "Sleep stage N1"}, {"2", "Sleep stage N2"},
    {"3", "Sleep stage N3"}, {"4", "Sleep stage R"},  {"5", "Sleep stage R"},
};

// The root element's name of an XML text, "" when the bytes do not start like XML.
std::string XMLRoot(std::string_view ABytes) {
    if (ABytes.starts_with("\xEF\xBB\xBF"))
        ABytes.remove_prefix(3);
    size_t at = 0;
    while (at < ABytes.size() && at < 4096) {
        at = ABytes.find('<', at);
        if (at == std::string_view::npos || at + 1 >= ABytes.size())
            return {};
        const char next = ABytes[at + 1];
        if (next == '?' || next == '!') { // declaration, comment, doctype
            at = ABytes.find('>', at);
            if (at == std::string_view::npos)
                return {};
            continue;
        }
        size_t end = at + 1;
        while (end < ABytes.size() && ABytes[end] != '>' && ABytes[end] != '/' && ABytes[end] != ' ' &&
               ABytes[end] != '\t' && ABytes[end] != '\r' && ABytes[end] != '\n')
            ++end;
        return std::string(ABytes.substr(at + 1, end - at - 1));
    }
    return {};
}

// The version field of an EDF (and EDF+) header: "0" and seven blanks.
bool LooksLikeEDF(const TImportSniff& AHead) {
    return AHead.Head.size() >= 256 && AHead.Head.starts_with("0       ");
}

TImportedNight ReadBIDS(const TImportSource& ASource) {
    // The sidecar beside the table describes its columns.
    const std::string sidecar = ChangeFileExt(ASource.FileName, ".json");
    return ReadBIDSEvents(ASource.FileName, ASource.Bytes,
                          FileExists(sidecar) ? ReadImportFile(sidecar) : std::string(), ASource.StageColumn,
                          ASource.StageColumnOption);
}

constexpr TImportFormatEntry kFormats[] = {
    {TImportFormat::EDFplus, "edf", "EDF+", LooksLikeEDF, nullptr, {}, false},
    {TImportFormat::NSRR, "nsrr", "NSRR XML", [](const TImportSniff& A) { return A.Root == "PSGAnnotation"; },
     [](const TImportSource& A) { return ReadNSRRAnnotations(A.FileName, A.Bytes); }, kNSRR, true},
    {TImportFormat::Profusion, "profusion", "Profusion XML",
     [](const TImportSniff& A) { return A.Root == "CMPStudyConfig"; },
     [](const TImportSource& A) { return ReadProfusionAnnotations(A.FileName, A.Bytes); }, kProfusion, false},
    {TImportFormat::BIDS, "bids", "BIDS events",
     [](const TImportSniff& A) { return LooksLikeBIDSEvents(A.Lines); }, ReadBIDS, kStageCodes, false},
    {TImportFormat::ScoringCSV, "csv", "the scoring application's CSV export",
     [](const TImportSniff& A) { return LooksLikeScoringCSV(A.Lines); },
     [](const TImportSource& A) { return ReadScoringCSV(A.FileName, A.Bytes); }, kScoringCSV, false},
    {TImportFormat::PlainCSV,
     "plain",
     "a table of onset, duration and label",
     [](const TImportSniff& A) { return LooksLikePlainAnnotationTable(A.Lines); },
     [](const TImportSource& A) { return ReadPlainAnnotationTable(A.FileName, A.Bytes); },
     {},
     false},
    // Not the BIDS codes: Luna numbers its stages otherwise (1 W, 0 R, -1 to -3 N1 to N3) and writes them as
    // words, so a number there stays a label of its own.
    {TImportFormat::Luna, "luna", "Luna .annot or .eannot",
     [](const TImportSniff& A) { return LooksLikeLunaAnnotations(A.Lines); },
     [](const TImportSource& A) { return ReadLunaAnnotations(A.FileName, A.Bytes, A.Start, A.Span); }, kLuna,
     false},
};

} // namespace

std::span<const TImportFormatEntry> ImportFormats() {
    return kFormats;
}

const TImportFormatEntry* ImportFormatEntry(TImportFormat AFormat) {
    for (const TImportFormatEntry& entry : kFormats)
        if (entry.Format == AFormat)
            return &entry;
    return nullptr;
}

const char* ImportFormatName(TImportFormat AFormat) {
    const TImportFormatEntry* entry = ImportFormatEntry(AFormat);
    return entry ? entry->Name : "auto";
}

std::optional<TImportFormat> ImportFormatOf(std::string_view AName) {
    if (SameText(AName, "auto"))
        return TImportFormat::Auto;
    for (const TImportFormatEntry& entry : kFormats)
        if (SameText(AName, entry.Name))
            return entry.Format;
    return std::nullopt;
}

std::string ImportFormatChoices() {
    std::string choices = "auto";
    for (size_t i = 0; i < std::size(kFormats); ++i)
        choices += (i + 1 == std::size(kFormats) ? " or " : ", ") + std::string(kFormats[i].Name);
    return choices;
}

TImportFormat DetectImportFormat(std::string_view ABytes) {
    TImportSniff sniff;
    sniff.Head = ABytes.substr(0, kSniffBytes);
    std::string text;
    if (!LooksLikeEDF(sniff)) {
        sniff.Root = XMLRoot(sniff.Head);
        if (sniff.Root.empty()) {
            // The window may cut a character: the start without its last bytes is enough to tell (up to
            // three of a UTF-8 character's, or two of UTF-16, a surrogate pair's high half).
            for (size_t cut = 0; cut <= 3 && cut <= sniff.Head.size(); ++cut) {
                try {
                    text = DecodeText(sniff.Head.substr(0, sniff.Head.size() - cut)).Text;
                    break;
                } catch (const ETextEncoding&) {
                }
            }
            sniff.Lines = ImportLines(text);
            // The window's last line may be cut.
            if (ABytes.size() > kSniffBytes && sniff.Lines.size() > 1)
                sniff.Lines.pop_back();
        }
    }
    for (const TImportFormatEntry& entry : kFormats)
        if (entry.Sniff(sniff))
            return entry.Format;
    return TImportFormat::Auto;
}

TImportFormat DetectFileFormat(const std::string& AFileName) {
    std::ifstream file(AFileName, std::ios::binary);
    std::string head(kSniffBytes + 1, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(file.gcount()));
    return DetectImportFormat(head);
}

} // namespace hypnova

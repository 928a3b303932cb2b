/*
 * Converts a user settings file with an older version number to the version 2 layout, in memory;
 * writing the result is left to the caller. SetFilename starts the work: Convert parses the file,
 * passes a current one through unchanged, and otherwise has ConvertSections copy entries into an
 * empty output under their new names. Entries that no rule picks up do not reach that output. The
 * input and output objects exist only while Convert runs, so the section methods work only from
 * inside it, whereas the old and new lines stay for IsConverted and the caller.
 */
#include "settings/INIUpgrade.h"

#include <algorithm>
#include <array>

#include "common/FileText.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

std::string JoinedText(const TStringList& ALines) {
    std::string text;
    for (const std::string& line : ALines)
        text += line + "\n";
    return text;
}

struct TKeyMapping {
    const char* OldKey;
    THypnovaKeyValueId Key;
};

// Old keys of the TimeWindow section with the ids they are now stored under. Values are carried
// over as they are; the new section and key name come from the id.
constexpr std::array<TKeyMapping, 6> kTimeWindowKeys{{
    {"SidePanelWidthLeft", kvTimeWindowSidePanelWidthLeft},
    {"SidePanelWidthRight", kvTimeWindowSidePanelWidthRight},
    {"AnnotationTransparency", kvAnnotationTransparency},
    {"TimeTickFormat", kvTimeWindowTimetickFormat},
    {"MouseMoveDrawOptions", kvTimeWindowMouseMoveDrawOptions},
    {"ShowRangeInSignalPane", kvSignalPaneShowRange},
}};

// OldList is a prefix, not a whole key: the old entries are named OldList_Count, OldList_Item0,
// OldList_Item1 and so on.
struct TListMapping {
    const char* Section;
    const char* OldList;
    THypnovaKeyValueId Key;
};

// OpenFileOrTemplate appears twice on purpose of the mapping: the one old list fills both the file
// list and the template list.
constexpr std::array<TListMapping, 10> kLists{{
    {"MRUItems", "Templates", kvMRUApplyTemplate},
    {"MRUItems", "OpenFileOrTemplate", kvMRUOpenFile},
    {"MRUItems", "OpenFileOrTemplate", kvMRUOpenTemplate},
    {"AutomaticRespiratoryAnalysis", "RespFlow", kvMRUAutomaticRespiratoryAnalysisSignalRespFlow},
    {"AutomaticRespiratoryAnalysis", "RespChestEffort", kvMRUAutomaticRespiratoryAnalysisSignalChestEffort},
    {"AutomaticRespiratoryAnalysis", "RespAbdomenEffort",
     kvMRUAutomaticRespiratoryAnalysisSignalAbdomenEffort},
    {"AutomaticRespiratoryAnalysis", "OxygenSaturation",
     kvMRUAutomaticRespiratoryAnalysisSignalOxygenSaturation},
    {"AutomaticLMAnalysis", "EMGRAT", kvMRUAutomaticLMAnalysisSignalEMGRAT},
    {"AutomaticLMAnalysis", "EMGLAT", kvMRUAutomaticLMAnalysisSignalEMGLAT},
    {"AutomaticBodyPositionAnalysis", "BodyPos", kvMRUAutomaticPositionAnalysisSignal},
}};

// Recent-file lists hold about ten entries; a damaged count must not make the upgrade run for ever.
constexpr int32_t kMaxListItems = 1000;

// Sections copied whole, with the same section and key names.
constexpr std::array<const char*, 4> kUnchangedSections{"DlgMainForm", "DlgShowSelectionPercentage",
                                                        "DlgRKScoring", "DlgAddUserAnnotation"};

} // namespace

// --- TCustomProgramINIUpgrade ----------------------------------------------------------------------------

TCustomProgramINIUpgrade::TCustomProgramINIUpgrade() : TCustomProgramINIUpgrade(0) {}

// AVersion is the version the upgrade leads to; files with a lower number are converted.
TCustomProgramINIUpgrade::TCustomProgramINIUpgrade(int32_t AVersion)
    : FKeyIdConverter(std::make_unique<THypnovaSettingsKeyIdConverter>()), FVersion(AVersion) {}

TCustomProgramINIUpgrade::~TCustomProgramINIUpgrade() = default;

// Can be called again for another file, as earlier results are dropped first. A file that does not
// exist leaves both line lists empty, and IsConverted then answers false.
void TCustomProgramINIUpgrade::SetFilename(const std::string& AFilename) {
    FFilename = AFilename;
    FOldIni.clear();
    FNewIni.clear();
    if (FileExists(FFilename))
        Convert();
}

// Compares the text rather than the version, so an upgrade that yields the very same lines does
// not count as a conversion.
bool TCustomProgramINIUpgrade::IsConverted() const {
    return !FOldIni.empty() && JoinedText(FNewIni) != JoinedText(FOldIni);
}

void TCustomProgramINIUpgrade::Convert() {
    // Releases both ini objects on the early return, at the normal end and on an exception alike.
    struct TCleanup {
        TCustomProgramINIUpgrade& Self;
        ~TCleanup() {
            Self.FInFile.reset();
            Self.FOutFile.reset();
        }
    } cleanup{*this};

    FInFile = std::make_unique<TMemIniFile>(FFilename);
    FOutFile = std::make_unique<TMemIniFile>();
    // The raw lines are kept beside the parsed file, because IsConverted compares them and they
    // can be appended as comments below.
    FOldIni = SplitLines(ReadFileText(FFilename));
    if (!NeedsUpgrade()) {
        FNewIni = FOldIni;
        return;
    }
    WriteValue(kvFileVersion, std::to_string(FVersion));
    ConvertSections();
    // Has to be taken before the function ends, since the cleanup destroys the output object.
    FNewIni = FOutFile->GetStrings();
    if (FIncludeOldVersion)
        for (const std::string& line : FOldIni)
            FNewIni.push_back(Format("; %s", {line}));
}

bool TCustomProgramINIUpgrade::NeedsUpgrade() {
    // A file without a version reads as -1 and is therefore upgraded. For target 2, a file with 1
    // is converted and one with 2 is not.
    return FInFile->ReadInteger("Main", "FileVersion", -1) < FVersion;
}

void TCustomProgramINIUpgrade::WriteValue(THypnovaKeyValueId AKey, const std::string& AValue) {
    std::string section, key;
    // The path comes from the same converter class that the settings storage uses, so the upgraded
    // entry lies where a lookup by id expects it.
    TCustomKeyIdConverter::SplitKeyPath(FKeyIdConverter->GetKeyPath(AKey), section, key, true);
    FOutFile->WriteString(section, key, AValue);
}

// A string literal would choose this overload, since pointer to bool is a standard conversion and
// beats the one to std::string. Text values therefore have to be passed as std::string.
void TCustomProgramINIUpgrade::WriteValue(THypnovaKeyValueId AKey, bool AValue) {
    WriteValue(AKey, BoolToStr(AValue));
}

// --- TUserINIUpgradeV0toV2 -------------------------------------------------------------------------------

TUserINIUpgradeV0toV2::TUserINIUpgradeV0toV2() : TCustomProgramINIUpgrade(2) {}

// Each section goes to the first branch that matches its name in any letter case. A section that
// matches neither a branch nor a row of kLists leaves nothing in the output.
void TUserINIUpgradeV0toV2::ConvertSections() {
    for (const std::string& section : InFile().ReadSections()) {
        const TStringList keys = InFile().ReadSection(section);
        if (SameText(section, "LastBrowsePath")) {
            ConvertLastBrowsePath(section, keys);
        } else if (SameText(section, "SleepScoring")) {
            ConvertSleepScoring(section, keys);
        } else if (SameText(section, "TimeWindow")) {
            ConvertTimeWindow(section, keys);
        } else if (std::any_of(kUnchangedSections.begin(), kUnchangedSections.end(),
                               [&](const char* name) { return SameText(section, name); })) {
            ConvertUnchanged(section, keys);
        } else {
            // There is no early exit, because several rows can share a section: MRUItems alone has
            // three.
            for (const TListMapping& list : kLists)
                if (SameText(section, list.Section))
                    ConvertList(section, list.OldList, list.Key);
        }
    }
}

void TUserINIUpgradeV0toV2::ConvertLastBrowsePath(const std::string& ASection, const TStringList& AKeys) {
    for (const std::string& key : AKeys)
        if (SameText(key, "OpenFilesDialog"))
            WriteValue(kvLastBrowsePathOpenFile, InFile().ReadString(ASection, key, ""));
}

void TUserINIUpgradeV0toV2::ConvertUnchanged(const std::string& ASection, const TStringList& AKeys) {
    for (const std::string& key : AKeys)
        OutFile().WriteString(ASection, key, InFile().ReadString(ASection, key, ""));
}

void TUserINIUpgradeV0toV2::ConvertSleepScoring(const std::string& ASection, const TStringList& AKeys) {
    for (const std::string& key : AKeys) {
        const std::string value = InFile().ReadString(ASection, key, "");
        if (SameText(key, "AutoPage"))
            WriteValue(kvSleepAnalysisAutopage, StrToBool(value));
        else if (SameText(key, "DefaultReportTemplate"))
            WriteValue(kvSleepAnalysisDefaultReportTemplate, value);
    }
}

void TUserINIUpgradeV0toV2::ConvertTimeWindow(const std::string& ASection, const TStringList& AKeys) {
    for (const std::string& key : AKeys)
        for (const TKeyMapping& mapping : kTimeWindowKeys)
            if (SameText(key, mapping.OldKey))
                WriteValue(mapping.Key, InFile().ReadString(ASection, key, ""));
}

// Copies a counted list under the key name of AKey. If that name is N, an old count of 2 gives
// N_Count=2, N_Item0 and N_Item1. A list without a count is written with count 0 and no items, and
// a missing item becomes an empty value.
void TUserINIUpgradeV0toV2::ConvertList(const std::string& ASection, const std::string& AOldList,
                                        THypnovaKeyValueId AKey) {
    std::string section, keyName;
    TCustomKeyIdConverter::SplitKeyPath(KeyIdConverter().GetKeyPath(AKey), section, keyName, true);
    const int32_t count = InFile().ReadInteger(ASection, Format("%s_Count", {AOldList}), 0);
    OutFile().WriteString(section, Format("%s_Count", {keyName}), std::to_string(count));
    // A zero or negative count gives no rounds.
    for (int32_t i = 0; i < std::min(count, kMaxListItems); ++i)
        OutFile().WriteString(section, Format("%s_Item%d", {keyName, i}),
                              InFile().ReadString(ASection, Format("%s_Item%d", {AOldList, i}), ""));
}

} // namespace hypnova

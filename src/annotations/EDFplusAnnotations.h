// The annotation vocabulary: every annotation text the analyses know with its value, the groups the
// analyses sort them into with their match expressions, the sleep-staging rule of a recording and a test
// whether an annotation list holds an annotation of a kind.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Exceptions.h"
#include "common/StrUtils.h"
#include "edf/HPDateTime.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EEDFplusAnnotations, Exception);

enum class TSleepStagingMode { ssmRK, ssmAASM2007 };
using enum TSleepStagingMode;

// The value of every annotation text the analyses know. Stored files and the results document carry these
// numbers, so they never change; code names them, never the numbers. The CPAP pressures 4 to 16 cm H2O are
// acCPAPOff plus the pressure.
enum class TAnnotationCode : int32_t {
    acNone = -1, // a text the group does not know
    acRecordingEnds = 0,
    acRecordingStarts = 1,
    acLightsOff = 2,
    acLightsOn = 3,
    acNapStarts = 4,
    acNapEnds = 5,
    acPatientReportsSleep = 6,
    acPatientReportsNoSleep = 7,
    acPatientReportsDream = 8,
    acPatientReportsNoDream = 9,
    acSleepStageW = 1000,
    acSleepStage1 = 1001,
    acSleepStage2 = 1002,
    acSleepStage3 = 1003,
    acSleepStage4 = 1004,
    acSleepStageR = 1005,
    acMovementTime = 1006,
    acSleepStageUnscored = 1007,
    acSleepStageN1 = 1008,
    acSleepStageN2 = 1009,
    acSleepStageN3 = 1010,
    acObstructiveApnea = 2000,
    acCentralApnea = 2001,
    acMixedApnea = 2002,
    acApnea = 2003,
    acObstructiveHypopnea = 2004,
    acCentralHypopnea = 2005,
    acHypopnea = 2006,
    acRERA = 2007,
    acHypoventilation = 2008,
    acCSBreathing = 2009,
    acPeriodicBreathing = 2010,
    acDesaturation = 2011,
    acLimbMovement = 3000,
    acPLMS = 3002,
    acEEGArousal = 4000,
    acSinusTachycardia = 5000,
    acWCTachycardia = 5001,
    acNCTachycardia = 5002,
    acBradycardia = 5003,
    acAsystole = 5004,
    acAtrialFibrillation = 5005,
    acECGArtifact = 5006,
    acRPeak = 5007,
    acBruxism = 6000,
    acRBD = 6001,
    acRMD = 6002,
    acRWAEpoch = 6003,
    acHypoFlow = 10001,
    acHypoFlowMarked = 10002,
    acApnoFlow = 10003,
    acApnoFlowMarked = 10004,
    acApnoEffort = 10005,
    acApnoEffortMarked = 10006,
    acAdjustThresholds = 10007,
    acProne = 10100,
    acUpsideDown = 10101,
    acLeft = 10102,
    acRight = 10103,
    acUpright = 10104,
    acSupine = 10105,
    acCPAPOff = 10200,
    acSplit = 10300,
    acSnoring = 10400,
};
using enum TAnnotationCode;

constexpr int32_t ValueOf(TAnnotationCode ACode) {
    return static_cast<int32_t>(ACode);
}

// The facts the analyses ask of a code.
// Obstructive, central, mixed and unclassified apneas.
constexpr bool IsApnea(TAnnotationCode ACode) {
    return ACode >= acObstructiveApnea && ACode <= acApnea;
}
// Obstructive, central and unclassified hypopneas.
constexpr bool IsHypopnea(TAnnotationCode ACode) {
    return ACode >= acObstructiveHypopnea && ACode <= acHypopnea;
}

// The apneas and the unclassified "Hypopnea" (not its obstructive and central kinds, nor RERAs): arousals
// and limb movements go with the respiratory events of these codes.
constexpr bool OpensRespiratoryWindow(TAnnotationCode ACode) {
    return IsApnea(ACode) || ACode == acHypopnea;
}

// A sleep stage: its code, its index in the epoch counts and sequences (W 0, stages 1 to 4 with N1 to N3
// alike, R 5, movement time 6, unscored 7), the letter of the epoch sequence, the row of the hypnogram
// picture with its label (row 0 "Unknown" at the top, then W, R, 1, 2, 3, 4, M), and what it counts as.
struct TSleepStage {
    TAnnotationCode Code;
    int32_t Index;
    char Letter;
    int32_t HypnogramRow;
    const char* HypnogramLabel;
    bool Sleep; // stages 1 to 4 and R
    bool REM;
    bool NREM; // stages 1 to 4
};

// Every sleep-stage code, the R&K ones first.
inline constexpr TSleepStage kSleepStages[] = {
    {acSleepStageW, 0, 'W', 1, "W", false, false, false},
    {acSleepStage1, 1, '1', 3, "1", true, false, true},
    {acSleepStage2, 2, '2', 4, "2", true, false, true},
    {acSleepStage3, 3, '3', 5, "3", true, false, true},
    {acSleepStage4, 4, '4', 6, "4", true, false, true},
    {acSleepStageR, 5, 'R', 2, "R", true, true, false},
    {acMovementTime, 6, 'M', 7, "M", false, false, false},
    {acSleepStageUnscored, 7, '?', 0, "Unknown", false, false, false},
    {acSleepStageN1, 1, '1', 3, "1", true, false, true},
    {acSleepStageN2, 2, '2', 4, "2", true, false, true},
    {acSleepStageN3, 3, '3', 5, "3", true, false, true},
};
// The index of an epoch no stage covers, and the letter of its place in an epoch sequence.
inline constexpr int32_t kSleepStageIndexOutside = 8;
inline constexpr char kSleepStageLetterOutside = ' ';
inline constexpr int32_t kHypnogramRows = 8;

// The first stage of the table (the R&K code before its AASM twin) that AMatches; nullptr for none.
template <class TPredicate> constexpr const TSleepStage* FindSleepStage(TPredicate AMatches) {
    for (const TSleepStage& stage : kSleepStages)
        if (AMatches(stage))
            return &stage;
    return nullptr;
}
// The stage of a code, of an index (0 to 7), of a letter of an epoch sequence, of a row of the hypnogram
// picture; nullptr for none.
constexpr const TSleepStage* SleepStageOf(TAnnotationCode ACode) {
    return FindSleepStage([ACode](const TSleepStage& AStage) { return AStage.Code == ACode; });
}
constexpr const TSleepStage* SleepStageOfIndex(int32_t AIndex) {
    return FindSleepStage([AIndex](const TSleepStage& AStage) { return AStage.Index == AIndex; });
}
constexpr const TSleepStage* SleepStageOfLetter(char ALetter) {
    return FindSleepStage([ALetter](const TSleepStage& AStage) { return AStage.Letter == ALetter; });
}
constexpr const TSleepStage* SleepStageOfHypnogramRow(int32_t ARow) {
    return FindSleepStage([ARow](const TSleepStage& AStage) { return AStage.HypnogramRow == ARow; });
}
// The five stages that the sleep-architecture figures and the agreement of two scorings count: W, N1, N2,
// N3 (R&K stages 3 and 4 alike) and R; their names; and the one of an epoch sequence's letter, -1 for
// movement time, unscored and no stage.
enum TFiveStage : int32_t { fsW, fsN1, fsN2, fsN3, fsR, fsCount };
inline constexpr std::array<const char*, fsCount> kFiveStageNames = {"W", "N1", "N2", "N3", "R"};
constexpr int32_t FiveStageOfLetter(char ALetter) {
    switch (ALetter) {
    case 'W':
        return fsW;
    case '1':
        return fsN1;
    case '2':
        return fsN2;
    case '3':
    case '4':
        return fsN3;
    case 'R':
        return fsR;
    default:
        return -1;
    }
}

// The index of a stage code (kSleepStageIndexOutside for another code).
constexpr int32_t SleepStageIndex(TAnnotationCode ACode) {
    const TSleepStage* stage = SleepStageOf(ACode);
    return stage ? stage->Index : kSleepStageIndexOutside;
}

// A group: its values in order and its expression. Groups are stateless; each class has one instance.
class TCustomEDFplusAnnotations {
public:
    virtual ~TCustomEDFplusAnnotations() = default;

    const std::vector<int32_t>& AnnotationsIdx() const { return FValues; }
    const std::string& RegExpr() const { return FRegExpr; }
    // The texts of the values, in the same order.
    std::vector<std::string> Annotations() const;
    // EEDFplusAnnotations "Invalid annotation value" for a value without a text.
    static std::string ValueToStr(int32_t AValue);
    // The value of a text among this group's texts (whole text, ASCII letter case ignored); -1 otherwise.
    int32_t ToValue(std::string_view AAnnotation) const;
    // The same as a code; acNone otherwise.
    TAnnotationCode Code(std::string_view AAnnotation) const {
        return static_cast<TAnnotationCode>(ToValue(AAnnotation));
    }
    // Equal values, or both in one of the ranges that form a kind.
    static bool SameKind(int32_t AValue1, int32_t AValue2);
    bool SameKind(std::string_view AAnnotation1, std::string_view AAnnotation2) const;

protected:
    TCustomEDFplusAnnotations(std::vector<int32_t> AValues, std::string ARegExpr);

private:
    std::vector<int32_t> FValues;
    std::string FRegExpr;
    // The texts of the values, made once: ToValue runs for every annotation an analysis walks.
    std::vector<std::string> FTexts;
    // The values by their texts with ASCII letters folded to lower case (the first of equal texts), for
    // that lookup, and the longest text.
    TTextMap<int32_t> FByFoldedText;
    size_t FLongest = 0;
};

#define HYPNOVA_ANNOTATION_GROUP(Name)                                                                       \
    class Name : public TCustomEDFplusAnnotations {                                                          \
    public:                                                                                                  \
        Name();                                                                                              \
        static const Name& Group() {                                                                         \
            static const Name group;                                                                         \
            return group;                                                                                    \
        }                                                                                                    \
    }

HYPNOVA_ANNOTATION_GROUP(TEDFplusRKSleepAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusAASMSleepAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusAllSleepAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusApneaAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusOtherRespirationAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusECGAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusBodyPosAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusExtendedAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusNapAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusPatientReportsAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusCPAPpressureAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusSplitReportAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusDesaturationAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusSnoringAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusEEGArousalAnnotations);
HYPNOVA_ANNOTATION_GROUP(TEDFplusRWAAnnotations);

#undef HYPNOVA_ANNOTATION_GROUP

// The limb-movement group also tells whether one text is of its kind.
class TEDFplusLMAnnotations : public TCustomEDFplusAnnotations {
public:
    TEDFplusLMAnnotations();
    static const TEDFplusLMAnnotations& Group() {
        static const TEDFplusLMAnnotations group;
        return group;
    }
    using TCustomEDFplusAnnotations::SameKind;
    // ToValue of the text lies between the first and the last value of the group.
    bool SameKind(std::string_view AAnnotation) const;
};

// The index of a sleep-stage value: W 0, stages 1 to 4 (N1 to N3 alike) 1 to 4, R 5, movement time 6,
// "Sleep stage ?" 7; 8 (kSleepStageIndexOutside) for any other value.
int32_t SleepStageIndexOfValue(int32_t AValue);

class TCustomBaseEDFFile;
class TCustomEDFplusAnnotationList;

// The staging rule named in the recording field ("SleepScoring=R&K" first, then "SleepScoring=AASM2007",
// letter case ignored); ADefault without a file or a marker.
TSleepStagingMode GetSleepStagingMode(const TCustomBaseEDFFile* AFile, TSleepStagingMode ADefault);

// Whether the list holds an annotation between its first start and last end whose text matches the
// expression (AMatch true) or does not (false). A given start or end narrows that span.
bool AnnotationExists(TCustomEDFplusAnnotationList& AList, const std::string& ARegExpr, bool AMatch,
                      const IHPDateTime& AStart = nullptr, const IHPDateTime& AEnd = nullptr);

// Which texts are standard texts of an analysis filter written in another letter case: a group the
// analyses filter with knows the text (by ToValue) and its expression would select it if letter case were
// ignored, but does not ("Central Apnea" for "Central apnea"). The analyses match as the expressions are
// written, so such annotations are not analysed unless the filters ignore letter case.
class TLetterCaseTest {
public:
    TLetterCaseTest();
    ~TLetterCaseTest();
    TLetterCaseTest(const TLetterCaseTest&) = delete;
    TLetterCaseTest& operator=(const TLetterCaseTest&) = delete;

    // The standard text that AText (without its linked-signal label) differs from only in letter case; ""
    // when it is not such a variant.
    const std::string& StandardOf(std::string_view AText);

private:
    struct TFilter;
    std::vector<TFilter> FFilters;
    // A night holds few distinct texts: each is judged once.
    std::map<std::string, std::string, std::less<>> FVerdicts;
};

// The code of one of the vocabulary's texts: written exactly as the vocabulary writes it, or with
// AIgnoreLetterCase in any letter case; acNone for any other text.
TAnnotationCode VocabularyCode(std::string_view AText, bool AIgnoreLetterCase = false);
// Every text of the vocabulary as it writes it, the CPAP pressures included, in the table's order.
std::vector<std::string> VocabularyTexts();

} // namespace hypnova

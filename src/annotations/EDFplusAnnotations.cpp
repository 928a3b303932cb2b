/*
 * Converts annotation texts to numeric codes and back, using one table of fixed texts plus CPAP
 * texts built from the pressure. On top of that sit the groups: each hands its base constructor a
 * list of codes and a regular expression, and the constructor derives the texts and a case-folded
 * lookup that ToValue reads. The lookup and the expression are separate routes to a group and need
 * not accept the same texts. TLetterCaseTest works on that difference, comparing what a group's
 * lookup knows with what its expression selects, and keeps its verdicts. AnnotationExists passes
 * an expression and a time span on to a list iterator.
 */
#include "annotations/EDFplusAnnotations.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "common/Format.h"
#include "common/RegExpr.h"
#include "common/StrUtils.h"
#include "edf/EDFFile.h"
#include "edf/EDFplus.h"
#include "edf/TAL.h"

namespace hypnova {

namespace {

// One row of the table below. Text points to a string literal, so it stays valid for the whole run
// and can be handed out without a copy.
struct TAnnotationText {
    TAnnotationCode Code;
    const char* Text;
};

// Every known annotation text. The CPAP pressures (acCPAPOff plus 4 to 16) are generated below.
constexpr TAnnotationText kAnnotationTexts[] = {
    {acRecordingEnds, "Recording ends"},
    {acRecordingStarts, "Recording starts"},
    {acLightsOff, "Lights off"},
    {acLightsOn, "Lights on"},
    {acNapStarts, "Nap starts"},
    {acNapEnds, "Nap ends"},
    {acPatientReportsSleep, "Patient-reports Sleep"},
    {acPatientReportsNoSleep, "Patient-reports No Sleep"},
    {acPatientReportsDream, "Patient-reports Dream"},
    {acPatientReportsNoDream, "Patient-reports No Dream"},
    {acSleepStageW, "Sleep stage W"},
    {acSleepStage1, "Sleep stage 1"},
    {acSleepStage2, "Sleep stage 2"},
    {acSleepStage3, "Sleep stage 3"},
    {acSleepStage4, "Sleep stage 4"},
    {acSleepStageR, "Sleep stage R"},
    {acMovementTime, "Movement time"},
    {acSleepStageUnscored, "Sleep stage ?"},
    {acSleepStageN1, "Sleep stage N1"},
    {acSleepStageN2, "Sleep stage N2"},
    {acSleepStageN3, "Sleep stage N3"},
    {acObstructiveApnea, "Obstructive apnea"},
    {acCentralApnea, "Central apnea"},
    {acMixedApnea, "Mixed apnea"},
    {acApnea, "Apnea"},
    {acObstructiveHypopnea, "Obstructive hypopnea"},
    {acCentralHypopnea, "Central hypopnea"},
    {acHypopnea, "Hypopnea"},
    {acRERA, "RERA"},
    {acHypoventilation, "Hypoventilation"},
    {acCSBreathing, "CS breathing"},
    {acPeriodicBreathing, "Periodic breathing"},
    {acDesaturation, "Desaturation"},
    {acLimbMovement, "Limb movement"},
    {acPLMS, "PLMS"},
    {acEEGArousal, "EEG arousal"},
    {acSinusTachycardia, "Sinus Tachycardia"},
    {acWCTachycardia, "WC tachycardia"},
    {acNCTachycardia, "NC tachycardia"},
    {acBradycardia, "Bradycardia"},
    {acAsystole, "Asystole"},
    {acAtrialFibrillation, "Atrial fibrillation"},
    {acECGArtifact, "ECG Artifact"},
    {acRPeak, "R-peak"},
    {acBruxism, "Bruxism"},
    {acRBD, "RBD"},
    {acRMD, "RMD"},
    {acRWAEpoch, "RWA epoch"},
    {acHypoFlow, "HypoFlow"},
    {acHypoFlowMarked, "HypoFlow*"},
    {acApnoFlow, "ApnoFlow"},
    {acApnoFlowMarked, "ApnoFlow*"},
    {acApnoEffort, "ApnoEffort"},
    {acApnoEffortMarked, "ApnoEffort*"},
    {acAdjustThresholds, "AdjustThresholds"},
    {acProne, "Prone"},
    {acUpsideDown, "Upside down"},
    {acLeft, "Left"},
    {acRight, "Right"},
    {acUpright, "Upright"},
    {acSupine, "Supine"},
    {acCPAPOff, "CPAP OFF"},
    {acSplit, "Split"},
    {acSnoring, "Snoring"},
};

// A pressure is added to this base to form its code, so 8 cm H2O is 10200 + 8 = 10208. The codes
// 10201 to 10203 have no text.
constexpr int32_t kCPAPBase = ValueOf(acCPAPOff);

// The ranges whose values are one kind.
constexpr std::array<std::pair<TAnnotationCode, TAnnotationCode>, 12> kKinds{{
    {acRecordingEnds, acRecordingStarts},
    {acLightsOff, acLightsOn},
    {acNapStarts, acNapEnds},
    {acPatientReportsSleep, acPatientReportsNoDream},
    {acSleepStageW, acSleepStageN3},
    {acObstructiveApnea, acHypoventilation},
    {acCSBreathing, acPeriodicBreathing},
    {acSinusTachycardia, acECGArtifact},
    {acLimbMovement, acLimbMovement},
    {acEEGArousal, acEEGArousal},
    {acRWAEpoch, acRWAEpoch},
    {acCPAPOff, static_cast<TAnnotationCode>(kCPAPBase + 16)},
}};

// The values from AFirst to ALast.
std::vector<int32_t> Range(TAnnotationCode AFirst, TAnnotationCode ALast) {
    // Both ends belong to the range, hence the + 1: acProne to acSupine is 10100 to 10105, six
    // values. ALast must not lie below AFirst, and each number between them needs a text, because
    // the group constructor calls ValueToStr on all of them. A range across a gap, such as 3000 to
    // 3002 with no 3001, would throw there.
    std::vector<int32_t> values(static_cast<size_t>(ValueOf(ALast) - ValueOf(AFirst) + 1));
    std::iota(values.begin(), values.end(), ValueOf(AFirst));
    return values;
}

// Keeps the order given, which then becomes the order of AnnotationsIdx and Annotations.
std::vector<int32_t> Values(std::initializer_list<TAnnotationCode> ACodes) {
    std::vector<int32_t> values;
    for (const TAnnotationCode code : ACodes)
        values.push_back(ValueOf(code));
    return values;
}

// The text enters the expression unescaped, which suits plain words such as "EEG arousal". In a
// text like "HypoFlow*" the star would be read as a repeat sign.
std::string Anchored(TAnnotationCode ACode) {
    return "^" + TCustomEDFplusAnnotations::ValueToStr(ValueOf(ACode)) + "$";
}

} // namespace

// The pressures are tested first because the table holds no rows for them; 10200 itself falls
// through to the table and gives "CPAP OFF". The -1 that ToValue returns for an unknown text has
// no row either and ends in the exception, so callers must test for it before coming here.
std::string TCustomEDFplusAnnotations::ValueToStr(int32_t AValue) {
    if (AValue >= kCPAPBase + 4 && AValue <= kCPAPBase + 16)
        return Format("CPAP %dcm H2O", {AValue - kCPAPBase});
    for (const TAnnotationText& entry : kAnnotationTexts)
        if (ValueOf(entry.Code) == AValue)
            return entry.Text;
    throw EEDFplusAnnotations("Invalid annotation value");
}

// Runs once per group, on the first call of its Group(). A code without a text makes ValueToStr
// throw out of that call; the static instance then counts as not built, and the next call tries
// again.
TCustomEDFplusAnnotations::TCustomEDFplusAnnotations(std::vector<int32_t> AValues, std::string ARegExpr)
    : FValues(std::move(AValues)), FRegExpr(std::move(ARegExpr)) {
    FTexts.reserve(FValues.size());
    for (size_t i = 0; i < FValues.size(); ++i) {
        FTexts.push_back(ValueToStr(FValues[i]));
        // The key must be folded the same way as ToValue folds its argument, or lookups would
        // miss. try_emplace leaves an existing entry alone, so of two texts that fold alike the
        // earlier value stays.
        FByFoldedText.try_emplace(LowerCase(FTexts.back()), FValues[i]);
        FLongest = std::max(FLongest, FTexts.back().size());
    }
}

std::vector<std::string> TCustomEDFplusAnnotations::Annotations() const {
    return FTexts;
}

int32_t TCustomEDFplusAnnotations::ToValue(std::string_view AAnnotation) const {
    // A text longer than all of the group's is none of them; the others are folded on the stack.
    if (AAnnotation.size() > FLongest)
        return -1;
    // The length test above means the heap is needed only for a group that has a text of more than
    // 64 characters. The longest in the table, "Patient-reports No Sleep", has 24, so with these
    // texts the stack buffer is enough and a lookup allocates nothing for the folded copy.
    constexpr size_t kOnStack = 64;
    char stack[kOnStack];
    std::string heap;
    char* folded = stack;
    if (AAnnotation.size() > kOnStack) {
        heap.resize(AAnnotation.size());
        folded = heap.data();
    }
    std::transform(AAnnotation.begin(), AAnnotation.end(), folded, LowerAscii);
    // The view refers to the stack buffer or to heap, both of which live until the function
    // returns.
    const auto found = FByFoldedText.find(std::string_view(folded, AAnnotation.size()));
    return found == FByFoldedText.end() ? -1 : found->second;
}

// The equality test comes first because some codes are in no range: acDesaturation (2011) is of a
// kind only with itself. Both values must lie in the same range, ends included: 2000 and 2008 are
// both within 2000 to 2008 and match, while 2008 and 2009 fall in neighbouring ranges and do not.
bool TCustomEDFplusAnnotations::SameKind(int32_t AValue1, int32_t AValue2) {
    if (AValue1 == AValue2)
        return true;
    return std::any_of(kKinds.begin(), kKinds.end(), [&](const auto& kind) {
        const int32_t first = ValueOf(kind.first), last = ValueOf(kind.second);
        return AValue1 >= first && AValue1 <= last && AValue2 >= first && AValue2 <= last;
    });
}

// The texts are looked up in this group only, so a text that another group knows counts as unknown
// here. Unknown is -1, which lies in no range and therefore never matches a known text.
bool TCustomEDFplusAnnotations::SameKind(std::string_view AAnnotation1, std::string_view AAnnotation2) const {
    return SameKind(ToValue(AAnnotation1), ToValue(AAnnotation2));
}

// Codes 1000 to 1007; the range ends just before N1 (1008).
TEDFplusRKSleepAnnotations::TEDFplusRKSleepAnnotations()
    : TCustomEDFplusAnnotations(Range(acSleepStageW, acSleepStageUnscored),
                                "(^Sleep\\ stage\\ [W1234R\\?]$|^Movement\\ time$)") {}

// Listed one by one because these codes are not adjacent: R is 1005 and N1 is 1008, with movement
// time and the unscored stage between them.
TEDFplusAASMSleepAnnotations::TEDFplusAASMSleepAnnotations()
    : TCustomEDFplusAnnotations(Values({acSleepStageW, acSleepStageN1, acSleepStageN2, acSleepStageN3,
                                        acSleepStageR, acSleepStageUnscored}),
                                "(^Sleep\\ stage\\ (W|N1|N2|N3|R|\\?)$)") {}

TEDFplusAllSleepAnnotations::TEDFplusAllSleepAnnotations()
    : TCustomEDFplusAnnotations(Range(acSleepStageW, acSleepStageN3),
                                "(^Sleep\\ stage\\ ([W1234R\\?]|(N[123]))$|^Movement\\ time$)") {}

// Ends at acRERA (2007). Hypoventilation, the next code, belongs to the group that follows,
// although SameKind puts it in one kind with the apneas.
TEDFplusApneaAnnotations::TEDFplusApneaAnnotations()
    : TCustomEDFplusAnnotations(
          Range(acObstructiveApnea, acRERA),
          "(^(Obstructive|Central|Mixed)\\ apnea$|^Apnea$|^(Obstructive|Central)\\ hypopnea$|"
          "^Hypopnea$|^RERA$)") {}

TEDFplusOtherRespirationAnnotations::TEDFplusOtherRespirationAnnotations()
    : TCustomEDFplusAnnotations(Values({acCSBreathing, acPeriodicBreathing, acHypoventilation}),
                                "(^CS\\ breathing$|^Periodic\\ breathing$|^Hypoventilation$)") {}

// The capitals of "Tachycardia" and "Fibrillation" differ from the value texts; stored files rely on them.
TEDFplusECGAnnotations::TEDFplusECGAnnotations()
    : TCustomEDFplusAnnotations(Range(acSinusTachycardia, acRPeak),
                                "(^Sinus\\ Tachycardia$|^WC\\ Tachycardia$|^NC\\ Tachycardia$|^Bradycardia$|"
                                "^Asystole$|^Atrial\\ Fibrillation$|^ECG\\ Artifact$|^R-peak$)") {}

TEDFplusLMAnnotations::TEDFplusLMAnnotations()
    : TCustomEDFplusAnnotations(Values({acLimbMovement}), "(^Limb\\ movement$)") {}

// The group holds the single value 3000, so first and last coincide and the test amounts to
// equality. "PLMS" is not among its texts, gives -1 and is refused.
bool TEDFplusLMAnnotations::SameKind(std::string_view AAnnotation) const {
    const int32_t value = ToValue(AAnnotation);
    return value >= AnnotationsIdx().front() && value <= AnnotationsIdx().back();
}

// "Unknown" is in the expression but has no code: a filter with this expression selects it, while
// ToValue returns -1 for it. The number of %s places must equal the number of texts in the list.
TEDFplusBodyPosAnnotations::TEDFplusBodyPosAnnotations()
    : TCustomEDFplusAnnotations(Range(acProne, acSupine), Format("(^%s$|^%s$|^%s$|^%s$|^%s$|^%s$|^%s$)",
                                                                 {"Prone", "Upside down", "Left", "Right",
                                                                  "Upright", "Supine", "Unknown"})) {}

// The values reach further than the expression. "Patient-reports Sleep", "HypoFlow" and
// "AdjustThresholds", for example, are known to ToValue but are not selected by RegExpr.
TEDFplusExtendedAnnotations::TEDFplusExtendedAnnotations()
    : TCustomEDFplusAnnotations(
          Values({acLightsOff,
                  acLightsOn,
                  acRecordingEnds,
                  acRecordingStarts,
                  acNapStarts,
                  acNapEnds,
                  acPatientReportsSleep,
                  acPatientReportsDream,
                  acObstructiveApnea,
                  acCentralApnea,
                  acMixedApnea,
                  acApnea,
                  acObstructiveHypopnea,
                  acCentralHypopnea,
                  acHypopnea,
                  acRERA,
                  acHypoventilation,
                  acCSBreathing,
                  acPeriodicBreathing,
                  acLimbMovement,
                  acSleepStageW,
                  acSleepStage1,
                  acSleepStage2,
                  acSleepStage3,
                  acSleepStage4,
                  acSleepStageR,
                  acMovementTime,
                  acSleepStageUnscored,
                  acSleepStageN1,
                  acSleepStageN2,
                  acSleepStageN3,
                  acEEGArousal,
                  acDesaturation,
                  acHypoFlow,
                  acHypoFlowMarked,
                  acApnoFlow,
                  acApnoFlowMarked,
                  acApnoEffort,
                  acApnoEffortMarked,
                  acAdjustThresholds,
                  acSinusTachycardia,
                  acWCTachycardia,
                  acNCTachycardia,
                  acBradycardia,
                  acAsystole,
                  acAtrialFibrillation,
                  acECGArtifact}),
          "(^Lights\\ (off|on)$|^Recording\\ (starts|ends)$|^Nap\\ (starts|ends)$|"
          "^(Obstructive|Central|Mixed)\\ apnea$|^Apnea$|^(Obstructive|Central)\\ "
          "hypopnea$|^Hypopnea$|^RERA$|"
          "^Hypoventilation$|^Periodic\\ breathing$|^CS\\ breathing$|^Limb\\ movement$|"
          "^Sleep\\ stage\\ ([W1234R\\?]|N[123])$|^Movement\\ time$|^EEG\\ arousal$|^Desaturation$|"
          "^Sinus\\ Tachycardia$|^WC\\ Tachycardia$|^NC\\ Tachycardia$|^Bradycardia$|^Asystole$|"
          "^Atrial\\ Fibrillation$|^ECG\\ Artifact$)") {}

TEDFplusNapAnnotations::TEDFplusNapAnnotations()
    : TCustomEDFplusAnnotations(Values({acNapStarts, acNapEnds}), "^Nap\\ (starts|ends)$") {}

// The empty alternative after "No " makes that word optional, so one expression covers the four
// texts.
TEDFplusPatientReportsAnnotations::TEDFplusPatientReportsAnnotations()
    : TCustomEDFplusAnnotations(Values({acPatientReportsSleep, acPatientReportsNoSleep, acPatientReportsDream,
                                        acPatientReportsNoDream}),
                                "^Patient-reports\\ (No\\ |)(Sleep|Dream)") {}

TEDFplusCPAPpressureAnnotations::TEDFplusCPAPpressureAnnotations()
    : TCustomEDFplusAnnotations(
          [] {
              // Range cannot build this list: it would include 10201 to 10203, for which
              // ValueToStr throws. The result is 10200 followed by 10204 to 10216, fourteen
              // values.
              std::vector<int32_t> values{kCPAPBase};
              for (int32_t pressure = 4; pressure <= 16; ++pressure)
                  values.push_back(kCPAPBase + pressure);
              return values;
          }(),
          "^CPAP\\ ((OFF)|(4|5|6|7|8|9|10|11|12|13|14|15|16)cm\\ H2O)$") {}

// The value's text is "Split"; split markers are selected by the expression alone.
TEDFplusSplitReportAnnotations::TEDFplusSplitReportAnnotations()
    : TCustomEDFplusAnnotations(Values({acSplit}), "^!?Split\\ report$") {}

// This group and the three after it derive their expression from the table's text, so changing the
// text there changes both together. Anchored can be called before the base class is constructed
// because ValueToStr is static and reads only constants.
TEDFplusDesaturationAnnotations::TEDFplusDesaturationAnnotations()
    : TCustomEDFplusAnnotations(Values({acDesaturation}), Anchored(acDesaturation)) {}

TEDFplusSnoringAnnotations::TEDFplusSnoringAnnotations()
    : TCustomEDFplusAnnotations(Values({acSnoring}), Anchored(acSnoring)) {}

TEDFplusEEGArousalAnnotations::TEDFplusEEGArousalAnnotations()
    : TCustomEDFplusAnnotations(Values({acEEGArousal}), Anchored(acEEGArousal)) {}

TEDFplusRWAAnnotations::TEDFplusRWAAnnotations()
    : TCustomEDFplusAnnotations(Values({acRWAEpoch}), Anchored(acRWAEpoch)) {}

TSleepStagingMode GetSleepStagingMode(const TCustomBaseEDFFile* AFile, TSleepStagingMode ADefault) {
    if (!AFile || !AFile->HasFileInfo())
        return ADefault;
    const std::string info = Trim(AFile->FileInfo().RecordingOtherInfo());
    // The marker may stand anywhere in the field, among other words. With both markers present the
    // order of these tests decides, and R&K wins.
    if (FindText(info, "SleepScoring=R&K") != std::string::npos)
        return ssmRK;
    if (FindText(info, "SleepScoring=AASM2007") != std::string::npos)
        return ssmAASM2007;
    return ADefault;
}

bool AnnotationExists(TCustomEDFplusAnnotationList& AList, const std::string& ARegExpr, bool AMatch,
                      const IHPDateTime& AStart, const IHPDateTime& AEnd) {
    // The iterator below works on a TEDFplusAnnotationList; for a list of another type the cast
    // gives null and the answer is false, as it is for an empty list.
    auto* list = dynamic_cast<TEDFplusAnnotationList*>(&AList);
    TEDFPlusAnnotation* annotation = nullptr;
    if (!list || !list->SelectFirst(annotation))
        return false;
    // The start is taken from the first annotation alone, which relies on the list being ordered
    // by start. The end needs the whole walk, since the last to start need not be the last to end:
    // with spans of 0 to 100 s and 50 to 60 s the end is 100.
    long double start = annotation->TemporalStart();
    long double end = annotation->TemporalEnd();
    do
        end = std::max(end, annotation->TemporalEnd());
    while (list->SelectNext(annotation));
    // The limits are dates, whereas the span is in seconds from the start of the file, so without
    // a file start they cannot be converted and have no effect. For a file starting at 22:00:00,
    // an AStart of 23:00:00 becomes 3600. The max and min let a limit narrow the span but not
    // widen it.
    const IHPDateTime& fileStart = list->FileStartDateTime();
    if (fileStart && AStart)
        start = std::max(start, AStart->SecDifference(fileStart));
    if (fileStart && AEnd)
        end = std::min(end, AEnd->SecDifference(fileStart));
    TEDFplusAnnotationListIterator iterator;
    iterator.SetEDFplusTAL(list);
    iterator.SetRegExprFilterStr(ARegExpr);
    iterator.SetMatchRegExpr(AMatch);
    iterator.SetTstart(start);
    iterator.SetTend(end);
    // Only the existence of a match matters, so the search ends with the first one.
    return iterator.SelectFirst();
}

namespace {

// The groups whose expressions the analyses and pictures filter with.
std::vector<const TCustomEDFplusAnnotations*> FilteredGroups() {
    // A group whose expression is used as a filter has to be listed here, or TLetterCaseTest will
    // not consider its texts. The pointers refer to the static instances, which last until the
    // program ends; nobody deletes them.
    return {&TEDFplusAllSleepAnnotations::Group(),
            &TEDFplusApneaAnnotations::Group(),
            &TEDFplusOtherRespirationAnnotations::Group(),
            &TEDFplusECGAnnotations::Group(),
            &TEDFplusLMAnnotations::Group(),
            &TEDFplusBodyPosAnnotations::Group(),
            &TEDFplusNapAnnotations::Group(),
            &TEDFplusPatientReportsAnnotations::Group(),
            &TEDFplusCPAPpressureAnnotations::Group(),
            &TEDFplusDesaturationAnnotations::Group(),
            &TEDFplusEEGArousalAnnotations::Group(),
            &TEDFplusRWAAnnotations::Group()};
}

} // namespace

// The two matchers hold the same expression and differ only in how they treat letter case. Group
// is borrowed from FilteredGroups.
struct TLetterCaseTest::TFilter {
    const TCustomEDFplusAnnotations* Group;
    TRegExprAnd AsWritten, IgnoringCase;
    // The texts the expression selects, where its alternatives are plain words ("WC Tachycardia").
    std::vector<std::string> Spellings;
};

namespace {

// The alternatives of an expression such as "(^Sinus\ Tachycardia$|^WC\ Tachycardia$)" that are plain
// texts; alternatives with groups or classes of their own are left out.
std::vector<std::string> PlainAlternatives(const std::string& AExpression) {
    std::string body = AExpression;
    // Removes the pair of brackets around the whole expression, so that the first and last
    // alternatives begin with '^' and end with '$' like the others.
    if (body.size() >= 2 && body.front() == '(' && body.back() == ')')
        body = body.substr(1, body.size() - 2);
    std::vector<std::string> parts(1);
    for (const char c : body)
        if (c == '|')
            parts.emplace_back();
        else
            parts.back() += c;
    std::vector<std::string> spellings;
    for (const std::string& part : parts) {
        if (part.size() < 2 || part.front() != '^' || part.back() != '$')
            continue;
        std::string text;
        bool plain = true;
        for (size_t i = 1; i + 1 < part.size() && plain; ++i) {
            const char c = part[i];
            if (c == '\\' && i + 2 < part.size())
                text += part[++i];
            else if (std::string_view("()[]|?*+.{}^$").find(c) != std::string_view::npos)
                plain = false;
            else
                text += c;
        }
        if (plain)
            spellings.push_back(text);
    }
    return spellings;
}

} // namespace

TLetterCaseTest::TLetterCaseTest() {
    for (const TCustomEDFplusAnnotations* group : FilteredGroups()) {
        // The reference is valid only until the next emplace_back may move the elements, so it is
        // used within this pass alone.
        TFilter& filter =
            FFilters.emplace_back(TFilter{group, TRegExprAnd(group->RegExpr()), TRegExprAnd(group->RegExpr()),
                                          PlainAlternatives(group->RegExpr())});
        filter.IgnoringCase.SetIgnoreCase(true);
    }
}

// Defaulted here, where TFilter is a complete type; the vector needs that to destroy its elements.
TLetterCaseTest::~TLetterCaseTest() = default;

// The result refers to an entry of FVerdicts. Map entries do not move when others are added, so it
// stays valid as long as this object lives. The empty verdict is stored too, which spares ordinary
// texts a second round of matching. Each new text changes the map, so threads sharing one object
// need a lock.
const std::string& TLetterCaseTest::StandardOf(std::string_view AText) {
    const auto known = FVerdicts.find(AText);
    if (known != FVerdicts.end())
        return known->second;
    std::string standard;
    const std::string text(AText);
    for (TFilter& filter : FFilters) {
        const int32_t value = filter.Group->ToValue(text);
        // A variant must pass all three tests. "Central Apnea" has the value 2001, matches with
        // case ignored and fails as written, so it goes on; "Central apnea" matches as written and
        // is skipped.
        if (value < 0 || !filter.IgnoringCase.Match(text) || filter.AsWritten.Match(text))
            continue;
        // The expression's own spelling where it has one, else the vocabulary's.
        for (const std::string& spelling : filter.Spellings)
            if (SameText(spelling, text))
                standard = spelling;
        // The apnea expression offers only "Apnea", "Hypopnea" and "RERA" as plain spellings, so
        // "Central Apnea" gets the table's "Central apnea". For "WC tachycardia" the loop above
        // has already found "WC Tachycardia"; the table's text would be the input itself, which
        // the expression does not select.
        if (standard.empty())
            standard = TCustomEDFplusAnnotations::ValueToStr(value);
        // The groups listed in FilteredGroups share no values, so no later one could know this
        // text.
        break;
    }
    return FVerdicts.emplace(text, std::move(standard)).first->second;
}

// Exact by default, unlike ToValue, which ignores letter case in all groups. "Split report" gives
// acNone, since the table's text is "Split".
TAnnotationCode VocabularyCode(std::string_view AText, bool AIgnoreLetterCase) {
    auto same = [AIgnoreLetterCase](std::string_view A, std::string_view B) {
        return AIgnoreLetterCase ? SameText(A, B) : A == B;
    };
    for (const TAnnotationText& entry : kAnnotationTexts)
        if (same(AText, entry.Text))
            return entry.Code;
    for (int32_t pressure = 4; pressure <= 16; ++pressure)
        if (same(AText, TCustomEDFplusAnnotations::ValueToStr(kCPAPBase + pressure)))
            return static_cast<TAnnotationCode>(kCPAPBase + pressure);
    return acNone;
}

std::vector<std::string> VocabularyTexts() {
    std::vector<std::string> texts;
    for (const TAnnotationText& entry : kAnnotationTexts)
        texts.emplace_back(entry.Text);
    // "CPAP OFF" comes from the table, the thirteen pressures follow at the end. The bounds 4 and
    // 16 also stand in ValueToStr, VocabularyCode and the CPAP group with its expression, and must
    // change in all of them together.
    for (int32_t pressure = 4; pressure <= 16; ++pressure)
        texts.push_back(TCustomEDFplusAnnotations::ValueToStr(kCPAPBase + pressure));
    return texts;
}

// Accepts any number: 1001 and 1008 (stage 1 and N1) both give 1, while -1 or an apnea code gives
// 8.
int32_t SleepStageIndexOfValue(int32_t AValue) {
    return SleepStageIndex(static_cast<TAnnotationCode>(AValue));
}

} // namespace hypnova

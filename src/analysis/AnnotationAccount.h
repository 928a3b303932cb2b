// Where each annotation of a night ends: counted by an analysis, or left out for one reason. A module
// records its decision where it makes it (the hypnogram for the stages it lays out, the respiratory module
// for the events it counts, ...); the scoring-data module reads the account once every module has run and
// names what was left out. One reason per annotation: a count by any module wins over a reason, and the
// first reason recorded stays.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace hypnova {

class TEDFPlusAnnotation;
class TCustomEDFplusAnnotationList;

enum class TLeftOutReason : uint8_t {
    lrUnknownText,          // not a text the analyses know
    lrLetterCase,           // a text the analyses know, written in another letter case
    lrLegLabel,             // a limb movement whose leg label is not a standard one
    lrWithoutLeg,           // a limb movement that names no leg, where the setting leaves such out
    lrOutsidePeriod,        // a scored event wholly before or after the analysed period
    lrAcrossPeriodBound,    // a scored event that begins before the period or ends after it
    lrOtherFile,            // in another file of the recording than the annotation file
    lrStageConflict,        // a stage annotation whose every epoch a later one scores again
    lrStagesRefused,        // a stage annotation of a scoring the hypnogram refused
    lrStageWithoutEpoch,    // a stage annotation too short to score an epoch
    lrNotCounted,           // a text the analyses know that no figure of the report counts
    lrInWake,               // a respiratory event wholly in wake epochs, which the rule leaves out
    lrTooShort,             // a limb movement shorter than the rule's 0.5 s
    lrContextOutsidePeriod, // no scored event (a stage, a position, an artifact span) and outside the period
    lrWithoutFigure,        // a marker, or a kind the pictures draw, that no figure counts (CPAP, snoring)
};
using enum TLeftOutReason;

struct TLeftOutReasonInfo {
    TLeftOutReason Reason;
    // The end of the answers' ids ("20270104_Quality_NotAnalysed_LetterCase").
    std::string_view Name;
    // Named on standard error, in the log and in the reports' "Scoring data" block. Reasons that follow a
    // rule of the analyses are said in the definitions instead.
    bool Warns;
    // What the left-out annotations are, as a plural noun phrase ("annotations whose text ..."), for the
    // warning line and the variable dictionary.
    std::string_view Description;
};

// Every reason, in the order of the enumeration (and of the answers).
extern const TLeftOutReasonInfo kLeftOutReasons[15];
const TLeftOutReasonInfo& LeftOutReasonInfo(TLeftOutReason AReason);

class TAnnotationAccount {
public:
    // The outcome of an annotation: counted, one of the reasons, or not recorded by any module.
    enum class TOutcome : uint8_t { Unrecorded, Counted, LeftOut };

    // Empties the account for the annotations of AList (an annotation of another list is kept apart).
    void Clear(const TCustomEDFplusAnnotationList* AList = nullptr);
    void Counted(const TEDFPlusAnnotation& AAnnotation);
    void LeftOut(const TEDFPlusAnnotation& AAnnotation, TLeftOutReason AReason);

    TOutcome Outcome(const TEDFPlusAnnotation& AAnnotation) const;
    // The reason of a left-out annotation (an assertion failure for another).
    TLeftOutReason Reason(const TEDFPlusAnnotation& AAnnotation) const;

private:
    // Unrecorded, counted, or a reason + 2.
    static constexpr uint8_t kUnrecorded = 0;
    static constexpr uint8_t kCounted = 1;
    uint8_t Get(const TEDFPlusAnnotation& AAnnotation) const;
    uint8_t& Entry(const TEDFPlusAnnotation& AAnnotation);

    // An annotation read from its file keeps its place in the file's order, whatever the list's sorting: a
    // byte per place holds the account of a night's hundreds of thousands of events, in about the order the
    // analyses walk them. Annotations without such a place (made in memory, of another list) by address.
    const TCustomEDFplusAnnotationList* FList = nullptr;
    std::vector<uint8_t> FByOrder;
    std::map<const TEDFPlusAnnotation*, uint8_t> FOthers;
};

} // namespace hypnova

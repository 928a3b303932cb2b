/*
 * Accounts for the night's annotations, each as analysed or under one reason for being left out,
 * and looks for signs that the scoring, the recording or the saturation signal is incomplete.
 * DoCalculate runs the checks one after another, and later checks read members that earlier ones
 * filled. WriteLines turns the findings into sentences, which the data set serves row by row,
 * while Warning and DoGetAnalysisResults build their output from the same members. The module
 * judges by what the other modules recorded in the shared account and by the results of the
 * hypnogram, nap, oximetry and excluded-annotation modules, so those must be finished first.
 */
#include "analysis/sleep/EDFplusScoringDataAnalysis.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "analysis/EDFplusAnalysisDefault.h"
#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/EDFplusNapAnalysis.h"
#include "analysis/sleep/EDFplusOximetryAnalysis.h"
#include "annotations/EDFplusAnnotations.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

constexpr const char* kCategory = "PSG_Quality";
constexpr const char* kIdStem = "20270104_Quality_";
// This limits distinct texts, not annotations: one text found 500 times takes a single place.
constexpr size_t kNamedTextsMax = 20;
// A text longer than this (an XML document stored as an annotation) is named by its start.
constexpr size_t kNamedTextLength = 60;
// A lights annotation this close to the period's bound set it (periods are whole milliseconds).
constexpr long double kBoundTolerance = 0.001L;

std::string Id(const std::string& AName) {
    return kIdStem + AName;
}

// What the analyses count as events, whose place outside the period or the staged epochs matters.
bool IsScoredEvent(TAnnotationCode ACode) {
    // The ranges rest on the numeric order of the codes. A code inserted between
    // acObstructiveApnea and acDesaturation becomes a scored event without any change here.
    const int32_t value = ValueOf(ACode);
    auto in = [value](TAnnotationCode AFirst, TAnnotationCode ALast) {
        return value >= ValueOf(AFirst) && value <= ValueOf(ALast);
    };
    return in(acObstructiveApnea, acDesaturation) || ACode == acLimbMovement || ACode == acPLMS ||
           ACode == acEEGArousal || in(acSinusTachycardia, acAtrialFibrillation) || in(acBruxism, acRWAEpoch);
}

// Marks that carry no figure of their own, and the kinds the night's pictures draw without one.
bool IsWithoutFigure(TAnnotationCode ACode) {
    // Here too the ranges follow the code values. The last one takes acCPAPOff and the 16 values
    // after it, 17 in all, so renumbering the codes changes what falls in it.
    const int32_t value = ValueOf(ACode);
    return ACode == acRecordingStarts || ACode == acRecordingEnds || ACode == acLightsOff ||
           ACode == acLightsOn || ACode == acSplit ||
           (value >= ValueOf(acHypoFlow) && value <= ValueOf(acAdjustThresholds)) ||
           (value >= ValueOf(acCPAPOff) && value <= ValueOf(acCPAPOff) + 16) || ACode == acSnoring;
}

// The limb-movement test comes first, so a movement with arousal is an event whatever code the
// vocabulary gives its text.
bool IsScoredEventText(std::string_view AText) {
    return IsLMWithArousal(AText) || IsScoredEvent(VocabularyCode(AText, true));
}

// Callers pass both forms in full, with the verb where they need it ("epoch is", "epochs are").
// Only a count of 1 takes the singular, so 0 reads as plural.
std::string Plural(int32_t ACount, const char* ASingular, const char* APlural) {
    return IntToStr(ACount) + " " + (ACount == 1 ? ASingular : APlural);
}

// The time of the period's bounds as a reader names them.
struct TBoundWords {
    const char* Start;
    const char* End;
};
TBoundWords BoundWords(const std::string& AOrigin) {
    if (AOrigin == "Lights")
        return {"lights off", "lights on"};
    if (AOrigin == "Recording")
        return {"the recording's start", "the recording's end"};
    // Any other origin ends here, also the empty one that remains when the hypnogram module gives
    // none.
    return {"the chosen period's start", "the chosen period's end"};
}

// The hypnogram's refusal in a reader's words.
std::string RefusalWords(const std::string& AMessage) {
    // The messages are compared as whole strings, so these literals must stay identical to those
    // the hypnogram module sets. A message that matches none of them gets the last wording, the
    // one about the epoch length.
    if (AMessage == "Sleep score not aligned to epoch.")
        return "stage annotations lie off the epoch grid";
    if (AMessage == "Sleep score duration is not an integer value.")
        return "stage durations are not whole seconds";
    if (AMessage == "Sleep score period too long.")
        return "the scored span is too long";
    return "the stage durations give no epoch length of 20 or 30 s";
}

// The spans of a file's data records, [start, end) in seconds from its start, neighbours joined; none for
// records without a length (a file of annotations only).
std::vector<std::pair<long double, long double>> RecordSpans(TCustomBaseEDFFile& AFile) {
    std::vector<std::pair<long double, long double>> spans;
    if (!AFile.HasFileInfo())
        return spans;
    const long double duration = AFile.FileInfo().SampleRecduration();
    const int32_t records = AFile.FileInfo().Nrdatarecords();
    // The negated comparison also turns away a NaN duration, which a plain "duration <= 0" would
    // let through.
    if (!(duration > 0) || records <= 0)
        return spans;
    auto* plus = dynamic_cast<TCustomEDFPlusFile*>(&AFile);
    if (plus == nullptr || AFile.FileInfo().SignalDataIsContinuous()) {
        // A file without gaps needs no look at its records: 28800 records of 1 s give the single
        // span [0, 28800).
        spans.emplace_back(0, duration * records);
        return spans;
    }
    for (int32_t r = 0; r < records; ++r) {
        const TEDFPlusAnnotationDataBlock* block = plus->TAL().GetBlock(r);
        const long double onset = block ? block->DataRecOnset() : static_cast<long double>(NAN);
        // A record without a known onset adds no span, so its time shows up as a gap unless its
        // neighbours cover it.
        if (std::isnan(onset))
            continue;
        // Records of 10 s at 0, 10 and 25 s give [0, 20) and [25, 35). Only the last span is
        // compared, which relies on records coming in rising time order. The maximum keeps the
        // span's end where a record overlaps it and ends earlier.
        if (!spans.empty() && TimeAtOrBefore(onset, spans.back().second))
            spans.back().second = std::max(spans.back().second, onset + duration);
        else
            spans.emplace_back(onset, onset + duration);
    }
    return spans;
}

} // namespace

// Both tallies change together, so Count stays the sum of the counts per text.
void TScoringDataModule::TTexts::Add(const std::string& AText) {
    ++Count;
    ++Texts[AText];
}

std::string TScoringDataModule::TTexts::Text() const {
    std::string text;
    size_t named = 0;
    for (const auto& [label, count] : Texts) {
        // Exactly 20 distinct texts are listed in full. The 21st is replaced by the dots and ends
        // the list.
        if (named++ == kNamedTextsMax) {
            text += ", ...";
            break;
        }
        std::string shown = label;
        if (shown.size() > kNamedTextLength) {
            size_t cut = kNamedTextLength;
            // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character fills
            // bytes 59 and 60, the cut moves from 60 to 59 and the whole character is dropped, not
            // half of it.
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
                --cut; // not inside a UTF-8 sequence
            shown = shown.substr(0, cut) + "...";
        }
        text += Format("%s\"%s\" (%d)", {text.empty() ? "" : ", ", shown, count});
    }
    return text;
}

TScoringDataModule::TScoringDataModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    SetName("ScoringData");
    // Over the whole analysed period only: the split pieces are parts of the same annotations.
    SetAnalyseWholeRecordingOnly(true);
    SetSaveInterval0ResultsOnly(true);
    SetHasDataBase(true);
    SetDBDisplayedName("ScoringData");
    // DoDBGetValue answers this one field name. The two must agree, or the rows come back empty.
    DBFieldNames().Add("Text");
}

void TScoringDataModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    // The checks add to these counters and append to the lists, so a second run without this reset
    // would count everything twice. Durations that may stay unmeasured go back to NaN, counts and
    // summed times to zero.
    FAnnotations = FAnalysed = 0;
    FLeftOut.fill({});
    FEventOnsets.clear();
    FPeriodOrigin.clear();
    FNoSleepStages = FBeginsInSleep = FEndsInSleep = false;
    FStagesStartLate = FStagesEndEarly = NAN;
    FStageConflicts = FStageGaps = FStagesOffGrid = 0;
    FStageGapTime = 0;
    FStagesRefusal.clear();
    FEventsOutsideStages = FBeyondRecordedData = FRecordingGaps = 0;
    FRecordedFirst = FRecordedLast = NAN;
    FRecordingGapTime = 0;
    FSpO2Missing = FSpO2UsableBelowHalf = FSpO2OverSleep = FNapNight = false;
    FSpO2Usable = FSpO2Reference = NAN;
    FLines.clear();
}

bool TScoringDataModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    try {
        if (EDFplusFile() == nullptr)
            return true;
        // Only this concrete hypnogram class tells where the period came from. With any other the
        // origin stays empty, and the sentences speak of "the chosen period".
        if (auto* hypnogram = dynamic_cast<TCustomHypnogramAnalysisModule*>(Hypnogram()))
            FPeriodOrigin = hypnogram->PeriodOrigin();
        // The order matters. Classify tests annotations against the recorded span found by
        // CheckRecording, CheckHypnogram counts the event onsets that Classify collected, and
        // WriteLines needs the refusal text and the nap flag from CheckHypnogram.
        CheckRecording();
        Classify();
        CheckHypnogram();
        CheckSaturation();
        WriteLines();
        // The number of rows can be set only now, since it must match the finished list that
        // DoDBGetValue indexes.
        SetDataSetNrRecords(static_cast<int32_t>(FLines.size()));
        return true;
    } catch (const std::exception& e) {
        LogException(e, "DoCalculate");
        return false;
    }
}

void TScoringDataModule::Classify() {
    // The period the analyses took; this module's own iterator spans the whole file.
    const long double start = TstartRequested(), end = TendRequested();
    // Annotations are matched by address. This works only while the excluded module hands out
    // references to the very objects the file's list holds; copies would never be found.
    std::unordered_set<const TEDFPlusAnnotation*> unread;
    if (const auto* excluded = Sibling<TExcludedAnnotationsModule>())
        for (int32_t i = 0; i < excluded->Count(); ++i)
            unread.insert(&excluded->Annotations(i));
    const TAnnotationAccount* account = Owner() ? &Owner()->Account() : nullptr;

    auto leaveOut = [&](const TEDFPlusAnnotation& A, TLeftOutReason AReason) {
        // Leg-label cases are tallied under the full annotation, the others under the unlinked
        // text, so annotations that differ only in the part UnlinkedText drops share one entry.
        // The reason itself is the index into FLeftOut, which therefore needs a slot for each
        // reason used.
        const std::string key(AReason == lrLegLabel ? std::string_view(A.Annotation()) : A.UnlinkedText());
        FLeftOut[static_cast<size_t>(AReason)].Add(key);
    };
    // Whether a text is a scored event's, judged once per distinct text of the list.
    std::vector<int8_t> eventTexts;
    auto isEvent = [&](const TEDFPlusAnnotation& A) {
        const uint32_t number = A.TextNumber();
        // An annotation without a text number has no slot in the cache and is judged afresh each
        // time.
        if (number == TCustomEDFplusAnnotationList::kNoTextNumber)
            return IsScoredEventText(A.UnlinkedText());
        // Slots hold -1 for not yet judged, 0 for no event and 1 for an event. If number 7 comes
        // first, the vector grows to 8 slots of -1 and only slot 7 is then filled.
        if (number >= eventTexts.size())
            eventTexts.resize(number + 1, -1);
        if (eventTexts[number] < 0)
            eventTexts[number] = IsScoredEventText(A.UnlinkedText()) ? 1 : 0;
        return eventTexts[number] == 1;
    };
    auto counted = [&](const TEDFPlusAnnotation& A) {
        ++FAnalysed;
        // The onsets are kept because the span of the scored stages is not known yet;
        // CheckHypnogram compares them with it later.
        if (isEvent(A))
            FEventOnsets.push_back(A.Onset());
    };
    // An annotation no module decided on: its text is read by no analysis, or it lies where none looked.
    auto classify = [&](const TEDFPlusAnnotation& A) {
        const std::string_view text = A.UnlinkedText();
        const TAnnotationCode code = VocabularyCode(text, true);
        if (unread.count(&A) > 0) {
            // Letter case is asked before the code, so a text that differs from a standard one
            // only in case gets that reason whatever code it has.
            if (!FLetterCase.StandardOf(text).empty())
                return leaveOut(A, lrLetterCase);
            if (code == acNone)
                return leaveOut(A, lrUnknownText);
            // The default period runs from a "Lights off" to a "Lights on" (letter case ignored).
            const bool bound = FPeriodOrigin == "Lights" &&
                               ((code == acLightsOff && std::fabs(A.Onset() - start) <= kBoundTolerance) ||
                                (code == acLightsOn && std::fabs(A.Onset() - end) <= kBoundTolerance));
            // A lights annotation that set the period was used, although no module's filter read
            // it, so it counts as analysed. With a period from 1800 s, a "Lights off" at 1800.0005
            // s qualifies, while one at 1800.002 s is a mark without a figure.
            if (bound)
                return counted(A);
            return leaveOut(A, IsWithoutFigure(code) ? lrWithoutFigure : lrNotCounted);
        }
        // Some module reads this text, yet none recorded a decision. Outside the period that is
        // explained by its place, and scored events are kept apart from stages, positions and
        // other context.
        if (!IntervalsOverlap(A.TemporalStart(), A.TemporalEnd(), start, end))
            return leaveOut(A, isEvent(A) ? lrOutsidePeriod : lrContextOutsidePeriod);
        leaveOut(A, IsWithoutFigure(code) ? lrWithoutFigure : lrNotCounted);
    };

    TEDFplusAnnotationList& list = EDFplusFile()->TAL();
    TEDFPlusAnnotation* annotation = nullptr;
    const bool recorded = !std::isnan(FRecordedFirst);
    for (bool found = list.SelectFirst(annotation); found; found = list.SelectNext(annotation)) {
        // Each annotation raises this total and exactly one of FAnalysed or a left-out tally, so
        // the parts add up to the whole. A new path through classify must keep to that.
        ++FAnnotations;
        // If no file gave a recorded span, its bounds are NaN and the test is skipped, so no
        // annotation is reported as beyond the data.
        if (recorded && !IntervalsOverlap(annotation->TemporalStart(), annotation->TemporalEnd(),
                                          FRecordedFirst, FRecordedLast))
            ++FBeyondRecordedData;
        const auto outcome =
            account ? account->Outcome(*annotation) : TAnnotationAccount::TOutcome::Unrecorded;
        // A decision recorded by an analysing module takes precedence. Classify's own rules apply
        // only where the account holds none, or where there is no owner and so no account.
        if (outcome == TAnnotationAccount::TOutcome::Counted)
            counted(*annotation);
        else if (outcome == TAnnotationAccount::TOutcome::LeftOut)
            leaveOut(*annotation, account->Reason(*annotation));
        else
            classify(*annotation);
    }

    // Only the annotation file's annotations are analysed; the other files' are named.
    if (TEDFFilesList* files = EDFFilesList())
        for (int32_t f = 0; f < files->Count(); ++f) {
            auto* other = dynamic_cast<TCustomEDFPlusFile*>(files->Files(f));
            // Files that are not EDF+ fail the cast and have no annotation list to walk. The
            // annotation file itself was dealt with above and would otherwise be counted twice.
            if (other == nullptr || other == EDFplusFile())
                continue;
            for (bool found = other->TAL().SelectFirst(annotation); found;
                 found = other->TAL().SelectNext(annotation)) {
                ++FAnnotations;
                leaveOut(*annotation, lrOtherFile);
            }
        }
}

void TScoringDataModule::CheckHypnogram() {
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    if (hypnogram == nullptr) {
        FNoSleepStages = true;
        return;
    }
    const THypnogramChecks& checks = hypnogram->Checks();
    FNoSleepStages = !checks.Staged;
    FStagesOffGrid = checks.OffGrid;
    FStageConflicts = checks.Conflicts;
    FStageGaps = checks.Gaps;
    // The gaps are held in epochs: 4 missing epochs of 30 s make 120 s.
    FStageGapTime = static_cast<long double>(checks.GapEpochs) * hypnogram->EpochDuration();
    if (checks.Refused)
        FStagesRefusal = RefusalWords(hypnogram->ErrorMessage());
    // A night of naps is scored nap by nap: the time between them is no gap of a hypnogram.
    const auto* naps = Sibling<TNapAnalysisModule>();
    FNapNight = naps != nullptr && naps->Count() > 0;
    // Without a usable run of scored epochs there are no stage bounds to judge. The late, early
    // and in-sleep members keep their reset values, so WriteLines says nothing about them, while
    // conflicts and off-grid counts remain.
    if (checks.Refused || checks.FirstScored < 0 || FNapNight) {
        FStageGaps = 0;
        FStageGapTime = 0;
        return;
    }
    FStagesStartLate = hypnogram->StagesStartLate();
    FStagesEndEarly = hypnogram->StagesEndEarly();
    FBeginsInSleep = hypnogram->BeginsInSleep();
    FEndsInSleep = hypnogram->EndsInSleep();
    // LastScored is itself a scored epoch, hence the +1 for the end. With 30 s epochs from 0 s,
    // FirstScored 2 and LastScored 9 give 60 to 300 s.
    const long double from = hypnogram->FirstEpochStart() + checks.FirstScored * hypnogram->EpochDuration();
    const long double to =
        hypnogram->FirstEpochStart() + (checks.LastScored + 1) * hypnogram->EpochDuration();
    // Only the onset decides, and the end is exclusive: in a span of 60 to 300 s, an event at 60 s
    // lies inside and one at 300 s outside.
    FEventsOutsideStages =
        static_cast<int32_t>(std::count_if(FEventOnsets.begin(), FEventOnsets.end(), [&](long double AOnset) {
            return TimeBefore(AOnset, from) || !TimeBefore(AOnset, to);
        }));
}

void TScoringDataModule::CheckRecording() {
    TEDFFilesList* files = EDFFilesList();
    const IHPDateTime& origin = EDFplusFile()->TAL().FileStartDateTime();
    // Without the file list or a start time, files cannot be placed on a common clock. The
    // recorded span then stays NaN, which Classify checks for.
    if (files == nullptr || !origin)
        return;
    const long double start = TstartRequested(), end = TendRequested();
    long double first = NAN, last = NAN;
    for (int32_t f = 0; f < files->Count(); ++f) {
        TCustomBaseEDFFile& file = *files->Files(f);
        if (!file.HasFileInfo())
            continue;
        // Each file counts time from its own start. The offset moves its spans to the clock of the
        // annotation file, in which the period is also given.
        const long double offset = file.FileInfo().HPStartDateTime()->SecDifference(origin);
        const auto spans = RecordSpans(file);
        for (size_t s = 0; s < spans.size(); ++s) {
            const long double from = spans[s].first + offset, to = spans[s].second + offset;
            first = std::isnan(first) ? from : std::min(first, from);
            last = std::isnan(last) ? to : std::max(last, to);
            // A file's first span has no span before it, so it can only widen the recorded range.
            // Gaps are sought between neighbouring spans of the same file.
            if (s == 0)
                continue;
            // The gap before this span, as far as it lies in the period.
            const long double gapFrom = std::max(spans[s - 1].second + offset, start);
            const long double gapTo = std::min(from, end);
            // The gap is clipped to the period first. In a period from 100 to 1000 s, a gap from
            // 80 to 130 s counts as 30 s, and one from 40 to 90 s leaves nothing and is not
            // counted.
            if (TimeBefore(gapFrom, gapTo)) {
                ++FRecordingGaps;
                FRecordingGapTime += TimeSpan(gapFrom, gapTo);
            }
        }
    }
    // This is the range from the earliest start to the latest end over the files, gaps included,
    // so an annotation inside a gap is not beyond the recorded data.
    FRecordedFirst = first;
    FRecordedLast = last;
}

void TScoringDataModule::CheckSaturation() {
    const auto* oximetry = Sibling<TOximetryModule>();
    // Without an oximetry module nothing is claimed: the flags stay false, and no missing signal
    // is reported.
    if (oximetry == nullptr)
        return;
    FSpO2Missing = oximetry->UsedSignalLabel().empty();
    if (FSpO2Missing)
        return;
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    // Usable time is measured against sleep if there is any, else against the whole period. Value
    // and reference must switch together, or the share would compare different spans.
    FSpO2OverSleep = hypnogram != nullptr && hypnogram->TST() > 0;
    FSpO2Usable = oximetry->Figures(FSpO2OverSleep ? osSleep : osPeriod).ValidTime;
    FSpO2Reference = FSpO2OverSleep ? hypnogram->TST() : TimeSpan(TstartRequested(), TendRequested());
    // NaN counts as zero here, so a signal without a usable sample is flagged. With 25200 s of
    // sleep, 12000 s usable is below half, while exactly 12600 s is not.
    const long double usable = std::isnan(FSpO2Usable) ? 0 : FSpO2Usable;
    FSpO2UsableBelowHalf = FSpO2Reference > 0 && usable * 2 < FSpO2Reference;
}

void TScoringDataModule::WriteLines() {
    const TBoundWords bounds = BoundWords(FPeriodOrigin);
    auto was = [](int32_t ACount) { return ACount == 1 ? "was" : "were"; };
    for (const TLeftOutReasonInfo& info : kLeftOutReasons) {
        const TTexts& left = LeftOut(info.Reason);
        if (!info.Warns || left.Count == 0)
            continue;
        const int32_t n = left.Count;
        switch (info.Reason) {
        case lrLetterCase: {
            // Each text gets a sentence of its own, because each has its own standard text to
            // name.
            for (const auto& [text, count] : left.Texts)
                FLines.push_back(
                    Format("%s \"%s\" %s not analysed: %s from the standard text \"%s\" only in letter "
                           "case; the setting IgnoreLetterCase takes %s",
                           {Plural(count, "annotation", "annotations"), text, was(count),
                            count == 1 ? "it differs" : "they differ", FLetterCase.StandardOf(text),
                            count == 1 ? "it" : "them"}));
            break;
        }
        case lrUnknownText:
            FLines.push_back(
                Format("%s %s not analysed: %s the analyses know: %s",
                       {Plural(n, "annotation", "annotations"), was(n),
                        n == 1 ? "its text is not one" : "their texts are not ones", left.Text()}));
            break;
        case lrLegLabel:
            FLines.push_back(Format("%s %s not analysed: the leg label is not EMG RAT or EMG LAT: %s",
                                    {Plural(n, "limb movement", "limb movements"), was(n), left.Text()}));
            break;
        case lrWithoutLeg:
            FLines.push_back(Format(
                "%s %s not analysed: %s no leg, and the setting WithoutLeg=Ignore "
                "leaves such movements out",
                {Plural(n, "limb movement", "limb movements"), was(n), n == 1 ? "it names" : "they name"}));
            break;
        case lrOutsidePeriod:
            FLines.push_back(Format("%s %s before %s or after %s and %s not analysed: %s",
                                    {Plural(n, "scored event", "scored events"), n == 1 ? "lies" : "lie",
                                     bounds.Start, bounds.End, was(n), left.Text()}));
            break;
        case lrAcrossPeriodBound:
            FLines.push_back(
                Format("%s %s before %s or %s after %s and %s not analysed: %s",
                       {Plural(n, "scored event", "scored events"), n == 1 ? "begins" : "begin", bounds.Start,
                        n == 1 ? "ends" : "end", bounds.End, was(n), left.Text()}));
            break;
        case lrOtherFile:
            FLines.push_back(Format("%s of other files of the recording %s not analysed (only the annotation "
                                    "file's are): %s",
                                    {Plural(n, "annotation", "annotations"), was(n), left.Text()}));
            break;
        case lrStageConflict:
            FLines.push_back(
                Format("%s %s not used: later stage annotations score the same epochs again",
                       {Plural(n, "sleep-stage annotation", "sleep-stage annotations"), was(n)}));
            break;
        // The reason in brackets was set by CheckHypnogram from the hypnogram's error message.
        case lrStagesRefused:
            FLines.push_back(Format(
                "%s %s not used: the hypnogram could not be built (%s); the figures "
                "that need sleep stages are not given",
                {Plural(n, "sleep-stage annotation", "sleep-stage annotations"), was(n), FStagesRefusal}));
            break;
        case lrStageWithoutEpoch:
            FLines.push_back(Format("%s %s not used: %s shorter than half an epoch",
                                    {Plural(n, "sleep-stage annotation", "sleep-stage annotations"), was(n),
                                     n == 1 ? "it is" : "they are"}));
            break;
        case lrNotCounted:
            FLines.push_back(
                Format("%s %s of a kind no figure of this report counts: %s",
                       {Plural(n, "annotation", "annotations"), n == 1 ? "is" : "are", left.Text()}));
            break;
        // A reason marked as warning in kLeftOutReasons needs its own case above. Without one it
        // gets no sentence here, though Warning would still name it.
        default:
            break;
        }
    }
    // Less than an epoch is the epoch grid against the period's bound, not a truncated hypnogram.
    const long double epoch = Hypnogram() ? Hypnogram()->EpochDuration() : 0;
    // With 30 s epochs a delay of 29 s is passed over and one of 30 s is reported. The first test
    // also fails for NaN, so unmeasured bounds give no sentence.
    if (FStagesStartLate > 0 && TimeAtOrBefore(epoch, FStagesStartLate))
        FLines.push_back(Format("The sleep stages begin %s after %s",
                                {AutoScaleSecondsText(FStagesStartLate), bounds.Start}));
    if (FStagesEndEarly > 0 && TimeAtOrBefore(epoch, FStagesEndEarly))
        FLines.push_back(
            Format("The sleep stages end %s before %s", {AutoScaleSecondsText(FStagesEndEarly), bounds.End}));
    if (FBeginsInSleep)
        FLines.push_back("The first scored epoch is sleep: sleep may have begun before the scoring");
    if (FEndsInSleep)
        FLines.push_back("The last scored epoch is sleep: sleep may have gone on after the scoring");
    // This counts epochs, while the stage-conflict sentence above counts the annotations that were
    // not used.
    if (FStageConflicts > 0)
        FLines.push_back(Format("%s scored by more than one stage annotation; the later one counts",
                                {Plural(FStageConflicts, "epoch is", "epochs are")}));
    if (FStageGaps > 0)
        FLines.push_back(Format("The sleep stages leave %s of %s in all between scored epochs; they count as "
                                "unscored",
                                {Plural(FStageGaps, "gap", "gaps"), AutoScaleSecondsText(FStageGapTime)}));
    if (FStagesOffGrid > 0)
        FLines.push_back(
            Format("%s off the epoch grid",
                   {Plural(FStagesOffGrid, "sleep-stage annotation lies", "sleep-stage annotations lie")}));
    if (FEventsOutsideStages > 0)
        FLines.push_back(Format("%s outside the scored sleep stages; %s counted without a stage",
                                {Plural(FEventsOutsideStages, "scored event lies", "scored events lie"),
                                 FEventsOutsideStages == 1 ? "it is" : "they are"}));
    if (FBeyondRecordedData > 0)
        FLines.push_back(Format("%s outside the span of the recorded data",
                                {Plural(FBeyondRecordedData, "annotation lies", "annotations lie")}));
    if (FRecordingGaps > 0)
        FLines.push_back(
            Format("The recording has %s of %s in all in the analysed period",
                   {Plural(FRecordingGaps, "gap", "gaps"), AutoScaleSecondsText(FRecordingGapTime)}));
    // A nap study reports no oximetry.
    if (FSpO2Missing && !FNapNight)
        FLines.push_back("No oxygen saturation signal was found: the oximetry figures are not given");
    // The usable time may be NaN even though the flag is set, so it is printed as zero.
    if (FSpO2UsableBelowHalf && !FNapNight)
        FLines.push_back(Format(
            "The oxygen saturation is usable for %s of %s %s, less than half",
            {AutoScaleSecondsText(std::isnan(FSpO2Usable) ? 0 : static_cast<double>(FSpO2Usable)),
             AutoScaleSecondsText(FSpO2Reference), FSpO2OverSleep ? "of sleep" : "of the analysed period"}));
}

// Sums up the left-out annotations in one text and does not mention the findings on stages, gaps
// or saturation, which are in the lines. With 3 annotations under one warning reason and 2 under
// another, out of 900, it begins "5 of the night's 900 annotations were not analysed". It is empty
// if no warning reason applies.
std::string TScoringDataModule::Warning() const {
    std::string parts;
    int32_t count = 0;
    for (const TLeftOutReasonInfo& info : kLeftOutReasons) {
        const TTexts& left = LeftOut(info.Reason);
        if (!info.Warns || left.Count == 0)
            continue;
        count += left.Count;
        parts +=
            Format("%s%s (%d): %s", {parts.empty() ? "" : "; ", info.Description, left.Count, left.Text()});
    }
    if (count == 0)
        return {};
    return Format("%d of the night's %d annotations %s not analysed: %s",
                  {count, FAnnotations, count == 1 ? "was" : "were", parts});
}

bool TScoringDataModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomSleepModule::DoGetParameterDescriptions(AList);
    // This wording is fixed and not derived from kLeftOutReasons, so it must be edited by hand if
    // one of these rules changes.
    AList.SetValues(
        "Left out by rule",
        "Respiratory events wholly in wake epochs, limb movements shorter than 0.5 s, and stages, "
        "positions and marks outside the analysed period are not counted; anything else an "
        "analysis leaves out is named under Scoring data");
    return true;
}

bool TScoringDataModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory(kCategory);
    if (category == nullptr)
        return false;
    auto flag = [&](const char* AName, bool AValue) {
        SetAnswerInteger(category, Id(AName), AValue ? 1 : 0);
    };
    SetAnswerInteger(category, Id("Annotations"), FAnnotations);
    SetAnswerInteger(category, Id("Analysed"), FAnalysed);
    SetAnswerInteger(category, Id("NotAnalysed"), NotAnalysed());
    // Here the reasons that do not warn are written too, also with a count of zero. The answer's
    // id contains info.Name, so renaming a reason changes the id its results are stored under.
    for (const TLeftOutReasonInfo& info : kLeftOutReasons) {
        const TTexts& left = LeftOut(info.Reason);
        const std::string name = "NotAnalysed_" + std::string(info.Name);
        SetAnswerInteger(category, Id(name), left.Count);
        SetAnswerString(category, Id(name + "_Texts"), left.Text());
    }
    flag("NoSleepStages", FNoSleepStages);
    SetAnswerFloat(category, Id("StagesStartLate"), FStagesStartLate);
    SetAnswerFloat(category, Id("StagesEndEarly"), FStagesEndEarly);
    flag("BeginsInSleep", FBeginsInSleep);
    flag("EndsInSleep", FEndsInSleep);
    SetAnswerInteger(category, Id("StageConflicts"), FStageConflicts);
    SetAnswerInteger(category, Id("StageGaps"), FStageGaps);
    SetAnswerFloat(category, Id("StageGapTime"), FStageGapTime);
    SetAnswerInteger(category, Id("StagesOffGrid"), FStagesOffGrid);
    SetAnswerInteger(category, Id("EventsOutsideStages"), FEventsOutsideStages);
    SetAnswerInteger(category, Id("BeyondRecordedData"), FBeyondRecordedData);
    SetAnswerInteger(category, Id("RecordingGaps"), FRecordingGaps);
    SetAnswerFloat(category, Id("RecordingGapTime"), FRecordingGapTime);
    flag("SpO2Missing", FSpO2Missing);
    flag("SpO2UsableBelowHalf", FSpO2UsableBelowHalf);
    return true;
}

TVariant TScoringDataModule::DoDBGetValue(const std::string& AVarName, int32_t ARecNo) {
    // Records are numbered from 0. A number out of range or another field name gives an empty
    // value, not an error.
    if (ARecNo < 0 || ARecNo >= static_cast<int32_t>(FLines.size()) || !SameText(AVarName, "Text"))
        return {};
    return FLines[static_cast<size_t>(ARecNo)];
}

} // namespace hypnova

/*
 * Counts respiratory events by sleep stage and body position and turns the counts into hourly
 * indices, shares and durations for the report. DoCalculate drives the work: body positions come
 * first, then the onsets of desaturations and arousals, then one pass over the respiratory
 * annotations that fills matrices of event row by position column. State times, the rates in
 * Finish and the rates in CountOverMonitoringTime follow and depend on that pass. Counts start at
 * 0 and indices at NaN, so an index whose denominator fails its check stays NaN.
 * DoGetAnalysisResults then writes the fields under fixed answer ids in a fixed order.
 */
#include "analysis/sleep/EDFplusApneasAnalysis.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/sleep/EDFplusHypnogramAnalysis.h"
#include "analysis/sleep/SignalAnalysisBase.h"
#include "common/Format.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/TimeGrid.h"

namespace hypnova {

namespace {

// Windows after a hypopnea in which a desaturation or an arousal goes with it, in seconds.
constexpr long double kDesatFromOnset = 20;
// With kDesatFromOnset this gives a window from 20 s after the onset to 45 s after the end. A
// hypopnea from 100 to 115 s looks for a desaturation onset between 120 and 160 s, so one at 118 s
// does not go with it.
constexpr long double kDesatAfterEnd = 45;
// Applied on both sides of the event's end: an event ending at 115 s looks for an arousal onset
// from 110 to 120 s.
constexpr long double kArousalAroundEnd = 5;
// "Minimum is 0" is tested with the smallest tolerance.
constexpr long double kZeroTolerance = 1e-18L;

// The row of an event kind: the eight kinds from "Obstructive apnea" to "RERA" in the order of their codes.
int32_t RowOf(TAnnotationCode ACode) {
    // Relies on the eight codes being consecutive. Another code gives a row outside 0 to 7,
    // possibly negative, so DoCalculate checks the range before the row is used as an index.
    return ValueOf(ACode) - ValueOf(acObstructiveApnea);
}

// Fixes the slots of FOtherRespEventCount. DoGetAnalysisResults reads the same slots by literal
// number, so both places must change together.
int32_t OtherEventIndex(TAnnotationCode ACode) {
    switch (ACode) {
    case acCSBreathing:
        return 0;
    case acHypoventilation:
        return 1;
    case acPeriodicBreathing:
        return 2;
    default:
        throw EEDFplusAnalysisException(Format("Unrecognized %s annotation", {"OtherRespEvent"}));
    }
}

// Columns 1 to 4 are prone, right, left, and upside down or upright together. The -1 marks a code
// without a column of its own; callers must test for it or be sure it cannot occur before they
// index with it.
int32_t PositionColumn(TAnnotationCode ACode) {
    switch (ACode) {
    case acSupine:
        return kColSupine;
    case acProne:
        return 1;
    case acRight:
        return 2;
    case acLeft:
        return 3;
    case acUpsideDown:
    case acUpright:
        return 4;
    default:
        return -1;
    }
}

// Serves as the guard before a division: the stage and position times may be NaN as well as zero,
// and both must leave the index unset.
bool IsPositiveNumber(long double AValue) {
    return AValue > 0;
} // false for NaN

// An empty denominator gives NaN instead of 0, so that "no apneas at all" stays distinct from
// "apneas, but none of them central".
long double Share(int32_t ANumerator, int32_t ADenominator) {
    return ADenominator > 0 ? static_cast<long double>(ANumerator) / ADenominator
                            : static_cast<long double>(NAN);
}

} // namespace

// Called once per counted event. Mean is left to Finish, which takes the number of events from the
// row totals, so this type keeps no count of its own.
void TDurationStatistic::Add(long double ADuration) {
    Total += ADuration;
    // A Min of zero stands for "nothing added yet", so the first duration replaces it. Durations
    // 12, 10 and 15 give Min 12, then 10, and then 10 again.
    if (std::fabs(Min) <= kZeroTolerance || ADuration < Min)
        Min = ADuration;
    // Max needs no such test, as a duration is at least as large as the zero it starts from.
    if (ADuration >= Max)
        Max = ADuration;
}

// ACount must be the number of durations that were added. With no events the division is skipped
// and Mean keeps its reset value.
void TDurationStatistic::Finish(int32_t ACount) {
    if (ACount > 0)
        Mean = Total / ACount;
}

struct TSleepApneasModule::TAuxiliary {
    // Body-position intervals clipped to the period, their kind the position's annotation value.
    TSortedTemporalEvents Positions;
    // The onsets of the desaturations and arousals wholly in the period, as instants.
    TSortedIntervals Desaturations;
    // Holds arousal annotations and also limb movements marked as with arousal, since DoCalculate
    // collects both with one filter.
    TSortedIntervals Arousals;
    // Their searches: the events come in onset order, so each goes on from the last.
    mutable std::optional<TSortedIntervals::TSweep> DesaturationSweep, ArousalSweep;
};

// The filter joins two annotation groups, so that one pass meets apneas, hypopneas and RERAs
// together with the other respiratory events in time order. DoCalculate tells the groups apart
// again by their codes.
TSleepApneasModule::TSleepApneasModule(TCustomEDFplusAnalysisModuleList* AOwner)
    : TCustomSleepModule(AOwner) {
    SetName("SleepApneas");
    SetRegExprFilterStr(TEDFplusApneaAnnotations::Group().RegExpr() + "|" +
                        TEDFplusOtherRespirationAnnotations::Group().RegExpr());
}

// 0 is the report period, 1 the sleep period, 2 sleep time and 3 the span between the first and
// the last event. A number outside that range is clamped instead of refused: -1 answers for the
// report period and 7 for the scored span.
long double TSleepApneasModule::AI(int32_t AReference) const {
    const long double values[] = {FAIreport, FAItsp, FAItst, FAIscore};
    return values[std::clamp(AReference, 0, 3)];
}

// Must bring back every field that DoCalculate adds to, because the counts, position times and
// duration sums are accumulated and would otherwise carry over into the next calculation. A new
// result field needs its line here too.
void TSleepApneasModule::ResetResults() {
    TCustomSleepModule::ResetResults();
    for (TRespCounts* counts : {&FRespEventCount, &FRespEventCountTSP, &FRespEventCountTST})
        for (auto& row : *counts)
            row.fill(0);
    FRespEventAllPos.fill(0);
    FRespEventAllPosTSP.fill(0);
    FRespEventAllPosTST.fill(0);
    // Values that come from a division start as NaN, while counts and times start at 0. A rate of
    // 0 therefore means that time was there but no event fell into it.
    for (TRespRowValues* values :
         {&FRespEventSupIndx, &FRespEventSupIndxTST, &FRespEventNoSupIndx, &FRespEventNoSupIndxTST})
        values->fill(NAN);
    FBodyPosTime.fill(0);
    FBodyPosTimeTST.fill(0);
    for (TPosValues* values : {&FBodyPosPercentage, &FBodyPosTSTPercentage, &FAHIBodyPos, &FAHIBodyPosTST})
        values->fill(NAN);
    FAHI_Supine_NonSupine_Ratio = FAHI_Supine_NonSupine_Ratio_tst = NAN;
    FOtherRespEventCount.fill(0);
    FNrOtherRespEvents = 0;
    FByState = {};
    // The event list is appended to during the pass and read again by CountOverMonitoringTime, so
    // leftovers would be counted twice.
    FEvents.clear();
    FOAHIreport = FOAHItst = FCAHIreport = FCAHItst = NAN;
    FPositionScored = false;
    FMonitoringTime = FREI = FAIMonitoring = FHIMonitoring = NAN;
    // CountOverMonitoringTime merges new spans into the last element of this list, so it has to be
    // empty at the start.
    FMonitoringGaps.clear();
    FAll = FApnea = FHypopnea = FApneaHypopnea = FRERA = TDurationStatistic{};
    FCntHypopneaDesat = FCntHypopneaDesatTST = FCntHypopneaArousal = FCntHypopneaArousalTST = 0;
    FCntHypopneaDesatArousal = FCntHypopneaDesatArousalTST = 0;
    // NaN in FTfirst is what DoCalculate tests to recognise the first counted event.
    FTfirst = FTlast = NAN;
    for (long double* index : {&FAIreport,
                               &FAItsp,
                               &FAItst,
                               &FAIscore,
                               &FHIreport,
                               &FHItsp,
                               &FHItst,
                               &FHIscore,
                               &FAHIreport,
                               &FAHItsp,
                               &FAHItst,
                               &FAHIscore,
                               &FRDIreport,
                               &FRDItsp,
                               &FRDItst,
                               &FRDIscore,
                               &FOAIreport,
                               &FOAItst,
                               &FCAIreport,
                               &FCAItst,
                               &FMAIreport,
                               &FMAItst,
                               &FOHIreport,
                               &FOHItst,
                               &FCHIreport,
                               &FCHItst,
                               &FRERAIreport,
                               &FRERAItst,
                               &FRatio_ApneaCentral_report,
                               &FRatio_HypCentral_report,
                               &FRatio_ApHypCentral_report,
                               &FRatio_ApneaCentral_tst,
                               &FRatio_HypCentral_tst,
                               &FRatio_ApHypCentral_tst})
        *index = NAN;
    // DoGetAnalysisResults refuses to write results until this has been set, unless answers are
    // merely being listed.
    FAllocated = true;
}

// Fills the position times over the period and during sleep, the supine time per sleep state, and
// the sorted intervals from which DoCalculate takes each event's position. It has to run before
// the events are counted.
void TSleepApneasModule::CollectBodyPositions(TAuxiliary& AAux) {
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    // Time during sleep is worked out epoch by epoch on the tick grid, so it needs some sleep, an
    // epoch length above zero, which is also the divisor below, and a first epoch that lies on the
    // grid.
    const bool withSleep = hypnogram && IsPositiveNumber(hypnogram->TST()) &&
                           hypnogram->EpochDuration() > 0 && OnTimeGrid(hypnogram->FirstEpochStart());
    TTemporalEventList positions;
    TEDFplusAnnotationListIterator walk = PeriodIterator(TEDFplusBodyPosAnnotations::Group().RegExpr());
    for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
        const TEDFPlusAnnotation& a = *walk.Selected();
        const std::string_view text = a.UnlinkedText();
        const TAnnotationCode code = TEDFplusBodyPosAnnotations::Group().Code(text);
        const int32_t column = PositionColumn(code);
        // "Unknown" leaves its time to the unknown column, which takes the rest of the period.
        Counted(a);
        // Skips positions without a column and those outside the period. They still passed through
        // Counted above.
        if (column < 0 || !IntervalsOverlap(a.TemporalStart(), a.TemporalEnd(), Tstart(), Tend()))
            continue;
        // Clips the interval to the period, so that a position held from before the start adds
        // just its part inside. With a period starting at 600 s, a position from 500 to 900 s adds
        // 300 s.
        const long double s = TimeBefore(a.Onset(), Tstart()) ? Tstart() : a.Onset();
        const long double e = TimeBefore(Tend(), a.TemporalEnd()) ? Tend() : a.TemporalEnd();
        const long double d = TimeSpan(s, e);
        // The position code travels as the event's type. DoCalculate casts the found interval back
        // to this class to read it, so no other class may be put into the list.
        positions.push_back(
            std::make_shared<TEDFSignalAnalysisDetectedEvent>(a.AnnotationSignalNr(), s, d, ValueOf(code)));
        FBodyPosTime[static_cast<size_t>(column)] += d;
        if (!withSleep)
            continue;
        // The part of [s, e] that lies in wake, movement-time or unscored epochs is not sleep; counted in
        // ticks.
        const TTicks ed = hypnogram->EpochTicks();
        // From here on times are tick counts, so the shares of neighbouring epochs add up exactly
        // and no rounding builds up over a night.
        const TTicks first = ToTicks(hypnogram->FirstEpochStart());
        const TTicks from = ToTicks(s), to = ToTicks(e);
        const std::string& epochs = hypnogram->EpochSequence();
        TTicks excluded = 0, rem = 0, nrem = 0;
        // Starts at the epoch that holds the interval's start, or at the first epoch when the
        // interval begins before it. With 30 s epochs from 0 and an interval from 45 to 100 s, the
        // loop visits epochs 1, 2 and 3.
        for (auto i = static_cast<size_t>(std::max<TTicks>((from - first) / ed, 0)); i < epochs.size(); ++i) {
            // Computed from the index each time, so it stays right wherever the loop starts.
            const TTicks epochStart = first + static_cast<TTicks>(i) * ed;
            if (epochStart >= to)
                break;
            const TSleepStage* stage = SleepStageOfLetter(epochs[i]);
            // The overlap of the interval with this epoch. For 45 to 100 s the parts are 15, 30
            // and 10 s; if epoch 1 is wake, 15 s are excluded and 40 of the 55 s remain as sleep.
            const TTicks part =
                std::max<TTicks>(std::min(to, epochStart + ed) - std::max(from, epochStart), 0);
            if (stage && !stage->Sleep)
                excluded += part;
            else if (stage && stage->REM)
                rem += part;
            else
                nrem += part;
        }
        // Added up over the intervals, since the same position usually comes back several times in
        // a night.
        FBodyPosTimeTST[static_cast<size_t>(column)] +=
            TicksToSeconds(std::max<TTicks>(to - from - excluded, 0));
        // Supine time per state; the other positions' share is the state's time less it.
        if (column == kColSupine) {
            // Finish subtracts this from the state's whole time to get the non-supine time, so no
            // other position needs a sum per state.
            FByState[ssREM].TimeSupine += TicksToSeconds(rem);
            FByState[ssNREM].TimeSupine += TicksToSeconds(nrem);
        }
    }
    // Says whether a position with a column was found in the period. Annotations of an unknown
    // position alone leave it false.
    FPositionScored = !positions.empty();
    AAux.Positions = TSortedTemporalEvents(std::move(positions));
    long double known = 0;
    for (int32_t c = 0; c < kColUnknown; ++c)
        known += FBodyPosTime[static_cast<size_t>(c)];
    // Unknown takes what the annotated positions leave of the period. With 8 h in all, 3 h supine
    // and 4 h left, unknown gets 1 h.
    FBodyPosTime[kColUnknown] = PeriodDuration() - known;
    // Non-supine includes the unknown time: in the same example 7 + 1 - 3 = 5 h. DoCalculate
    // counts events without a known position as non-supine too, so the numerator and denominator
    // of those indices match.
    FBodyPosTime[kColNonSupine] = known + FBodyPosTime[kColUnknown] - FBodyPosTime[kColSupine];
    // This test is weaker than withSleep. When sleep time is known but the epochs could not be
    // placed on the grid, the known sum is 0 and the whole sleep time goes to unknown.
    if (hypnogram && IsPositiveNumber(hypnogram->TST())) {
        long double knownTST = 0;
        for (int32_t c = 0; c < kColUnknown; ++c)
            knownTST += FBodyPosTimeTST[static_cast<size_t>(c)];
        FBodyPosTimeTST[kColUnknown] = hypnogram->TST() - knownTST;
        FBodyPosTimeTST[kColNonSupine] =
            knownTST + FBodyPosTimeTST[kColUnknown] - FBodyPosTimeTST[kColSupine];
    }
}

// An event of a kind's row, with the sums it goes into.
template <class TRows> void AddToRows(TRows& ARows, TAnnotationCode AKind) {
    // A kind raises its own row and then the sums it belongs to. An obstructive hypopnea raises
    // four rows: its own, all events, all hypopneas, and apneas with hypopneas. A RERA raises two,
    // its own and all events.
    ++ARows[static_cast<size_t>(RowOf(AKind))];
    ++ARows[kRowAllEvents];
    if (IsApnea(AKind)) {
        ++ARows[kRowAllApneas];
        ++ARows[kRowApneasHypopneas];
    } else if (IsHypopnea(AKind)) {
        ++ARows[kRowAllHypopneas];
        ++ARows[kRowApneasHypopneas];
    }
}

// Adds one event to a single position column in up to three matrices: the report period, the sleep
// period and sleep time. DoCalculate calls it a second time for an event that is not supine, with
// the combined non-supine column.
void TSleepApneasModule::CountEvent(TAnnotationCode AKind, int32_t AColumn, bool AInTSP, bool AInTST) {
    const auto c = static_cast<size_t>(AColumn);
    auto count = [&](TRespCounts& M) {
        // The matrices are indexed by row first, while AddToRows works on a plain array of rows,
        // so the raised rows are gathered here and then added to the one column.
        std::array<int32_t, kRespRows> column{};
        AddToRows(column, AKind);
        for (size_t r = 0; r < kRespRows; ++r)
            M[r][c] += column[r];
    };
    count(FRespEventCount);
    if (AInTSP)
        count(FRespEventCountTSP);
    if (AInTST)
        count(FRespEventCountTST);
}

// Sorts a hypopnea into at most one of three counters: with desaturation, with arousal, or with
// both. The first two leave out the "both" cases, so the hypopneas with a desaturation are the sum
// of the first and the third. A hypopnea with neither raises none of them.
void TSleepApneasModule::AssociateHypopnea(const TAuxiliary& AAux, long double AOnset, long double AEnd,
                                           bool AArousal, bool AInTST) {
    // Asks the sweep that moves along with the events, so hypopneas must be passed in onset order.
    const bool desaturation =
        AAux.DesaturationSweep->Overlaps(AOnset + kDesatFromOnset, AEnd + kDesatAfterEnd);
    const bool arousal = AArousal;
    if (desaturation && arousal) {
        ++FCntHypopneaDesatArousal;
        if (AInTST)
            ++FCntHypopneaDesatArousalTST;
    } else if (desaturation) {
        ++FCntHypopneaDesat;
        if (AInTST)
            ++FCntHypopneaDesatTST;
    } else if (arousal) {
        ++FCntHypopneaArousal;
        if (AInTST)
            ++FCntHypopneaArousalTST;
    }
}

// Returns false when the base calculation fails or an exception is caught and logged. Results
// filled in before the exception are not cleared here.
bool TSleepApneasModule::DoCalculate() {
    if (!TCustomSleepModule::DoCalculate())
        return false;
    try {
        TAuxiliary aux;
        CollectBodyPositions(aux);
        // Desaturations and arousals are reduced to their onset, so the window searches ask when
        // one begins and not how long it lasts.
        auto instant = [](const TEDFPlusAnnotation& A) {
            return TSortedIntervals::TInterval{A.Onset(), A.Onset()};
        };
        std::vector<TSortedIntervals::TInterval> desaturations, arousals;
        TEDFplusAnnotationListIterator walk =
            PeriodIterator(TEDFplusDesaturationAnnotations::Group().RegExpr());
        // Takes desaturations from whose text a value of 0 or more can be read and that lie wholly
        // in the period.
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext())
            if (TEDFplusDesaturationAnnotations::Group().ToValue(walk.Selected()->UnlinkedText()) >= 0 &&
                WhollyInPeriod(*walk.Selected()))
                desaturations.push_back(instant(*walk.Selected()));
        // The same iterator is used again with a new filter; the loop below starts it afresh with
        // SelectFirst.
        walk.SetRegExprFilterStr(TEDFplusEEGArousalAnnotations::Group().RegExpr() + "|" +
                                 kLMWithArousalExpression);
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext())
            if (WhollyInPeriod(*walk.Selected()))
                arousals.push_back(instant(*walk.Selected()));
        aux.Desaturations = TSortedIntervals(std::move(desaturations));
        aux.Arousals = TSortedIntervals(std::move(arousals));
        // The sweeps are built from the sorted lists, so this has to come after both lists have
        // been filled.
        aux.DesaturationSweep.emplace(aux.Desaturations);
        aux.ArousalSweep.emplace(aux.Arousals);

        const TCustomHypnogramModule* hypnogram = Hypnogram();
        // Becomes true for anything the iterator yields, even if the event is then left out.
        // Without any such annotation Finish does not run, and its indices and position
        // percentages stay NaN.
        bool visited = false;
        for (bool found = Iterator().SelectFirst(); found; found = Iterator().SelectNext()) {
            visited = true;
            const TEDFPlusAnnotation& a = *Iterator().Selected();
            const std::string_view text = a.UnlinkedText();
            const TAnnotationCode kind = TEDFplusApneaAnnotations::Group().Code(text);
            // The second group is asked when the first does not know the text, so an annotation is
            // taken as one or the other and not as both.
            const TAnnotationCode other =
                kind == acNone ? TEDFplusOtherRespirationAnnotations::Group().Code(text) : acNone;
            if (kind == acNone && other == acNone)
                continue;
            // An event that crosses a bound of the period is left out whole, with its reason
            // noted, instead of being clipped as positions are.
            if (!WhollyInPeriod(a)) {
                LeftOut(a, lrAcrossPeriodBound);
                continue;
            }
            const long double onset = a.Onset();
            const long double end = onset + a.Duration();
            const int32_t stage = StageAt(hypnogram, onset);
            // Leaves out an event that both begins and ends in wake. One that begins in wake and
            // ends in sleep is kept for the report period, but it does not count during sleep,
            // since the stage at its onset decides that.
            if (hypnogram && stage == kStageW && StageAt(hypnogram, end) == kStageW) {
                LeftOut(a, lrInWake);
                continue;
            }
            Counted(a);
            // Other respiratory events have their own counters and stop here, so they enter
            // neither the indices nor the duration sums nor FEvents.
            if (other != acNone) {
                ++FOtherRespEventCount[static_cast<size_t>(OtherEventIndex(other))];
                ++FNrOtherRespEvents;
                continue;
            }
            // The row becomes an unsigned index into fixed-size arrays further on, where a
            // negative value would turn into a huge one.
            if (RowOf(kind) < 0 || RowOf(kind) > kRowRERA)
                throw EEDFplusAnalysisException(Format("Unrecognized %s annotation", {"Apnea"}));

            // Stays unknown when no position interval overlaps the event.
            int32_t column = kColUnknown;
            if (const ITemporalEvent position = aux.Positions.FindOverlapping(onset, end))
                column = PositionColumn(static_cast<TAnnotationCode>(
                    static_cast<const TEDFSignalAnalysisDetectedEvent&>(*position).AnnotationType()));
            const bool inTSP = InSleepPeriod(hypnogram, onset);
            // Decided by the stage at the onset alone; wake, unscored and times outside the
            // hypnogram are not sleep.
            const bool inTST = stage != kStageW && stage != kStageUnscored && stage != kStageOutside;
            CountEvent(kind, column, inTSP, inTST);
            // Non-supine is a sum column, so the event is now in two columns. Whoever adds up
            // columns must leave this one out, as the totals in Finish do.
            if (column != kColSupine)
                CountEvent(kind, kColNonSupine, inTSP, inTST);
            // Counts per state take REM and stages 1 to 4, the same stages from which
            // SetStateTimes builds the time they are divided by.
            if (stage == kStageR || (stage >= 1 && stage <= 4)) {
                TStateIndices& state = FByState[stage == kStageR ? ssREM : ssNREM];
                AddToRows(state.Counts, kind);
                // An event of unknown position goes to non-supine here, in step with the
                // non-supine time, which is the state's time less the supine time.
                if (IsApnea(kind) || IsHypopnea(kind))
                    ++(column == kColSupine ? state.CountSupine : state.CountNonSupine);
            }

            const long double duration = a.Duration();
            // Asked for each kind of event, because the answer is stored with the event as well as
            // used for hypopneas.
            const bool arousal = aux.ArousalSweep->Overlaps(end - kArousalAroundEnd, end + kArousalAroundEnd);
            FEvents.push_back({onset, duration, kind, column, stage, inTST, arousal});
            FAll.Add(duration);
            if (IsApnea(kind)) {
                FApnea.Add(duration);
                FApneaHypopnea.Add(duration);
            } else if (IsHypopnea(kind)) {
                AssociateHypopnea(aux, onset, end, arousal, inTST);
                FHypopnea.Add(duration);
                FApneaHypopnea.Add(duration);
            } else {
                FRERA.Add(duration);
            }
            // First and last are onsets of counted events. The last one is simply overwritten,
            // which relies on the events coming in onset order.
            if (std::isnan(FTfirst))
                FTfirst = onset;
            FTlast = onset;
        }
        // The time in each state is the hypnogram's, whatever the events.
        SetStateTimes();
        if (visited)
            Finish();
        // Runs even when nothing was scored, so that the monitoring time is known; the flag then
        // holds back the rates.
        CountOverMonitoringTime(visited);
        return true;
    } catch (const std::exception& e) {
        LogException(e, "DoCalculate");
        return false;
    }
}

// Turns the finished counts into totals, means, indices and percentages. It needs the position
// times from CollectBodyPositions, the state times and the complete count matrices, and it adds
// into the totals, so it may run once per reset.
void TSleepApneasModule::Finish() {
    // Sums the single positions with unknown and stops before the non-supine column, which would
    // count those events twice.
    for (size_t r = 0; r < kRespRows; ++r)
        for (size_t c = 0; c <= kColUnknown; ++c) {
            FRespEventAllPos[r] += FRespEventCount[r][c];
            FRespEventAllPosTSP[r] += FRespEventCountTSP[r][c];
            FRespEventAllPosTST[r] += FRespEventCountTST[r][c];
        }
    const TRespRowTotals& total = FRespEventAllPos;
    FAll.Finish(total[kRowAllEvents]);
    FApnea.Finish(total[kRowAllApneas]);
    FHypopnea.Finish(total[kRowAllHypopneas]);
    // Weighs each event equally instead of averaging two means: 3 apneas of 60 s in total and 2
    // hypopneas of 40 s in total give 100 / 5 = 20 s.
    if (total[kRowApneasHypopneas] > 0)
        FApneaHypopnea.Mean = (FApnea.Total + FHypopnea.Total) / total[kRowApneasHypopneas];
    FRERA.Finish(total[kRowRERA]);

    // The ten indices of a reference period and the three central shares, from its row totals.
    struct TIndexSet {
        // A null pointer marks an index that is not kept for that reference period; the lambda
        // below skips it.
        long double *OAI, *CAI, *MAI, *AI, *OHI, *CHI, *HI, *RERAI, *AHI, *RDI;
    };
    // The row numbers are literal here: 0 to 7 are the kinds in code order, 8 all apneas, 9 all
    // hypopneas, 10 both together and 11 all events. A change to the row order must be carried
    // over here and into the answer tables.
    auto indices = [](const TRespRowTotals& ATotals, long double ASeconds, const TIndexSet& AOut) {
        const std::pair<long double*, int32_t> rows[] = {
            {AOut.OAI, 0}, {AOut.CAI, 1}, {AOut.MAI, 2},   {AOut.AI, 8},   {AOut.OHI, 4},
            {AOut.CHI, 5}, {AOut.HI, 9},  {AOut.RERAI, 7}, {AOut.AHI, 10}, {AOut.RDI, 11}};
        for (const auto& [out, row] : rows)
            if (out)
                *out = EventsPerHour(ATotals[static_cast<size_t>(row)], ASeconds);
    };
    // With 2 central of 8 apneas and 1 central of 12 hypopneas the shares are 0.25, about 0.083,
    // and 3 / 20 = 0.15 for both together.
    auto shares = [](const TRespRowTotals& ATotals, long double& AApnea, long double& AHypopnea,
                     long double& ABoth) {
        AApnea = Share(ATotals[1], ATotals[kRowAllApneas]);
        AHypopnea = Share(ATotals[5], ATotals[kRowAllHypopneas]);
        ABoth = Share(ATotals[1] + ATotals[5], ATotals[kRowApneasHypopneas]);
    };
    // Obstructive: obstructive and mixed apneas and obstructive hypopneas; central: central apneas and
    // hypopneas (rows as the codes run).
    auto obstructive = [](const TRespRowTotals& ATotals) { return ATotals[0] + ATotals[2] + ATotals[4]; };
    // Rows 3 and 6, the apneas and hypopneas without a stated type, enter neither this sum nor the
    // obstructive one. The obstructive and central indices can therefore add up to less than the
    // apnea-hypopnea index.
    auto central = [](const TRespRowTotals& ATotals) { return ATotals[1] + ATotals[5]; };
    const long double report = PeriodDuration();
    FOAHIreport = EventsPerHour(obstructive(total), report);
    FCAHIreport = EventsPerHour(central(total), report);
    if (report > 0) {
        indices(total, report,
                {&FOAIreport, &FCAIreport, &FMAIreport, &FAIreport, &FOHIreport, &FCHIreport, &FHIreport,
                 &FRERAIreport, &FAHIreport, &FRDIreport});
        shares(total, FRatio_ApneaCentral_report, FRatio_HypCentral_report, FRatio_ApHypCentral_report);
    }
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    // Just four indices are kept for the sleep period, so the other pointers are null.
    if (hypnogram && IsPositiveNumber(hypnogram->TSP()))
        indices(FRespEventAllPosTSP, hypnogram->TSP(),
                {nullptr, nullptr, nullptr, &FAItsp, nullptr, nullptr, &FHItsp, nullptr, &FAHItsp, &FRDItsp});
    if (hypnogram && IsPositiveNumber(hypnogram->TST())) {
        FOAHItst = EventsPerHour(obstructive(FRespEventAllPosTST), hypnogram->TST());
        FCAHItst = EventsPerHour(central(FRespEventAllPosTST), hypnogram->TST());
        indices(FRespEventAllPosTST, hypnogram->TST(),
                {&FOAItst, &FCAItst, &FMAItst, &FAItst, &FOHItst, &FCHItst, &FHItst, &FRERAItst, &FAHItst,
                 &FRDItst});
        shares(FRespEventAllPosTST, FRatio_ApneaCentral_tst, FRatio_HypCentral_tst, FRatio_ApHypCentral_tst);
    }
    if (hypnogram && hypnogram->EpochDuration() > 0) {
        for (TStateIndices& state : FByState) {
            // A night without REM, for instance, leaves the REM indices as they were reset.
            if (!IsPositiveNumber(state.Time))
                continue;
            indices(state.Counts, state.Time,
                    {&state.OAI, &state.CAI, nullptr, nullptr, nullptr, nullptr, &state.HI, nullptr,
                     &state.AHI, &state.RDI});
            // Needs TimeSupine from CollectBodyPositions, which was added up over the same epochs.
            state.TimeNonSupine = state.Time - state.TimeSupine;
            if (IsPositiveNumber(state.TimeSupine))
                state.AHISupine = EventsPerHour(state.CountSupine, state.TimeSupine);
            if (IsPositiveNumber(state.TimeNonSupine))
                state.AHINonSupine = EventsPerHour(state.CountNonSupine, state.TimeNonSupine);
        }
    }
    // The scored span runs from the first to the last onset and needs two different onsets. Ten
    // events between 3600 and 10800 s give 10 in 2 h, or 5 per hour; a single event leaves these
    // indices NaN.
    if (TimeBefore(FTfirst, FTlast))
        indices(total, TimeSpan(FTfirst, FTlast),
                {nullptr, nullptr, nullptr, &FAIscore, nullptr, nullptr, &FHIscore, nullptr, &FAHIscore,
                 &FRDIscore});

    // Per position, over the report period and during sleep.
    auto positions = [](const TRespCounts& ACounts, const TPosValues& ATime, TRespRowValues& ASupine,
                        TRespRowValues& ANonSupine, TPosValues& AAHI, long double& ARatio) {
        // Without time in a position its indices stay NaN, also when an event was counted there.
        if (IsPositiveNumber(ATime[kColSupine])) {
            for (size_t r = 0; r < kRespRows; ++r)
                ASupine[r] = EventsPerHour(ACounts[r][kColSupine], ATime[kColSupine]);
            AAHI[kColSupine] = ASupine[kRowApneasHypopneas];
        }
        // The single positions get the apnea-hypopnea index alone, not one index per row, and the
        // unknown column is passed over.
        for (size_t c = 1; c < kColUnknown; ++c)
            if (IsPositiveNumber(ATime[c]))
                AAHI[c] = EventsPerHour(ACounts[kRowApneasHypopneas][c], ATime[c]);
        if (IsPositiveNumber(ATime[kColNonSupine])) {
            for (size_t r = 0; r < kRespRows; ++r)
                ANonSupine[r] = EventsPerHour(ACounts[r][kColNonSupine], ATime[kColNonSupine]);
            AAHI[kColNonSupine] = ANonSupine[kRowApneasHypopneas];
        }
        // A non-supine index of 0 would mean dividing by zero, so the ratio then stays NaN. It is
        // NaN as well when there was no supine time, because the supine index is then NaN itself.
        // 20 supine against 10 non-supine gives 2.
        if (IsPositiveNumber(AAHI[kColNonSupine]))
            ARatio = AAHI[kColSupine] / AAHI[kColNonSupine];
    };
    positions(FRespEventCount, FBodyPosTime, FRespEventSupIndx, FRespEventNoSupIndx, FAHIBodyPos,
              FAHI_Supine_NonSupine_Ratio);
    positions(FRespEventCountTST, FBodyPosTimeTST, FRespEventSupIndxTST, FRespEventNoSupIndxTST,
              FAHIBodyPosTST, FAHI_Supine_NonSupine_Ratio_tst);

    // Unknown is included, so the shares are of the whole period or the whole sleep time and not
    // just of the annotated part.
    for (size_t c = 0; c <= kColUnknown; ++c) {
        if (report > 0)
            FBodyPosPercentage[c] = FBodyPosTime[c] * 100 / report;
        if (hypnogram && IsPositiveNumber(hypnogram->TST()))
            FBodyPosTSTPercentage[c] = FBodyPosTimeTST[c] * 100 / hypnogram->TST();
    }
}

// AScored tells whether respiratory annotations were met. Without them the gaps and the monitoring
// time are still set, but the three rates stay NaN.
void TSleepApneasModule::CountOverMonitoringTime(bool AScored) {
    // The excluded spans clipped to the period, merged, in ticks.
    std::vector<std::pair<TTicks, TTicks>> spans;
    // With no exclusion expression, or with period bounds that are off the tick grid, nothing is
    // excluded and the monitoring time is the whole period.
    if (!FMonitoringExclusions.empty() && OnTimeGrid(Tstart()) && OnTimeGrid(Tend())) {
        const TTicks from = ToTicks(Tstart()), to = ToTicks(Tend());
        TEDFplusAnnotationListIterator walk = PeriodIterator(FMonitoringExclusions);
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            const TEDFPlusAnnotation& a = *walk.Selected();
            if (!OnTimeGrid(a.Onset()) || !OnTimeGrid(a.TemporalEnd()))
                continue;
            Counted(a);
            // Clipping may leave nothing, in which case the start is not before the end and the
            // span is dropped.
            const TTicks start = std::max(ToTicks(a.Onset()), from),
                         end = std::min(ToTicks(a.TemporalEnd()), to);
            if (start < end)
                spans.emplace_back(start, end);
        }
    }
    // Sorting by start is what lets the merge below compare each span with the last gap alone.
    std::sort(spans.begin(), spans.end());
    // Joins spans that overlap or touch, so shared time is taken off once. 100 to 200, 150 to 250
    // and 250 to 300 become a single gap of 200 instead of three that sum to 250. The result is
    // sorted and disjoint, as InMonitoringGap requires.
    for (const auto& span : spans)
        if (!FMonitoringGaps.empty() && span.first <= FMonitoringGaps.back().second)
            FMonitoringGaps.back().second = std::max(FMonitoringGaps.back().second, span.second);
        else
            FMonitoringGaps.push_back(span);
    TTicks excluded = 0;
    for (const auto& [start, end] : FMonitoringGaps)
        excluded += end - start;
    FMonitoringTime = TimeSpan(Tstart(), Tend()) - TicksToSeconds(excluded);
    if (!AScored)
        return;
    int32_t apneas = 0, hypopneas = 0;
    // FEvents holds the counted events, so those left out in wake or across a bound are missing
    // here too, while events during a scored wake onset that end in sleep take part.
    for (const TRespiratoryEvent& event : FEvents) {
        // An event whose onset lies in an excluded span is dropped along with that time, which
        // keeps numerator and denominator on the same basis.
        if (InMonitoringGap(event.Onset))
            continue;
        apneas += IsApnea(event.Kind) ? 1 : 0;
        hypopneas += IsHypopnea(event.Kind) ? 1 : 0;
    }
    // RERAs are in neither counter and do not raise this index.
    FREI = EventsPerHour(apneas + hypopneas, FMonitoringTime);
    FAIMonitoring = EventsPerHour(apneas, FMonitoringTime);
    FHIMonitoring = EventsPerHour(hypopneas, FMonitoringTime);
}

// Binary search over FMonitoringGaps; it needs the sorted, disjoint gaps that
// CountOverMonitoringTime has just built. An onset off the tick grid counts as outside.
bool TSleepApneasModule::InMonitoringGap(long double AOnset) const {
    if (FMonitoringGaps.empty() || !OnTimeGrid(AOnset))
        return false;
    const TTicks onset = ToTicks(AOnset);
    // The first span that ends after the onset; the onset is in it when the span starts on or before it.
    const auto span =
        std::upper_bound(FMonitoringGaps.begin(), FMonitoringGaps.end(), onset,
                         [](TTicks AValue, const auto& ASpan) { return AValue < ASpan.second; });
    // Gaps include their start but not their end. With gaps 100 to 200 and 300 to 400, an onset at
    // 100 is inside, while one at 200 finds the second gap, which starts later, and is outside.
    return span != FMonitoringGaps.end() && span->first <= onset;
}

// Without a hypnogram, or with an epoch length that is not above zero, the times keep their reset
// value and Finish computes no state indices.
void TSleepApneasModule::SetStateTimes() {
    const TCustomHypnogramModule* hypnogram = Hypnogram();
    if (hypnogram == nullptr || !(hypnogram->EpochDuration() > 0))
        return;
    const TStageCounts& epochs = hypnogram->CntStages();
    const long double ed = hypnogram->EpochDuration();
    // Whole epochs times their length: 180 REM epochs of 30 s are 5400 s. Just Time is set, so the
    // supine time collected earlier is kept.
    FByState[ssREM].Time = epochs[kStageR] * ed;
    FByState[ssNREM].Time = (epochs[1] + epochs[2] + epochs[3] + epochs[4]) * ed;
}

// Adds to the descriptions of the base class, whose return value is not looked at; this method
// answers true in any case.
bool TSleepApneasModule::DoGetParameterDescriptions(TStringList& AList) {
    TCustomSleepModule::DoGetParameterDescriptions(AList);
    AList.SetValues("AHI",
                    "Apnea-hypopnea index: apneas and hypopneas per hour of sleep; an event counts during "
                    "sleep by the stage of the epoch of its onset");
    AList.SetValues("RDI", "Respiratory disturbance index: apneas, hypopneas and RERAs per hour of sleep");
    AList.SetValues("OAHI, CAHI",
                    "Obstructive (obstructive and mixed apneas, obstructive hypopneas) and central "
                    "(central apneas and hypopneas) events per hour of sleep");
    AList.SetValues("REI",
                    "Respiratory event index of a home test: apneas and hypopneas per hour of monitoring "
                    "time (the period less the spans of artifact annotations)");
    AList.SetValues("Severity",
                    "For adults, from the AHI: under 5 normal, 5 to under 15 mild, 15 to under 30 "
                    "moderate, 30 and over severe");
    AList.SetValues("AHI REM/NREM",
                    "Apneas and hypopneas per hour of REM or of NREM sleep (stages 1 to 4); an "
                    "event counts in the stage of the epoch of its onset");
    return true;
}

// Writes the results into the respiratory category and calculates nothing itself. The answers
// appear in the order of the tables below, so a new one belongs at the end if stored files are to
// keep their order.
bool TSleepApneasModule::DoGetAnalysisResults() {
    if (!TCustomSleepModule::DoGetAnalysisResults())
        return false;
    TXMLNode category = FindOrAddCategory("PSG_Respiratory");
    if (category == nullptr)
        return false;
    // Listing the answers works without a calculation, as the ids are what matters then; otherwise
    // missing results are an error.
    if (!FAllocated && !ListingAnswers())
        throw EEDFplusAnalysisException("Apnea data not analysed");

    const TRespRowTotals& total = FRespEventAllPos;
    const TRespRowTotals& tst = FRespEventAllPosTST;
    // Rows 3 and 6 are the apneas and hypopneas without a stated type, while 8 and 9 are the sums
    // over their types. The two must not be mixed up when an id is added.
    const std::pair<const char*, int64_t> counts[] = {
        {"20140214_PSGResp_Count", total[11]},
        {"20140214_PSGResp_Count_Obstructive", total[0]},
        {"20140214_PSGResp_Count_Central", total[1]},
        {"20140214_PSGResp_Count_Mixed", total[2]},
        {"20140214_PSGResp_Count_Apnea", total[3]},
        {"20140214_PSGResp_Count_AllApnea", total[8]},
        {"20140214_PSGResp_Count_ApneaHypopnea", total[10]},
        {"20171201_PSGResp_Count_HypObstructive", total[4]},
        {"20171201_PSGResp_Count_HypCentral", total[5]},
        {"20140214_PSGResp_Count_Hypopnea", total[6]},
        {"20171201_PSGResp_Count_AllHypopnea", total[9]},
        {"20140214_PSGResp_Count_RERA", total[7]},
        {"20151201_PSGResp_Count_tst", tst[11]},
        {"20151201_PSGResp_Count_Obstructive_tst", tst[0]},
        {"20151201_PSGResp_Count_Central_tst", tst[1]},
        {"20151201_PSGResp_Count_Mixed_tst", tst[2]},
        {"20151201_PSGResp_Count_Apnea_tst", tst[3]},
        {"20151201_PSGResp_Count_AllApnea_tst", tst[8]},
        {"20151201_PSGResp_Count_ApneaHypopnea_tst", tst[10]},
        {"20171201_PSGResp_Count_HypObstructive_tst", tst[4]},
        {"20171201_PSGResp_Count_HypCentral_tst", tst[5]},
        {"20151201_PSGResp_Count_Hypopnea_tst", tst[6]},
        {"20171201_PSGResp_Count_AllHypopnea_tst", tst[9]},
        {"20151201_PSGResp_Count_RERA_tst", tst[7]},
        {"20150925_PSGResp_Count_HypDesat", FCntHypopneaDesat},
        {"20150925_PSGResp_Count_HypAr", FCntHypopneaArousal},
        {"20150925_PSGResp_Count_HypArDesat", FCntHypopneaDesatArousal},
        {"20150925_PSGResp_Count_HypDesat_tst", FCntHypopneaDesatTST},
        {"20150925_PSGResp_Count_HypAr_tst", FCntHypopneaArousalTST},
        {"20150925_PSGResp_Count_HypArDesat_tst", FCntHypopneaDesatArousalTST},
        {"20140214_PSGResp_Count_Hypoventilation", FOtherRespEventCount[1]},
        {"20140214_PSGResp_Count_CSBreathing", FOtherRespEventCount[0]},
        {"20140214_PSGResp_Count_PeriodicBreathing", FOtherRespEventCount[2]},
    };
    for (const auto& [id, value] : counts)
        SetAnswerInteger(category, id, value);
    const std::pair<const char*, int32_t> percentages[] = {
        {"20140214_PSGResp_Percentage_Obstructive", 0}, {"20140214_PSGResp_Percentage_Central", 1},
        {"20140214_PSGResp_Percentage_Mixed", 2},       {"20140214_PSGResp_Percentage_Apnea", 3},
        {"20140214_PSGResp_Percentage_AllApnea", 8},    {"20171201_PSGResp_Percentage_HypObstructive", 4},
        {"20171201_PSGResp_Percentage_HypCentral", 5},  {"20140214_PSGResp_Percentage_Hypopnea", 6},
        {"20171201_PSGResp_Percentage_AllHypopnea", 9}, {"20140214_PSGResp_Percentage_RERA", 7}};
    // Shares of all events, RERAs included: 5 of 40 is 12.5. The rows for all apneas and all
    // hypopneas repeat the single types, so the list adds up to more than 100 when such events
    // exist.
    for (const auto& [id, row] : percentages) {
        const int32_t count = total[static_cast<size_t>(row)];
        // Without events the answer is a plain 0 written as an integer, which also avoids the
        // division by zero.
        if (total[kRowAllEvents] < 1)
            SetAnswerInteger(category, id, 0);
        else
            SetAnswerFloat(category, id, count < 1 ? 0 : count * 100.0L / total[kRowAllEvents]);
    }

    const std::pair<const char*, const TDurationStatistic*> durations[] = {
        {"20140214_PSGResp_", &FAll},
        {"20140214_PSGResp_Apnea_", &FApnea},
        {"20140214_PSGResp_Hypopnea_", &FHypopnea},
        {"20140214_PSGResp_ApneaHypopnea_", &FApneaHypopnea},
        {"20140214_PSGResp_RERA_", &FRERA}};
    // Each prefix yields four answers, so the ids are put together here instead of being listed in
    // full.
    for (const auto& [prefix, statistic] : durations) {
        const std::string p = prefix;
        SetAnswerFloat(category, p + "TotalDuration", statistic->Total);
        SetAnswerFloat(category, p + "MinDuration", statistic->Min);
        SetAnswerFloat(category, p + "MaxDuration", statistic->Max);
        SetAnswerFloat(category, p + "MeanDuration", statistic->Mean);
    }

    // The position values use the literal columns of PositionColumn: 0 supine, 1 prone, 2 right
    // and 3 left. "Other" adds column 4 to the unknown column, so it is NaN when the percentages
    // were not computed.
    const std::pair<const char*, long double> floats[] = {
        {"20140214_PSGResp_AItsp", FAItsp},
        {"20140214_PSGResp_AItst", FAItst},
        {"20140214_PSGResp_AIscore", FAIscore},
        {"20140214_PSGResp_AIreport", FAIreport},
        {"20140214_PSGResp_HItsp", FHItsp},
        {"20140214_PSGResp_HItst", FHItst},
        {"20140214_PSGResp_HIscore", FHIscore},
        {"20140214_PSGResp_HIreport", FHIreport},
        {"20171201_PSGResp_OHIreport", FOHIreport},
        {"20171201_PSGResp_OHItst", FOHItst},
        {"20171201_PSGResp_CHIreport", FCHIreport},
        {"20171201_PSGResp_CHItst", FCHItst},
        {"20140214_PSGResp_AHIreport", FAHIreport},
        {"20140214_PSGResp_AHItsp", FAHItsp},
        {"20140214_PSGResp_AHItst", FAHItst},
        {"20140214_PSGResp_AHIscore", FAHIscore},
        {"20140214_PSGResp_RDIreport", FRDIreport},
        {"20140214_PSGResp_RDItsp", FRDItsp},
        {"20140214_PSGResp_RDItst", FRDItst},
        {"20140214_PSGResp_RDIscore", FRDIscore},
        {"20151201_PSGResp_OAIreport", FOAIreport},
        {"20151201_PSGResp_OAItst", FOAItst},
        {"20151201_PSGResp_CAIreport", FCAIreport},
        {"20151201_PSGResp_CAItst", FCAItst},
        {"20151201_PSGResp_MAIreport", FMAIreport},
        {"20151201_PSGResp_MAItst", FMAItst},
        {"20151201_PSGResp_RERAIreport", FRERAIreport},
        {"20151201_PSGResp_RERAItst", FRERAItst},
        {"20171201_PSGResp_RCent_Apnea_tst", FRatio_ApneaCentral_tst},
        {"20171201_PSGResp_RCent_Hypopnea_tst", FRatio_HypCentral_tst},
        {"20171201_PSGResp_RCent_ApHyp_tst", FRatio_ApHypCentral_tst},
        {"20171201_PSGResp_RCent_Apnea_report", FRatio_ApneaCentral_report},
        {"20171201_PSGResp_RCent_Hypopnea_report", FRatio_HypCentral_report},
        {"20171201_PSGResp_RCent_ApHyp_report", FRatio_ApHypCentral_report},
        {"20151201_PSGResp_AHI_Left_tst", FAHIBodyPosTST[3]},
        {"20151201_PSGResp_AHI_Right_tst", FAHIBodyPosTST[2]},
        {"20151201_PSGResp_AHI_Prone_tst", FAHIBodyPosTST[1]},
        {"20151201_PSGPos_PercentLeft_tst", FBodyPosTSTPercentage[3]},
        {"20151201_PSGPos_PercentRight_tst", FBodyPosTSTPercentage[2]},
        {"20151201_PSGPos_PercentSupine_tst", FBodyPosTSTPercentage[0]},
        {"20151201_PSGPos_PercentProne_tst", FBodyPosTSTPercentage[1]},
        {"20151201_PSGPos_PercentOther_tst", FBodyPosTSTPercentage[5] + FBodyPosTSTPercentage[4]},
        {"20151201_PSGResp_AHI_SupineNS_Ratio_tst", FAHI_Supine_NonSupine_Ratio_tst},
        {"20151201_PSGResp_AHI_Left", FAHIBodyPos[3]},
        {"20151201_PSGResp_AHI_Right", FAHIBodyPos[2]},
        {"20151201_PSGResp_AHI_Prone", FAHIBodyPos[1]},
        {"20151201_PSGPos_PercentLeft", FBodyPosPercentage[3]},
        {"20151201_PSGPos_PercentRight", FBodyPosPercentage[2]},
        {"20151201_PSGPos_PercentSupine", FBodyPosPercentage[0]},
        {"20151201_PSGPos_PercentProne", FBodyPosPercentage[1]},
        {"20151201_PSGPos_PercentOther", FBodyPosPercentage[5] + FBodyPosPercentage[4]},
        {"20151201_PSGResp_AHI_SupineNS_Ratio", FAHI_Supine_NonSupine_Ratio},
    };
    for (const auto& [id, value] : floats)
        SetAnswerFloat(category, id, value);
    WritePositionFamilies(category);
    // By sleep state (ours), after the catalogue's answers so stored files keep their order.
    for (const TSleepState state : {ssREM, ssNREM}) {
        // Both states write the same ids apart from the suffix, REM first.
        const TStateIndices& s = FByState[state];
        const std::string suffix = state == ssREM ? "_REM" : "_NREM";
        SetAnswerInteger(category, "20261216_PSGResp_Count_ApneaHypopnea" + suffix,
                         s.Counts[kRowApneasHypopneas]);
        SetAnswerFloat(category, "20261216_PSGResp_Time" + suffix, s.Time);
        const std::pair<const char*, long double> indices[] = {
            {"20261216_PSGResp_AHI", s.AHI},
            {"20261216_PSGResp_RDI", s.RDI},
            {"20261216_PSGResp_OAI", s.OAI},
            {"20261216_PSGResp_CAI", s.CAI},
            {"20261216_PSGResp_HI", s.HI},
            {"20261216_PSGResp_AHISupine", s.AHISupine},
            {"20261216_PSGResp_AHINonSupine", s.AHINonSupine}};
        for (const auto& [id, value] : indices)
            SetAnswerFloat(category, id + suffix, value);
    }
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, long double>>{
             {"20261216_PSGResp_OAHIreport", FOAHIreport},
             {"20261216_PSGResp_OAHItst", FOAHItst},
             {"20261216_PSGResp_CAHIreport", FCAHIreport},
             {"20261216_PSGResp_CAHItst", FCAHItst},
             {"20261216_PSGResp_MonitoringTime", FMonitoringTime},
             {"20261216_PSGResp_REI", FREI},
             {"20261216_PSGResp_AIMonitoring", FAIMonitoring},
             {"20261216_PSGResp_HIMonitoring", FHIMonitoring}})
        SetAnswerFloat(category, id, value);
    // Lets a reader of the results tell a recording without scored positions, where the time is
    // all unknown, from one with them.
    SetAnswerString(category, "20261216_PSGPos_Scored", FPositionScored ? "Y" : "N");
    return true;
}

namespace {

// The eight ids of a row: supine count, index (sleep, report), then the same non-supine.
struct TPositionFamily {
    // The row in the count matrices and also the key by which FamilyOf finds the entry, so the
    // order of the table itself does not matter.
    int32_t Row;
    const char* SupCountTST;
    const char* SupCount;
    const char* SupIndexTST;
    const char* SupIndex;
    const char* NoSupCountTST;
    const char* NoSupCount;
    const char* NoSupIndexTST;
    const char* NoSupIndex;
};

// One entry for each row that is reported by position. Row 3, the apneas without a stated type,
// has none and so must not appear in the orders below.
constexpr TPositionFamily kFamilies[] = {
    {0, "20151201_PSGResp_Count_OAsup_tst", "20151201_PSGResp_Count_OAsup", "20151201_PSGResp_OAIsup_tst",
     "20151201_PSGResp_OAIsup", "20151201_PSGResp_Count_OAnosup_tst", "20151201_PSGResp_Count_OAnosup",
     "20151201_PSGResp_OAInosup_tst", "20151201_PSGResp_OAInosup"},
    {1, "20151201_PSGResp_Count_CAsup_tst", "20151201_PSGResp_Count_CAsup", "20151201_PSGResp_CAIsup_tst",
     "20151201_PSGResp_CAIsup", "20151201_PSGResp_Count_CAnosup_tst", "20151201_PSGResp_Count_CAnosup",
     "20151201_PSGResp_CAInosup_tst", "20151201_PSGResp_CAInosup"},
    {2, "20151201_PSGResp_Count_MAsup_tst", "20151201_PSGResp_Count_MAsup", "20151201_PSGResp_MAIsup_tst",
     "20151201_PSGResp_MAIsup", "20151201_PSGResp_Count_MAnosup_tst", "20151201_PSGResp_Count_MAnosup",
     "20151201_PSGResp_MAInosup_tst", "20151201_PSGResp_MAInosup"},
    {4, "20171201_PSGResp_Count_OHsup_tst", "20171201_PSGResp_Count_OHsup", "20171201_PSGResp_OHIsup_tst",
     "20171201_PSGResp_OHIsup", "20171201_PSGResp_Count_OHnosup_tst", "20171201_PSGResp_Count_OHnosup",
     "20171201_PSGResp_OHInosup_tst", "20171201_PSGResp_OHInosup"},
    {5, "20171201_PSGResp_Count_CHsup_tst", "20171201_PSGResp_Count_CHsup", "20171201_PSGResp_CHIsup_tst",
     "20171201_PSGResp_CHIsup", "20171201_PSGResp_Count_CHnosup_tst", "20171201_PSGResp_Count_CHnosup",
     "20171201_PSGResp_CHInosup_tst", "20171201_PSGResp_CHInosup"},
    {6, "20151201_PSGResp_Count_Hsup_tst", "20151201_PSGResp_Count_Hsup", "20151201_PSGResp_HIsup_tst",
     "20151201_PSGResp_HIsup", "20151201_PSGResp_Count_Hnosup_tst", "20151201_PSGResp_Count_Hnosup",
     "20151201_PSGResp_HInosup_tst", "20151201_PSGResp_HInosup"},
    {9, "20171201_PSGResp_Count_Hallsup_tst", "20171201_PSGResp_Count_Hallsup",
     "20171201_PSGResp_HIallsup_tst", "20171201_PSGResp_HIallsup", "20171201_PSGResp_Count_Hallnosup_tst",
     "20171201_PSGResp_Count_Hallnosup", "20171201_PSGResp_HIallnosup_tst", "20171201_PSGResp_HIallnosup"},
    {7, "20151201_PSGResp_Count_RERAsup_tst", "20151201_PSGResp_Count_RERAsup",
     "20151201_PSGResp_RERAIsup_tst", "20151201_PSGResp_RERAIsup", "20151201_PSGResp_Count_RERAnosup_tst",
     "20151201_PSGResp_Count_RERAnosup", "20151201_PSGResp_RERAInosup_tst", "20151201_PSGResp_RERAInosup"},
    {8, "20151201_PSGResp_Count_Asup_tst", "20151201_PSGResp_Count_Asup", "20151201_PSGResp_AIsup_tst",
     "20151201_PSGResp_AIsup", "20151201_PSGResp_Count_Anosup_tst", "20151201_PSGResp_Count_Anosup",
     "20151201_PSGResp_AInosup_tst", "20151201_PSGResp_AInosup"},
    {10, "20151201_PSGResp_Count_AHsup_tst", "20151201_PSGResp_Count_AHsup",
     "20151201_PSGResp_AHI_Supine_tst", "20151201_PSGResp_AHI_Supine", "20151201_PSGResp_Count_AHnosup_tst",
     "20151201_PSGResp_Count_AHnosup", "20151201_PSGResp_AHI_NonSupine_tst",
     "20151201_PSGResp_AHI_NonSupine"},
    {11, "20151201_PSGResp_Count_ALLsup_tst", "20151201_PSGResp_Count_ALLsup", "20151201_PSGResp_ALLsup_tst",
     "20151201_PSGResp_ALLsup", "20151201_PSGResp_Count_ALLnosup_tst", "20151201_PSGResp_Count_ALLnosup",
     "20151201_PSGResp_ALLnosup_tst", "20151201_PSGResp_ALLnosup"},
};

const TPositionFamily& FamilyOf(int32_t ARow) {
    for (const TPositionFamily& family : kFamilies)
        if (family.Row == ARow)
            return family;
    // Reached when a row in one of the orders has no entry in kFamilies, which is a mistake in the
    // tables and not in the data.
    HP_ASSERT_FAIL(kAssertInvalidParameters);
}

// The row orders of the eight blocks, as stored files have them.
constexpr int32_t kOrderA[] = {0, 1, 2, 4, 5, 6, 9, 7, 8, 10, 11};
// Differs from kOrderA in row 9, which comes after 8 here instead of after 6.
constexpr int32_t kOrderB[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11};
// Differs from kOrderB in row 2, which moves behind rows 4 and 5. The three orders hold the same
// eleven rows, so each block writes one complete set.
constexpr int32_t kOrderC[] = {0, 1, 4, 5, 2, 6, 7, 8, 9, 10, 11};

} // namespace

// Writes eight blocks of eleven answers, the supine ones first. Counts come straight from the
// matrices and indices from the values Finish computed, which are NaN where there was no time in
// the position. Each block must keep its own order, even where two look alike.
void TSleepApneasModule::WritePositionFamilies(TXMLNode ACategory) {
    for (const int32_t r : kOrderA)
        SetAnswerInteger(ACategory, FamilyOf(r).SupCountTST,
                         FRespEventCountTST[static_cast<size_t>(r)][kColSupine]);
    for (const int32_t r : kOrderB)
        SetAnswerInteger(ACategory, FamilyOf(r).SupCount,
                         FRespEventCount[static_cast<size_t>(r)][kColSupine]);
    for (const int32_t r : kOrderB)
        SetAnswerFloat(ACategory, FamilyOf(r).SupIndexTST, FRespEventSupIndxTST[static_cast<size_t>(r)]);
    for (const int32_t r : kOrderC)
        SetAnswerFloat(ACategory, FamilyOf(r).SupIndex, FRespEventSupIndx[static_cast<size_t>(r)]);
    for (const int32_t r : kOrderC)
        SetAnswerInteger(ACategory, FamilyOf(r).NoSupCountTST,
                         FRespEventCountTST[static_cast<size_t>(r)][kColNonSupine]);
    for (const int32_t r : kOrderC)
        SetAnswerInteger(ACategory, FamilyOf(r).NoSupCount,
                         FRespEventCount[static_cast<size_t>(r)][kColNonSupine]);
    for (const int32_t r : kOrderB)
        SetAnswerFloat(ACategory, FamilyOf(r).NoSupIndexTST, FRespEventNoSupIndxTST[static_cast<size_t>(r)]);
    for (const int32_t r : kOrderB)
        SetAnswerFloat(ACategory, FamilyOf(r).NoSupIndex, FRespEventNoSupIndx[static_cast<size_t>(r)]);
}

} // namespace hypnova

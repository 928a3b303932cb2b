/*
 * Reduces two analysed scorings of one night to plain data, compares them, and lays the result out
 * as table rows, answers XML and an SVG plot. ScoringOf reads an analysis into a TScoring,
 * CompareScorings puts two of those on one clock and yields a TPairComparison, and the output
 * functions below work from such pairs without going back to the analyses. Columns() and
 * ComparisonRow() describe the pairs table separately and are tied by position alone, so a change
 * to one needs the same change at the same place in the other. Missing numbers travel as NaN and
 * become empty cells at the end.
 */
#include "app/ScoringComparison.h"

#include <algorithm>
#include <cmath>

#include "analysis/EDFplusAnalysisBase.h"
#include "analysis/sleep/HypnovaAnalysis.h"
#include "annotations/EDFplusAnnotations.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "edf/HPDateTime.h"
#include "xml/XML.h"

namespace hypnova {

// The position in this list is the figure's identity elsewhere: it indexes TScoring::Figures,
// FiguresA and FiguresB, orders the figure columns and the summary rows, and is what
// BlandAltmanSVG takes as AFigure. The unit is more than a label, since FigureOf treats negative
// values in "s" as missing.
const std::array<TComparedFigure, 18> kComparedFigures = {{
    {"TST", "20081021_PSGHyp_TST", "s"},
    {"SleepEfficiency", "20270105_PSGHyp_SleepEfficiency", "%"},
    {"SleepLatency", "20081021_PSGHyp_SOLAT", "s"},
    {"REMLatency", "20081021_PSGHyp_REMLAT", "s"},
    {"WASO", "20100116_PSGHyp_WASO", "s"},
    {"N1", "20081021_PSGHyp_TSP_Tstage1", "s"},
    {"N2", "20081021_PSGHyp_TSP_Tstage2", "s"},
    {"N3", "20081021_PSGHyp_TSP_TstageSW", "s"},
    {"R", "20081021_PSGHyp_TSP_TstageREM", "s"},
    {"AHI", "20140214_PSGResp_AHItst", "events/h"},
    {"AHI3", "20261216_PSGResp_AHI3_tst", "events/h"},
    {"AHI3A", "20261216_PSGResp_AHI3A_tst", "events/h"},
    {"AHI4", "20261216_PSGResp_AHI4_tst", "events/h"},
    {"AHI4A", "20261216_PSGResp_AHI4A_tst", "events/h"},
    {"RDI", "20140214_PSGResp_RDItst", "events/h"},
    {"ArousalIndex", "20140214_PSG_EEGArousals_ArItst", "events/h"},
    {"PLMSIndex", "20161228_PSGLM_PLM_PerHour_TST", "events/h"},
    {"ODI", "20140214_PSGResp_DItst", "events/h"},
}};

namespace {

// The kind of an annotation text, as the vocabulary names it (letter case ignored); ckCount for none. A
// limb movement scored with an arousal is both: AAlso gets the second kind.
TComparedKind KindOf(std::string_view AText, TComparedKind& AAlso) {
    // Set before any return, so the caller can read both kinds whatever path is taken.
    AAlso = ckCount;
    if (IsLMWithArousal(AText)) {
        AAlso = ckArousal;
        return ckLimbMovement;
    }
    switch (TEDFplusApneaAnnotations::Group().Code(AText)) {
    case acObstructiveApnea:
        return ckObstructiveApnea;
    case acCentralApnea:
        return ckCentralApnea;
    case acMixedApnea:
        return ckMixedApnea;
    case acApnea:
        return ckApnea;
    // The three hypopnea codes fold into one kind, so two scorers who differ just in the type of a
    // hypopnea still agree here. Apneas keep their types.
    case acObstructiveHypopnea:
    case acCentralHypopnea:
    case acHypopnea:
        return ckHypopnea;
    case acRERA:
        return ckRERA;
    default:
        break;
    }
    if (TEDFplusEEGArousalAnnotations::Group().Code(AText) == acEEGArousal)
        return ckArousal;
    if (TEDFplusLMAnnotations::Group().SameKind(AText))
        return ckLimbMovement;
    if (TEDFplusDesaturationAnnotations::Group().Code(AText) == acDesaturation)
        return ckDesaturation;
    return ckCount;
}

// NaN and infinities become an empty cell, which ComparisonAnswersXML later writes as NAN.
std::string Number(long double AValue) {
    return std::isfinite(AValue) ? AnswerFloatText(AValue) : std::string();
}

std::string Count(int64_t AValue) {
    return IntToStr(AValue);
}

// A report figure's answer; NaN where none is given. A latency or WASO of -1 (no REM, no sleep) is none.
long double FigureOf(TXMLDoc& ADoc, const TComparedFigure& AFigure) {
    // The id goes into the XPath between single quotes unescaped, so the ids in kComparedFigures
    // must hold no single quote.
    const TXMLNode node = ADoc.GetNode(std::string("//answer[@Id='") + AFigure.Id + "']");
    long double value = NAN;
    if (node == nullptr || !TryStrToFloat(ADoc.GetAttributeValue(node, "Value"), value))
        return NAN;
    // The test goes by unit, not by figure: a negative value in % or events/h passes through
    // unchanged.
    if (value < 0 && std::string_view(AFigure.Unit) == "s")
        return NAN;
    return value;
}

} // namespace

// Reads results the analysis already holds (period, hypnogram, report XML), so the report must
// have been generated before the call. The analysis is not left untouched: a split report has its
// hypnogram recalculated here.
TScoring ScoringOf(THypnovaAnalysis& AAnalysis, const std::string& AName) {
    TScoring scoring;
    scoring.Name = AName;
    TEDFplusSleepAnalysisXMLReportGenerator& report = AAnalysis.XMLReport();
    scoring.PeriodStart = report.TAnalysisStart();
    scoring.PeriodEnd = report.TAnalysisEnd();
    TEDFplusFile* file = AAnalysis.EDFplusFile();
    // Without an EDF+ file FileStart stays unset and the event lists stay empty; CompareScorings
    // then takes both clocks to start together.
    if (file != nullptr)
        scoring.FileStart = file->TAL().FileStartDateTime();
    THypnogramModule& hypnogram = AAnalysis.HypnogramInfo();
    // After the pieces of a split report the module holds the last piece's epochs: the whole period's again.
    if (!report.SplitTimes().empty())
        hypnogram.Calculate(scoring.PeriodStart, scoring.PeriodEnd);
    // Must follow the recalculation above, as it reads the module's present state. The demand for
    // a positive epoch length also keeps a zero length away from the division into epochs in
    // CompareScorings. When this is false the epoch fields keep their defaults.
    scoring.Staged =
        !std::isnan(hypnogram.TST()) && hypnogram.EpochDuration() > 0 && !hypnogram.EpochSequence().empty();
    if (scoring.Staged) {
        scoring.Epochs = hypnogram.EpochSequence();
        scoring.EpochLength = hypnogram.EpochDuration();
        scoring.FirstEpochStart = hypnogram.FirstEpochStart();
    }
    if (file != nullptr) {
        // The events wholly in the analysed period, as the analyses count them.
        TEDFplusAnnotationListIterator walk;
        // One filter joins the expressions of all the groups that KindOf can tell apart, so a kind
        // added there needs its expression here too, or its annotations are not selected.
        walk.SetEDFplusTAL(&file->TAL());
        walk.SetRegExprFilterStr(TEDFplusApneaAnnotations::Group().RegExpr() + "|" +
                                 TEDFplusEEGArousalAnnotations::Group().RegExpr() + "|" +
                                 TEDFplusLMAnnotations::Group().RegExpr() + "|" + kLMWithArousalExpression +
                                 "|" + TEDFplusDesaturationAnnotations::Group().RegExpr());
        walk.SetTstart(scoring.PeriodStart);
        walk.SetTend(scoring.PeriodEnd);
        for (bool found = walk.SelectFirst(); found; found = walk.SelectNext()) {
            const TEDFPlusAnnotation& annotation = *walk.Selected();
            // Drops events that cross a border of the period. With a period of 0 to 100 s, an
            // event at 95 s lasting 10 s ends at 105 s and is left out, while one ending exactly
            // at 100 s stays.
            if (TimeBefore(annotation.Onset(), scoring.PeriodStart) ||
                TimeBefore(scoring.PeriodEnd, annotation.TemporalEnd()))
                continue;
            TComparedKind also = ckCount;
            const TComparedKind kind = KindOf(annotation.UnlinkedText(), also);
            // A limb movement with arousal is entered twice, with the same onset and duration,
            // once under each kind. For other texts the second kind is ckCount and is skipped.
            for (const TComparedKind k : {kind, also})
                if (k != ckCount)
                    scoring.Events[static_cast<size_t>(k)].push_back(
                        {annotation.Onset(), annotation.Duration()});
        }
    }
    TXMLDoc& xml = report.XML();
    for (size_t f = 0; f < kComparedFigures.size(); ++f)
        scoring.Figures[f] = FigureOf(xml, kComparedFigures[f]);
    return scoring;
}

// Everything is brought to A's clock first, then three comparisons follow: epochs on the shared
// grid, events kind by kind, and events as labels of the common epochs. The report figures are
// copied as they are and therefore still describe each scoring's own whole period, not the common
// part.
TPairComparison CompareScorings(const TScoring& AScoringA, const TScoring& AScoringB) {
    TPairComparison pair;
    pair.NameA = AScoringA.Name;
    pair.NameB = AScoringB.Name;
    pair.FiguresA = AScoringA.Figures;
    pair.FiguresB = AScoringB.Figures;
    // B's times on A's clock: t + shift.
    long double shift = 0;
    // If A's file starts at 22:00:00 and B's at 22:00:30, the shift is 30 s and B's second 100 is
    // A's second 130. With either start unknown the shift stays 0.
    if (AScoringA.FileStart && AScoringB.FileStart)
        shift = SnapToTimeGrid(AScoringB.FileStart->SecDifference(AScoringA.FileStart));
    // The intersection of both analysed periods on A's clock. A from 0 to 1000 s and B, once
    // shifted, from 200 to 1200 s give 200 to 1000 s.
    const long double from = std::max(AScoringA.PeriodStart, AScoringB.PeriodStart + shift);
    const long double to = std::min(AScoringA.PeriodEnd, AScoringB.PeriodEnd + shift);
    // Periods that merely touch give from equal to to and are refused as well, since no time is
    // shared.
    if (!TimeBefore(from, to))
        throw EScoringComparison(
            "The two scorings have no time in common (their analysed periods do not meet)");

    std::vector<std::string> notes;
    int64_t firstA = 0, common = 0;
    if (AScoringA.Staged && AScoringB.Staged) {
        // Lengths and offsets are compared in whole ticks because the remainder below needs
        // integers; long double seconds could miss equality by a rounding error.
        if (ToTicks(AScoringA.EpochLength) != ToTicks(AScoringB.EpochLength))
            throw EScoringComparison(
                Format("The two scorings' epochs differ: %s s and %s s",
                       {FloatToStr(AScoringA.EpochLength), FloatToStr(AScoringB.EpochLength)}));
        const TTicks length = ToTicks(AScoringA.EpochLength);
        // Positive when B's hypnogram begins after A's, negative when it begins before.
        const TTicks offset = ToTicks(AScoringB.FirstEpochStart + shift) - ToTicks(AScoringA.FirstEpochStart);
        // The remainder of a negative offset may be negative but is still zero for grids that
        // meet, so one test serves both directions.
        if (offset % length != 0)
            throw EScoringComparison(
                Format("The two scorings' epoch grids do not meet: B's epochs start %s s after A's",
                       {FloatToStr(TicksToSeconds(offset))}));
        // B's epoch j is A's epoch j + lag.
        const int64_t lag = offset / length;
        const auto sizeA = static_cast<int64_t>(AScoringA.Epochs.size()),
                   sizeB = static_cast<int64_t>(AScoringB.Epochs.size());
        // With 30 s epochs and B starting 60 s after A, lag is 2. If A has 10 epochs and B has 9,
        // firstA is 2, lastA is min(10, 11) = 10 and 8 epochs are common: A's 2 to 9 against B's 0
        // to 7. With a lag of -2, firstA is 0 and B is read from its epoch 2.
        firstA = std::max<int64_t>(0, lag);
        const int64_t lastA = std::min(sizeA, sizeB + lag);
        // Also guards the substr calls below: past this point firstA lies inside A's string,
        // firstA - lag lies inside B's, and common is positive.
        if (lastA <= firstA)
            throw EScoringComparison("The two scorings have no epoch in common");
        common = lastA - firstA;
        pair.EpochsA = sizeA;
        pair.EpochsB = sizeB;
        pair.Epochs = CompareEpochs(
            std::string_view(AScoringA.Epochs).substr(static_cast<size_t>(firstA), common),
            std::string_view(AScoringB.Epochs).substr(static_cast<size_t>(firstA - lag), common));
        // B's whole hypnogram is kept, not just the common stretch, and only its start time is
        // moved to A's clock.
        pair.HypnogramB = AScoringB.Epochs;
        pair.FirstEpochStartB = AScoringB.FirstEpochStart + shift;
        pair.EpochLength = AScoringA.EpochLength;
        // One flag for each epoch of B, so the vector lines up with HypnogramB. Epochs outside the
        // common stretch keep false.
        pair.DiffersB.assign(static_cast<size_t>(sizeB), false);
        for (int64_t k = firstA; k < lastA; ++k) {
            // k counts A's epochs, so B's letter is found at k - lag. A negative result means the
            // letter is none of the five stages.
            const int32_t stageA = FiveStageOfLetter(AScoringA.Epochs[static_cast<size_t>(k)]),
                          stageB = FiveStageOfLetter(AScoringB.Epochs[static_cast<size_t>(k - lag)]);
            // An epoch that just one scorer staged is not marked as differing; the counts of such
            // epochs are in pair.Epochs.
            pair.DiffersB[static_cast<size_t>(k - lag)] = stageA >= 0 && stageB >= 0 && stageA != stageB;
        }
        // Noted as soon as either scoring has an epoch outside the common stretch, even if the
        // other is wholly covered.
        if (common != sizeA || common != sizeB)
            notes.push_back(
                Format("compared over the %d epochs both hold (A %d, B %d)", {common, sizeA, sizeB}));
    } else {
        // A pair without stages on one or both sides is not an error. common stays 0, the epoch
        // results keep their defaults, and the event comparison below still runs.
        notes.push_back(AScoringA.Staged   ? "B has no sleep stages: events only"
                        : AScoringB.Staged ? "A has no sleep stages: events only"
                                           : "neither has sleep stages: events only");
    }

    // The events of the time both analysed, on A's clock.
    std::array<std::vector<TScoredSpan>, ckCount> eventsA, eventsB;
    // An event has to lie wholly within the common time, borders included. This is the rule
    // ScoringOf used for each period, applied again because the common time can be shorter than
    // either.
    auto inCommon = [&](const TScoredSpan& AEvent) {
        return !TimeBefore(AEvent.Onset, from) && !TimeBefore(to, AEvent.Onset + AEvent.Duration);
    };
    for (size_t k = 0; k < ckCount; ++k) {
        for (const TScoredSpan& event : AScoringA.Events[k])
            if (inCommon(event))
                eventsA[k].push_back(event);
        // Taken by value, unlike A's events, because the onset is moved to A's clock and the
        // caller's scoring must stay as it was.
        for (TScoredSpan event : AScoringB.Events[k]) {
            event.Onset += shift;
            if (inCommon(event))
                eventsB[k].push_back(event);
        }
        // Matching runs within one kind at a time: an apnea of A and a hypopnea of B at the same
        // moment count as unmatched in both their kinds.
        pair.Events[k] = CompareEvents(eventsA[k], eventsB[k]);
    }
    // Needs a shared epoch grid, so it is skipped when either scoring has no stages.
    if (common > 0) {
        // The outer index of these vectors is still the TComparedKind, as in the arrays they are
        // copied from.
        const std::vector<std::vector<TScoredSpan>> byKindA(eventsA.begin(), eventsA.end()),
            byKindB(eventsB.begin(), eventsB.end());
        // Start of the first common epoch on A's clock: with A's first epoch at 0 s, firstA 2 and
        // 30 s epochs it is 60 s. The same start serves B, whose events were shifted above and
        // whose grid was found to meet A's.
        const long double start =
            AScoringA.FirstEpochStart + static_cast<long double>(firstA) * AScoringA.EpochLength;
        pair.EpochEvents = CompareEpochEvents(EpochEventKinds(byKindA, start, AScoringA.EpochLength, common),
                                              EpochEventKinds(byKindB, start, AScoringA.EpochLength, common));
    }
    // Independent of the epoch note: the analysed periods can differ where the hypnograms cover
    // the same epochs, and the other way round.
    const bool samePeriods = SameHeldTime(AScoringA.PeriodStart, AScoringB.PeriodStart + shift) &&
                             SameHeldTime(AScoringA.PeriodEnd, AScoringB.PeriodEnd + shift);
    if (!samePeriods)
        notes.push_back("events compared over the time both analysed");
    // Two notes read, for example, "Compared over the 8 epochs both hold (A 10, B 9); events
    // compared over the time both analysed".
    for (const std::string& note : notes)
        pair.Note += (pair.Note.empty() ? "" : "; ") + note;
    // The pieces are written in lower case so that they can stand in any order, and only the
    // joined text gets its capital. The cast is needed because std::toupper is undefined for
    // negative char values.
    if (!pair.Note.empty())
        pair.Note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(pair.Note[0])));
    return pair;
}

namespace {

// Unit also steers the output: "text" and "count" decide the answer type in ComparisonAnswersXML,
// and any other unit is written as a float.
struct TColumn {
    std::string Name, Unit, Description;
};

// The one description of the pairs table, used for its header, the answer ids, the dictionary and
// the width of a failed row. With five stages the blocks give 18 + 10 + 25 + 72 + 5 + 54 = 184
// columns, and ComparisonRow must push its values in the same order.
std::vector<TColumn> Columns() {
    std::vector<TColumn> columns = {
        {"ScoringA", "text", "The reference scoring's file (A)"},
        {"ScoringB", "text", "The scoring compared with it (B)"},
        {"Error", "text", "Why the pair could not be compared; empty when it was"},
        {"Note", "text",
         "What the comparison covers when it is not everything: the common epochs of scorings of other "
         "extents, events only where a scoring has no stages"},
        {"Epochs_Common", "count", "Epochs of the grid both scorings hold"},
        {"Epochs_A", "count", "Epochs of scoring A's hypnogram"},
        {"Epochs_B", "count", "Epochs of scoring B's hypnogram"},
        {"Epochs_Compared", "count", "Common epochs both score W, N1, N2, N3 (stages 3 and 4) or R"},
        {"Epochs_OnlyA", "count", "Common epochs only A gives one of those stages"},
        {"Epochs_OnlyB", "count", "Common epochs only B gives one of those stages"},
        {"Epochs_MovementA", "count", "Common epochs A scores as movement time"},
        {"Epochs_MovementB", "count", "Common epochs B scores as movement time"},
        {"Epochs_UnscoredA", "count", "Common epochs A leaves unscored"},
        {"Epochs_UnscoredB", "count", "Common epochs B leaves unscored"},
        {"Epochs_Agreement", "%", "Compared epochs both give the same stage"},
        {"Epochs_Kappa", "ratio", "Cohen's kappa of the compared epochs' stages"},
        {"Epochs_KappaLow", "ratio", "Lower bound of the kappa's 95 % confidence interval"},
        {"Epochs_KappaHigh", "ratio", "Upper bound of the kappa's 95 % confidence interval"},
    };
    for (const char* stage : kFiveStageNames) {
        columns.push_back({std::string("Epochs_") + stage + "_Agreement", "%",
                           std::string("Compared epochs both score ") + stage + " or both another stage"});
        columns.push_back({std::string("Epochs_") + stage + "_Kappa", "ratio",
                           std::string("Cohen's kappa of ") + stage + " against the other stages"});
    }
    // A's stage is the outer loop and B's the inner, which is the order in which ComparisonRow
    // walks the confusion matrix.
    for (const char* a : kFiveStageNames)
        for (const char* b : kFiveStageNames)
            columns.push_back({std::string("Confusion_") + a + "_" + b, "count",
                               std::string("Compared epochs A scores ") + a + " and B " + b});
    // Eight columns for each kind: five counts, then three percentages. ComparisonRow writes them
    // from two loops in that order.
    for (const char* kind : kComparedKindNames) {
        const std::string k = kind;
        const std::string of = " (" + k + ") of the time both analysed";
        columns.push_back({k + "_A", "count", "Events of A" + of});
        columns.push_back({k + "_B", "count", "Events of B" + of});
        columns.push_back({k + "_Matched", "count", "Pairs of an A and a B event that overlap" + of});
        columns.push_back({k + "_OnlyA", "count", "A events no B event matches" + of});
        columns.push_back({k + "_OnlyB", "count", "B events no A event matches" + of});
        columns.push_back({k + "_Sensitivity", "%", "Matched pairs per A event" + of});
        columns.push_back({k + "_PPV", "%", "Matched pairs per B event (positive predictive value)" + of});
        columns.push_back({k + "_F1", "%", "Twice the matched pairs per A and B event together" + of});
    }
    columns.push_back({"EpochEvents_Epochs", "count",
                       "Common epochs labelled with the kind of event covering most of them"});
    columns.push_back(
        {"EpochEvents_Agreement", "%", "Those epochs whose label is the same in both (a kind or none)"});
    columns.push_back({"EpochEvents_Kappa", "ratio", "Cohen's kappa of the epochs' event labels"});
    columns.push_back({"EpochEvents_KappaLow", "ratio", "Lower bound of its 95 % confidence interval"});
    columns.push_back({"EpochEvents_KappaHigh", "ratio", "Upper bound of its 95 % confidence interval"});
    // Seventh block of the table: the difference comes last and is B less A, so a positive value
    // means that B gives more.
    for (const TComparedFigure& figure : kComparedFigures) {
        const std::string name = figure.Name, id = RemoveVariableIdDatePrefix(figure.Id);
        columns.push_back({name + "_A", figure.Unit, "Scoring A's " + id});
        columns.push_back({name + "_B", figure.Unit, "Scoring B's " + id});
        columns.push_back({name + "_Diff", figure.Unit, "B less A of " + id});
    }
    return columns;
}

// Same order as the Kappa, KappaLow and KappaHigh columns.
void AddKappa(std::vector<std::string>& ARow, const TKappa& AKappa) {
    ARow.push_back(Number(AKappa.Value));
    ARow.push_back(Number(AKappa.Low));
    ARow.push_back(Number(AKappa.High));
}

// Name, unit and description of each summary column, in the order in which ComparisonSummary fills
// a row. An empty unit means that the value is in the unit of the row's figure, so it varies from
// row to row.
const char* const kSummaryColumns[][3] = {
    {"Figure", "text", "The report figure (its columns in the pairs table: <Figure>_A, _B, _Diff)"},
    {"Unit", "text", "Its unit"},
    {"Pairs", "count", "Pairs that give it in both scorings"},
    {"MeanDifference", "", "Mean of B less A (the bias)"},
    {"SDDifference", "", "Standard deviation of B less A (n - 1)"},
    {"LowerLimit", "", "Lower 95 % limit of agreement: the mean less 1.96 SD (Bland and Altman)"},
    {"UpperLimit", "", "Upper 95 % limit of agreement: the mean plus 1.96 SD"},
    {"Correlation", "ratio", "Pearson's correlation of A and B"},
    {"ICC", "ratio",
     "Intraclass correlation ICC(2,1): two-way random effects, absolute agreement, one rater"},
};

} // namespace

std::vector<std::string> ComparisonColumns() {
    std::vector<std::string> names;
    for (const TColumn& column : Columns())
        names.push_back(column.Name);
    return names;
}

// Values are matched to Columns() purely by position, and nothing checks the count. The empty
// third cell is the Error column, which a compared pair leaves blank.
std::vector<std::string> ComparisonRow(const TPairComparison& APair) {
    const TEpochAgreement& e = APair.Epochs;
    std::vector<std::string> row = {APair.NameA,          APair.NameB,        "",
                                    APair.Note,           Count(e.Epochs),    Count(APair.EpochsA),
                                    Count(APair.EpochsB), Count(e.Compared),  Count(e.OnlyA),
                                    Count(e.OnlyB),       Count(e.MovementA), Count(e.MovementB),
                                    Count(e.UnscoredA),   Count(e.UnscoredB), Number(e.Agreement)};
    AddKappa(row, e.Kappa);
    // The per-stage kappas go in without their confidence bounds, so AddKappa does not fit here.
    for (size_t s = 0; s < fsCount; ++s) {
        row.push_back(Number(e.StageAgreement[s]));
        row.push_back(Number(e.StageKappa[s].Value));
    }
    for (const auto& line : e.Confusion)
        for (const int64_t count : line)
            row.push_back(Count(count));
    for (const TEventAgreement& events : APair.Events) {
        for (const int32_t count : {events.A, events.B, events.Matched, events.OnlyA, events.OnlyB})
            row.push_back(Count(count));
        for (const long double value : {events.Sensitivity, events.PPV, events.F1})
            row.push_back(Number(value));
    }
    row.push_back(Count(APair.EpochEvents.Epochs));
    row.push_back(Number(APair.EpochEvents.Agreement));
    AddKappa(row, APair.EpochEvents.Kappa);
    // A figure missing on either side is NaN, and so is the difference, which leaves that cell
    // empty too. A TST of 25200 s in A and 24600 s in B gives -600.
    for (size_t f = 0; f < kComparedFigures.size(); ++f) {
        row.push_back(Number(APair.FiguresA[f]));
        row.push_back(Number(APair.FiguresB[f]));
        row.push_back(Number(APair.FiguresB[f] - APair.FiguresA[f]));
    }
    return row;
}

std::vector<std::string> FailedComparisonRow(const std::string& ANameA, const std::string& ANameB,
                                             const std::string& AError) {
    std::vector<std::string> row = {ANameA, ANameB, AError};
    // Pads with empty cells to the full width, so failed and compared pairs can share one table.
    row.resize(Columns().size());
    return row;
}

// One row for each entry of kComparedFigures, even when no pair gives the figure.
TCsvTable ComparisonSummary(const std::vector<TPairComparison>& APairs) {
    TCsvTable table;
    for (const auto& column : kSummaryColumns)
        table.Header.push_back(column[0]);
    for (size_t f = 0; f < kComparedFigures.size(); ++f) {
        // Pairs that lack the figure are handed over as NaN rather than filtered out. The Pairs
        // column therefore comes from the summary's own count, not from the size of APairs.
        std::vector<std::pair<long double, long double>> values;
        for (const TPairComparison& pair : APairs)
            values.emplace_back(pair.FiguresA[f], pair.FiguresB[f]);
        const TAgreementSummary s = SummariseAgreement(values);
        table.Rows.push_back({kComparedFigures[f].Name, kComparedFigures[f].Unit, Count(s.Pairs),
                              Number(s.MeanDifference), Number(s.SDDifference), Number(s.LowerLimit),
                              Number(s.UpperLimit), Number(s.Correlation), Number(s.ICC)});
    }
    return table;
}

// Built from the same row as the pairs table, so both outputs carry the same values.
std::string ComparisonAnswersXML(const TPairComparison& APair) {
    const std::vector<TColumn> columns = Columns();
    const std::vector<std::string> row = ComparisonRow(APair);
    TXMLDoc doc;
    TXMLNode category = doc.AddNode(doc.AddNode(nullptr, std::string("answers"), std::string()),
                                    std::string("category"), std::string());
    doc.AddAttribute(category, "Name", "PSG_Agreement");
    for (size_t c = 0; c < columns.size() && c < row.size(); ++c) {
        const bool text = columns[c].Unit == "text";
        const bool count = columns[c].Unit == "count";
        TXMLNode answer = doc.AddNode(category, std::string("answer"), std::string());
        doc.AddAttribute(answer, "Id", "20270105_Agree_" + columns[c].Name);
        doc.AddAttribute(answer, "Type", text ? "string" : count ? "integer" : "float");
        // An empty number has to be told from an empty text: a missing kappa is written as NAN,
        // while an empty Error or Note stays an empty string.
        doc.AddAttribute(answer, "Value", !text && row[c].empty() ? std::string("NAN") : row[c]);
    }
    return doc.AsString();
}

namespace {

// Round numbers for an axis from ALow to AHigh: a step of 1, 2 or 5 times a power of ten, about five ticks.
std::vector<double> Ticks(double ALow, double AHigh) {
    const double span = AHigh - ALow;
    // Written as a negation so that a NaN span is caught as well, as it would fail any comparison.
    // The single value returned keeps the logarithm below away from zero.
    if (!(span > 0))
        return {ALow};
    // For 0 to 100 raw is 20, power is 10 and their ratio is 2, so the step is 20 and the ticks
    // are 0, 20, 40, 60, 80 and 100. The limits 1.5, 3.5 and 7.5 pick the round step near the
    // ratio.
    const double raw = span / 5, power = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = raw / power < 1.5   ? power
                        : raw / power < 3.5 ? 2 * power
                        : raw / power < 7.5 ? 5 * power
                                            : 10 * power;
    std::vector<double> ticks;
    // Starts at the first multiple of the step not below ALow. The small allowance at the end
    // keeps a last tick that repeated addition has pushed slightly past AHigh.
    for (double t = std::ceil(ALow / step) * step; t <= AHigh + step * 1e-9; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
    return ticks;
}

// Used for coordinates as well as for the numbers shown, so positions in the SVG are rounded to
// the same precision.
std::string Label(double AValue) {
    return FloatToStrF(static_cast<long double>(AValue), TFloatFormat::ffGeneral, 6, 0);
}

// Escapes what element text needs. Quotes are left alone, so the result is not meant for attribute
// values.
std::string XMLText(const std::string& AText) {
    std::string out;
    for (const char c : AText)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

} // namespace

// AFigure is a position in kComparedFigures and must be below its size, as it is used as an index
// without a check. The scale is fixed first from points and limits; the frame, ticks, lines and
// points are then drawn in that order, later ones on top.
std::string BlandAltmanSVG(const std::vector<TPairComparison>& APairs, size_t AFigure) {
    std::vector<std::pair<double, double>> points; // mean, difference
    std::vector<std::pair<long double, long double>> values;
    for (const TPairComparison& pair : APairs) {
        const long double a = pair.FiguresA[AFigure], b = pair.FiguresB[AFigure];
        // The summary gets all pairs, as in ComparisonSummary, so the lines drawn match the table;
        // only the points are filtered for finite values.
        values.emplace_back(a, b);
        if (std::isfinite(a) && std::isfinite(b))
            points.emplace_back(static_cast<double>((a + b) / 2), static_cast<double>(b - a));
    }
    // Also needed by the code below, which starts its ranges from the first point.
    if (points.empty())
        return {};
    const TAgreementSummary summary = SummariseAgreement(values);
    const TComparedFigure& figure = kComparedFigures[AFigure];
    // The ranges hold every point and both limits, with a margin.
    double xLow = points.front().first, xHigh = xLow, yLow = points.front().second, yHigh = yLow;
    for (const auto& [x, y] : points) {
        xLow = std::min(xLow, x), xHigh = std::max(xHigh, x);
        yLow = std::min(yLow, y), yHigh = std::max(yHigh, y);
    }
    // The limits can lie beyond the outermost points and would otherwise fall outside the frame.
    // Those that are not finite are left out of the range, and no line is drawn for them.
    for (const long double line : {summary.MeanDifference, summary.LowerLimit, summary.UpperLimit})
        if (std::isfinite(line)) {
            yLow = std::min(yLow, static_cast<double>(line));
            yHigh = std::max(yHigh, static_cast<double>(line));
        }
    auto widen = [](double& ALow, double& AHigh) {
        // Normally 8 % on each side. When the values coincide the margin is a tenth of the value
        // but at least 1: a lone mean of 50 gives 45 to 55, and 0 gives -1 to 1. This keeps the
        // range from being zero, by which px and py divide.
        const double margin = AHigh > ALow ? (AHigh - ALow) * 0.08 : std::max(std::fabs(ALow) * 0.1, 1.0);
        ALow -= margin;
        AHigh += margin;
    };
    widen(xLow, xHigh);
    widen(yLow, yHigh);
    // The frame spans x 80 to 600 and y 40 to 360 in an image of 720 by 420. The 120 units at the
    // right hold the names and values of the lines.
    constexpr double kLeft = 80, kTop = 40, kWidth = 520, kHeight = 320;
    auto px = [&](double AX) { return kLeft + (AX - xLow) / (xHigh - xLow) * kWidth; };
    // SVG's y grows downwards, so the axis is turned: yHigh lands at 40 and yLow at 360.
    auto py = [&](double AY) { return kTop + (yHigh - AY) / (yHigh - yLow) * kHeight; };
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"420\" "
                      "font-family=\"Liberation Sans, Arial, sans-serif\" font-size=\"12\">\n"
                      "<rect width=\"720\" height=\"420\" fill=\"white\"/>\n";
    const std::string unit = std::string(" (") + figure.Unit + ")";
    svg += Format("<text x=\"360\" y=\"22\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">%s: "
                  "B - A against the mean of A and B, %d pairs</text>\n",
                  {XMLText(figure.Name), static_cast<int64_t>(points.size())});
    svg += Format("<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"none\" stroke=\"black\"/>\n",
                  {Label(kLeft), Label(kTop), Label(kWidth), Label(kHeight)});
    for (const double t : Ticks(xLow, xHigh))
        svg += Format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"black\"/>"
                      "<text x=\"%s\" y=\"%s\" text-anchor=\"middle\">%s</text>\n",
                      {Label(px(t)), Label(kTop + kHeight), Label(px(t)), Label(kTop + kHeight + 5),
                       Label(px(t)), Label(kTop + kHeight + 18), Label(t)});
    // The label sits 4 units below the tick because SVG places text by its baseline, which brings
    // it about level with the mark.
    for (const double t : Ticks(yLow, yHigh))
        svg += Format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"black\"/>"
                      "<text x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>\n",
                      {Label(kLeft - 5), Label(py(t)), Label(kLeft), Label(py(t)), Label(kLeft - 8),
                       Label(py(t) + 4), Label(t)});
    svg += Format("<text x=\"%s\" y=\"412\" text-anchor=\"middle\">Mean of A and B%s</text>\n",
                  {Label(kLeft + kWidth / 2), XMLText(unit)});
    svg += Format("<text transform=\"translate(18 %s) rotate(-90)\" text-anchor=\"middle\">B - A%s</text>\n",
                  {Label(kTop + kHeight / 2), XMLText(unit)});
    // The bias and the limits of agreement, named at the right.
    const struct {
        long double Value;
        const char* Name;
        const char* Dash;
    } lines[] = {{summary.MeanDifference, "mean", ""},
                 {summary.UpperLimit, "+1.96 SD", " stroke-dasharray=\"6 4\""},
                 {summary.LowerLimit, "-1.96 SD", " stroke-dasharray=\"6 4\""}};
    for (const auto& line : lines) {
        if (!std::isfinite(line.Value))
            continue;
        const double y = py(static_cast<double>(line.Value));
        // The class comes from the first letter of the name, "mean" giving bias and the others
        // limit, so renaming a line can change its class.
        svg += Format("<line class=\"%s\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#c00000\"%s/>"
                      "<text x=\"%s\" y=\"%s\" fill=\"#c00000\">%s %s</text>\n",
                      {std::string(line.Name[0] == 'm' ? "bias" : "limit"), Label(kLeft), Label(y),
                       Label(kLeft + kWidth), Label(y), std::string(line.Dash), Label(kLeft + kWidth + 6),
                       Label(y + 4), std::string(line.Name), Label(static_cast<double>(line.Value))});
    }
    for (const auto& [x, y] : points)
        svg += Format("<circle cx=\"%s\" cy=\"%s\" r=\"3.5\" fill=\"#1f4e9a\"/>\n",
                      {Label(px(x)), Label(py(y))});
    svg += "</svg>\n";
    return svg;
}

// The descriptions are stored without a full stop, and it is added here for both tables.
TCsvTable ComparisonDictionary() {
    TCsvTable table;
    table.Header = {"Table", "Column", "Unit", "Description"};
    for (const TColumn& column : Columns())
        table.Rows.push_back({"pairs", column.Name, column.Unit, column.Description + "."});
    // An empty unit is spelled out as "the figure's", since the summary gives the actual unit in
    // the Unit column of each row.
    for (const auto& column : kSummaryColumns)
        table.Rows.push_back(
            {"summary", column[0], *column[1] ? column[1] : "the figure's", std::string(column[2]) + "."});
    return table;
}

} // namespace hypnova

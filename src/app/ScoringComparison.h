// Two scorings of one night side by side: what each analysed night holds for the comparison (its epochs on
// the clock, its events by kind, its report figures), the comparison of a pair over their common epochs and
// time, and the tables of a cohort of pairs: a row per pair and a summary per figure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/sleep/ScoringAgreement.h"
#include "common/Csv.h"
#include "common/Exceptions.h"
#include "edf/HPDateTime.h"

namespace hypnova {

class THypnovaAnalysis;

// Two scorings that cannot be compared (epochs of other lengths, grids that do not meet).
HYPNOVA_EXCEPTION_CLASS(EScoringComparison, Exception);

// The kinds of events compared.
enum TComparedKind {
    ckObstructiveApnea,
    ckCentralApnea,
    ckMixedApnea,
    ckApnea, // an apnea of no stated type
    ckHypopnea,
    ckRERA,
    ckArousal,
    ckLimbMovement,
    ckDesaturation,
    ckCount
};
inline constexpr std::array<const char*, ckCount> kComparedKindNames = {
    "ObstructiveApnea", "CentralApnea", "MixedApnea",  "Apnea", "Hypopnea", "RERA",
    "Arousal",          "LimbMovement", "Desaturation"};

// The report figures compared: the column name and the results document's answer id.
struct TComparedFigure {
    const char* Name;
    const char* Id;
    const char* Unit;
};
extern const std::array<TComparedFigure, 18> kComparedFigures;

// What one analysed scoring gives to a comparison. Times are seconds from its annotation file's start.
struct TScoring {
    std::string Name;
    bool Staged = false;
    std::string Epochs; // the hypnogram's letters
    long double EpochLength = 0, FirstEpochStart = 0;
    long double PeriodStart = 0, PeriodEnd = 0;
    IHPDateTime FileStart; // the annotation file's start: the clock the two scorings meet on
    std::array<std::vector<TScoredSpan>, ckCount> Events;
    std::array<long double, kComparedFigures.size()> Figures{};
};

// The analysed night's scoring.
TScoring ScoringOf(THypnovaAnalysis& AAnalysis, const std::string& AName);

struct TPairComparison {
    std::string NameA, NameB;
    TEpochAgreement Epochs;
    int64_t EpochsA = 0, EpochsB = 0; // the epochs of each, beside the common ones
    std::array<TEventAgreement, ckCount> Events{};
    TEpochEventAgreement EpochEvents;
    std::array<long double, kComparedFigures.size()> FiguresA{}, FiguresB{};
    // What the reader should know: the common part of scorings of other extents, one without stages.
    std::string Note;
    // B's hypnogram on A's clock (seconds from A's file start), with its epochs that differ from A's (both
    // staged, the stages not the same); empty unless both are staged.
    std::string HypnogramB;
    long double FirstEpochStartB = 0, EpochLength = 0;
    std::vector<bool> DiffersB;
};

// Compares B with A (the reference) over their common epochs on the clock and the time both analysed.
// Raises EScoringComparison for epochs of other lengths or grids that do not meet.
TPairComparison CompareScorings(const TScoring& AScoringA, const TScoring& AScoringB);

// The pairs table: a row per pair (a failed pair has its Error and nothing else), columns as the
// dictionary below describes them.
std::vector<std::string> ComparisonColumns();
std::vector<std::string> ComparisonRow(const TPairComparison& APair);
std::vector<std::string> FailedComparisonRow(const std::string& ANameA, const std::string& ANameB,
                                             const std::string& AError);
// The summary: a row per report figure over the pairs.
TCsvTable ComparisonSummary(const std::vector<TPairComparison>& APairs);
// The pair's row as a results document of answers in the category "PSG_Agreement" (ids
// "20270105_Agree_<column>", so a template names them <Agree_Epochs_Kappa>, ...), for a report run to import.
std::string ComparisonAnswersXML(const TPairComparison& APair);
// The Bland-Altman plot of one report figure over the pairs, as an SVG document: each pair at the mean of A
// and B against B - A, the mean difference and the 95 % limits of agreement as lines, named with their
// values. Empty when no pair gives the figure.
std::string BlandAltmanSVG(const std::vector<TPairComparison>& APairs, size_t AFigure);
// Both tables described, as --dictionary describes the cohort table.
TCsvTable ComparisonDictionary();

} // namespace hypnova

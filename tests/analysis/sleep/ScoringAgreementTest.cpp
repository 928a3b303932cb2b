// The agreement of two scorings: a real night scored by people and by a program, against figures computed
// apart with scikit-learn; small scorings, events and cohorts whose figures are worked out by hand; and the
// cases without a figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/sleep/ScoringAgreement.h"
#include "support/Expect.h"
#include "support/TempDir.h"

namespace hypnova {
namespace {

constexpr double kNaN = NAN;

// A figure against its expected value; NaN expects NaN.
void ExpectFigure(long double AValue, double AExpected, const std::string& AWhat, double ATolerance = 1e-12) {
    if (std::isnan(AExpected))
        EXPECT_TRUE(std::isnan(AValue)) << AWhat << ": " << static_cast<double>(AValue);
    else
        EXPECT_NEAR(static_cast<double>(AValue), AExpected, ATolerance) << AWhat;
}

void ExpectKappa(const TKappa& AKappa, double AValue, double ALow, double AHigh, const std::string& AWhat,
                 double ATolerance = 1e-12) {
    ExpectFigure(AKappa.Value, AValue, AWhat + " kappa", ATolerance);
    ExpectFigure(AKappa.Low, ALow, AWhat + " low", ATolerance);
    ExpectFigure(AKappa.High, AHigh, AWhat + " high", ATolerance);
}

// The two stagings of the public BIDS night as hypnogram letters; codes other than 0 to 4 (8
// disconnection, -2 artefact) are unscored.
std::pair<std::string, std::string> BIDSNight() {
    std::istringstream file(
        test::ReadTextFile(test::PublicDataFile("bids/sub-1_task-Sleep_acq-psg_events.tsv")));
    const auto fields = [](std::string ALine) {
        if (!ALine.empty() && ALine.back() == '\r')
            ALine.pop_back();
        std::vector<std::string> result;
        std::istringstream line(ALine);
        for (std::string field; std::getline(line, field, '\t');)
            result.push_back(field);
        return result;
    };
    std::string line;
    std::getline(file, line);
    const std::vector<std::string> header = fields(line);
    const auto column = [&](const char* AName) {
        const auto found = std::find(header.begin(), header.end(), AName);
        if (found == header.end())
            throw std::runtime_error(std::string("no column ") + AName);
        return static_cast<size_t>(found - header.begin());
    };
    const size_t human = column("stage_hum"), automatic = column("stage_ai");
    const auto letter = [](const std::string& ACode) {
        static const std::vector<std::pair<std::string, char>> letters = {
            {"0", 'W'}, {"1", '1'}, {"2", '2'}, {"3", '3'}, {"4", 'R'}};
        for (const auto& [code, stage] : letters)
            if (ACode == code)
                return stage;
        return '?';
    };
    std::pair<std::string, std::string> night;
    while (std::getline(file, line)) {
        const std::vector<std::string> row = fields(line);
        if (row.size() != header.size())
            continue;
        night.first += letter(row[human]);
        night.second += letter(row[automatic]);
    }
    return night;
}

// The yardstick, computed once with scikit-learn 1.2.1 (Debian python3-sklearn) over the epochs both stage
// (codes 0 to 4 in both columns), y_true = stage_hum, y_pred = stage_ai:
//   sklearn.metrics.confusion_matrix(y_true, y_pred, labels=[0, 1, 2, 3, 4])
//   sklearn.metrics.cohen_kappa_score(y_true, y_pred)
// and for each stage s the binary labels [y == s]: cohen_kappa_score([t == s ...], [p == s ...]), and the
// agreement the trace of confusion_matrix(..., labels=[0, 1]) over 914.
TEST(ScoringAgreementTest, ThePublicNightAgreesWithAnIndependentComputation) {
    const auto [human, automatic] = BIDSNight();
    const TEpochAgreement f = CompareEpochs(human, automatic);

    // 915 epochs; the one disconnection is in the human column, where the program says W.
    EXPECT_EQ(f.Epochs, 915);
    EXPECT_EQ(f.Compared, 914);
    EXPECT_EQ(f.OnlyA, 0);
    EXPECT_EQ(f.OnlyB, 1);
    EXPECT_EQ(f.UnscoredA, 1);
    EXPECT_EQ(f.UnscoredB, 0);
    const std::array<std::array<int64_t, fsCount>, fsCount> confusion = {
        {{191, 3, 4, 2, 0}, {34, 14, 9, 0, 0}, {15, 18, 332, 3, 30}, {0, 0, 15, 157, 0}, {11, 2, 7, 0, 67}}};
    EXPECT_EQ(f.Confusion, confusion);
    ExpectFigure(f.Agreement, 83.260393873085334, "agreement");

    // The interval by hand from Cohen's formula: n = 914, po = 761 / 914 = 0.8326039387, the marginals
    // (A 200 57 398 172 87, B 251 37 367 162 97) give pe = 234678 / 914^2 = 0.2809182711, so
    // SE = sqrt(po (1 - po) / (n (1 - pe)^2)) = 0.0171727757 and kappa -/+ 1.96 SE = 0.7335499335,
    // 0.8008672140.
    ExpectKappa(f.Kappa, 0.767208573740091, 0.7335499335, 0.8008672140, "overall", 1e-10);

    const std::array<double, fsCount> stageKappa = {0.797744809405607, 0.261622071531739, 0.773227735225190,
                                                    0.926747559587735, 0.697947097780539};
    const std::array<double, fsCount> stageAgreement = {
        92.450765864332610, 92.778993435448584, 88.949671772428886, 97.811816192560173, 94.529540481400431};
    for (size_t stage = 0; stage < fsCount; ++stage) {
        ExpectFigure(f.StageKappa[stage].Value, stageKappa[stage], kFiveStageNames[stage]);
        ExpectFigure(f.StageAgreement[stage], stageAgreement[stage], kFiveStageNames[stage]);
    }
}

TEST(ScoringAgreementTest, IdenticalScoringsAgreeFully) {
    // R&K stage 4 is N3; movement and unscored epochs are counted and left out. No N1 in either: its
    // table has chance agreement 1, so its kappa has no value while its agreement is 100 %.
    const TEpochAgreement f = CompareEpochs("WW22334RRM? W", "WW22343RRM ?W??");
    EXPECT_EQ(f.Epochs, 13);
    EXPECT_EQ(f.Compared, 10);
    EXPECT_EQ(f.OnlyA + f.OnlyB, 0);
    EXPECT_EQ(f.MovementA, 1);
    EXPECT_EQ(f.MovementB, 1);
    EXPECT_EQ(f.UnscoredA, 2);
    EXPECT_EQ(f.UnscoredB, 2);
    EXPECT_EQ(f.Confusion[fsN3][fsN3], 3);
    ExpectFigure(f.Agreement, 100, "agreement");
    ExpectKappa(f.Kappa, 1, 1, 1, "overall");
    for (size_t stage = 0; stage < fsCount; ++stage) {
        ExpectFigure(f.StageAgreement[stage], 100, kFiveStageNames[stage]);
        const double kappa = stage == fsN1 ? kNaN : 1;
        ExpectKappa(f.StageKappa[stage], kappa, kappa, kappa, kFiveStageNames[stage]);
    }

    const std::vector<TScoredSpan> events = {{10, 15}, {40, 0}, {100, 30}};
    const TEventAgreement e = CompareEvents(events, events);
    EXPECT_EQ(e.Matched, 3);
    ExpectFigure(e.Sensitivity, 100, "sensitivity");
    ExpectFigure(e.PPV, 100, "PPV");
    ExpectFigure(e.F1, 100, "F1");
}

TEST(ScoringAgreementTest, OneStageScoredAsAnother) {
    // The first ten epochs: W 2, N1 2, N2 4, R 2 in A; B scores both N1 epochs N2. After them A's movement
    // time against B's N3, A's unscored against B's, an unknown letter against W, R against unscored; B's
    // last letter is past A's end.
    const TEpochAgreement f = CompareEpochs("WW112222RRM?XR", "WW222222RR3 W?R");
    EXPECT_EQ(f.Epochs, 14);
    EXPECT_EQ(f.Compared, 10);
    EXPECT_EQ(f.OnlyA, 1);
    EXPECT_EQ(f.OnlyB, 2);
    EXPECT_EQ(f.MovementA, 1);
    EXPECT_EQ(f.MovementB, 0);
    EXPECT_EQ(f.UnscoredA, 2);
    EXPECT_EQ(f.UnscoredB, 2);
    const std::array<std::array<int64_t, fsCount>, fsCount> confusion = {
        {{2, 0, 0, 0, 0}, {0, 0, 2, 0, 0}, {0, 0, 4, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 2}}};
    EXPECT_EQ(f.Confusion, confusion);
    ExpectFigure(f.Agreement, 80, "agreement");
    // po = 0.8; pe = (2 * 2 + 2 * 0 + 4 * 6 + 2 * 2) / 100 = 0.32; kappa = 0.48 / 0.68 = 12 / 17;
    // SE = sqrt(0.8 * 0.2 / (10 * 0.68^2)) = 0.1860163330, so the interval is 0.3412903404 to 1.0704743655
    // (the large-sample interval passes 1 on ten epochs).
    ExpectKappa(f.Kappa, 12.0 / 17, 0.3412903404, 1.0704743655, "overall", 1e-10);
    // Each stage against the rest over the ten: W and R agree fully (pe = 0.68, kappa 1); N1 is never
    // agreed on: po = 0.8 = pe, kappa 0; N2: po = 0.8, pe = 0.4 * 0.6 + 0.6 * 0.4 = 0.48, kappa 8 / 13;
    // N3 occurs in neither of the compared epochs, so it has no kappa.
    const std::array<double, fsCount> stageKappa = {1, 0, 8.0 / 13, kNaN, 1};
    const std::array<double, fsCount> stageAgreement = {100, 80, 80, 100, 100};
    for (size_t stage = 0; stage < fsCount; ++stage) {
        ExpectFigure(f.StageKappa[stage].Value, stageKappa[stage], kFiveStageNames[stage]);
        ExpectFigure(f.StageAgreement[stage], stageAgreement[stage], kFiveStageNames[stage]);
    }
}

TEST(ScoringAgreementTest, NoEpochsToCompare) {
    for (const auto& [a, b] : {std::pair<const char*, const char*>{"", "WWW"}, {"MM??", "  M2"}}) {
        const TEpochAgreement f = CompareEpochs(a, b);
        EXPECT_EQ(f.Compared, 0) << a;
        ExpectFigure(f.Agreement, kNaN, a);
        ExpectKappa(f.Kappa, kNaN, kNaN, kNaN, a);
        for (size_t stage = 0; stage < fsCount; ++stage) {
            ExpectFigure(f.StageAgreement[stage], kNaN, a);
            ExpectFigure(f.StageKappa[stage].Value, kNaN, a);
        }
    }
}

struct TEventCase {
    const char* Name;
    std::vector<TScoredSpan> A, B;
    int32_t Matched;
    double Sensitivity, PPV, F1;
};

TEST(ScoringAgreementTest, EventsMatchByOverlap) {
    const std::vector<TEventCase> cases = {
        {"shifted by less than its length", {{10, 10}}, {{19.9L, 10}}, 1, 100, 100, 100},
        {"shifted by exactly its length: touching", {{10, 10}}, {{20, 10}}, 0, 0, 0, 0},
        {"shifted by more than its length", {{10, 10}}, {{20.1L, 10}}, 0, 0, 0, 0},
        // F1 = 2 * 1 / (1 + 2).
        {"one A event split in two B events", {{0, 30}}, {{0, 10}, {12, 18}}, 1, 100, 50, 200.0 / 3},
        // A1 [2, 20] shares 2 s with B2 [0, 4] and 15 s with B1 [5, 20]; A2 [3, 4.5] only 1 s with B2. The
        // largest first gives A1-B1 and leaves B2 to A2; the earliest B first would strand A2.
        {"the largest overlap first", {{2, 18}, {3, 1.5L}}, {{5, 15}, {0, 4}}, 2, 100, 100, 100},
        // A1 [6, 30] shares 2 s with B2 [0, 8] and 21 s with B1 [9, 30]; A2 [3, 8] 5 s with B2. The smallest
        // first would give B2 to A1 and strand the rest.
        {"the largest overlap, not the smallest", {{6, 24}, {3, 5}}, {{9, 21}, {0, 8}}, 2, 100, 100, 100},
        // B [5, 15] shares 5 s with A1 [0, 10] and with A2 [10, 20]; the earlier A1 takes it and A2 has B2
        // [12, 14]. Were A2 to take B, A1 would be left over.
        {"equal overlaps: the earlier A event", {{10, 10}, {0, 10}}, {{12, 2}, {5, 10}}, 2, 100, 100, 100},
        // A [0, 20] shares 5 s with B1 [2, 7] and B2 [10, 15]; the earlier B1 is taken, B2 goes to A2 [14,
        // 30].
        {"equal overlaps: the earlier B event", {{0, 20}, {14, 16}}, {{10, 5}, {2, 5}}, 2, 100, 100, 100},
        // Events of no length match at the other's bounds, and not just outside them.
        {"no length at the start", {{10, 0}}, {{10, 10}}, 1, 100, 100, 100},
        {"no length at the end", {{10, 10}}, {{20, 0}}, 1, 100, 100, 100},
        {"no length just before", {{9.999L, 0}}, {{10, 10}}, 0, 0, 0, 0},
        {"no length just after", {{10, 10}}, {{20.001L, 0}}, 0, 0, 0, 0},
        {"two of no length at one time", {{5, 0}}, {{5, 0}}, 1, 100, 100, 100},
        {"two of no length apart", {{5, 0}}, {{5.001L, 0}}, 0, 0, 0, 0},
        {"none in B", {{0, 10}, {20, 10}}, {}, 0, 0, kNaN, 0},
        {"none in either", {}, {}, 0, kNaN, kNaN, kNaN},
    };
    for (const TEventCase& c : cases) {
        const TEventAgreement f = CompareEvents(c.A, c.B);
        EXPECT_EQ(f.A, static_cast<int32_t>(c.A.size())) << c.Name;
        EXPECT_EQ(f.B, static_cast<int32_t>(c.B.size())) << c.Name;
        EXPECT_EQ(f.Matched, c.Matched) << c.Name;
        EXPECT_EQ(f.OnlyA, f.A - c.Matched) << c.Name;
        EXPECT_EQ(f.OnlyB, f.B - c.Matched) << c.Name;
        ExpectFigure(f.Sensitivity, c.Sensitivity, std::string(c.Name) + " sensitivity");
        ExpectFigure(f.PPV, c.PPV, std::string(c.Name) + " PPV");
        ExpectFigure(f.F1, c.F1, std::string(c.Name) + " F1");
    }
}

TEST(ScoringAgreementTest, EventsWithoutBoundsAreRefused) {
    const std::vector<TScoredSpan> good = {{0, 10}};
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] {
                  CompareEvents(good, {{0, 10}, {5, -1}});
              }),
              "Event 2 of scoring B has a negative duration");
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] {
                  CompareEvents({{NAN, 10}}, good);
              }),
              "Event 1 of scoring A has no finite onset or duration");
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] {
                  CompareEvents(good, {{0, INFINITY}});
              }),
              "Event 1 of scoring B has no finite onset or duration");
}

TEST(ScoringAgreementTest, EventsByEpoch) {
    // Six 30-s epochs from 100 s; kinds 0 and 1.
    //   epoch 0 [100, 130): kind 0 covers 15 s, kind 1 10 s -> 0
    //   epoch 1 [130, 160): kind 1 covers 10 s; kind 0 only an event of no length -> 1
    //   epoch 2 [160, 190): kind 0's two events [160, 170] and [165, 175] cover 15 s together (not 20),
    //                       kind 1 17 s -> 1
    //   epoch 3 [190, 220): only kind 1's event of no length at its start (kind 1's [173, 190] ends there) ->
    //   1 epoch 4 [220, 250): 10 s each -> the lower, 0 epoch 5 [250, 280): nothing; kind 0's event of no
    //   length at 280 is past the grid -> none
    const std::vector<std::vector<TScoredSpan>> events = {
        {{110, 15}, {145, 0}, {160, 10}, {165, 10}, {220, 10}, {280, 0}},
        {{120, 20}, {173, 17}, {190, 0}, {240, 10}}};
    EXPECT_EQ(EpochEventKinds(events, 100, 30, 6), (std::vector<int32_t>{0, 1, 1, 1, 0, -1}));
    EXPECT_TRUE(EpochEventKinds(events, 100, 30, 0).empty());
    EXPECT_EQ(EpochEventKinds({}, 0, 30, 2), (std::vector<int32_t>{-1, -1}));

    struct TGrid {
        long double Start, Length;
        int64_t Epochs;
    };
    for (const TGrid& grid : {TGrid{0, 0, 1}, {0, -30, 1}, {NAN, 30, 1}, {0, INFINITY, 1}, {0, 30, -1}})
        EXPECT_EQ(test::RaisedMessage<ERangeError>(
                      [&] { EpochEventKinds(events, grid.Start, grid.Length, grid.Epochs); }),
                  "Invalid epoch grid");
    EXPECT_EQ(test::RaisedMessage<ERangeError>([&] {
                  EpochEventKinds({{{0, -1}}}, 0, 30, 1);
              }),
              "Event 1 of one kind has a negative duration");
}

TEST(ScoringAgreementTest, EpochEventsAgreement) {
    // Kinds -1 (none), 0 and 7 (the labels need not be consecutive); B's last epoch is past A's end.
    //   A: -1 -1 0 0 7 -1  0 -1
    //   B: -1  0 0 0 7  7 -1 -1  0
    // 5 of 8 the same: 62.5 %. Marginals A (-1 4, 0 3, 7 1), B (-1 3, 0 3, 7 2): pe = (12 + 9 + 2) / 64;
    // kappa = (5/8 - 23/64) / (1 - 23/64) = 17 / 41; SE = sqrt(0.625 * 0.375 / (8 (41/64)^2)) = 0.2671817354,
    // so the interval is -0.1090420550 to 0.9383103477.
    const TEpochEventAgreement f =
        CompareEpochEvents({-1, -1, 0, 0, 7, -1, 0, -1}, {-1, 0, 0, 0, 7, 7, -1, -1, 0});
    EXPECT_EQ(f.Epochs, 8);
    ExpectFigure(f.Agreement, 62.5, "agreement");
    ExpectKappa(f.Kappa, 17.0 / 41, -0.1090420550, 0.9383103477, "kinds", 1e-10);

    // No events in either: full agreement, but chance agreement is 1 and kappa has no value.
    const TEpochEventAgreement none = CompareEpochEvents({-1, -1, -1}, {-1, -1, -1});
    ExpectFigure(none.Agreement, 100, "none");
    ExpectKappa(none.Kappa, kNaN, kNaN, kNaN, "none");
    const TEpochEventAgreement empty = CompareEpochEvents({}, {0, 1});
    EXPECT_EQ(empty.Epochs, 0);
    ExpectFigure(empty.Agreement, kNaN, "empty");
    ExpectFigure(empty.Kappa.Value, kNaN, "empty");

    EXPECT_EQ(test::RaisedMessage<ERangeError>([] {
                  CompareEpochEvents({0, -2}, {0, 0});
              }),
              "An epoch's kind of event is below -1");
}

TEST(ScoringAgreementTest, CohortSummaryWorkedOutByHand) {
    // A 1 2 3 4 5, B 2 2 5 4 7, and two pairs without both figures that are left out.
    //   d = B - A: 1 0 2 0 2; mean 1; SD = sqrt(4 / 4) = 1; limits 1 -/+ 1.96 = -0.96, 2.96.
    //   r: Sxx = 10, Syy = 18, Sxy = 12; r = 12 / sqrt(180) = 2 / sqrt(5).
    //   ICC(2,1): grand mean 3.5; subject means 1.5 2 4 4 6, MSR = 2 * 13 / 4 = 6.5; rater means 3 and 4,
    //   MSC = 5 * (0.25 + 0.25) / 1 = 2.5; SST = 30.5, so SSE = 30.5 - 26 - 2.5 = 2 and MSE = 2 / 4 = 0.5;
    //   ICC = (6.5 - 0.5) / (6.5 + 0.5 + 2 * (2.5 - 0.5) / 5) = 6 / 7.8 = 10 / 13.
    const TAgreementSummary f =
        SummariseAgreement({{1, 2}, {2, 2}, {NAN, 3}, {3, 5}, {4, 4}, {6, INFINITY}, {5, 7}});
    EXPECT_EQ(f.Pairs, 5);
    ExpectFigure(f.MeanDifference, 1, "mean");
    ExpectFigure(f.SDDifference, 1, "SD");
    ExpectFigure(f.LowerLimit, -0.96, "lower");
    ExpectFigure(f.UpperLimit, 2.96, "upper");
    ExpectFigure(f.Correlation, 2 / std::sqrt(5.0), "r");
    ExpectFigure(f.ICC, 10.0 / 13, "ICC");
}

TEST(ScoringAgreementTest, CohortSummaryWithoutSomeFigures) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<long double, long double>> Pairs;
        int32_t Count;
        double Mean, SD, Correlation, ICC;
    };
    const std::vector<TCase> cases = {
        {"no pairs", {}, 0, kNaN, kNaN, kNaN, kNaN},
        {"only pairs with NaN", {{NAN, 1}, {1, NAN}}, 0, kNaN, kNaN, kNaN, kNaN},
        {"one pair", {{3, 5}, {NAN, 2}}, 1, 2, kNaN, kNaN, kNaN},
        // Every figure the same: no spread, no variance for r, ICC 0 / 0.
        {"identical pairs", {{4, 4}, {4, 4}, {4, 4}}, 3, 0, 0, kNaN, kNaN},
        // A constant: no r, but the raters' disagreement still gives an ICC. Subject means 2.5 3 3.5, grand
        // mean 3, MSR = 2 * 0.5 / 2 = 0.5; rater means 2 and 4, MSC = 3 * 2 = 6; d = 1 2 3, SSE = 2 / 2 = 1,
        // MSE = 0.5; ICC = 0 / (0.5 + 0.5 + 2 * 5.5 / 3) = 0.
        {"A constant", {{2, 3}, {2, 4}, {2, 5}}, 3, 2, 1, kNaN, 0},
        // Two subjects with the same mean and raters with the same mean: MSR = MSC = 0, MSE = 1, and the
        // denominator 0 + 1 + 2 * (0 - 1) / 2 is 0.
        {"zero denominator", {{0, 1}, {1, 0}}, 2, 0, std::sqrt(2.0), -1, kNaN},
    };
    for (const TCase& c : cases) {
        const TAgreementSummary f = SummariseAgreement(c.Pairs);
        EXPECT_EQ(f.Pairs, c.Count) << c.Name;
        ExpectFigure(f.MeanDifference, c.Mean, std::string(c.Name) + " mean");
        ExpectFigure(f.SDDifference, c.SD, std::string(c.Name) + " SD");
        ExpectFigure(f.LowerLimit, c.Mean - 1.96 * c.SD, std::string(c.Name) + " lower");
        ExpectFigure(f.Correlation, c.Correlation, std::string(c.Name) + " r");
        ExpectFigure(f.ICC, c.ICC, std::string(c.Name) + " ICC");
    }
}

} // namespace
} // namespace hypnova

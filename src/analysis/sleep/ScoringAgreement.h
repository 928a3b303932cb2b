// How far two scorings of one night agree: their epochs (the confusion matrix of the five stages, the
// overall agreement, Cohen's kappa with its confidence interval, each stage against the rest), their
// events of one kind (matched by overlap), the per-epoch form of the events, and over a cohort of pairs
// the Bland-Altman summary and the intraclass correlation of a figure. Scoring A is the reference.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "annotations/EDFplusAnnotations.h"

namespace hypnova {

// Cohen's kappa and its 95 % confidence interval (kappa -/+ 1.96 times its large-sample standard error,
// Cohen 1960); NaN where it is undefined (no epochs, or chance agreement 1).
struct TKappa {
    long double Value = NAN, Low = NAN, High = NAN;
};

struct TEpochAgreement {
    int64_t Epochs = 0;                   // the epochs of the common grid (the shorter scoring's length)
    int64_t Compared = 0;                 // epochs both scorings give one of the five stages
    int64_t OnlyA = 0, OnlyB = 0;         // epochs one gives one of the five stages and the other does not
    int64_t MovementA = 0, MovementB = 0; // movement-time epochs of each
    int64_t UnscoredA = 0, UnscoredB = 0; // unscored epochs (or none) of each
    std::array<std::array<int64_t, fsCount>, fsCount> Confusion{}; // [stage of A][stage of B]
    long double Agreement = NAN; // % of the compared epochs with the same stage
    TKappa Kappa;
    // Each stage against the rest: the 2 x 2 table of "this stage or another" over the compared epochs.
    std::array<long double, fsCount> StageAgreement{NAN, NAN, NAN, NAN, NAN}; // %
    std::array<TKappa, fsCount> StageKappa{};
};

// AEpochsA, AEpochsB: one letter per epoch of one grid, as the hypnogram writes them ('W', '1' to '4',
// 'R', 'M' movement time, '?' unscored, ' ' no stage); compared over the common length.
TEpochAgreement CompareEpochs(std::string_view AEpochsA, std::string_view AEpochsB);

// An event: seconds from the recording's start and its length.
struct TScoredSpan {
    long double Onset = 0, Duration = 0;
};

struct TEventAgreement {
    int32_t A = 0, B = 0;                      // events of each scoring
    int32_t Matched = 0, OnlyA = 0, OnlyB = 0; // matched pairs, and the events left over on each side
    long double Sensitivity = NAN;             // matched / A, %
    long double PPV = NAN;                     // matched / B, % (positive predictive value of B)
    long double F1 = NAN;                      // 2 matched / (A + B), %
};

// Events of one kind. Two events match when they overlap: a span of positive length shared, or an event
// of no length inside the other's span, its bounds included. Each event matches at most one; the pairs
// with the largest overlap are taken first (equal overlaps: the earlier A event, then the earlier B one).
// ERangeError for an event without a finite onset and end or with a negative duration.
TEventAgreement CompareEvents(const std::vector<TScoredSpan>& AEventsA,
                              const std::vector<TScoredSpan>& AEventsB);

// The per-epoch form of the events (as the AASM inter-scorer programme compares them): each epoch of the
// grid gets the kind (its index in AEventsByKind) whose events cover most of it, -1 for none (an event of
// no length counts in the epoch that holds its onset, as the least cover; equal covers: the lower index).
// Epoch i is [AFirstEpochStart + i AEpochLength, the next one's start). ERangeError for a grid without a
// finite start and a positive length, a negative count, or an event CompareEvents refuses.
std::vector<int32_t> EpochEventKinds(const std::vector<std::vector<TScoredSpan>>& AEventsByKind,
                                     long double AFirstEpochStart, long double AEpochLength, int64_t AEpochs);

struct TEpochEventAgreement {
    int64_t Epochs = 0;
    long double Agreement = NAN; // % of the epochs with the same kind or none in both
    TKappa Kappa;                // over the kinds and none
};
// Over the common length. ERangeError for a kind below -1.
TEpochEventAgreement CompareEpochEvents(const std::vector<int32_t>& AKindsA,
                                        const std::vector<int32_t>& AKindsB);

// One figure over a cohort of pairs (A, B); pairs where either is NaN (or infinite) are left out. One pair
// has its difference as the mean and no other figure.
struct TAgreementSummary {
    int32_t Pairs = 0;
    long double MeanDifference = NAN, SDDifference = NAN; // of B - A; the SD with n - 1
    long double LowerLimit = NAN, UpperLimit = NAN;       // mean -/+ 1.96 SD (Bland and Altman 1986)
    long double Correlation = NAN;                        // Pearson's r of A and B
    long double ICC = NAN; // ICC(2,1): two-way random effects, absolute agreement, one rater (Shrout and
                           // Fleiss 1979)
};
TAgreementSummary SummariseAgreement(const std::vector<std::pair<long double, long double>>& APairs);

} // namespace hypnova

#include "analysis/sleep/ScoringAgreement.h"

#include <algorithm>
#include <limits>
#include <set>

#include "common/Exceptions.h"
#include "common/Format.h"

namespace hypnova {

namespace {

constexpr long double kZ95 = 1.96L;
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// What a letter of a hypnogram is to the comparison: one of the five stages, movement time, or unscored.
constexpr int32_t kMovement = -1, kUnscored = -2;

int32_t StageOf(char ALetter) {
    const int32_t stage = FiveStageOfLetter(ALetter);
    return stage >= 0 ? stage : ALetter == 'M' ? kMovement : kUnscored;
}

long double Percent(int64_t APart, int64_t AWhole) {
    return AWhole > 0 ? 100.0L * static_cast<long double>(APart) / static_cast<long double>(AWhole) : kNaN;
}

// A square table of counts: [category of A][category of B].
class TTable {
public:
    explicit TTable(size_t ASize) : FSize(ASize), FCells(ASize * ASize, 0) {}
    int64_t& At(size_t AOfA, size_t AOfB) { return FCells[AOfA * FSize + AOfB]; }
    int64_t At(size_t AOfA, size_t AOfB) const { return FCells[AOfA * FSize + AOfB]; }
    size_t Size() const { return FSize; }

private:
    size_t FSize;
    std::vector<int64_t> FCells;
};

// Cohen's kappa of a table, with the large-sample standard error of Cohen (1960).
TKappa KappaOf(const TTable& ATable) {
    const size_t size = ATable.Size();
    std::vector<int64_t> ofA(size, 0), ofB(size, 0);
    int64_t n = 0, same = 0;
    for (size_t i = 0; i < size; ++i)
        for (size_t j = 0; j < size; ++j) {
            const int64_t count = ATable.At(i, j);
            ofA[i] += count;
            ofB[j] += count;
            n += count;
            if (i == j)
                same += count;
        }
    TKappa kappa;
    if (n == 0)
        return kappa;
    const auto total = static_cast<long double>(n);
    const long double po = static_cast<long double>(same) / total;
    long double pe = 0;
    for (size_t i = 0; i < size; ++i)
        pe += (static_cast<long double>(ofA[i]) / total) * (static_cast<long double>(ofB[i]) / total);
    // Chance agreement 1 means both gave every epoch the same one category: po is 1 as well, and kappa is
    // 0 / 0. It stays undefined; calling it 1 would claim an agreement beyond chance that cannot be shown.
    if (!(pe < 1))
        return kappa;
    const long double se = std::sqrt(po * (1 - po) / (total * (1 - pe) * (1 - pe)));
    kappa.Value = (po - pe) / (1 - pe);
    kappa.Low = kappa.Value - kZ95 * se;
    kappa.High = kappa.Value + kZ95 * se;
    return kappa;
}

// The events are checked once here so the matching below can trust their bounds.
void CheckEvents(const std::vector<TScoredSpan>& AEvents, const char* AWhose) {
    if (AEvents.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw ERangeError(Format("Too many events of %s", {AWhose}));
    for (size_t i = 0; i < AEvents.size(); ++i) {
        const TScoredSpan& event = AEvents[i];
        if (!std::isfinite(event.Onset) || !std::isfinite(event.Duration) ||
            !std::isfinite(event.Onset + event.Duration))
            throw ERangeError(Format("Event %d of %s has no finite onset or duration",
                                     {static_cast<long long>(i) + 1, AWhose}));
        if (event.Duration < 0)
            throw ERangeError(
                Format("Event %d of %s has a negative duration", {static_cast<long long>(i) + 1, AWhose}));
    }
}

struct TOverlap {
    long double Length;
    size_t A, B;
};

// Every pair of an A and a B event that overlap, by a sweep over the onsets: an event meets the other
// side's events that started no later and have not ended before its onset, so the work follows the pairs
// that touch rather than the product of the counts.
std::vector<TOverlap> OverlapsOf(const std::vector<TScoredSpan>& AEventsA,
                                 const std::vector<TScoredSpan>& AEventsB) {
    struct TStart {
        long double Onset;
        bool OfA;
        size_t Index;
    };
    std::vector<TStart> starts;
    starts.reserve(AEventsA.size() + AEventsB.size());
    for (size_t i = 0; i < AEventsA.size(); ++i)
        starts.push_back({AEventsA[i].Onset, true, i});
    for (size_t i = 0; i < AEventsB.size(); ++i)
        starts.push_back({AEventsB[i].Onset, false, i});
    std::sort(starts.begin(), starts.end(),
              [](const TStart& AFirst, const TStart& ASecond) { return AFirst.Onset < ASecond.Onset; });

    const auto endOf = [](const TScoredSpan& AEvent) { return AEvent.Onset + AEvent.Duration; };
    // The events of each side that have started, by their end.
    std::set<std::pair<long double, size_t>> openA, openB;
    std::vector<TOverlap> overlaps;
    for (const TStart& start : starts) {
        std::set<std::pair<long double, size_t>>& others = start.OfA ? openB : openA;
        while (!others.empty() && others.begin()->first < start.Onset)
            others.erase(others.begin());
        const TScoredSpan& event = start.OfA ? AEventsA[start.Index] : AEventsB[start.Index];
        for (const auto& [otherEnd, other] : others) {
            const TScoredSpan& otherEvent = start.OfA ? AEventsB[other] : AEventsA[other];
            const long double length = std::min(endOf(event), otherEnd) - start.Onset;
            // Spans that only touch share nothing; an event of no length inside the other's span (its
            // bounds included) does match, with no overlap.
            if (length > 0 || event.Duration == 0 || otherEvent.Duration == 0)
                overlaps.push_back(start.OfA ? TOverlap{length, start.Index, other}
                                             : TOverlap{length, other, start.Index});
        }
        (start.OfA ? openA : openB).insert({endOf(event), start.Index});
    }
    return overlaps;
}

// A grid of epochs; its starts come from one product each, so neighbouring epochs share their bound exactly.
struct TGrid {
    long double First, Length;
    int64_t Epochs;
    long double Start(int64_t AIndex) const { return First + static_cast<long double>(AIndex) * Length; }
    // The epoch near ATime by division, held to [-1, Epochs] so it can be cast.
    int64_t Near(long double ATime) const {
        const long double index = std::floor((ATime - First) / Length);
        return static_cast<int64_t>(std::clamp<long double>(index, -1, static_cast<long double>(Epochs)));
    }
    // The epoch whose [start, end) holds ATime; -1 when none does. The division may miss by one at a
    // bound, so the answer is settled by the same starts the covers use.
    int64_t Holding(long double ATime) const {
        int64_t index = Near(ATime);
        if (index >= 0 && Start(index) > ATime)
            --index;
        else if (Start(index + 1) <= ATime)
            ++index;
        return index >= 0 && index < Epochs && Start(index) <= ATime && ATime < Start(index + 1) ? index : -1;
    }
};

} // namespace

TEpochAgreement CompareEpochs(std::string_view AEpochsA, std::string_view AEpochsB) {
    TEpochAgreement result;
    const size_t epochs = std::min(AEpochsA.size(), AEpochsB.size());
    result.Epochs = static_cast<int64_t>(epochs);
    for (size_t i = 0; i < epochs; ++i) {
        const int32_t a = StageOf(AEpochsA[i]), b = StageOf(AEpochsB[i]);
        result.MovementA += a == kMovement;
        result.MovementB += b == kMovement;
        result.UnscoredA += a == kUnscored;
        result.UnscoredB += b == kUnscored;
        if (a >= 0 && b >= 0) {
            ++result.Confusion[static_cast<size_t>(a)][static_cast<size_t>(b)];
            ++result.Compared;
        } else if (a >= 0) {
            ++result.OnlyA;
        } else if (b >= 0) {
            ++result.OnlyB;
        }
    }

    TTable table(fsCount);
    int64_t same = 0;
    for (size_t i = 0; i < fsCount; ++i) {
        same += result.Confusion[i][i];
        for (size_t j = 0; j < fsCount; ++j)
            table.At(i, j) = result.Confusion[i][j];
    }
    result.Agreement = Percent(same, result.Compared);
    result.Kappa = KappaOf(table);

    for (size_t stage = 0; stage < fsCount; ++stage) {
        // [this stage in A or not][this stage in B or not]
        TTable binary(2);
        for (size_t i = 0; i < fsCount; ++i)
            for (size_t j = 0; j < fsCount; ++j)
                binary.At(i == stage ? 0 : 1, j == stage ? 0 : 1) += result.Confusion[i][j];
        result.StageAgreement[stage] = Percent(binary.At(0, 0) + binary.At(1, 1), result.Compared);
        result.StageKappa[stage] = KappaOf(binary);
    }
    return result;
}

TEventAgreement CompareEvents(const std::vector<TScoredSpan>& AEventsA,
                              const std::vector<TScoredSpan>& AEventsB) {
    CheckEvents(AEventsA, "scoring A");
    CheckEvents(AEventsB, "scoring B");
    std::vector<TOverlap> overlaps = OverlapsOf(AEventsA, AEventsB);
    // The indices settle equal onsets too, so the matching does not depend on the sort's order.
    std::sort(overlaps.begin(), overlaps.end(), [&](const TOverlap& AFirst, const TOverlap& ASecond) {
        if (AFirst.Length != ASecond.Length)
            return AFirst.Length > ASecond.Length;
        if (AEventsA[AFirst.A].Onset != AEventsA[ASecond.A].Onset)
            return AEventsA[AFirst.A].Onset < AEventsA[ASecond.A].Onset;
        if (AEventsB[AFirst.B].Onset != AEventsB[ASecond.B].Onset)
            return AEventsB[AFirst.B].Onset < AEventsB[ASecond.B].Onset;
        return std::pair(AFirst.A, AFirst.B) < std::pair(ASecond.A, ASecond.B);
    });

    std::vector<bool> takenA(AEventsA.size(), false), takenB(AEventsB.size(), false);
    TEventAgreement result;
    for (const TOverlap& overlap : overlaps) {
        if (takenA[overlap.A] || takenB[overlap.B])
            continue;
        takenA[overlap.A] = takenB[overlap.B] = true;
        ++result.Matched;
    }
    result.A = static_cast<int32_t>(AEventsA.size());
    result.B = static_cast<int32_t>(AEventsB.size());
    result.OnlyA = result.A - result.Matched;
    result.OnlyB = result.B - result.Matched;
    result.Sensitivity = Percent(result.Matched, result.A);
    result.PPV = Percent(result.Matched, result.B);
    result.F1 = Percent(2 * static_cast<int64_t>(result.Matched), static_cast<int64_t>(result.A) + result.B);
    return result;
}

std::vector<int32_t> EpochEventKinds(const std::vector<std::vector<TScoredSpan>>& AEventsByKind,
                                     long double AFirstEpochStart, long double AEpochLength,
                                     int64_t AEpochs) {
    if (!std::isfinite(AFirstEpochStart) || !std::isfinite(AEpochLength) || !(AEpochLength > 0) ||
        AEpochs < 0)
        throw ERangeError("Invalid epoch grid");
    if (AEventsByKind.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw ERangeError("Too many kinds of events");
    for (const std::vector<TScoredSpan>& events : AEventsByKind)
        CheckEvents(events, "one kind");

    const TGrid grid{AFirstEpochStart, AEpochLength, AEpochs};
    const auto epochs = static_cast<size_t>(AEpochs);
    std::vector<int32_t> kinds(epochs, -1);
    // The cover of the kind each epoch has so far: -1 none, 0 an event of no length only.
    std::vector<long double> best(epochs, -1);
    std::vector<long double> cover(epochs);
    for (size_t kind = 0; kind < AEventsByKind.size(); ++kind) {
        std::fill(cover.begin(), cover.end(), -1.0L);
        // Overlapping events of one kind cover their shared time once.
        std::vector<std::pair<long double, long double>> spans;
        for (const TScoredSpan& event : AEventsByKind[kind]) {
            if (event.Duration > 0) {
                spans.emplace_back(event.Onset, event.Onset + event.Duration);
            } else if (const int64_t epoch = grid.Holding(event.Onset); epoch >= 0) {
                long double& held = cover[static_cast<size_t>(epoch)];
                held = std::max(held, 0.0L);
            }
        }
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<long double, long double>> merged;
        for (const auto& span : spans) {
            if (!merged.empty() && span.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
        for (const auto& [onset, end] : merged) {
            // One epoch either side of the division's answer, for its rounding.
            const int64_t first = std::max<int64_t>(grid.Near(onset) - 1, 0);
            const int64_t last = std::min<int64_t>(grid.Near(end) + 1, AEpochs - 1);
            for (int64_t epoch = first; epoch <= last; ++epoch) {
                const long double shared =
                    std::min(end, grid.Start(epoch + 1)) - std::max(onset, grid.Start(epoch));
                if (shared > 0) {
                    long double& held = cover[static_cast<size_t>(epoch)];
                    held = std::max(held, 0.0L) + shared;
                }
            }
        }
        // Only a larger cover takes an epoch, so equal covers keep the lower kind.
        for (size_t epoch = 0; epoch < epochs; ++epoch)
            if (cover[epoch] > best[epoch]) {
                best[epoch] = cover[epoch];
                kinds[epoch] = static_cast<int32_t>(kind);
            }
    }
    return kinds;
}

TEpochEventAgreement CompareEpochEvents(const std::vector<int32_t>& AKindsA,
                                        const std::vector<int32_t>& AKindsB) {
    for (const std::vector<int32_t>* kinds : {&AKindsA, &AKindsB})
        if (std::any_of(kinds->begin(), kinds->end(), [](int32_t AKind) { return AKind < -1; }))
            throw ERangeError("An epoch's kind of event is below -1");

    TEpochEventAgreement result;
    const size_t epochs = std::min(AKindsA.size(), AKindsB.size());
    result.Epochs = static_cast<int64_t>(epochs);
    // The labels that occur in either over the common length, none among them.
    std::vector<int32_t> labels(AKindsA.begin(), AKindsA.begin() + static_cast<std::ptrdiff_t>(epochs));
    labels.insert(labels.end(), AKindsB.begin(), AKindsB.begin() + static_cast<std::ptrdiff_t>(epochs));
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    const auto indexOf = [&](int32_t AKind) {
        return static_cast<size_t>(std::lower_bound(labels.begin(), labels.end(), AKind) - labels.begin());
    };

    TTable table(labels.size());
    int64_t same = 0;
    for (size_t i = 0; i < epochs; ++i) {
        ++table.At(indexOf(AKindsA[i]), indexOf(AKindsB[i]));
        same += AKindsA[i] == AKindsB[i];
    }
    result.Agreement = Percent(same, result.Epochs);
    result.Kappa = KappaOf(table);
    return result;
}

TAgreementSummary SummariseAgreement(const std::vector<std::pair<long double, long double>>& APairs) {
    std::vector<std::pair<long double, long double>> pairs;
    for (const auto& pair : APairs)
        if (std::isfinite(pair.first) && std::isfinite(pair.second))
            pairs.push_back(pair);
    if (pairs.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw ERangeError("Too many pairs");

    TAgreementSummary summary;
    summary.Pairs = static_cast<int32_t>(pairs.size());
    if (pairs.empty())
        return summary;
    const auto n = static_cast<long double>(pairs.size());
    long double meanA = 0, meanB = 0;
    for (const auto& [a, b] : pairs) {
        meanA += a;
        meanB += b;
    }
    meanA /= n;
    meanB /= n;
    // One night has a difference but no spread.
    summary.MeanDifference = meanB - meanA;
    if (pairs.size() < 2)
        return summary;

    // Sums of squares about the means, in two passes for their precision.
    long double ssA = 0, ssB = 0, spAB = 0, ssDifference = 0, ssSubjects = 0;
    const long double grand = (meanA + meanB) / 2;
    for (const auto& [a, b] : pairs) {
        ssA += (a - meanA) * (a - meanA);
        ssB += (b - meanB) * (b - meanB);
        spAB += (a - meanA) * (b - meanB);
        const long double difference = b - a - summary.MeanDifference;
        ssDifference += difference * difference;
        const long double subject = (a + b) / 2 - grand;
        ssSubjects += subject * subject;
    }
    summary.SDDifference = std::sqrt(ssDifference / (n - 1));
    summary.LowerLimit = summary.MeanDifference - kZ95 * summary.SDDifference;
    summary.UpperLimit = summary.MeanDifference + kZ95 * summary.SDDifference;
    if (ssA > 0 && ssB > 0)
        summary.Correlation = std::clamp(spAB / std::sqrt(ssA * ssB), -1.0L, 1.0L);

    // The two-way ANOVA of n subjects by k = 2 raters. The residual of A is (A - B + mean difference) / 2
    // and that of B its negative, so the residual sum of squares is half the differences' one.
    constexpr long double k = 2;
    const long double msRows = k * ssSubjects / (n - 1);
    const long double msColumns =
        n * ((meanA - grand) * (meanA - grand) + (meanB - grand) * (meanB - grand)) / (k - 1);
    const long double msError = (ssDifference / 2) / ((n - 1) * (k - 1));
    const long double denominator = msRows + (k - 1) * msError + k * (msColumns - msError) / n;
    if (denominator != 0)
        summary.ICC = (msRows - msError) / denominator;
    return summary;
}

} // namespace hypnova

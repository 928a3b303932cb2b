/*
 * Keeps the latest samples of a signal in a window and replaces each input sample with a statistic
 * of that window. A sorted list and a pair of heaps serve the median and percentile, a ring the
 * mean and extremes. The filter base turns the seconds setting into a window length and drives the
 * subclass's store through WindowResize, WindowAdd, WindowValue and WindowValues. A resize must
 * come before the first add, and an add before the first read. Saved state holds just the values
 * by age; restoring replays them, which rebuilds sums, heaps and queues.
 */
#include "signal/WindowFilters.h"

#include <algorithm>
#include <cmath>

#include "common/Platform.h"

namespace hypnova {

namespace {

constexpr const char* kImplementationError = "Implementation error";
// Largest window, in samples, that the settings checks of the median and percentile filters
// accept; the containers themselves do not enforce it.
constexpr double kMedianMaxWindow = 65535;

} // namespace

// A position within 1e-9 of a whole number counts as whole, so rounding in a caller's division
// does not turn one element into a mean of two. In 1, 2, 4, 8 position 1.5 gives (2 + 4) / 2 = 3,
// and 1.25 gives 3 as well: the fraction is not a weight. Positions -1 and 9 give 1 and 8.
double ValueAtPosition(const std::vector<double>& ASorted, double AQ) {
    if (ASorted.empty())
        return NAN;
    const double last = static_cast<double>(ASorted.size() - 1);
    const double whole = std::round(AQ);
    if (std::fabs(AQ - whole) <= 1e-9)
        return ASorted[static_cast<size_t>(std::clamp(whole, 0.0, last))];
    const double low = std::clamp(std::floor(AQ), 0.0, last), high = std::clamp(std::ceil(AQ), 0.0, last);
    return (ASorted[static_cast<size_t>(low)] + ASorted[static_cast<size_t>(high)]) / 2;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomMedianList

TCustomMedianList::TCustomMedianList(int64_t AMaxCount) : FMaxCount(0) {
    SetMaxCount(AMaxCount);
}

// The values are dropped even when the size stays the same; a caller that still needs them must
// read ValuesByAge first.
void TCustomMedianList::SetMaxCount(int64_t AValue) {
    HP_ASSERT(AValue > 0, kAssertInvalidParameters);
    FMaxCount = AValue;
    Clear();
}

void TCustomMedianList::Clear() {
    FSorted.clear();
    FAge.clear();
    FOldest = 0;
}

// Each value is held twice, sorted in FSorted and by arrival in FAge, and both must change
// together. The search is binary, but erase and insert shift the elements behind the spot, so an
// add can cost N moves.
void TCustomMedianList::Add(double AValue) {
    const TSampleLess less;
    if (Count() == FMaxCount) {
        const double oldest = FAge[FOldest];
        // The search must use the order the list was built with, or a not-a-number would not be
        // found. Among equal values the first one goes, whichever arrived first.
        const auto found = std::lower_bound(FSorted.begin(), FSorted.end(), oldest, less);
        HP_ASSERT(found != FSorted.end() && !less(oldest, *found), kImplementationError);
        FSorted.erase(found);
        // The newest value overwrites the oldest, and the next slot then holds the oldest. With
        // MaxCount 3 and adds 5, 1, 7, 4, FAge becomes 4, 1, 7, FOldest 1 and FSorted 1, 4, 7.
        FAge[FOldest] = AValue;
        FOldest = (FOldest + 1) % FAge.size();
    } else {
        FAge.push_back(AValue);
    }
    FSorted.insert(std::upper_bound(FSorted.begin(), FSorted.end(), AValue, less), AValue);
}

// Five values give position 6 / 2 - 1 = 2, the third; four give 1.5, the mean of the second and
// third.
double TCustomMedianList::Median() const {
    HP_ASSERT(!FSorted.empty(), kAssertInvalidParameters);
    return ValueAtPosition(FSorted, (static_cast<double>(FSorted.size()) + 1) / 2 - 1);
}

// 50 percent agrees with Median. For four values 25 percent gives 5 / 4 - 1 = 0.25, hence the mean
// of the two smallest. Zero percent makes the inner quotient infinite and the position -1, which
// clamps to the smallest value.
double TCustomMedianList::Percentile(double APercent) const {
    HP_ASSERT(!FSorted.empty(), kAssertInvalidParameters);
    return ValueAtPosition(FSorted, (static_cast<double>(FSorted.size()) + 1) / (100 / APercent) - 1);
}

// FOldest stays 0 until the ring is full, so a part-filled list comes out as a plain copy.
std::vector<double> TCustomMedianList::ValuesByAge() const {
    std::vector<double> values(FAge.begin() + static_cast<ptrdiff_t>(FOldest), FAge.end());
    values.insert(values.end(), FAge.begin(), FAge.begin() + static_cast<ptrdiff_t>(FOldest));
    return values;
}

// ---------------------------------------------------------------------------------------------------------
// TBinTreeMedian

TBinTreeMedian::TBinTreeMedian(int64_t AMaxCount) : FMaxCount(0) {
    SetMaxCount(AMaxCount);
}

void TBinTreeMedian::SetMaxCount(int64_t AValue) {
    // Slots and heap indexes are stored as int32_t, which sets the upper limit.
    HP_ASSERT(AValue > 0 && AValue <= INT32_MAX, kAssertInvalidParameters);
    FMaxCount = AValue;
    Clear();
}

void TBinTreeMedian::Clear() {
    FValue.clear();
    FWhere.clear();
    FInLower.clear();
    FLower.Slots.clear();
    FUpper.Slots.clear();
    FOldest = 0;
}

bool TBinTreeMedian::Above(const THeap& AHeap, int32_t A, int32_t B) const {
    const TSampleLess less;
    return AHeap.Largest ? less(FValue[static_cast<size_t>(B)], FValue[static_cast<size_t>(A)])
                         : less(FValue[static_cast<size_t>(A)], FValue[static_cast<size_t>(B)]);
}

// Writes a heap entry together with its back references, so that FWhere[Slots[i]] == i and
// FInLower names the owning heap. Add finds the slot it overwrites through these; moving an entry
// without them would corrupt the heaps.
void TBinTreeMedian::Place(THeap& AHeap, size_t AIndex, int32_t ASlot) {
    AHeap.Slots[AIndex] = ASlot;
    FWhere[static_cast<size_t>(ASlot)] = static_cast<int32_t>(AIndex);
    FInLower[static_cast<size_t>(ASlot)] = AHeap.Largest ? 1 : 0;
}

void TBinTreeMedian::SiftUp(THeap& AHeap, size_t AIndex) {
    const int32_t slot = AHeap.Slots[AIndex];
    while (AIndex > 0) {
        const size_t parent = (AIndex - 1) / 2;
        if (!Above(AHeap, slot, AHeap.Slots[parent]))
            break;
        Place(AHeap, AIndex, AHeap.Slots[parent]);
        AIndex = parent;
    }
    // Needed even when nothing moved: Push leaves the back references of its new slot to this
    // call.
    Place(AHeap, AIndex, slot);
}

void TBinTreeMedian::SiftDown(THeap& AHeap, size_t AIndex) {
    const int32_t slot = AHeap.Slots[AIndex];
    const size_t size = AHeap.Slots.size();
    while (true) {
        size_t child = 2 * AIndex + 1;
        if (child >= size)
            break;
        // The child that belongs nearer the top must be the one to rise, or it would end up below
        // its sibling.
        if (child + 1 < size && Above(AHeap, AHeap.Slots[child + 1], AHeap.Slots[child]))
            ++child;
        if (!Above(AHeap, AHeap.Slots[child], slot))
            break;
        Place(AHeap, AIndex, AHeap.Slots[child]);
        AIndex = child;
    }
    Place(AHeap, AIndex, slot);
}

void TBinTreeMedian::Push(THeap& AHeap, int32_t ASlot) {
    AHeap.Slots.push_back(ASlot);
    SiftUp(AHeap, AHeap.Slots.size() - 1);
}

// The last entry fills the gap at the root and sinks. The popped slot's back references are stale
// until it is pushed onto a heap again. The heap must not be empty.
int32_t TBinTreeMedian::PopTop(THeap& AHeap) {
    const int32_t top = AHeap.Slots.front();
    const int32_t last = AHeap.Slots.back();
    AHeap.Slots.pop_back();
    if (!AHeap.Slots.empty()) {
        Place(AHeap, 0, last);
        SiftDown(AHeap, 0);
    }
    return top;
}

// One exchange is enough because a single value changed and the others were already divided
// correctly. Both heaps keep their sizes, but each new top may belong deeper, so both sift down.
void TBinTreeMedian::Balance() {
    if (FLower.Slots.empty() || FUpper.Slots.empty())
        return;
    const int32_t low = FLower.Slots.front(), high = FUpper.Slots.front();
    if (!TSampleLess()(FValue[static_cast<size_t>(high)], FValue[static_cast<size_t>(low)]))
        return;
    Place(FLower, 0, high);
    Place(FUpper, 0, low);
    SiftDown(FLower, 0);
    SiftDown(FUpper, 0);
}

// While filling, slots are appended and a top crosses over when the sizes drift apart; once full,
// the sizes stay fixed. With MaxCount 3, adds 5, 1, 7 leave 5 and 1 below and 7 above, median 5.
// Adding 4 overwrites the 5 in the lower heap, and the median becomes 4.
void TBinTreeMedian::Add(double AValue) {
    if (Count() == FMaxCount) {
        // The newest value takes the oldest one's slot and place.
        const size_t slot = FOldest;
        FOldest = (FOldest + 1) % FValue.size();
        FValue[slot] = AValue;
        THeap& heap = FInLower[slot] ? FLower : FUpper;
        const size_t where = static_cast<size_t>(FWhere[slot]);
        SiftUp(heap, where);
        // The new value may be larger or smaller than the old, so both directions are tried.
        // FWhere is read again because SiftUp may have moved the slot.
        SiftDown(heap, static_cast<size_t>(FWhere[slot]));
        Balance();
        return;
    }
    const int32_t slot = static_cast<int32_t>(FValue.size());
    FValue.push_back(AValue);
    // Placeholders that make room; Push sets the real values through Place.
    FWhere.push_back(0);
    FInLower.push_back(0);
    if (FLower.Slots.empty() || !TSampleLess()(FValue[static_cast<size_t>(FLower.Slots.front())], AValue))
        Push(FLower, slot);
    else
        Push(FUpper, slot);
    // The lower half holds as many values as the upper, or one more.
    if (FLower.Slots.size() > FUpper.Slots.size() + 1)
        Push(FUpper, PopTop(FLower));
    else if (FUpper.Slots.size() > FLower.Slots.size())
        Push(FLower, PopTop(FUpper));
}

double TBinTreeMedian::Median() const {
    HP_ASSERT(!FValue.empty(), kAssertInvalidParameters);
    const double low = FValue[static_cast<size_t>(FLower.Slots.front())];
    if (FLower.Slots.size() > FUpper.Slots.size())
        return low;
    return (low + FValue[static_cast<size_t>(FUpper.Slots.front())]) / 2;
}

std::vector<double> TBinTreeMedian::ValuesByAge() const {
    std::vector<double> values;
    values.reserve(FValue.size());
    for (size_t i = 0; i < FValue.size(); ++i)
        values.push_back(FValue[(FOldest + i) % FValue.size()]);
    return values;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomWindowFilter

TCustomWindowFilter::TCustomWindowFilter(int32_t ANrSettings, std::string ADescription,
                                         int32_t ASecondsSetting)
    : TCustomFilter(ANrSettings, std::move(ADescription)), FSecondsSetting(ASecondsSetting) {
    SetSettingName(ASecondsSetting, "Seconds to look back");
}

// A product that is not a number also fails the comparison and gives 1. The 1e15 cap keeps the
// cast within int64_t.
int64_t TCustomWindowFilter::WindowSize() const {
    const double samples = Setting(FSecondsSetting) * SampleFrequency();
    // Settings outside the check's limits still give a window the filter can hold.
    if (!(samples >= 1))
        return 1;
    return static_cast<int64_t>(std::round(std::min(samples, 1e15)));
}

// Returns 0 when all is well, else the index of the offending setting, with the base check taking
// precedence. The product is compared before rounding, so 0.6 samples is refused although
// WindowSize would make it 1.
int32_t TCustomWindowFilter::CheckWindow(double AMaxWindow) const {
    if (const int32_t bad = TCustomFilter::DoCheckSettings())
        return bad;
    const double samples = Setting(FSecondsSetting) * SampleFrequency();
    return samples >= 1 && samples <= AMaxWindow ? 0 : FSecondsSetting;
}

void TCustomWindowFilter::DoPrepare() {
    // A window past its limits would take the memory it names, so it fails here as the recursive filters do.
    RaiseOnBadSettings();
    WindowResize(WindowSize());
}

void TCustomWindowFilter::DoFilterBlock(long double* AData, size_t ACount) {
    const long double gain = Gain();
    for (size_t k = 0; k < ACount; ++k) {
        // Adding before reading puts the current sample in its own result and means WindowValue
        // does not meet an empty window.
        WindowAdd(static_cast<double>(AData[k]));
        AData[k] = gain * WindowValue();
    }
}

std::unique_ptr<TCustomFilterState> TCustomWindowFilter::DoCreateStateCopy() const {
    auto state = std::make_unique<TWindowFilterState>();
    // With NewSettings() true the state stays empty, and restoring it leaves an empty window.
    if (!NewSettings())
        state->Values = WindowValues();
    return state;
}

void TCustomWindowFilter::DoReset() {
    WindowResize(WindowSize());
}

// Fills the whole window, so the output starts as if the input had held this value for the full
// look-back time.
void TCustomWindowFilter::DoResetValue(long double AXn) {
    const int64_t size = WindowSize();
    WindowResize(size);
    for (int64_t i = 0; i < size; ++i)
        WindowAdd(static_cast<double>(AXn));
}

// A state of another type is ignored. The window is emptied before the replay, and if the state
// holds more values than now fit, the adds push out the earliest and the latest remain.
void TCustomWindowFilter::DoRestoreState(const TCustomFilterState& AState) {
    const auto* state = dynamic_cast<const TWindowFilterState*>(&AState);
    if (!state)
        return;
    Prepare();
    WindowResize(WindowSize());
    for (const double value : state->Values)
        WindowAdd(value);
}

std::string TCustomWindowFilter::DoSettingDimension(int32_t AIndex) const {
    return AIndex == FSecondsSetting ? std::string("s") : TCustomFilter::DoSettingDimension(AIndex);
}

// ---------------------------------------------------------------------------------------------------------
// Median and percentile

TMedianFilter::TMedianFilter() : TCustomWindowFilter(3, "Median Filter", 3) {}

int32_t TMedianFilter::DoCheckSettings() const {
    return CheckWindow(kMedianMaxWindow);
}

// Takes the same settings and limit as TMedianFilter; the difference is the container, whose adds
// cost log N instead of up to N moves.
TBTMedianFilter::TBTMedianFilter() : TCustomWindowFilter(3, "Median Filter", 3) {}

int32_t TBTMedianFilter::DoCheckSettings() const {
    return CheckWindow(kMedianMaxWindow);
}

TPercentileFilter::TPercentileFilter() : TCustomWindowFilter(4, "Percentile", 4) {
    SetSettingName(3, "Like median 50%, but now");
}

int32_t TPercentileFilter::DoCheckSettings() const {
    if (const int32_t bad = TCustomFilter::DoCheckSettings())
        return bad;
    // Negated so that a not-a-number is refused too. This runs before the window check, so setting
    // 3 is reported when both are bad.
    if (!(Setting(3) >= 0 && Setting(3) <= 100))
        return 3;
    return CheckWindow(kMedianMaxWindow);
}

double TPercentileFilter::WindowValue() const {
    return FList.Percentile(Setting(3));
}

std::string TPercentileFilter::DoSettingDimension(int32_t AIndex) const {
    return AIndex == 3 ? std::string("%") : TCustomWindowFilter::DoSettingDimension(AIndex);
}

// ---------------------------------------------------------------------------------------------------------
// Mean, max and min over a ring

TCustomQuickWindowFilter::TCustomQuickWindowFilter(std::string ADescription)
    : TCustomWindowFilter(3, std::move(ADescription), 3) {}

int32_t TCustomQuickWindowFilter::DoCheckSettings() const {
    // At least 15 minutes of samples, else what memory allows.
    const double memory = static_cast<double>(AvailableMemoryBytes());
    // At 8 bytes a value, memory / 80 is a tenth of the available memory and memory / 16 is half
    // of it. At 256 samples per second 15 minutes is 230400 values; with 1.6 million bytes
    // available the cap cuts that to 100000.
    const double limit = std::min(std::max(std::ceil(900 * SampleFrequency()), memory / 80), memory / 16);
    return CheckWindow(limit);
}

void TCustomQuickWindowFilter::WindowResize(int64_t ASize) {
    FRing.assign(static_cast<size_t>(ASize), 0.0);
    FFilled = 0;
    FNext = 0;
    FArrivals = 0;
    Emptied();
}

// When the ring is full, FNext points at the oldest value, so Dropping must run before the
// overwrite. Added comes last because overrides read the ring and the counters with the new value
// included.
void TCustomQuickWindowFilter::WindowAdd(double AValue) {
    if (FFilled == static_cast<int64_t>(FRing.size()))
        Dropping(FRing[FNext]);
    else
        ++FFilled;
    FRing[FNext] = AValue;
    FNext = (FNext + 1) % FRing.size();
    ++FArrivals;
    Added(AValue);
}

std::vector<double> TCustomQuickWindowFilter::WindowValues() const {
    std::vector<double> values;
    values.reserve(static_cast<size_t>(FFilled));
    // Steps back from the next write position by the number of values held. With 3 of 5 filled, (3
    // + 5 - 3) % 5 = 0; when full, it is FNext itself.
    const size_t first = (FNext + FRing.size() - static_cast<size_t>(FFilled)) % FRing.size();
    for (int64_t i = 0; i < FFilled; ++i)
        values.push_back(FRing[(first + static_cast<size_t>(i)) % FRing.size()]);
    return values;
}

TMeanFilterQuick::TMeanFilterQuick() : TCustomQuickWindowFilter("Mean") {}

double TMeanFilterQuick::WindowValue() const {
    return static_cast<double>(FSum / static_cast<long double>(Filled()));
}

void TMeanFilterQuick::Dropping(double AValue) {
    FSum -= AValue;
    // A value that is not finite spoiled the running sum: sum afresh once it has left.
    if (!std::isfinite(AValue))
        FSinceExact = UINT64_MAX - 1;
}

void TMeanFilterQuick::Added(double AValue) {
    FSum += AValue;
    // The running sum is summed afresh once per window length, so rounding cannot pile up.
    if (++FSinceExact >= static_cast<uint64_t>(Filled())) {
        FSinceExact = 0;
        FSum = 0;
        for (const double value : WindowValues())
            FSum += value;
    }
}

void TMeanFilterQuick::Emptied() {
    FSum = 0;
    FSinceExact = 0;
}

TQuickExtremeFilter::TQuickExtremeFilter(std::string ADescription, bool ALargest)
    : TCustomQuickWindowFilter(std::move(ADescription)), FLargest(ALargest) {}

// Candidates stay strictly falling for the maximum and rising for the minimum, so the front is the
// answer. An equal older value is removed too, as the new one stays longer. For the maximum over 3
// values, inputs 5, 3, 4, 1 leave 5, 4, 1 by value; the 5 then expires and the answer is 4.
void TQuickExtremeFilter::Added(double AValue) {
    const uint64_t arrival = Arrivals() - 1;
    // A candidate that the new value beats can never be the answer again.
    while (!FCandidates.empty() &&
           (FLargest ? !(FCandidates.back().second > AValue) : !(FCandidates.back().second < AValue)))
        FCandidates.pop_back();
    FCandidates.emplace_back(arrival, AValue);
    // Arrival numbers tell when a candidate has left the window. The entry just added cannot
    // expire here, so the queue is not left empty.
    while (FCandidates.front().first + RingSize() <= arrival)
        FCandidates.pop_front();
}

} // namespace hypnova

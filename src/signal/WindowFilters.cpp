#include "signal/WindowFilters.h"

#include <algorithm>
#include <cmath>

#include "common/Platform.h"

namespace hypnova {

namespace {

constexpr const char* kImplementationError = "Implementation error";
constexpr double kMedianMaxWindow = 65535;

} // namespace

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

void TCustomMedianList::Add(double AValue) {
    const TSampleLess less;
    if (Count() == FMaxCount) {
        const double oldest = FAge[FOldest];
        const auto found = std::lower_bound(FSorted.begin(), FSorted.end(), oldest, less);
        HP_ASSERT(found != FSorted.end() && !less(oldest, *found), kImplementationError);
        FSorted.erase(found);
        FAge[FOldest] = AValue;
        FOldest = (FOldest + 1) % FAge.size();
    } else {
        FAge.push_back(AValue);
    }
    FSorted.insert(std::upper_bound(FSorted.begin(), FSorted.end(), AValue, less), AValue);
}

double TCustomMedianList::Median() const {
    HP_ASSERT(!FSorted.empty(), kAssertInvalidParameters);
    return ValueAtPosition(FSorted, (static_cast<double>(FSorted.size()) + 1) / 2 - 1);
}

double TCustomMedianList::Percentile(double APercent) const {
    HP_ASSERT(!FSorted.empty(), kAssertInvalidParameters);
    return ValueAtPosition(FSorted, (static_cast<double>(FSorted.size()) + 1) / (100 / APercent) - 1);
}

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
    HP_ASSERT(AValue > 0, kAssertInvalidParameters);
    FMaxCount = AValue;
    Clear();
}

void TBinTreeMedian::Clear() {
    FTree.clear();
    FLow = FTree.end();
    FByAge.clear();
    FOldest = 0;
}

// Keeps FLow at position floor((n - 1) / 2) of n elements as one element comes in.
void TBinTreeMedian::Insert(TTree::node_type ANode) {
    const size_t before = FTree.size();
    const auto inserted = FTree.insert(std::move(ANode)).position;
    if (before == 0) {
        FLow = inserted;
    } else {
        const bool belowLow = TKeyLess()(*inserted, *FLow);
        if (belowLow && before % 2 == 1)
            --FLow;
        else if (!belowLow && before % 2 == 0)
            ++FLow;
    }
    if (static_cast<int64_t>(FByAge.size()) < FMaxCount)
        FByAge.push_back(inserted);
    else
        FByAge[(FOldest + FByAge.size() - 1) % FByAge.size()] = inserted;
}

// And as one goes out.
TBinTreeMedian::TTree::node_type TBinTreeMedian::Extract(TTree::iterator AItem) {
    const size_t before = FTree.size();
    if (before == 1) {
        FLow = FTree.end();
    } else if (AItem == FLow) {
        FLow = before % 2 == 1 ? std::prev(FLow) : std::next(FLow);
    } else {
        const bool belowLow = TKeyLess()(*AItem, *FLow);
        if (!belowLow && before % 2 == 1)
            --FLow;
        else if (belowLow && before % 2 == 0)
            ++FLow;
    }
    return FTree.extract(AItem);
}

void TBinTreeMedian::Add(double AValue) {
    if (Count() == FMaxCount) {
        // The oldest node is reused for the newest value.
        TTree::node_type node = Extract(FByAge[FOldest]);
        node.value() = {AValue, FArrivals++};
        FOldest = (FOldest + 1) % FByAge.size();
        Insert(std::move(node));
        return;
    }
    TTree scratch;
    scratch.emplace(AValue, FArrivals++);
    Insert(scratch.extract(scratch.begin()));
}

double TBinTreeMedian::Median() const {
    HP_ASSERT(!FTree.empty(), kAssertInvalidParameters);
    if (FTree.size() % 2 == 1)
        return FLow->first;
    return (FLow->first + std::next(FLow)->first) / 2;
}

std::vector<double> TBinTreeMedian::ValuesByAge() const {
    std::vector<double> values;
    values.reserve(FByAge.size());
    for (size_t i = 0; i < FByAge.size(); ++i)
        values.push_back(FByAge[(FOldest + i) % FByAge.size()]->first);
    return values;
}

// ---------------------------------------------------------------------------------------------------------
// TCustomWindowFilter

TCustomWindowFilter::TCustomWindowFilter(int32_t ANrSettings, std::string ADescription,
                                         int32_t ASecondsSetting)
    : TCustomFilter(ANrSettings, std::move(ADescription)), FSecondsSetting(ASecondsSetting) {
    SetSettingName(ASecondsSetting, "Seconds to look back");
}

int64_t TCustomWindowFilter::WindowSize() const {
    const double samples = Setting(FSecondsSetting) * SampleFrequency();
    // Settings outside the check's limits still give a window the filter can hold.
    if (!(samples >= 1))
        return 1;
    return static_cast<int64_t>(std::round(std::min(samples, 1e15)));
}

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
        WindowAdd(static_cast<double>(AData[k]));
        AData[k] = gain * WindowValue();
    }
}

std::unique_ptr<TCustomFilterState> TCustomWindowFilter::DoCreateStateCopy() const {
    auto state = std::make_unique<TWindowFilterState>();
    if (!NewSettings())
        state->Values = WindowValues();
    return state;
}

void TCustomWindowFilter::DoReset() {
    WindowResize(WindowSize());
}

void TCustomWindowFilter::DoResetValue(long double AXn) {
    const int64_t size = WindowSize();
    WindowResize(size);
    for (int64_t i = 0; i < size; ++i)
        WindowAdd(static_cast<double>(AXn));
}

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

void TQuickExtremeFilter::Added(double AValue) {
    const uint64_t arrival = Arrivals() - 1;
    // A candidate that the new value beats can never be the answer again.
    while (!FCandidates.empty() &&
           (FLargest ? !(FCandidates.back().second > AValue) : !(FCandidates.back().second < AValue)))
        FCandidates.pop_back();
    FCandidates.emplace_back(arrival, AValue);
    while (FCandidates.front().first + RingSize() <= arrival)
        FCandidates.pop_front();
}

} // namespace hypnova

// Sliding-window statistics: the latest N inputs (N = seconds to look back x sample frequency) and their
// median, percentile, mean, largest or smallest value. Until the window is full it holds all inputs so far.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "signal/Filters.h"

namespace hypnova {

// A total order of doubles: a not-a-number sorts after every number, so a window holding one stays sorted.
struct TSampleLess {
    bool operator()(double A, double B) const {
        if (B != B)
            return A == A;
        return A < B;
    }
};

// The value at fractional position AQ (from 0) of sorted values: the element when AQ is whole, else the
// mean of its two neighbours; a position outside the values takes the nearest end. None: NaN.
double ValueAtPosition(const std::vector<double>& ASorted, double AQ);

// A sorted list of at most MaxCount values; adding beyond it drops the oldest value first.
class TCustomMedianList {
public:
    explicit TCustomMedianList(int64_t AMaxCount = 1);
    int64_t MaxCount() const { return FMaxCount; }
    void SetMaxCount(int64_t AValue); // clears the list
    int64_t Count() const { return static_cast<int64_t>(FSorted.size()); }
    void Add(double AValue);
    void Clear();
    double Median() const;
    double Percentile(double APercent) const;
    // The values from the oldest to the latest.
    std::vector<double> ValuesByAge() const;

private:
    int64_t FMaxCount;
    std::vector<double> FSorted;
    std::vector<double> FAge; // ring of the values in arrival order
    size_t FOldest = 0;
};

// A running median on two balanced binary trees: a heap of the lower half (largest on top) and one of the
// upper half (smallest on top), each value knowing its place. A new value takes the oldest one's place and
// moves up or down its tree; at most one exchange of the tops restores the halves. Each add costs log N.
class TBinTreeMedian {
public:
    explicit TBinTreeMedian(int64_t AMaxCount = 1);
    int64_t MaxCount() const { return FMaxCount; }
    void SetMaxCount(int64_t AValue); // clears the trees
    int64_t Count() const { return static_cast<int64_t>(FValue.size()); }
    void Add(double AValue);
    void Clear();
    double Median() const;
    std::vector<double> ValuesByAge() const;

private:
    struct THeap {
        std::vector<int32_t> Slots; // ring slots in heap order
        bool Largest;               // the lower half keeps its largest value on top
    };
    // A before B in the heap's order (the top first).
    bool Above(const THeap& AHeap, int32_t A, int32_t B) const;
    void Place(THeap& AHeap, size_t AIndex, int32_t ASlot);
    void SiftUp(THeap& AHeap, size_t AIndex);
    void SiftDown(THeap& AHeap, size_t AIndex);
    void Push(THeap& AHeap, int32_t ASlot);
    int32_t PopTop(THeap& AHeap);
    // After one value changed: the lower half's top must not be above the upper half's.
    void Balance();

    int64_t FMaxCount;
    std::vector<double> FValue;    // by ring slot
    std::vector<int32_t> FWhere;   // index of each slot in its heap
    std::vector<uint8_t> FInLower; // which heap holds each slot
    THeap FLower{{}, true}, FUpper{{}, false};
    size_t FOldest = 0;
};

// The window values of a windowed filter, oldest first.
class TWindowFilterState : public TCustomFilterState {
public:
    std::vector<double> Values;
};

class TCustomWindowFilter : public TCustomFilter {
public:
    // Window length in samples: seconds x sample frequency rounded half away from zero, at least 1.
    int64_t WindowSize() const;

protected:
    TCustomWindowFilter(int32_t ANrSettings, std::string ADescription, int32_t ASecondsSetting);
    int32_t SecondsSetting() const { return FSecondsSetting; }
    // 1 <= seconds x Fs <= AMaxWindow, reported as the seconds setting.
    int32_t CheckWindow(double AMaxWindow) const;

    virtual void WindowResize(int64_t ASize) = 0; // and empty
    virtual void WindowAdd(double AValue) = 0;
    virtual double WindowValue() const = 0;
    virtual std::vector<double> WindowValues() const = 0;

    void DoFilterBlock(long double* AData, size_t ACount) override;
    void DoPrepare() override;
    std::unique_ptr<TCustomFilterState> DoCreateStateCopy() const override;
    void DoReset() override;
    void DoResetValue(long double AXn) override;
    void DoRestoreState(const TCustomFilterState& AState) override;
    std::string DoSettingDimension(int32_t AIndex) const override;

private:
    int32_t FSecondsSetting;
};

class TMedianFilter : public TCustomWindowFilter {
public:
    TMedianFilter();
    const char* ClassName() const override { return "TMedianFilter"; }
    const char* TableName() const override { return "MEDIAN"; }

protected:
    int32_t DoCheckSettings() const override;
    void WindowResize(int64_t ASize) override { FList.SetMaxCount(ASize); }
    void WindowAdd(double AValue) override { FList.Add(AValue); }
    double WindowValue() const override { return FList.Median(); }
    std::vector<double> WindowValues() const override { return FList.ValuesByAge(); }

private:
    TCustomMedianList FList;
};

class TPercentileFilter : public TCustomWindowFilter {
public:
    TPercentileFilter();
    const char* ClassName() const override { return "TPercentileFilter"; }
    const char* TableName() const override { return "PERCENTILE"; }

protected:
    int32_t DoCheckSettings() const override;
    void WindowResize(int64_t ASize) override { FList.SetMaxCount(ASize); }
    void WindowAdd(double AValue) override { FList.Add(AValue); }
    double WindowValue() const override;
    std::vector<double> WindowValues() const override { return FList.ValuesByAge(); }
    std::string DoSettingDimension(int32_t AIndex) const override;

private:
    TCustomMedianList FList;
};

class TBTMedianFilter : public TCustomWindowFilter {
public:
    TBTMedianFilter();
    const char* ClassName() const override { return "TBTMedianFilter"; }
    const char* TableName() const override { return "MEDIAN_BT"; }

protected:
    int32_t DoCheckSettings() const override;
    void WindowResize(int64_t ASize) override { FTree.SetMaxCount(ASize); }
    void WindowAdd(double AValue) override { FTree.Add(AValue); }
    double WindowValue() const override { return FTree.Median(); }
    std::vector<double> WindowValues() const override { return FTree.ValuesByAge(); }

private:
    TBinTreeMedian FTree;
};

// A ring of the latest inputs; the mean, the largest or the smallest of them.
class TCustomQuickWindowFilter : public TCustomWindowFilter {
protected:
    TCustomQuickWindowFilter(std::string ADescription);
    int32_t DoCheckSettings() const override;
    void WindowResize(int64_t ASize) override;
    void WindowAdd(double AValue) override;
    std::vector<double> WindowValues() const override;
    // The ring's element that the next add replaces, before it is replaced.
    virtual void Dropping(double) {}
    virtual void Added(double AValue) = 0;
    virtual void Emptied() = 0;
    int64_t Filled() const { return FFilled; }
    uint64_t RingSize() const { return FRing.size(); }
    uint64_t Arrivals() const { return FArrivals; }

private:
    std::vector<double> FRing;
    int64_t FFilled = 0;
    size_t FNext = 0;
    uint64_t FArrivals = 0;
};

class TMeanFilterQuick : public TCustomQuickWindowFilter {
public:
    TMeanFilterQuick();
    const char* ClassName() const override { return "TMeanFilterQuick"; }
    const char* TableName() const override { return "MEAN"; }

protected:
    double WindowValue() const override;
    void Dropping(double AValue) override;
    void Added(double AValue) override;
    void Emptied() override;

private:
    long double FSum = 0;
    uint64_t FSinceExact = 0;
};

// The largest (or smallest) of the window from a queue of the candidates, oldest first.
class TQuickExtremeFilter : public TCustomQuickWindowFilter {
protected:
    TQuickExtremeFilter(std::string ADescription, bool ALargest);
    double WindowValue() const override { return FCandidates.front().second; }
    void Added(double AValue) override;
    void Emptied() override { FCandidates.clear(); }

private:
    bool FLargest;
    std::deque<std::pair<uint64_t, double>> FCandidates;
};

class TQuickMaxFilter : public TQuickExtremeFilter {
public:
    TQuickMaxFilter() : TQuickExtremeFilter("Max Filter", true) {}
    const char* ClassName() const override { return "TQuickMaxFilter"; }
    const char* TableName() const override { return "MAX"; }
};

class TQuickMinFilter : public TQuickExtremeFilter {
public:
    TQuickMinFilter() : TQuickExtremeFilter("Min Filter", false) {}
    const char* ClassName() const override { return "TQuickMinFilter"; }
    const char* TableName() const override { return "MIN"; }
};

} // namespace hypnova

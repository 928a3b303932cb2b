#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "edf/TemporalEvents.h"
#include "edf/TimeGrid.h"

namespace hypnova {
namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInfinity = std::numeric_limits<long double>::infinity();

// Times as a scoring program writes them: decimal text read into an extended value.
long double Written(const char* AText) {
    return std::stold(AText);
}

TEST(TimeGridTest, DecimalBoundsHoldAsWritten) {
    // Each sum is exact in decimals; in binary floating point some of them miss by a few 1e-13 s.
    const struct {
        const char *Left, *Plus1, *Plus2, *Right;
    } cases[] = {
        {"8123.4", "21.3", "5", "8149.7"},    // a hypopnea's end + 5 s and the arousal there
        {"4400.3", "1.8", "0.5", "4402.6"},   // a leg movement's end + 0.5 s and the next movement
        {"30000.7", "0.1", "0.2", "30001.0"}, // 0.1 + 0.2 is not 0.3 in binary
        {"0.1", "0.2", "0", "0.3"},           {"86399.9", "0.05", "0.05", "86400"},
    };
    for (const auto& c : cases) {
        const long double left = Written(c.Left) + Written(c.Plus1) + Written(c.Plus2);
        const long double right = Written(c.Right);
        EXPECT_TRUE(SameTime(left, right)) << c.Left << " + " << c.Plus1 << " + " << c.Plus2;
        EXPECT_TRUE(TimeAtOrBefore(left, right) && TimeAtOrBefore(right, left)) << c.Left;
        EXPECT_FALSE(TimeBefore(left, right) || TimeBefore(right, left)) << c.Left;
        EXPECT_TRUE(TimeIn(right, left, left)) << c.Left;
        // A tenth of a second off either way is no longer equal.
        EXPECT_TRUE(TimeBefore(left, right + 0.1L)) << c.Left;
        EXPECT_TRUE(TimeBefore(left - 0.1L, right)) << c.Left;
    }
    // One tick apart is apart; less than half a tick is the same time.
    EXPECT_TRUE(TimeBefore(Written("10.0000000"), Written("10.0000001")));
    EXPECT_TRUE(SameTime(Written("10.00000004"), Written("10")));
    EXPECT_TRUE(SameTime(Written("10.00000006"), Written("10.0000001")));
    EXPECT_TRUE(SameTime(Written("-10.00000006"), Written("-10.0000001")));
}

// The nearest tick, a half tick away from zero, and one ulp short of the half toward it; in whole ticks up
// to the grid's limit.
TEST(TimeGridTest, TicksRoundHalfAwayFromZero) {
    const long double half = 1.0L / 256; // 39 062.5 ticks, exactly
    const struct {
        long double Seconds;
        TTicks Ticks;
    } cases[] = {
        {0, 0},
        {half, 39063},
        {-half, -39063},
        {std::nextafter(half, 0.0L), 39062},
        {-std::nextafter(half, 0.0L), -39062},
        {3 * half, 117188},
        {half / 2, 19531}, // 19 531.25
        {-half / 2, -19531},
        {Written("0.0000001"), 1},
        {Written("-0.0000001"), -1},
        {Written("86399.9999999"), 863999999999},
        {4.5e11L, 4'500'000'000'000'000'000},
        {-4.5e11L, -4'500'000'000'000'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToTicks(c.Seconds), c.Ticks) << static_cast<double>(c.Seconds);
}

TEST(TimeGridTest, NaNInfinitiesAndFarTimes) {
    for (const long double other : {0.0L, 1.5L, kNaN, kInfinity}) {
        EXPECT_FALSE(SameTime(kNaN, other));
        EXPECT_FALSE(TimeBefore(kNaN, other));
        EXPECT_FALSE(TimeBefore(other, kNaN));
        EXPECT_FALSE(TimeAtOrBefore(kNaN, other));
    }
    EXPECT_TRUE(std::isnan(TimeSpan(kNaN, 1)));
    EXPECT_TRUE(TimeBefore(1e300L, kInfinity));
    EXPECT_TRUE(TimeBefore(-kInfinity, -1e300L));
    EXPECT_TRUE(TimeBefore(0, 1e15L)); // beyond the grid: compared as they are
    EXPECT_TRUE(SameTime(1e15L, 1e15L));
    EXPECT_FALSE(OnTimeGrid(1e15L));
    EXPECT_FALSE(OnTimeGrid(kNaN));
    EXPECT_EQ(SnapToTimeGrid(1e15L), 1e15L);
    EXPECT_TRUE(std::isnan(SnapToTimeGrid(kNaN)));
}

TEST(TimeGridTest, SpansDoNotDependOnWhereTheyLie) {
    // The same decimals give the same span, printed the same, at any hour of the night.
    const long double span = TimeSpan(Written("8123.4"), Written("8149.7"));
    EXPECT_EQ(span, Written("26.3"));
    for (const char* shift : {"0.1", "0.3", "1234.7", "86399.9"}) {
        const long double from = Written("8123.4") + Written(shift);
        const long double to = Written("8149.7") + Written(shift);
        EXPECT_EQ(TimeSpan(SnapToTimeGrid(from), SnapToTimeGrid(to)), span) << shift;
    }
    EXPECT_EQ(TimeSpan(10, 7.5L), -2.5L);
    EXPECT_EQ(SnapToTimeGrid(Written("0.1") + Written("0.2")), Written("0.3"));
}

TEST(TimeGridTest, WholeStepsAndMultiples) {
    const struct {
        const char *Span, *Step;
        int64_t Steps;
        bool Whole;
    } cases[] = {
        {"90", "30", 3, true},          {"89.9", "30", 2, false},       {"-0.1", "30", -1, false},
        {"-60", "30", -2, true},        {"0", "30", 0, true},           {"30.3", "0.1", 303, true},
        {"8149.7", "0.1", 81497, true}, {"0.3000001", "0.1", 3, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WholeSteps(Written(c.Span), Written(c.Step)), c.Steps) << c.Span << " / " << c.Step;
        EXPECT_EQ(IsWholeMultiple(Written(c.Span), Written(c.Step)), c.Whole) << c.Span << " / " << c.Step;
    }
    EXPECT_FALSE(IsWholeMultiple(30, 0));
    EXPECT_FALSE(IsWholeMultiple(kNaN, 30));
}

// A sample that lies on a bound is on it at any rate: sample k of a stretch read at about its start (here
// 0.4 ps off, as a read window's time can be) is at the bound k x duration / samples later, and the count
// of samples before a bound is exact on it and one sample either side.
TEST(TimeGridTest, SampleClockPutsSamplesOnTheirBounds) {
    const struct {
        const char* Duration;
        int32_t Samples;
        int64_t SamplesInTenSeconds;
    } cases[] = {{"1", 3, 30},     {"2", 5, 25},       {"0.1", 1, 100},
                 {"1", 200, 2000}, {"30", 7680, 2560}, {"0.3", 1, 34}};
    for (const auto& c : cases) {
        const TSampleClock clock(Written(c.Duration), c.Samples);
        ASSERT_TRUE(clock.Valid()) << c.Duration;
        for (const long double start : {0.0L, 1234.5L, 28799.9L}) {
            const int64_t first = clock.Sample(start + 4e-13L);
            const int64_t bound = clock.Bound(start + 10);
            EXPECT_EQ(clock.SamplesBefore(first, bound), c.SamplesInTenSeconds)
                << c.Duration << "/" << c.Samples;
            const int64_t onBound = first + c.SamplesInTenSeconds * clock.Step();
            if (std::string(c.Duration) != "0.3") {
                EXPECT_EQ(onBound, bound)
                    << c.Duration << "/" << c.Samples << " at " << static_cast<double>(start);
                EXPECT_EQ(clock.SamplesBefore(first, bound + 1), c.SamplesInTenSeconds + 1);
                EXPECT_EQ(clock.SamplesBefore(first, bound - 1), c.SamplesInTenSeconds);
                EXPECT_EQ(clock.SamplesBefore(first + clock.Step(), bound), c.SamplesInTenSeconds - 1);
            }
            EXPECT_NEAR(static_cast<double>(clock.Seconds(onBound)),
                        static_cast<double>(start) + 10 + (std::string(c.Duration) == "0.3" ? 0.2 : 0), 1e-9);
        }
    }
    EXPECT_EQ(TSampleClock(1, 3).SamplesBefore(10, 5), 0);
    for (const auto& invalid : {TSampleClock(0, 3), TSampleClock(1, 0), TSampleClock(kNaN, 3),
                                TSampleClock(1e-8L, 3), TSampleClock(90000, 3)})
        EXPECT_FALSE(invalid.Valid());
}

// The sorted searches answer what the list-order searches answer, for lists in start order.
// The recorded times' tolerance: 1e-16 s near zero, 1e-16 relative beyond 1 s, five times that for record
// continuity; tried on each bound and either side of it.
TEST(TimePoliciesTest, RecordedTimesWithinTheFormatsTolerance) {
    EXPECT_TRUE(SameRecordedTime(0, 1e-16L));
    EXPECT_TRUE(SameRecordedTime(0, 0.9e-16L));
    EXPECT_FALSE(SameRecordedTime(0, 1.1e-16L));
    EXPECT_TRUE(SameRecordedTime(0, 5e-16L, 5));
    EXPECT_FALSE(SameRecordedTime(0, 5.5e-16L, 5));
    // Relative beyond 1 s: 1e-10 s at 1e6 s.
    EXPECT_TRUE(SameRecordedTime(1e6L, 1e6L + 0.9e-10L));
    EXPECT_FALSE(SameRecordedTime(1e6L, 1e6L + 1.1e-10L));
    EXPECT_FALSE(RecordedTimeBefore(1e6L, 1e6L + 0.9e-10L));
    EXPECT_TRUE(RecordedTimeBefore(1e6L, 1e6L + 1.1e-10L));
    EXPECT_TRUE(RecordedTimeAtOrBefore(1e6L + 0.9e-10L, 1e6L));
    EXPECT_FALSE(RecordedTimeAtOrBefore(1e6L + 1.1e-10L, 1e6L));
    EXPECT_EQ(CompareRecordedTimes(1e6L, 1e6L + 0.9e-10L), 0);
    EXPECT_EQ(CompareRecordedTimes(1e6L + 1.1e-10L, 1e6L), 1);
    // The next record's onset as parsed, against the previous onset plus the record duration.
    EXPECT_TRUE(RecordFollows(Written("300000.1"), Written("300000.0"), Written("0.1")));
    EXPECT_TRUE(RecordFollows(1e6L + 4.5e-10L, 1e6L - 30, 30, 5));
    EXPECT_FALSE(RecordFollows(1e6L + 5.5e-10L, 1e6L - 30, 30, 5));
    EXPECT_FALSE(SameRecordedTime(kNaN, kNaN));
}

// A record's span on 32-bit floats: its start included, its end excluded within 1e-4 relative (6 ms at
// 60 s), so an onset written on the end belongs to the next record.
TEST(TimePoliciesTest, ARecordHoldsItsSpanInSinglePrecision) {
    const struct {
        long double Time, Start, Duration;
        bool Holds;
    } cases[] = {
        {30, 30, 30, true},       {29.99L, 30, 30, false}, {45, 30, 30, true},       {59.993L, 30, 30, true},
        {59.995L, 30, 30, false}, {60, 30, 30, false},     {60.001L, 30, 30, false}, {0, 0, 1, true},
        {0.99985L, 0, 1, true},   {0.99995L, 0, 1, false}, {0, 0, 0, false},         {0, 0, -1, false},
        {kNaN, 0, 30, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordHoldsTime(c.Time, c.Start, c.Duration), c.Holds)
            << static_cast<double>(c.Time) << " in " << static_cast<double>(c.Start) << "+"
            << static_cast<double>(c.Duration);
}

TEST(SortedTemporalEventsTest, AnswersAsTheListSearches) {
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> tenths(0, 600);
    std::uniform_int_distribution<int> lengths(0, 80);
    for (int round = 0; round < 40; ++round) {
        TTemporalEventList events;
        long double start = 0;
        for (int k = 0; k < 30; ++k) {
            start += tenths(random) % 40 / 10.0L; // equal starts happen too
            events.push_back(std::make_shared<TemporalEvent>(start, start + lengths(random) / 10.0L));
        }
        // Every fourth list has a bound off the grid (searched as held), and some searches reach beyond it.
        if (round % 4 == 3)
            events.push_back(std::make_shared<TemporalEvent>(start + 1, kInfinity));
        // Every other list comes shuffled: the sorted searches answer as the list-order ones over the list
        // sorted by start, equal starts kept in the order given.
        if (round % 2 == 1) {
            std::shuffle(events.begin(), events.end(), random);
            const TSortedTemporalEvents shuffled(events);
            std::stable_sort(events.begin(), events.end(),
                             [](const ITemporalEvent& A, const ITemporalEvent& B) {
                                 return TimeBefore(A->TemporalStart(), B->TemporalStart());
                             });
            for (int query = 0; query < 50; ++query) {
                const long double a = tenths(random) / 10.0L - 5, b = a + lengths(random) / 10.0L;
                EXPECT_EQ(shuffled.FindOverlapping(a, b), FindOverlappingEvent(events, a, b))
                    << a << " " << b;
            }
        }
        const TSortedTemporalEvents sorted(events);
        ASSERT_EQ(sorted.Count(), events.size());
        for (int query = 0; query < 200; ++query) {
            const long double a = tenths(random) / 10.0L - 5;
            const long double b = query % 11 == 0 ? kInfinity
                                                  : a + lengths(random) / 10.0L *
                                                            (query % 7 == 0 ? -1 : 1); // inverted ones too
            EXPECT_EQ(sorted.FindOverlapping(a, b), FindOverlappingEvent(events, a, b)) << a << " " << b;
            EXPECT_EQ(sorted.ContainsInterval(a, b), EventsContainInterval(&events, a, b)) << a << " " << b;
        }
    }
}

// Searched on ticks when everything is on the grid and on the times otherwise: the answers are the list
// searches' either way, for bounds within a tick of an event's and just past it, and for events or
// searched times off the grid.
TEST(SortedTemporalEventsTest, TicksAndTimesAnswerAlike) {
    const long double offsets[] = {-1.5e-7L, -0.6e-7L, -0.4e-7L, 0, 0.4e-7L, 0.6e-7L, 1.5e-7L};
    auto events = [](std::initializer_list<std::pair<long double, long double>> ASpans) {
        TTemporalEventList list;
        for (const auto& [from, to] : ASpans)
            list.push_back(std::make_shared<TemporalEvent>(from, to));
        return list;
    };
    const TTemporalEventList onGrid = events({{10, 20}, {20.0000001L, 20.0000001L}, {30, 40}, {35, 36}});
    const TTemporalEventList offGrid = events({{10, 20}, {30, 40}, {5e11L, 6e11L}});
    for (const TTemporalEventList* list : {&onGrid, &offGrid}) {
        const TSortedTemporalEvents sorted(*list);
        for (const long double a : {10.0L, 20.0L, 20.0000001L, 30.0L, 36.0L, 40.0L, 5e11L, 6e11L})
            for (const long double da : offsets)
                for (const long double span : {0.0L, 5.0L, 1e12L}) {
                    const long double from = a + da, to = from + span;
                    const ITemporalEvent expected = FindOverlappingEvent(*list, from, to);
                    EXPECT_EQ(sorted.FindOverlapping(from, to), expected)
                        << static_cast<double>(from) << " " << static_cast<double>(to);
                    EXPECT_EQ(sorted.Overlaps(from, to), expected != nullptr);
                    EXPECT_EQ(sorted.ContainsInterval(from, to), EventsContainInterval(list, from, to))
                        << static_cast<double>(from) << " " << static_cast<double>(to);
                }
    }
    // Out of order, events of equal starts keep their order among themselves, on the grid or off it.
    for (const long double shift : {0.0L, 5e11L}) {
        const TTemporalEventList unsorted = events({{shift + 30, shift + 40},
                                                    {shift + 10, shift + 20},
                                                    {shift + 30, shift + 35},
                                                    {shift + 10, shift + 12}});
        const TSortedTemporalEvents sorted(unsorted);
        EXPECT_EQ(sorted.FindOverlapping(shift + 11, shift + 11), unsorted[1]);
        EXPECT_EQ(sorted.FindOverlapping(shift + 12.5L, shift + 12.5L), unsorted[1]);
        EXPECT_EQ(sorted.FindOverlapping(shift + 31, shift + 31), unsorted[0]);
        EXPECT_EQ(sorted.FindOverlapping(shift + 25, shift + 30), unsorted[0]);
        EXPECT_EQ(sorted.FindOverlapping(shift + 41, shift + 50), nullptr);
        EXPECT_TRUE(sorted.ContainsInterval(shift + 31, shift + 39));
        // Many of each start, in no order: the first of them in the list is found.
        TTemporalEventList many;
        for (int i = 0; i < 60; ++i)
            many.push_back(std::make_shared<TemporalEvent>(shift + 10 * ((i * 7) % 3),
                                                           shift + 10 * ((i * 7) % 3) + 1 + i / 100.0L));
        const TSortedTemporalEvents sortedMany(many);
        for (const long double at : {0.5L, 10.5L, 20.5L})
            EXPECT_EQ(sortedMany.FindOverlapping(shift + at, shift + at),
                      FindOverlappingEvent(many, shift + at, shift + at))
                << static_cast<double>(at);
    }
}

// A sweep answers as the searches it stands for, whether its bounds grow (the walk's order), step back or
// jump about, on the grid and off it.
TEST(SortedTemporalEventsTest, ASweepAnswersAsTheSearches) {
    std::mt19937 random(20270105);
    std::uniform_int_distribution<int> tenths(0, 6000);
    std::uniform_int_distribution<int> lengths(0, 300);
    for (int round = 0; round < 12; ++round) {
        std::vector<TSortedIntervals::TInterval> spans;
        for (int k = 0; k < 200; ++k) {
            const long double start = tenths(random) / 10.0L;
            spans.push_back({start, round % 4 == 3 && k == 50 ? kInfinity : start + lengths(random) / 10.0L});
        }
        const TSortedIntervals sorted(spans);
        TSortedIntervals::TSweep sweep(sorted);
        std::vector<long double> onsets;
        for (int q = 0; q < 400; ++q)
            onsets.push_back(tenths(random) / 10.0L - 10);
        if (round % 3 != 2) // in onset order, now and then a step back
            std::sort(onsets.begin(), onsets.end());
        for (size_t q = 0; q < onsets.size(); ++q) {
            const long double a = q % 50 == 7 ? onsets[q] - 300 : onsets[q];
            const long double b = a + lengths(random) / 10.0L;
            ASSERT_EQ(sweep.Overlaps(a, b), sorted.Overlaps(a, b)) << round << ": " << a << " " << b;
        }
        EXPECT_EQ(sweep.Overlaps(kNaN, 100), false);
    }
}

TEST(SortedTemporalEventsTest, BoundsOnTheGridAndUnsortedInput) {
    // Decimal bounds touch exactly: the window [end - 5, end + 5] of a hypopnea at 8123.4 lasting 21.3 s
    // holds an arousal at 8149.7 (end + 5) but not one at 8149.8.
    const long double end = Written("8123.4") + Written("21.3");
    const TSortedTemporalEvents window({std::make_shared<TemporalEvent>(end - 5, end + 5)});
    EXPECT_TRUE(window.Overlaps(Written("8149.7"), Written("8149.7")));
    EXPECT_FALSE(window.Overlaps(Written("8149.8"), Written("8149.8")));
    EXPECT_TRUE(window.Overlaps(Written("8139.7"), Written("8139.7")));
    EXPECT_FALSE(window.Overlaps(Written("8139.6"), Written("8139.6")));
    EXPECT_TRUE(window.ContainsInterval(Written("8139.7"), Written("8149.7")));

    // Out of order and with a NaN event: sorted by start, the NaN one left out.
    const ITemporalEvent late = std::make_shared<TemporalEvent>(50, 60);
    const ITemporalEvent early = std::make_shared<TemporalEvent>(10, 100);
    const ITemporalEvent broken = std::make_shared<TemporalEvent>(kNaN, 20);
    const TSortedTemporalEvents sorted({late, broken, nullptr, early});
    EXPECT_EQ(sorted.Count(), 2u);
    EXPECT_EQ(sorted.FindOverlapping(55, 56), early);
    EXPECT_EQ(sorted.FindOverlapping(101, 200), nullptr);
    EXPECT_EQ(sorted.FindOverlapping(kNaN, 20), nullptr);
    EXPECT_TRUE(sorted.ContainsInterval(20, 100));
    EXPECT_FALSE(sorted.ContainsInterval(5, 20));
    EXPECT_FALSE(TSortedTemporalEvents().Overlaps(0, 1e6L));

    // The plain spans give their sorted order as list positions, the NaN one left out.
    std::vector<size_t> order;
    const TSortedIntervals spans({{50, 60}, {kNaN, 20}, {10, 100}, {10, 12}, {30, kNaN}}, &order);
    EXPECT_EQ(order, (std::vector<size_t>{2, 3, 0}));
    EXPECT_EQ(spans.Count(), 3u);
    EXPECT_EQ(spans.FindOverlapping(55, 56), 0u);
    EXPECT_EQ(spans.FindOverlapping(101, 200), TSortedIntervals::kNone);
    EXPECT_TRUE(spans.Overlaps(100, 100));
    EXPECT_FALSE(spans.Overlaps(kNaN, 100));
}

} // namespace
} // namespace hypnova

#include "pictures/Bresenham.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>

#include "support/Expect.h"

namespace hypnova {
namespace {

// One pen operation: a move (width 0) or a line of a width.
struct TPenOp {
    int32_t X;
    int32_t Width;
    double Value;
    bool operator==(const TPenOp&) const = default;
};

std::ostream& operator<<(std::ostream& AStream, const TPenOp& AOp) {
    return AStream << (AOp.Width == 0 ? "move" : "line" + std::to_string(AOp.Width)) << "(" << AOp.X << ", "
                   << AOp.Value << ")";
}

// An engine that records what it is told to draw.
template <class TEngine> class TRecorder : public TEngine {
public:
    void MoveTo(int32_t AX, double AValue) override {
        Ops.push_back({AX, 0, AValue});
        TEngine::MoveTo(AX, AValue);
    }
    void LineTo(int32_t AX, int32_t AWidth, double AValue) override {
        Ops.push_back({AX, AWidth, AValue});
        TEngine::LineTo(AX, AWidth, AValue);
    }
    std::vector<int32_t> LineXs() const {
        std::vector<int32_t> xs;
        for (const TPenOp& op : Ops)
            if (op.Width > 0)
                xs.push_back(op.X);
        return xs;
    }
    std::vector<TPenOp> Ops;
};

TEST(BresenhamTest, SamplePositions) {
    const struct {
        int32_t From, To, Samples;
        bool Exact;
        std::vector<int32_t> Xs;
    } cases[] = {
        {0, 10, 3, true, {0, 5, 10}}, {0, 10, 4, false, {1, 4, 6, 9}}, {0, 10, 1, true, {0}},
        {5, 5, 2, true, {5, 5}},      {0, 9, 3, false, {2, 5, 8}}, // three pixels per slot: the odd step
                                                                   // starts one further
    };
    for (const auto& c : cases) {
        TRecorder<TCustomBresenham> engine;
        engine.Initialise(c.From, c.To, c.Samples, c.Exact);
        std::vector<double> values(static_cast<size_t>(c.Samples), 1.0);
        engine.Draw(values.data(), 0, c.Samples - 1);
        EXPECT_EQ(engine.LineXs(), c.Xs) << c.From << ".." << c.To << " " << c.Samples;
        EXPECT_EQ(engine.CntRemaining(), 0);
    }
    TRecorder<TCustomBresenham> engine;
    EXPECT_EQ(test::AssertionText([&] { engine.Initialise(10, 0, 3, true); }), "Invalid parameters");
    EXPECT_EQ(test::AssertionText([&] { engine.Initialise(0, 10, 0, true); }), "Invalid parameters");
    engine.Initialise(0, 10, 2, true);
    const double values[] = {1, 2, 3};
    EXPECT_EQ(test::AssertionText([&] { engine.Draw(values, 0, 2); }), "Too many data");
}

// Many samples per column: the first, highest, lowest and last of each column, four pen operations.
TEST(BresenhamTest, ColumnsSummariseTheirSamples) {
    std::vector<double> ramp(1000);
    std::iota(ramp.begin(), ramp.end(), 0.0);
    TRecorder<TCustomBresenhamBuffered> whole, blocks;
    for (auto* engine : {&whole, &blocks}) {
        engine->SetOwnerScreenRect({0, 0, 100, 50});
        engine->Initialise(0, 100, 1000, true);
    }
    whole.Draw(ramp.data(), 0, 999);
    // Blocks of any size continue where the last one stopped.
    for (int32_t from = 0; from < 1000; from += 77)
        blocks.Draw(ramp.data(), from, std::min(from + 76, 999));
    EXPECT_EQ(blocks.Ops, whole.Ops);

    const TSamplesRedrawBuffer& buffer = whole.RedrawBuffer();
    const auto& first = buffer.Items(0);
    EXPECT_TRUE(first.ValidData);
    EXPECT_TRUE(first.FirstInSequence);
    EXPECT_EQ(first.ElementType, 0);
    EXPECT_EQ(first.Ymin, 0);
    EXPECT_EQ(first.Ymax, 4);
    EXPECT_EQ(first.Yfirst, 0);
    EXPECT_EQ(first.Ylast, 4);
    EXPECT_EQ(buffer.Items(1).Yfirst, 5);
    EXPECT_EQ(buffer.Items(1).Ylast, 14);
    EXPECT_FALSE(buffer.Items(1).FirstInSequence);
    EXPECT_EQ(buffer.Items(99).Yfirst, 985);
    EXPECT_EQ(buffer.Items(99).Ylast, 994);
    EXPECT_FALSE(buffer.Items(100).ValidData); // the last five samples never complete column 100
    EXPECT_EQ(buffer.GetMinValue(), 0);
    EXPECT_EQ(buffer.GetMaxValue(), 994);
    std::map<int32_t, int32_t> perColumn;
    for (const TPenOp& op : whole.Ops)
        ++perColumn[op.X];
    for (const auto& [x, count] : perColumn)
        EXPECT_LE(count, x == 0 ? 5 : 4) << "column " << x; // column 0 first places the pen
    EXPECT_EQ(perColumn.count(100), 0u);

    // Any data: each column's extremes are those of the samples the ramp put in it (the ramp's values
    // are their indices), a NaN inside a column left out as the pen would leave it.
    std::vector<double> noisy(1000);
    uint32_t state = 7;
    for (double& value : noisy) {
        state = state * 1664525u + 1013904223u;
        value = (state >> 8) % 97 == 0 ? NAN : static_cast<double>(state >> 16) - 32768;
    }
    noisy[6] = NAN; // inside column 1
    TRecorder<TCustomBresenhamBuffered> random;
    random.SetOwnerScreenRect({0, 0, 100, 50});
    random.Initialise(0, 100, 1000, true);
    for (int32_t from = 0; from < 1000; from += 33)
        random.Draw(noisy.data(), from, std::min(from + 32, 999));
    for (int32_t x = 0; x < 100; ++x) {
        const auto firstSample = static_cast<size_t>(buffer.Items(x).Yfirst),
                   lastSample = static_cast<size_t>(buffer.Items(x).Ylast);
        double low = noisy[firstSample], high = noisy[firstSample];
        for (size_t k = firstSample + 1; k <= lastSample; ++k) {
            low = std::min(low, noisy[k]);
            high = std::max(high, noisy[k]);
        }
        const auto& column = random.RedrawBuffer().Items(x);
        EXPECT_TRUE(column.Ymin == low || (std::isnan(column.Ymin) && std::isnan(low))) << x;
        EXPECT_TRUE(column.Ymax == high || (std::isnan(column.Ymax) && std::isnan(high))) << x;
    }

    // A repaint from the buffer draws the same vertical extents.
    TRecorder<TCustomBresenhamBuffered> replay;
    replay.SetOwnerScreenRect({0, 0, 100, 50});
    replay.Initialise(0, 100, 1000, true);
    replay.Draw(ramp.data(), 0, 999);
    replay.Ops.clear();
    replay.Redraw();
    EXPECT_EQ(replay.Ops, whole.Ops);
}

TEST(BresenhamTest, OnlyTheVisibleColumnsAreKept) {
    std::vector<double> values(21);
    std::iota(values.begin(), values.end(), 0.0);
    TRecorder<TCustomBresenhamBuffered> engine;
    engine.SetOwnerScreenRect({50, 0, 100, 10});
    engine.Initialise(0, 200, 21, true); // x = 0, 10, ..., 200
    engine.Draw(values.data(), 0, 20);
    // The line enters from the last point left of the rectangle and leaves to the first right of it.
    ASSERT_FALSE(engine.Ops.empty());
    EXPECT_EQ(engine.Ops.front(), (TPenOp{40, 0, 4}));
    EXPECT_EQ(engine.Ops.back(), (TPenOp{110, 1, 11}));
    for (int32_t x = 0; x <= 100; ++x)
        EXPECT_EQ(engine.RedrawBuffer().Items(x).ValidData, x >= 50 && x % 10 == 0) << x;
    EXPECT_EQ(engine.RedrawBuffer().Items(50).Xprev, 40);
    EXPECT_EQ(engine.RedrawBuffer().Items(100).Xnext, 110);
    EXPECT_DOUBLE_EQ(engine.RedrawBuffer().ValueAtX(55), 5.5);
    EXPECT_EQ(test::AssertionText([&] {
                  engine.SetOwnerScreenRect({-1, 0, 10, 10});
              }),
              "Invalid OwnerScreenRect value");
    EXPECT_EQ(test::AssertionText([&] {
                  engine.SetOwnerScreenRect({0, 10, 10, 10});
              }),
              "Invalid OwnerScreenRect value");
    TSamplesRedrawBuffer buffer;
    EXPECT_EQ(test::AssertionText([&] { buffer.SetCount(-1); }), "Invalid buffer size");
    EXPECT_EQ(test::AssertionText([&] { buffer.Items(0); }), "Index out of range");
}

TEST(HypnogramTraceTest, StagesLevelsAndTheREMLine) {
    TRecorder<TCustomBresenhamSiestaTypeHypnogram> engine;
    const struct {
        double Value;
        int32_t Level;
    } levels[] = {{0, 6}, {1, 4}, {2, 3},  {3, 2},   {4, 1},  {5, 5},
                  {6, 0}, {7, 8}, {-1, 8}, {9.5, 8}, {4.6, 5}};
    for (const auto& l : levels)
        EXPECT_EQ(engine.ValueToLevel(l.Value), l.Level) << l.Value;

    // W W R R 2 over 0..50: a W segment, a vertical line to R, a thick REM segment, a line down to 2.
    engine.SetOwnerScreenRect({0, 0, 100, 10});
    engine.SetDrawAsHypnogram(true);
    engine.Initialise(0, 50, 5, true);
    const double stages[] = {0, 0, 5, 5, 2};
    engine.Draw(stages, 0, 4);
    const std::vector<TPenOp> expected = {
        {0, 0, 6}, {10, 1, 6}, {20, 1, 6}, {20, 1, 5}, {30, 5, 5}, {40, 5, 5}, {40, 1, 3}, {50, 1, 3},
    };
    EXPECT_EQ(engine.Ops, expected);

    // Ten epochs over 0..100: steps for eleven points; the last epoch's segment ends at 100.
    TRecorder<TCustomBresenhamSiestaTypeHypnogram> ten;
    ten.SetOwnerScreenRect({0, 0, 100, 10});
    ten.SetDrawAsHypnogram(true);
    ten.Initialise(0, 100, 10, true);
    std::vector<double> night(10, 2.0);
    ten.Draw(night.data(), 0, 9);
    EXPECT_EQ(ten.CntRemaining(), 0);
    EXPECT_EQ(ten.Ops.back(), (TPenOp{100, 1, 3}));
    std::vector<int32_t> xs = ten.LineXs();
    EXPECT_EQ(xs, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

    // Unscored epochs jump instead of drawing a vertical line, when asked.
    TRecorder<TCustomBresenhamSiestaTypeHypnogram> jumps;
    jumps.SetOwnerScreenRect({0, 0, 100, 10});
    jumps.SetDrawAsHypnogram(true);
    jumps.SetJumpOnUnscored(true);
    jumps.Initialise(0, 30, 3, true);
    const double withUnscored[] = {2, 9, 2};
    jumps.Draw(withUnscored, 0, 2);
    const std::vector<TPenOp> jumped = {{0, 0, 3},  {10, 1, 3}, {10, 0, 8},
                                        {20, 1, 8}, {20, 0, 3}, {30, 1, 3}};
    EXPECT_EQ(jumps.Ops, jumped);
}

TEST(HypnogramTraceTest, ManyEpochsPerColumn) {
    TRecorder<TCustomBresenhamSiestaTypeHypnogram> engine;
    engine.SetOwnerScreenRect({0, 0, 10, 10});
    engine.SetDrawAsHypnogram(true);
    engine.Initialise(0, 10, 100, true);
    std::vector<double> night(100, 2.0);
    for (size_t i = 40; i < 60; ++i)
        night[i] = 5; // REM in the middle of the night
    engine.Draw(night.data(), 0, 99);
    bool rem = false;
    for (const TPenOp& op : engine.Ops) {
        EXPECT_GE(op.X, 0);
        EXPECT_LE(op.X, 10);
        rem = rem || (op.Width == 5 && op.Value == 5);
    }
    EXPECT_TRUE(rem) << "the REM stretch is drawn thick";
    int32_t columns = 0;
    for (int32_t x = 0; x <= 10; ++x)
        columns += engine.RedrawBuffer().Items(x).ValidData ? 1 : 0;
    EXPECT_GE(columns, 9);
}

} // namespace
} // namespace hypnova

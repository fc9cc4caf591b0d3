// The signal arithmetic behind the lag, gain and phase.
#include "report/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace report {
namespace {

// Smoothed noise, and a copy of it shifted by `shift` samples (fractions by interpolation).
std::pair<std::vector<double>, std::vector<double>> shifted(size_t n, double shift, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise;
    std::vector<double> raw(n);
    for (double& v : raw) v = noise(rng);
    const std::vector<double> a = moving_average(raw, 12);
    std::vector<double> b(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const double at = double(i) - shift;
        const long j = long(std::floor(at));
        const double f = at - double(j);
        if (j >= 0 && j + 1 < long(n)) b[i] = a[size_t(j)] * (1 - f) + a[size_t(j + 1)] * f;
    }
    return {a, b};
}

TEST(Signal, CrossCorrelationFindsTheShift) {
    struct Case {
        double shift;
        size_t coarse;
        double tolerance;
    };
    for (const Case& c :
         {Case{37, 1, 0.01}, Case{37, 16, 0.01}, Case{-250, 16, 0.01}, Case{999, 16, 0.01},
          Case{37.4, 1, 0.15}, Case{37.4, 16, 0.15}, Case{0, 16, 0.01}}) {
        const auto [a, b] = shifted(20000, c.shift, 7);
        const LagPeak p = cross_correlation_peak({a}, {b}, 1000, c.coarse);
        ASSERT_TRUE(p.found);
        EXPECT_NEAR(p.lag, c.shift, c.tolerance) << "shift " << c.shift << " coarse " << c.coarse;
        EXPECT_GT(p.r, 0.95);
    }
    // Two pairs add up: the peak of the pair that agrees wins over one that does not.
    const auto [a1, b1] = shifted(20000, 40, 1);
    const auto [a2, b2] = shifted(20000, 40, 2);
    EXPECT_NEAR(cross_correlation_peak({a1, a2}, {b1, b2}, 1000, 16).lag, 40, 0.01);
    // A signal that never moves has no peak.
    EXPECT_FALSE(cross_correlation_peak({a1}, {std::vector<double>(20000, 0.0)}, 100).found);
}

TEST(Signal, SineFitGivesAmplitudePhaseAndOffset) {
    const double omega = 2 * std::numbers::pi / 3.0;
    std::vector<double> t, y;
    for (int i = 0; i < 500; ++i) {
        t.push_back(10 + i * 0.01);  // far from 0, less than two periods
        y.push_back(7 + 40 * std::sin(omega * t.back() - 0.6));
    }
    const SineFit f = fit_sine(t, y, omega);
    ASSERT_TRUE(f.ok);
    EXPECT_NEAR(f.c, 7, 1e-6);
    EXPECT_NEAR(f.amplitude(), 40, 1e-6);
    EXPECT_NEAR(f.phase(), -0.6, 1e-6);
    EXPECT_FALSE(fit_sine({1, 2}, {3, 4}, omega).ok);
    // All at one phase: sine and cosine cannot be told apart.
    EXPECT_FALSE(fit_sine({1, 1, 1, 1}, {3, 4, 5, 6}, omega).ok);
}

TEST(Signal, GridAndAverages) {
    const auto g = interpolate_on_grid({1.0, 2.0, 4.0}, {10, 20, 0}, 0.0, 0.5, 11);
    const std::vector<double> want = {10, 10, 10, 15, 20, 15, 10, 5, 0, 0, 0};
    ASSERT_EQ(g.size(), want.size());
    for (size_t i = 0; i < g.size(); ++i) EXPECT_DOUBLE_EQ(g[i], want[i]) << i;
    EXPECT_EQ(moving_average({1, 2, 3, 4, 5}, 1), (std::vector<double>{1.5, 2, 3, 4, 4.5}));
    EXPECT_EQ(differences({1, 4, 2}), (std::vector<double>{0, 3, -2}));
}

// The one-pass velocity is the three steps' to the last bit (the measures' bytes rest on it),
// with rows before, inside and after the grid, unevenly spaced, held or moving.
TEST(Signal, SmoothedGridVelocityIsTheThreeStepsExactly) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> gap(0.0001, 0.02), value(-700, 700);
    std::vector<double> t{-0.05}, v{value(rng)};
    while (t.back() < 3.2) {
        t.push_back(t.back() + gap(rng));
        // Stretches of one value (a cursor held still) among values of any size.
        v.push_back(rng() % 3 == 0 ? v.back() : std::round(value(rng)) / (rng() % 2 ? 1 : 7));
    }
    for (size_t half : {0u, 1u, 12u}) {
        const std::vector<double> three =
            moving_average(differences(interpolate_on_grid(t, v, 0.01, 0.001, 3000)), half);
        EXPECT_EQ(smoothed_grid_velocity(t, v, 0.01, 0.001, 3000, half), three) << half;
    }
    EXPECT_EQ(smoothed_grid_velocity({}, {}, 0, 0.001, 5, 2), std::vector<double>(5, 0.0));
}

}  // namespace
}  // namespace report

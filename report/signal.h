// Signal arithmetic for the tracking measures: resampling onto a uniform grid, the lag at the
// peak of a cross-correlation, and the least-squares fit of a sine at a known frequency.
#pragma once

#include <cstddef>
#include <vector>

namespace report {

// Samples of a signal known at `times`, joined by straight lines between them, on a grid of
// step `dt` from t0 over n points; before the first time and after the last the end values
// hold.
std::vector<double> interpolate_on_grid(const std::vector<double>& times,
                                        const std::vector<double>& values, double t0, double dt,
                                        size_t n);

// A centred moving average over 2 * half + 1 samples (fewer at the ends).
std::vector<double> moving_average(const std::vector<double>& v, size_t half);

// Differences of successive samples (the first is 0).
std::vector<double> differences(const std::vector<double>& v);

// moving_average(differences(interpolate_on_grid(times, values, t0, dt, n)), half), to the
// last bit, in one pass and without the intermediate signals.
std::vector<double> smoothed_grid_velocity(const std::vector<double>& times,
                                           const std::vector<double>& values, double t0, double dt,
                                           size_t n, size_t half);

struct LagPeak {
    double lag = 0;  // in grid steps, positive when b trails a (parabola-refined)
    double r = 0;    // normalised correlation at the peak
    bool found = false;
};

// Normalised cross-correlation r(k) = Σ a[i] b[i+k] / sqrt(Σa² Σb²) for |k| <= max_lag, summed
// over pairs of signals (a0 with b0, a1 with b1, ...) before normalising; the k of its largest
// value, refined by a parabola through its neighbours. Not found when a signal is all zero.
// With `coarse` > 1 the peak is first found on every coarse-th sample (the signals must be
// smooth at that scale) and then, four times finer each time, around it down to every
// sample: the same answer at a fraction of the cost for long signals.
LagPeak cross_correlation_peak(const std::vector<std::vector<double>>& a,
                               const std::vector<std::vector<double>>& b, size_t max_lag,
                               size_t coarse = 1);

struct SineFit {
    double c = 0, a = 0, b = 0;  // y ≈ c + a sin(ωt) + b cos(ωt)
    bool ok = false;
    double amplitude() const;
    double phase() const;  // atan2(b, a), radians
};

// Least-squares fit of y to c + a sin(ωt) + b cos(ωt).
SineFit fit_sine(const std::vector<double>& t, const std::vector<double>& y, double omega);

}  // namespace report

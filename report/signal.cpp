/*
 * Puts unevenly timed samples on a uniform grid, smooths and differences them, and measures how
 * two signals relate in time or how well a sine fits one. The smoothed velocity repeats the
 * arithmetic of interpolation, differencing and averaging in a single loop, so a change to one of
 * those must be made there too. The lag search thins the signals, correlates blocks of lags,
 * narrows the window round the best lag and ends at full resolution. The functions share no state,
 * and input they cannot use gives zeros or a result whose flag stays false.
 */
#include "report/signal.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

// One forward pass: j marks the last sample at or before t and does not move back, so times must
// ascend and dt must not be negative. Each value needs its time at the same index.
std::vector<double> interpolate_on_grid(const std::vector<double>& times,
                                        const std::vector<double>& values, double t0, double dt,
                                        size_t n) {
    std::vector<double> out(n, values.empty() ? 0.0 : values.front());
    if (values.empty()) return out;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = t0 + double(i) * dt;
        while (j + 1 < times.size() && times[j + 1] <= t) ++j;
        // Past this test times[j + 1] is greater than t, which is greater than times[j], so the
        // division below cannot be by zero. With times 1, 2, 4 and values 10, 20, 0, t = 3 gives j
        // = 1, f = 0.5 and 10.
        if (t <= times[j] || j + 1 >= times.size()) {
            out[i] = values[j];
        } else {
            const double f = (t - times[j]) / (times[j + 1] - times[j]);
            out[i] = values[j] + f * (values[j + 1] - values[j]);
        }
    }
    return out;
}

// Running sums make the cost independent of half: prefix[i] holds the sum of the first i samples,
// and a window is the difference of two of them.
std::vector<double> moving_average(const std::vector<double>& v, size_t half) {
    const size_t n = v.size();
    std::vector<double> prefix(n + 1, 0.0), out(n, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + v[i];
    for (size_t i = 0; i < n; ++i) {
        // The window is [a, b), cut at both ends and divided by its real length, which is at least
        // 1 because i lies in it. For 1, 2, 3, 4, 5 with half 1, the first output is (1 + 2) / 2 =
        // 1.5.
        const size_t a = i >= half ? i - half : 0;
        const size_t b = std::min(n, i + half + 1);
        out[i] = (prefix[b] - prefix[a]) / double(b - a);
    }
    return out;
}

std::vector<double> differences(const std::vector<double>& v) {
    std::vector<double> d(v.size(), 0.0);
    for (size_t i = 1; i < v.size(); ++i) d[i] = v[i] - v[i - 1];
    return d;
}

std::vector<double> smoothed_grid_velocity(const std::vector<double>& times,
                                           const std::vector<double>& values, double t0, double dt,
                                           size_t n, size_t half) {
    // The prefix sums of the differences, the grid's values made as interpolate_on_grid
    // makes them, then the averages as moving_average takes them.
    std::vector<double> prefix(n + 1, 0.0), out(n, 0.0);
    if (!values.empty()) {
        size_t j = 0;
        double previous = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = t0 + double(i) * dt;
            while (j + 1 < times.size() && times[j + 1] <= t) ++j;
            double g;
            if (t <= times[j] || j + 1 >= times.size()) {
                g = values[j];
            } else if (values[j + 1] == values[j]) {
                // f · 0 is 0 for the f in [0, 1) here: no division needed.
                g = values[j] + 0.0;
            } else {
                const double f = (t - times[j]) / (times[j + 1] - times[j]);
                g = values[j] + f * (values[j + 1] - values[j]);
            }
            // The first grid point has no predecessor and adds 0, as differences leaves its first
            // element 0.
            prefix[i + 1] = prefix[i] + (i > 0 ? g - previous : 0.0);
            previous = g;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t a = i >= half ? i - half : 0;
        const size_t b = std::min(n, i + half + 1);
        // The order of additions behind prefix is that of moving_average; summing each window
        // afresh would round differently and break the bitwise equality.
        const double sum = prefix[b] - prefix[a];
        out[i] = sum == 0 ? sum : sum / double(b - a);  // ±0 divided is itself
    }
    return out;
}

namespace {

// Σ_s Σ_i a_s[i] b_s[i+k], directly.
double correlation_at(const std::vector<std::vector<double>>& a,
                      const std::vector<std::vector<double>>& b, long k) {
    double sum = 0;
    for (size_t s = 0; s < a.size(); ++s) {
        const long na = long(a[s].size()), nb = long(b[s].size());
        // Keeps both i and i + k inside their signals. With ten samples each, k = 3 runs i from 0
        // to 6 and k = -3 from 3 to 9; lags without overlap leave the loop empty.
        const long from = std::max(0L, -k), to = std::min(na, nb - k);
        const double* pa = a[s].data();
        const double* pb = b[s].data() + k;
        for (long i = from; i < to; ++i) sum += pa[i] * pb[i];
    }
    return sum;
}

// Lags correlated together: each keeps its own sum, added in the order correlation_at adds
// it (so the sums are the same to the last bit), but the sums of neighbouring lags do not
// wait for one another.
constexpr long kLagBlock = 8;

// correlation_at for the lags k0 .. k0 + count - 1 (count at most kLagBlock) into out.
void correlation_block(const std::vector<std::vector<double>>& a,
                       const std::vector<std::vector<double>>& b, long k0, long count,
                       double* out) {
    double sum[kLagBlock] = {};
    for (size_t s = 0; s < a.size(); ++s) {
        const long na = long(a[s].size()), nb = long(b[s].size());
        const double* pa = a[s].data();
        const double* pb = b[s].data();
        // The range every lag of the block has: from the last lag's start to the first's end.
        const long common_from = std::max(0L, -k0), common_to = std::min(na, nb - (k0 + count - 1));
        // Lags that start before the common range catch up first, so each sum is still added in
        // rising i. For ten samples each and lags -3 to 4 the common range is 3 to 5; lag 4 adds i
        // = 0 to 2 here, while lag -3 has nothing to add yet.
        for (long j = 0; j < count; ++j) {
            const long k = k0 + j;
            const long from = std::max(0L, -k), to = std::min({na, nb - k, common_from});
            for (long i = from; i < to; ++i) sum[j] += pa[i] * pb[i + k];
        }
        if (count == kLagBlock && common_from < common_to) {
            double s0 = sum[0], s1 = sum[1], s2 = sum[2], s3 = sum[3], s4 = sum[4], s5 = sum[5],
                   s6 = sum[6], s7 = sum[7];
            const double* q = pb + k0;
            for (long i = common_from; i < common_to; ++i) {
                const double x = pa[i];
                s0 += x * q[i];
                s1 += x * q[i + 1];
                s2 += x * q[i + 2];
                s3 += x * q[i + 3];
                s4 += x * q[i + 4];
                s5 += x * q[i + 5];
                s6 += x * q[i + 6];
                s7 += x * q[i + 7];
            }
            sum[0] = s0, sum[1] = s1, sum[2] = s2, sum[3] = s3, sum[4] = s4, sum[5] = s5,
            sum[6] = s6, sum[7] = s7;
        } else {
            for (long j = 0; j < count; ++j)
                for (long i = common_from; i < common_to; ++i) sum[j] += pa[i] * pb[i + k0 + j];
        }
        for (long j = 0; j < count; ++j) {
            const long k = k0 + j;
            // The tail starts where the common range ended, or at common_from when that range is
            // empty, since the first loop stopped there. Taking the larger of the two keeps a
            // product from being added twice.
            const long from = std::max({0L, -k, std::max(common_from, common_to)});
            const long to = std::min(na, nb - k);
            for (long i = from; i < to; ++i) sum[j] += pa[i] * pb[i + k];
        }
    }
    for (long j = 0; j < count; ++j) out[j] = sum[j];
}

// correlation_at for every lag from `from` to `to`.
std::vector<double> correlations(const std::vector<std::vector<double>>& a,
                                 const std::vector<std::vector<double>>& b, long from, long to) {
    // Whole blocks, the last one running past `to` (those lags cost less in a block of their
    // own than the lags of a short block do one by one).
    const long n = std::max(0L, to - from + 1);
    // Rounded up to whole blocks because correlation_block writes kLagBlock results each time: 21
    // lags need room for 24, and the resize below drops the extra 3.
    std::vector<double> r(size_t((n + kLagBlock - 1) / kLagBlock * kLagBlock));
    for (long k = from; k <= to; k += kLagBlock)
        correlation_block(a, b, k, kLagBlock, r.data() + (k - from));
    r.resize(size_t(n));
    return r;
}

// Thins each signal to the samples at 0, step, 2 * step and so on, so a lag of k between thinned
// signals stands for k * step original samples. A step of 0 would not end.
std::vector<std::vector<double>> every(const std::vector<std::vector<double>>& v, size_t step) {
    std::vector<std::vector<double>> out(v.size());
    for (size_t s = 0; s < v.size(); ++s) {
        out[s].reserve(v[s].size() / step + 1);
        for (size_t i = 0; i < v[s].size(); i += step) out[s].push_back(v[s][i]);
    }
    return out;
}

}  // namespace

LagPeak cross_correlation_peak(const std::vector<std::vector<double>>& a,
                               const std::vector<std::vector<double>>& b, size_t max_lag,
                               size_t coarse) {
    LagPeak peak;
    if (a.empty() || a.size() != b.size()) return peak;
    size_t len = 0;
    double ea = 0, eb = 0;
    for (size_t s = 0; s < a.size(); ++s) {
        len = std::max({len, a[s].size(), b[s].size()});
        for (double v : a[s]) ea += v * v;
        for (double v : b[s]) eb += v * v;
    }
    // A signal set without energy would make the norm divide by zero.
    if (len == 0 || ea <= 0 || eb <= 0) return peak;
    const double norm = 1.0 / std::sqrt(ea * eb);
    // Beyond the longest signal's length less one no samples overlap, so larger lags are not
    // tried.
    const long m = long(std::min(max_lag, len - 1));
    coarse = std::max<size_t>(coarse, 1);
    // Every lag on every coarse-th sample; then, a factor of four finer each time, the lags
    // around the best one, down to every sample.
    long best = 0;
    double best_r = -INFINITY;
    long from = -m, to = m;
    std::map<long, double> full;  // r at full resolution
    // A coarse of 16 gives the steps 16, 4, 1. The lower bound of 1 makes sure that the
    // full-resolution round is reached, where the loop ends.
    for (size_t step = coarse;; step = std::max<size_t>(1, step / 4)) {
        const auto ad = step > 1 ? every(a, step) : std::vector<std::vector<double>>{};
        const auto bd = step > 1 ? every(b, step) : std::vector<std::vector<double>>{};
        best_r = -INFINITY;
        // Lags are counted in thinned samples here; best is turned back into original samples
        // below.
        const long k_from = from / long(step), k_to = to / long(step);
        const std::vector<double> sums =
            step > 1 ? correlations(ad, bd, k_from, k_to) : correlations(a, b, k_from, k_to);
        for (long k = k_from; k <= k_to; ++k) {
            double r = sums[size_t(k - k_from)];
            // Coarser rounds compare sums among themselves, which a common positive factor would
            // not change, so only the last round is normalised and remembered.
            if (step == 1) {
                r *= norm;
                full[k] = r;
            }
            // Strictly greater, so of equal sums the lowest lag is kept.
            if (r > best_r) {
                best_r = r;
                best = k * long(step);
            }
        }
        if (step == 1) break;
        // The true peak may lie between two coarse lags, so the window reaches a little over one
        // step each way: step 16 with best 32 searches 14 to 50 next.
        const long reach = long(step) + 2;
        from = std::max(-m, best - reach);
        to = std::min(m, best + reach);
    }
    // A neighbour of the best lag can fall outside the last window and is then summed directly,
    // which gives the same bits as the block would.
    auto r_at = [&](long k) {
        const auto it = full.find(k);
        return it != full.end() ? it->second : correlation_at(a, b, k) * norm;
    };
    double lag = double(best);
    if (best > -m && best < m) {
        const double y0 = r_at(best - 1), y1 = best_r, y2 = r_at(best + 1);
        const double den = y0 - 2 * y1 + y2;
        // A negative den means the three points bend downwards and have a maximum. Heights 0.8,
        // 1.0, 0.9 give den = -0.3 and a shift of 0.5 * -0.1 / -0.3, about 0.17 towards the higher
        // neighbour. The reported r stays that of the whole lag.
        if (den < 0) lag += 0.5 * (y0 - y2) / den;
    }
    peak.lag = lag;
    peak.r = best_r;
    peak.found = true;
    return peak;
}

double SineFit::amplitude() const {
    return std::hypot(a, b);
}

// With R the amplitude and p this angle, a = R cos p and b = R sin p, so the fitted wave equals R
// sin(ωt + p).
double SineFit::phase() const {
    return std::atan2(b, a);
}

SineFit fit_sine(const std::vector<double>& t, const std::vector<double>& y, double omega) {
    // Normal equations of the three-parameter model, solved by Cramer's rule.
    SineFit fit;
    const size_t n = std::min(t.size(), y.size());
    if (n < 3) return fit;
    double m[3][3] = {}, v[3] = {};
    for (size_t i = 0; i < n; ++i) {
        const double f[3] = {1.0, std::sin(omega * t[i]), std::cos(omega * t[i])};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += f[r] * f[c];
            v[r] += f[r] * y[i];
        }
    }
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    // The determinant grows with the cube of n, so the limit does too. Samples all at one phase
    // give about 0 and are refused; the negated comparison also refuses NaN.
    if (!(std::fabs(d) > 1e-9 * double(n) * double(n) * double(n))) return fit;
    double x[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        // Column k is replaced by the right-hand side. The unknowns come out in the order of f:
        // constant, sine, cosine.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) mk[r][c] = c == k ? v[r] : m[r][c];
        x[k] = det3(mk) / d;
    }
    fit.c = x[0];
    fit.a = x[1];
    fit.b = x[2];
    fit.ok = true;
    return fit;
}

}  // namespace report

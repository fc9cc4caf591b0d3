#include "report/signal.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

std::vector<double> interpolate_on_grid(const std::vector<double>& times,
                                        const std::vector<double>& values, double t0, double dt,
                                        size_t n) {
    std::vector<double> out(n, values.empty() ? 0.0 : values.front());
    if (values.empty()) return out;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = t0 + double(i) * dt;
        while (j + 1 < times.size() && times[j + 1] <= t) ++j;
        if (t <= times[j] || j + 1 >= times.size()) {
            out[i] = values[j];
        } else {
            const double f = (t - times[j]) / (times[j + 1] - times[j]);
            out[i] = values[j] + f * (values[j + 1] - values[j]);
        }
    }
    return out;
}

std::vector<double> moving_average(const std::vector<double>& v, size_t half) {
    const size_t n = v.size();
    std::vector<double> prefix(n + 1, 0.0), out(n, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + v[i];
    for (size_t i = 0; i < n; ++i) {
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

namespace {

// Σ_s Σ_i a_s[i] b_s[i+k], directly.
double correlation_at(const std::vector<std::vector<double>>& a,
                      const std::vector<std::vector<double>>& b, long k) {
    double sum = 0;
    for (size_t s = 0; s < a.size(); ++s) {
        const long na = long(a[s].size()), nb = long(b[s].size());
        const long from = std::max(0L, -k), to = std::min(na, nb - k);
        const double* pa = a[s].data();
        const double* pb = b[s].data() + k;
        for (long i = from; i < to; ++i) sum += pa[i] * pb[i];
    }
    return sum;
}

std::vector<std::vector<double>> every(const std::vector<std::vector<double>>& v, size_t step) {
    std::vector<std::vector<double>> out(v.size());
    for (size_t s = 0; s < v.size(); ++s)
        for (size_t i = 0; i < v[s].size(); i += step) out[s].push_back(v[s][i]);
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
    if (len == 0 || ea <= 0 || eb <= 0) return peak;
    const double norm = 1.0 / std::sqrt(ea * eb);
    const long m = long(std::min(max_lag, len - 1));
    coarse = std::max<size_t>(coarse, 1);
    // Every lag on every coarse-th sample; then, a factor of four finer each time, the lags
    // around the best one, down to every sample.
    long best = 0;
    double best_r = -INFINITY;
    long from = -m, to = m;
    std::map<long, double> full;  // r at full resolution
    for (size_t step = coarse;; step = std::max<size_t>(1, step / 4)) {
        const auto ad = step > 1 ? every(a, step) : std::vector<std::vector<double>>{};
        const auto bd = step > 1 ? every(b, step) : std::vector<std::vector<double>>{};
        best_r = -INFINITY;
        for (long k = from / long(step); k <= to / long(step); ++k) {
            double r;
            if (step > 1) {
                r = correlation_at(ad, bd, k);
            } else {
                r = correlation_at(a, b, k) * norm;
                full[k] = r;
            }
            if (r > best_r) {
                best_r = r;
                best = k * long(step);
            }
        }
        if (step == 1) break;
        const long reach = long(step) + 2;
        from = std::max(-m, best - reach);
        to = std::min(m, best + reach);
    }
    auto r_at = [&](long k) {
        const auto it = full.find(k);
        return it != full.end() ? it->second : correlation_at(a, b, k) * norm;
    };
    double lag = double(best);
    if (best > -m && best < m) {
        const double y0 = r_at(best - 1), y1 = best_r, y2 = r_at(best + 1);
        const double den = y0 - 2 * y1 + y2;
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
    if (!(std::fabs(d) > 1e-9 * double(n) * double(n) * double(n))) return fit;
    double x[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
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

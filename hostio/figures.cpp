#include "hostio/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hostio {

void figure(const std::string& name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    // The rank k (from 1) with k >= p * n; the first value for p = 0.
    const size_t n = v.size();
    size_t k = size_t(std::ceil(std::clamp(p, 0.0, 1.0) * double(n)));
    k = std::clamp<size_t>(k, 1, n);
    std::nth_element(v.begin(), v.begin() + long(k - 1), v.end());
    return v[k - 1];
}

double maximum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace hostio

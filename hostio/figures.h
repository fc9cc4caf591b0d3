// Benchmarks print what they measured one figure a line, "name value unit", for people
// and scripts alike: these are those lines and the order statistics they are made of.
#pragma once

#include <string>
#include <vector>

namespace hostio {

// Prints "name value unit" (the value to three decimals) on stdout, flushed at once: a
// bench that runs for minutes shows each figure as it comes.
void figure(const std::string& name, double value, const char* unit);

// The p-quantile of v by nearest rank: the smallest value with at least a share p of the
// values at or below it (p = 0.5 is the lower median of an even count). 0 for no values,
// as the benches print a figure of nothing measured.
double percentile(std::vector<double> v, double p);

// The largest value; 0 for none.
double maximum(const std::vector<double>& v);

}  // namespace hostio

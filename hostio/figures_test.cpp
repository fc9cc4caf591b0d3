#include "hostio/figures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Figures, PercentileByNearestRank) {
    const std::vector<double> ten = {7, 1, 10, 3, 9, 2, 8, 4, 6, 5};
    struct Case {
        std::vector<double> values;
        double p, want;
    };
    const Case cases[] = {
        {{}, 0.5, 0},         // nothing measured
        {{4}, 0.99, 4},       // one value is every quantile
        {ten, 0.5, 5},        // the lower median of an even count
        {{3, 1, 2}, 0.5, 2},  // the median of an odd count
        {ten, 0.9, 9},        // 9 of 10 at or below
        {ten, 0.91, 10},      // more than 9 of 10: the next one
        {ten, 0.99, 10},     {ten, 1.0, 10}, {ten, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values.size() << " values, p " << c.p);
        EXPECT_EQ(hostio::percentile(c.values, c.p), c.want);
    }
    EXPECT_EQ(hostio::maximum(ten), 10);
    EXPECT_EQ(hostio::maximum({}), 0);
}

}  // namespace

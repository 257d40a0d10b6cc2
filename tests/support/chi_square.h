// Whether counts are as even as chance makes them: Pearson's chi-square of counts that should each
// be `expected`, as a z score against its degrees of freedom (about 0 for even counts, far above
// 4 for a lean that shows in the sample).
#pragma once

#include <cmath>
#include <vector>

namespace vl::test {

inline double ChiSquareZ(const std::vector<double>& counts, double expected, int freedom)
{
    double chi = 0;
    for (const double count : counts)
        chi += (count - expected) * (count - expected) / expected;
    return (chi - freedom) / std::sqrt(2.0 * freedom);
}

} // namespace vl::test

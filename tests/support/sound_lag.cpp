/*
 * Tries each lag from -reach to reach and keeps the one with the largest sum of products.
 */
#include "sound_lag.h"

namespace testsupport {

long best_lag(const std::vector<float>& a, const std::vector<float>& b, long from, long length, long reach)
{
    double best = -1e300;
    long lag_found = 0;
    for (long lag = -reach; lag <= reach; ++lag) {
        double sum = 0;
        for (long i = from; i < from + length; ++i) {
            const long j = i + lag;
            // Only `b` is bounds-checked, so the window must lie inside `a`.
            if (j >= 0 && j < static_cast<long>(b.size()))
                sum += static_cast<double>(a[i]) * b[j];
        }
        // On a tie the lowest lag stays.
        if (sum > best) {
            best = sum;
            lag_found = lag;
        }
    }
    return lag_found;
}

} // namespace testsupport

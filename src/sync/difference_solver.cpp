/*
 * Fits one value per node to weighted differences by least squares. Nodes are first grouped by
 * union-find into sets that differences tie together, since only differences within a set say
 * anything about its values. One node of each set is held at 0, and the rest form a dense system
 * solved by Cholesky factorisation. The root of a set is the index for all per-set tables, so
 * every union must be done before those are filled.
 */
#include "difference_solver.h"

#include <cmath>
#include <numeric>
#include <utility>

namespace vellsync {

namespace {

// Halves the path as it climbs, so lookups change `parent` but never which set a node is in.
std::size_t root(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// Solves the symmetric positive definite system a x = b in place
// (Cholesky); a is n x n, row by row.
void solve_spd(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
        // Stays above 0 because weights are positive and each set's held node is left out; with it
        // the matrix would be singular.
        d = std::sqrt(d);
        a[j * n + j] = d;
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
            // Only the lower triangle is overwritten with the factor L; the upper keeps old
            // entries, so the back substitution reads L transposed as a[k * n + i].
            a[i * n + j] = s / d;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        double s = b[i];
        for (std::size_t k = 0; k < i; ++k) s -= a[i * n + k] * b[k];
        b[i] = s / a[i * n + i];
    }
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t k = i + 1; k < n; ++k) s -= a[k * n + i] * b[k];
        b[i] = s / a[i * n + i];
    }
}

}  // namespace

std::vector<double> solve_differences(std::size_t n, const std::vector<Difference>& differences,
                                      const std::vector<std::size_t>& anchors) {
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    for (const Difference& d : differences) parent[root(parent, d.from)] = root(parent, d.to);
    // Each set's held node, then every other node's row in its set's system.
    std::vector<std::size_t> held(n, n);
    for (std::size_t a : anchors)
        if (a < n && held[root(parent, a)] == n) held[root(parent, a)] = a;
    // Ascending order makes the lowest node the default.
    for (std::size_t i = 0; i < n; ++i)
        if (held[root(parent, i)] == n) held[root(parent, i)] = i;
    std::vector<double> x(n, 0.0);
    std::vector<std::vector<std::size_t>> sets(n);
    for (std::size_t i = 0; i < n; ++i)
        if (held[root(parent, i)] != i) sets[root(parent, i)].push_back(i);
    // A row of n marks a held node, which has no unknown.
    std::vector<std::size_t> row(n, n);
    std::vector<std::vector<const Difference*>> of_set(n);
    for (const Difference& d : differences) of_set[root(parent, d.from)].push_back(&d);
    for (std::size_t s = 0; s < n; ++s) {
        const std::vector<std::size_t>& free = sets[s];
        if (free.empty()) continue;
        const std::size_t m = free.size();
        for (std::size_t k = 0; k < m; ++k) row[free[k]] = k;
        // The normal equations, the held node's x being 0.
        std::vector<double> a(m * m, 0.0), b(m, 0.0);
        for (const Difference* d : of_set[s]) {
            if (d->from == d->to) continue;
            const std::size_t i = row[d->from], j = row[d->to];
            // With the held node as `from`, values 10 (weight 1) and 13 (weight 2) give a = 3, b =
            // 36, so x = 12.
            if (i != n) {
                a[i * m + i] += d->weight;
                b[i] -= d->weight * d->value;
            }
            if (j != n) {
                a[j * m + j] += d->weight;
                b[j] += d->weight * d->value;
            }
            if (i != n && j != n) {
                a[i * m + j] -= d->weight;
                a[j * m + i] -= d->weight;
            }
        }
        solve_spd(a, b, m);
        for (std::size_t k = 0; k < m; ++k) x[free[k]] = b[k];
    }
    return x;
}

}  // namespace vellsync

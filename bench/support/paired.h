// Paired rounds for the benchmarks: both sides run once in every round, in
// the order A B, B A, A B, ..., so a change in the machine's load falls on
// both; the figure is the median of the per-round ratios, with the smallest
// and largest, never a ratio of two separate medians.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv::bench {

struct Paired {
    std::vector<double> a, b;  // seconds, by round
    std::vector<double> ratios;
};

// Runs `rounds` rounds of `a` and `b` (each returns its seconds) and keeps
// ratio(a seconds, b seconds) of every round.
Paired RunPaired(int rounds, const std::function<double()>& a, const std::function<double()>& b,
                 const std::function<double(double, double)>& ratio);

struct Spread {
    double median = 0, min = 0, max = 0;
};
Spread SpreadOf(std::vector<double> values);

// "median 1.23 (min 1.01, max 1.40)"
std::string Describe(const Spread& spread, int decimals = 3);

// Seconds that `work` takes.
double Seconds(const std::function<void()>& work);

// Writes `bytes` random bytes (fixed seed) to `path` and has them on disk.
bool WriteRandomFile(const std::string& path, unsigned long long bytes);

// Dirty pages of earlier rounds go to disk before the next one is timed.
void SyncAll();

}  // namespace kv::bench

/*
 * Helpers for paired benchmark rounds. RunPaired times two callables in alternating order and
 * keeps the seconds of each round and their ratio. SpreadOf reduces such a list to its median,
 * minimum and maximum, and Describe prints the result. WriteRandomFile and SyncAll prepare the
 * inputs, so that each timed round starts from data already on disk.
 */
#include "paired.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace kv::bench {

Paired RunPaired(int rounds, const std::function<double()>& a, const std::function<double()>& b,
                 const std::function<double(double, double)>& ratio)
{
    Paired out;
    for (int round = 0; round < rounds; ++round) {
        double ta = 0, tb = 0;
        // Even rounds run a first and odd rounds run b first. With four rounds the order is AB,
        // BA, AB, BA, so a drift in the machine's load falls on both sides alike.
        if (round % 2 == 0) {
            ta = a();
            tb = b();
        } else {
            tb = b();
            ta = a();
        }
        out.a.push_back(ta);
        out.b.push_back(tb);
        out.ratios.push_back(ratio(ta, tb));
    }
    return out;
}

Spread SpreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // For 1, 2, 3, 4 the two middle values are averaged to give 2.5; for 1, 2, 3 the middle value
    // 2 is taken.
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.min = values.front();
    spread.max = values.back();
    return spread;
}

std::string Describe(const Spread& spread, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (min %.*f, max %.*f)", decimals, spread.median, decimals,
                  spread.min, decimals, spread.max);
    return text;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool WriteRandomFile(const std::string& path, unsigned long long bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The seed is fixed, so every run writes the same bytes.
    std::mt19937_64 random(42);
    std::vector<unsigned long long> chunk((4u << 20) / sizeof(unsigned long long));
    bool ok = true;
    for (unsigned long long done = 0; ok && done < bytes;) {
        for (auto& word : chunk)
            word = random();
        const size_t want = size_t(std::min<unsigned long long>(bytes - done, chunk.size() * 8));
        ok = ::write(fd, chunk.data(), want) == ssize_t(want);
        done += want;
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

void SyncAll()
{
    ::sync();
}

}  // namespace kv::bench

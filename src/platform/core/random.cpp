#include "platform/core/random.h"

namespace kv {
namespace {

std::uint64_t splitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

void Random::reseed(std::uint64_t seed) {
    std::uint64_t x = seed;
    for (auto& s : s_) s = splitMix(x);
}

// xoshiro256**: fast, and the same numbers on every platform, unlike the standard distributions.
std::uint64_t Random::next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

int Random::range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
    // Rejection keeps every value equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    std::uint64_t r;
    do r = next();
    while (r >= limit);
    return static_cast<int>(min + static_cast<std::int64_t>(r % span));
}

float Random::range(float min, float max) {
    // 24 random bits over 2^24 - 1 steps reach both ends exactly.
    const float u = static_cast<float>(next() >> 40) / static_cast<float>((1u << 24) - 1);
    return min + (max - min) * u;
}

Random& Random::gameplay() {
    static Random r(1);
    return r;
}

Random& Random::visual() {
    static Random r(2);
    return r;
}

Random& Random::wheel() {
    static Random r(3);
    return r;
}

void Random::seedAll(std::uint64_t seed) {
    gameplay().reseed(seed * 2 + 1);
    visual().reseed(seed * 2 + 2);
    // A seed of its own: the wheel never shares the run's numbers.
    wheel().reseed(~(seed * 2 + 1));
}

}  // namespace kv

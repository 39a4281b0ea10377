#pragma once
// Seedable random streams. Gameplay and visual effects draw from separate streams, so adding an effect
// never changes how a seeded run plays.
#include <cstdint>

namespace kv {

class Random {
public:
    explicit Random(std::uint64_t seed = 1) { reseed(seed); }
    void reseed(std::uint64_t seed);

    // Integer in [min, maxExclusive); min when the range is empty.
    int range(int min, int maxExclusive);
    // Float in [min, max], both ends included.
    float range(float min, float max);
    float value01() { return range(0.0f, 1.0f); }
    std::uint64_t next();

    static Random& gameplay();
    static Random& visual();
    // Seeds every stream from one seed.
    static void seedAll(std::uint64_t seed);

private:
    std::uint64_t s_[4];
};

}  // namespace kv

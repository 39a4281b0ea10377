#pragma once
// Seedable random streams. Gameplay, visual effects and the reward wheel draw from separate streams,
// so adding an effect or spinning the wheel in the menu never changes how a seeded run plays.
#include <array>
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
    // The whole state, so a recorded run can start its stream exactly where the game's stood.
    std::array<std::uint64_t, 4> state() const { return {s_[0], s_[1], s_[2], s_[3]}; }
    void setState(const std::array<std::uint64_t, 4>& state) {
        for (int i = 0; i < 4; ++i) s_[i] = state[static_cast<std::size_t>(i)];
    }

    static Random& gameplay();
    static Random& visual();
    // The reward wheel's prize, spin length and spin curve.
    static Random& wheel();
    // Seeds every stream from one seed.
    static void seedAll(std::uint64_t seed);

private:
    std::uint64_t s_[4];
};

}  // namespace kv

#pragma once
#include <cstdint>
#include <random>

namespace engine {

// Seeded draws with results fixed by this code, not by the standard library's distributions.
class Random {
public:
    explicit Random(std::uint64_t seed = 1) : gen_(seed) {}
    void Seed(std::uint64_t seed) { gen_.seed(seed); }
    // [0, 1)
    double Value() { return static_cast<double>(gen_() >> 11) * (1.0 / 9007199254740992.0); }
    // [min, max) for ints, as game scripts expect of an integer range.
    int Range(int min, int max) {
        if (max <= min) return min;
        auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
        return static_cast<int>(min + static_cast<std::int64_t>(gen_() % span));
    }
    // [min, max] for floats.
    float Range(float min, float max) { return static_cast<float>(min + (max - min) * Value()); }
    std::uint64_t Next() { return gen_(); }

private:
    std::mt19937_64 gen_;
};

}  // namespace engine

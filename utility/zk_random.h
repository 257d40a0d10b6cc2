// The program's one pseudo-random generator and the random-order index list.
// A 32-bit linear congruential generator (state x 22695477 + 1, bits 16 to 30 of the new state),
// so runs are reproducible from a seed. Main thread only: the state is not guarded.
#pragma once

#include <cstdint>
#include <vector>

// One raw draw, 0 to 32767.
int ZK_RandomDraw();

// The same generator with a state of its own, for work on another thread (a random order made
// ahead on a rescan's worker), seeded from the program's generator on the main thread.
class ZkDrawSequence
{
public:
    explicit ZkDrawSequence(std::uint32_t seed) : state_(seed) {}
    int Next()
    {
        state_ = state_ * 22695477u + 1u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_;
};

// Sets the state to the seed and discards one draw. Leaves ZK_RandomInt's seeded flag alone.
void ZK_SeedRandom(std::uint32_t seed);
// Seeds from the current calendar time in whole seconds (the platform clock).
void ZK_SeedRandomFromTime();

// a + trunc((b - a) x (draw / 32768) + 0.5): the end values come half as often as the inner ones;
// for b < a the results run from a down to b + 1.
int ZK_RandomIntFromDraw(int a, int b, int draw);

// A random integer from a to b inclusive. The first call in the process seeds from the time.
int ZK_RandomInt(int a, int b);

// A value from 0 to bound - 1 (0 for a bound below 2), every one equally likely: as many 15-bit
// draws as the bound needs are joined, and drawn again when they fall in the top part of their
// range that the bound does not divide, so a seed's runs stay reproducible. For the random orders
// of the image lists, where ZK_RandomInt's formula would favour some places.
template <class Draw>
int ZK_UniformBelow(int bound, Draw&& draw)
{
    if (bound < 2)
        return 0;
    for (;;) {
        std::uint64_t value = static_cast<std::uint64_t>(draw());
        std::uint64_t range = 32768;
        while (range < static_cast<std::uint64_t>(bound)) {
            value = value * 32768 + static_cast<std::uint64_t>(draw());
            range *= 32768;
        }
        const std::uint64_t usable = range - range % static_cast<std::uint64_t>(bound);
        if (value < usable)
            return static_cast<int>(value % static_cast<std::uint64_t>(bound));
    }
}
// The same from the program's generator, seeded from the time at the first call as ZK_RandomInt.
int ZK_UniformBelow(int bound);

// A random-order list of the indices 0 .. count - 1.
class ZkRandVectT
{
public:
    ZkRandVectT() = default;
    virtual ~ZkRandVectT() = default;

    // count := n and indices := 0, 1, ..., n - 1 (empty for n <= 0).
    void Reset(int n);
    // Swaps every position with one drawn by ZK_RandomInt over the whole list (not uniform over
    // permutations; kept so that orders stay as they always were for a seed).
    void Shuffle();

    std::int32_t count = 0;
    std::vector<std::int32_t> indices;
};

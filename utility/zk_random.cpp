/*
 * All draws share one linear congruential state. ZK_SeedRandom sets it and ZK_RandomDraw advances
 * it. ZK_RandomInt and ZK_UniformBelow seed it from the time at whichever of them is called first,
 * so a seed set only through ZK_SeedRandom is replaced then. Shuffle takes its swap places from
 * ZK_RandomInt.
 */
#include "utility/zk_random.h"

#include <cmath>
#include <utility>

#include "platform/clock.h"

namespace {

std::uint32_t generatorState = 1;
bool seededByRandomInt = false;

} // namespace

int ZK_RandomDraw()
{
    generatorState = generatorState * 22695477u + 1u;
    return static_cast<int>((generatorState >> 16) & 0x7FFFu);
}

void ZK_SeedRandom(std::uint32_t seed)
{
    generatorState = seed;
    ZK_RandomDraw();
}

void ZK_SeedRandomFromTime()
{
    ZK_SeedRandom(static_cast<std::uint32_t>(vl::Now()));
}

int ZK_RandomIntFromDraw(int a, int b, int draw)
{
    const double span = static_cast<double>(b) - static_cast<double>(a);
    // Example with a = 1, b = 3: draw 0 gives trunc(0.5) = 0, so 1; draw 16384 gives trunc(1.5) =
    // 1, so 2; draw 32767 gives trunc(2.49998) = 2, so 3.
    const double offset = std::trunc(span * (draw / 32768.0) + 0.5);
    return static_cast<int>(a + static_cast<long long>(offset));
}

namespace {

void SeedAtFirstCall()
{
    if (!seededByRandomInt) {
        ZK_SeedRandomFromTime();
        seededByRandomInt = true;
    }
}

} // namespace

int ZK_RandomInt(int a, int b)
{
    SeedAtFirstCall();
    return ZK_RandomIntFromDraw(a, b, ZK_RandomDraw());
}

int ZK_UniformBelow(int bound)
{
    SeedAtFirstCall();
    return ZK_UniformBelow(bound, ZK_RandomDraw);
}

void ZkRandVectT::Reset(int n)
{
    indices.clear();
    for (int i = 0; i < n; ++i)
        indices.push_back(i);
    count = static_cast<std::int32_t>(indices.size());
}

void ZkRandVectT::Shuffle()
{
    for (std::int32_t i = 0; i < count; ++i) {
        const int j = ZK_RandomInt(0, count - 1);
        if (j != i)
            std::swap(indices[i], indices[j]);
    }
}

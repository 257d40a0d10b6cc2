// The Windows-version question of the code that chooses between old and new system behaviour.
// Here the answer is always the newer behaviour (version 6 or later).
#pragma once

namespace vl {

inline constexpr bool IsWindowsVersion6OrLater()
{
    return true;
}

} // namespace vl

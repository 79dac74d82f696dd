#pragma once

#include <cmath>

namespace velkon
{
// +40 dBFS: no source means a level above this. Such samples and non-finite ones count as silence,
// so neither can leave a recursive state (a filter, an envelope) far from anything it recovers from.
constexpr float absurdLevel = 100.0f;

inline float silenceIfAbsurd (float v) noexcept
{
    return std::abs (v) <= absurdLevel ? v : 0.0f; // false for NaN too
}
} // namespace velkon

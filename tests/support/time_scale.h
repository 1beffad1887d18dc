// The bound of a test's wait on a condition, grown for slow builds.
#pragma once

#include <cstdlib>

namespace test_time {

// VELTRANO_TEST_TIME_SCALE (a whole factor, 1 when unset): the
// ThreadSanitizer stage sets it, its programs run several times slower.
// Only bounds grow; a wait still ends as soon as its condition holds.
inline int Scale()
{
    static const int scale = [] {
        const char *text = std::getenv("VELTRANO_TEST_TIME_SCALE");
        const int n = text ? std::atoi(text) : 1;
        return n >= 1 ? n : 1;
    }();
    return scale;
}

inline int Scaled(int bound) { return bound * Scale(); }

} // namespace test_time

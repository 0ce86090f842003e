#pragma once

// Shared by the harnesses: a broken invariant ends the run like a crash, with
// what was expected, so that libFuzzer saves the input.

#include <cstdio>
#include <cstdlib>

#define KZ_FUZZ_CHECK(condition)                                                              \
    do                                                                                        \
    {                                                                                         \
        if (! (condition))                                                                    \
        {                                                                                     \
            std::fprintf (stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

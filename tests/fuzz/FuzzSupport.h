#pragma once

// Shared by the harnesses: a broken invariant ends the run like a crash, with
// what was expected, so that libFuzzer saves the input.
//
// The message goes where the sanitizers report: scripts/fuzz closes standard
// error (-close_fd_mask=2) so that what the code under test writes there on
// every input (assertion reports, parse errors) costs no time and fills no
// log, while libFuzzer and the sanitizers keep an output of their own.

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

#define KZ_FUZZ_CHECK(condition)                                                              \
    do                                                                                        \
    {                                                                                         \
        if (! (condition))                                                                    \
        {                                                                                     \
            char kzFuzzMessage[512];                                                          \
            std::snprintf (kzFuzzMessage, sizeof (kzFuzzMessage), "invariant broken: %s (%s:%d)", \
                           #condition, __FILE__, __LINE__);                                   \
            __sanitizer_report_error_summary (kzFuzzMessage);                                 \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

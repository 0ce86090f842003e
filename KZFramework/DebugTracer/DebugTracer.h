#pragma once

#include <cstdarg>

namespace KZ
{

class Mutex;

// The one log of the system. Each call names a level and a printf format; a
// call is written when its level is at most the trace level (1): -1 for
// progress and information, 1 for errors and test logs, 2 and above never.
// Written text goes to standard error at once (flushed), under the tracer's
// recursive mutex, without time stamp, level or thread prefix. There is no
// remote output.
//
// gDebugTracer is built before any dynamic initialisation and never torn
// down, and so are its streams and mutex: logging from static destructors
// and from threads that outlive main is safe.
class DebugTracer
{
public:
    static constexpr int kTraceLevel = 1;
    // Bytes of text that fit in one call, before LogLine's "\n".
    static constexpr int kMaxLogText = 510;
    static constexpr int kMaxLogLineText = 511;

    constexpr DebugTracer() noexcept = default;

    // No line end is added; at most 510 bytes of text.
    void Log (int level, const char* format, ...) __attribute__ ((format (printf, 3, 4)));
    // At most 511 bytes of text, then "\n".
    void LogLine (int level, const char* format, ...) __attribute__ ((format (printf, 3, 4)));
    void LogV (int level, const char* format, va_list args) __attribute__ ((format (printf, 3, 0)));
    void LogLineV (int level, const char* format, va_list args) __attribute__ ((format (printf, 3, 0)));

    // Test the level, take and release the mutex, write nothing.
    void SilentLog (int level, const char* format, ...) __attribute__ ((format (printf, 3, 4)));
    void SilentLog2 (int level, const char* format, ...) __attribute__ ((format (printf, 3, 4)));

    bool IsWritten (int level) const noexcept { return level <= kTraceLevel; }

    // The tracer's own recursive mutex; every written call holds it.
    static Mutex& GetMutex();
};

extern DebugTracer gDebugTracer;

} // namespace KZ

/*
 * Formats log calls and writes them to standard error, one at a time. A call whose level is not
 * written returns early; the others are formatted into a fixed buffer under the mutex and pushed
 * through a debug stream, whose flush ends in WriteDebugText. Stream and mutex are built once and
 * never deleted.
 */
#include "DebugTracer/DebugTracer.h"

#include "DebugTracer/DebugStream.h"
#include "Utilities/Storage/ConvertUTF.h"
#include "Utilities/Threading/Mutex.h"

#include <cstdio>
#include <iostream>
#include <vector>

namespace KZ
{

DebugTracer gDebugTracer;

namespace
{

// Never destroyed (see DebugTracer.h); built on first use, thread-safely.
std::ostream& GetStream()
{
    static basic_dostream<char>* const stream = new basic_dostream<char>();
    return *stream;
}

// Formats at most maxText bytes and writes them, with "\n" when asked, as one
// piece of text under the tracer's mutex.
__attribute__ ((format (printf, 3, 0)))
void WriteFormatted (int maxText, bool endLine, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    // Held from formatting to the flush: the stream is shared, and without the lock the texts of
    // two threads would mix.
    MutexLock lock (DebugTracer::GetMutex());
    char text[DebugTracer::kMaxLogLineText + 1];
    // The limit given to vsnprintf includes the terminating zero, hence the + 1: with maxText 510
    // it stores at most 510 bytes and a zero, and cuts off the rest.
    std::vsnprintf (text, static_cast<std::size_t> (maxText) + 1, format, args);
    std::ostream& stream = GetStream();
    // An error state left by an earlier write would make the stream drop this text too.
    stream.clear();
    stream << text;
    if (endLine)
        stream << std::endl;
    else
        stream.flush();
}

// Build everything before main, so that the first log call does not race
// with static initialisation elsewhere.
const bool gTracerBuilt = (DebugTracer::GetMutex(), GetStream(), true);

} // namespace

Mutex& DebugTracer::GetMutex()
{
    static Mutex* const mutex = new Mutex();
    return *mutex;
}

void DebugTracer::Log (int level, const char* format, ...)
{
    if (! IsWritten (level))
        return;
    va_list args;
    va_start (args, format);
    LogV (level, format, args);
    va_end (args);
}

void DebugTracer::LogV (int level, const char* format, va_list args)
{
    if (IsWritten (level))
        WriteFormatted (kMaxLogText, false, format, args);
}

void DebugTracer::LogLine (int level, const char* format, ...)
{
    if (! IsWritten (level))
        return;
    va_list args;
    va_start (args, format);
    LogLineV (level, format, args);
    va_end (args);
}

void DebugTracer::LogLineV (int level, const char* format, va_list args)
{
    if (IsWritten (level))
        WriteFormatted (kMaxLogLineText, true, format, args);
}

void DebugTracer::SilentLog (int level, const char*, ...)
{
    if (! IsWritten (level))
        return;
    MutexLock lock (GetMutex());
}

void DebugTracer::SilentLog2 (int level, const char*, ...)
{
    if (! IsWritten (level))
        return;
    MutexLock lock (GetMutex());
}

} // namespace KZ

void WriteDebugText (const char* text)
{
    std::fputs (text, stderr);
    std::fflush (stderr);
}

void WriteDebugText (const char16_t* text)
{
    std::vector<KZ::UTF16> units;
    for (const char16_t* p = text; *p != 0; ++p)
        units.push_back (static_cast<KZ::UTF16> (*p));

    // A UTF-16 unit never needs more than three UTF-8 bytes, so four per unit is enough. The last
    // byte is kept out of the converter's range for the terminating zero.
    std::vector<KZ::UTF8> bytes (units.size() * 4 + 1);
    const KZ::UTF16* source = units.data();
    KZ::UTF8* target = bytes.data();
    KZ::ConvertUTF16toUTF8 (&source, source + units.size(), &target, bytes.data() + bytes.size() - 1,
                            KZ::lenientConversion);
    *target = 0;
    std::cerr << reinterpret_cast<const char*> (bytes.data()) << std::endl;
}

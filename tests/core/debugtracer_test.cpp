/*
 * Checks which debug messages reach standard error, in what exact form, and how the tracer behaves
 * with several threads and during program exit. Each test captures standard error, makes its calls
 * and compares the whole text. The locking test uses atomic flags to hold the tracer's mutex at
 * known moments, and the exit test runs in a child process. The last tests send text through the
 * stream classes instead.
 */
#include "DebugTracer/DebugStream.h"
#include "DebugTracer/DebugTracer.h"
#include "Utilities/Threading/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace KZ;

namespace
{

// Logs from its destructor when asked. Built before every other static
// object of the program (lowest init priority), so it is destroyed after
// all of them: the tracer must still work then.
std::atomic<bool> gLogAtExit { false };

struct LateLogger
{
    ~LateLogger()
    {
        // The flag is set only in the child process of the exit test, so an ordinary run ends
        // without this line. An atomic bool needs no destruction work and can still be read this
        // late.
        if (gLogAtExit)
            gDebugTracer.LogLine (1, "late line from a static destructor");
    }
};

LateLogger gLateLogger __attribute__ ((init_priority (101)));

// Newlines are dropped, and a last line without one still counts as a line.
std::vector<std::string> SplitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

} // namespace

TEST (DebugTracer, OnlyLevelsUpToOneAreWritten)
{
    const struct
    {
        int level;
        bool written;
    } cases[] = { { -1, true }, { 0, true }, { 1, true }, { 2, false }, { 6, false } };

    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        gDebugTracer.LogLine (c.level, "level %d", c.level);
        gDebugTracer.Log (c.level, "[%d]", c.level);
        const std::string written = testing::internal::GetCapturedStderr();
        // LogLine ends its text with a newline and Log does not, so level 1 gives "level 1", a
        // newline and "[1]".
        const std::string expected = "level " + std::to_string (c.level) + "\n[" + std::to_string (c.level) + "]";
        EXPECT_EQ (c.written ? expected : "", written) << "level " << c.level;
    }
}

TEST (DebugTracer, TextIsWrittenExactlyAndCutAtItsLimit)
{
    const std::string long600 (600, 'x');
    const std::string outside = "50% done %s %n";
    // LogLine keeps 511 characters and then adds its newline; Log keeps 510. A zero character put
    // in by %c ends the text, so "ab%cde" gives just "ab".
    const struct
    {
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        { [&] { gDebugTracer.LogLine (1, "%s", long600.c_str()); }, std::string (511, 'x') + "\n" },
        { [&] { gDebugTracer.Log (1, "%s", long600.c_str()); }, std::string (510, 'x') },
        { [] { gDebugTracer.LogLine (1, "%s", ""); }, "\n" },
        { [] { gDebugTracer.LogLine (-1, "Exit status: %d", 3); }, "Exit status: 3\n" },
        { [&] { gDebugTracer.LogLine (1, "%s", outside.c_str()); }, outside + "\n" },
        { [] { gDebugTracer.LogLine (1, "ab%cde", 0); }, "ab\n" },
        { [] {
             gDebugTracer.Log (1, "abc");
             gDebugTracer.LogLine (1, "def");
         },
          "abcdef\n" },
    };

    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        c.call();
        EXPECT_EQ (c.expected, testing::internal::GetCapturedStderr());
    }
}

TEST (DebugTracer, SilentCallsWriteNothing)
{
    testing::internal::CaptureStderr();
    gDebugTracer.SilentLog (1, "%s", "not written");
    gDebugTracer.SilentLog2 (-1, "%d", 5);
    EXPECT_EQ ("", testing::internal::GetCapturedStderr());
}

TEST (DebugTracer, WrittenCallsHoldTheMutexAndUnwrittenOnesTakeNoLock)
{
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread holder ([&] {
        MutexLock lock (DebugTracer::GetMutex());
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    // Without this wait the calls below could run before the mutex is taken and prove nothing.
    while (! held)
        std::this_thread::yield();

    testing::internal::CaptureStderr();

    // Would block for good if they locked.
    gDebugTracer.LogLine (2, "not written %d", 2);
    gDebugTracer.Log (6, "location - %d, %d - ", 1, 2);
    gDebugTracer.SilentLog (2, "x");

    std::atomic<bool> returned { false };
    std::thread logger ([&] {
        gDebugTracer.LogLine (1, "after the holder");
        returned = true;
    });
    // Gives the logger time to reach the mutex. A slow start cannot make the test fail, since the
    // flag then stays false.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // Read before the release, after which the logger is free to finish.
    const bool returnedWhileHeld = returned;

    // Must come before the joins, as the holder spins until it sees this flag.
    release = true;
    holder.join();
    logger.join();

    EXPECT_FALSE (returnedWhileHeld);
    EXPECT_EQ ("after the holder\n", testing::internal::GetCapturedStderr());
}

TEST (DebugTracer, ConcurrentCallsWriteWholeLines)
{
    constexpr int kLines = 200;
    // Below the 511-character cut, so every line should arrive at full length.
    constexpr std::size_t kWidth = 400;

    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (char letter : { 'a', 'b', 'c' })
        threads.emplace_back ([letter] {
            const std::string text (kWidth, letter);
            for (int i = 0; i < kLines; ++i)
                gDebugTracer.LogLine (1, "%s", text.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = SplitLines (testing::internal::GetCapturedStderr());

    // Three threads of 200 lines give 600. Text mixed from two threads would show as a wrong
    // length or as a second letter within a line.
    ASSERT_EQ (3u * kLines, lines.size());
    int counts[3] = { 0, 0, 0 };
    for (const std::string& line : lines)
    {
        ASSERT_EQ (kWidth, line.size());
        ASSERT_EQ (std::string (kWidth, line[0]), line);
        // Guards the index into the three counters.
        ASSERT_TRUE (line[0] >= 'a' && line[0] <= 'c');
        ++counts[line[0] - 'a'];
    }
    EXPECT_EQ (kLines, counts[0]);
    EXPECT_EQ (kLines, counts[1]);
    EXPECT_EQ (kLines, counts[2]);
}

TEST (DebugTracer, LoggingFromStaticDestructorsAndLateThreadsIsSafe)
{
    // The detached thread keeps logging while std::exit destroys the static objects. The child
    // must still end with code 0, and its standard error must contain the late line.
    EXPECT_EXIT (
        {
            gLogAtExit = true;
            std::thread ([] {
                for (;;)
                {
                    gDebugTracer.LogLine (1, "late thread line");
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                }
            }).detach();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            std::exit (0);
        },
        testing::ExitedWithCode (0), "late line from a static destructor");
}

TEST (DebugStream, LongTextArrivesWholeAndInOrder)
{
    // 3003 characters, far beyond what one tracer call keeps, must arrive uncut and with no
    // newline added.
    const std::string text = std::string (1500, 'A') + std::string (1500, 'B') + "end";
    testing::internal::CaptureStderr();
    {
        basic_dostream<char> stream;
        stream << text;
        stream.flush();
        stream << "tail";
        // The destructor hands on what is still held.
    }
    EXPECT_EQ (text + "tail", testing::internal::GetCapturedStderr());
}

TEST (DebugStream, SixteenBitTextIsWrittenAsUtf8Lines)
{
    testing::internal::CaptureStderr();
    {
        // Unlike the char stream, this one ends the flushed text with a newline. The emoji is two
        // 16-bit units but must become a single four-byte UTF-8 sequence.
        basic_dostream<char16_t> stream;
        stream << u"caf\u00E9 \U0001F600";
        stream.flush();
    }
    EXPECT_EQ ("caf\xC3\xA9 \xF0\x9F\x98\x80\n", testing::internal::GetCapturedStderr());
}

// The control FIFO's reader thread against many writers: every line arrives
// once, a slow consumer loses nothing, and stopping never waits for a writer;
// a line too long is dropped and a handler that throws stops nothing. What
// writers put at the path before the FIFO was there comes first, also from
// a writer that opened it then and writes on. The
// line splitter on its own: where lines end, what is too long.

#include "ControlFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using KZ::Sim::ControlFifo;
using KZ::Sim::LineSplitter;

namespace
{

// Lines the handler was given, in order, with a way to wait for a count.
class Received
{
public:
    void Add (const std::string& line)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mLines.push_back (line);
        mChanged.notify_all();
    }

    // Generous: a loaded sanitizer build is slow, and a pass returns early.
    bool WaitForCount (std::size_t count)
    {
        std::unique_lock<std::mutex> lock (mMutex);
        return mChanged.wait_for (lock, std::chrono::seconds (120), [&] { return mLines.size() >= count; });
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mLines;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
};

class ControlFifoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writer blocked behind a stopped reader gets EPIPE, not a signal.
        std::signal (SIGPIPE, SIG_IGN);
        char dir[] = "/tmp/kz_fifo_XXXXXX";
        ASSERT_NE (::mkdtemp (dir), nullptr);
        mDir = dir;
        mPath = mDir + "/control";
    }

    void TearDown() override
    {
        mFifo.reset();
        ::unlink (mPath.c_str());
        ::rmdir (mDir.c_str());
    }

    void Start (std::function<void (const std::string&)> also = {}, ControlFifo::LinePredicate beforeStart = {},
                std::function<void()> carriedHanded = {})
    {
        mFifo = std::make_unique<ControlFifo> (
            mPath,
            [this, also] (const std::string& line, ControlFifo::Source) {
                if (also)
                    also (line);
                mReceived.Add (line);
            },
            std::move (beforeStart), std::move (carriedHanded));
        ASSERT_TRUE (mFifo->IsOpen());
    }

    // A plain file at the path with text in it, still open for writing.
    int WritePlainFile (const std::string& text)
    {
        const int fd = ::open (mPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE (fd, 0);
        EXPECT_EQ (::write (fd, text.data(), text.size()), static_cast<ssize_t> (text.size()));
        return fd;
    }

    // Opens as a writer (waiting for the reader), writes, closes.
    bool WriteAndClose (const std::string& text)
    {
        const int fd = ::open (mPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::write (fd, text.data(), text.size()) == static_cast<ssize_t> (text.size());
        ::close (fd);
        return written;
    }

    // Stopping must come back; a hang here would otherwise stall the run.
    void StopWithin (std::chrono::seconds limit)
    {
        auto stopped = std::async (std::launch::async, [this] { mFifo.reset(); });
        if (stopped.wait_for (limit) != std::future_status::ready)
        {
            ADD_FAILURE() << "stopping the control FIFO did not return";
            std::_Exit (1);
        }
        struct stat info;
        EXPECT_NE (::stat (mPath.c_str(), &info), 0) << "the FIFO stays after the stop";
    }

    // The run folder's entries besides the FIFO.
    std::vector<std::string> OtherEntries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir (mDir.c_str()))
        {
            while (const dirent* entry = ::readdir (dir))
            {
                const std::string name = entry->d_name;
                if (name != "." && name != ".." && name != "control")
                    names.push_back (name);
            }
            ::closedir (dir);
        }
        return names;
    }

    bool PathIsFifo() const
    {
        struct stat info;
        return ::lstat (mPath.c_str(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    std::string mDir, mPath;
    Received mReceived;
    std::unique_ptr<ControlFifo> mFifo;
};

TEST_F (ControlFifoTest, ManyWritersWithASlowConsumerLoseNoLine)
{
    constexpr int writers = 8, opensPerWriter = 40, linesPerOpen = 5;
    std::atomic<int> handled { 0 };
    // Every so often the consumer takes its time, so writers fill the pipe
    // and lines keep arriving while it handles one.
    Start ([&handled] (const std::string&) {
        if (++handled % 97 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    });

    std::atomic<int> failedWrites { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w] {
            for (int o = 0; o < opensPerWriter; ++o)
            {
                // One write of whole lines, under PIPE_BUF: writers never
                // interleave inside a line.
                std::string text;
                for (int l = 0; l < linesPerOpen; ++l)
                    text += "key " + std::to_string (w) + " " + std::to_string (o) + " " + std::to_string (l) + (l % 2 ? "\r\n" : "\n");
                if (! WriteAndClose (text))
                    ++failedWrites;
            }
        });
    for (auto& t : threads)
        t.join();
    ASSERT_EQ (failedWrites.load(), 0);

    constexpr std::size_t expected = writers * opensPerWriter * linesPerOpen;
    ASSERT_TRUE (mReceived.WaitForCount (expected)) << mReceived.Lines().size() << " of " << expected;
    StopWithin (std::chrono::seconds (60));

    std::map<std::string, int> seen;
    for (const auto& line : mReceived.Lines())
        ++seen[line];
    EXPECT_EQ (seen.size(), expected);
    for (int w = 0; w < writers; ++w)
        for (int o = 0; o < opensPerWriter; ++o)
            for (int l = 0; l < linesPerOpen; ++l)
            {
                const auto line = "key " + std::to_string (w) + " " + std::to_string (o) + " " + std::to_string (l);
                EXPECT_EQ (seen[line], 1) << line;
            }
}

TEST_F (ControlFifoTest, ALastLineWithoutItsEndCountsWhenTheWriterLeaves)
{
    Start();
    // The next writer comes once the last one's lines are in: a writer that
    // opens before the reader has seen the last one leave continues its line.
    const std::pair<std::string, std::size_t> writes[] = { { "quit", 1 }, { "key 1\nkey 2", 3 }, { "\r\n", 4 }, { "a\r\nb\r\n", 6 } };
    for (const auto& [text, linesSoFar] : writes)
    {
        ASSERT_TRUE (WriteAndClose (text));
        ASSERT_TRUE (mReceived.WaitForCount (linesSoFar)) << text;
    }
    const std::vector<std::string> expected = { "quit", "key 1", "key 2", "", "a", "b" };
    StopWithin (std::chrono::seconds (60));
    EXPECT_EQ (mReceived.Lines(), expected);
}

// What a plain file at the path holds when the session starts (a stand that
// wrote before the FIFO was there) is handed first, in order, its last line
// too; then the FIFO's lines. Nothing is left beside the FIFO.
TEST_F (ControlFifoTest, LinesWrittenBeforeTheFifoComeFirst)
{
    {
        const int fd = ::open (mPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (fd, 0);
        const std::string early = "fault tool umount hang\nwait 10\r\nquit";
        ASSERT_EQ (::write (fd, early.data(), early.size()), static_cast<ssize_t> (early.size()));
        ::close (fd);
    }
    Start();
    EXPECT_TRUE (PathIsFifo());
    ASSERT_TRUE (WriteAndClose ("key 1\n"));
    ASSERT_TRUE (mReceived.WaitForCount (4));
    StopWithin (std::chrono::seconds (60));
    EXPECT_EQ (mReceived.Lines(), (std::vector<std::string> { "fault tool umount hang", "wait 10", "quit", "key 1" }));
    EXPECT_EQ (OtherEntries(), std::vector<std::string>());
}

// The leading lines that act before the start are handed on the starting
// thread before the constructor returns; the first that does not, and all
// after it, go to the reader, and once they have been handed the reader
// says so; then the FIFO's lines.
TEST_F (ControlFifoTest, LinesThatActBeforeTheStartAreHandedBeforeItGoesOn)
{
    ::close (WritePlainFile ("fault a\nfault b\nstate x\nfault c"));
    std::atomic<int> handedAfter { -1 };
    const auto starter = std::this_thread::get_id();
    std::vector<std::string> onStarter;
    Start ([&] (const std::string& line) {
               if (std::this_thread::get_id() == starter)
                   onStarter.push_back (line);
           },
           [] (const std::string& line) { return line.rfind ("fault", 0) == 0; },
           [&] { handedAfter = static_cast<int> (mReceived.Lines().size()); });
    EXPECT_EQ (onStarter, (std::vector<std::string> { "fault a", "fault b" }));
    ASSERT_TRUE (WriteAndClose ("key 1\n"));
    ASSERT_TRUE (mReceived.WaitForCount (5));
    StopWithin (std::chrono::seconds (60));
    EXPECT_EQ (mReceived.Lines(), (std::vector<std::string> { "fault a", "fault b", "state x", "fault c", "key 1" }));
    EXPECT_EQ (handedAfter.load(), 4);
    EXPECT_EQ (OtherEntries(), std::vector<std::string>());
}

// A writer that keeps the plain file open past the start holds up neither
// the FIFO's lines nor its own: what it writes there later is carried as
// it comes, however long it keeps the file.
TEST_F (ControlFifoTest, AWriterThatKeepsThePlainFileOpenHoldsUpNothing)
{
    const int writer = WritePlainFile ("first\n");
    Start();
    ASSERT_TRUE (WriteAndClose ("from the FIFO\n"));
    // (A reader that waited for the writer would hand nothing until it
    // gave up on it, and lose what it writes after that.)
    ASSERT_TRUE (mReceived.WaitForCount (2));
    ASSERT_EQ (::write (writer, "second\nthird", 12), 12);
    ASSERT_TRUE (mReceived.WaitForCount (3));
    // The last line without its end counts once the writer has closed it.
    ::close (writer);
    ASSERT_TRUE (mReceived.WaitForCount (4));
    StopWithin (std::chrono::seconds (60));
    EXPECT_EQ (mReceived.Lines(), (std::vector<std::string> { "first", "from the FIFO", "second", "third" }));
    EXPECT_EQ (OtherEntries(), std::vector<std::string>());
}

// What else a stand may leave at the path: a link's target is read only
// when it is a regular file, never written through nor moved; a FIFO no
// session reads is replaced; a directory keeps the FIFO from its place.
// Each is said in the log.
TEST_F (ControlFifoTest, WhatIsAtThePathBeforeTheStartIsCarriedOrRefusedWithWhy)
{
    struct Case
    {
        const char* name;
        std::function<void (const std::string& dir, const std::string& path)> make;
        bool opens;
        std::vector<std::string> lines;
        const char* report;
    };
    const std::vector<Case> cases = {
        { "a link to a file of lines",
          [] (const std::string& dir, const std::string& path) {
              const int fd = ::open ((dir + "/lines").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
              ASSERT_EQ (::write (fd, "one\ntwo", 7), 7);
              ::close (fd);
              ASSERT_EQ (::symlink ("lines", path.c_str()), 0);
          },
          true, { "one", "two" }, "/lines, which %s linked to, before the session listened" },
        { "a link to nothing",
          [] (const std::string&, const std::string& path) { ASSERT_EQ (::symlink ("gone", path.c_str()), 0); },
          true, {}, "%s was a link to gone, which is not there (No such file or directory): nothing is carried" },
        { "a link to a folder",
          [] (const std::string& dir, const std::string& path) {
              ASSERT_EQ (::mkdir ((dir + "/lines").c_str(), 0700), 0);
              ASSERT_EQ (::symlink ("lines", path.c_str()), 0);
          },
          true, {}, "%s was a link to lines, which is a directory, no file of lines: nothing is carried" },
        { "a FIFO no session reads",
          [] (const std::string&, const std::string& path) { ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); },
          true, {}, "control: replaced the FIFO no session read at %s" },
        { "a folder", [] (const std::string&, const std::string& path) { ASSERT_EQ (::mkdir (path.c_str(), 0700), 0); },
          false, {}, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        char dir[] = "/tmp/kz_fifo_at_XXXXXX";
        ASSERT_NE (::mkdtemp (dir), nullptr);
        const std::string path = std::string (dir) + "/control";
        c.make (dir, path);
        std::vector<std::string> lines;
        ::testing::internal::CaptureStderr();
        {
            ControlFifo fifo (path, [&lines] (const std::string& line, ControlFifo::Source) { lines.push_back (line); },
                              [] (const std::string&) { return true; });
            EXPECT_EQ (fifo.IsOpen(), c.opens);
            struct stat info;
            EXPECT_EQ (c.opens, ::lstat (path.c_str(), &info) == 0 && S_ISFIFO (info.st_mode));
        }
        const std::string reports = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ (lines, c.lines);
        char report[512];
        std::snprintf (report, sizeof (report), c.report, path.c_str());
        EXPECT_NE (reports.find (report), std::string::npos) << reports;
        if (! c.opens)
        {
            EXPECT_NE (reports.find ("a directory there, which the FIFO does not replace"), std::string::npos)
                << reports;
        }
        // A link's target stays as it was.
        const std::string target = std::string (dir) + "/lines";
        struct stat info;
        if (::lstat (target.c_str(), &info) == 0 && S_ISREG (info.st_mode))
        {
            EXPECT_EQ (info.st_size, 7);
            ::unlink (target.c_str());
        }
        ::rmdir (target.c_str());
        ::unlink (path.c_str());
        ::rmdir (path.c_str());
        ASSERT_EQ (::rmdir (dir), 0) << "the session left something in its folder";
    }
}

// A writer that opened the plain file before the start writes on into it
// after the FIFO took the path: its lines still come, before the FIFO's.
TEST_F (ControlFifoTest, AWriterThatOpenedThePlainFileBeforeTheStartLosesNothing)
{
    const int fd = ::open (mPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, "first\n", 6), 6);
    Start();
    ASSERT_TRUE (PathIsFifo());
    // A reader that did not follow the writer would take the first line
    // now and lose the second: the pause gives it the time to (a reader that
    // follows passes whatever the pause).
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_EQ (::write (fd, "second\n", 7), 7);
    ::close (fd);
    ASSERT_TRUE (WriteAndClose ("third\n"));
    ASSERT_TRUE (mReceived.WaitForCount (3)) << mReceived.Lines().size();
    StopWithin (std::chrono::seconds (60));
    EXPECT_EQ (mReceived.Lines(), (std::vector<std::string> { "first", "second", "third" }));
    EXPECT_EQ (OtherEntries(), std::vector<std::string>());
}

// Writers that make the file as they open it (as a shell's "echo >" does)
// across the start: each of their lines arrives once, each writer's in the
// order written, whether it went into a plain file or the FIFO.
TEST_F (ControlFifoTest, WritersAcrossTheStartLoseNoLineAndKeepTheirOrder)
{
    constexpr int writers = 4, linesPerWriter = 300;
    std::atomic<int> failedWrites { 0 }, written { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w] {
            for (int l = 0; l < linesPerWriter; ++l)
            {
                // Blocks while the path is a FIFO nobody reads yet.
                const int fd = ::open (mPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                const std::string line = std::to_string (w) + " " + std::to_string (l) + "\n";
                if (fd < 0 || ::write (fd, line.data(), line.size()) != static_cast<ssize_t> (line.size()))
                    ++failedWrites;
                if (fd >= 0)
                    ::close (fd);
                ++written;
            }
        });
    // The start comes while the writers are under way.
    while (written.load() < writers * 20)
        std::this_thread::yield();
    Start();
    for (auto& t : threads)
        t.join();
    ASSERT_EQ (failedWrites.load(), 0);
    constexpr std::size_t expected = writers * linesPerWriter;
    ASSERT_TRUE (mReceived.WaitForCount (expected)) << mReceived.Lines().size() << " of " << expected;
    StopWithin (std::chrono::seconds (60));
    std::vector<int> next (writers, 0);
    for (const auto& line : mReceived.Lines())
    {
        const int w = std::stoi (line.substr (0, line.find (' ')));
        ASSERT_TRUE (w >= 0 && w < writers) << line;
        EXPECT_EQ (std::to_string (w) + " " + std::to_string (next[w]), line);
        ++next[w];
    }
    EXPECT_EQ (next, std::vector<int> (writers, linesPerWriter));
    EXPECT_EQ (OtherEntries(), std::vector<std::string>());
}

// How the reader stands when it is told to stop.
enum class StopCase
{
    NoWriterYet,           // waiting for the first writer
    WriterMidLine,         // a writer holds the FIFO open half-way through a line
    ConsumerBusy,          // the handler is running, writers queue behind it
};

class ControlFifoStopTest : public ControlFifoTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P (ControlFifoStopTest, StopReturnsPromptly)
{
    for (int round = 0; round < 20; ++round)
    {
        std::promise<void> inHandler;
        std::atomic<bool> signalled { false };
        std::atomic<bool> release { false };
        const auto stopCase = GetParam();
        Start ([&] (const std::string& line) {
            if (stopCase == StopCase::ConsumerBusy && line == "first" && ! signalled.exchange (true))
            {
                inHandler.set_value();
                while (! release)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        int holder = -1;
        std::vector<std::thread> writers;
        std::atomic<bool> writersStop { false };
        std::thread releaser;
        if (stopCase == StopCase::WriterMidLine)
        {
            ASSERT_TRUE (WriteAndClose ("whole\n"));
            ASSERT_TRUE (mReceived.WaitForCount (static_cast<std::size_t> (round) + 1));
            holder = ::open (mPath.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE (holder, 0);
            ASSERT_EQ (::write (holder, "half", 4), 4);
        }
        else if (stopCase == StopCase::ConsumerBusy)
        {
            ASSERT_TRUE (WriteAndClose ("first\n"));
            inHandler.get_future().wait();
            // Writers pile up behind the busy handler until the stop ends
            // them: their opens and writes fail once there is no reader.
            for (int w = 0; w < 4; ++w)
                writers.emplace_back ([this, &writersStop] {
                    const std::string line (100, 'x');
                    while (! writersStop)
                    {
                        const int fd = ::open (mPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                        if (fd < 0)
                        {
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                            continue;
                        }
                        (void) ! ::write (fd, (line + "\n").data(), line.size() + 1);
                        ::close (fd);
                    }
                });
            releaser = std::thread ([&release] {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                release = true;
            });
        }

        StopWithin (std::chrono::seconds (60));
        release = true;
        writersStop = true;
        for (auto& t : writers)
            t.join();
        if (releaser.joinable())
            releaser.join();
        if (holder >= 0)
            ::close (holder);
        // The half line never became a line.
        for (const auto& line : mReceived.Lines())
            EXPECT_NE (line, "half");
    }
}

INSTANTIATE_TEST_SUITE_P (Situations, ControlFifoStopTest,
                          ::testing::Values (StopCase::NoWriterYet, StopCase::WriterMidLine, StopCase::ConsumerBusy));

TEST_F (ControlFifoTest, AHandlerThatThrowsIsReportedAndTheReaderGoesOn)
{
    ::testing::internal::CaptureStderr();
    Start ([] (const std::string& line) {
        if (line == "throws")
            throw std::out_of_range ("no such connector");
        if (line == "throws anything")
            throw 7;
    });
    ASSERT_TRUE (WriteAndClose ("before\nthrows\nthrows anything\nafter\n"));
    ASSERT_TRUE (mReceived.WaitForCount (2));
    StopWithin (std::chrono::seconds (60));
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (mReceived.Lines(), (std::vector<std::string> { "before", "after" }));
    EXPECT_NE (reports.find ("control: cannot use the line \"throws\": no such connector"), std::string::npos) << reports;
    EXPECT_NE (reports.find ("control: cannot use the line \"throws anything\": unknown exception"), std::string::npos)
        << reports;
}

TEST_F (ControlFifoTest, ALineTooLongIsDroppedOnceAndTheNextOneArrives)
{
    ::testing::internal::CaptureStderr();
    Start();
    // Several pipe-fulls: the reader drops the line while it still comes.
    ASSERT_TRUE (WriteAndClose (std::string (4 * 1024 * 1024, 'x') + "\nquit\n"));
    ASSERT_TRUE (mReceived.WaitForCount (1));
    StopWithin (std::chrono::seconds (60));
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (mReceived.Lines(), std::vector<std::string> { "quit" });
    const std::string drop = "control: dropped a line longer than 65536 bytes";
    const std::size_t first = reports.find (drop);
    EXPECT_NE (first, std::string::npos) << reports;
    EXPECT_EQ (reports.find (drop, first + 1), std::string::npos) << "reported more than once";
}

// What a splitter hands on for a stream given in chunks.
struct SplitCase
{
    const char* name;
    std::vector<std::string> chunks;
    bool writerLeaves;                 // Finish after the chunks
    std::vector<std::string> lines;
    int drops;
};

std::vector<SplitCase> SplitCases()
{
    const std::size_t max = LineSplitter::kMaxLine;
    const std::string longest (max, 'a'), tooLong (max + 1, 'b');
    return {
        { "lines in one chunk", { "a\nb\r\n\n" }, false, { "a", "b", "" }, 0 },
        { "a line across chunks", { "ke", "y 3", "0\r", "\nquit\n" }, false, { "key 30", "quit" }, 0 },
        { "a partial line waits", { "wait 10" }, false, {}, 0 },
        { "a partial line counts when the writer leaves", { "wait 10" }, true, { "wait 10" }, 0 },
        { "the longest line", { longest + "\n" }, false, { longest }, 0 },
        { "the longest line with CR LF", { longest + "\r\n" }, false, { longest }, 0 },
        { "the longest line in pieces", { longest.substr (0, 1000), longest.substr (1000) + "\n" }, false, { longest }, 0 },
        { "one byte too many", { tooLong + "\nnext\n" }, false, { "next" }, 1 },
        { "one byte too many before CR LF", { tooLong + "\r\nnext\n" }, false, { "next" }, 1 },
        { "a byte too many with the end in the next chunk", { tooLong, "\nnext\n" }, false, { "next" }, 1 },
        { "too long in many chunks", { tooLong, tooLong, tooLong, "c\nnext\n" }, false, { "next" }, 1 },
        { "too long when the writer leaves", { tooLong }, true, {}, 1 },
        { "the longest when the writer leaves", { longest }, true, { longest }, 0 },
        { "two long lines", { tooLong + "\n" + tooLong + "\nlast\n" }, false, { "last" }, 2 },
    };
}

TEST (LineSplitterTest, LinesAndDroppedLines)
{
    for (const auto& c : SplitCases())
    {
        LineSplitter splitter;
        std::vector<std::string> lines;
        int drops = 0;
        const LineSplitter::Handler handle = [&lines] (const std::string& line) { lines.push_back (line); };
        const LineSplitter::DropHandler dropped = [&drops] { ++drops; };
        for (const auto& chunk : c.chunks)
            splitter.Take (chunk.data(), chunk.size(), handle, dropped);
        if (c.writerLeaves)
            splitter.Finish (handle, dropped);
        EXPECT_EQ (lines, c.lines) << c.name;
        EXPECT_EQ (drops, c.drops) << c.name;
        // The next line starts afresh: nothing of the last writer's is left.
        if (c.writerLeaves)
        {
            lines.clear();
            splitter.Take ("next\n", 5, handle, dropped);
            EXPECT_EQ (lines, std::vector<std::string> { "next" }) << c.name;
        }
    }
}

} // namespace

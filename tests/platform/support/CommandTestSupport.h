// Helpers of the tests that run commands: calls on threads of their own
// waited for within a bound, the deadlines of every kind, and what the
// process holds.
#pragma once

#include "PX04Common/ExternalCommand.h"

#include "BoardFixture.h"
#include "ConditionWait.h"
#include "ThreadingTestHelpers.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace KZTest
{

// Only catches a hang.
constexpr auto kHangBound = std::chrono::seconds (60);

// Runs the call on a thread of its own; the future gives its result. The
// call owns what it uses (captures by value), so one that never returns
// fails its case without touching freed memory.
template <class Result>
std::future<Result> InBackground (std::function<Result()> call)
{
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    std::thread ([promise, call] { promise->set_value (call()); }).detach();
    return result;
}

// The result, or otherwise when it did not come within the bound.
template <class Result>
Result ResultWithinBound (std::future<Result>& result, Result otherwise)
{
    return result.wait_for (kHangBound) == std::future_status::ready ? result.get() : otherwise;
}

// A command's Execute on a thread of its own, the command shared with it.
struct BackgroundRun
{
    explicit BackgroundRun (const char* line) : command (std::make_shared<KZ::ExternalCommand> (KZ::StringT (line))) {}
    explicit BackgroundRun (const KZ::StringArrayT& argv) : command (std::make_shared<KZ::ExternalCommand> (argv)) {}

    void Start()
    {
        result = InBackground<int> ([command = command] { return command->Execute(); });
    }

    // The result of Execute, or -2 when it did not return within the bound.
    int Wait() { return ResultWithinBound (result, -2); }

    std::shared_ptr<KZ::ExternalCommand> command;
    std::future<int> result;
};

// Counts what a command hands on, from any thread.
class KeptOutputSink : public KZ::IExternalCommandOutputSink
{
public:
    void OnStarted() override {}
    void OnFinished() override {}
    void OnOutput (const KZ::StringT& chunk) override { bytes += std::strlen (chunk.GetCString()); }
    // Whether the output has passed the log's bound (by more than a chunk).
    bool PastLogBound() const { return bytes > KZ::kLoggedOutputBytes + 128; }
    std::atomic<std::size_t> bytes { 0 };
};

// How a run of a command that never stops printing is ended.
enum class EndBy
{
    Deadline,
    Cancel,
    Stop
};

struct EndedRun
{
    int result = -3; // of Execute; -2 when it did not return within the bound
    int status = 0;
    std::string log, output;
    bool pastLogBound = false;
};

// Runs the command until it is ended: by its deadline (deadlineMs), or by a
// cancel or a stop once its output has passed the log's bound.
inline EndedRun RunUntilEnded (BackgroundRun& run, EndBy end, unsigned deadlineMs)
{
    const KZ::RCPtr<KZ::LCommandStop> stop (new KZ::LCommandStop());
    auto sink = std::make_unique<KeptOutputSink>();
    run.command->SetDeadlineMs (end == EndBy::Deadline ? deadlineMs : 600000);
    run.command->SetStop (stop);
    run.command->SetOutputSink (sink.get());
    EndedRun ended;
    ended.log = Captured ([&] {
        run.Start();
        if (end != EndBy::Deadline)
        {
            ASSERT_TRUE (ComesTrue ([&sink] { return sink->PastLogBound(); }));
            if (end == EndBy::Cancel)
                run.command->Cancel();
            else
                stop->Stop();
        }
        ended.result = run.Wait();
    });
    if (ended.result == -2)
    {
        // Still running: the sink stays for it (the case has failed).
        sink.release();
        return ended;
    }
    run.command->SetOutputSink (nullptr);
    ended.status = run.command->GetExitStatus();
    ended.output = run.command->GetOutput().GetCString();
    ended.pastLogBound = sink->PastLogBound();
    EXPECT_EQ (ended.output.size(), sink->bytes.load());
    return ended;
}

// What every such run shows: not completed, the output what the command
// printed first and within its bound, the log bounded and, once the output
// passed the log's bound, saying so once.
inline void ExpectBoundedRun (const EndedRun& run, const std::string& printed, const std::string& command,
                              const std::string& why)
{
    ASSERT_EQ (0, run.result) << "-2: still running";
    EXPECT_EQ (-1, run.status);
    EXPECT_TRUE (Contains (run.log, why + ": " + command + "\n")) << run.log.substr (0, 2000);
    EXPECT_LE (run.output.size(), KZ::kKeptOutputBytes);
    EXPECT_TRUE (printed.compare (0, run.output.size(), run.output) == 0) << "not what it printed first";
    EXPECT_LE (run.log.size(), KZ::kLoggedOutputBytes + 1000);
    EXPECT_EQ (run.pastLogBound ? 1 : 0,
               CountOf (run.log, "Command output beyond 4096 bytes is not logged: " + command + "\n"));
    EXPECT_LE (CountOf (run.log, "Command output beyond 65536 bytes dropped ("), 1);
}

// A command that prints the text, far more than is kept, and ends: it
// completes; the first kKeptOutputBytes are kept and the first
// kLoggedOutputBytes logged, and the log says each once, what was dropped
// with how much was printed.
inline void ExpectOutputBoundedOf (KZ::ExternalCommand& command, const std::string& printed)
{
    int result = 0;
    const std::string log = Captured ([&] { result = command.Execute(); });
    const std::string name = command.GetCommand().GetCString();
    EXPECT_EQ (1, result);
    EXPECT_EQ (0, command.GetExitStatus());
    EXPECT_TRUE (printed.substr (0, KZ::kKeptOutputBytes) == command.GetOutput().GetCString()) << "not the first 64 KiB";
    EXPECT_TRUE (Contains (log, "Starting command: " + name + "\n" + printed.substr (0, KZ::kLoggedOutputBytes)
                                    + "Command output beyond 4096 bytes is not logged: " + name + "\n"))
        << log.substr (0, 200);
    EXPECT_EQ (1, CountOf (log, "Command output beyond 65536 bytes dropped (" + std::to_string (printed.size())
                                    + " bytes printed): " + name + "\n"));
    EXPECT_LE (log.size(), KZ::kLoggedOutputBytes + 1000);
}

// Sets every kind's deadline for the life of the object, then puts the
// former ones back.
class DeadlinesFor
{
public:
    static constexpr KZ::CommandKind kKinds[] = { KZ::CommandKind::Query, KZ::CommandKind::ModuleLoad,
                                                  KZ::CommandKind::Mount, KZ::CommandKind::Gadget,
                                                  KZ::CommandKind::GadgetRemoval, KZ::CommandKind::PowerOff };

    explicit DeadlinesFor (unsigned ms)
    {
        for (std::size_t i = 0; i < mFormer.size(); ++i)
            mFormer[i] = KZ::SetCommandDeadlineMs (kKinds[i], ms);
    }
    ~DeadlinesFor()
    {
        for (std::size_t i = 0; i < mFormer.size(); ++i)
            KZ::SetCommandDeadlineMs (kKinds[i], mFormer[i]);
    }
    DeadlinesFor (const DeadlinesFor&) = delete;
    DeadlinesFor& operator= (const DeadlinesFor&) = delete;

private:
    std::array<unsigned, 6> mFormer {};
};

// How many entries a folder of /proc/self has: its threads (task) or its
// open descriptors (fd).
inline std::size_t CountOwnEntries (const char* folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it (std::string ("/proc/self/") + folder, error), end; ! error && it != end;
         it.increment (error))
        ++count;
    return count;
}

} // namespace KZTest

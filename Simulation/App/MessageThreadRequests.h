// What the control FIFO's reader asks of the message thread. A request waits
// for its answer, for the end of the message loop or for a limit, whichever
// comes first: once the loop has stopped, waiting requests fail at once and
// later ones fail without waiting, and nothing more is handed to the loop,
// so the message manager may go as soon as the reader has been joined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace KZ
{
namespace Sim
{

class MessageThreadRequests
{
public:
    // Hands a function to the message thread (never runs it itself); false
    // when it cannot.
    using Post = std::function<bool (std::function<void()>)>;
    // Called on the message thread, once, now or later, with the outcome.
    using Answer = std::function<void (bool)>;

    enum class Phase { beforeLoop, running, stopped };

    explicit MessageThreadRequests (Post post);

    MessageThreadRequests (const MessageThreadRequests&) = delete;
    MessageThreadRequests& operator= (const MessageThreadRequests&) = delete;

    // The loop runs, or is about to: requests go to it. Not after Stop.
    void Start();
    // The loop has stopped; any thread, any number of times.
    void Stop();
    Phase GetPhase() const;

    // Runs action on the message thread and waits for its answer, all
    // within limit; before the loop starts, for the start first. False when
    // the loop does not run in time, stops meanwhile or the answer is late;
    // a late answer is dropped, and an action the loop had not taken by
    // then is never run.
    bool Ask (std::function<void (Answer)> action, std::chrono::milliseconds limit = std::chrono::seconds (30));
    // Hands action to the loop without waiting for it to be done (before the
    // start, waiting for the start within limit); false when the loop does
    // not run.
    bool Send (std::function<void()> action, std::chrono::milliseconds limit = std::chrono::seconds (30));
    // Runs action on this thread while the loop has not started yet (Start
    // waits for it); false, without running it, once it has.
    bool BeforeLoop (const std::function<void()>& action);
    // Waits for the time; false when the loop stopped first (or already has).
    bool Wait (std::chrono::milliseconds time);

private:
    // Until the loop runs or has stopped, or the deadline; whether it runs.
    bool AwaitLoop (std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);

    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        Phase phase = Phase::beforeLoop;
    };

    const Post mPost;
    // Answers may come after a request (and this object) has given up.
    const std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
};

} // namespace Sim
} // namespace KZ

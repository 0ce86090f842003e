/*
 * Passes work to the message thread and brings a yes or no back to the thread that asked. One
 * mutex guards both the phase, which never goes backwards, and the outcome of each request; one
 * condition variable wakes the waiters when either changes. Work is posted with that mutex held,
 * so a Stop falls wholly before or after a hand-over.
 */
#include "App/MessageThreadRequests.h"

namespace KZ
{
namespace Sim
{

MessageThreadRequests::MessageThreadRequests (Post post) : mPost (std::move (post)) {}

// A Stop that came first stands, since the phase moves to running from beforeLoop alone.
void MessageThreadRequests::Start()
{
    std::lock_guard<std::mutex> lock (mShared->mutex);
    if (mShared->phase == Phase::beforeLoop)
        mShared->phase = Phase::running;
    mShared->changed.notify_all();
}

void MessageThreadRequests::Stop()
{
    std::lock_guard<std::mutex> lock (mShared->mutex);
    mShared->phase = Phase::stopped;
    mShared->changed.notify_all();
}

MessageThreadRequests::Phase MessageThreadRequests::GetPhase() const
{
    std::lock_guard<std::mutex> lock (mShared->mutex);
    return mShared->phase;
}

bool MessageThreadRequests::Ask (std::function<void (Answer)> action, std::chrono::milliseconds limit)
{
    struct Outcome
    {
        bool answered = false;
        bool value = false;
        // The request has failed before the loop took it: its action is not
        // run, so what was reported as not done is never done later.
        bool gaveUp = false;
    };
    const auto outcome = std::make_shared<Outcome>();
    const auto shared = mShared;
    Answer answer = [shared, outcome] (bool value) {
        std::lock_guard<std::mutex> lock (shared->mutex);
        if (outcome->answered)
            return;
        outcome->answered = true;
        outcome->value = value;
        shared->changed.notify_all();
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock (shared->mutex);
    // Handed over under the lock: once Stop has returned nothing reaches the
    // loop any more.
    if (! AwaitLoop (lock, deadline)
        || ! mPost ([shared, outcome, action = std::move (action), answer = std::move (answer)] {
               {
                   // The mutex is let go before action runs, since an answer given at once locks
                   // it again.
                   std::lock_guard<std::mutex> taking (shared->mutex);
                   if (outcome->gaveUp)
                       return;
               }
               action (answer);
           }))
        return false;
    // The deadline also covered the wait for the start: 10 s spent there leave 20 of the default
    // 30.
    shared->changed.wait_until (lock, deadline, [&] { return outcome->answered || shared->phase == Phase::stopped; });
    // Set under the mutex, so the posted function either sees it or has already begun; in that
    // case the action runs on and its answer changes nothing.
    if (! outcome->answered)
        outcome->gaveUp = true;
    return outcome->answered && outcome->value;
}

bool MessageThreadRequests::Send (std::function<void()> action, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock (mShared->mutex);
    return AwaitLoop (lock, std::chrono::steady_clock::now() + limit) && mPost (std::move (action));
}

// Returns with the lock held, so the phase cannot change before the caller posts.
bool MessageThreadRequests::AwaitLoop (std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline)
{
    mShared->changed.wait_until (lock, deadline, [this] { return mShared->phase != Phase::beforeLoop; });
    return mShared->phase == Phase::running;
}

// The action runs with the mutex held, so it must not call back into this object.
bool MessageThreadRequests::BeforeLoop (const std::function<void()>& action)
{
    std::lock_guard<std::mutex> lock (mShared->mutex);
    if (mShared->phase != Phase::beforeLoop)
        return false;
    action();
    return true;
}

bool MessageThreadRequests::Wait (std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock (mShared->mutex);
    // wait_for returns the predicate's value, true once stopped, hence the negation; before the
    // start the full time is waited.
    return ! mShared->changed.wait_for (lock, time, [this] { return mShared->phase == Phase::stopped; });
}

} // namespace Sim
} // namespace KZ

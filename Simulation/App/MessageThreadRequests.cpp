#include "App/MessageThreadRequests.h"

namespace KZ
{
namespace Sim
{

MessageThreadRequests::MessageThreadRequests (Post post) : mPost (std::move (post)) {}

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
        || ! mPost ([action = std::move (action), answer = std::move (answer)] { action (answer); }))
        return false;
    shared->changed.wait_until (lock, deadline, [&] { return outcome->answered || shared->phase == Phase::stopped; });
    return outcome->answered && outcome->value;
}

bool MessageThreadRequests::Send (std::function<void()> action, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock (mShared->mutex);
    return AwaitLoop (lock, std::chrono::steady_clock::now() + limit) && mPost (std::move (action));
}

bool MessageThreadRequests::AwaitLoop (std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline)
{
    mShared->changed.wait_until (lock, deadline, [this] { return mShared->phase != Phase::beforeLoop; });
    return mShared->phase == Phase::running;
}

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
    return ! mShared->changed.wait_for (lock, time, [this] { return mShared->phase == Phase::stopped; });
}

} // namespace Sim
} // namespace KZ

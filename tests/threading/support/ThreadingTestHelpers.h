#pragma once

#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Threader.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace KZTest
{

// Generous: long enough for any loaded machine, short enough that a broken
// implementation fails the test instead of hanging it.
constexpr unsigned kPatienceMs = 20000;

// Polls condition until it holds or the patience runs out; whether it held.
inline bool Eventually (const std::function<bool()>& condition, unsigned patienceMs = kPatienceMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (patienceMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

inline int CountOf (const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

// A worker that records its runs and, when asked, blocks in each run until
// released. entered is set as a run starts.
class ScriptedWorker : public KZ::LThreadWorker
{
public:
    explicit ScriptedWorker (const char* name = "ScriptedWorker", bool blocks = false) : mName (name), mBlocks (blocks) {}

    int Run (const KZ::RCPtr<KZ::LRefCountedObject>& parameter) override
    {
        lastParameter = parameter.Get();
        runs.fetch_add (1);
        entered->Set();
        if (mBlocks)
            proceed->Wait (KZ::kWaitForever);
        if (throwText != nullptr)
            throw std::runtime_error (throwText);
        finished.fetch_add (1);
        return result;
    }

    KZ::StringT ToString() const override { return KZ::StringT (mName); }

    std::atomic<int> runs { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<KZ::LRefCountedObject*> lastParameter { nullptr };
    KZ::RCPtr<KZ::LEvent> entered { new KZ::LEvent (true) };
    KZ::RCPtr<KZ::LEvent> proceed { new KZ::LEvent (true) };
    const char* throwText = nullptr;
    int result = 0;

private:
    const char* mName;
    const bool mBlocks;
};

// A plain counted parameter with a recognisable text.
class NamedParameter : public KZ::LRefCountedObject
{
public:
    explicit NamedParameter (const char* name) : mName (name) {}
    KZ::StringT ToString() const override { return mName; }

private:
    const KZ::StringT mName;
};

// Makes thread creation fail for the life of the object.
class FailingThreadCreation
{
public:
    FailingThreadCreation() : mPrevious (KZ::Thread::SetCreateFunction (&Fail)) {}
    ~FailingThreadCreation() { KZ::Thread::SetCreateFunction (mPrevious); }

private:
    static int Fail (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*) { return 11; /* EAGAIN */ }
    KZ::Thread::CreateFunction mPrevious;
};

// Shortens every owner's stop limit for the life of the object.
class ShortStopLimit
{
public:
    explicit ShortStopLimit (unsigned ms) : mPrevious (KZ::SetThreadStopLimitMs (ms)) {}
    ~ShortStopLimit() { KZ::SetThreadStopLimitMs (mPrevious); }

private:
    unsigned mPrevious;
};

} // namespace KZTest

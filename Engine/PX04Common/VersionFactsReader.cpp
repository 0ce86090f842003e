#include "PX04Common/VersionFactsReader.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/VersionInfoBindings.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace KZ
{
namespace PX04
{

// Shared by the reader and its thread: whichever lets go last frees it.
class VersionFactsReader::Shared : public virtual LRefCountedObject
{
public:
    void Loop();

    std::mutex mutex;
    std::condition_variable wake;
    bool busy = false;
    bool stopping = false;
    bool ended = false;
    std::vector<VersionFact> facts;
    const RCPtr<LCommandStop> stop { new LCommandStop() };
};

VersionFactsReader::VersionFactsReader() : mShared (new Shared()), mThread (&VersionFactsReader::Run, mShared.Get())
{
    mShared->AddRef(); // the thread's own reference
    if (! mThread.Start())
        mShared->Release();
}

VersionFactsReader::~VersionFactsReader()
{
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        mShared->stopping = true;
    }
    mShared->wake.notify_all();
    mShared->stop->Stop();
    const unsigned limitMs = std::min (kStopWaitMs, GetThreadStopLimitMs());
    if (! mThread.Join (limitMs))
    {
        gDebugTracer.LogLine (1, "Version facts: a pass did not end within %u ms of its stop; it ends on its own", limitMs);
        mThread.LetGo();
    }
}

bool VersionFactsReader::Request()
{
    {
        std::lock_guard<std::mutex> lock (mShared->mutex);
        if (mShared->busy || mShared->stopping)
            return false;
        mShared->busy = true;
    }
    mShared->wake.notify_all();
    return true;
}

bool VersionFactsReader::IsBusy() const
{
    std::lock_guard<std::mutex> lock (mShared->mutex);
    return mShared->busy;
}

bool VersionFactsReader::Take (std::vector<VersionFact>& facts)
{
    std::lock_guard<std::mutex> lock (mShared->mutex);
    if (! mShared->ended)
        return false;
    mShared->ended = false;
    facts.swap (mShared->facts);
    mShared->facts.clear();
    return true;
}

std::vector<VersionFact> VersionFactsReader::ReadAll (const RCPtr<LCommandStop>& stop)
{
    std::vector<VersionFact> facts;
    const RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
    {
        if (stop != nullptr && stop->IsStopped())
            break;
        const RCPtr<LIVersionInfoBinding>& binding = bindings.GetAtConst (i);
        VersionFact fact;
        fact.label = binding->GetLabel();
        fact.read = binding->GetVersion (fact.value, stop);
        facts.push_back (fact);
    }
    return facts;
}

std::intptr_t VersionFactsReader::Run (void* shared)
{
    RCPtr<Shared> self;
    self.Attach (static_cast<Shared*> (shared)); // the reference counted for the thread
    self->Loop();
    return 0;
}

void VersionFactsReader::Shared::Loop()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this] { return stopping || busy; });
        if (stopping)
            return;
        lock.unlock();
        std::vector<VersionFact> read = ReadAll (stop);
        lock.lock();
        facts.swap (read);
        ended = true;
        busy = false;
    }
}

} // namespace PX04
} // namespace KZ

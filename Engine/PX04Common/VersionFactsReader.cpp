#include "PX04Common/VersionFactsReader.h"

#include "PX04Common/VersionInfoBindings.h"

namespace KZ
{
namespace PX04
{

VersionFactsReader::VersionFactsReader() : mThread (&VersionFactsReader::Run, this)
{
    mThread.Start();
}

VersionFactsReader::~VersionFactsReader()
{
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mThread.Join (GetThreadStopLimitMs());
}

bool VersionFactsReader::Request()
{
    {
        std::lock_guard<std::mutex> lock (mMutex);
        if (mBusy || mStopping)
            return false;
        mBusy = true;
    }
    mWake.notify_all();
    return true;
}

bool VersionFactsReader::IsBusy() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mBusy;
}

bool VersionFactsReader::Take (std::vector<VersionFact>& facts)
{
    std::lock_guard<std::mutex> lock (mMutex);
    if (! mEnded)
        return false;
    mEnded = false;
    facts.swap (mFacts);
    mFacts.clear();
    return true;
}

std::vector<VersionFact> VersionFactsReader::ReadAll()
{
    std::vector<VersionFact> facts;
    const RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
    {
        const RCPtr<LIVersionInfoBinding>& binding = bindings.GetAtConst (i);
        VersionFact fact;
        fact.label = binding->GetLabel();
        fact.read = binding->GetVersion (fact.value);
        facts.push_back (fact);
    }
    return facts;
}

std::intptr_t VersionFactsReader::Run (void* self)
{
    static_cast<VersionFactsReader*> (self)->Loop();
    return 0;
}

void VersionFactsReader::Loop()
{
    std::unique_lock<std::mutex> lock (mMutex);
    for (;;)
    {
        mWake.wait (lock, [this] { return mStopping || mBusy; });
        if (mStopping)
            return;
        lock.unlock();
        std::vector<VersionFact> facts = ReadAll();
        lock.lock();
        mFacts.swap (facts);
        mEnded = true;
        mBusy = false;
    }
}

} // namespace PX04
} // namespace KZ

#include "PX04Common/VersionFactsReader.h"

#include "PX04Common/VersionInfoBindings.h"

namespace KZ
{
namespace PX04
{

VersionFactsReader::VersionFactsReader() : mPass (std::make_shared<std::atomic<std::uint64_t>> (0))
{
    const RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
        mWorkers.emplace_back (bindings.GetAtConst (i)->IsKnownAtOnce()
                                   ? nullptr
                                   : new BoardJobWorker ("Version facts", kStopWaitMs));
}

// The workers stop first: a pass under way is cut short.
VersionFactsReader::~VersionFactsReader() { mWorkers.clear(); }

bool VersionFactsReader::Request() { return ! IsBusy() && StartPass(); }

bool VersionFactsReader::Restart() { return StartPass(); }

void VersionFactsReader::Supersede()
{
    ++*mPass;
    mOutstanding = 0;
    mFacts.clear();
}

bool VersionFactsReader::IsBusy() const
{
    for (const std::unique_ptr<BoardJobWorker>& worker : mWorkers)
        if (worker != nullptr && worker->IsBusy())
            return true;
    return false;
}

bool VersionFactsReader::StartPass()
{
    for (const std::unique_ptr<BoardJobWorker>& worker : mWorkers)
        if (worker != nullptr && worker->IsStopped())
            return false;
    Supersede();
    const std::uint64_t pass = mPass->load();
    const RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
    bool posted = true;
    for (std::uint32_t i = 0; i < bindings.GetCount() && i < mWorkers.size(); ++i)
    {
        const RCPtr<LIVersionInfoBinding> binding = bindings.GetAtConst (i);
        if (mWorkers[i] == nullptr)
        {
            VersionFact fact;
            fact.label = binding->GetLabel();
            fact.read = binding->GetVersion (fact.value);
            mFacts.push_back (fact);
            continue;
        }
        const bool taken = mWorkers[i]->PostWithResult (
            [binding, pass, current = mPass] (const RCPtr<LCommandStop>& stop) {
                VersionFact fact;
                fact.label = binding->GetLabel();
                if (current->load() == pass)
                    fact.read = binding->GetVersion (fact.value, stop);
                return std::make_pair (pass, fact);
            },
            [this] (std::pair<std::uint64_t, VersionFact>& read) {
                if (read.first != mPass->load())
                    return;
                mFacts.push_back (read.second);
                --mOutstanding;
            });
        if (taken)
            ++mOutstanding;
        posted = posted && taken;
    }
    return posted;
}

bool VersionFactsReader::Take (std::vector<VersionFact>& facts, bool deliver)
{
    for (const std::unique_ptr<BoardJobWorker>& worker : mWorkers)
        if (worker != nullptr && deliver)
            worker->Deliver();
    if (mFacts.empty())
        return false;
    facts.swap (mFacts);
    mFacts.clear();
    return true;
}

} // namespace PX04
} // namespace KZ

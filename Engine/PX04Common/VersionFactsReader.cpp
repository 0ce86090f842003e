#include "PX04Common/VersionFactsReader.h"

#include "PX04Common/VersionInfoBindings.h"

namespace KZ
{
namespace PX04
{

VersionFactsReader::VersionFactsReader()
    : mWorker (new BoardJobWorker ("Version facts", kStopWaitMs)),
      mPass (std::make_shared<std::atomic<std::uint64_t>> (0))
{
}

// The worker stops first: a pass under way is cut short.
VersionFactsReader::~VersionFactsReader() { mWorker.reset(); }

bool VersionFactsReader::Request()
{
    return ! mWorker->IsBusy() && StartPass();
}

bool VersionFactsReader::Restart() { return StartPass(); }

void VersionFactsReader::Supersede()
{
    ++*mPass;
    mFacts.clear();
}

bool VersionFactsReader::IsBusy() const { return mWorker->IsBusy(); }

bool VersionFactsReader::StartPass()
{
    if (mWorker->IsStopped())
        return false;
    const std::uint64_t pass = ++*mPass;
    mFacts.clear();
    const RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
    bool posted = true;
    for (std::uint32_t i = 0; i < bindings.GetCount() && posted; ++i)
    {
        const RCPtr<LIVersionInfoBinding> binding = bindings.GetAtConst (i);
        posted = mWorker->PostWithResult (
            [binding, pass, current = mPass] (const RCPtr<LCommandStop>& stop) {
                VersionFact fact;
                fact.label = binding->GetLabel();
                if (current->load() == pass)
                    fact.read = binding->GetVersion (fact.value, stop);
                return std::make_pair (pass, fact);
            },
            [this] (std::pair<std::uint64_t, VersionFact>& read) {
                if (read.first == mPass->load())
                    mFacts.push_back (read.second);
            });
    }
    return posted;
}

bool VersionFactsReader::Take (std::vector<VersionFact>& facts)
{
    mWorker->Deliver();
    if (mFacts.empty())
        return false;
    facts.swap (mFacts);
    mFacts.clear();
    return true;
}

} // namespace PX04
} // namespace KZ

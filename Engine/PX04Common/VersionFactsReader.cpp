/*
 * Reads the version bindings in numbered passes, one worker per binding that has to be asked for.
 * StartPass posts the jobs, the workers fill in the facts, and Take delivers finished ones into
 * mFacts and hands them to the caller. The pass number is what keeps passes apart: raising it
 * makes earlier jobs stale, wherever they are. Workers still busy with a stale job are set aside
 * until it returns, so the next pass need not wait.
 */
#include "PX04Common/VersionFactsReader.h"

#include "PX04Common/VersionInfoBindings.h"

namespace KZ
{
namespace PX04
{

namespace
{
std::unique_ptr<BoardJobWorker> NewVersionFactsWorker()
{
    return std::unique_ptr<BoardJobWorker> (new BoardJobWorker ("Version facts", VersionFactsReader::kStopWaitMs));
}
} // namespace

VersionFactsReader::VersionFactsReader() : mPass (std::make_shared<std::atomic<std::uint64_t>> (0))
{
    const RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
    // A null entry marks a fact known at once and keeps the worker indexes equal to the binding
    // indexes.
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
        mWorkers.push_back (bindings.GetAtConst (i)->IsKnownAtOnce() ? nullptr : NewVersionFactsWorker());
}

// The workers stop first: a pass under way is cut short.
VersionFactsReader::~VersionFactsReader()
{
    mWorkers.clear();
    mRetired.clear();
}

// Refuses also while a worker set aside is still busy, even if the current pass has finished;
// Restart does not.
bool VersionFactsReader::Request() { return ! IsBusy() && StartPass(); }

bool VersionFactsReader::Restart() { return StartPass(); }

void VersionFactsReader::Supersede()
{
    ++*mPass;
    // Stale results return before they count down, so the count must be cleared here or the pass
    // would seem to last forever.
    mOutstanding = 0;
    mFacts.clear();
}

void VersionFactsReader::Cancel()
{
    Supersede();
    RetireBusyWorkers();
}

void VersionFactsReader::RetireBusyWorkers()
{
    DropReturned();
    for (std::unique_ptr<BoardJobWorker>& worker : mWorkers)
        if (worker != nullptr && worker->IsBusy() && ! worker->IsStopped())
        {
            // Its done steps are dropped and its command ended; a read queued
            // behind the job would wait for it, a fresh worker does not.
            worker->Cancel();
            mRetired.push_back (std::move (worker));
            worker = NewVersionFactsWorker();
        }
}

void VersionFactsReader::DropReturned()
{
    // Runs backwards, so that erasing an entry does not shift those still to be visited.
    for (std::size_t i = mRetired.size(); i-- > 0;)
    {
        mRetired[i]->Deliver();
        // Idle: its stop joins at once.
        if (! mRetired[i]->IsBusy())
            mRetired.erase (mRetired.begin() + static_cast<std::ptrdiff_t> (i));
    }
}

bool VersionFactsReader::IsBusy() const
{
    for (const std::vector<std::unique_ptr<BoardJobWorker>>* workers : { &mWorkers, &mRetired })
        for (const std::unique_ptr<BoardJobWorker>& worker : *workers)
            if (worker != nullptr && worker->IsBusy())
                return true;
    return false;
}

bool VersionFactsReader::StartPass()
{
    // Checked before Cancel, so that a refused start leaves the pass under way untouched.
    for (const std::unique_ptr<BoardJobWorker>& worker : mWorkers)
        if (worker != nullptr && worker->IsStopped())
            return false;
    Cancel();
    // Read after Cancel has raised it; the jobs below carry this number. From 4, for example, they
    // carry 5, and results marked 4 are dropped.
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
        // The job holds its own share of the pass number and no pointer to the reader, because a
        // thread let go at the stop may outlive it.
        const bool taken = mWorkers[i]->PostWithResult (
            [binding, pass, current = mPass] (const RCPtr<LCommandStop>& stop) {
                VersionFact fact;
                fact.label = binding->GetLabel();
                if (current->load() == pass)
                    fact.read = binding->GetVersion (fact.value, stop);
                return std::make_pair (pass, fact);
            },
            [this] (std::pair<std::uint64_t, VersionFact>& read) {
                // Checked again on delivery, since the pass may have been superseded after the job
                // read its fact.
                if (read.first != mPass->load())
                    return;
                mFacts.push_back (read.second);
                --mOutstanding;
            });
        if (taken)
            ++mOutstanding;
        posted = posted && taken;
    }
    // False when at least one worker refused; the jobs that were taken run on and still deliver.
    return posted;
}

bool VersionFactsReader::Take (std::vector<VersionFact>& facts, bool deliver)
{
    if (deliver)
    {
        for (const std::unique_ptr<BoardJobWorker>& worker : mWorkers)
            if (worker != nullptr)
                worker->Deliver();
        DropReturned();
    }
    if (mFacts.empty())
        return false;
    // The caller's earlier contents are swapped in here and then discarded; when there is nothing
    // to give, its vector is left unchanged.
    facts.swap (mFacts);
    mFacts.clear();
    return true;
}

} // namespace PX04
} // namespace KZ

#include "PX04Common/ExternalCommand.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace KZ
{

namespace
{
// One per kind, in the order of CommandKind.
std::atomic<unsigned> gCommandDeadlinesMs[] = { { kCommandDeadlineMs }, { kModuleLoadDeadlineMs },
                                                { kMountDeadlineMs }, { kGadgetScriptDeadlineMs },
                                                { kPowerOffDeadlineMs } };

std::atomic<unsigned>& DeadlineOf (CommandKind kind)
{
    return gCommandDeadlinesMs[static_cast<std::size_t> (kind)];
}
} // namespace

unsigned GetCommandDeadlineMs() noexcept
{
    return GetCommandDeadlineMs (CommandKind::Query);
}

unsigned SetCommandDeadlineMs (unsigned ms) noexcept
{
    return SetCommandDeadlineMs (CommandKind::Query, ms);
}

unsigned GetCommandDeadlineMs (CommandKind kind) noexcept
{
    return DeadlineOf (kind).load();
}

unsigned SetCommandDeadlineMs (CommandKind kind, unsigned ms) noexcept
{
    return DeadlineOf (kind).exchange (ms);
}

int ReadOutputChunks (FILE* stream, const std::function<bool (const char* chunk)>& onChunk,
                      const std::function<bool()>& waitForData)
{
    char buffer[128];
    for (;;)
    {
        if (feof (stream))
            return 1;
        errno = 0;
        if (fgets (buffer, sizeof (buffer), stream) != nullptr)
        {
            if (! onChunk (buffer))
                return -1;
            continue;
        }
        if (feof (stream))
            return 1;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;
        clearerr (stream);
        if (! waitForData())
            return -1;
    }
}

bool SetNonBlocking (FILE* stream)
{
    const int fd = fileno (stream);
    const int flags = fd >= 0 ? ::fcntl (fd, F_GETFL) : -1;
    return flags >= 0 && ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) >= 0;
}

//==============================================================================
void LCommandStop::Stop()
{
    std::lock_guard<std::mutex> lock (mMutex);
    mStopped = true;
    // Under the lock: a command detaches before it goes.
    for (ExternalCommand* command : mRunning)
        command->Cancel();
}

bool LCommandStop::IsStopped() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mStopped;
}

bool LCommandStop::Attach (ExternalCommand& command)
{
    std::lock_guard<std::mutex> lock (mMutex);
    if (mStopped)
        return false;
    mRunning.push_back (&command);
    return true;
}

void LCommandStop::Detach (ExternalCommand& command)
{
    std::lock_guard<std::mutex> lock (mMutex);
    mRunning.erase (std::remove (mRunning.begin(), mRunning.end(), &command), mRunning.end());
}

//==============================================================================
ExternalCommand::ExternalCommand (const StringT& commandLine)
    : mCommand (commandLine), mUsesArgv (false), mCancelEvent (1), mFinishedEvent (1),
      mDeadlineMs (GetCommandDeadlineMs())
{
}

ExternalCommand::ExternalCommand (const StringArrayT& argv)
    : mArgv (argv), mUsesArgv (true), mCancelEvent (1), mFinishedEvent (1), mDeadlineMs (GetCommandDeadlineMs())
{
    // The command text names the program and its arguments for the log.
    StringT text;
    for (std::uint32_t i = 0; i < argv.GetCount(); ++i)
    {
        if (i > 0)
            text += StringT (" ");
        text += argv.GetAtConst (i);
    }
    const_cast<StringT&> (mCommand) = text;
}

ExternalCommand::~ExternalCommand()
{
    Cancel();
}

FILE* ExternalCommand::Open()
{
    PX04::BoardPlatform& platform = PX04::GetBoardPlatform();
    if (! mUsesArgv)
        return platform.openCommand (mCommand.GetCString());
    std::vector<const char*> argv;
    for (std::uint32_t i = 0; i < mArgv.GetCount(); ++i)
        argv.push_back (mArgv.GetAtConst (i).GetCString());
    argv.push_back (nullptr);
    if (argv.size() < 2)
    {
        errno = EINVAL;
        return nullptr;
    }
    return platform.openProgram (argv.data());
}

int ExternalCommand::Execute()
{
    if (mRunning)
    {
        gDebugTracer.LogLine (-1, "Command execution is still in progress: %s", mCommand.GetCString());
        return 0;
    }

    mFinishedEvent.Reset();
    mCancelEvent.Reset();
    mCancelled = false;
    mRunning = true;
    mExitStatus = -1;
    mPrinted = mLogged = mKept = 0;
    mLogLineOpen = false;
    OnStarted();
    gDebugTracer.LogLine (-1, "Starting command: %s", mCommand.GetCString());

    int result = 0;
    const RCPtr<LCommandStop> stop = mStop;
    if (stop != nullptr && ! stop->Attach (*this))
    {
        gDebugTracer.LogLine (1, "Command not started, its owner is stopping: %s", mCommand.GetCString());
    }
    else
    {
        const unsigned deadlineMs = mDeadlineMs;
        FILE* stream = Open();
        if (stream == nullptr)
            gDebugTracer.LogLine (1, "popen() failed, errno=%d", errno);
        else if (! SetNonBlocking (stream))
        {
            gDebugTracer.LogLine (1, "fcntl() failed, errno=%d", errno);
            // Ended at once: the status stays unknown.
            PX04::GetBoardPlatform().closeCommand (stream, 0, nullptr);
        }
        else
            result = ReadAndClose (stream, deadlineMs);
        LogDropped();
        if (stop != nullptr)
            stop->Detach (*this);
    }

    mRunning = false;
    OnFinished();
    mFinishedEvent.Set();
    return result;
}

int ExternalCommand::ReadAndClose (FILE* stream, unsigned deadlineMs)
{
    const auto started = std::chrono::steady_clock::now();
    auto remainingMs = [started, deadlineMs]() -> unsigned {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        return elapsed >= deadlineMs ? 0u : deadlineMs - static_cast<unsigned> (elapsed);
    };
    int result = ReadOutputChunks (
        stream,
        [this, &remainingMs] (const char* chunk) {
            TakeChunk (chunk);
            // Looked at after every chunk too: output that is always ready
            // never reaches the wait below.
            return ! mCancelled && remainingMs() > 0;
        },
        [this, &remainingMs] {
            const unsigned remaining = remainingMs();
            if (mCancelled || remaining == 0)
                return false;
            mCancelEvent.Wait (std::min (20u, remaining));
            return ! mCancelled;
        });
    if (result < 0)
    {
        // Killed: whatever it printed stays, its status is unknown.
        PX04::GetBoardPlatform().closeCommand (stream, 0, nullptr);
        LogNotCompleted (deadlineMs, false);
        return 0;
    }
    if (result == 0)
        gDebugTracer.LogLine (1, "fgets() failed, errno=%d", errno);
    // Its output has ended; the command itself gets what is left of its time.
    mExitStatus = PX04::GetBoardPlatform().closeCommand (stream, remainingMs(), &mCancelled);
    if (mExitStatus < 0)
    {
        LogNotCompleted (deadlineMs, true);
        return 0;
    }
    gDebugTracer.LogLine (-1, "Exit status: %d", mExitStatus);
    return result;
}

void ExternalCommand::LogNotCompleted (unsigned deadlineMs, bool outputEnded)
{
    if (mCancelled)
        gDebugTracer.LogLine (1, "Command cancelled: %s", mCommand.GetCString());
    else if (outputEnded)
        gDebugTracer.LogLine (1, "Command did not end within its deadline of %u ms: %s", deadlineMs,
                              mCommand.GetCString());
    else
        gDebugTracer.LogLine (1, "Command ended after its deadline of %u ms: %s", deadlineMs, mCommand.GetCString());
}

void ExternalCommand::TakeChunk (const char* chunk)
{
    const std::size_t size = std::strlen (chunk);
    mPrinted += size;
    if (mLogged + size <= kLoggedOutputBytes)
    {
        mLogged += size;
        mLogLineOpen = size > 0 && chunk[size - 1] != '\n';
        gDebugTracer.Log (-1, "%s", chunk);
    }
    else if (mLogged <= kLoggedOutputBytes)
    {
        // Once: past the bound the log would only repeat a chatty tool.
        mLogged = kLoggedOutputBytes + 1;
        gDebugTracer.LogLine (1, "%sCommand output beyond %zu bytes is not logged: %s", mLogLineOpen ? "\n" : "",
                              kLoggedOutputBytes, mCommand.GetCString());
    }
    if (mKept + size > kKeptOutputBytes)
    {
        mKept = kKeptOutputBytes + 1;
        return;
    }
    mKept += size;
    OnOutputLine (StringT (chunk));
}

void ExternalCommand::LogDropped()
{
    if (mKept > kKeptOutputBytes)
        gDebugTracer.LogLine (1, "Command output beyond %zu bytes dropped (%zu bytes printed): %s", kKeptOutputBytes,
                              mPrinted, mCommand.GetCString());
}

void ExternalCommand::Cancel()
{
    if (! mRunning)
        return;
    mCancelled = true;
    mCancelEvent.Set();
}

StringT ExternalCommand::GetOutput()
{
    return StringT (mOutput.c_str());
}

int ExternalCommand::GetExitStatus()
{
    return mExitStatus;
}

void ExternalCommand::OnStarted()
{
    mOutput.clear();
    if (mSink != nullptr)
        mSink->OnStarted();
}

void ExternalCommand::OnFinished()
{
    if (mSink != nullptr)
        mSink->OnFinished();
}

void ExternalCommand::OnOutputLine (const StringT& chunk)
{
    mOutput += chunk.GetCString();
    if (mSink != nullptr)
        mSink->OnOutput (chunk);
}

int RunForStatus (ExternalCommand& command, CommandKind kind, const RCPtr<LCommandStop>& stop)
{
    command.SetDeadlineMs (GetCommandDeadlineMs (kind));
    command.SetStop (stop);
    return command.Execute() == 1 ? command.GetExitStatus() : -1;
}

//==============================================================================
StreamTokenizer::StreamTokenizer (const StringT& delimiters) : mDelimiters (delimiters)
{
}

void StreamTokenizer::Reset()
{
    mBuffer.clear();
}

void StreamTokenizer::Split()
{
    const std::string delimiters (mDelimiters.GetCString());
    for (;;)
    {
        const std::size_t at = mBuffer.find_first_of (delimiters);
        if (at == std::string::npos || delimiters.empty())
            return;
        const std::string token = mBuffer.substr (0, at);
        mBuffer.erase (0, at + 1);
        if (! token.empty())
            AddToken (StringT (token.c_str()));
    }
}

void StreamTokenizer::Flush()
{
    Split();
    if (! mBuffer.empty())
    {
        const std::string rest = mBuffer;
        mBuffer.clear();
        AddToken (StringT (rest.c_str()));
    }
}

void StreamTokenizer::Append (const StringT& text)
{
    mBuffer += text.GetCString();
    Split();
}

StringArrayT StreamTokenizer::TakeTokens()
{
    StringArrayT tokens (mTokens);
    mTokens.RemoveAll();
    return tokens;
}

void StreamTokenizer::AddToken (const StringT& token)
{
    mTokens.Add (token);
}

//==============================================================================
void ExternalCommandOutputTokenizer::ForwardTokens()
{
    const StringArrayT tokens = mTokenizer.TakeTokens();
    if (mSink == nullptr)
        return;
    for (std::uint32_t i = 0; i < tokens.GetCount(); ++i)
        mSink->OnToken (tokens.GetAtConst (i));
}

void ExternalCommandOutputTokenizer::OnStarted()
{
    mTokenizer.Reset();
    if (mSink != nullptr)
        mSink->OnTokenStreamStarted();
}

void ExternalCommandOutputTokenizer::OnOutput (const StringT& chunk)
{
    mTokenizer.Append (chunk);
    ForwardTokens();
}

void ExternalCommandOutputTokenizer::OnFinished()
{
    mTokenizer.Flush();
    ForwardTokens();
    if (mSink != nullptr)
        mSink->OnTokenStreamFinished();
}

//==============================================================================
namespace PX04
{

LGenericExternalCommand::LGenericExternalCommand (const StringT& commandLine, const StringT& delimiters)
    : ExternalCommand (commandLine), mTokenizer (delimiters)
{
    SetOutputSink (static_cast<IExternalCommandOutputSink*> (this));
    mTokenizer.SetSink (static_cast<IExternalCommandOutputTokenizerSink*> (this));
}

RCPtr<LGenericExternalCommand> LGenericExternalCommand::Create (const StringT& commandLine, const StringT& delimiters)
{
    return RCPtr<LGenericExternalCommand> (new LGenericExternalCommand (commandLine, delimiters));
}

void LGenericExternalCommand::OnStarted()
{
    if (mClientSink != nullptr)
        mClientSink->OnStarted();
    mTokenizer.OnStarted();
}

void LGenericExternalCommand::OnOutput (const StringT& chunk)
{
    if (mClientSink != nullptr)
        mClientSink->OnOutput (chunk);
    mTokenizer.OnOutput (chunk);
}

void LGenericExternalCommand::OnFinished()
{
    mTokenizer.OnFinished();
    if (mClientSink != nullptr)
        mClientSink->OnFinished();
}

} // namespace PX04
} // namespace KZ

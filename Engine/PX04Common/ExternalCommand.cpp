#include "PX04Common/ExternalCommand.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace KZ
{

ExternalCommand::ExternalCommand (const StringT& commandLine)
    : mCommand (commandLine), mUsesArgv (false), mCancelEvent (1), mFinishedEvent (1)
{
}

ExternalCommand::ExternalCommand (const StringArrayT& argv)
    : mArgv (argv), mUsesArgv (true), mCancelEvent (1), mFinishedEvent (1)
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
    mRunning = true;
    mExitStatus = -1;
    OnStarted();
    gDebugTracer.LogLine (-1, "Starting command: %s", mCommand.GetCString());

    int result = 0;
    FILE* stream = Open();
    if (stream == nullptr)
    {
        gDebugTracer.LogLine (1, "popen() failed, errno=%d", errno);
    }
    else
    {
        const int fd = fileno (stream);
        const int flags = fd >= 0 ? ::fcntl (fd, F_GETFL) : -1;
        if (flags < 0 || ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) < 0)
        {
            gDebugTracer.LogLine (1, "fcntl() failed, errno=%d", errno);
            // Not waited for: the status stays unknown.
            PX04::GetBoardPlatform().closeCommand (stream);
        }
        else
        {
            char buffer[128];
            for (;;)
            {
                if (feof (stream))
                {
                    result = 1;
                    break;
                }
                errno = 0;
                if (fgets (buffer, sizeof (buffer), stream) != nullptr)
                {
                    gDebugTracer.Log (-1, "%s", buffer);
                    OnOutputLine (StringT (buffer));
                    continue;
                }
                if (feof (stream))
                {
                    result = 1;
                    break;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                {
                    clearerr (stream);
                    mCancelEvent.Wait (20);
                    continue;
                }
                gDebugTracer.LogLine (1, "fgets() failed, errno=%d", errno);
                break;
            }
            mExitStatus = PX04::GetBoardPlatform().closeCommand (stream);
            gDebugTracer.LogLine (-1, "Exit status: %d", mExitStatus);
        }
    }

    mRunning = false;
    OnFinished();
    mFinishedEvent.Set();
    return result;
}

void ExternalCommand::Cancel()
{
    if (mRunning)
        mCancelEvent.Set();
}

StringT ExternalCommand::GetOutput()
{
    return mOutput;
}

int ExternalCommand::GetExitStatus()
{
    return mExitStatus;
}

void ExternalCommand::OnStarted()
{
    mOutput = StringT();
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
    mOutput += chunk;
    if (mSink != nullptr)
        mSink->OnOutput (chunk);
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

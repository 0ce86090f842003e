#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Event.h"

namespace KZ
{

class IExternalCommandOutputSink
{
public:
    virtual ~IExternalCommandOutputSink() = default;
    virtual void OnStarted() = 0;
    virtual void OnFinished() = 0;
    virtual void OnOutput (const StringT& chunk) = 0;
};

//==============================================================================
// One command run to the end of its standard output, read without blocking
// in chunks of at most 127 characters (a whole line with its newline, the
// next 127 characters of a longer line, or what had arrived when no more was
// ready). Every chunk reaches the log as a "%s" argument only.
//
// A command line goes through the system shell. The argument-vector form runs
// the program directly, so operator or outside text in an argument can never
// change what runs.
class ExternalCommand
{
public:
    explicit ExternalCommand (const StringT& commandLine);
    // argv[0] is the program, looked up on the path.
    explicit ExternalCommand (const StringArrayT& argv);
    virtual ~ExternalCommand();

    ExternalCommand (const ExternalCommand&) = delete;
    ExternalCommand& operator= (const ExternalCommand&) = delete;

    // 1 when the output was read to its end, else 0.
    virtual int Execute();
    // Ends the current 20 ms wait of a running Execute; nothing when idle.
    virtual void Cancel();
    virtual StringT GetOutput();
    // -1 before a command was closed; else the status pclose gave (exit code
    // x 256, 0x7F00 when the shell did not find the program).
    virtual int GetExitStatus();

    StringT GetCommand() const { return mCommand; }
    void SetOutputSink (IExternalCommandOutputSink* sink) { mSink = sink; }

protected:
    virtual void OnStarted();
    virtual void OnFinished();
    virtual void OnOutputLine (const StringT& chunk);

private:
    FILE* Open();

    const StringT mCommand;
    const StringArrayT mArgv;
    const bool mUsesArgv;
    StringT mOutput;
    IExternalCommandOutputSink* mSink = nullptr;
    Event mCancelEvent;
    Event mFinishedEvent;
    bool mRunning = false;
    int mExitStatus = -1;
};

//==============================================================================
// Splits a stream of text at any character of a delimiter set; empty tokens
// are dropped.
class StreamTokenizer
{
public:
    explicit StreamTokenizer (const StringT& delimiters);
    virtual ~StreamTokenizer() = default;

    virtual void Reset();
    virtual void Flush();
    virtual void Append (const StringT& text);
    virtual StringArrayT TakeTokens();
    virtual void AddToken (const StringT& token);

private:
    void Split();

    const StringT mDelimiters;
    std::string mBuffer;
    StringArrayT mTokens;
};

class IExternalCommandOutputTokenizerSink
{
public:
    virtual ~IExternalCommandOutputTokenizerSink() = default;
    virtual void OnTokenStreamStarted() = 0;
    virtual void OnTokenStreamFinished() = 0;
    virtual void OnToken (const StringT& token) = 0;
};

class ExternalCommandOutputTokenizer : public IExternalCommandOutputSink
{
public:
    explicit ExternalCommandOutputTokenizer (const StringT& delimiters) : mTokenizer (delimiters) {}

    void SetSink (IExternalCommandOutputTokenizerSink* sink) { mSink = sink; }

    void OnStarted() override;
    void OnFinished() override;
    void OnOutput (const StringT& chunk) override;

private:
    void ForwardTokens();

    StreamTokenizer mTokenizer;
    IExternalCommandOutputTokenizerSink* mSink = nullptr;
};

namespace PX04
{

// A counted command that hands the raw output to a client sink and the
// tokens to its own (empty) token handlers.
class LGenericExternalCommand : public ExternalCommand,
                                public IExternalCommandOutputSink,
                                public IExternalCommandOutputTokenizerSink,
                                public virtual LRefCountedObject
{
public:
    static RCPtr<LGenericExternalCommand> Create (const StringT& commandLine, const StringT& delimiters);

    void SetClientSink (IExternalCommandOutputSink* sink) { mClientSink = sink; }
    virtual bool Succeeded() { return GetExitStatus() == 0; }
    ~LGenericExternalCommand() override = default;

    void OnOutput (const StringT& chunk) override;
    void OnTokenStreamStarted() override {}
    void OnTokenStreamFinished() override {}
    void OnToken (const StringT&) override {}

protected:
    LGenericExternalCommand (const StringT& commandLine, const StringT& delimiters);

    void OnStarted() override;
    void OnFinished() override;

private:
    IExternalCommandOutputSink* mClientSink = nullptr;
    ExternalCommandOutputTokenizer mTokenizer;
};

} // namespace PX04
} // namespace KZ

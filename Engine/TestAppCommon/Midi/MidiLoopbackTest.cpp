/*
 * Sends a known set of MIDI notes out of a render port and checks that the same bytes come back
 * through a capture port. Run takes the configured loops one by one, and RunLoop opens the ports,
 * registers for captured data, sends, waits, cleans up and compares. Captured data takes another
 * path: ReceiveNotification dispatches through mHandlers to OnMidiDataCaptured, which appends to
 * mCapturedMessages under mCapturedLock. The handler learns which loop and which interface are
 * current from two atomics, mCurrentLoop and mCommSeen, so both must be set before the first
 * message is sent.
 */
#include "TestAppCommon/Midi/MidiLoopbackTest.h"

#include "ObjectBase/Assertion.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"

#include <string>

namespace KZ
{

namespace
{

constexpr const char* kSource = "Engine/TestAppCommon/Midi/MidiLoopbackTest";

void Report (int line)
{
    AssertionReport (false, kSource, line);
}

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and a plain char holding a non-ASCII byte can be negative.
std::string Lower (const StringT& text)
{
    std::string lower (text.GetData(), static_cast<std::size_t> (text.GetLength()));
    for (char& c : lower)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return lower;
}

} // namespace

RCPtr<LMidiLoopbackTest> LMidiLoopbackTest::Create (const Array<MidiLoop>& loops)
{
    return RCPtr<LMidiLoopbackTest> (new LMidiLoopbackTest (loops));
}

RCPtr<LMidiLoopbackTest> LMidiLoopbackTest::CreateDefault()
{
    Array<MidiLoop> loops;
    loops.Add (MidiLoop { StringT ("VestrelBoard (2)"), StringT ("VestrelBoard (2)") });
    return Create (loops);
}

LMidiLoopbackTest::LMidiLoopbackTest (const Array<MidiLoop>& loops)
    : mLoops (loops), mHandlers (new LNotificationHandler<LMidiLoopbackTest> (this))
{
}

NotificationHandlerResultCode LMidiLoopbackTest::ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                      const ConstRCPtr<LNotification>& notification)
{
    return mHandlers->Dispatch (sender, notification);
}

// Removes the entry from mHandlers as well as calling the base class, so the dispatch table does
// not keep a handler for a subscription that has ended.
KZRESULT LMidiLoopbackTest::UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name)
{
    mHandlers->RemoveHandler (distributor, name);
    return LNotificationClient::UnregisterForNotification (distributor, name);
}

// Stops at the first loop that does not succeed and returns its result; an empty loop list counts
// as Succeeded.
int LMidiLoopbackTest::Run()
{
    int result = Succeeded;
    for (std::uint32_t i = 0; i < mLoops.GetCount(); ++i)
    {
        // Published before RunLoop starts, because OnMidiDataCaptured uses this index to pick the
        // capture port name it filters by.
        mCurrentLoop = static_cast<int> (i);
        result = RunLoop (mLoops.GetAt (i));
        if (result != Succeeded)
            break;
    }
    return result;
}

int LMidiLoopbackTest::RunLoop (const MidiLoop& loop)
{
    bool failed = false;
    RCPtr<LMidiManager> manager;
    const char* id = kNidMidiDataCaptured;

    // Setup and sending sit in a lambda called on the spot, so that each early return still
    // reaches the cleanup below it. The outcome travels out through failed.
    [&] {
        Log ("Acquiring MIDI manager");
        manager = GetApplicationMidiManager();
        if (manager == nullptr)
        {
            Report (67);
            failed = true;
            return;
        }
        Log ("Acquiring MIDI communication interface");
        mComm = manager->GetMidiComm();
        if (mComm == nullptr)
        {
            Report (74);
            failed = true;
            return;
        }
        Log (StringT::Format ("Acquiring MIDI capture port reference: %s", loop.capturePortName.GetData()));
        if (manager->OpenCapturePort (loop.capturePortName, mCapturePort) < 0)
        {
            Report (82);
            failed = true;
            return;
        }
        Log (StringT::Format ("Acquiring MIDI render port reference: %s", loop.renderPortName.GetData()));
        if (manager->OpenRenderPort (loop.renderPortName, mRenderPort) < 0)
        {
            Report (90);
            failed = true;
            return;
        }

        // Both lists are members and keep their contents from one loop to the next. They are
        // emptied before the handler is registered, so the counts compared later belong to this
        // loop alone.
        mRenderedMessages.RemoveAll();
        mCapturedMessages.RemoveAll();
        Log ("Preparing MIDI messages for test");
        // Note i lands at index 2*i as note on and 2*i+1 as note off. Note 60, for example, gives
        // 90 3C 40 at index 120 and 80 3C 40 at index 121.
        for (int i = 0; i < 128; ++i)
        {
            mRenderedMessages.Add (MakeNoteOnMessage (0, i, 0x40));
            mRenderedMessages.Add (MakeNoteOffMessage (0, i, 0x40));
        }

        mComm->SetMessageFilter (RCPtr<LNotificationClient> (this), nullptr);

        Log ("Registering notification handler for capture MIDI data");
        // Set before the handler is added: a notification that arrived while this was still null
        // would fail the sender comparison and be reported instead of stored.
        mCommSeen = mComm.Get();
        const KZRESULT registered = mHandlers->AddHandler (&LMidiLoopbackTest::OnMidiDataCaptured,
                                                           RCPtr<LNotificationDistributor> (mComm.Get()), id, 0);
        if (registered < 0)
        {
            Report (124);
            failed = true;
            return;
        }

        Log (StringT::Format ("Sending out MIDI data: %d messages", static_cast<int> (mRenderedMessages.GetCount())));
        for (std::uint32_t i = 0; i < mRenderedMessages.GetCount(); ++i)
        {
            if (mComm->Render (mRenderPort, mRenderedMessages.GetAt (i)) < 0)
            {
                Report (134);
                failed = true;
                return;
            }
            // A stop ends the run here (its result is Aborted whatever this
            // returns): nothing more is sent and nobody waits for the rest.
            if (! Sleep (1))
            {
                failed = true;
                return;
            }
        }
        // The window for the last messages to come back.
        if (! Sleep (1000))
            failed = true;
    }();

    // Cleanup, whatever happened above.
    if (mComm != nullptr)
    {
        const RCPtr<LNotificationDistributor> comm (mComm.Get());
        // The early returns above can get here with mComm set but no handler added, hence the
        // check before unregistering.
        if (mHandlers->HasHandler (comm, id))
            mHandlers->UnregisterHandler (comm, id);
    }
    mCapturePort = nullptr;
    mRenderPort = nullptr;
    mComm = nullptr;
    mCommSeen = nullptr;

    if (failed)
        return Failed;

    // Taken because OnMidiDataCaptured appends to the same list under this lock. It is held to the
    // end, so the count and the elements read below stay consistent.
    MutexLock lock (mCapturedLock);
    const std::uint32_t rendered = mRenderedMessages.GetCount();
    const std::uint32_t captured = mCapturedMessages.GetCount();
    Log (StringT::Format ("Rendered message count: %d", static_cast<int> (rendered)));
    Log (StringT::Format ("Captured message count: %d", static_cast<int> (captured)));
    // Equal counts are needed before the loop, which uses one index for both lists. With 255 of
    // 256 messages captured the test fails here, and only the two counts are logged.
    if (rendered != captured)
        return Failed;
    int result = Succeeded;
    // A mismatch does not end the loop, so the log shows every differing message. Order counts:
    // swapping two different messages makes both positions fail.
    for (std::uint32_t ix = 0; ix < rendered; ++ix)
    {
        const MidiMessage& r = mRenderedMessages.GetAt (ix);
        const MidiMessage& c = mCapturedMessages.GetAt (ix);
        if (r.GetCount() != c.GetCount())
        {
            Report (170);
            Log (StringT::Format ("Message size verification failed: ix=%d, renderedSize=%d, capturedSize=%d",
                                  static_cast<int> (ix), static_cast<int> (r.GetCount()), static_cast<int> (c.GetCount())));
            result = Failed;
        }
        else if (! r.IsEqual (c))
        {
            Report (176);
            Log (StringT::Format ("Message data verification failed: ix=%d", static_cast<int> (ix)));
            Log (StringT::Format ("Rendered: %s", MidiMessageToHexString (r).GetData()));
            Log (StringT::Format ("Captured: %s", MidiMessageToHexString (c).GetData()));
            result = Failed;
        }
    }
    return result;
}

// Returns 1 on all paths; a rejected notification is simply not stored and shows up later as a
// count mismatch in RunLoop.
NotificationHandlerResultCode LMidiLoopbackTest::OnMidiDataCaptured (const RCPtr<LNotificationDistributor>& sender,
                                                                     const ConstRCPtr<LNotification>& notification)
{
    const auto* record = notification != nullptr
                             ? dynamic_cast<const LMidiCaptureNotificationData*> (notification->GetPayload().Get())
                             : nullptr;
    if (record == nullptr)
    {
        Report (43);
        return 1;
    }
    // Compares with the atomic copy rather than mComm, which RunLoop resets on its own thread.
    if (sender.Get() != static_cast<LNotificationDistributor*> (mCommSeen.load()))
    {
        Report (44);
        return 1;
    }
    // Read once, so the range check and the lookup use the same index even if Run moves on between
    // them.
    const int current = mCurrentLoop.load();
    if (current < 0 || static_cast<std::uint32_t> (current) >= mLoops.GetCount())
        return 1;
    // A substring match that ignores case: a reported name such as "USB vestrelboard (2)" passes
    // for "VestrelBoard (2)". An empty configured name would match every port.
    if (Lower (record->portName).find (Lower (mLoops.GetAtConst (static_cast<std::uint32_t> (current)).capturePortName))
        == std::string::npos)
        return 1;
    MutexLock lock (mCapturedLock);
    mCapturedMessages.Add (MidiMessage (record->data));
    return 1;
}

KZRESULT RegisterMidiLoopbackTest (LTestFactory& factory)
{
    // Each call of the lambda makes a new test, so runs share no message lists or handlers.
    return factory.Register (kTidMidiLoopback, [] { return RCPtr<LThreadedTest> (LMidiLoopbackTest::CreateDefault().Get()); });
}

} // namespace KZ

#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "TestAppCommon/TestFactory.h"
#include "TestAppCommon/ThreadedTest.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Threading/Mutex.h"

#include <atomic>

namespace KZ
{

constexpr const char* kTidMidiLoopback = "TID_MIDI_LOOPBACK";

//==============================================================================
// Sends 256 note messages out through a render port and expects each of them
// back, in order and unchanged, through a capture port.
class LMidiLoopbackTest : public LThreadedTest, public LNotificationClient
{
public:
    struct MidiLoop
    {
        StringT capturePortName;
        StringT renderPortName;
    };

    static RCPtr<LMidiLoopbackTest> Create (const Array<MidiLoop>& loops);
    // The application's loop: "VestrelBoard (2)" both ways.
    static RCPtr<LMidiLoopbackTest> CreateDefault();

    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name) override;

    int RunLoop (const MidiLoop& loop);
    NotificationHandlerResultCode OnMidiDataCaptured (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);

    StringT ToString() const override { return StringT ("LMidiLoopbackTest"); }

protected:
    using LThreadedTest::Run;
    int Run() override;

private:
    explicit LMidiLoopbackTest (const Array<MidiLoop>& loops);

    Array<MidiLoop> mLoops;
    std::atomic<int> mCurrentLoop { 0 };
    RCPtr<LNotificationHandler<LMidiLoopbackTest>> mHandlers;
    RCPtr<LMidiCommInterface> mComm;
    std::atomic<LMidiCommInterface*> mCommSeen { nullptr }; // what the handler compares the sender with
    RCPtr<LRefCountedObject> mCapturePort;
    RCPtr<LRefCountedObject> mRenderPort;
    Array<MidiMessage> mRenderedMessages;
    Array<MidiMessage> mCapturedMessages;
    Mutex mCapturedLock;
};

// Registers "TID_MIDI_LOOPBACK" (the default loop) with the application's
// test registry.
KZRESULT RegisterMidiLoopbackTest (LTestFactory& factory);

} // namespace KZ

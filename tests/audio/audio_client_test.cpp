// The device client's state machine and its forwarding, over the stand-in
// back end.

#include "AudioTestSupport.h"

#include "TestAppCommon/AudioDeviceClient.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// Takes a device client through its three states, 0 closed, 1 open and 2 streaming, and checks the
// result, next state, log text and device object after each call. ClientIn reaches the starting
// state through real Open and Start calls on the fixture's card, and Apply then performs the one
// operation under test. ForwardingReceiver notes what the client passes on and which client it
// names. Later tests cover a refused open, pumped blocks and release while open.
class ForwardingReceiver : public LAudioDeviceClientCallbackReceiver
{
public:
    void RenderSamples (const RCPtr<LAudioDeviceClient>& client, int, int count, const RCPtrArray<LIBuffer>&) override
    {
        lastClient = client.Get();
        rendered.fetch_add (count);
    }
    void OnDeviceStarted (const RCPtr<LAudioDeviceClient>& client) override
    {
        lastClient = client.Get();
        ++started;
    }
    void OnDeviceStopped (const RCPtr<LAudioDeviceClient>& client) override
    {
        lastClient = client.Get();
        ++stopped;
    }
    // Shortages are summed in samples, so the total depends on the size of each report and not
    // only on the number of calls.
    void OnRenderDataLate (const RCPtr<LAudioDeviceClient>&, int missing) override { late.fetch_add (missing); }
    void OnDeviceError (const RCPtr<LAudioDeviceClient>&, const StringT& message) override { error = message.GetCString(); }

    // A raw pointer takes no reference, so the receiver neither keeps the client alive nor changes
    // the counts. It serves only for comparison.
    LAudioDeviceClient* lastClient = nullptr;
    // Atomic because the test polls rendered while blocks are being delivered to the receiver.
    std::atomic<int> rendered { 0 }, late { 0 };
    int started = 0, stopped = 0;
    std::string error;
};

class AudioClientTest : public FakeAudioTest
{
protected:
    void SetUp() override
    {
        FakeAudioTest::SetUp();
        AddCard ("QB17");
    }

    // State 0 makes no call, 1 opens, 2 opens and starts. The checks are EXPECT because
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    static RCPtr<LAudioDeviceClient> ClientIn (int state)
    {
        RCPtr<LAudioDeviceClient> client = LAudioDeviceClient::Create (AlsaId ("QB17"));
        if (state >= 1)
        {
            EXPECT_EQ (client->Open (256, 48000.0), 0);
        }
        if (state >= 2)
        {
            EXPECT_EQ (client->Start(), 0);
        }
        EXPECT_EQ (client->GetState(), state);
        return client;
    }
};

// A plain enum prints as its number in the traces below, so "operation 2" means kStop.
enum Operation { kOpen, kStart, kStop, kClose, kSetReceiver };

KZRESULT Apply (LAudioDeviceClient& client, Operation op)
{
    switch (op)
    {
        case kOpen: return client.Open (256, 48000.0);
        case kStart: return client.Start();
        case kStop: return client.Stop();
        case kClose: return client.Close();
        case kSetReceiver: return client.SetCallbackReceiver (nullptr);
    }
    // Reached only for a value outside the enum, since each of the five cases returns.
    return 0;
}

// The fifteen rows cross three states with five operations. Result 1 marks a call with nothing to
// do, such as Stop on a client that is not streaming. Open while streaming ends in state 1, not 2:
// the stream is stopped and the caller has to start it again.
TEST_F (AudioClientTest, StateTable)
{
    // A non-null logLine need only occur somewhere in the log, while nullptr demands that nothing
    // at all is logged.
    struct Row { int state; Operation op; KZRESULT result; int after; const char* logLine; };
    const KZRESULT unexpected = static_cast<KZRESULT> (0x8000FFFF);
    const Row rows[] = {
        { 0, kOpen, 0, 1, "QB17: Creating audio device: QB17\n" },
        { 0, kStart, unexpected, 0, "QB17: Unexpected Start() call: state=0\n" },
        { 0, kStop, 1, 0, nullptr },
        { 0, kClose, 1, 0, nullptr },
        { 0, kSetReceiver, 0, 0, nullptr },
        { 1, kOpen, 0, 1, "QB17: Opening device for sample rate: 48000.000000\n" },
        { 1, kStart, 0, 2, "QB17: Starting audio streaming...\nQB17: Audio streaming start result: 0\n" },
        { 1, kStop, 1, 1, nullptr },
        { 1, kClose, 0, 0, nullptr },
        { 1, kSetReceiver, 0, 1, nullptr },
        { 2, kOpen, 0, 1, "QB17: Stopping audio streaming\n" },
        { 2, kStart, 1, 2, nullptr },
        { 2, kStop, 0, 1, "QB17: Stopping audio streaming\n" },
        { 2, kClose, 0, 0, "QB17: Stopping audio streaming\n" },
        { 2, kSetReceiver, unexpected, 2, "QB17: Unexpected SetCallbackReceiver() call: state=2\n" },
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "state " << r.state << " operation " << r.op);
        RCPtr<LAudioDeviceClient> client = ClientIn (r.state);
        KZRESULT result = -1;
        // Only the operation is captured. Output from ClientIn stays outside, or the rows that
        // expect an empty log would fail.
        const std::string log = CapturedStderrOf ([&] { result = Apply (*client, r.op); });
        EXPECT_EQ (result, r.result);
        EXPECT_EQ (client->GetState(), r.after);
        EXPECT_EQ (client->GetDevice() != nullptr, r.after != 0);
        if (r.logLine != nullptr)
        {
            EXPECT_NE (log.find (r.logLine), std::string::npos) << log;
        }
        else
        {
            EXPECT_EQ (log, "");
        }
        // The null test must come first, because a closed client has no device to ask.
        EXPECT_EQ (client->GetDevice() != nullptr && client->GetDevice()->IsPlaying(), r.after == 2);
    }
}

TEST_F (AudioClientTest, UnknownStateThrows)
{
    for (Operation op : { kOpen, kStart, kStop, kClose, kSetReceiver })
    {
        RCPtr<LAudioDeviceClient> client = ClientIn (0);
        // 7 lies outside the states 0 to 2, so each operation must throw instead of treating it as
        // one of them.
        client->SetStateForTest (7);
        EXPECT_NE (ExceptionTextOf ([&] { Apply (*client, op); }), "(nothing thrown)") << op;
        // Put back before the client is released, since release acts on the state too.
        client->SetStateForTest (0);
    }
}

TEST_F (AudioClientTest, OpenLogsWithTheDeviceName)
{
    RCPtr<LAudioDeviceClient> client = LAudioDeviceClient::Create (AlsaId ("QB17"));
    // 300 samples are asked for and the card gives 256. Open still succeeds, and the client
    // reports the size in effect.
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (client->Open (300, 48000.0), 0); });
    EXPECT_EQ (log, "QB17: Creating audio device: QB17\n"
                    "QB17: Opening device for sample rate: 48000.000000\n"
                    "QB17: Number of capture channels: 2\n"
                    "QB17: Number of render channels: 2\n"
                    "QB17: Actual buffer size:   256\n"
                    "QB17: Capture channel mask: 0x00000003\n"
                    "QB17: Render  channel mask: 0x00000003\n");
    EXPECT_EQ (client->GetBufferSize(), 256);
    EXPECT_STREQ (client->GetName().GetCString(), "QB17");

    // An unknown name does not fail here. The device is created in Open, which returns the error
    // and leaves the state at 0.
    RCPtr<LAudioDeviceClient> missing = LAudioDeviceClient::Create (AlsaId ("nope"));
    const std::string failed = CapturedStderrOf ([&] { EXPECT_EQ (missing->Open (256, 48000.0), static_cast<KZRESULT> (0x80000008)); });
    EXPECT_NE (failed.find ("nope: Failed to create audio device: nope\n"), std::string::npos);
    EXPECT_EQ (missing->GetState(), 0);
}

// A refused open keeps no device object and leaves no receiver behind; the
// next open starts from a new one, with no assertion, and streams.
TEST_F (AudioClientTest, AFailedOpenLeavesNothingAndTheNextOpenStartsClean)
{
    FakeCardConfig& card = *FakeAudioWorld::Get().FindCard ("QB17");
    card.refuseOpen = true;
    RCPtr<LAudioDeviceClient> client = LAudioDeviceClient::Create (AlsaId ("QB17"));
    const std::string refused = CapturedStderrOf ([&] { EXPECT_EQ (client->Open (256, 48000.0), KZ_E_FAIL); });
    EXPECT_NE (refused.find ("QB17: Failed to open the device\n"), std::string::npos) << refused;
    EXPECT_EQ (client->GetState(), LAudioDeviceClient::kClosed);
    EXPECT_EQ (client->GetDevice(), nullptr);
    // An open client counts 2, one of them held by its device, so 1 shows that the failed open
    // gave that reference back.
    EXPECT_EQ (client->GetRefCount(), 1) << "no device holds the client";
    EXPECT_EQ (Fake ("QB17"), nullptr) << "the refused device object is gone";
    EXPECT_EQ (client->Close(), KZ_S_FALSE);

    card.refuseOpen = false;
    const std::string opened = CapturedStderrOf ([&] {
        EXPECT_EQ (client->Open (256, 48000.0), KZ_OK);
        EXPECT_EQ (client->Start(), KZ_OK);
    });
    EXPECT_EQ (opened.find ("Assertion failure"), std::string::npos) << opened;
    EXPECT_EQ (client->GetState(), LAudioDeviceClient::kStreaming);
    EXPECT_TRUE (client->GetDevice()->IsPlaying());
    client->Close();
}

TEST_F (AudioClientTest, CallbacksCarryTheClient)
{
    RCPtr<LAudioDeviceClient> client = ClientIn (1);
    RCPtr<ForwardingReceiver> receiver (new ForwardingReceiver());
    // Must precede Start, as a streaming client refuses to change its receiver.
    client->SetCallbackReceiver (receiver);
    ASSERT_EQ (client->Start(), 0);
    EXPECT_EQ (receiver->started, 1);
    EXPECT_EQ (receiver->lastClient, client.Get());
    FakeJuceDevice* fake = Fake ("QB17");
    for (int k = 1; k <= 3; ++k)
    {
        fake->PumpOne();
        // Waiting for each block before pumping the next keeps delivery in step, giving totals of
        // 256, 512 and 768.
        ASSERT_TRUE (Eventually ([&] { return receiver->rendered.load() == k * 256; }));
    }
    // Nothing is written back: the shortage grows by a block each time.
    EXPECT_EQ (receiver->late.load(), 256 + 512 + 768);
    fake->callback.load()->audioDeviceError ("gone");
    EXPECT_EQ (receiver->error, "gone");
    client->Stop();
    EXPECT_EQ (receiver->stopped, 1);
}

TEST_F (AudioClientTest, ReleasingAnOpenClientClosesIt)
{
    for (int state : { 1, 2 })
    {
        RCPtr<LAudioDeviceClient> client = ClientIn (state);
        RCPtr<LAudioDevice> device = client->GetDevice();
        EXPECT_EQ (client->GetRefCount(), 2); // the test and the device
        // The device's own reference to the client would keep a plain count at 1, so closing
        // cannot wait for the count to reach zero.
        client = nullptr;
        EXPECT_FALSE (device->IsPlaying());
        EXPECT_EQ (device->GetRefCount(), 2); // the test and its delivery thread
        device = nullptr;
        EXPECT_EQ (Fake ("QB17"), nullptr);
    }
}

} // namespace

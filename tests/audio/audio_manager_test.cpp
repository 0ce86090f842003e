// The audio manager over the stand-in back end: opening and its log, the
// render pass over the clients, the late-data counter, and its lifetime.

#include "AudioTestSupport.h"

#include "TestAppCommon/AudioManager.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// Records the chunks it is given and marks the render buffers.
class TestClient : public LAudioManagerCallbackReceiver
{
public:
    // The client keeps the pointer to the order list and does not own it, so the list must outlive
    // the calls; null means that no calling order is recorded.
    TestClient (const char* clientName, std::vector<std::string>* sharedOrder) : name (clientName), order (sharedOrder) {}

    // The steps run in a fixed order: record the chunk, look for zeros, leave a mark, then note
    // the name and run the hooks. Looking before marking lets a client tell cleared buffers from
    // buffers that an earlier client in the same pass has touched.
    void OnAudio (const RCPtrArray<LIBuffer>& capture, int captureOffset, RCPtrArray<LIBuffer>& render, int renderOffset,
                  int count) override
    {
        chunks.push_back ({ captureOffset, count });
        bool zero = true;
        // Only the chunk's own samples are checked, from renderOffset up to renderOffset + count,
        // in every render channel.
        for (std::uint32_t c = 0; c < render.GetCount(); ++c)
            for (int s = 0; s < count; ++s)
                zero = zero && GetChannelSamples (render.GetAt (c))[renderOffset + s] == 0.0f;
        zeroAtEntry.push_back (zero);
        captureChannels = static_cast<int> (capture.GetCount());
        // The mark is added, not assigned, so marks of several clients pile up: two clients leave
        // 2.0 in channel 0 at the chunk's first sample. An empty chunk or an empty channel list
        // has no sample to mark.
        if (render.GetCount() > 0 && count > 0)
            GetChannelSamples (render.GetAt (0))[renderOffset] += 1.0f;
        if (order != nullptr)
            order->push_back (name);
        // The hook runs on the thread that makes the pass, while the pass is still under way. The
        // test for an empty function is needed because calling an empty std::function throws.
        if (during)
            during();
        if (hold)
            gate.Pass();
    }
    void OnAudioStarted() override { ++started; }
    void OnAudioStopped() override { ++stopped; }
    void OnAudioError (const StringT& message) override { errors.push_back (message.GetCString()); }

    std::string name;
    std::vector<std::string>* order;
    std::vector<std::pair<int, int>> chunks;
    std::vector<bool> zeroAtEntry;
    // Stays at -1 until the first call, so that a client never called differs from one called with
    // no capture channels.
    int captureChannels = -1;
    // Atomic because a test may read the counts while another thread reports a start or a stop.
    std::atomic<int> started { 0 }, stopped { 0 };
    std::vector<std::string> errors;
    std::function<void()> during;
    bool hold = false;
    ThreadGate gate;
};

class AudioManagerTest : public FakeAudioTest
{
protected:
    // The defaults name the card that most of the tests add, so a test passes arguments only where
    // the name or the buffer size matters to it.
    static LAudioManager::OpenParameters Parameters (const char* name = "QB17", int bufferSize = 256)
    {
        LAudioManager::OpenParameters p;
        p.deviceID = AlsaId (name);
        p.sampleRate = 48000.0;
        p.bufferSize = bufferSize;
        return p;
    }

    static RCPtrArray<LIBuffer> Capture (int channels, int samples) { return RecordingReceiver::MakeBlock (channels, samples); }

    // Leading empty lines are kept, but the final newline adds no entry: "\n\nA\n" gives two empty
    // strings and then "A". A last line without its newline gives the same result as one with it.
    static std::vector<std::string> Lines (const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in (text);
        for (std::string line; std::getline (in, line);)
            lines.push_back (line);
        return lines;
    }
};

TEST_F (AudioManagerTest, OpenLogsEveryStepInOrder)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    // Starts at a value other than success, so the zero checked below can only have come from
    // Open.
    KZRESULT result = -1;
    const std::string log = CapturedStderrOf ([&] { result = manager->Open (Parameters()); });
    EXPECT_EQ (result, 0);
    // The whole list is compared, so an added, missing or moved line fails the test. Two channels
    // set bits 0 and 1, hence the masks of 3.
    EXPECT_EQ (Lines (log), (std::vector<std::string> {
                                "", "", "Creating audio device: QB17", "Opening device for sample rate: 48000.000000",
                                "Number of capture channels: 2", "Number of render channels: 2", "Actual buffer size:   256",
                                "Capture channel mask: 0x00000003", "Render  channel mask: 0x00000003",
                                "Starting audio streaming...", "Audio streaming start result: 0x00000000" }));
    EXPECT_TRUE (manager->GetDevice()->IsPlaying());
    // The two blocks of silence of the start fill the device's render ring.
    EXPECT_EQ (manager->GetDevice()->GetRenderFill(), 512);

    const std::string closing = CapturedStderrOf ([&] { EXPECT_EQ (manager->Close(), 0); });
    EXPECT_EQ (Lines (closing), (std::vector<std::string> { "", "Stopping audio streaming...", "Audio streaming stopped",
                                                             "Audio device closed" }));
    EXPECT_EQ (manager->GetDevice(), nullptr);
}

// Open can fail at two stages: an unknown name fails when the device is created, a refusing card
// when the device is opened. Both return the same code, so only the logged text tells the stages
// apart.
TEST_F (AudioManagerTest, OpenFailuresAreLoggedAndReturned)
{
    FakeCardConfig refusing;
    refusing.refuseOpen = true;
    AddCard ("QB17", refusing);
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    // The cast gives the unsigned literal the signed result type; without it the comparison would
    // mix signed and unsigned values.
    std::string log = CapturedStderrOf ([&] { EXPECT_EQ (manager->Open (Parameters ("nope")), static_cast<KZRESULT> (0x80000008)); });
    EXPECT_NE (log.find ("Failed to create audio device: nope\n"), std::string::npos) << log;
    log = CapturedStderrOf ([&] { EXPECT_EQ (manager->Open (Parameters()), static_cast<KZRESULT> (0x80000008)); });
    EXPECT_NE (log.find ("Failed to open device for sample rate: 48000.000000\n"), std::string::npos) << log;
    EXPECT_NE (manager->GetDevice(), nullptr); // kept until the next Open or Close
    manager->Close();
    EXPECT_EQ (manager->GetDevice(), nullptr);
}

TEST_F (AudioManagerTest, UnlistedBufferSizeBecomesTheDefault)
{
    FakeCardConfig config;
    // 512 is neither the 300 asked for nor the 256 of the other tests, so it can only come from
    // this card's configuration.
    config.defaultBufferSize = 512;
    AddCard ("QB17", config);
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (manager->Open (Parameters ("QB17", 300)), 0); });
    EXPECT_NE (log.find ("Actual buffer size:   512\n"), std::string::npos) << log;
    // The log, the manager and the device must agree on the size in use; a manager still reporting
    // 300 would mislead callers that size their buffers by it.
    EXPECT_EQ (manager->GetBufferSize(), 512);
    EXPECT_EQ (manager->GetDevice()->GetCurrentBufferSize(), 512);
    manager->Close();
}

TEST_F (AudioManagerTest, FortyCaptureChannelsLogTheLowWord)
{
    FakeCardConfig config;
    config.inputs = 40;
    AddCard ("QB17", config);
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (manager->Open (Parameters()), 0); });
    EXPECT_NE (log.find ("Number of capture channels: 40\nNumber of render channels: 2\n"), std::string::npos) << log;
    EXPECT_NE (log.find ("Capture channel mask: 0xFFFFFFFF\n"), std::string::npos) << log;
    // The manager keeps all 40 bits, while the log line shows just the lower 32. The one has to be
    // 64 bits wide before the shift, since shifting a 32-bit int by 40 is undefined.
    EXPECT_EQ (manager->GetCaptureMask(), (std::uint64_t { 1 } << 40) - 1);
    // Counts the inputs the device really has active, so the shortened log line does not mean that
    // fewer channels were opened.
    EXPECT_EQ (Fake ("QB17")->activeIn.countNumberOfSetBits(), 40);
    manager->Close();
}

TEST_F (AudioManagerTest, SecondOpenReplacesTheDevice)
{
    FakeCardConfig wide;
    wide.outputs = 4;
    AddCard ("QB17");
    AddCard ("TN61", wide);
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    ASSERT_EQ (manager->Open (Parameters()), 0);
    // This extra reference keeps the first device alive after the manager has let go of it, so its
    // state can still be asked for below.
    RCPtr<LAudioDevice> first = manager->GetDevice();
    ASSERT_EQ (manager->Open (Parameters ("TN61")), 0);
    EXPECT_NE (manager->GetDevice(), first);
    EXPECT_FALSE (first->IsPlaying());
    EXPECT_FALSE (first->IsOpen());
    // Four outputs give 0xF; a mask left over from the first card, with two outputs, would be 3.
    EXPECT_EQ (manager->GetRenderMask(), 0xFu);
    LAudioManager::OpenParameters p;
    manager->GetOpenParameters (p);
    EXPECT_STREQ (p.deviceID.name.GetCString(), "TN61");
    EXPECT_TRUE (p.reservedFlag1);

    std::vector<std::string> order;
    RCPtr<TestClient> client (new TestClient ("A", &order));
    manager->AddClient (client);
    // The pass is called directly on the test's thread, with no device callback involved. 256
    // frames are one buffer, so the client sees exactly one chunk.
    manager->RenderSamples (0, 256, Capture (2, 256));
    ASSERT_EQ (client->chunks.size(), 1u);
    EXPECT_EQ (client->captureChannels, 2);
    manager->Close();
}

TEST_F (AudioManagerTest, RenderPassChunksZeroesAndCallsClientsInOrder)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    ASSERT_EQ (manager->Open (Parameters()), 0);
    std::vector<std::string> order;
    RCPtr<TestClient> a (new TestClient ("A", &order));
    RCPtr<TestClient> b (new TestClient ("B", &order));
    EXPECT_EQ (manager->AddClient (a), 0);
    EXPECT_EQ (manager->AddClient (b), 0);
    // Adding a client twice returns 1, not a negative error, and the list stays as it was: A still
    // gets one call per chunk below.
    EXPECT_EQ (manager->AddClient (a), 1);

    // The device's ring is full (two blocks of start-up silence), so every
    // chunk is a short write.
    const std::string log = CapturedStderrOf ([&] { manager->RenderSamples (0, 3 * 256 + 10, Capture (2, 4 * 256)); });
    // 3 * 256 + 10 = 778 frames are cut at the buffer size of 256: three full chunks at 0, 256 and
    // 512, then the 10 frames left at 768.
    const std::vector<std::pair<int, int>> chunks { { 0, 256 }, { 256, 256 }, { 512, 256 }, { 768, 10 } };
    EXPECT_EQ (a->chunks, chunks);
    EXPECT_EQ (b->chunks, chunks);
    // B sees A's mark within a chunk; each chunk starts from zeros again.
    EXPECT_EQ (a->zeroAtEntry, (std::vector<bool> { true, true, true, true }));
    EXPECT_EQ (b->zeroAtEntry, (std::vector<bool> { false, false, false, false }));
    // The clients take turns within each chunk; A does not run through all four chunks before B
    // begins.
    EXPECT_EQ (order, (std::vector<std::string> { "A", "B", "A", "B", "A", "B", "A", "B" }));
    EXPECT_EQ (Lines (log), (std::vector<std::string> {
                                "RenderSamples: requested=256, rendered=0", "RenderSamples: requested=256, rendered=0",
                                "RenderSamples: requested=256, rendered=0", "RenderSamples: requested=10, rendered=0" }));

    EXPECT_EQ (manager->RemoveClient (a), 0);
    EXPECT_EQ (manager->RemoveClient (a), 1);
    manager->Close();
}

TEST_F (AudioManagerTest, RegistrationWaitsForTheRenderPass)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    ASSERT_EQ (manager->Open (Parameters()), 0);
    RCPtr<TestClient> a (new TestClient ("A", nullptr));
    RCPtr<TestClient> late (new TestClient ("late", nullptr));
    manager->AddClient (a);
    std::atomic<bool> added { false };
    std::thread other;
    a->during = [&] {
        // The hook runs for both chunks but may start the thread only once: assigning to a
        // std::thread that is still joinable ends the program.
        if (other.joinable())
            return;
        other = std::thread ([&] {
            manager->AddClient (late);
            added = true;
        });
        // Gives the other thread time to reach AddClient and block there. If it is slow to start,
        // the flag is still false, so the wait cannot cause a false failure.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (added.load()); // the pass holds the manager's mutex
    };
    // Two chunks matter here. If the mutex were released between them, the waiting client could
    // slip in and receive the second chunk, and its list would not be empty.
    manager->RenderSamples (0, 2 * 256, Capture (2, 2 * 256));
    // The join must come before the flag and the late client are examined, because the other
    // thread gets past AddClient only once the pass has ended.
    other.join();
    EXPECT_TRUE (added.load());
    EXPECT_TRUE (late->chunks.empty()); // registered after the pass
    manager->Close();
}

TEST_F (AudioManagerTest, ClientMayUnregisterItselfDuringThePass)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    ASSERT_EQ (manager->Open (Parameters()), 0);
    std::vector<std::string> order;
    RCPtr<TestClient> a (new TestClient ("A", &order));
    RCPtr<TestClient> b (new TestClient ("B", &order));
    manager->AddClient (a);
    manager->AddClient (b);
    // RemoveClient is called on the very thread that holds the manager's mutex for the pass, so
    // that thread must be able to lock it again. The client list also shrinks while it is being
    // walked, and B must not be skipped for it.
    a->during = [&] { manager->RemoveClient (a); };
    manager->RenderSamples (0, 2 * 256, Capture (2, 2 * 256));
    // In the first chunk A removes itself and B is still called; the second chunk reaches B alone.
    EXPECT_EQ (order, (std::vector<std::string> { "A", "B", "B" }));
    manager->Close();
}

TEST_F (AudioManagerTest, LateCounterLogsOneToSixteenThenEverySixteenth)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    ASSERT_EQ (manager->Open (Parameters()), 0);
    // The audio thread only counts ...
    const std::string onAudioThread = CapturedStderrOf ([&] {
        for (int i = 0; i < 40; ++i)
            manager->OnRenderDataLate (256);
    });
    EXPECT_EQ (onAudioThread, "");
    EXPECT_EQ (manager->GetRenderLateCount(), 40);
    // ... and the next render pass writes the lines.
    const std::string onDelivery = CapturedStderrOf ([&] { manager->RenderSamples (0, 0, Capture (2, 256)); });
    std::vector<std::string> expected;
    // 40 late reports give 17 lines: the counts 1 to 16 and then 32. The next multiple of 16 is
    // 48, which has not been reached yet.
    for (int n : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32 })
        expected.push_back ("Render data late counter: " + std::to_string (n));
    EXPECT_EQ (Lines (onDelivery), expected);
    // Up to 48 only the 48th is new.
    const std::string more = CapturedStderrOf ([&] {
        // Nine more reports take the count from 40 to 49, one past 48. The earlier lines must not
        // come again, so the manager has to remember how far it has logged.
        for (int i = 0; i < 9; ++i)
            manager->OnRenderDataLate (256);
        manager->RenderSamples (0, 0, Capture (2, 256));
    });
    EXPECT_EQ (Lines (more), (std::vector<std::string> { "Render data late counter: 48" }));
    manager->Close();
}

TEST_F (AudioManagerTest, LateDataWhileStreamingIsLoggedByTheDeliveryThread)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    RCPtr<TestClient> client (new TestClient ("A", nullptr));
    // Registered before Open, so that the client is already there to be told of the start.
    manager->AddClient (client);
    ASSERT_EQ (manager->Open (Parameters()), 0);
    EXPECT_EQ (client->started.load(), 1);
    client->hold = true;
    client->gate.Close();
    FakeJuceDevice* fake = Fake ("QB17");
    const std::string whileHeld = CapturedStderrOf ([&] {
        fake->PumpOne();
        // The delivery thread must be held in the client before more blocks are pumped, or it
        // could refill the render ring and nothing would be late. A failed ASSERT here leaves only
        // the lambda, not the test.
        ASSERT_TRUE (client->gate.WaitUntilHolding());
        fake->Pump (3); // two blocks of silence play, then the ring runs dry
    });
    EXPECT_EQ (whileHeld, "");
    // Four callbacks in all, one before the hold was confirmed and three after, less the two
    // covered by silence, leave two that found no data.
    EXPECT_EQ (manager->GetRenderLateCount(), 2);
    const std::string released = CapturedStderrOf ([&] {
        // Cleared before the gate opens, so that the thread does not stop at the gate again on its
        // next block.
        client->hold = false;
        client->gate.Open();
        // Waits until the delivery thread has read up to the last captured block; only then are
        // its lines sure to be in the captured text.
        ASSERT_TRUE (Eventually ([&] {
            return manager->GetDevice()->GetCaptureReadCount() == manager->GetDevice()->GetCaptureWriteCount();
        }));
    });
    EXPECT_NE (released.find ("Render data late counter: 1\nRender data late counter: 2\n"), std::string::npos) << released;
    EXPECT_NE (released.find ("Capture overrun: 2 blocks skipped\n"), std::string::npos) << released;
    manager->Close();
    EXPECT_EQ (client->stopped.load(), 1);
}

TEST_F (AudioManagerTest, StartStopAndErrorsReachTheClients)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    RCPtr<TestClient> client (new TestClient ("A", nullptr));
    manager->AddClient (client);
    ASSERT_EQ (manager->Open (Parameters()), 0);
    // The error is raised through the JUCE callback registered with the fake device, the way a
    // real device would report it.
    Fake ("QB17")->callback.load()->audioDeviceError ("overload");
    EXPECT_EQ (client->errors, (std::vector<std::string> { "overload" }));
    // Reopen is seen by the client as one stop and one more start, which makes two starts and one
    // stop before Close.
    ASSERT_EQ (manager->Reopen(), 0);
    EXPECT_EQ (client->started.load(), 2);
    EXPECT_EQ (client->stopped.load(), 1);
    manager->Close();
    EXPECT_EQ (client->stopped.load(), 2);
}

TEST_F (AudioManagerTest, ReleasingAnOpenManagerClosesItsDevice)
{
    AddCard ("QB17");
    RCPtr<LAudioManager> manager = LAudioManager::Create();
    RCPtr<TestClient> client (new TestClient ("A", nullptr));
    manager->AddClient (client);
    ASSERT_EQ (manager->Open (Parameters()), 0);
    // No wait for delivery follows, so blocks may still be on their way to the client when the
    // manager is released.
    Fake ("QB17")->Pump (4);
    // One reference is the test's own and one is the manager's; the count of 1 further down shows
    // that the manager has given its reference back.
    EXPECT_EQ (client->GetRefCount(), 2);
    manager = nullptr; // no Close
    // The manager is gone (its clients released) and so is the card's device.
    EXPECT_EQ (client->GetRefCount(), 1);
    EXPECT_EQ (client->stopped.load(), 1);
    EXPECT_EQ (Fake ("QB17"), nullptr);
}

TEST_F (AudioManagerTest, ChannelMaskOfNumbers)
{
    Array<int> channels;
    for (int c : { 0, 2, 5, 63 })
        channels.Add (c);
    // Channel n sets bit n: 0, 2 and 5 give 0b100101, and 63 sets the top bit, which a 32-bit
    // shift would lose.
    EXPECT_EQ (BuildChannelMask (channels), (std::uint64_t { 1 } << 63) | 0b100101u);
    EXPECT_EQ (BuildChannelMask (Array<int>()), 0u);
}

} // namespace

// The main control between the view tree and the parameter-tree engine:
// receiving changes, suppressing echoes, the hardware check and polling.

#include "VerdictsFixture.h"

#include "Application/ApplicationBaseJuce.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// A wrapped list of items; each item is a packed list given by the caller.
RCPtr<LWrapper<ParamValues>> Batch (const std::vector<Variant>& items)
{
    // Packs pointers to the caller's variants. The vector of items is not changed while they are
    // collected, so the pointers stay valid until SetPackedList has run.
    RCPtr<LWrapper<ParamValues>> batch (new LWrapper<ParamValues>());
    std::vector<const Variant*> pointers;
    for (const Variant& item : items)
        pointers.push_back (&item);
    batch->SetPackedList (pointers.data(), static_cast<std::uint32_t> (pointers.size()));
    return batch;
}

// Builds one item in the order the reception expects: value, id, qualifier. All three parts have
// to be there, even when the qualifier is empty; a list of two is treated as an item without id
// and value.
Variant Item (const Variant& value, std::int32_t id, const Variant& qualifier = Variant())
{
    Variant item;
    const Variant idValue (id);
    const Variant* parts[] = { &value, &idValue, &qualifier };
    item.SetPackedList (parts, 3);
    return item;
}

Variant Text (const char* text)
{
    Variant value;
    value.SetText (text);
    return value;
}

// Calls the handler directly instead of posting to the notification center. The reception is
// finished when this returns, so a test can capture its output and check results without pumping.
void Deliver (const RCPtr<LMainControl>& main, const RCPtr<LRefCountedObject>& payload)
{
    RCPtr<LNotification> notification = LNotification::Create ("NID_PARAM_MODULE_STATE_CHANGE", payload.Get());
    main->OnParamModuleStateChange (RCPtr<LNotificationDistributor> (GetApplicationNotificationCenter()),
                                    ConstRCPtr<LNotification> (notification));
}

// Records which panel published, across panels.
class OrderRecorder : public LNotificationClient
{
public:
    // Both panels are named manualVerificationTest, so the name of the parent is noted:
    // "audioAuxTest" or "xlrGroundLiftTest". A sender that is no control, or has no parent, is
    // noted as "?" and makes the comparison fail instead of the recorder.
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>&) override
    {
        const LControl* control = dynamic_cast<const LControl*> (sender.Get());
        order.push_back (control != nullptr && control->GetParent() != nullptr
                             ? control->GetParent()->GetName().GetCString()
                             : "?");
        return 1;
    }
    void Listen (const RCPtr<LControl>& panel)
    {
        RegisterForNotification (RCPtr<LNotificationDistributor> (panel.Get()), kNewTestModuleTestResultNotification);
    }
    std::vector<std::string> order;
};

// The application with message boxes recorded instead of shown.
class RecordingApp : public LApplicationBaseJuce
{
public:
    explicit RecordingApp (const RCPtr<LControlFactory>& factory) : LApplicationBaseJuce (factory, nullptr, StringT()) {}
    void* GetSettingsFile (int) override { return nullptr; }
    void RequestQuit() override {}
    // Returns at once, so no dialog can hold up the test; the text, caption and flags are kept for
    // comparison.
    int MessageBox (const StringT& text, const StringT& caption, std::uint32_t flags) override
    {
        boxes.push_back ({ text.GetCString(), caption.GetCString(), flags });
        return 0;
    }
    struct Box
    {
        std::string text, caption;
        std::uint32_t flags;
    };
    std::vector<Box> boxes;
};

// Counts deliveries whatever their sender or content. Its count stays unchanged while a
// notification is only queued, which lets a test tell queuing from sending.
class CountingClient : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>&) override
    {
        ++count;
        return 1;
    }
    int count = 0;
};

} // namespace

//==============================================================================
TEST (MainControl, AppliesEveryItemOfAWrappedListInOrder)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    const RCPtr<LMainControl> main = app.Main();
    ASSERT_NE (nullptr, main.Get());
    // Drains what the start-up queued before the recorder listens, so that only the batch shows up
    // in the order.
    app.Pump();
    const RCPtr<OrderRecorder> recorder (new OrderRecorder());
    recorder->Listen (app.Control ("viewDevice/deviceTests/xlrGroundLiftTest/manualVerificationTest"));
    recorder->Listen (app.Control ("viewDevice/deviceTests/audioAuxTest/manualVerificationTest"));

    // The ids run 43, 40, 43: sorting by id would change the order, and merging equal ids would
    // leave two entries instead of three.
    const std::vector<Variant> items = { Item (Variant (std::int8_t (2)), kAuxVerdictId),
                                         Item (Variant (std::int8_t (1)), kGroundLiftVerdictId),
                                         Item (Variant (std::int8_t (2)), kAuxVerdictId) };
    const std::string written = CapturedStderrOf ([&] { Deliver (main, RCPtr<LRefCountedObject> (Batch (items))); });
    EXPECT_EQ ((std::vector<std::string> { "audioAuxTest", "xlrGroundLiftTest", "audioAuxTest" }), recorder->order);
    // Every item found its module, so the reception had nothing to report.
    EXPECT_EQ ("", written);
    recorder->UnregisterFromAllDistributors();
}

TEST (MainControl, ReportsWhatItCannotDeliver)
{
    struct Case
    {
        const char* what;
        std::vector<Variant> items;
        // An empty string here means that no line starting with "MainControl " may be written at
        // all.
        const char* logged;  // a line the reception writes, or ""
        int assertions;      // reports on the way
        const char* assertionFile;
    };
    const Variant notAList (std::int32_t (7));
    // Holds a usable value and the valid id 40 but lacks the qualifier. The log shows id -1 rather
    // than 40, so nothing is taken from an incomplete list.
    Variant twoItems;
    {
        const Variant a (std::int8_t (2)), b (std::int32_t (40));
        const Variant* parts[] = { &a, &b };
        twoItems.SetPackedList (parts, 2);
    }
    // The cases differ in how loudly they fail. Malformed items and empty values are only logged.
    // Id 53 has no owner, which costs one assertion in the module lookup and a log line. For id -8
    // a text is accepted silently while a number asserts in MainControl.cpp, and id -2 with a
    // value is silent.
    const Case cases[] = {
        { "an item that is no list", { notAList }, "MainControl ParamID = -1 arrived without a value (T_NONE): nothing to show yet\n", 0, "" },
        { "a list of two", { twoItems }, "MainControl ParamID = -1 arrived without a value (T_NONE): nothing to show yet\n", 0, "" },
        { "an empty value", { Item (Variant(), kGroundLiftVerdictId) },
          "MainControl ParamID = 40 arrived without a value (T_NONE): nothing to show yet\n", 0, "" },
        { "an id past the tree", { Item (Variant (std::int32_t (9)), 53) },
          "MainControl No Module for Received ParamID = 53, value = 9\n", 1, "RootModuleInterface.h" },
        { "the device text", { Item (Text ("KD31"), -8) }, "", 0, "" },
        { "the device id with a number", { Item (Variant (std::int32_t (3)), -8) }, "", 1, "MainControl.cpp" },
        { "the hardware id with a value", { Item (Variant (std::int32_t (1)), -2) }, "", 0, "" },
    };
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    app.Pump();
    for (const Case& c : cases)
    {
        // Each case is captured separately, as all of them share one application and their reports
        // would otherwise add up.
        const std::string written =
            CapturedStderrOf ([&] { Deliver (app.Main(), RCPtr<LRefCountedObject> (Batch (c.items))); });
        EXPECT_EQ (c.assertions, CountAssertions (written)) << c.what << ": " << written;
        if (c.assertions > 0)
        {
            // The file name tells whether the lookup or the main control itself raised the
            // assertion; the count alone would not.
            EXPECT_TRUE (Contains (written, c.assertionFile)) << c.what << ": " << written;
        }
        if (*c.logged != '\0')
        {
            EXPECT_TRUE (Contains (written, c.logged)) << c.what << ": " << written;
        }
        else
        {
            EXPECT_FALSE (Contains (written, "MainControl ")) << c.what << ": " << written;
        }
    }
    // A payload of another kind is reported.
    const std::string other = CapturedStderrOf ([&] { Deliver (app.Main(), RCPtr<LRefCountedObject> (new LHolder<int>())); });
    // An LHolder<int> is reference counted like the accepted payloads but is neither a wrapped
    // list nor a pair, so its type has to be checked before use.
    EXPECT_EQ (1, CountAssertions (other)) << other;
}

TEST (MainControl, ASinglePairIsDeliveredToItsModule)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    app.Pump();
    // Attached after the pump, so the list holds just the one result this delivery publishes.
    const RCPtr<LResultRecorder> atPanel =
        LResultRecorder::On (app.Control ("viewDevice/deviceTests/xlrGroundLiftTest/manualVerificationTest"));
    // Uses the other accepted payload, a single pair instead of a wrapped list. The engine was
    // never given a value for id 40, so the panel publishes Untested although 1 was delivered.
    Deliver (app.Main(), RCPtr<LRefCountedObject> (new LParamValuePair (DescriptorOf (kGroundLiftVerdictId),
                                                                        Variant (std::int8_t (1)))));
    // The delivered value is not kept: the panel publishes what the engine holds.
    EXPECT_EQ ((std::vector<int> { ITestModule::Untested }), atPanel->results);
    atPanel->UnregisterFromAllDistributors();
}

//==============================================================================
// Echoes

TEST (MainControl, DropsOnlyTheEchoOfTheChangeBeingReceived)
{
    struct Case
    {
        const char* what;
        Variant qualifier; // of the write-back
        bool sent;
    };
    // An echo has to match in id and qualifier. While 43 with an empty qualifier is being
    // received, writing exactly that back is dropped, whereas 43 with qualifier 7 is another
    // parameter and is sent.
    const Case cases[] = {
        { "the same descriptor", Variant(), false },
        { "another qualifier", Variant (std::int32_t (7)), true },
    };
    for (const Case& c : cases)
    {
        VerdictsFixture app;
        DeviceSkinOptions options;
        options.auxPanelClass = LEchoPanel::kClassName;
        ASSERT_NE (nullptr, app.Load (DeviceSkin (options)).Get());
        app.Pump();
        const RCPtr<LEchoPanel> panel = app.ControlAs<LEchoPanel> ("viewDevice/deviceTests/audioAuxTest/manualVerificationTest");
        ASSERT_NE (nullptr, panel.Get());
        panel->echoes.push_back (DescriptorOf (kAuxVerdictId, c.qualifier));
        // The panel writes its echoes from within SetParamValue, so they reach the main control
        // while this reception is still running.
        app.Main()->ApplyReceivedParamValue (DescriptorOf (kAuxVerdictId), Variant (std::int8_t (2)));
        // Cleared before pumping: a change delivered to the panel by the pump would make it write
        // again, this time for another reception.
        panel->echoes.clear();
        bool sent = false;
        // The offline engine hands values that were set back as changes, so a write that got
        // through appears here under its own key.
        for (const Delivered& delivered : app.Pump())
            if (delivered.Pair() != nullptr && delivered.Pair()->GetKey() == DescriptorOf (kAuxVerdictId, c.qualifier))
                sent = true;
        EXPECT_EQ (c.sent, sent) << c.what;
        if (c.qualifier.IsEmpty())
        {
            // Nothing was ever set for the dropped echo, and Verdict reads an unset value as 0.
            EXPECT_EQ (0, app.Verdict (kAuxVerdictId)) << c.what;
        }
    }
}

TEST (MainControl, TheSameWriteAfterTheReceptionIsSent)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    app.Pump();
    const RCPtr<LMainControl> main = app.Main();
    main->ApplyReceivedParamValue (DescriptorOf (kAuxVerdictId), Variant (std::int8_t (2)));
    // Receiving a value does not write it to the engine, so the parameter still reads as never
    // set.
    EXPECT_EQ (0, app.Verdict (kAuxVerdictId));
    // Same descriptor and same value as just received, but the reception has returned. Suppression
    // that outlasted it would swallow a genuine change here.
    main->OnValueChangedInternal (DescriptorOf (kAuxVerdictId), Variant (std::int8_t (2)), 1);
    // Read without a pump: the engine holds the value as soon as the write returns.
    EXPECT_EQ (2, app.Verdict (kAuxVerdictId));
}

TEST (MainControl, WritesFromAnotherThreadAreNeverTakenForEchoes)
{
    VerdictsFixture app;
    DeviceSkinOptions options;
    options.auxPanelClass = LEchoPanel::kClassName;
    ASSERT_NE (nullptr, app.Load (DeviceSkin (options)).Get());
    app.Pump();
    const RCPtr<LMainControl> main = app.Main();
    const RCPtr<LEchoPanel> panel = app.ControlAs<LEchoPanel> ("viewDevice/deviceTests/audioAuxTest/manualVerificationTest");
    ASSERT_NE (nullptr, panel.Get());
    // The same descriptor written from another thread while it is being received.
    panel->during = [&] {
        // The thread is joined inside the callback, so its write falls entirely within the
        // reception and the outcome does not depend on timing. If the main control held a lock
        // during delivery that the write also needs, the join would never return.
        std::thread other ([&] { main->OnValueChangedInternal (DescriptorOf (kAuxVerdictId), Variant (std::int8_t (1)), 1); });
        other.join();
    };
    main->ApplyReceivedParamValue (DescriptorOf (kAuxVerdictId), Variant (std::int8_t (2)));
    // The callback refers to a local of this test and must not run again for a later delivery.
    panel->during = nullptr;
    // The engine holds 1 from the other thread, not the received 2. Recognising echoes by
    // descriptor alone, without regard to the thread, would have left it at 0.
    EXPECT_EQ (1, app.Verdict (kAuxVerdictId));
}

TEST (MainControl, WritesFromAnotherThreadRunBesideReceptions)
{
    VerdictsFixture app;
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    app.Pump();
    const RCPtr<LMainControl> main = app.Main();
    constexpr int kRounds = 300;
    std::atomic<int> writes { 0 };
    // The thread writes id 40 while the main thread receives id 43. Neither is an echo of the
    // other, so each of the 300 writes has to go through.
    std::thread midi ([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            main->OnValueChangedInternal (DescriptorOf (kGroundLiftVerdictId), Variant (std::int8_t (i % 3)), 1);
            ++writes;
        }
    });
    for (int i = 0; i < kRounds; ++i)
    {
        main->ApplyReceivedParamValue (DescriptorOf (kAuxVerdictId), Variant (std::int8_t (i % 3)));
        // Pumps at rounds 0, 50, 100 and so on up to 250, with a single pass each time, because
        // the other thread keeps filling the queue meanwhile.
        if (i % 50 == 0)
            app.PumpOnce();
    }
    // Joined before the final pump, so that no write can arrive after the queue was drained.
    midi.join();
    app.Pump();
    EXPECT_EQ (kRounds, writes.load());
    // Every write reached the engine: the last one is the value it holds.
    EXPECT_EQ ((kRounds - 1) % 3, app.Verdict (kGroundLiftVerdictId));
}

//==============================================================================
// Start-up and the hardware check

TEST (MainControl, AnEmptyHardwareValueWithAFailingDeviceListEndsTheApplication)
{
    VerdictsFixture app;
    // The texts the application ships, under the test factory's name.
    ASSERT_NE (nullptr, app.Load (DeviceSkin(), "mainControl", ShippedStrings()).Get());
    app.Pump();
    Array<Variant> devices;
    // A precondition: the hardware check asks for the device list, and only a failing list leads
    // to the message and the exit.
    ASSERT_LT (app.engine.engine->GetDeviceList (devices), 0) << "the offline engine finds no device list";

    RCPtr<RecordingApp> shell (new RecordingApp (app.ui->app.services.factory));
    RCPtr<CountingClient> exits (new CountingClient());
    exits->RegisterForNotification (RCPtr<LNotificationDistributor> (GetApplicationNotificationCenter()), "NID_APP_EXIT_REQ");
    const RCPtr<LMainControl> main = app.Main();
    const ParamDescriptor hardware = DescriptorOf (LMainControl::kHardwareConfigurationId);

    // Sent first as a counter-check, since only an empty value may start the hardware test.
    main->ApplyReceivedParamValue (hardware, Variant (std::int32_t (1)));
    app.Pump();
    EXPECT_TRUE (shell->boxes.empty()) << "a value that is not empty tests nothing";
    EXPECT_EQ (0, exits->count);

    main->ApplyReceivedParamValue (hardware, Variant());
    // Fatal if it fails, because the lines below index the first box.
    ASSERT_EQ (1u, shell->boxes.size());
    EXPECT_EQ (ShippedText ("HARDWARE_CONFIG_ERROR_MESSAGE"), shell->boxes[0].text);
    EXPECT_EQ (ShippedText ("HARDWARE_CONFIG_ERROR_TITLE"), shell->boxes[0].caption);
    // Equality alone would also hold if the shipped entry and the shown text were both empty.
    EXPECT_FALSE (shell->boxes[0].text.empty());
    EXPECT_FALSE (shell->boxes[0].caption.empty());
    EXPECT_EQ (16u, shell->boxes[0].flags);
    EXPECT_EQ (0, exits->count) << "queued, not sent";
    // The exit request is delivered only by this pump, after the message box has returned.
    app.Pump();
    EXPECT_EQ (1, exits->count);
    exits->UnregisterFromAllDistributors();
    // The shell is ended and released while the fixture's control factory, which it was given,
    // still exists.
    shell->OnExit();
    shell = nullptr;
}

TEST (MainControl, TurnsDeviceListPollingOnAtStartAndOnEachSkinChange)
{
    VerdictsFixture app (VerdictsFixture::Library::standIn);
    LRootModuleEngine& engine = *app.engine.engine;
    // The worker has to be idle before Load; otherwise finding it running afterwards would prove
    // nothing.
    ASSERT_FALSE (engine.IsWorkerRunning());
    ASSERT_NE (nullptr, app.Load (DeviceSkin()).Get());
    EXPECT_TRUE (engine.IsWorkerRunning());

    ASSERT_EQ (0, engine.EnableDeviceListPolling (false));
    // The worker stops some time after polling is switched off. Without this wait the last check
    // could be met by the old worker still winding down.
    ASSERT_TRUE (WaitUntil ([&] { return ! engine.IsWorkerRunning(); }));
    // A changed top-level rectangle is what a skin change looks like to the main control, and it
    // has to switch polling on again.
    EXPECT_EQ (0, app.Main()->OnTopLevelRectChanged (RectT<double> (0, 0, 10, 10)));
    EXPECT_TRUE (engine.IsWorkerRunning());
}

TEST (MainControl, IsCreatedWithoutADeviceView)
{
    struct Case
    {
        const char* what;
        std::string name, className;
    };
    // Two ways to have no device: no child of the expected name, or a child of that name which
    // does not implement IDevice. Both end in the same message.
    const Case cases[] = {
        { "missing", "otherView", LTestDeviceView::kClassName },
        { "not a device", "viewDevice", "Framework.Panel" },
    };
    for (const Case& c : cases)
    {
        VerdictsFixture app;
        DeviceSkinOptions options;
        options.deviceViewName = c.name;
        options.deviceViewClass = c.className;
        // Load would throw again whatever escapes the creation, so getting a control back shows
        // that the main control handled the error itself and only logged it.
        const RCPtr<LControl> top = app.Load (DeviceSkin (options));
        ASSERT_NE (nullptr, top.Get()) << c.what;
        const RCPtr<LMainControl> main = app.Main();
        ASSERT_NE (nullptr, main.Get()) << c.what;
        EXPECT_TRUE (Contains (app.written, "Runtime Error : Null Pointer : LMainControl couldn't find viewDevice"))
            << c.what << ": " << app.written;
        EXPECT_TRUE (Contains (app.written, "JUCE Assertion failure in MainControl.cpp:"))
            << c.what << ": " << app.written;
        EXPECT_EQ (nullptr, main->GetDevice().Get()) << c.what;
        EXPECT_EQ (nullptr, main->GetDeviceView().Get()) << c.what;
        // Without a device module nothing owns an id.
        std::string written = CapturedStderrOf ([&] {
            main->ApplyReceivedParamValue (DescriptorOf (kAuxVerdictId), Variant (std::int8_t (2)));
        });
        // Id 43 belongs to the audio view in this skin too, but it is reached only through the
        // device, so the lookup finds no owner.
        EXPECT_TRUE (Contains (written, "MainControl No Module for Received ParamID = 43, value = 2")) << written;
    }
}

TEST (MainControl, HoldsItsOptionalPanelsAndOffersNoCommunicationInterface)
{
    VerdictsFixture app;
    const std::string extra = Box ("viewStatus", 0, 0, 10, 10, "", "", "Framework.Panel")
                              + Box ("panelDeviceSelector", 0, 0, 10, 10, "", "", "Framework.Panel");
    std::string skin = DeviceSkin();
    // Placed before the last closing tag, which is that of mainControl, so the two panels become
    // its direct children.
    skin.insert (skin.rfind ("</SubControl>"), extra);
    ASSERT_NE (nullptr, app.Load (skin).Get());
    const RCPtr<LMainControl> main = app.Main();
    EXPECT_EQ (app.Control ("viewStatus").Get(), main->GetStatusPanel().Get());
    EXPECT_EQ (app.Control ("panelDeviceSelector").Get(), main->GetDeviceSelectorPanel().Get());
    // Stays null even though the fixture's engine is running, so callers cannot reach the device
    // through the main control.
    EXPECT_EQ (nullptr, main->GetDeviceCommunicationInterface().Get());
    // Cast to IDevice so that both pointers refer to the same base; the address of the control
    // itself may differ.
    EXPECT_EQ (dynamic_cast<IDevice*> (app.Control ("viewDevice").Get()), main->GetDevice().Get());
    EXPECT_EQ ("", app.written);
}

/*
 * Builds skins as text, loads them into a root window and drives the resulting MIDI pages with fed
 * bytes, focus moves, keys and mouse clicks. The string helpers describe the content of the three
 * pages, which one fixture lays side by side under a main control and the other nests in the tabs
 * of a device view. Loading creates the application services, registers the control classes and
 * then builds the tree, in that order, because the skin names its controls by class. Output
 * captured from stderr during loading is kept for assertion counts and failure messages.
 */
#include "MidiLabelsFixture.h"

#include "DevicePagesHelpers.h"
#include "DeviceView.h"
#include "TestAppCommon/MidiTestSequenceView.h"
#include "UITestsView.h"

using namespace KZ;
using namespace KZTest;

namespace
{

constexpr const char* kSwitchPage = "TestApp.UI.SwitchTestView";
constexpr const char* kEncoderPage = "TestApp.UI.EncoderView";
constexpr const char* kPotPage = "TestApp.UI.PotTestView";

// The index is zero-based and the name one-based with two digits, so 0 gives footSwitch01, 8 gives
// footSwitch09 and 9 gives footSwitch10. The padding test is i < 9 because the printed number is i
// + 1.
std::string FootSwitchName (int i) { return std::string ("footSwitch") + (i < 9 ? "0" : "") + std::to_string (i + 1); }

// The foot switches sit inside footSwitchGroup, while the push encoder and the monitor are direct
// children of the page. Paths to a foot switch therefore have one more step than paths to the
// other two.
std::string SwitchPageContents()
{
    std::string group;
    // Two rows of six: switch index 7 lands at x = (7 % 6) * 62 = 62 and y = (7 / 6) * 32 = 32.
    for (int i = 0; i < 12; ++i)
        group += LabelOf (kButtonClass, FootSwitchName (i), (i % 6) * 62, (i / 6) * 32);
    return LabelOf (kButtonClass, "pushEncoder", 0, 70)
           + Placed ("Framework.Panel", "footSwitchGroup", "LL", 0, 0, 380, 66, "", group)
           + MonitorOf (kMonitorClass, 0, 110, 100, "");
}
// The encoder label is given a child from ArrowChild, which the switch and pot labels do without.
std::string EncoderPageContents()
{
    return LabelOf (kEncoderClass, "encoder1", 0, 0, "", ArrowChild()) + MonitorOf (kMonitorClass, 0, 110, 100, "");
}
std::string PotPageContents()
{
    return LabelOf (kPotClass, "potExpressionPedal", 0, 0) + LabelOf (kPotClass, "potMaster", 70, 0)
           + LabelOf (kPotClass, "potPhones", 140, 0) + MonitorOf (kMonitorClass, 0, 110, 100, "");
}

// mainControl / viewDevice / uiTests / {switches, encoders, pots} with the
// real MIDI pages.
std::string MidiPagesSkin()
{
    // The pages are 400 wide and placed at 0, 400 and 800, which fills the 1200 of the enclosing
    // controls without overlap between pages.
    auto page = [] (const char* className, const char* name, int x, const std::string& inner) {
        return Placed (className, name, "LL", x, 0, 400, 300, "", inner);
    };
    // The small panel "elsewhere" is a sibling of the pages and not a child of one, so giving it
    // the focus takes the focus out of whichever page had it.
    const std::string ui = page (kSwitchPage, "switches", 0, SwitchPageContents())
                           + page (kEncoderPage, "encoders", 400, EncoderPageContents())
                           + page (kPotPage, "pots", 800, PotPageContents())
                           + Placed ("Framework.Panel", "elsewhere", "LL", 0, 290, 10, 10);
    return Placed ("TestApp.MainControl", "mainControl", "LL", 0, 0, 1200, 300, "",
                   Placed (LTestMidiDeviceView::kClassName, "viewDevice", "LL", 0, 0, 1200, 300, "",
                           Placed (LTestUITestsView::kClassName, "uiTests", "LL", 0, 0, 1200, 300, "", ui)));
}

// The page pointers are filled by LoadPages and not by the constructor, so a test calls that first
// and asserts the pointers before it uses them.
class MidiPagesTest : public MidiLabelsFixture, public testing::Test
{
protected:
    // Builds the application, loads the tree under mainControl and looks up the three pages. A
    // page that could not be found shows up as a null pointer in the tests, with the captured
    // output as the explanation.
    void LoadPages()
    {
        app.reset (new ControlFixture (StandardSkinOf (MidiPagesSkin()), "<S/>"));
        // The factory belongs to the services of the fixture created just above, so nothing can be
        // registered before app is set.
        LControlFactory& factory = *app->services.factory;
        RegisterApplicationClasses (factory);
        factory.RegisterClass (LLabel::kClassName, &ControlCreator<LLabel>);
        factory.RegisterClass (LListBox::kClassName, &ControlCreator<LListBox>);
        factory.RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        factory.RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
        factory.RegisterClass (LTestMidiDeviceView::kClassName, &ControlCreator<LTestMidiDeviceView>);
        factory.RegisterClass (LTestUITestsView::kClassName, &ControlCreator<LTestUITestsView>);
        // The skin text uses the same class constants, so registering the counted labels and the
        // test monitor under these names is what makes the tree consist of types the tests can
        // query.
        factory.RegisterClass (kButtonClass, &ControlCreator<LCountedButton>);
        factory.RegisterClass (kEncoderClass, &ControlCreator<LCountedEncoder>);
        factory.RegisterClass (kPotClass, &ControlCreator<LCountedPot>);
        factory.RegisterClass (kMonitorClass, &ControlCreator<LTestMonitor>);
        root = new LRootWindow (nullptr, &window);
        // The load runs inside the capture so that assertions raised while the pages bind their
        // labels end up in written, where a test can count them.
        written = CapturedStderrOf ([&] { root->LoadControl ("mainControl"); });
        Pump();
        switches = ControlAs<LSwitchesTestView> ("switches");
        encoders = ControlAs<LEncodersTestView> ("encoders");
        pots = ControlAs<LPotsTestView> ("pots");
    }

    // Takes the zero-based index, so Switch (0) is footSwitch01. The cast in ControlAs also checks
    // that the skin really produced the counted type.
    RCPtr<LCountedButton> Switch (int i) { return ControlAs<LCountedButton> ("switches/footSwitchGroup/" + FootSwitchName (i)); }
    RCPtr<LTestMonitor> Monitor (const std::string& page) { return ControlAs<LTestMonitor> (page + "/midiMonitor"); }
    // This path starts at viewDevice, unlike the ControlAs paths here, which start at the page's
    // own name.
    void FocusElsewhere() { Control ("viewDevice/uiTests/elsewhere")->SetFocus (true); }

    RCPtr<LSwitchesTestView> switches;
    RCPtr<LEncodersTestView> encoders;
    RCPtr<LPotsTestView> pots;
};

// Sets the id alone and leaves the other fields at their defaults. That is enough for the tests
// below, which address a status by its id.
ParamDescriptor DescriptorOfId (std::uint32_t id)
{
    ParamDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

// Copies the prefixes into plain vectors, so one comparison covers order, duplicates and count
// together.
std::vector<MidiBytes> PrefixesOf (const LIMidiFilterByIncludePrefixList& filter)
{
    Array<MidiMessage> prefixes;
    filter.GetPrefixes (prefixes);
    std::vector<MidiBytes> out;
    for (std::uint32_t i = 0; i < prefixes.GetCount(); ++i)
        out.push_back (BytesOf (prefixes.GetAtConst (i)));
    return out;
}

// Offers the complete message to the filter, not just its status byte, so the bytes after the
// status take part in the prefix match.
bool Accepts (const LIMidiFilterByIncludePrefixList& filter, const MidiBytes& bytes)
{
    MidiMessage message = Message (bytes);
    return filter.Accept (message.GetData(), message.GetCount());
}

TEST_F (MidiPagesTest, EveryTableRowBindsALabelAndTheFiltersTakeTheirPrefixes)
{
    LoadPages();
    ASSERT_NE (nullptr, switches.Get()) << written;
    ASSERT_NE (nullptr, encoders.Get());
    ASSERT_NE (nullptr, pots.Get());
    // 13 is the push encoder plus the 12 foot switches.
    EXPECT_EQ (13u, switches->GetChildModules().GetCount());
    EXPECT_EQ (1u, encoders->GetChildModules().GetCount());
    EXPECT_EQ (3u, pots->GetChildModules().GetCount());
    EXPECT_EQ (0, CountAssertions (written)) << written;

    // The push encoder's note 0x0E comes first, then notes 0 to 11, each prefix twice. Press and
    // release are both Note On messages, so they share a prefix, and the filter keeps the
    // duplicate: 2 + 12 * 2 = 26 entries.
    std::vector<MidiBytes> switchPrefixes { { 0x90, 0x0E }, { 0x90, 0x0E } };
    for (int i = 0; i < 12; ++i)
    {
        switchPrefixes.push_back ({ 0x90, static_cast<std::uint8_t> (i) });
        switchPrefixes.push_back ({ 0x90, static_cast<std::uint8_t> (i) });
    }
    EXPECT_EQ (switchPrefixes, PrefixesOf (*switches->GetMidiFilter()));
    // The encoder page filters on the status byte alone, which lets through any controller number
    // on that channel. The pot page below names its three controllers.
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0 } }), PrefixesOf (*encoders->GetMidiFilter()));
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x11 }, { 0xB0, 0x12 }, { 0xB0, 0x13 } }), PrefixesOf (*pots->GetMidiFilter()));

    // A release sent as Note Off does not pass the switch page's filter; as a
    // Note On of velocity 0 it does.
    EXPECT_FALSE (Accepts (*switches->GetMidiFilter(), { 0x80, 0x00, 0x00 }));
    // The prefix 0x90, 0x00 says nothing about the velocity, so a press and a release of the first
    // foot switch match it alike.
    EXPECT_TRUE (Accepts (*switches->GetMidiFilter(), { 0x90, 0x00, 0x00 }));

    // The tree reaches the labels through the page: index and beyond.
    EXPECT_EQ (static_cast<IMidiCommunicatingTestModule*> (Switch (0).Get()),
               switches->GetMidiCommunicatingTestModule (1).Get());
    // Index 0 is the push encoder and 1 to 12 are the foot switches, so 13 is the first index past
    // the end and must yield null instead of reading outside the table.
    EXPECT_EQ (nullptr, switches->GetMidiCommunicatingTestModule (13).Get());
    EXPECT_EQ (static_cast<IMidiMonitor*> (Monitor ("switches").Get()), switches->GetMidiMonitor().Get());
}

TEST_F (MidiPagesTest, AFootSwitchPassesOnPressThenReleaseAndAnotherPressFailsTheHeldOne)
{
    LoadPages();
    ASSERT_NE (nullptr, switches.Get()) << written;
    // The labels take MIDI input while their page has the focus, so the focus has to come before
    // the first message is fed.
    switches->SetFocus (true);
    ASSERT_TRUE (Switch (0)->IsMidiInputEnabled());
    // A velocity above zero is the press and moves the label to Testing. The same note with
    // velocity 0 is the release and completes the test.
    ASSERT_TRUE (Feed (*Switch (0), { { 0x90, 0x00, 0x7F } }));
    EXPECT_EQ (ITestModule::Testing, Switch (0)->GetTestResult());
    ASSERT_TRUE (Feed (*Switch (0), { { 0x90, 0x00, 0x00 } }));
    EXPECT_EQ (ITestModule::Passed, Switch (0)->GetTestResult());
    // The result has also been stored under id 1, the id of foot switch 1, where 2 means Passed.
    EXPECT_EQ (2, Result (1));

    // Switch 2 held, then switch 3 pressed: switch 2 fails.
    ASSERT_TRUE (Feed (*Switch (1), { { 0x90, 0x01, 0x7F } }));
    EXPECT_EQ (ITestModule::Testing, Switch (1)->GetTestResult());
    // The message carries note 2 but goes to the label for note 1, which is still waiting for its
    // release. A different note in that state counts as a wrong switch.
    ASSERT_TRUE (Feed (*Switch (1), { { 0x90, 0x02, 0x7F } }));
    EXPECT_EQ (ITestModule::Failed, Switch (1)->GetTestResult());
    EXPECT_EQ (ITestModule::Passed, Switch (0)->GetTestResult()) << "a passed switch ignores the rest";
    // One failed label is enough to fail the page, even though another has passed and most have
    // not been tested.
    EXPECT_EQ (ITestModule::Failed, switches->GetTestResult());
}

TEST_F (MidiPagesTest, FocusTurnsInputsOutputsAndTheMonitorOnAndLeavingTurnsThemOff)
{
    LoadPages();
    ASSERT_NE (nullptr, switches.Get()) << written;
    // Output messages: the push encoder's state 0 and 1, switch 1's state 1.
    const RCPtr<LCountedButton> push = ControlAs<LCountedButton> ("switches/pushEncoder");
    // The first argument is the state the message belongs to. The last byte differs between the
    // two states, so the bytes received later tell which state was sent.
    push->AddMidiOutMessage (0, Message ({ 0xB0, 0x50, 0x00 }));
    push->AddMidiOutMessage (1, Message ({ 0xB0, 0x50, 0x7F }));
    Switch (0)->AddMidiOutMessage (0, Message ({ 0xB0, 0x51, 0x00 }));
    Switch (0)->AddMidiOutMessage (1, Message ({ 0xB0, 0x51, 0x7F }));
    Switch (1)->AddMidiOutMessage (0, Message ({ 0xB0, 0x52, 0x00 }));
    Switch (1)->AddMidiOutMessage (1, Message ({ 0xB0, 0x52, 0x7F }));
    // Switch 1 passed, switch 2 failed, the push encoder untested.
    const RCPtr<LMainControl> main (dynamic_cast<LMainControl*> (root->GetRootControl().Get()));
    ASSERT_NE (nullptr, main.Get());
    // The results come in as parameter changes through the main control, 2 for Passed and 1 for
    // Failed, so the labels get them without any MIDI input.
    main->OnValueChangedInternal (DescriptorOfId (1), Variant (std::int8_t (2)), 2);
    main->OnValueChangedInternal (DescriptorOfId (2), Variant (std::int8_t (1)), 2);
    Pump();
    ASSERT_EQ (ITestModule::Passed, Switch (0)->GetTestResult());
    // The page must be out of focus first, otherwise the SetFocus below would be no change and
    // nothing would be sent.
    FocusElsewhere();
    EXPECT_FALSE (Switch (0)->IsMidiInputEnabled());
    EXPECT_FALSE (Monitor ("switches")->IsListening());

    // Clearing here makes the count below refer to this one focus change.
    bus.ClearReceived();
    switches->SetFocus (true);
    // Two messages are expected: state 0 of the untested push encoder and state 1 of the passed
    // switch. The failed switch contributes none.
    ASSERT_TRUE (WaitUntil ([&] { return Received().size() >= 2; }));
    const std::vector<MidiBytes> sent = Received();
    EXPECT_NE (sent.end(), std::find (sent.begin(), sent.end(), MidiBytes { 0xB0, 0x50, 0x00 }));
    EXPECT_NE (sent.end(), std::find (sent.begin(), sent.end(), MidiBytes { 0xB0, 0x51, 0x7F }));
    EXPECT_EQ (sent.end(), std::find (sent.begin(), sent.end(), MidiBytes { 0xB0, 0x52, 0x00 })) << "failed: nothing";
    EXPECT_EQ (sent.end(), std::find (sent.begin(), sent.end(), MidiBytes { 0xB0, 0x52, 0x7F })) << "failed: nothing";
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE (Switch (i)->IsMidiInputEnabled()) << i;
    // Compares pointers: the client must hold the page's own filter object, not one with equal
    // prefixes.
    EXPECT_EQ (switches->GetMidiFilter().Get(), switches->GetMidiClient()->GetMessageFilter().Get());
    EXPECT_TRUE (Monitor ("switches")->IsListening());

    bus.ClearReceived();
    FocusElsewhere();
    EXPECT_FALSE (Switch (0)->IsMidiInputEnabled());
    EXPECT_FALSE (Monitor ("switches")->IsListening());
    // Leaving sends state 0 for all three labels, the failed one included, so this wait needs
    // three messages where entering needed two.
    ASSERT_TRUE (WaitUntil ([&] { return Received().size() >= 3; }));
    const std::vector<MidiBytes> off = Received();
    // The order of arrival is left open; each message just has to be present.
    for (const MidiBytes& bytes : { MidiBytes { 0xB0, 0x50, 0x00 }, MidiBytes { 0xB0, 0x51, 0x00 }, MidiBytes { 0xB0, 0x52, 0x00 } })
        EXPECT_NE (off.end(), std::find (off.begin(), off.end(), bytes));
    // The results stay.
    EXPECT_EQ (ITestModule::Passed, Switch (0)->GetTestResult());
}

TEST_F (MidiPagesTest, TheSwitchPageKeepsEnterAndCtrlTabAndTurnsTabIntoCtrlTab)
{
    LoadPages();
    ASSERT_NE (nullptr, switches.Get()) << written;
    const KeyCode enter = KeyCode::VirtualKey (VKEY_RETURN);
    const KeyCode ctrlTab = KeyCode::VirtualKey (VKEY_TAB, KeyCode::kFlagCtrl);
    // Pins the packed code, because the Tab case below compares against the same literal.
    ASSERT_EQ (0x21090000, ctrlTab.code);
    for (const auto& [key, line] : { std::pair (enter, "LMidiTestSequenceView<ISwitchesTest>::ProcessKey handled Enter"),
                                     std::pair (ctrlTab, "LMidiTestSequenceView<ISwitchesTest>::ProcessKey handled Ctrl+Tab") })
    {
        // Starts at -1 so that the 0 checked below can come from nowhere but ProcessKey.
        KZRESULT result = -1;
        const std::string log = CapturedStderrOf ([&] { result = switches->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (key, true))); });
        EXPECT_EQ (0, result);
        // The return value does not say who took the key, so the log line is what proves that the
        // page itself handled it.
        EXPECT_NE (std::string::npos, log.find (line)) << log;
    }
    // The test keeps its own reference to the parameter, because the page rewrites the key inside
    // this object and the change is read back from it.
    const RCPtr<LKeyParam> tab (new LKeyParam (KeyCode::VirtualKey (VKEY_TAB), true));
    const std::string log = CapturedStderrOf ([&] { switches->ProcessKey (tab); });
    EXPECT_EQ (0x21090000, tab->key.code);
    EXPECT_NE (std::string::npos, log.find ("LMidiTestSequenceView<ISwitchesTest>::ProcessKey handled Tab")) << log;

    // A further modifier makes another key; the pot page keeps nothing.
    const RCPtr<LKeyParam> ctrlShiftTab (new LKeyParam (KeyCode::VirtualKey (VKEY_TAB, KeyCode::kFlagCtrl | KeyCode::kFlagShift), true));
    EXPECT_EQ (std::string::npos, CapturedStderrOf ([&] { switches->ProcessKey (ctrlShiftTab); }).find ("handled"));
    // Enter is kept by the switch page above, so the same key on the pot page shows that keeping
    // it is a choice of the page type.
    EXPECT_EQ (std::string::npos,
               CapturedStderrOf ([&] { pots->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (enter, true))); }).find ("handled"));
}

TEST (MidiPages, ReleasingReferencesTouchesTheClientOnlyWhenItHoldsThePage)
{
    // A page that never initialised has no client: nothing to detach.
    RCPtr<LSwitchesTestView> page (new LSwitchesTestView (nullptr, "page"));
    // The count has to stay at 0 through both calls; giving back a client reference that was never
    // taken would push it below zero.
    EXPECT_EQ (0, page->GetContainedRefCount());
    page->RemoveContainedReferences();
    EXPECT_EQ (0, page->GetContainedRefCount());
    page->RemoveContainedReferences();
    EXPECT_EQ (0, page->GetContainedRefCount());
}

TEST_F (MidiPagesTest, ReleasingReferencesTwiceDetachesTheClientOnce)
{
    LoadPages();
    ASSERT_NE (nullptr, pots.Get()) << written;
    // Guards the rest of the test: an initialised page is held by at least one contained
    // reference, so the first call has something to release.
    ASSERT_GE (pots->GetContainedRefCount(), 1);
    pots->RemoveContainedReferences();
    // The remaining count is remembered instead of being assumed to be 0. What matters is that the
    // second call leaves it unchanged.
    const std::int32_t after = pots->GetContainedRefCount();
    EXPECT_GE (after, 0);
    pots->RemoveContainedReferences();
    EXPECT_EQ (after, pots->GetContainedRefCount()) << "the client's reference is not given back twice";
}

// The device view with the three MIDI pages under its "ui" tab and its
// reset button, as the application lays them out.
class MidiDeviceViewTest : public MidiPagesTest
{
protected:
    // Does not set the page pointers inherited from the base fixture; the pages are reached
    // through UIPage instead.
    void LoadDeviceView()
    {
        // Each inner page has the same name as its tab button, and the number given to the button
        // is the tab's position from the left, which the clicks below rely on.
        const std::string uiTabs
            = TabControl (TabButton ("switchTest", 0) + TabButton ("encoderTest", 1) + TabButton ("potTest", 2),
                          Placed (kSwitchPage, "switchTest", "LL", 0, 0, 400, 200, "", SwitchPageContents())
                              + Placed (kEncoderPage, "encoderTest", "LL", 0, 0, 400, 200, "", EncoderPageContents())
                              + Placed (kPotPage, "potTest", "LL", 0, 0, 400, 200, "", PotPageContents()));
        const std::string view = Placed (
            "TestApp.DeviceView", "view", "LL", 0, 0, 400, 300, "",
            TabControl (TabButton ("ui", 0) + TabButton ("device", 1) + TabButton ("system", 2),
                        Placed ("TestApp.UITestPage", "ui", "LL", 0, 0, 400, 230, "", uiTabs) + TabPage ("device")
                            + TabPage ("system"))
                + Placed ("Framework.Button", "resetButton", "L14", 330, 250, 60, 40)
                + Placed ("Framework.Button", "diagnosticButton", "L14", 260, 250, 60, 40));
        std::string skin = StandardSkinOf (Placed ("Framework.Panel", "top", "LL", 0, 0, 400, 300, "", view));
        // The looks go in just before the closing tag. The skin must contain that tag, since
        // inserting at the position of a failed find throws.
        skin.insert (skin.find ("</LookLists>"), NineStateLooks());
        app.reset (new ControlFixture (skin, "<S/>"));
        LControlFactory& factory = *app->services.factory;
        RegisterApplicationClasses (factory);
        factory.RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
        factory.RegisterClass (LLabel::kClassName, &ControlCreator<LLabel>);
        factory.RegisterClass (LListBox::kClassName, &ControlCreator<LListBox>);
        factory.RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        factory.RegisterClass (LTabControl::kClassName, &ControlCreator<LTabControl>);
        factory.RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        factory.RegisterClass (kMultiStateButtonClass, &ControlCreator<LMultiStateButton>);
        factory.RegisterClass (LTestPage::kClassName, &ControlCreator<LTestPage>);
        factory.RegisterClass (kButtonClass, &ControlCreator<LCountedButton>);
        factory.RegisterClass (kEncoderClass, &ControlCreator<LCountedEncoder>);
        factory.RegisterClass (kPotClass, &ControlCreator<LCountedPot>);
        factory.RegisterClass (kMonitorClass, &ControlCreator<LTestMonitor>);
        // The whole view, reset button included, on the screen.
        window.width = 400;
        // The window needs the full size of the view, because clicks are given in window
        // coordinates and the reset button reaches down to y = 290.
        window.height = 300;
        root = new LRootWindow (nullptr, &window);
        written = CapturedStderrOf ([&] { root->LoadControl ("top"); });
    }

    // The path passes through two tab controls, the outer one for "ui" and the inner one for the
    // MIDI page, each with its own pageHolder.
    RCPtr<LControl> UIPage (const char* name)
    {
        return FindControlByPathText (root->GetRootControl(),
                                      (std::string ("view/tabControl/pageHolder/ui/tabControl/pageHolder/") + name).c_str());
    }

    void Click (long x, long y)
    {
        // The first round is the press and the second the release. Both are needed for a click.
        for (int buttons : { 1, 0 })
        {
            // The window's own button and pointer state is updated before the events go out, so
            // code that asks the window sees what the event reports.
            window.buttons = static_cast<unsigned> (buttons);
            window.pointer = PointT<long> (x, y);
            root->OnMouseMove (PointT<long> (x, y), 0, 0);
            // The first argument is 0 for the press and 1 for the release, the reverse of the loop
            // variable.
            root->OnMouseButton (buttons != 0 ? 0 : 1, 1, 0, PointT<long> (x, y), 0);
        }
        Pump();
    }
};

TEST_F (MidiDeviceViewTest, TheDeviceViewPointsTheThreeMonitorsAtTheBoard)
{
    LoadDeviceView();
    const RCPtr<LDeviceView> device (dynamic_cast<LDeviceView*> (root->GetRootControl()->FindChild ("view").Get()));
    ASSERT_NE (nullptr, device.Get()) << written;
    const RCPtr<IUITests> ui = device->GetUITests();
    ASSERT_NE (nullptr, ui.Get());
    const RCPtr<IMidiMonitor> monitors[] = { ui->GetSwitchesTest()->GetMidiMonitor(), ui->GetEncodersTest()->GetMidiMonitor(),
                                             ui->GetPotsTest()->GetMidiMonitor() };
    for (const RCPtr<IMidiMonitor>& monitor : monitors)
    {
        // The client, the message limit and the auto-listening flag are read from the panel class,
        // so the interface pointer has to be cast first.
        const LMidiMonitorPanel* panel = dynamic_cast<const LMidiMonitorPanel*> (monitor.Get());
        ASSERT_NE (nullptr, panel);
        ASSERT_NE (nullptr, panel->GetMidiClient().Get());
        EXPECT_STREQ ("VestrelBoard (1)", panel->GetMidiClient()->GetCapturePortName().GetCString());
        EXPECT_EQ (16, panel->GetMaxNumberOfMessages());
        EXPECT_TRUE (panel->GetAutoListening());
    }
    // Drops the tree while the window and the application services are still alive.
    root->SetRootControl (nullptr);
}

// Whether every label of the page and its monitor listen to the board.
template <class Page>
std::string ListeningOf (const RCPtr<LControl>& control)
{
    Page* page = dynamic_cast<Page*> (control.Get());
    if (page == nullptr)
        return "no page";
    std::string deaf;
    // A page without labels would pass the loop below with nothing checked, so it gets an answer
    // of its own.
    if (page->GetLabels().GetCount() == 0)
        return "no labels";
    for (std::uint32_t i = 0; i < page->GetLabels().GetCount(); ++i)
        if (! page->GetLabels().GetAtConst (i)->IsMidiInputEnabled())
            deaf += std::string (" ") + page->GetLabels().GetAtConst (i)->GetName().GetCString();
    const LMidiMonitorPanel* monitor = dynamic_cast<const LMidiMonitorPanel*> (page->GetMidiMonitor().Get());
    if (monitor == nullptr || ! monitor->IsListening())
        deaf += " midiMonitor";
    return deaf.empty() ? "listening" : "deaf:" + deaf;
}

TEST_F (MidiDeviceViewTest, AfterResetTheShownPageListensAgainAsAfterATabChange)
{
    LoadDeviceView();
    struct PageCase
    {
        const char* name;
        int tab;
        // The check depends on the page type, so each row carries its own instance of the template
        // behind a common signature.
        std::string (*listening) (const RCPtr<LControl>&);
    };
    const PageCase pages[] = { { "switchTest", 0, &ListeningOf<LSwitchesTestView> },
                               { "encoderTest", 1, &ListeningOf<LEncodersTestView> },
                               { "potTest", 2, &ListeningOf<LPotsTestView> } };
    for (const PageCase& page : pages)
    {
        // The inner tab buttons sit below the outer ones.
        Click (page.tab * kTabWidth + 10, kTabHeight + 10);
        // Establishes the state before the reset. Without it, a page that never listened at all
        // would look like a fault of Reset.
        ASSERT_EQ ("listening", page.listening (UIPage (page.name))) << page.name << " after its tab";
        // The reset button covers x 330 to 390 and y 250 to 290, so this point lies inside it.
        Click (350, 260); // the reset button
        EXPECT_EQ ("listening", page.listening (UIPage (page.name))) << page.name << " after Reset";
    }
    root->SetRootControl (nullptr);
}

} // namespace

// The skin class and test-id tables, and the real resource files read with them.
#include "ApplicationClasses.h"
#include "ApplicationTests.h"
#include "Application/FrameworkApplication.h"
#include "ControlTreeHelpers.h"
#include "CoreTestHelpers.h"
#include "FakeApplicationServices.h"

#include "ControlBase/Control.h"
#include "ControlBase/ControlDescriptor.h"
#include "Controls/Label.h"
#include "Controls/MultiStateButton.h"
#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "Controls/Panel.h"
#include "Controls/TabControl.h"
#include "ControlBase/LookDescriptor.h"
#include "ControlBase/VisualPartDescriptor.h"
#include "PX04Common/RAMTest.h"
#include "PX04Common/StorageTest.h"
#include "PX04Common/USBBTest.h"
#include "TestAppCommon/Midi/MidiLoopbackTest.h"
#include "TestAppCommon/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

using namespace KZ;
using KZTest::CapturedStderrOf;

namespace
{

// Takes the names in table order and keeps repeats, which both table tests depend on: one compares
// the order, the other counts how often a name occurs.
std::vector<std::string> Names (const std::vector<ControlClassEntry>& table)
{
    std::vector<std::string> names;
    for (const ControlClassEntry& entry : table)
        names.push_back (entry.name);
    return names;
}

// A factory with both tables registered, as the application has it.
RCPtr<LControlFactory> RegisteredFactory()
{
    // The framework table has to go in first: the first registration of a name wins, so a later
    // application row cannot take over a standard control.
    RCPtr<LControlFactory> factory (new LControlFactory (StringT()));
    for (const ControlClassEntry& entry : GetFrameworkClassTable())
        factory->RegisterClass (entry.name, entry.creator, entry.typeName);
    RegisterApplicationClasses (*factory);
    return factory;
}

} // namespace

// Comparing the whole list at once pins names, order and count together; a class added to the
// table has to be added here at the same place.
TEST (FrameworkClassTable, HoldsTheStandardNamesInOrderThenTheScrollView)
{
    const std::vector<std::string> expected = {
        "Framework.Button", "Framework.OverlayButton", "Framework.ListBox", "Framework.listboxNoScroll",
        "Framework.ListBoxItem", "Framework.CheckedListBox", "Framework.CheckedListBoxItem", "Framework.ListBoxWithIcons",
        "Framework.listbox2ColumnSortable", "Framework.ScrollBar", "Framework.ScrollChannel", "Framework.ComboBox",
        "Framework.ComboTextBox", "Framework.CheckedComboBox", "Framework.ComboBoxWithIcons", "Framework.ComboSlider",
        "Framework.ComboSlider.DropDownPanel", "Framework.Slider", "Framework.Knob", "Framework.TabControl",
        "Framework.Label", "Framework.TextBox", "Framework.NumericUpDown", "Framework.Panel", "Framework.ToolTip",
        "Framework.PopupMenu", "Framework.MenuItem", "Framework.ComboMenu", "Framework.MainMenu", "Framework.FileDropper",
        "Framework.StatusBar", "Framework.SplitterH", "Framework.SplitterV", "Framework.LevelMeter",
        "Framework.ProgressBar", "Framework.TreeView", "Framework.TreeViewItem", "Framework.ScrollView"
    };
    EXPECT_EQ (expected, Names (GetFrameworkClassTable()));
}

// The numbers fit together: 127 rows less 123 names leaves 4 extra rows, and with four repeated
// names each of those occurs exactly twice. A new row changes the first number, and the second too
// unless its name is already there.
TEST (ApplicationClassTable, Has127CallsFor123NamesWithTheFourKnownRepeats)
{
    const std::vector<std::string> names = Names (GetApplicationClassTable());
    EXPECT_EQ (127u, names.size());
    std::map<std::string, int> counts;
    for (const std::string& name : names)
        ++counts[name];
    EXPECT_EQ (123u, counts.size());
    std::set<std::string> repeated;
    for (const auto& [name, count] : counts)
        if (count > 1)
            repeated.insert (name);
    EXPECT_EQ ((std::set<std::string> { "TestApp.UI.CTPTestView", "TestApp.UI.EncoderView", "TestApp.UI.MultiTouchFinger1",
                                         "TestApp.HardwareControl.Button.SingleColorLED" }),
               repeated);
    // Application rows keep to their own prefix, so they cannot collide with framework names. The
    // overlay of the progress bar is the one exception let through.
    for (const std::string& name : names)
        EXPECT_TRUE (name.rfind ("TestApp.", 0) == 0 || name == "Framework.ProgressBar.ActiveOverlay") << name;
    // Every row names its class, built or still to come.
    for (const ControlClassEntry& entry : GetApplicationClassTable())
        EXPECT_NE (std::string(), entry.typeName) << entry.name;
}

// Builds a control for each name whose class is listed in the map below, going through the factory
// as the skin loader would, and checks the type of what comes out. Rows without a creator and
// classes outside the map are passed over.
TEST (ApplicationClassTable, EveryBuiltNameCreatesItsClassFromASkinDescriptor)
{
    KZTest::FakeApplicationServices services;
    services.factory = RegisteredFactory();
    // The classes that stand alone without a page around them; the views are
    // made in place by the boot of the application.
    const std::map<std::string, std::function<bool (LControl*)>> kinds = {
        { "LPanel", [] (LControl* c) { return dynamic_cast<LPanel*> (c) != nullptr; } },
        { "LTabControl", [] (LControl* c) { return dynamic_cast<LTabControl*> (c) != nullptr; } },
        { "LLabel", [] (LControl* c) { return dynamic_cast<LLabel*> (c) != nullptr; } },
        { "LMultiLookLabel", [] (LControl* c) { return dynamic_cast<LMultiLookLabel*> (c) != nullptr; } },
        { "LMultiStateButton", [] (LControl* c) { return dynamic_cast<LMultiStateButton*> (c) != nullptr; } },
    };
    int made = 0;
    std::set<std::string> seen;
    for (const ControlClassEntry& entry : GetApplicationClassTable())
    {
        // The first row of a name decides its class.
        if (! seen.insert (entry.name).second)
            continue;
        const auto kind = kinds.find (entry.typeName);
        // A null creator marks a class that is still to come. A class that the map does not list
        // needs its page around it, so it is not built here either.
        if (entry.creator == nullptr || kind == kinds.end())
            continue;
        RCPtr<LControlDescriptor> descriptor (new LControlDescriptor (entry.name, "made", nullptr));
        ControlCreatorFunction creator = nullptr;
        // The creator is asked of the factory and not taken from the row, so the registration
        // itself is tested along with the class.
        ASSERT_EQ (KZ_OK, services.factory->FindCreator (entry.name, creator)) << entry.name;
        RCPtr<LControl> control;
        // The control is made without a parent. What it prints meanwhile is captured and dropped,
        // since the type and the created state are what count here.
        CapturedStderrOf ([&] { control = creator (nullptr, descriptor); });
        ASSERT_NE (nullptr, control.Get()) << entry.name;
        // The dynamic_cast also accepts a class derived from the named one, so this checks the
        // kind of control and not its exact type.
        EXPECT_TRUE (kind->second (control.Get())) << entry.name;
        EXPECT_TRUE (control->IsCreated()) << entry.name;
        control->RemoveContainedReferences();
        ++made;
    }
    // Guards against an empty pass: if the type names in the table no longer matched the map, the
    // loop would skip the rows and check nothing.
    EXPECT_GE (made, 60);
}

TEST (ControlFactoryRegistration, AFrameworkNameRegisteredAgainByTheApplicationChangesNothing)
{
    RCPtr<LControlFactory> factory = RegisteredFactory();
    ControlCreatorFunction before = nullptr;
    ASSERT_EQ (KZ_OK, factory->FindCreator ("Framework.Button", before));
    std::string log;
    // Starting from -1 shows that the KZ_OK below came from the call.
    KZRESULT result = -1;
    // A conflicting registration still returns KZ_OK; the log is the one sign that it was ignored.
    // The creator and the type name looked up afterwards must both be those of the first
    // registration.
    log = CapturedStderrOf ([&] { result = factory->RegisterClass ("Framework.Button", &ControlCreator<LPanel>, "LPanel"); });
    EXPECT_EQ (KZ_OK, result);
    ControlCreatorFunction after = nullptr;
    ASSERT_EQ (KZ_OK, factory->FindCreator ("Framework.Button", after));
    EXPECT_EQ (before, after);
    EXPECT_EQ ("LButton", std::string (factory->GetRegisteredTypeName ("Framework.Button").GetCString()));
    // Both classes are named, so the ignored one can be traced.
    EXPECT_NE (std::string::npos, log.find ("Skin class Framework.Button is made by LButton, registered first; its later registration as LPanel is ignored.")) << log;
    // The same creator again is no conflict.
    log = CapturedStderrOf ([&] { result = factory->RegisterClass ("Framework.Button", before, "LButton"); });
    // Repeating the same creator for a name is accepted without a message, so a table row that
    // occurs twice with one class does not fill the log.
    EXPECT_EQ (KZ_OK, result);
    EXPECT_EQ (std::string::npos, log.find ("registered first")) << log;
}

// An unknown class does not stop a skin from loading: the lookup hands out the panel's creator,
// returns KZ_S_FALSE in place of KZ_OK and logs the name. The skin walk further down searches the
// log for that same message.
TEST (ControlFactoryRegistration, AnUnknownNameLogsAndBuildsAPanel)
{
    RCPtr<LControlFactory> factory = RegisteredFactory();
    ControlCreatorFunction creator = nullptr;
    KZRESULT result = 0;
    const std::string log = CapturedStderrOf ([&] { result = factory->FindCreator ("TestApp.NoSuchView", creator); });
    EXPECT_EQ (KZ_S_FALSE, result);
    EXPECT_EQ (&ControlCreator<LPanel>, creator);
    EXPECT_NE (std::string::npos, log.find ("TestApp.NoSuchView not registered.")) << log;
}

// Covers names that occur twice, once without a creator. If a later row could claim such a name,
// the control would be built as the wrong class and the gap would go unnoticed.
TEST (ApplicationClassTable, ALaterRowNeverTakesTheNameOfAClassStillToCome)
{
    RCPtr<LControlFactory> factory = RegisteredFactory();
    std::set<std::string> pending;
    for (const ControlClassEntry& entry : GetApplicationClassTable())
        if (entry.creator == nullptr)
            pending.insert (entry.name);
    // Each name with an empty row must stay out of the factory, even where another row of the same
    // name does have a creator.
    for (const std::string& name : pending)
        EXPECT_FALSE (factory->IsClassRegistered (name.c_str())) << name;
    // The single-colour LED is the label's, never the panel of the later row.
    const StringT led ("TestApp.HardwareControl.Button.SingleColorLED");
    // Both stages of the work pass: once the class is built, the name must belong to the label;
    // until then it must be among the pending ones. What fails is a registration as something
    // else.
    if (factory->IsClassRegistered (led))
        EXPECT_EQ ("LMidiCommunicatingTestModuleMultiLookLabel", std::string (factory->GetRegisteredTypeName (led).GetCString()));
    else
        EXPECT_EQ (1u, pending.count (led.GetCString()));
}

// The ids are compared in order, then each one is created through both factories: an engine to run
// the test and the test itself, whose class is checked against the map.
TEST (ApplicationTests, TheRegistryHoldsTheEightIdsInOrderEachWithTheGenericEngine)
{
    const std::vector<std::string> expected = { "TID_DUMMY",          "TID_RAM",     "TID_MEDIA_EMMC",
                                                "TID_MEDIA_USB_BACK_1", "TID_MEDIA_USB_BACK_2", "TID_MEDIA_EXTERNAL_SD",
                                                "TID_IO_USBB",        "TID_MIDI_LOOPBACK" };
    std::vector<std::string> ids;
    for (const char* id : GetApplicationTestIds())
        ids.push_back (id);
    EXPECT_EQ (expected, ids);

    RCPtr<LTestEngineFactory> engines = LTestEngineFactory::Create();
    RCPtr<LTestFactory> tests = LTestFactory::Create();
    // One call fills both factories. An id registered in just one of them fails in the loop below,
    // where each id needs an engine and a test.
    RegisterApplicationTests (*engines, *tests);
    const std::map<std::string, std::function<bool (LThreadedTest*)>> kinds = {
        { "TID_DUMMY", [] (LThreadedTest* t) { return dynamic_cast<LDummyTest*> (t) != nullptr; } },
        { "TID_RAM", [] (LThreadedTest* t) { return dynamic_cast<PX04::LRAMTest*> (t) != nullptr; } },
        { "TID_MEDIA_EMMC", [] (LThreadedTest* t) { return dynamic_cast<PX04::LStorageTestInternalFlash*> (t) != nullptr; } },
        { "TID_MEDIA_USB_BACK_1", [] (LThreadedTest* t) { return dynamic_cast<PX04::LStorageTestUSB*> (t) != nullptr; } },
        { "TID_MEDIA_USB_BACK_2", [] (LThreadedTest* t) { return dynamic_cast<PX04::LStorageTestUSB*> (t) != nullptr; } },
        { "TID_MEDIA_EXTERNAL_SD", [] (LThreadedTest* t) { return dynamic_cast<PX04::LStorageTestExternalSD*> (t) != nullptr; } },
        { "TID_IO_USBB", [] (LThreadedTest* t) { return dynamic_cast<PX04::LUSBBTestImpl*> (t) != nullptr; } },
        { "TID_MIDI_LOOPBACK", [] (LThreadedTest* t) { return dynamic_cast<LMidiLoopbackTest*> (t) != nullptr; } },
    };
    for (const std::string& id : expected)
    {
        RCPtr<LTestEngine> engine = engines->CreateEngine (id.c_str());
        ASSERT_NE (nullptr, engine.Get()) << id;
        RCPtr<LThreadedTest> test = tests->CreateTest (id.c_str());
        ASSERT_NE (nullptr, test.Get()) << id;
        // The lookup with at() throws for an id that has no row in the map, so an id added to the
        // expected list needs its class added here as well.
        EXPECT_TRUE (kinds.at (id) (test.Get())) << id;
    }
    // The two back sockets are told apart by their by-path names.
    RCPtr<LThreadedTest> back1 = tests->CreateTest ("TID_MEDIA_USB_BACK_1");
    RCPtr<LThreadedTest> back2 = tests->CreateTest ("TID_MEDIA_USB_BACK_2");
    // Both ids create the same class, so the type check above cannot tell them apart; the index is
    // what differs.
    EXPECT_NE (dynamic_cast<PX04::LStorageTestUSB&> (*back1).GetIndex(), dynamic_cast<PX04::LStorageTestUSB&> (*back2).GetIndex());
    // No other id has an engine.
    RCPtr<LTestEngine> none;
    // An unknown id gives a null engine and no substitute, unlike the control factory, which falls
    // back to a panel.
    CapturedStderrOf ([&] { none = engines->CreateEngine ("TID_UNKNOWN"); });
    EXPECT_EQ (nullptr, none.Get());
}

//==============================================================================
// The real resource files.

namespace
{

// Loads the skin and string files afresh for each test that declares one. It keeps the factory,
// the result and the captured messages, and owns the descriptors and look lists that the tests
// look into, so it has to outlive the raw pointers they take.
struct Resources
{
    Resources()
    {
        factory = new LControlFactory (StringT());
        // The messages are kept and not dropped, because one test requires that there are none at
        // all.
        log = CapturedStderrOf ([&] { result = factory->LoadResources (KZ_RESOURCES_DIR, 9); });
    }

    // Every descriptor below root with its parent's class, depth first.
    void Walk (const RCPtr<LControlDescriptor>& root, const std::function<void (const LControlDescriptor&, const StringT&)>& visit)
    {
        // The root itself is not visited; the walk starts with its children. Each child is
        // reported before its own children, together with the class of its direct parent, which
        // the string table names are built from.
        for (std::uint32_t i = 0; i < root->Children.GetCount(); ++i)
        {
            const RCPtr<LControlDescriptor>& child = root->Children.GetAt (i);
            visit (*child, root->Class);
            Walk (child, visit);
        }
    }

    // A table that does not exist counts the same as a table without the entry: both give false,
    // so the caller's message has to name the table and the id.
    bool Has (const StringT& table, const char* id)
    {
        RCPtr<LStringTable> strings = factory->GetStringTable (table);
        return strings != nullptr && strings->HasString (id);
    }

    RCPtr<LControlFactory> factory;
    KZRESULT result = -1;
    std::string log;
};

} // namespace

TEST (ResourceFiles, LoadWithoutAParserOrLookupReport)
{
    Resources resources;
    EXPECT_EQ (KZ_OK, resources.result);
    // The log must be empty as well as the result good: a load can return KZ_OK and still have
    // reported a bad entry or a failed lookup.
    EXPECT_EQ ("", resources.log);
    ASSERT_EQ (1, resources.factory->GetSkinCount());
    for (const char* name : { "mainControl", "toolTip", "contextMenu", "waitDialog" })
        EXPECT_NE (nullptr, resources.factory->FindControlDescriptor (name).Get()) << name;
}

TEST (ResourceFiles, EverySkinClassIsInTheTables)
{
    Resources resources;
    std::set<std::string> known;
    // Both tables count here, including rows without a creator, so this test asks whether a class
    // name is known and not whether it can be built yet.
    for (const ControlClassEntry& entry : GetFrameworkClassTable())
        known.insert (entry.name);
    for (const ControlClassEntry& entry : GetApplicationClassTable())
        known.insert (entry.name);
    std::set<std::string> names;
    int count = 0;
    resources.Walk (resources.factory->GetSkinRoot (0), [&] (const LControlDescriptor& d, const StringT&) {
        ++count;
        names.insert (d.Name.GetCString());
        EXPECT_EQ (1u, known.count (d.Class.GetCString())) << d.Class.GetCString() << " (" << d.Name.GetCString() << ")";
    });
    // A skin that loaded without its tree would pass the checks inside the walk, since they would
    // not run at all; this bound catches that.
    EXPECT_GT (count, 100);
    // The pages and overlays the device view and the tests look up.
    for (const char* name : { "viewDevice", "shutdownPanel", "tabControl", "ui", "device", "system", "diagnostic", "calibration",
                              "diagnosticButton", "resetButton", "switchTest", "encoderTest", "potTest", "ledTest",
                              "displayTest", "ctpTest", "ioTest", "mediaTest", "audioQualityTest", "xlrGroundLiftTest",
                              "phantomPowerTest", "audioAuxTest", "memoryTest", "rtcTest", "versionTest", "serialTest",
                              "followFingerTest", "matchFingerTest", "midiMonitor" })
        EXPECT_EQ (1u, names.count (name)) << name;
}

// A string that is not in its table would show up only when someone opens the page. The test
// therefore looks up the fixed ids first, then walks the skin and derives the table of each
// labelled control in the way the controls do.
TEST (ResourceFiles, EveryStringTheBuiltControlsReadIsInTheirTable)
{
    Resources resources;
    for (const char* id : { "STARTUP_ERROR", "STARTUP_ERROR_CAPTION", "HOURS_SINGULAR", "HOURS_PLURAL", "MINUTES_SINGULAR",
                            "MINUTES_PLURAL", "SECONDS_SINGULAR", "SECONDS_PLURAL", "REMAINING" })
        EXPECT_TRUE (resources.Has ("Framework", id)) << id;
    // These strings belong to no control: with an empty owner class and an empty name, the table's
    // name is just the separator.
    for (const char* id : { "GHK.NID_APP_EXIT_REQ", "EDIT_CUT", "EDIT_COPY", "EDIT_PASTE", "EDIT_DELETE",
                            "SHOW_TEST_LOG_INSTRUCTIONS_LABEL" })
        EXPECT_TRUE (resources.Has ("|", id)) << id;
    const std::set<std::string> sequenceViews = { "TestApp.Device.IOTestView", "TestApp.Device.MediaTestView",
                                                  "TestApp.System.MemoryTest" };
    int labels = 0;
    resources.Walk (resources.factory->GetSkinRoot (0), [&] (const LControlDescriptor& d, const StringT& parentClass) {
        // A control's table is its parent's class, "|" and its name.
        const StringT table = parentClass + "|" + d.Name;
        const std::string cls = d.Class.GetCString();
        // Chooses the controls that must have a LABEL: two by exact class, the hardware controls
        // by the prefix of their class, and the four buttons by name. A control with a caption
        // outside these groups has to be added to be checked.
        const bool labelled = cls == "TestApp.MultiStateLabel.TestLabel" || cls == "TestApp.MultiStateButton.TestAppStatusButton"
                              || cls.rfind ("TestApp.HardwareControl.", 0) == 0
                              || d.Name == "startTestButton" || d.Name == "resetButton" || d.Name == "passButton"
                              || d.Name == "failButton";
        if (labelled)
        {
            ++labels;
            EXPECT_TRUE (resources.Has (table, "LABEL")) << table.GetCString();
        }
        // These three views run a list of tests and show one of five result words, which they take
        // from their own table and not from the tables of their children.
        if (sequenceViews.count (cls) != 0)
        {
            for (const char* id : { "TEST_UNTESTED_LABEL", "TEST_FAILED_LABEL", "TEST_PASSED_LABEL", "TEST_TESTING_LABEL",
                                    "TEST_INCONCLUSIVE_LABEL" })
                EXPECT_TRUE (resources.Has (table, id)) << table.GetCString() << " " << id;
        }
    });
    EXPECT_GT (labels, 30);
    // Status rows show the status once; the memory rows the size, then the status.
    StringT text;
    // The texts are compared whole, since the number of %s in them has to match the values the
    // code fills in: one for a status row, two for a memory row.
    ASSERT_TRUE (resources.factory->GetStringTable ("TestApp.Device.IOTestView|midiTestStatusLabel")->GetString ("LABEL", text));
    EXPECT_EQ ("MIDI loop-back: %s", std::string (text.GetCString()));
    ASSERT_TRUE (resources.factory->GetStringTable ("TestApp.System.MemoryTest|ramMultiTestLabel")->GetString ("LABEL", text));
    EXPECT_EQ ("RAM (%s): %s", std::string (text.GetCString()));
}

TEST (ResourceFiles, TheSharedLookListsHoldEveryLookTheirControlsIndex)
{
    Resources resources;
    // List, looks the controls select (buttons 0-13, multi-state buttons 7 per
    // state of the 9 result tab states, list rows 0-13, status labels 0-3, text
    // boxes 0-11, sliders 0-2, splitters 0-6, scroll channels 0-1).
    const std::pair<const char*, std::uint32_t> lists[] = {
        { "ButtonLooks", 14 },    { "ToggleButtonLooks", 14 }, { "PassButtonLooks", 14 }, { "FailButtonLooks", 14 },
        { "ResetButtonLooks", 14 }, { "TabButtonLooks", 63 },  { "ListRowLooks", 14 },    { "StatusLabelLooks", 4 },
        { "TextBoxLooks", 12 },   { "SliderLooks", 3 },        { "SplitterLooks", 7 },    { "ScrollChannelLooks", 2 },
    };
    for (const auto& [name, count] : lists)
    {
        RCPtr<LLookList> list = resources.factory->FindLookList (name);
        ASSERT_NE (nullptr, list.Get()) << name;
        // The exact count is required and not just a minimum. It also stops the test before the
        // loop below could ask for a look beyond the end. The 63 tab looks are 7 for each of 9
        // states.
        ASSERT_EQ (count, list->GetCount()) << name;
        // A list can have the right length and still hold an empty place where a look name was not
        // found, so each entry is checked by itself.
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_NE (nullptr, list->GetAt (i).Get()) << name << " " << i;
    }
}

//==============================================================================
// The walk: every view of the skin against what it reads where it reads it.

namespace
{

// The skin class names the application registers for its views and panels,
// and the framework classes it registers under its own names.
const char* const kViewClassNames[] = {
    "TestApp.TestResultLabel", "TestApp.UI.CTPTestView", "TestApp.UI.DisplayView", "TestApp.UI.LEDTest",
    "TestApp.ManualVerificationTest", "TestApp.TorqueManualVerificationTest", "TestApp.FollowFingerTest",
    "TestApp.MatchFingerTest", "TestApp.Multitouch.FollowFinger", "TestApp.UI.MultiTouchFinger1", "TestApp.DisplayTest",
    "TestApp.MultiLookLabel.Arrow", "TestApp.MultiLookLabel.Arrow.DownUp", "TestApp.MultiLookLabel.Arrow.RightLeft",
    "TestApp.HardwareControl.Button.Button", "TestApp.HardwareControl.ButtonNoLED",
    "TestApp.HardwareControl.Button.SingleColorLEDButton", "TestApp.HardwareControl.Button.BiColorLEDButton",
    "TestApp.HardwareControl.Button.RGBButton", "TestApp.HardwareControl.LED.Single", "TestApp.HardwareControl.LED.SingleColor",
    "TestApp.HardwareControl.LED.RGB", "TestApp.HardwareControl.Touch", "TestApp.LED.AudioChannelMeter",
    "TestApp.HardwareControl.Encoder", "TestApp.HardwareControl.Pot", "TestApp.HardwareControl.Slider",
    "TestApp.HardwareControl.Platter", "TestApp.MainControl", "TestApp.DeviceView", "TestApp.ShutdownPanel",
    "TestApp.SystemStatusPanel.PX04", "TestApp.MidiMonitor", "TestApp.Device.AutomaticAudioQualityTestView",
    "TestApp.Device.AutomaticAudioQualityTestConfigurationView", "TestApp.Device.AutomaticAudioQualitySubtestView",
    "TestApp.Device.AutomaticAudioQualitySubTestPanel", "TestApp.Device.AutomaticAudioQualityTestView.HardwareSetupView",
    "TestApp.Diagnostic.AudioRoutingTestView", "TestApp.QB17.AudioRoutingPanel.RoutingMatrixPanel",
    "TestApp.Diagnostic.GPIOTestView", "TestApp.Device.ManualAudioAuxTest", "TestApp.System.RTCTestView",
    "TestApp.System.VersionTestView", "TestApp.VersionInfoPanel.KD31", "TestApp.System.SerialTestView",
    "TestApp.Diagnostic.SystemInfoView", "TestApp.Device.PhantomPowerSwitchTestView",
    "TestApp.Device.PhantomPowerSwitchOnTestView", "TestApp.Device.PhantomPowerSwitchOffTestView",
    "TestApp.Device.XLRGroundLiftTest", "TestApp.CalibrationPage", "TestApp.Calibration.RGBLEDsCalibrationView",
    "TestApp.WaitDialog", "TestApp.DiagnosticPage",
    "TestApp.DiagnosticPage.TabControl", "TestApp.DiagnosticPage.TabControl.ButtonHolder",
    "TestApp.DiagnosticPage.TabControl.PageHolder", "TestApp.CalibrationPage.TabControl",
    "TestApp.CalibrationPage.TabControl.ButtonHolder", "TestApp.CalibrationPage.TabControl.PageHolder",
    "TestApp.Device.AutomaticAudioQualityTestView.ConfigurationTabControl",
    "TestApp.Device.AutomaticAudioQualityTestView.ConfigurationTabControl.ButtonHolder",
    "TestApp.Device.AutomaticAudioQualityTestView.ConfigurationTabControl.PageHolder",
    "TestApp.Device.PhantomPowerSwitchTestView.TabControl", "TestApp.Device.PhantomPowerSwitchTestView.TabControl.ButtonHolder",
    "TestApp.Device.PhantomPowerSwitchTestView.TabControl.PageHolder", "TestApp.System.RTCTestView.SetTimePanel",
    "TestApp.System.RTCTestView.SetDatePanel", "TestApp.UI.LEDTest.TorvoLEDs", "TestApp.HardwareControl.RGBLEDCalibrationGroup",
    "TestApp.QB17.AudioRoutingPanel", "TestApp.QB17.AudioRoutingPanel.InputsHeader", "TestApp.QB17.AudioRoutingPanel.OutputsHeader",
    "TestApp.Device.AutomaticAudioQualityTestView.HardwareSetupView.ControlsLabel",
};

// What one view reads of its skin: named children (a "/" descends a level),
// entries of its own string table, and of its children's tables
// ("child:ID").
struct ViewNeeds
{
    // Compared with the class of the descriptor exactly as written, so a view derived from another
    // needs a row of its own.
    const char* className;
    // Each path is followed from the view itself: "audioRoutingPanel/routingPanel" needs a child
    // audioRoutingPanel that has a direct child routingPanel.
    std::vector<std::string> children;
    // An entry without a colon is looked up in the view's own table. "passButton:LABEL" in
    // TestApp.ManualVerificationTest means the id LABEL in the table
    // "TestApp.ManualVerificationTest|passButton".
    std::vector<std::string> strings;
};

// Both ends of the range are included. With the default format, "footSwitchGroup/footSwitch" from
// 1 to 12 ends in footSwitch01 to footSwitch12; "finger" with "%d" gives finger1 to finger5.
std::vector<std::string> Numbered (const std::string& head, int first, int last, const char* format = "%02d")
{
    std::vector<std::string> names;
    char number[16];
    for (int i = first; i <= last; ++i)
    {
        // The format comes from the caller and must take exactly one int. A plain int needs at
        // most 11 characters and the end mark, so 16 bytes are enough for the two formats in use.
        std::snprintf (number, sizeof (number), format, i);
        names.push_back (head + number);
    }
    return names;
}

std::vector<std::string> Joined (std::vector<std::string> a, const std::vector<std::string>& b)
{
    // The first list is taken by value, so it can be extended and returned without touching the
    // caller's; its entries stay in front.
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

const std::vector<ViewNeeds>& ViewTable()
{
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // the tests that loop over it. A row whose class does not occur in the skin fails the test
    // that uses the table, which keeps dead rows out.
    static const std::vector<ViewNeeds> table = {
        { "TestApp.MainControl", { "viewDevice", "followFingerTest", "matchFingerTest", "shutdownPanel" },
          { "HARDWARE_CONFIG_ERROR_TITLE", "HARDWARE_CONFIG_ERROR_MESSAGE" } },
        { "TestApp.DeviceView", { "tabControl", "resetButton", "diagnosticButton" }, {} },
        { "TestApp.UITestPage", { "tabControl" }, {} },
        { "TestApp.DeviceTestPage", { "tabControl" }, {} },
        { "TestApp.SystemTestPage", { "tabControl" }, {} },
        { "TestApp.DiagnosticPage", { "tabControl" }, {} },
        { "TestApp.CalibrationPage", { "tabControl" }, {} },
        { "TestApp.Device.PhantomPowerSwitchTestView", { "tabControl" }, {} },
        { "TestApp.UI.SwitchTestView",
          Joined ({ "pushEncoder", "midiMonitor", "instructionLabel" }, Numbered ("footSwitchGroup/footSwitch", 1, 12)),
          { "instructionLabel:LABEL" } },
        { "TestApp.UI.PotTestView", { "potExpressionPedal", "potMaster", "potPhones", "midiMonitor", "instructionLabel" },
          { "instructionLabel:LABEL" } },
        { "TestApp.UI.EncoderView", { "encoder1", "midiMonitor", "instructionLabel" }, { "instructionLabel:LABEL" } },
        // Optional for the labels, but the operator is shown the way to turn.
        { "TestApp.HardwareControl.Pot", { "directionArrowMultiLookLabel" }, {} },
        { "TestApp.HardwareControl.Encoder", { "directionArrowMultiLookLabel" }, {} },
        { "TestApp.UI.LEDTest", Joined ({ "midiStatusLabel", "manualVerificationTest" }, Numbered ("footSwitchLEDGroup/rgbLED", 1, 12)),
          { "midiStatusLabel:LABEL", "midiStatusLabel:DEVICE_CONNECTED_LABEL", "midiStatusLabel:DEVICE_DISCONNECTED_LABEL" } },
        { "TestApp.UI.DisplayView", { "manualVerificationTest" }, { "ENCODER_VALUE_DECREASED_MESSAGE", "ENCODER_VALUE_INCREASED_MESSAGE" } },
        { "TestApp.UI.CTPTestView", {}, { "ENCODER_VALUE_DECREASED_MESSAGE", "ENCODER_VALUE_INCREASED_MESSAGE" } },
        { "TestApp.FollowFingerTest", Joined ({ "instructionsLabel" }, Numbered ("finger", 1, 5, "%d")),
          { "instructionsLabel:LABEL_PRESS_FINGERS", "instructionsLabel:LABEL_RELEASE_FINGERS", "instructionsLabel:LABEL_ASK_IF_PASSED" } },
        { "TestApp.MatchFingerTest", Numbered ("target", 1, 5, "%d"), {} },
        { "TestApp.ManualVerificationTest", { "passButton", "failButton" }, { "passButton:LABEL", "failButton:LABEL" } },
        { "TestApp.Device.IOTestView", { "startTestButton", "logListBox", "midiTestStatusLabel", "usbBTestStatusLabel" },
          { "midiTestStatusLabel:LABEL", "usbBTestStatusLabel:LABEL" } },
        { "TestApp.Device.MediaTestView",
          { "startTestButton", "logListBox", "backUSBPort1TestStatusLabel", "backUSBPort2TestStatusLabel", "externalSDDriveTestStatusLabel" },
          { "backUSBPort1TestStatusLabel:LABEL", "backUSBPort2TestStatusLabel:LABEL", "externalSDDriveTestStatusLabel:LABEL" } },
        { "TestApp.System.MemoryTest", { "startTestButton", "logListBox", "ramMultiTestLabel", "eMMCMultiTestLabel" },
          { "ramMultiTestLabel:LABEL", "eMMCMultiTestLabel:LABEL" } },
        { "TestApp.Diagnostic.GPIOTestView", { "togglePhantomPowerButton", "toggleXLRGroundLiftButton", "toggleTRSAttenuatorButton" }, {} },
        { "TestApp.Device.XLRGroundLiftTest", { "toggleXLRGroundLiftButton", "manualVerificationTest" }, {} },
        { "TestApp.Device.PhantomPowerSwitchOnTestView", { "enablePhantomPowerButton", "manualVerificationTest" }, {} },
        { "TestApp.Device.PhantomPowerSwitchOffTestView", { "manualVerificationTest" }, {} },
        { "TestApp.WaitDialog", { "messageLabel", "timeoutLabel" }, {} },
        // The versions page shows the facts read again while it is shown.
        { "TestApp.System.VersionTestView", { "versionInfoPanel", "manualVerificationTest" }, {} },
        { "TestApp.VersionInfoPanel.KD31",
          { "midiControllerFirmwareVersionLabel", "hardwareRevisionVersionLabel", "socVariantLabel",
            "deviceSoftwareVersionLabel", "linuxKernelVersionLabel", "touchPanelFirmwareVersionLabel",
            "px04PcbHardwareRevisionLabel", "testAppVersionLabel" },
          { "midiControllerFirmwareVersionLabel:LABEL", "hardwareRevisionVersionLabel:LABEL", "socVariantLabel:LABEL",
            "deviceSoftwareVersionLabel:LABEL", "linuxKernelVersionLabel:LABEL", "touchPanelFirmwareVersionLabel:LABEL",
            "px04PcbHardwareRevisionLabel:LABEL", "testAppVersionLabel:LABEL" } },
        { "TestApp.System.RTCTestView", { "dateLabel", "timeLabel", "setDateTimeButton", "setResultLabel", "manualVerificationTest" },
          { "setResultLabel:SET_DONE", "setResultLabel:SET_REFUSED", "setResultLabel:SET_INCOMPLETE" } },
        // Each field carries its caption.
        { "TestApp.System.RTCTestView.SetDatePanel", { "month", "monthCaption", "day", "dayCaption", "year", "yearCaption" },
          { "monthCaption:LABEL", "dayCaption:LABEL", "yearCaption:LABEL" } },
        { "TestApp.System.RTCTestView.SetTimePanel",
          { "hour", "hourCaption", "minute", "minuteCaption", "second", "secondCaption" },
          { "hourCaption:LABEL", "minuteCaption:LABEL", "secondCaption:LABEL" } },
        { "TestApp.Diagnostic.SystemInfoView", { "systemInfoLabel" }, {} },
        { "TestApp.SystemStatusPanel.PX04",
          { "cpu0InfoLabel", "cpu1InfoLabel", "cpu2InfoLabel", "cpu3InfoLabel", "memoryClockLabel", "gpuClockLabel",
            "tempThermalZone1Label", "tempThermalZone2Label", "activeTouchesLabel" },
          { "VALUE_FAILED_TO_READ", "cpu0InfoLabel:LABEL", "cpu1InfoLabel:LABEL", "cpu2InfoLabel:LABEL", "cpu3InfoLabel:LABEL",
            "memoryClockLabel:LABEL", "gpuClockLabel:LABEL", "tempThermalZone1Label:LABEL", "tempThermalZone2Label:LABEL",
            "activeTouchesLabel:LABEL" } },
        { "TestApp.Device.AutomaticAudioQualityTestView", { "hardwareSetupButton", "startTestButton" },
          { "hardwareSetupButton:LABEL_SHOW_HW_SETUP", "hardwareSetupButton:LABEL_HIDE_HW_SETUP" } },
        { "TestApp.Device.AutomaticAudioQualityTestView.HardwareSetupView", { "infoLabel", "messageLabel", "controlsLabel" }, {} },
        { "TestApp.Device.AutomaticAudioQualitySubtestView",
          { "idLabel", "nameLabel", "minValueToPassLabel", "maxValueToPassLabel", "measuredValueLabel" }, {} },
        { "TestApp.Device.AutomaticAudioQualitySubTestPanel", { "header" }, {} },
        { "TestApp.Calibration.RGBLEDsCalibrationView",
          { "clearButton", "saveButton", "stateBrightnessLabel", "stateRedLabel", "stateGreenLabel", "stateBlueLabel",
            "stateAdjustmentLabel", "errorLabel", "selectBrightnessButton", "selectRedButton", "selectGreenButton", "selectBlueButton",
            "selectAdjustmentButton" },
          {} },
        { "TestApp.Diagnostic.AudioRoutingTestView",
          { "sampleRateComboBox", "sineWaveFrequencyComboBox", "sineWaveLevelComboBox", "audioRoutingPanel/routingPanel" }, {} },
        { "TestApp.System.SerialTestView",
          { "instructionsLabel", "serialNumberInputTextBox", "programmSerialButton", "midiDeviceSerialTestStatusLabel",
            "bootloaderSerialTestStatusLabel" },
          { "instructionsLabel:LABEL", "instructionsLabel:LABEL_READY_FOR_SERIAL_SCAN", "midiDeviceSerialTestStatusLabel:LABEL_NA",
            "bootloaderSerialTestStatusLabel:LABEL_NA" } },
    };
    return table;
}

// Follows a path of names down from the parent, one level for each part, and returns null as soon
// as a part has no match. The pointer belongs to the descriptor tree and lasts as long as the tree
// does.
const LControlDescriptor* ChildAt (const LControlDescriptor& parent, const std::string& path)
{
    const LControlDescriptor* at = &parent;
    std::size_t start = 0;
    while (at != nullptr && start <= path.size())
    {
        // For the last part find gives npos, which min turns into the length of the path. The
        // start then moves one past that length, and the loop ends.
        const std::size_t end = std::min (path.find ('/', start), path.size());
        const std::string name = path.substr (start, end - start);
        const LControlDescriptor* found = nullptr;
        // The search stops at the first child of that name, so of two children with one name the
        // earlier one is followed.
        for (std::uint32_t i = 0; i < at->Children.GetCount() && found == nullptr; ++i)
            if (std::string (at->Children.GetAtConst (i)->Name.GetCString()) == name)
                found = at->Children.GetAtConst (i).Get();
        at = found;
        start = end + 1;
    }
    return at;
}

// The first descriptor of that name below root, depth first.
RCPtr<LControlDescriptor> FindDescriptor (const RCPtr<LControlDescriptor>& root, const std::string& name)
{
    // The root is not compared with the name, only what lies below it. An empty pointer means that
    // nothing matched, which the callers check before they use the result.
    for (std::uint32_t i = 0; i < root->Children.GetCount(); ++i)
    {
        const RCPtr<LControlDescriptor>& child = root->Children.GetAt (i);
        if (std::string (child->Name.GetCString()) == name)
            return child;
        // The whole subtree of a child is searched before its next sibling, so a deep match in an
        // earlier branch comes before a shallow one in a later branch.
        if (RCPtr<LControlDescriptor> found = FindDescriptor (child, name))
            return found;
    }
    return {};
}

// A control without a skin or without a look list counts as having 0 looks, so the comparisons
// below fail with a number and do not follow a null pointer.
std::uint32_t LookCount (const LControlDescriptor& d)
{
    return d.Skin != nullptr && d.Skin->LookList != nullptr ? d.Skin->LookList->GetCount() : 0;
}

// Counts the values a printf format takes and reports whether each is a plain %s. "RAM (%s): %s"
// gives 2 and true, "%d" gives 1 and false, and a text without conversions gives 0 and true.
int ConversionCount (const std::string& format, bool& onlyStrings)
{
    int count = 0;
    onlyStrings = true;
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        // A doubled percent sign prints one and takes no value. Skipping both characters keeps the
        // second from being read as the start of a conversion: "%%s" counts 0.
        if (i + 1 < format.size() && format[i + 1] == '%')
        {
            ++i;
            continue;
        }
        ++count;
        // The s has to follow at once, so "%5s" and a lone percent sign at the end both count as
        // conversions that are not plain strings.
        onlyStrings = onlyStrings && i + 1 < format.size() && format[i + 1] == 's';
    }
    return count;
}

} // namespace

// Checks two sources against the tables: the fixed list of view classes above and the classes that
// the loaded skin really uses. Each must be buildable now or have a row that waits for its class.
TEST (ResourceWalk, EveryClassOfTheSkinIsRegisteredOrStillToCome)
{
    Resources resources;
    RCPtr<LControlFactory> factory = RegisteredFactory();
    // A name is pending when it has a row without a creator and no other row registered it. Names
    // that can be built are left to the lookup in the walk.
    std::set<std::string> pending;
    for (const ControlClassEntry& entry : GetApplicationClassTable())
        if (entry.creator == nullptr && ! factory->IsClassRegistered (entry.name))
            pending.insert (entry.name);
    for (const char* name : kViewClassNames)
        EXPECT_TRUE (factory->IsClassRegistered (name) || pending.count (name) != 0) << name;
    std::string log;
    resources.Walk (resources.factory->GetSkinRoot (0), [&] (const LControlDescriptor& d, const StringT&) {
        // Pending classes are left out because their lookup would log the very message that the
        // test searches for.
        if (pending.count (d.Class.GetCString()) != 0)
            return;
        ControlCreatorFunction creator = nullptr;
        log += CapturedStderrOf ([&] { factory->FindCreator (d.Class, creator); });
    });
    // For an unknown name FindCreator hands out a panel, so its creator alone would show nothing
    // wrong; the logged message is what gives it away. The logs are joined so that one failure
    // lists each such class.
    EXPECT_EQ (std::string::npos, log.find ("not registered.")) << log;
}

// Holds each descriptor of the skin against the table of needs: the children must be found at
// their paths and the strings in the tables where the view will look them up. A renamed child or a
// moved string fails here with the view's name.
TEST (ResourceWalk, EveryViewFindsItsChildrenAndStringsWhereItReadsThem)
{
    Resources resources;
    std::map<std::string, int> seen;
    // The class of the skin's root marks the controls directly below it, whose own tables are
    // named without an owner.
    const StringT rootClass = resources.factory->GetSkinRoot (0)->Class;
    resources.Walk (resources.factory->GetSkinRoot (0), [&] (const LControlDescriptor& d, const StringT& parentClass) {
        for (const ViewNeeds& view : ViewTable())
        {
            if (d.Class != view.className)
                continue;
            ++seen[view.className];
            const std::string where = std::string (view.className) + " " + d.Name.GetCString();
            for (const std::string& child : view.children)
                EXPECT_NE (nullptr, ChildAt (d, child)) << where << ": child " << child;
            for (const std::string& entry : view.strings)
            {
                const std::size_t colon = entry.find (':');
                // A top-level control's own table has no owner class.
                const StringT owner = parentClass == rootClass ? StringT() : parentClass;
                // In a pot view, "instructionLabel:LABEL" leads to the table
                // "TestApp.UI.PotTestView|instructionLabel". An id without a colon leads to the
                // owner's class and the view's name, or to "|" and the name for a view directly
                // below the root.
                const StringT table = colon == std::string::npos ? owner + "|" + d.Name
                                                                 : d.Class + "|" + StringT (entry.substr (0, colon).c_str());
                const std::string id = colon == std::string::npos ? entry : entry.substr (colon + 1);
                EXPECT_TRUE (resources.Has (table, id.c_str())) << where << ": " << table.GetCString() << " " << id;
            }
        }
    });
    // Each row must have matched at least one descriptor; otherwise a misspelt class name in the
    // table would quietly leave its view unchecked.
    for (const ViewNeeds& view : ViewTable())
        EXPECT_GE (seen[view.className], 1) << view.className;
}

// Checks that the number of looks in the skin fits the states that the code selects, because a
// control picks its look by index. The counters show afterwards that each group of controls was
// really met.
TEST (ResourceWalk, LooksAndCreateParametersMatchWhatTheControlsShow)
{
    Resources resources;
    int buttons = 0, statusLabels = 0, measured = 0, leds = 0, markers = 0;
    resources.Walk (resources.factory->GetSkinRoot (0), [&] (const LControlDescriptor& d, const StringT&) {
        const std::string cls = d.Class.GetCString(), name = d.Name.GetCString();
        const std::string where = cls + " " + name;
        if (cls == "TestApp.MultiStateButton.TestAppStatusButton")
        {
            // A tab shows its page's result, plus 4 when selected: states 0 to 8.
            ++buttons;
            StringT states;
            // An ASSERT inside the visitor leaves just that call: the failure is recorded, the
            // rest of this descriptor is skipped and the walk goes on with the next one.
            ASSERT_TRUE (d.CreateParams != nullptr && d.CreateParams->GetString ("NUMBER_OF_STATES", states)) << where;
            EXPECT_EQ ("9", std::string (states.GetCString())) << where;
            EXPECT_EQ (7u * 9u, LookCount (d)) << where;
        }
        if (cls == "TestApp.MultiStateLabel.TestLabel")
        {
            ++statusLabels;
            // One look for each of the results 0 to 3, the same four that the StatusLabelLooks
            // list holds.
            EXPECT_EQ (4u, LookCount (d)) << where;
        }
        // A row's measured value shows its result; the header's is a title.
        if (cls == "TestApp.Device.AutomaticAudioQualitySubtestView" && name != "header")
        {
            ++measured;
            const LControlDescriptor* value = ChildAt (d, "measuredValueLabel");
            ASSERT_NE (nullptr, value) << where;
            EXPECT_EQ (5u, LookCount (*value)) << where;
        }
        // Matches names such as rgbLED01: six letters and two characters, the first of which must
        // be a digit. The length keeps longer names with the same start out. The cast is needed
        // because isdigit is undefined for negative char values.
        if (name.size() == 8 && name.rfind ("rgbLED", 0) == 0 && std::isdigit ((unsigned char) name[6]) != 0)
        {
            ++leds;
            EXPECT_EQ (5u, LookCount (d)) << where;
        }
        if (cls == "TestApp.Multitouch.FollowFinger" || cls == "TestApp.UI.MultiTouchFinger1")
        {
            ++markers;
            EXPECT_EQ (2u, LookCount (d)) << where;
        }
    });
    EXPECT_GE (buttons, 20);
    EXPECT_GE (statusLabels, 9);
    EXPECT_GE (measured, 1);
    // Exact numbers, not lower bounds: twelve foot switch LEDs, and ten markers made up of five
    // fingers and five targets. An extra or a lost control fails.
    EXPECT_EQ (12, leds);
    EXPECT_EQ (10, markers);

    // The routing matrix: inputs by outputs of the product card.
    const RCPtr<LControlDescriptor> matrix = FindDescriptor (resources.factory->GetSkinRoot (0), "routingPanel");
    ASSERT_NE (nullptr, matrix.Get());
    EXPECT_EQ ("TestApp.QB17.AudioRoutingPanel.RoutingMatrixPanel", std::string (matrix->Class.GetCString()));
    StringT rows, columns;
    // The conditions are joined so that a descriptor without parameters stops here, before either
    // text is read. The parameters are texts, hence the comparison with "7" and "8".
    ASSERT_TRUE (matrix->CreateParams != nullptr && matrix->CreateParams->GetString ("NUM_ROWS", rows)
                 && matrix->CreateParams->GetString ("NUM_COLS", columns));
    EXPECT_EQ ("7", std::string (rows.GetCString()));
    EXPECT_EQ ("8", std::string (columns.GetCString()));

    // The shutdown picture covers the whole 1280 x 800 screen.
    const RCPtr<LControlDescriptor> panel = FindDescriptor (resources.factory->GetSkinRoot (0), "shutdownPanel");
    ASSERT_NE (nullptr, panel.Get());
    EXPECT_EQ (1u, LookCount (*panel));
    std::ifstream png (std::string (KZ_RESOURCES_DIR) + "/images/shutdown.png", std::ios::binary);
    // A PNG starts with 8 signature bytes, then 4 of length and 4 of type for its first chunk, so
    // the width stands at offset 16 and the height at 20. These 24 bytes are as much of the
    // picture as the test needs.
    unsigned char head[24] = {};
    ASSERT_TRUE (png.read (reinterpret_cast<char*> (head), sizeof (head)));
    // PNG stores numbers with the high byte first. 1280 is stored as 0, 0, 5, 0 and comes out as 5
    // * 256; 800 as 0, 0, 3, 32 and comes out as 3 * 256 + 32.
    auto be32 = [&] (int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
    EXPECT_EQ (1280, be32 (16));
    EXPECT_EQ (800, be32 (20));
}

TEST (ResourceWalk, EveryListHasRowsAndADropDownListIsNotClippedByItsField)
{
    Resources resources;
    int lists = 0, dropDowns = 0;
    resources.Walk (resources.factory->GetSkinRoot (0), [&] (const LControlDescriptor& d, const StringT& parentClass) {
        const std::string className = d.Class.GetCString();
        // Just these three list classes are looked at, compared by exact name; other controls
        // leave the visitor at once and are not counted.
        if (className != "Framework.ListBox" && className != "Framework.CheckedListBox"
            && className != "Framework.listboxNoScroll")
            return;
        ++lists;
        const std::string where = className + " " + d.Name.GetCString() + " in " + parentClass.GetCString();
        // The list makes its rows from a template or takes the skin's fixed rows; nothing else.
        const LControlDescriptor* row = ChildAt (d, "templateItem");
        if (row == nullptr)
            row = ChildAt (d, "item1");
        // Stops this visit when a list has neither kind of row, because the lines below read the
        // row's class and layout.
        ASSERT_NE (nullptr, row) << where;
        // Searching for a part of the name lets Framework.CheckedListBoxItem through as well as
        // Framework.ListBoxItem.
        EXPECT_NE (std::string::npos, std::string (row->Class.GetCString()).find ("ListBoxItem")) << where;
        EXPECT_GT (row->Layout->YSizeAbs, 0.0) << where << ": rows need a height";
        // A list directly below a combo box is one that drops down. Lists elsewhere on a page may
        // be clipped, so the check further in applies just to these.
        if (parentClass == "Framework.ComboBox" || parentClass == "Framework.CheckedComboBox")
        {
            ++dropDowns;
            // The list opens below its field: clipped to the field it would never show.
            EXPECT_FALSE (d.Layout->ClipToParent) << where;
        }
    });
    EXPECT_GE (lists, 9);
    EXPECT_GE (dropDowns, 9) << "the clock's six fields and the routing page's three";
}

TEST (ResourceWalk, LabelFormatsTakeOneValueAndMidiTextsDecode)
{
    Resources resources;
    int formats = 0, messages = 0;
    resources.Walk (resources.factory->GetSkinRoot (0), [&] (const LControlDescriptor& d, const StringT& parentClass) {
        const StringT tableId = parentClass + "|" + d.Name;
        const RCPtr<LStringTable> table = resources.factory->GetStringTable (tableId);
        // Many controls have no table of their own. That is no failure here, since other tests
        // check which strings have to exist.
        if (table == nullptr)
            return;
        for (const auto& [id, text] : table->strings)
        {
            const std::string key = id.GetCString(), value = text.GetCString();
            bool onlyStrings = true;
            const int conversions = ConversionCount (value, onlyStrings);
            // The memory rows show a size and a status; every other label one value.
            if (key == "LABEL" && conversions > 0 && parentClass != "TestApp.System.MemoryTest")
            {
                ++formats;
                EXPECT_EQ (1, conversions) << tableId.GetCString() << ": " << value;
                EXPECT_TRUE (onlyStrings) << tableId.GetCString() << ": " << value;
            }
            // The ids with MESSAGE in them hold MIDI bytes written as hex text. Those that also
            // contain ERROR, such as HARDWARE_CONFIG_ERROR_MESSAGE, are sentences for the operator
            // and would not decode.
            if (key.find ("MESSAGE") != std::string::npos && key.find ("ERROR") == std::string::npos)
            {
                ++messages;
                Array<signed char> bytes;
                EXPECT_GE (HexStringToBytes (bytes, text), 0) << tableId.GetCString() << " " << key << ": " << value;
                // Checked apart from the decoding, because a result of 0 or more does not rule out
                // a text without any bytes.
                EXPECT_FALSE (value.empty()) << tableId.GetCString() << " " << key;
            }
        }
    });
    EXPECT_GT (formats, 10);
    EXPECT_GE (messages, 4);
}

// Collects the controls below each finger overlay that are built as some kind of multi-look label
// and requires exactly the five markers or the five targets. Another label of that kind among them
// would change the count and fail the name check.
TEST (ResourceWalk, OnlyMarkersAndTargetsAreMultiLookLabelsBelowTheFingerOverlays)
{
    Resources resources;
    RCPtr<LControlFactory> factory = RegisteredFactory();
    for (const char* overlay : { "followFingerTest", "matchFingerTest" })
    {
        const RCPtr<LControlDescriptor> root = FindDescriptor (resources.factory->GetSkinRoot (0), overlay);
        ASSERT_NE (nullptr, root.Get()) << overlay;
        int labels = 0;
        resources.Walk (root, [&] (const LControlDescriptor& d, const StringT&) {
            // The type comes from the registration and not from the skin's class name, since
            // several skin names can lead to the same C++ class.
            const std::string type = factory->GetRegisteredTypeName (d.Class).GetCString();
            if (type.find ("MultiLookLabel") == std::string::npos)
                return;
            ++labels;
            const std::string name = d.Name.GetCString();
            // Name and class have to agree: a finger must be a follow marker and a target must be
            // a match marker, so swapping the classes of the two overlays fails.
            const bool marker = name.rfind ("finger", 0) == 0 && d.Class == "TestApp.Multitouch.FollowFinger";
            const bool target = name.rfind ("target", 0) == 0 && d.Class == "TestApp.UI.MultiTouchFinger1";
            EXPECT_TRUE (marker || target) << overlay << ": " << name << " (" << d.Class.GetCString() << ")";
        });
        EXPECT_EQ (5, labels) << overlay;
    }
}

// The verification panel is one class used on several pages, so its labels share the tables of
// that class. The test records which question is shown on which page and requires each text on a
// single page and each listed page to show its own label.
TEST (ResourceWalk, EveryVerificationPanelAsksOnlyItsOwnPagesQuestion)
{
    Resources resources;
    // The page each panel sits on, and the question label it shows.
    const std::map<std::string, std::string> questions = {
        { "ledTest", "ledQuestionLabel" },
        { "displayTest", "displayQuestionLabel" },
        { "xlrGroundLiftTest", "groundLiftQuestionLabel" },
    };
    std::map<std::string, std::vector<std::string>> shownOn; // question text -> pages
    std::map<std::string, std::string> asked;                // page -> its label
    // The function is declared before it gets its value because the lambda calls itself through
    // this variable, which it captures by reference.
    std::function<void (const RCPtr<LControlDescriptor>&, const std::string&)> walk;
    walk = [&] (const RCPtr<LControlDescriptor>& d, const std::string& page) {
        for (std::uint32_t i = 0; i < d->Children.GetCount(); ++i)
        {
            const RCPtr<LControlDescriptor>& child = d->Children.GetAt (i);
            const std::string name = child->Name.GetCString();
            if (child->Class != "TestApp.ManualVerificationTest")
            {
                // A name longer than four letters that ends in "Test", such as ledTest, becomes
                // the page for what lies below it; other names pass the current page on. The
                // panels themselves are not entered by this walk, so their own names do not count
                // as pages.
                walk (child, name.size() > 4 && name.compare (name.size() - 4, 4, "Test") == 0 ? name : page);
                continue;
            }
            for (std::uint32_t j = 0; j < child->Children.GetCount(); ++j)
            {
                const LControlDescriptor& label = *child->Children.GetAt (j);
                // The panel's buttons are children too, with captions that are the same on each
                // page; counting them would make them look like repeated questions.
                if (label.Class != "Framework.Label")
                    continue;
                StringT text;
                const RCPtr<LStringTable> table
                    = resources.factory->GetStringTable (StringT ("TestApp.ManualVerificationTest|") + label.Name);
                // The text is read from the table of the panel's class and the label's name, for
                // example "TestApp.ManualVerificationTest|ledQuestionLabel", whatever page the
                // panel sits on.
                ASSERT_TRUE (table != nullptr && table->GetString ("LABEL", text)) << page << " " << label.Name.GetCString();
                shownOn[text.GetCString()].push_back (page);
                asked[page] = label.Name.GetCString();
            }
        }
    };
    walk (resources.factory->GetSkinRoot (0), "");
    // Compares by text and not by label name, so two labels with different names but the same
    // wording are found as well.
    for (const auto& [text, pages] : shownOn)
        EXPECT_EQ (1u, pages.size()) << "\"" << text << "\" is asked on " << pages.size() << " pages";
    for (const auto& [page, label] : questions)
        EXPECT_EQ (label, asked[page]) << page;
    // Has to come after the loop above: asked[page] adds an empty entry for a page that was not
    // met, which already failed there. A larger size now means a page with a question that the map
    // does not list.
    EXPECT_EQ (questions.size(), asked.size());
}

//==============================================================================
// Looks an operator tells apart.

namespace
{

// Follows the look to the colour of its client part and returns null when a step on the way is
// empty. The pointer is borrowed from the look, so the resources must stay loaded while it is
// used.
const LColorizer* ClientColorizer (const RCPtr<LLookDescriptor>& look)
{
    if (look == nullptr || look->ClientPart == nullptr || look->ClientPart->Part == nullptr)
        return nullptr;
    return look->ClientPart->Part->Colorizer.Get();
}

// What a look shows apart from its text: its fill and its frame parts.
std::string Appearance (const RCPtr<LLookDescriptor>& look)
{
    // The result is a text made to be compared, in the form "0.500,0.500,0.500+Frame text
    // 1.000,1.000,1.000": the fill or "none", the names of the frame parts, then the text colour
    // if there is one.
    const LColorizer* fill = ClientColorizer (look);
    char colour[1024] = "none";
    // Three decimals decide what counts as the same: colours that differ by less than that can
    // print alike, and the looks are then taken as equal.
    if (fill != nullptr)
        std::snprintf (colour, sizeof (colour), "%.3f,%.3f,%.3f", fill->Color.red, fill->Color.green, fill->Color.blue);
    std::string text = colour;
    for (std::uint32_t i = 0; look != nullptr && i < look->NonClientParts.GetCount(); ++i)
        text += "+" + std::string (look->NonClientParts.GetAtConst (i)->Part->Name.GetCString());
    if (look != nullptr && look->TextForegroundPart != nullptr && look->TextForegroundPart->Colorizer != nullptr)
    {
        const KZ::Color& c = look->TextForegroundPart->Colorizer->Color;
        std::snprintf (colour, sizeof (colour), "%.3f,%.3f,%.3f", c.red, c.green, c.blue);
        text += std::string (" text ") + colour;
    }
    return text;
}

// Sum of the channel differences, 0 to 3.
float Distance (const LColorizer& a, const LColorizer& b)
{
    // Black against white gives 3, and equal colours give 0. Two channels that differ by 0.2 each
    // give 0.4, the least distance that the reset and toggle looks must keep.
    return std::abs (a.Color.red - b.Color.red) + std::abs (a.Color.green - b.Color.green)
           + std::abs (a.Color.blue - b.Color.blue);
}

} // namespace

TEST (ResourceLooks, EachOfTheNineTabStatesLooksDifferentAndASelectedTabIsMarked)
{
    Resources resources;
    const RCPtr<LLookList> tabs = resources.factory->FindLookList ("TabButtonLooks");
    ASSERT_NE (nullptr, tabs.Get());
    ASSERT_EQ (63u, tabs->GetCount());
    // State = the page's result (0 Untested, 1 Failed, 2 Passed, 3 Testing), plus 4 when selected.
    std::map<std::string, int> seen;
    for (int state = 0; state < 9; ++state)
    {
        // Seven looks belong to each state, so state s starts at 7 * s: state 4, the selected form
        // of state 0, starts at 28 and state 8 at 56. The first look of a state stands for the
        // whole state.
        const std::string look = Appearance (tabs->GetAt (7u * state));
        EXPECT_EQ (0u, seen.count (look)) << "state " << state << " looks like state " << seen[look] << ": " << look;
        seen[look] = state;
        // The selected page's tab carries a mark besides its shade.
        const bool selected = state >= 4;
        // Works in both directions: a selected state needs at least one frame part, and a state
        // that is not selected must have none, so the mark cannot lose its meaning.
        EXPECT_EQ (selected, tabs->GetAt (7u * state)->NonClientParts.GetCount() > 0) << "state " << state;
    }
}

TEST (ResourceLooks, OnAndSelectedStatesAndTheResetButtonHaveColoursOfTheirOwn)
{
    Resources resources;
    std::vector<const LColorizer*> results;
    for (const char* name : { "Untested", "Failed", "Passed", "Testing" })
    {
        const RCPtr<LLookList> status = resources.factory->FindLookList ("StatusLabelLooks");
        ASSERT_NE (nullptr, status.Get());
        // The number of colours gathered so far is the index of the next one, so the names in the
        // loop must stand in the order of the result values. The names themselves serve just the
        // failure message.
        results.push_back (ClientColorizer (status->GetAt (static_cast<std::uint32_t> (results.size()))));
        ASSERT_NE (nullptr, results.back()) << name;
    }
    // A toggle that is on (ground lift, calibration mode) and the reset
    // button each stand apart from every result colour.
    const std::pair<const char*, std::uint32_t> looks[] = { { "ToggleButtonLooks", 7 }, { "ResetButtonLooks", 0 } };
    // With seven looks for each state, look 7 is the first of a toggle's second state, the one
    // that is on. The reset button is taken in its first look.
    for (const auto& [list, index] : looks)
    {
        const RCPtr<LLookList> buttons = resources.factory->FindLookList (list);
        ASSERT_NE (nullptr, buttons.Get()) << list;
        const LColorizer* fill = ClientColorizer (buttons->GetAt (index));
        ASSERT_NE (nullptr, fill) << list;
        // Both buttons are measured against each of the four result colours, and the message gives
        // the list and the result that come too close.
        for (std::size_t r = 0; r < results.size(); ++r)
            EXPECT_GE (Distance (*fill, *results[r]), 0.4f) << list << " look " << index << " against result " << r;
    }
}

TEST (ResourceLooks, ATextBoxShowsFocusSelectionAndCueApartFromItsText)
{
    Resources resources;
    const RCPtr<LLookList> box = resources.factory->FindLookList ("TextBoxLooks");
    ASSERT_NE (nullptr, box.Get());
    // Stops here on a shorter list, because the indices below go up to 11.
    ASSERT_EQ (12u, box->GetCount());
    // Look 0 is the plain box that the others are held against. Fill, frame parts or text colour
    // may make the difference; one of them is enough.
    const std::string plain = Appearance (box->GetAt (0));
    // 3 and 4 focused (5 kept with them), 9 the cue text, 10 and 11 the selection.
    for (std::uint32_t i : { 3u, 4u, 5u, 9u, 10u, 11u })
        EXPECT_NE (plain, Appearance (box->GetAt (i))) << "look " << i;
    // Differing from the plain look is not enough: focus and cue text could still share the look
    // of a selection, so each of these two is compared with it directly.
    EXPECT_NE (Appearance (box->GetAt (3)), Appearance (box->GetAt (10)));
    EXPECT_NE (Appearance (box->GetAt (9)), Appearance (box->GetAt (10)));
}

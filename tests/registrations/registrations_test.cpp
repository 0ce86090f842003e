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
#include "TestAppCommon/MultiLookLabel.h"
#include "Controls/Panel.h"
#include "Controls/TabControl.h"
#include "PX04Common/RAMTest.h"
#include "PX04Common/StorageTest.h"
#include "PX04Common/USBBTest.h"
#include "TestAppCommon/Midi/MidiLoopbackTest.h"
#include "TestAppCommon/TestEngine.h"

#include <gtest/gtest.h>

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
    RCPtr<LControlFactory> factory (new LControlFactory (StringT()));
    for (const ControlClassEntry& entry : GetFrameworkClassTable())
        factory->RegisterClass (entry.name, entry.creator, entry.typeName);
    RegisterApplicationClasses (*factory);
    return factory;
}

} // namespace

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
    for (const std::string& name : names)
        EXPECT_TRUE (name.rfind ("TestApp.", 0) == 0 || name == "Framework.ProgressBar.ActiveOverlay") << name;
    // Every row names its class, built or still to come.
    for (const ControlClassEntry& entry : GetApplicationClassTable())
        EXPECT_NE (std::string(), entry.typeName) << entry.name;
}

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
        if (entry.creator == nullptr || kind == kinds.end())
            continue;
        RCPtr<LControlDescriptor> descriptor (new LControlDescriptor (entry.name, "made", nullptr));
        ControlCreatorFunction creator = nullptr;
        ASSERT_EQ (KZ_OK, services.factory->FindCreator (entry.name, creator)) << entry.name;
        RCPtr<LControl> control;
        CapturedStderrOf ([&] { control = creator (nullptr, descriptor); });
        ASSERT_NE (nullptr, control.Get()) << entry.name;
        EXPECT_TRUE (kind->second (control.Get())) << entry.name;
        EXPECT_TRUE (control->IsCreated()) << entry.name;
        control->RemoveContainedReferences();
        ++made;
    }
    EXPECT_GE (made, 60);
}

TEST (ControlFactoryRegistration, AFrameworkNameRegisteredAgainByTheApplicationChangesNothing)
{
    RCPtr<LControlFactory> factory = RegisteredFactory();
    ControlCreatorFunction before = nullptr;
    ASSERT_EQ (KZ_OK, factory->FindCreator ("Framework.Button", before));
    std::string log;
    KZRESULT result = -1;
    log = CapturedStderrOf ([&] { result = factory->RegisterClass ("Framework.Button", &ControlCreator<LPanel>, "LPanel"); });
    EXPECT_EQ (KZ_OK, result);
    ControlCreatorFunction after = nullptr;
    ASSERT_EQ (KZ_OK, factory->FindCreator ("Framework.Button", after));
    EXPECT_EQ (before, after);
    EXPECT_EQ ("LButton", std::string (factory->GetRegisteredTypeName ("Framework.Button").GetCString()));
    // Both classes are named, so the ignored one can be traced.
    EXPECT_NE (std::string::npos, log.find ("Framework.Button registered already as LButton; LPanel ignored.")) << log;
    // The same creator again is no conflict.
    log = CapturedStderrOf ([&] { result = factory->RegisterClass ("Framework.Button", before, "LButton"); });
    EXPECT_EQ (KZ_OK, result);
    EXPECT_EQ (std::string::npos, log.find ("registered already")) << log;
}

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

TEST (ApplicationClassTable, ALaterRowNeverTakesTheNameOfAClassStillToCome)
{
    RCPtr<LControlFactory> factory = RegisteredFactory();
    std::set<std::string> pending;
    for (const ControlClassEntry& entry : GetApplicationClassTable())
        if (entry.creator == nullptr)
            pending.insert (entry.name);
    for (const std::string& name : pending)
        EXPECT_FALSE (factory->IsClassRegistered (name.c_str())) << name;
    // The single-colour LED is the label's, never the panel of the later row.
    const StringT led ("TestApp.HardwareControl.Button.SingleColorLED");
    if (factory->IsClassRegistered (led))
        EXPECT_EQ ("LMidiCommunicatingTestModuleMultiLookLabel", std::string (factory->GetRegisteredTypeName (led).GetCString()));
    else
        EXPECT_EQ (1u, pending.count (led.GetCString()));
}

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
        EXPECT_TRUE (kinds.at (id) (test.Get())) << id;
    }
    // The two back sockets are told apart by their by-path names.
    RCPtr<LThreadedTest> back1 = tests->CreateTest ("TID_MEDIA_USB_BACK_1");
    RCPtr<LThreadedTest> back2 = tests->CreateTest ("TID_MEDIA_USB_BACK_2");
    EXPECT_NE (dynamic_cast<PX04::LStorageTestUSB&> (*back1).GetIndex(), dynamic_cast<PX04::LStorageTestUSB&> (*back2).GetIndex());
    // No other id has an engine.
    RCPtr<LTestEngine> none;
    CapturedStderrOf ([&] { none = engines->CreateEngine ("TID_UNKNOWN"); });
    EXPECT_EQ (nullptr, none.Get());
}

//==============================================================================
// The real resource files.

namespace
{

struct Resources
{
    Resources()
    {
        factory = new LControlFactory (StringT());
        log = CapturedStderrOf ([&] { result = factory->LoadResources (KZ_RESOURCES_DIR, 9); });
    }

    // Every descriptor below root with its parent's class, depth first.
    void Walk (const RCPtr<LControlDescriptor>& root, const std::function<void (const LControlDescriptor&, const StringT&)>& visit)
    {
        for (std::uint32_t i = 0; i < root->Children.GetCount(); ++i)
        {
            const RCPtr<LControlDescriptor>& child = root->Children.GetAt (i);
            visit (*child, root->Class);
            Walk (child, visit);
        }
    }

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
    EXPECT_EQ ("", resources.log);
    ASSERT_EQ (1, resources.factory->GetSkinCount());
    for (const char* name : { "mainControl", "toolTip", "contextMenu", "waitDialog" })
        EXPECT_NE (nullptr, resources.factory->FindControlDescriptor (name).Get()) << name;
}

TEST (ResourceFiles, EverySkinClassIsInTheTables)
{
    Resources resources;
    std::set<std::string> known;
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
    EXPECT_GT (count, 100);
    // The pages and overlays the device view and the tests look up.
    for (const char* name : { "viewDevice", "shutdownPanel", "tabControl", "ui", "device", "system", "diagnostic", "calibration",
                              "diagnosticButton", "resetButton", "switchTest", "encoderTest", "potTest", "ledTest",
                              "displayTest", "ctpTest", "ioTest", "mediaTest", "audioQualityTest", "xlrGroundLiftTest",
                              "phantomPowerTest", "audioAuxTest", "memoryTest", "rtcTest", "versionTest", "serialTest",
                              "followFingerTest", "matchFingerTest", "midiMonitor" })
        EXPECT_EQ (1u, names.count (name)) << name;
}

TEST (ResourceFiles, EveryStringTheBuiltControlsReadIsInTheirTable)
{
    Resources resources;
    for (const char* id : { "STARTUP_ERROR", "STARTUP_ERROR_CAPTION", "HOURS_SINGULAR", "HOURS_PLURAL", "MINUTES_SINGULAR",
                            "MINUTES_PLURAL", "SECONDS_SINGULAR", "SECONDS_PLURAL", "REMAINING" })
        EXPECT_TRUE (resources.Has ("Framework", id)) << id;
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
        const bool labelled = cls == "TestApp.MultiStateLabel.TestLabel" || cls == "TestApp.MultiStateButton.TestAppStatusButton"
                              || cls.rfind ("TestApp.HardwareControl.", 0) == 0
                              || d.Name == "startTestButton" || d.Name == "resetButton" || d.Name == "passButton"
                              || d.Name == "failButton";
        if (labelled)
        {
            ++labels;
            EXPECT_TRUE (resources.Has (table, "LABEL")) << table.GetCString();
        }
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
    ASSERT_TRUE (resources.factory->GetStringTable ("TestApp.Device.IOTestView|midiTestStatusLabel")->GetString ("LABEL", text));
    EXPECT_EQ ("MIDI loop-back: %s", std::string (text.GetCString()));
    ASSERT_TRUE (resources.factory->GetStringTable ("TestApp.System.MemoryTest|ramMultiTestLabel")->GetString ("LABEL", text));
    EXPECT_EQ ("RAM (%s): %s", std::string (text.GetCString()));
}

TEST (ResourceFiles, TheSharedLookListsHoldEveryLookTheirControlsIndex)
{
    Resources resources;
    // List, looks the controls select (buttons 0-13, multi-state buttons 7 per
    // state of the 8 result tabs, list rows 0-13, status labels 0-3, text
    // boxes 0-11, sliders 0-2, splitters 0-6, scroll channels 0-1).
    const std::pair<const char*, std::uint32_t> lists[] = {
        { "ButtonLooks", 14 },    { "ToggleButtonLooks", 14 }, { "PassButtonLooks", 14 }, { "FailButtonLooks", 14 },
        { "ResetButtonLooks", 14 }, { "TabButtonLooks", 56 },  { "ListRowLooks", 14 },    { "StatusLabelLooks", 4 },
        { "TextBoxLooks", 12 },   { "SliderLooks", 3 },        { "SplitterLooks", 7 },    { "ScrollChannelLooks", 2 },
    };
    for (const auto& [name, count] : lists)
    {
        RCPtr<LLookList> list = resources.factory->FindLookList (name);
        ASSERT_NE (nullptr, list.Get()) << name;
        ASSERT_EQ (count, list->GetCount()) << name;
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_NE (nullptr, list->GetAt (i).Get()) << name << " " << i;
    }
}

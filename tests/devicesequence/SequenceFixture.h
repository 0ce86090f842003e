// Test-sequence views under a main control, with the engine offline (values
// written come back as changes), the application's registries serving
// dummy tests under the page's test ids, and the simulated board on a
// temporary tree.
#pragma once

#include "DeviceSequenceHelpers.h"

#include "DriverCommon/MainControl.h"
#include "EngineFixture.h"
#include "ParamsTestHelpers.h"
#include "SimulatedBoard.h"
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"
#include "TestAppCommon/TestRegistries.h"
#include "TestAppCommon/TestSequenceView.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace KZTest
{

// What happened, in order, across the message thread and the tests' threads.
class EventLog
{
public:
    // Safe to call from a test's own thread while the case reads the log, since the lock covers
    // every access to the entries.
    void Add (const std::string& entry)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mEntries.push_back (entry);
    }
    // Hands over the entries by move while the lock is still held, so the log is left empty and
    // the next reading starts afresh. An entry added at the same moment lands either in the
    // returned list or in the emptied log, never in both.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return std::move (mEntries);
    }
    // Unlike Take, this leaves the entries in place, so a case can look at the log repeatedly
    // while it waits for a certain entry.
    std::vector<std::string> Copy()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mEntries;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mEntries;
};

// One log for the whole process, created on first use. It outlives the single case, which is why
// SequenceFixture::SetUp empties it.
inline EventLog& Events()
{
    static EventLog log;
    return log;
}

// How long a case waits for a test's body at the most.
constexpr unsigned kBodyPatienceMs = 20000;

// A dummy test that notes when its body begins and ends; with a gate, its
// body first waits for the gate, deaf to its stop (as a body busy computing).
class LNotedDummyTest : public KZ::LDummyTest
{
public:
    // The id serves only as the suffix of the log entries. A null gate means the body does not
    // wait.
    LNotedDummyTest (const std::string& id, int sleepMs, int result, const KZ::RCPtr<KZ::LEvent>& gate = nullptr)
        : LDummyTest (sleepMs, result), mId (id), mGate (gate)
    {
    }

protected:
    // Runs on the test's thread. The "run:" entry comes before the gate, so a case can see that a
    // body has begun while it is still held there; "end:" comes only once the base class's body
    // has returned.
    int Run() override
    {
        Events().Add ("run:" + mId);
        // The result of the wait is ignored: if nobody opens the gate within 20000 ms the body
        // carries on, so a forgotten gate delays a case but cannot hang it.
        if (mGate != nullptr)
            mGate->Wait (kBodyPatienceMs);
        const int result = LDummyTest::Run();
        Events().Add ("end:" + mId);
        return result;
    }

private:
    std::string mId;
    KZ::RCPtr<KZ::LEvent> mGate;
};

// The main control that notes every value a view writes; with deferring
// set it holds the writes back until Flush, as a main control whose writes
// travel on before the engine stores them.
class LNotingMainControl : public KZ::LMainControl
{
public:
    static constexpr const char* kClassName = "Test.NotingMain";
    using LMainControl::LMainControl;

    // The note is taken at the moment the view writes, before the value is held or passed on. With
    // deferring set, a "write:" entry therefore does not mean that the engine has the value yet.
    void OnValueChangedInternal (const KZ::ParamDescriptor& descriptor, const KZ::Variant& value,
                                 std::uint32_t flags) override
    {
        Events().Add ("write:" + std::to_string (descriptor.id) + "=" + std::to_string (value.GetInt8()));
        // The descriptor and value are kept, the flags are not; Flush passes 2 in their place.
        if (deferring)
            held.push_back ({ descriptor, value });
        else
            LMainControl::OnValueChangedInternal (descriptor, value, flags);
    }
    // Passes the held writes on in the order they were made. It calls the base class directly, so
    // a write is not noted a second time.
    void Flush()
    {
        // Must come before the loop. A write made in answer to a replayed one then goes straight
        // through instead of being appended to the vector being iterated, which could invalidate
        // the loop's iterators.
        deferring = false;
        for (const auto& [descriptor, value] : held)
            LMainControl::OnValueChangedInternal (descriptor, value, 2);
        held.clear();
    }

    // Off by default, so writes go on at once; a case sets it before the writes it wants to hold,
    // and Flush turns it off again.
    bool deferring = false;
    std::vector<std::pair<KZ::ParamDescriptor, KZ::Variant>> held;
};

// The device and its pages: only what routes ids to the sequence views.
class LSeqDeviceView : public KZ::LTestModuleView, public IDevice
{
public:
    static constexpr const char* kClassName = "Test.SeqDevice";
    using LTestModuleView::LTestModuleView;
    // There is no UI page in this tree, so only the device and system branches can lead to a view.
    KZ::RCPtr<IUITests> GetUITests() override { return nullptr; }
    // Looked up by child name on each call, so the name has to match the one SequenceDevice puts
    // in the skin.
    KZ::RCPtr<IDeviceTests> GetDeviceTests() override { return KZ::FindChildAs<IDeviceTests> (*this, "device"); }
    KZ::RCPtr<ISystemTests> GetSystemTests() override { return KZ::FindChildAs<ISystemTests> (*this, "system"); }
};

// Only the I/O and media views can be reached from here; the other getters return null because the
// skin holds no such pages.
class LSeqDeviceTests : public KZ::LTestModuleView, public IDeviceTests
{
public:
    static constexpr const char* kClassName = "Test.SeqDeviceTests";
    using LTestModuleView::LTestModuleView;
    KZ::RCPtr<IIOTests> GetIOTests() override { return KZ::FindChildAs<IIOTests> (*this, "ioTest"); }
    KZ::RCPtr<IMediaTests> GetMediaTests() override { return KZ::FindChildAs<IMediaTests> (*this, "mediaTest"); }
    KZ::RCPtr<IAudioQualityTest2> GetAudioQualityTest2() override { return nullptr; }
    KZ::RCPtr<IXLRGroundLiftTest> GetXLRGroundLiftTest() override { return nullptr; }
    KZ::RCPtr<IPhantomPowerTest> GetPhantomPowerTest() override { return nullptr; }
    KZ::RCPtr<IManualAudioAuxTest> GetManualAudioAuxTest() override { return nullptr; }
};

// Leads to the memory view alone, under the name that MemoryView gives it.
class LSeqSystemTests : public KZ::LTestModuleView, public ISystemTests
{
public:
    static constexpr const char* kClassName = "Test.SeqSystemTests";
    using LTestModuleView::LTestModuleView;
    KZ::RCPtr<IMemoryTest> GetMemoryTest() override { return KZ::FindChildAs<IMemoryTest> (*this, "memoryTest"); }
    KZ::RCPtr<IRTCTest> GetRTCTest() override { return nullptr; }
    KZ::RCPtr<IVersionTest> GetVersionTest() override { return nullptr; }
    KZ::RCPtr<ISerialTest> GetSerialTest() override { return nullptr; }
};

// First ids with the tree's first id 0.
constexpr std::uint32_t kIOFirstId = 25;
// Four ids after the I/O view: that view takes offsets 0 to 3 of the device page, so with the page
// at 25 it covers 25 to 28 and media begins at 29.
constexpr std::uint32_t kMediaFirstId = 29;
// The system page follows the device page's last id, 43, and the memory view is the first on it.
constexpr std::uint32_t kMemoryFirstId = 44;

// The fixed height of 20 goes with the 25 step in SequenceView, which leaves 5 between two labels.
inline std::string StatusLabel (const std::string& name, int x, int y, int w = 180)
{
    return Placed ("TestApp.MultiStateLabel.TestLabel", name, "TB", x, y, w, 20);
}

// A sequence view's parts: its labels, a start button and a log list.
struct SequenceParts
{
    // Clearing startButton or logList leaves that child out of the skin, and logListClass puts a
    // control of another class under the same name, so a case can see how a view copes with
    // altered parts.
    bool startButton = true;
    bool logList = true;
    std::string logListClass = "Framework.ListBox";
};

// Stacks the labels from y = 10 in steps of 25. Three labels start at 10, 35 and 60 and end at 80,
// clear of the list at 100; a fourth would start at 85 and run into it.
inline std::string SequenceView (const std::string& className, const std::string& name,
                                 const std::vector<std::string>& labels, const SequenceParts& parts = SequenceParts())
{
    std::string inner;
    int y = 10;
    for (const std::string& label : labels)
    {
        inner += StatusLabel (label, 10, y);
        y += 25;
    }
    if (parts.startButton)
        inner += Placed ("Framework.Button", "startTestButton", "L14", 200, 10, 80, 30);
    // The list item is nested in the list as "templateItem". It has no width of its own and is
    // sized from its parent by the extra attributes.
    if (parts.logList)
        inner += Placed (parts.logListClass, "logListBox", "LL", 10, 100, 380, 90, "",
                         Placed ("Framework.ListBoxItem", "templateItem", "TB", 0, 0, 0, 16,
                                 "XSizeToControl=\"Client\" XSizeRel=\"1\""));
    return Placed (className, name, "LL", 0, 0, 400, 200, "", inner);
}

// The only one of the three view builders that takes parts, so cases about a view without its
// button or list use the I/O view.
inline std::string IOView (const SequenceParts& parts = SequenceParts())
{
    return SequenceView ("TestApp.Device.IOTestView", "ioTest", { "midiTestStatusLabel", "usbBTestStatusLabel" }, parts);
}
inline std::string MediaView()
{
    return SequenceView ("TestApp.Device.MediaTestView", "mediaTest",
                         { "backUSBPort1TestStatusLabel", "backUSBPort2TestStatusLabel", "externalSDDriveTestStatusLabel" });
}
inline std::string MemoryView()
{
    return SequenceView ("TestApp.System.MemoryTest", "memoryTest", { "ramMultiTestLabel", "eMMCMultiTestLabel" });
}

// "viewDevice" / "device" / { ioTest, mediaTest } and "viewDevice" / "system" / memoryTest.
inline std::string SequenceDevice (const std::string& deviceChildren, const std::string& systemChildren = "")
{
    // The names and nesting here are the paths that IO, Media and Memory look up and the child
    // names that the getters above search for. Renaming one means changing all of them.
    return Placed (LSeqDeviceView::kClassName, "viewDevice", "LL", 0, 0, 400, 300, "",
                   Placed (LSeqDeviceTests::kClassName, "device", "LL", 0, 0, 400, 200, "", deviceChildren)
                       + Placed (LSeqSystemTests::kClassName, "system", "LL", 0, 0, 400, 200, "", systemChildren));
}

// Keys and texts go into the markup unescaped, so they must not contain characters such as "<",
// "&" or a double quote.
inline std::string StringTable (const std::string& id, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string table = "<StringTable ID=\"" + id + "\">";
    for (const auto& [key, text] : entries)
        table += "<String ID=\"" + key + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
    return table + "</StringTable>";
}

// The id has the form "parent class|view name", for example "Test.SeqDeviceTests|ioTest", not the
// view's own class.
inline std::string StatusTexts (const std::string& viewId)
{
    return StringTable (viewId, { { "TEST_UNTESTED_LABEL", "untested" },
                                  { "TEST_FAILED_LABEL", "failed" },
                                  { "TEST_PASSED_LABEL", "passed" },
                                  { "TEST_TESTING_LABEL", "testing" },
                                  { "TEST_INCONCLUSIVE_LABEL", "inconclusive" } });
}

// Here the owner is the view's own class, for example
// "TestApp.Device.IOTestView|midiTestStatusLabel", unlike the ids given to StatusTexts.
inline std::string LabelFormat (const std::string& ownerClass, const std::string& label, const std::string& format)
{
    return StringTable (ownerClass + "|" + label, { { "LABEL", format } });
}

// The default strings: status texts for the three views, "MIDI: %s" style
// labels.
inline std::string SequenceStrings (const std::string& extra = "",
                                    const std::string& sdFormat = "externalSDDriveTestStatusLabel: %s")
{
    // The status texts are filed under the page that contains each view, so these ids use the
    // fixture's page classes and have to follow if a view moves to another page.
    std::string strings = "<S>" + StatusTexts (std::string (LSeqDeviceTests::kClassName) + "|ioTest")
                          + StatusTexts (std::string (LSeqDeviceTests::kClassName) + "|mediaTest")
                          + StatusTexts (std::string (LSeqSystemTests::kClassName) + "|memoryTest");
    for (const char* label : { "midiTestStatusLabel", "usbBTestStatusLabel" })
        strings += LabelFormat ("TestApp.Device.IOTestView", label, std::string (label) + ": %s");
    for (const char* label : { "backUSBPort1TestStatusLabel", "backUSBPort2TestStatusLabel" })
        strings += LabelFormat ("TestApp.Device.MediaTestView", label, std::string (label) + ": %s");
    // Kept apart from the loop so that a case can give this one label a different format through
    // sdFormat.
    strings += LabelFormat ("TestApp.Device.MediaTestView", "externalSDDriveTestStatusLabel", sdFormat);
    // The two memory labels have two places to fill, where the others have one by default.
    strings += LabelFormat ("TestApp.System.MemoryTest", "ramMultiTestLabel", "RAM %s: %s");
    strings += LabelFormat ("TestApp.System.MemoryTest", "eMMCMultiTestLabel", "eMMC %s: %s");
    // The extra text goes in just before the closing tag, so it has to consist of whole elements,
    // such as the result of StringTable.
    return strings + extra + "</S>";
}

// Each id gets both an engine and a test factory in SetUp. A sequence that runs another test id
// needs it added here.
inline const std::vector<const char*>& SequenceTestIds()
{
    static const std::vector<const char*> ids { "TID_MIDI_LOOPBACK",     "TID_IO_USBB",          "TID_MEDIA_USB_BACK_1",
                                                "TID_MEDIA_USB_BACK_2",  "TID_MEDIA_EXTERNAL_SD", "TID_RAM",
                                                "TID_MEDIA_EMMC",        "TID_DUMMY_OTHER" };
    return ids;
}

// A case sets results, sleepMs and gates as needed, calls Load, starts a view with Click, lets
// WaitForQuiet deliver the outcome and then compares labels, parameters and the event log. The
// views are reachable only after Load.
class SequenceFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Drops what the previous case left in the process-wide log.
        Events().Take();
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char pattern[] = "/tmp/kz-sequence-XXXXXX";
        if (::mkdtemp (pattern) == nullptr || ! KZ::Sim::InstallSimulatedBoard (pattern))
            ADD_FAILURE() << "no board tree";
        boardRoot = pattern;
        offline.reset (new LibraryDirectoryScope (libraryDirectory.GetPath()));
        for (const char* id : SequenceTestIds())
        {
            // Capturing the bare pointer is enough: the ids are string literals and live as long
            // as the process.
            registries.GetTestEngineFactory()->Register (id, [id] { return KZ::CreateTestEngine (id); });
            const std::string name = id;
            // The maps are read when a test is created, not here, so a case may still fill them
            // after SetUp. An id without an entry gets 0 for result and sleep and a null gate,
            // since operator[] inserts the default.
            registries.GetTestFactory()->Register (id, [this, name] {
                return KZ::RCPtr<KZ::LThreadedTest> (new LNotedDummyTest (name, sleepMs[name], results[name], gates[name]));
            });
        }
        CapturedStderrOf ([&] { engine.engine->Start (0); });
        // This setting is global to the process, so TearDown has to clear it before the engine
        // member is destroyed.
        KZ::SetApplicationRootModuleEngine (engine.engine.Get());
    }

    void TearDown() override
    {
        // Gates open first. A body may wait 20000 ms at its gate while WaitForQuiet gives up after
        // 10000 ms, so a closed gate would use up that whole wait.
        for (auto& gate : gates)
            if (gate.second != nullptr)
                gate.second->Set();
        WaitForQuiet();
        // The page goes while the engine is still in place, and before the check below, so that
        // runs ended by the views' destruction are waited for too.
        page.reset();
        // The bodies of the runs the case ended, before the board goes.
        EXPECT_EQ (0, KZ::LThreadedTest::EndLetGo (kBodyPatienceMs));
        // From here on the board and its tree may go, because no test body is left that could read
        // them.
        KZ::SetApplicationRootModuleEngine (nullptr);
        KZ::Sim::SimulatedBoard::Get().Uninstall();
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all (boardRoot, ignored);
    }

    // Builds the page under a noting main control.
    void Load (const std::string& deviceChildren, const std::string& systemChildren = "",
               const std::string& strings = SequenceStrings())
    {
        page.reset (new SequencePage (
            SequenceDevice (deviceChildren, systemChildren), strings,
            [] (KZ::LControlFactory& factory) {
                // The skin and the root control name these classes by string, so the page can
                // create them only once they are registered.
                factory.RegisterClass (LNotingMainControl::kClassName, &KZ::ControlCreator<LNotingMainControl>);
                factory.RegisterClass (LSeqDeviceView::kClassName, &KZ::ControlCreator<LSeqDeviceView>);
                factory.RegisterClass (LSeqDeviceTests::kClassName, &KZ::ControlCreator<LSeqDeviceTests>);
                factory.RegisterClass (LSeqSystemTests::kClassName, &KZ::ControlCreator<LSeqSystemTests>);
            },
            LNotingMainControl::kClassName));
        // Pending changes of the load (the Untested labels) are delivered.
        Pump();
    }

    // Needs a loaded page. The result is null if the root is of another class than the noting one.
    KZ::RCPtr<LNotingMainControl> Main() { return KZ::RCPtr<LNotingMainControl> (dynamic_cast<LNotingMainControl*> (page->root->GetRootControl().Get())); }

    template <class View>
    KZ::RCPtr<View> ViewAt (std::initializer_list<const char*> path)
    {
        return page->Get<View> (path);
    }
    KZ::RCPtr<KZ::LIOTestsView> IO() { return ViewAt<KZ::LIOTestsView> ({ "viewDevice", "device", "ioTest" }); }
    KZ::RCPtr<KZ::LMediaTestsView> Media() { return ViewAt<KZ::LMediaTestsView> ({ "viewDevice", "device", "mediaTest" }); }
    KZ::RCPtr<KZ::LMemoryTestView> Memory() { return ViewAt<KZ::LMemoryTestView> ({ "viewDevice", "system", "memoryTest" }); }

    // The label has to exist: the result of FindChild is used unchecked here and in LabelLook.
    std::string LabelText (KZ::LControl& view, const char* label) { return view.FindChild (label)->GetText().GetCString(); }
    int LabelLook (KZ::LControl& view, const char* label) { return view.FindChild (label)->GetActiveLookIndex(); }

    void Pump() { engine.Pump(); }

    // Delivers until no engine of the page runs and nothing is queued.
    bool WaitForQuiet()
    {
        // Each round pumps first, then looks at the views, then at the queue. An empty queue
        // counts only when no view is running, because a running test can still queue changes.
        // Returns false if that state is not reached within 10000 ms.
        return WaitUntil (
            [&] {
                Pump();
                for (const KZ::RCPtr<KZ::LControl>& view :
                     { KZ::RCPtr<KZ::LControl> (IOIfLoaded()), KZ::RCPtr<KZ::LControl> (MediaIfLoaded()),
                       KZ::RCPtr<KZ::LControl> (MemoryIfLoaded()) })
                    if (view != nullptr && Running (*view))
                        return false;
                return engine.center->GetQueuedCount() == 0;
            },
            10000);
    }

    // What a tap does: the control's left click with its notification.
    void Click (KZ::LControl& control)
    {
        control.OnLeftClick (KZ::RCPtr<KZ::LMouseButtonParam> (
            new KZ::LMouseButtonParam (0, KZ::PointT<std::int32_t> (1, 1), 0, false, 0, 0)));
    }

    // Returns -1 when the engine reports an error for the id and 0 for an empty value, so an unset
    // parameter looks the same as a stored 0.
    int Param (std::uint32_t id)
    {
        KZ::Variant value;
        KZ::ParamDescriptor descriptor;
        descriptor.id = id;
        if (engine.engine->GetParamValue (descriptor, value) < 0)
            return -1;
        return value.IsEmpty() ? 0 : value.GetInt8();
    }

    std::map<std::string, int> results;
    std::map<std::string, int> sleepMs;
    // The gate a test's bodies wait for first (none: they do not wait).
    std::map<std::string, KZ::RCPtr<KZ::LEvent>> gates;
    // Declared before offline, so the directory still exists when that scope is destroyed;
    // likewise the engine is declared before the page and outlives it.
    TemporaryDirectory libraryDirectory;
    std::unique_ptr<LibraryDirectoryScope> offline;
    KZ::TestRegistries registries;
    EngineFixture<> engine;
    std::unique_ptr<SequencePage> page;
    std::string boardRoot;

private:
    // The check for a page lets TearDown call WaitForQuiet in a case that never called Load.
    KZ::LControl* IOIfLoaded() { return page != nullptr ? IO().Get() : nullptr; }
    KZ::LControl* MediaIfLoaded() { return page != nullptr ? Media().Get() : nullptr; }
    KZ::LControl* MemoryIfLoaded() { return page != nullptr ? Memory().Get() : nullptr; }
    // The three view classes are tried in turn, and a control of any other class counts as not
    // running. A new sequence view has to be added here and in WaitForQuiet, or the wait ends too
    // early.
    static bool Running (KZ::LControl& view)
    {
        if (auto* io = dynamic_cast<KZ::LIOTestsView*> (&view))
            return io->IsRunning();
        if (auto* media = dynamic_cast<KZ::LMediaTestsView*> (&view))
            return media->IsRunning();
        if (auto* memory = dynamic_cast<KZ::LMemoryTestView*> (&view))
            return memory->IsRunning();
        return false;
    }
};

} // namespace KZTest

// The generated parameter tree: routing by id arithmetic, the place checks,
// the leaf operations and the interfaces' inline code on both sides.

#include "RootModuleFixture.h"

#include <functional>
#include <set>
#include <typeindex>
#include <typeinfo>

using namespace KZ;
using namespace KZTest;

namespace
{

// One row stands for the inclusive range firstId to lastId. It describes either one module that
// owns the whole range or, with memberPerId set, a separate module for each id in it.
struct Owner
{
    std::int32_t firstId;
    std::int32_t lastId;
    // A std::type_index can be stored in a table and compared, which a std::type_info cannot as a
    // value. It is matched against the dynamic type of the module found, so a module of a derived
    // or sibling class fails.
    std::type_index kind;
    // Arrays of one-parameter members: one module per id, index counting up.
    bool memberPerId;
    // Read only when memberPerId is false, since otherwise the index is worked out from the id.
    // Rows that leave it out get 0, so just the second and third audio configurations, at 36 and
    // 38, spell out 1 and 2.
    std::int32_t instanceIndex = 0;
};

// Every tree id and the kind of module that owns it.
const Owner kOwners[] = {
    { 0, 12, typeid (LMidiCommunicatingTestModule), true }, // switches
    { 13, 13, typeid (LMidiMonitor), false },
    { 14, 14, typeid (LMidiCommunicatingTestModule), false }, // the encoder
    { 15, 15, typeid (LMidiMonitor), false },
    { 16, 18, typeid (LMidiCommunicatingTestModule), true }, // pots
    { 19, 19, typeid (LMidiMonitor), false },
    { 20, 20, typeid (LLEDTest), false },
    { 21, 21, typeid (LManualVerificationTest), false },
    { 22, 22, typeid (LManualVerificationTest), false },
    { 23, 23, typeid (LManualVerificationTest), false },
    { 24, 24, typeid (LMatchFingerTest), false },
    { 25, 28, typeid (LIOTests), false },
    { 29, 33, typeid (LMediaTests), false },
    { 34, 35, typeid (LAudioQualityTestConfiguration2), false },
    { 36, 37, typeid (LAudioQualityTestConfiguration2), false, 1 },
    { 38, 39, typeid (LAudioQualityTestConfiguration2), false, 2 },
    { 40, 40, typeid (LManualVerificationTest), false },
    { 41, 41, typeid (LManualVerificationTest), false },
    { 42, 42, typeid (LManualVerificationTest), false },
    { 43, 43, typeid (LManualVerificationTest), false },
    { 44, 47, typeid (LMemoryTest), false },
    { 48, 48, typeid (LManualVerificationTest), false },
    { 49, 49, typeid (LManualVerificationTest), false },
    { 50, 52, typeid (LSerialTest), false },
};

// A parent for modules placed by hand: the top of their tree at id 0.
class TopModule : public LParameterizedModule
{
public:
    TopModule() : LParameterizedModule (0) { Init (nullptr, 0, 0); }
};

// Every module below root: the owners of all ids and their ancestors.
std::set<LParameterizedModule*> ModulesBelow (LRootModule& root)
{
    // Many ids share the same ancestors, and the set keeps each of them once. It holds plain
    // pointers and no references, so the root has to outlive the result. The climb stops at root,
    // which is therefore not in the set.
    std::set<LParameterizedModule*> modules;
    for (std::uint32_t id = 0; id < 53; ++id)
        for (LParameterizedModule* module = root.FindModule (id).Get(); module != &root; module = module->GetParent())
            modules.insert (module);
    return modules;
}

// The test is inclusive: a module counts as below itself, so a count taken with it includes the
// group at the top. Running past the last parent, or starting from null, gives false.
bool IsBelow (LParameterizedModule* module, LParameterizedModule* ancestor)
{
    for (; module != nullptr; module = module->GetParent())
        if (module == ancestor)
            return true;
    return false;
}

// Cuts the bare file name out of an exception text, so that the tests can tell which class threw.
// A text that contains "/src/MidiMonitor.cpp" gives "MidiMonitor".
std::string SourceNameOf (const std::string& exceptionText)
{
    const std::size_t end = exceptionText.find (".cpp");
    // Searching backwards from ".cpp" finds the last slash before it. With no slash, start is npos
    // and start + 1 wraps to 0, so the name begins at the start of the text. With no ".cpp" the
    // whole text is returned, and a failed comparison then prints it.
    const std::size_t start = exceptionText.rfind ('/', end);
    return end == std::string::npos ? exceptionText : exceptionText.substr (start + 1, end - start - 1);
}

} // namespace

//==============================================================================
// Routing.

TEST (ParameterTree, EveryIdIsOwnedByTheModuleItsOffsetNames)
{
    RootFixture fixture;
    LRootModule& root = *fixture.root;

    // Holds the first id that no row has covered yet. A gap or an overlap between rows makes the
    // next firstId differ from it, and after the last row, 50 to 52, it must be 53.
    std::int32_t next = 0;
    for (const Owner& owner : kOwners)
    {
        ASSERT_EQ (next, owner.firstId); // the table covers the tree without gaps
        next = owner.lastId + 1;
        for (std::int32_t id = owner.firstId; id <= owner.lastId; ++id)
        {
            const RCPtr<LParameterizedModule> module = root.FindModule (static_cast<std::uint32_t> (id));
            ASSERT_TRUE (module != nullptr) << id;
            EXPECT_EQ (owner.kind, std::type_index (typeid (*module))) << id;
            EXPECT_TRUE (module->IsOwnId (static_cast<std::uint32_t> (id))) << id;
            // For id 17, in the row 16 to 18 with a module per id, the module must start at 17 and
            // have index 17 - 16 = 1. For id 37, in the row 36 to 37, the one module starts at 36
            // and has the row's index 1.
            EXPECT_EQ (owner.memberPerId ? id : owner.firstId, module->GetFirstParamID()) << id;
            EXPECT_EQ (owner.memberPerId ? id - owner.firstId : owner.instanceIndex, module->GetInstanceIndex()) << id;
        }
    }
    EXPECT_EQ (53, next);
}

TEST (ParameterTree, AccessorsReachTheSameModulesAsTheIds)
{
    RootFixture fixture;
    LRootModule& root = *fixture.root;
    const RCPtr<IDevice> device = root.GetDevice();
    ASSERT_TRUE ((device) != nullptr);

    const RCPtr<IUITests> ui = device->GetUITests();
    // The accessors return interface pointers and FindModule a base class pointer. The cast brings
    // both to the same base, so the comparison is one of object identity: the two routes must end
    // at the same module, not at equal ones.
    EXPECT_EQ (root.FindModule (5).Get(),
               static_cast<LParameterizedModule*> (ui->GetSwitchesTest()->GetMidiCommunicatingTestModule (5).Get()));
    EXPECT_EQ (root.FindModule (13).Get(), static_cast<LParameterizedModule*> (ui->GetSwitchesTest()->GetMidiMonitor().Get()));
    // The accessor's argument is the index within the pots, not the tree id: index 1 is id 16 + 1
    // = 17. For the switches the two coincide because their ids start at 0.
    EXPECT_EQ (root.FindModule (17).Get(),
               static_cast<LParameterizedModule*> (ui->GetPotsTest()->GetMidiCommunicatingTestModule (1).Get()));
    EXPECT_EQ (root.FindModule (21).Get(),
               static_cast<LParameterizedModule*> (ui->GetLEDTest()->GetManualVerificationTest().Get()));
    EXPECT_EQ (root.FindModule (23).Get(), static_cast<LParameterizedModule*> (
                                               ui->GetCTPTest()->GetFollowFingerTest()->GetManualVerificationTest().Get()));

    const RCPtr<IDeviceTests> deviceTests = device->GetDeviceTests();
    // The configurations own two ids each from 34 on, so configuration 2 starts at 34 + 2 * 2 =
    // 38.
    EXPECT_EQ (root.FindModule (38).Get(), static_cast<LParameterizedModule*> (
                                               deviceTests->GetAudioQualityTest2()->GetAudioQualityTestConfiguration2 (2).Get()));
    // There are configurations 0 to 2. One past the end and a negative index both give null, so
    // callers have to check the result before they use it.
    EXPECT_TRUE ((deviceTests->GetAudioQualityTest2()->GetAudioQualityTestConfiguration2 (3)) == nullptr);
    EXPECT_TRUE ((deviceTests->GetAudioQualityTest2()->GetAudioQualityTestConfiguration2 (-1)) == nullptr);
    EXPECT_EQ (root.FindModule (42).Get(),
               static_cast<LParameterizedModule*> (
                   deviceTests->GetPhantomPowerTest()->GetPhantomPowerOffTest()->GetManualVerificationTest().Get()));

    const RCPtr<ISystemTests> systemTests = device->GetSystemTests();
    EXPECT_EQ (root.FindModule (49).Get(),
               static_cast<LParameterizedModule*> (systemTests->GetVersionTest()->GetManualVerificationTest().Get()));
    EXPECT_EQ (root.FindModule (50).Get(), static_cast<LParameterizedModule*> (systemTests->GetSerialTest().Get()));

    // The const accessors give the same.
    const IDevice& constDevice = *device;
    EXPECT_EQ (ui.Get(), constDevice.GetUITests().Get());
}

TEST (ParameterTree, IdsOutsideAGroupAreReportedAndFindNothing)
{
    RootFixture fixture;
    LRootModule& root = *fixture.root;
    const RCPtr<IDevice> device = root.GetDevice();

    // Most cases ask for the id right beside a group's range, where an off-by-one in the bounds
    // would show: the device tests own 25 to 43 and are asked for 24 and 44. The root's -1 becomes
    // 4294967295 as an unsigned id.
    struct Case
    {
        const char* what;
        // The lookup is wrapped in a function so that it runs inside the capture of stderr below
        // and not while the table is being built.
        std::function<RCPtr<LParameterizedModule>()> find;
    };
    const Case cases[] = {
        { "root 53", [&] { return root.FindModule (53); } },
        { "root -1", [&] { return root.FindModule (static_cast<std::uint32_t> (-1)); } },
        { "device 53", [&] { return device->FindModule (53); } },
        { "ui tests 25", [&] { return device->GetUITests()->FindModule (25); } },
        { "switches 14", [&] { return device->GetUITests()->GetSwitchesTest()->FindModule (14); } },
        { "encoders 16", [&] { return device->GetUITests()->GetEncodersTest()->FindModule (16); } },
        { "device tests 44", [&] { return device->GetDeviceTests()->FindModule (44); } },
        { "device tests 24", [&] { return device->GetDeviceTests()->FindModule (24); } },
        { "system tests 43", [&] { return device->GetSystemTests()->FindModule (43); } },
    };
    for (const Case& c : cases)
    {
        RCPtr<LParameterizedModule> found;
        // A refused id has to show in two ways: the result is null, and an assertion is written
        // from the header that holds the interfaces' inline code. Checking for null alone would
        // let a silent refusal pass.
        const std::string written = CapturedStderrOf ([&] { found = c.find(); });
        EXPECT_TRUE ((found) == nullptr) << c.what;
        EXPECT_TRUE (IsAssertionFrom (written, "RootModuleInterface.h")) << c.what << ": " << written;
    }

    // Inside the groups' ranges.
    const RCPtr<IUITests> ui = device->GetUITests();
    EXPECT_EQ (root.FindModule (20).Get(), ui->FindModule (20).Get()); // the LED test itself
    EXPECT_EQ (std::type_index (typeid (LLEDTest)), std::type_index (typeid (*ui->FindModule (20))));
    const RCPtr<IDeviceTests> deviceTests = device->GetDeviceTests();
    // Id 35 is the second id of configuration 0, so the lookup must return the owner and not only
    // match first ids. The dynamic_cast gives null for a module of another class, which then fails
    // the comparison; the static_cast goes back up to the interface type the accessor returns.
    EXPECT_EQ (deviceTests->GetAudioQualityTest2()->GetAudioQualityTestConfiguration2 (0).Get(),
               static_cast<IAudioQualityTestConfiguration2*> (
                   dynamic_cast<LAudioQualityTestConfiguration2*> (deviceTests->FindModule (35).Get())));
    EXPECT_EQ (root.FindModule (48).Get(), device->GetSystemTests()->FindModule (48).Get());
}

//==============================================================================
// Creation and places.

TEST (ParameterTree, CreateBuildsTheWholeSubtreeUninitialised)
{
    // Only Create is called here, never Init. The 13 members exist already, but their first id,
    // index and parent keep their starting values until the tree is initialised.
    const RCPtr<LSwitchesTest> switches = LSwitchesTest::Create();
    for (std::int32_t k = 0; k < 13; ++k)
    {
        const RCPtr<IMidiCommunicatingTestModule> member = switches->GetMidiCommunicatingTestModule (k);
        ASSERT_TRUE ((member) != nullptr);
        EXPECT_EQ (0, member->GetFirstParamID());
        EXPECT_EQ (0, member->GetInstanceIndex());
        EXPECT_TRUE ((member->GetParent()) == nullptr);
    }
    EXPECT_TRUE ((switches->GetMidiCommunicatingTestModule (13)) == nullptr);

    RootFixture fixture;
    const std::set<LParameterizedModule*> modules = ModulesBelow (*fixture.root);
    // The number is above 53 because groups without parameters of their own count as well, while
    // some modules own several ids. The root itself is left out.
    EXPECT_EQ (56u, modules.size());
    LParameterizedModule* deviceTests = fixture.root->GetDevice()->GetDeviceTests().Get();
    LParameterizedModule* systemTests = fixture.root->GetDevice()->GetSystemTests().Get();
    // Both counts include the group module itself, because IsBelow accepts the module it is asked
    // about. Adding or removing a module in either branch changes that count and the total above.
    EXPECT_EQ (16u, std::count_if (modules.begin(), modules.end(), [&] (LParameterizedModule* m) { return IsBelow (m, deviceTests); }));
    EXPECT_EQ (7u, std::count_if (modules.begin(), modules.end(), [&] (LParameterizedModule* m) { return IsBelow (m, systemTests); }));
    // Every module's own parameters lie inside the tree.
    for (LParameterizedModule* module : modules)
        EXPECT_LE (module->GetFirstParamID() + module->GetParamCount(), 53);
}

// Init places the children before it checks its own id, so a wrong place is reported by the first
// child that refuses it. The source file named in the exception text therefore shows the order of
// the checks as well as the refusal.
TEST (ParameterTree, ModulesCheckTheirPlaceAndChildrenCheckFirst)
{
    // One parent serves all cases. It must not be null for the place to be checked: a device
    // without a parent is accepted even at id 7, and nothing in its subtree throws either.
    const RCPtr<TopModule> top (new TopModule());
    struct Case
    {
        const char* what;
        std::function<void()> init;
        const char* thrower; // source of the throw, or null when the place is right
    };
    // The two LED rows show the order. At 19 the test's verdict child lands on 20, which is no
    // place for a verdict, so the child throws. At 21 the child lands on 22, a valid place, and
    // only then does the LED test's own check refuse 21.
    const Case cases[] = {
        { "monitor at 14", [&] { LMidiMonitor::Create()->Init (top.Get(), 14, 0); }, "MidiMonitor" },
        { "monitor at 19", [&] { LMidiMonitor::Create()->Init (top.Get(), 19, 0); }, nullptr },
        { "control at 13", [&] { LMidiCommunicatingTestModule::Create()->Init (top.Get(), 13, 0); },
          "MidiCommunicatingTestModule" },
        { "control at 18", [&] { LMidiCommunicatingTestModule::Create()->Init (top.Get(), 18, 2); }, nullptr },
        { "verdict at 24", [&] { LManualVerificationTest::Create()->Init (top.Get(), 24, 0); }, "ManualVerificationTest" },
        { "verdict at 48", [&] { LManualVerificationTest::Create()->Init (top.Get(), 48, 0); }, nullptr },
        { "configuration at 35", [&] { LAudioQualityTestConfiguration2::Create()->Init (top.Get(), 35, 0); },
          "AudioQualityTestConfiguration2" },
        { "device tests at 0", [&] { LDeviceTests::Create()->Init (top.Get(), 0, 0); }, "IOTests" },
        { "system tests at 0", [&] { LSystemTests::Create()->Init (top.Get(), 0, 0); }, "MemoryTest" },
        { "system tests at 44", [&] { LSystemTests::Create()->Init (top.Get(), 44, 0); }, nullptr },
        { "LED test at 19", [&] { LLEDTest::Create()->Init (top.Get(), 19, 0); }, "ManualVerificationTest" },
        { "LED test at 21", [&] { LLEDTest::Create()->Init (top.Get(), 21, 0); }, "LEDTest" },
        { "device without parent", [&] { LDevice::Create()->Init (nullptr, 0, 0); }, nullptr },
        { "device without parent at 7", [&] { LDevice::Create()->Init (nullptr, 7, 0); }, nullptr },
    };
    for (const Case& c : cases)
    {
        // The helper returns a fixed text when nothing was thrown, so a right place is checked by
        // comparing with that text and the remaining checks are skipped.
        const std::string text = ExceptionTextOf (c.init);
        if (c.thrower == nullptr)
        {
            EXPECT_EQ ("(nothing thrown)", text) << c.what;
            continue;
        }
        // The prefix ties the exception to the place check. Other logic errors from the same
        // source file carry a different text and would not pass here.
        EXPECT_TRUE (StartsWith (text, "Logic Error : Invalid FirstParamID : ")) << c.what << ": " << text;
        EXPECT_EQ (c.thrower, SourceNameOf (text)) << c.what << ": " << text;
    }
}

//==============================================================================
// Leaf operations (offline root: values land in the cache).

TEST (ParameterTree, LeafSetTakesOwnIdsAndPassesBuiltInIdsToTheDevice)
{
    RootFixture fixture;
    // This module owns id 3 alone, so the neighbouring id 4 is already foreign to it although it
    // belongs to a module of the same class.
    const RCPtr<LParameterizedModule> switch3 = fixture.root->FindModule (3);

    struct Case
    {
        std::int32_t id;
        bool fromDevice;
        // 0 means the value was stored, -1 that the id was refused, and 1 that a built-in id was
        // met, whether or not passing it on succeeded.
        int result;
        const char* assertionFrom; // null: no assertion
    };
    const Case cases[] = {
        { 4, false, -1, "MidiCommunicatingTestModule.cpp" },  // another module's id
        { -5, false, -1, "MidiCommunicatingTestModule.cpp" }, // a device id
        { -200, true, 1, nullptr },                           // built-in, from the device: nothing
        // Built-in, from the views: to the device interface, which refuses it
        // here (no client); reported, and still 1.
        { -200, false, 1, "MidiCommunicatingTestModule.cpp" },
        { 3, false, 0, nullptr },
    };
    for (const Case& c : cases)
    {
        // 99 is not among the expected results, so a call that never assigned the result cannot
        // pass by chance.
        int result = 99;
        const std::string written =
            CapturedStderrOf ([&] { result = switch3->SetParamValue (Descriptor (c.id), Int8 (2), c.fromDevice); });
        EXPECT_EQ (c.result, result) << c.id;
        if (c.assertionFrom != nullptr)
            EXPECT_TRUE (IsAssertionFrom (written, c.assertionFrom)) << c.id << ": " << written;
        else
            EXPECT_EQ ("", written) << c.id;
    }
    // Only id 3 reached the cache, and was reported once.
    EXPECT_EQ (Int8 (2), fixture.Cached (3));
    // This has to be an ASSERT, because the next line indexes the first entry of the first
    // recorded call and would read out of range if there were none.
    ASSERT_EQ (1u, ChangeRecorder::Instance().CallCount());
    EXPECT_EQ (3u, ChangeRecorder::Instance().Calls()[0][0].descriptor.id);
    // Id 4 was offered to the wrong module and must not have been stored; id 2 was never written
    // and shows that the set did not spill over to the other side.
    for (std::int32_t id : { 2, 4 })
        EXPECT_TRUE (fixture.Cached (id).IsEmpty());

    // Through the leaf's get the value climbs back from the root.
    EXPECT_EQ (Int8 (2), switch3->GetParamValue (Descriptor (3)));
}

// Reading a foreign id throws, whereas a leaf that is asked to set one writes an assertion and
// returns -1. A caller therefore cannot take an empty value as the answer to a wrongly routed
// read.
TEST (ParameterTree, ForeignIdsInLeafReadsAndDefaultsAreProgrammingErrors)
{
    RootFixture fixture;
    LRootModule& root = *fixture.root;
    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* thrower;
    };
    // The ids lie just outside the owner's range where possible: the media tests own 29 to 33 and
    // are asked for 34, the memory test starts at 44 and is asked for 43. For the groups the
    // source named is the base class, whose code handles the call.
    const Case cases[] = {
        { "pots' monitor reads 18", [&] { root.FindModule (19)->GetParamValue (Descriptor (18)); }, "MidiMonitor" },
        { "media tests read -130", [&] { root.FindModule (29)->GetParamValue (Descriptor (-130)); }, "MediaTests" },
        { "memory test reads 43", [&] { root.FindModule (44)->GetParamValue (Descriptor (43)); }, "MemoryTest" },
        { "media tests default of 34", [&] { root.FindModule (29)->GetDefaultParamValue (34); }, "MediaTests" },
        { "serial test default of 53", [&] { root.FindModule (50)->GetDefaultParamValue (53); }, "SerialTest" },
        // A group without own parameters refuses every tree id.
        { "ui tests set 5", [&] { root.GetDevice()->GetUITests()->SetParamValue (Descriptor (5), Int8 (1), false); },
          "ParameterizedModule" },
        { "ui tests get 5", [&] { root.GetDevice()->GetUITests()->GetParamValue (Descriptor (5)); },
          "ParameterizedModule" },
    };
    for (const Case& c : cases)
    {
        const std::string text = ExceptionTextOf (c.call);
        // The text between the two colons is empty here, which tells this error from the place
        // check with its "Invalid FirstParamID".
        EXPECT_TRUE (StartsWith (text, "Logic Error :  : ")) << c.what << ": " << text;
        EXPECT_EQ (c.thrower, SourceNameOf (text)) << c.what << ": " << text;
    }

    // Own ids of modules nobody writes are still theirs.
    EXPECT_TRUE (root.FindModule (47)->GetParamValue (Descriptor (47)).IsEmpty());
    // 33 is the last id of the media tests, as 47 above is the last of the memory test, so the
    // upper bound of each range is included.
    EXPECT_TRUE (root.FindModule (29)->GetDefaultParamValue (33).IsEmpty());
}

// The same id set through a leaf returns 1, because the leaf handles built-in ids itself. A group
// hands it to its parent until the root refuses it with -1, so the result depends on the module at
// which the call enters.
TEST (ParameterTree, AGroupPassesBuiltInIdsUpToTheRootWhichRefusesThem)
{
    RootFixture fixture;
    // Starting from 0, the value for success, means that the -1 expected below can only come from
    // the call.
    int result = 0;
    const std::string written = CapturedStderrOf ([&] {
        result = fixture.root->GetDevice()->GetUITests()->SetParamValue (Descriptor (-200), Int8 (1), false);
    });
    EXPECT_EQ (-1, result);
    EXPECT_TRUE (IsAssertionFrom (written, "RootModule.cpp")) << written;
    EXPECT_EQ (0u, ChangeRecorder::Instance().CallCount());
}

TEST (ParameterTree, ElementSetsClimbAndEndAtTheTop)
{
    RootFixture fixture;
    // Each parameter counts as a single element here, whichever id is asked for: 0 belongs to
    // another module, and 0xFFFFFFFE is -2 when read as a signed id.
    const RCPtr<LParameterizedModule> verdict = fixture.root->FindModule (40);
    for (std::uint32_t id : { 0u, 40u, 0xFFFFFFFEu })
        EXPECT_EQ (1u, verdict->GetParamElementCount (id));

    int result = 0;
    // With an element count of 1 only index 0 is valid, so index 1 is out of range. Expecting
    // exactly two assertions makes sure that neither the index report nor the later one gets lost.
    const std::string written =
        CapturedStderrOf ([&] { result = verdict->SetParamElementValue (Descriptor (40), 1, Int8 (2), false); });
    // The index is reported, the set climbs all the same and ends at the top.
    EXPECT_EQ (2, CountOccurrences (written, "JUCE Assertion failure in ParameterizedModule.cpp")) << written;
    EXPECT_EQ (-1, result);
    EXPECT_TRUE (fixture.Cached (40).IsEmpty());
}

TEST (ParameterTree, MonitorHistoriesDefaultToOneEmptyText)
{
    RootFixture fixture;
    // The default is a list holding one empty text, which is not the same as an empty value. The
    // control module at 14 has the empty value and is checked for contrast.
    const Variant history = ListValue ({ TextValue ("") });
    for (std::uint32_t id : { 13u, 15u, 19u })
        EXPECT_EQ (history, fixture.root->FindModule (id)->GetDefaultParamValue (id)) << id;
    EXPECT_TRUE (fixture.root->FindModule (14)->GetDefaultParamValue (14).IsEmpty());
}

TEST (ParameterTree, DeviceConnectedWalkChangesNothing)
{
    RootFixture fixture;
    // The values are stored in id order from 0, so the position in the vector is the id when they
    // are compared after the walks.
    std::vector<Variant> before;
    for (std::int32_t id = 0; id < 53; ++id)
        before.push_back (fixture.Cached (id));
    fixture.root->OnDeviceConnected();
    fixture.root->OnTreeNotification();
    for (std::int32_t id = 0; id < 53; ++id)
        EXPECT_EQ (before[static_cast<std::size_t> (id)], fixture.Cached (id)) << id;
    // Equal values alone would not reveal a change that was reported without one taking place, so
    // the recorder is checked too.
    EXPECT_EQ (0u, ChangeRecorder::Instance().CallCount());
}

//==============================================================================
// The interfaces' inline code serves the views' own tree as well.

namespace
{

// Shared by all the views below, which append to it in the order in which a walk reaches them. It
// lasts for the whole program, so a test has to clear it before a walk whose visits it compares.
std::vector<std::string> gVisits;

// A leaf that overrides both walk callbacks and logs its name, so the log shows the order of the
// visits and which of the two walks made them.
class VerdictView : public IManualVerificationTest
{
public:
    explicit VerdictView (std::string name) : mName (std::move (name)) {}
    void OnDeviceConnected() override { gVisits.push_back (mName); }
    void OnTreeNotification() override { gVisits.push_back (mName + " notified"); }

private:
    std::string mName;
};

// Supplies only the child accessor; Init, FindModule and the walks come from the interface it is
// instantiated with. One template serves both the on and the off test because each has a single
// verdict.
template <class Interface>
class SingleVerdictView : public Interface
{
public:
    explicit SingleVerdictView (const std::string& name) : mVerdict (new VerdictView (name)) {}
    RCPtr<IManualVerificationTest> GetManualVerificationTest() override { return RCPtr<IManualVerificationTest> (mVerdict); }

private:
    RCPtr<VerdictView> mVerdict;
};

// The off child starts as null, which lets the test run the inherited code on an incomplete tree
// first and attach the child later.
class PhantomPowerView : public IPhantomPowerTest
{
public:
    RCPtr<IPhantomPowerOnTest> GetPhantomPowerOnTest() override { return RCPtr<IPhantomPowerOnTest> (mOn); }
    RCPtr<IPhantomPowerOffTest> GetPhantomPowerOffTest() override { return RCPtr<IPhantomPowerOffTest> (mOff); }

    RCPtr<SingleVerdictView<IPhantomPowerOnTest>> mOn { new SingleVerdictView<IPhantomPowerOnTest> ("on") };
    RCPtr<SingleVerdictView<IPhantomPowerOffTest>> mOff;
};

} // namespace

// The interfaces' code reaches children only through the virtual accessors, so it must cope with
// whatever a view returns, null included.
TEST (ParameterTree, ViewsUseTheInterfacesInitFindAndWalks)
{
    gVisits.clear();
    const RCPtr<PhantomPowerView> view (new PhantomPowerView());
    view->Init (nullptr, 41, 0);
    // A missing child is skipped by the walks and finds nothing.
    view->OnDeviceConnected();
    EXPECT_EQ ((std::vector<std::string> { "on" }), gVisits);
    // Id 42 belongs to this view's range, so what is missing is the child and not the id. Id 43
    // further down lies outside the range and is expected to raise an assertion as well.
    EXPECT_TRUE ((view->FindModule (42)) == nullptr);

    view->mOff = new SingleVerdictView<IPhantomPowerOffTest> ("off");
    // A child gets its first id and its parent from Init, so the tree is initialised again after
    // one is attached. The on test then sits at 41 and the off test at 41 + 1 = 42.
    view->Init (nullptr, 41, 0);
    gVisits.clear();
    view->OnDeviceConnected();
    view->OnTreeNotification();
    // Each walk visits every child before the next one starts, with on ahead of off.
    EXPECT_EQ ((std::vector<std::string> { "on", "off", "on notified", "off notified" }), gVisits);

    EXPECT_EQ (41, view->mOn->GetFirstParamID());
    EXPECT_EQ (42, view->mOff->GetFirstParamID());
    const RCPtr<LParameterizedModule> off = view->FindModule (42);
    ASSERT_TRUE ((off) != nullptr);
    EXPECT_EQ (42, off->GetFirstParamID());
    // The off test and its verdict both start at 42, so the first id cannot tell them apart. The
    // parent shows that the lookup went down to the verdict and did not stop at the off test.
    EXPECT_EQ (view->mOff.Get(), off->GetParent());
    std::string written = CapturedStderrOf ([&] { EXPECT_TRUE ((view->FindModule (43)) == nullptr); });
    EXPECT_TRUE (IsAssertionFrom (written, "RootModuleInterface.h")) << written;
}

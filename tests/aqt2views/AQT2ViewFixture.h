// The audio quality page under a main control over the engine (offline),
// from skins in strings: a scripted engine that records what the page asks
// of it and whose run lasts until the test ends it, and a provider of test
// configurations.
#pragma once

#include "VerdictsFixture.h"

#include "Controls/Label.h"
#include "Controls/TabControl.h"
#include "TestAppCommon/AQT2TestView.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "AQT2QB17TestView.h"

#include <condition_variable>
#include <mutex>
#include "ControlPath.h"

namespace KZTest
{

// Records Prepare, ReleaseAudio and Start; a run lasts until Finish, a
// stop or not (a run busy computing when it is stopped).
class LScriptedEngine : public KZ::AQT2::LTestEngine
{
public:
    // Tests and the view make engines through here, so each one is held by an RCPtr from birth.
    static KZ::RCPtr<LScriptedEngine> Create() { return KZ::RCPtr<LScriptedEngine> (new LScriptedEngine()); }

    // Accepts any index, even one that no configuration has. What a test sees is therefore the
    // page's own order of calls and never a refusal from this method.
    KZ::KZRESULT Prepare (int index) override
    {
        calls.push_back ("Prepare " + std::to_string (index));
        return KZ::KZ_OK;
    }
    int ReleaseAudio() override
    {
        calls.push_back ("Release");
        return 0;
    }
    // Runs the base's Start with finished cleared and records whether the base accepted it.
    // Clearing has to come first: a Run that got going before it would still find the true left by
    // the last Finish and end at once.
    bool Start() override
    {
        {
            // The lock ends with this inner block, before the base's Start, so that a Run entered
            // from there can take the mutex.
            std::lock_guard<std::mutex> lock (mutex);
            finished = false;
        }
        const bool started = LTestEngine::Start();
        // Recorded after the base has answered, so a refused start can be told from an accepted
        // one in the list.
        calls.push_back (started ? "Start" : "Start refused");
        return started;
    }
    // Ends the run in progress and waits for its thread.
    void Finish()
    {
        {
            // Set under the mutex so that Run cannot miss the change between testing the flag and
            // going to sleep.
            std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        // A run that is not waiting yet loses nothing by missing this wake-up, because finished
        // stays true until the next Start and its wait then returns at once.
        wake.notify_all();
        // Once this loop ends the engine reports no run, so the caller may start another or drop
        // the engine. With no run in progress it ends at the first test.
        while (IsRunning())
            std::this_thread::yield();
    }
    // Joins the record in call order: a Prepare (0) followed by an accepted Start reads "Prepare
    // 0, Start". Empty when nothing was recorded.
    std::string Calls() const
    {
        std::string all;
        for (const std::string& call : calls)
            all += (all.empty() ? "" : ", ") + call;
        return all;
    }

    // The mutex does not cover this list. Run leaves it alone, and entries come from whichever
    // thread calls Prepare, ReleaseAudio or Start.
    std::vector<std::string> calls;

protected:
    // Sleeps until Finish has set the flag and then reports 0. Nothing here looks for a stop
    // request, so a stopped run stays busy until the test calls Finish; whoever destroys a page
    // with a run in progress must finish it first.
    int Run() override
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The condition guards against wake-ups without cause and lets a run through whose Finish
        // came before the wait.
        wake.wait (lock, [this] { return finished; });
        return 0;
    }

private:
    // Guards finished, which the test's thread sets and the run's thread reads.
    std::mutex mutex;
    std::condition_variable wake;
    // True means no run is to be held. Start clears it for the coming run and Finish sets it
    // again.
    bool finished = true;
};

class LScriptedTestView : public KZ::AQT2::LTestView
{
public:
    // The skin's class, the string table's id and the factory registration all take the name from
    // this constant, since the three must agree for the page to load with its texts.
    static constexpr const char* kClassName = "Test.AQT2View";
    using LTestView::LTestView;

    // Hands the page a scripted engine whenever the base asks for one. The casts in Scripted and
    // Ending count on that.
    KZ::RCPtr<KZ::AQT2::LTestEngine> CreateTestEngine() override
    {
        return KZ::RCPtr<KZ::AQT2::LTestEngine> (LScriptedEngine::Create().Get());
    }
    // Needs a page that holds an engine from CreateTestEngine: the cast gives null for any other
    // and the result is dereferenced.
    LScriptedEngine& Scripted() { return *dynamic_cast<LScriptedEngine*> (GetEngine().Get()); }
    // The engine of the run a Reset ended; null when none winds down.
    LScriptedEngine* Ending() { return dynamic_cast<LScriptedEngine*> (GetEndingEngine().Get()); }
    // Ends every run the engines still have, the ended one's too.
    void FinishAll()
    {
        // After a Reset there can be two engines, the one winding down and its successor. Each has
        // its own finished flag, so finishing one does not release the other.
        if (LScriptedEngine* ending = Ending())
            ending->Finish();
        Scripted().Finish();
    }
};

// The device-tests page whose audio quality module is "audioQualityTest".
class LAQDeviceTestsView : public KZ::LTestModuleView, public IDeviceTests
{
public:
    static constexpr const char* kClassName = "Test.AQDeviceTestsView";
    using LTestModuleView::LTestModuleView;

    // Only the audio quality module exists on this page; the getters for the other tests answer
    // null.
    KZ::RCPtr<IIOTests> GetIOTests() override { return nullptr; }
    KZ::RCPtr<IMediaTests> GetMediaTests() override { return nullptr; }
    KZ::RCPtr<IAudioQualityTest2> GetAudioQualityTest2() override
    {
        // The name must match the box that AQT2ViewSkin gives the test view.
        return KZ::FindChildAs<IAudioQualityTest2> (*this, "audioQualityTest");
    }
    KZ::RCPtr<IXLRGroundLiftTest> GetXLRGroundLiftTest() override { return nullptr; }
    KZ::RCPtr<IPhantomPowerTest> GetPhantomPowerTest() override { return nullptr; }
    KZ::RCPtr<IManualAudioAuxTest> GetManualAudioAuxTest() override { return nullptr; }
};

// Parameter ids of the audio quality module with the tree's first id 0.
constexpr std::uint32_t kConfigurationId0 = 34;
// Each configuration takes two ids in a row, the result first and the subtests second:
// configuration 0 has 34 and 35, configuration 2 has 38 and 39.
inline std::uint32_t ResultId (int configuration) { return kConfigurationId0 + 2u * std::uint32_t (configuration); }
// One id serves all subtests of a configuration; the subtest's number goes into the descriptor as
// its index, as TreeSubtest and WriteSubtest do.
inline std::uint32_t SubtestId (int configuration) { return ResultId (configuration) + 1u; }

// n subtests named "Subtest <i>" with limits -90 .. 0.05.
inline KZ::AQT2::Configuration ConfigurationOf (int subtests, std::uint32_t flags = 0)
{
    // With a count of 0 the loop adds nothing and the configuration has no subtests.
    KZ::AQT2::Configuration configuration;
    for (int i = 0; i < subtests; ++i)
    {
        KZ::AQT2::SubtestDescription description;
        description.name = KZ::StringT (("Subtest " + std::to_string (i)).c_str());
        // The limits are the same in each subtest, so a value such as -50 lies inside them in any
        // row, while -95 lies below and 1 above.
        description.minimum = -90.0;
        description.maximum = 0.05;
        description.flags = flags;
        description.textBelowMinimum = "too low";
        description.textAboveMaximum = "too high";
        configuration.subtests.push_back (description);
    }
    return configuration;
}

// Installs a provider for the pages while in scope.
class ProviderScope
{
public:
    // The page classes get a pointer to the member, not a copy, so the scope has to outlive each
    // page that uses it. Tests declare it before their AQT2Fixture, which is then destroyed first.
    explicit ProviderScope (const std::vector<KZ::AQT2::Configuration>& configurations) : provider (configurations)
    {
        KZ::AQT2::LConfigurationView::SetConfigurationProvider (&provider);
    }
    // Runs before the member is destroyed, so the pointer is withdrawn while it is still valid. It
    // sets null and does not bring back a provider installed earlier, so scopes do not nest.
    ~ProviderScope() { KZ::AQT2::LConfigurationView::SetConfigurationProvider (nullptr); }
    KZ::AQT2ConfigurationProvider provider;
};

// Twelve subtests fill a page exactly, and the two short configurations differ from it, so a
// mix-up of pages shows in the number of rows.
inline std::vector<KZ::AQT2::Configuration> ThreeConfigurations (std::uint32_t flags = 0)
{
    return { ConfigurationOf (12, flags), ConfigurationOf (2, flags), ConfigurationOf (2, flags) };
}

//==============================================================================
// Skin pieces. Rows are 10 high; the header, when there is one, too.
constexpr int kRowHeight = 10;

// Builds one label element. The arguments go into the XML as they are, so names must not hold
// quotes or markup characters. The looks count must fit the named look list: two for "LL" by
// default, up to five for "L5".
inline std::string Labelled (const std::string& className, const std::string& name, int x, int y, int w, int h,
                             const std::string& lookList = "LL", int looks = 2)
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\""
           + std::to_string (h) + "\"><Skin Name=\"s\"/><LookList Name=\"" + lookList + "\" NumLooks=\""
           + std::to_string (looks) + "\"/></SubControl>";
}

// Leaves single labels out of a row, for skins that lack them.
struct RowOptions
{
    bool withMin = true;
    bool withMeasured = true;
};

// The columns join without gaps: id 0 to 20, name to 120, minimum to 170, maximum to 220, measured
// value to 280. A label left out leaves its column empty and the others do not move.
inline std::string RowOf (const std::string& name, int y, const RowOptions& o = RowOptions())
{
    std::string labels = Labelled ("Framework.Label", "idLabel", 0, 0, 20, kRowHeight)
                         + Labelled ("Framework.Label", "nameLabel", 20, 0, 100, kRowHeight)
                         + (o.withMin ? Labelled ("Framework.Label", "minValueToPassLabel", 120, 0, 50, kRowHeight) : "")
                         + Labelled ("Framework.Label", "maxValueToPassLabel", 170, 0, 50, kRowHeight)
                         + (o.withMeasured ? Labelled ("TestApp.TestResultLabel", "measuredValueLabel", 220, 0, 60,
                                                       kRowHeight, "L5", 5)
                                           : "");
    return Box (name, 0, y, 290, kRowHeight, "", labels, "TestApp.Device.AutomaticAudioQualitySubtestView");
}

// The row options apply to the subtest template only; the header, when present, keeps all its
// labels.
struct PageOptions
{
    bool withHeader = true;
    RowOptions row;
};

// The panel's height of 130 holds the header and twelve rows of 10, which is the largest
// configuration of ThreeConfigurations.
inline std::string ConfigurationPage (const std::string& name, const PageOptions& o = PageOptions())
{
    // Without a header the template moves up from 10 to 0.
    const std::string rows
        = (o.withHeader ? RowOf ("header", 0) : "") + RowOf ("subtestTemplate", o.withHeader ? kRowHeight : 0, o.row);
    return Box (name, 0, 0, 300, 130, "",
                Box ("subtestPanel", 0, 0, 300, 130, "", rows, "TestApp.Device.AutomaticAudioQualitySubTestPanel"),
                "TestApp.Device.AutomaticAudioQualityTestConfigurationView");
}

// The controls label shows one of three looks, one for each configuration. The hardware setup test
// builds this label again with the same arguments to cut it out of a skin, so a change to its
// place, size or looks has to be made there too.
inline std::string HardwareSetupPanel (bool withControls = true)
{
    return Box ("hardwareSetup", 0, 150, 150, 50, "",
                Labelled ("Framework.Label", "infoLabel", 0, 0, 150, 15)
                    + Labelled ("Framework.Label", "messageLabel", 0, 15, 150, 15)
                    + (withControls ? Labelled ("Framework.Label", "controlsLabel", 0, 30, 150, 20, "L5", 3) : ""),
                "TestApp.Device.AutomaticAudioQualityTestView.HardwareSetupView");
}

// When viewClass is changed, AQT2Strings must be given the same class, because the setup button's
// texts are stored under it.
struct ViewOptions
{
    int pages = 3;
    PageOptions page;
    bool withStart = true;
    std::string viewClass = LScriptedTestView::kClassName;
    // Tab buttons that show their page's result, as the product's skin has them.
    bool resultTabs = false;
};

// Spots of the test view's buttons and tab buttons.
constexpr Spot kSetupButton { 185, 175 };
// Lies 25 to the right of and 15 below the button's corner at (220, 160) in AQT2ViewSkin. The
// spots are fixed numbers, so they must move with the buttons.
constexpr Spot kStartButton { 245, 175 };
// The middle of a tab button of 50 by 20: for tab 2 the button spans 120 to 170 and the spot is
// (145, 10).
inline Spot TabSpot (int i) { return Spot { 25 + 60 * i, 10 }; }

// Builds the tree from the inside out, from tabs and pages to the main control. The outer boxes
// all sit at 0, 0, so positions in the test view are window positions too, which the click spots
// rely on.
inline std::string AQT2ViewSkin (const ViewOptions& o = ViewOptions())
{
    std::string buttons, pages;
    for (int i = 0; i < o.pages; ++i)
    {
        // A tab button and its page carry the same name, "t0" for the first pair.
        const std::string name = "t" + std::to_string (i);
        buttons += o.resultTabs ? ResultTabBox (name, 60 * i, 0, 50, 20) : ButtonBox (name, 60 * i, 0, 50, 20);
        pages += ConfigurationPage ("t" + std::to_string (i), o.page);
    }
    const std::string tabs = Box ("tabControl", 0, 0, 300, 150, "",
                                  Box ("buttonHolder", 0, 0, 300, 20, "", buttons, "Framework.Panel")
                                      + Box ("pageHolder", 0, 20, 300, 130, "", pages, "Framework.Panel"),
                                  "TestApp.Device.AutomaticAudioQualityTestView.ConfigurationTabControl");
    // The tabs take the upper 150 and the setup panel the lower 50, with the buttons to the right
    // of the panel's width of 150.
    const std::string view = Box ("audioQualityTest", 0, 0, 300, 200, "",
                                  tabs + HardwareSetupPanel() + ButtonBox ("hardwareSetupButton", 160, 160)
                                      + (o.withStart ? ButtonBox ("startTestButton", 220, 160) : ""),
                                  o.viewClass);
    // The names of these nested boxes form the path that View and ScriptedView look up, so
    // renaming one here breaks both.
    const std::string page = Box ("deviceTests", 0, 0, 300, 200, "", view, LAQDeviceTestsView::kClassName);
    return Box ("mainControl", 0, 0, 300, 200, "",
                Box ("viewDevice", 0, 0, 300, 200, "", page, LTestDeviceView::kClassName), "TestApp.MainControl");
}

// Keys and texts go in without escaping, so they must not hold markup characters.
inline std::string StringTable (const std::string& id, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string table = "<StringTable ID=\"" + id + "\">";
    for (const auto& [key, text] : entries)
        table += "<String ID=\"" + key + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
    return table + "</StringTable>";
}

// The keys count from 1 while configurations count from 0, so configuration 0 takes
// LABEL_CONFIGURATION_1. Without the third entry, configuration 2 still has a page and a picture
// but no text.
inline std::string AQT2Strings (const std::string& viewClass = LScriptedTestView::kClassName, bool withThird = true)
{
    std::vector<std::pair<std::string, std::string>> info = { { "LABEL_CONFIGURATION_1", "Setup one" },
                                                              { "LABEL_CONFIGURATION_2", "Setup two" } };
    if (withThird)
        info.push_back ({ "LABEL_CONFIGURATION_3", "Setup three" });
    return "<StringTables>"
           + StringTable ("TestApp.Device.AutomaticAudioQualityTestView.HardwareSetupView|infoLabel", info)
           + StringTable (viewClass + "|hardwareSetupButton",
                          { { "LABEL_SHOW_HW_SETUP", "Show setup" }, { "LABEL_HIDE_HW_SETUP", "Hide setup" } })
           + "</StringTables>";
}

// The five-look list the result labels and the setup pictures take.
inline std::string WithFiveLooks (const std::string& skin)
{
    // The looks alternate between two pictures, A, B, A, B, A for 0 to 4, so neighbouring indices
    // differ.
    std::string list = "<LookList Name=\"L5\" NumLooks=\"5\">";
    for (int i = 0; i < 5; ++i)
        list += std::string ("<Look Name=\"") + (i % 2 == 0 ? "A" : "B") + "\" Index=\"" + std::to_string (i) + "\"/>";
    list += "</LookList>";
    std::string out = skin;
    // The skin must already hold a closing LookLists tag. Without one find gives npos and insert
    // throws std::out_of_range.
    out.insert (out.find ("</LookLists>"), list);
    return out;
}

// The framework's label and the test's own classes; the page's classes come
// with the application's table.
inline void RegisterAQT2Classes (KZ::LControlFactory& factory)
{
    using namespace KZ;
    factory.RegisterClass ("Framework.Label", &ControlCreator<LLabel>);
    factory.RegisterClass (LScriptedTestView::kClassName, &ControlCreator<LScriptedTestView>);
    factory.RegisterClass (LAQDeviceTestsView::kClassName, &ControlCreator<LAQDeviceTestsView>);
}

// The verdicts fixture with the audio quality page loaded.
class AQT2Fixture : public VerdictsFixture
{
public:
    KZ::RCPtr<KZ::LControl> LoadPage (const ViewOptions& options = ViewOptions(),
                                      const std::string& strings = AQT2Strings())
    {
        // The wrapping comes first because the look list is inserted into the finished document.
        return LoadWith (WithFiveLooks (VerdictSkinOf (AQT2ViewSkin (options))), strings);
    }

    // Loads a whole skin document (not wrapped again).
    KZ::RCPtr<KZ::LControl> LoadWith (const std::string& skin, const std::string& strings)
    {
        // On a second load the new user interface is built before the old one is destroyed.
        rawUi.reset (new RawUi (skin, strings));
        KZ::LControlFactory& factory = *rawUi->app.services.factory;
        // Every class the skin names has to be registered before LoadControl creates the tree.
        KZ::RegisterApplicationClasses (factory);
        factory.RegisterClass ("Framework.Button", &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (LTestDeviceView::kClassName, &KZ::ControlCreator<LTestDeviceView>);
        RegisterAQT2Classes (factory);
        KZ::RCPtr<KZ::LControl> top;
        std::exception_ptr thrown;
        // An exception is kept and thrown again after the capture, so that written already holds
        // the output when a test sees the exception.
        written = CapturedStderrOf ([&] {
            try
            {
                rawUi->root->LoadControl ("mainControl");
                top = rawUi->root->GetRootControl();
            }
            catch (...)
            {
                thrown = std::current_exception();
            }
        });
        if (thrown)
            std::rethrow_exception (thrown);
        return top;
    }

    // Ends scripted runs before the page goes, since they do not react to a stop. The view is null
    // when nothing was loaded or another view class was, and then there is nothing to finish.
    ~AQT2Fixture()
    {
        if (const KZ::RCPtr<LScriptedTestView> view = ScriptedView())
            view->FinishAll();
        rawUi.reset();
    }

    KZ::RCPtr<KZ::LControl> Find (const std::string& path)
    {
        // Before a load the lookup gets a null root instead of touching rawUi.
        const KZ::RCPtr<KZ::LControl> control = ControlAtPath (rawUi != nullptr ? rawUi->root->GetRootControl() : KZ::RCPtr<KZ::LControl>(), path);
        return control;
    }
    KZ::RCPtr<KZ::AQT2::LTestView> View()
    {
        return As<KZ::AQT2::LTestView> (Find ("viewDevice/deviceTests/audioQualityTest"));
    }
    KZ::RCPtr<LScriptedTestView> ScriptedView() { return As<LScriptedTestView> (Find ("viewDevice/deviceTests/audioQualityTest")); }
    KZ::RCPtr<KZ::LMainControl> MainControl() { return As<KZ::LMainControl> (rawUi->root->GetRootControl()); }
    // Needs a loaded page and an existing configuration, since each step of the chain is
    // dereferenced. Rows are numbered as the subtests of TreeSubtest are.
    KZ::RCPtr<KZ::AQT2::LSubtestView> Row (int configuration, int row)
    {
        return View()->ConfigurationViewAt (configuration)->GetSubtestPanel()->GetSubtestView (
            unsigned (row));
    }

    void ClickAt (Spot spot)
    {
        const KZ::PointT<long> at (spot.x, spot.y);
        // The window's own pointer and button state are set to match the events, so code that asks
        // the window agrees with code that reads the event.
        rawUi->window.pointer = at;
        rawUi->window.buttons |= 1;
        rawUi->root->OnMouseButton (0, 1, 0, at, 0);
        // Cleared before the release is sent, so the button already reads as up while the release
        // is handled.
        rawUi->window.buttons &= ~1u;
        rawUi->root->OnMouseButton (1, 1, 0, at, 0);
    }

    // Posts as the engine's thread does, as a notice of the page's current
    // run unless one is given; delivered at the next Pump.
    template <class Payload>
    void Post (const char* name, const Payload& payload, std::uint64_t run = 0)
    {
        // Works on a copy, so the caller's payload keeps its own run. A run of 0 stands for the
        // current one; a notice of a past run needs that run's number.
        Payload stamped = payload;
        stamped.run = run != 0 ? run : View()->GetCurrentRun();
        KZ::GetApplicationNotificationCenter()->Post (
            KZ::LNotification::Create (name, new KZ::LWrapper<Payload> (stamped)));
    }
    // An idle tick of the window.
    void Idle() { rawUi->root->Distribute (KZ::LNotification::Create ("NID_IDLE")); }
    void PostSubtestStarted (int configuration, int subtest, std::uint64_t run = 0)
    {
        Post (KZ::AQT2::kSubtestStartedNotification, KZ::AQT2::SubtestStartedNotificationPayload { configuration, subtest },
              run);
    }
    // The result sent is KZ_OK in each case, so passed alone tells good from bad. A test of a
    // failed measurement has to call Post with its own payload.
    void PostSubtestCompleted (int configuration, int subtest, double value, bool passed, std::uint64_t run = 0)
    {
        Post (KZ::AQT2::kSubtestCompletedNotification,
              KZ::AQT2::SubtestCompletedNotificationPayload { configuration, subtest, KZ::KZ_OK, value, passed }, run);
    }
    void PostTestCompleted (int configuration, KZ::KZRESULT result, std::uint64_t run = 0)
    {
        Post (KZ::AQT2::kTestCompletedNotification, KZ::AQT2::TestCompletedNotificationPayload { configuration, result },
              run);
    }

    // The subtest value the tree holds: {value, result}; result -1 when none.
    std::pair<double, int> TreeSubtest (int configuration, int subtest)
    {
        KZ::Variant value;
        engine.engine->GetParamValue (DescriptorOf (SubtestId (configuration), KZ::Variant (std::uint32_t (subtest))), value);
        double measured = 0.0;
        KZ::ITestModule::TestResult result = KZ::ITestModule::Untested;
        // A value that cannot be parsed gives -1 instead of Untested, so a missing value is not
        // taken for an untested one.
        if (! KZ::AQT2::ParseSubtestValue (value, measured, result))
            return { 0.0, -1 };
        return { measured, int (result) };
    }

    // Writes a subtest value through the main control, as the page's engine
    // reports do, and lets the tree report it back.
    void WriteSubtest (int configuration, int subtest, KZ::ITestModule::TestResult result, double value)
    {
        // MakeSubtestValue takes the result before the value, the reverse of the pair TreeSubtest
        // returns.
        MainControl()->OnValueChangedInternal (DescriptorOf (SubtestId (configuration), KZ::Variant (std::uint32_t (subtest))),
                                               KZ::AQT2::MakeSubtestValue (result, value), 2);
    }

    // Members are destroyed in reverse order, root first, then the window it points to, then the
    // services in app. Reordering them would leave the root with a dead window.
    struct RawUi
    {
        RawUi (const std::string& skin, const std::string& strings) : app (skin, strings)
        {
            root = new KZ::LRootWindow (nullptr, &window);
        }
        // Takes the control tree down while window and services still exist.
        ~RawUi() { root->SetRootControl (nullptr); }
        ControlFixture app;
        FakeOSWindow window;
        KZ::RCPtr<KZ::LRootWindow> root;
    };
    // Null until the first load; the helpers that use it directly need a loaded page.
    std::unique_ptr<RawUi> rawUi;
};

inline std::string Text (const KZ::RCPtr<KZ::LLabel>& label) { return label->GetText().GetCString(); }
inline std::string Text (const KZ::RCPtr<KZ::LMultiLookLabel>& label) { return label->GetText().GetCString(); }

} // namespace KZTest

// Four button labels showing the four results and a MIDI monitor listing
// what the board sent, in the top-level window on the simulated display.
#include "MidiLabelsFixture.h"
#include "SimulatedPageFixture.h"
#include "SolidSkinHelpers.h"

using namespace KZ;

namespace
{

// Opaque ARGB colours, all different, so a single pixel tells which look was drawn.
const juce::uint32 kBack = 0xFF202830u, kPanel = 0xFF34414Eu, kUntested = 0xFF505A64u, kFailed = 0xFFB03A2Eu,
                   kPassed = 0xFF2F7D32u, kTesting = 0xFFC08A1Eu, kRow = 0xFF283038u, kWhite = 0xFFFFFFFFu;

// A solid look; with text, white and centred (or left-aligned with an inset).
std::string Look (const char* name, bool text, bool left = false)
{
    // The client part is named "P" plus the look's name, so a look needs a part of that name in
    // the skin. Text is drawn with PWhite; left-aligned text starts 16 pixels in, which leaves
    // plain background at the left edge for the pixel checks.
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + name
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
           + (text ? std::string ("<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"") + (left ? "16" : "0")
                         + "\" TextRightRel=\"1\" TextRightAbs=\"0\" TextHAlign=\"" + (left ? "0" : "0.5")
                         + "\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                           "TextVAlign=\"0.5\" TextForegroundPart=\"PWhite\"/>"
                   : std::string())
           + "</Look>";
}

// Positions are relative to the parent control. The attributes go into the opening tag, while
// inner comes after the Skin element and holds child controls or a parameter list.
std::string Control (const std::string& className, const std::string& name, const char* looks, int x, int y, int w,
                     int h, const std::string& inner = "", const std::string& attributes = "")
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\""
           + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\" LookList=\"" + looks + "\"/>" + inner + "</SubControl>";
}

// mainControl / viewDevice / uiTests / switches (the whole panel): four
// labels of 160 x 100 at y 100, the monitor at (40, 300), 720 x 560: its
// status line (50 high) and ten rows of 50 pixels.
std::string PageSkin()
{
    std::string labels;
    const char* names[] = { "control0", "control1", "control2", "control3" };
    // The labels start at x 40, 225, 410 and 595: 160 wide with gaps of 25. The pixel checks in
    // the test rely on these positions.
    for (int i = 0; i < 4; ++i)
        labels += Control ("TestApp.HardwareControl.Button.RGBButton", names[i], "LabelLooks", 40 + 185 * i, 100, 160, 100);
    // Inside the monitor the status line takes y 0 to 50 and the list box starts at 60, after a
    // gap of 10, which is y 360 on the page. Its 500 pixels hold ten rows of 50. The template item
    // has no width of its own and takes that of the list box's client area.
    const std::string monitor
        = Control ("TestApp.MidiMonitor", "midiMonitor", "PanelLooks", 40, 300, 720, 560,
                   KZTest::ParamList (KZTest::CreateParam ("MIDI_INPUT_DEVICE_NAME_LINUX", "VestrelBoard (1)"))
                       + Control ("Framework.Label", "midiStatusLabel", "StatusLooks", 0, 0, 720, 50)
                       + Control ("Framework.ListBox", "listBox", "RowLooks", 0, 60, 720, 500,
                                  Control ("Framework.ListBoxItem", "templateItem", "RowLooks", 0, 0, 0, 50, "",
                                          "XSizeToControl=\"Client\" XSizeRel=\"1\"")));
    // This view and the three around it all lie at 0, 0 with 800 x 1280, so positions on the
    // switches page are also positions in the picture.
    const std::string switches
        = Control (KZTest::LTestSwitchesView::kClassName, "switches", "BackLooks", 0, 0, 800, 1280, labels + monitor);
    const std::string tree = Control (
        "TestApp.MainControl", "mainControl", "BackLooks", 0, 0, 800, 1280,
        Control (KZTest::LTestMidiDeviceView::kClassName, "viewDevice", "BackLooks", 0, 0, 800, 1280,
                 Control (KZTest::LTestUITestsView::kClassName, "uiTests", "BackLooks", 0, 0, 800, 1280, switches)));
    // The names have to match across the sections: looks name parts, and look lists name looks.
    // White has a part but no look, as only the text uses it. The order in LabelLooks counts,
    // since a label picks its look from this list by its result.
    return "<R><Skins><Colorizers>" + KZTest::Solid ("Back", kBack) + KZTest::Solid ("Panel", kPanel)
           + KZTest::Solid ("Untested", kUntested) + KZTest::Solid ("Failed", kFailed) + KZTest::Solid ("Passed", kPassed)
           + KZTest::Solid ("Testing", kTesting) + KZTest::Solid ("Row", kRow) + KZTest::Solid ("White", kWhite)
           + "</Colorizers><Parts>" + KZTest::SolidPart ("Back") + KZTest::SolidPart ("Panel") + KZTest::SolidPart ("Untested") + KZTest::SolidPart ("Failed")
           + KZTest::SolidPart ("Passed") + KZTest::SolidPart ("Testing") + KZTest::SolidPart ("Row") + KZTest::SolidPart ("White") + "</Parts><Looks>"
           + Look ("Back", false) + Look ("Panel", false) + Look ("Untested", true) + Look ("Failed", true)
           + Look ("Passed", true) + Look ("Testing", true) + Look ("Row", true, true) + Look ("Status", true, true)
           + "</Looks><LookLists>" + KZTest::LookList ("BackLooks", { "Back" }) + KZTest::LookList ("PanelLooks", { "Panel" })
           + KZTest::LookList ("LabelLooks", { "Untested", "Failed", "Passed", "Testing", "Untested", "Untested" })
           + KZTest::LookList ("StatusLooks", { "Status" }) + KZTest::LookList ("RowLooks", { "Row", "Row", "Row", "Row" })
           + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"30\">" + tree + "</Skin></Skins></R>";
}

// The status look draws on the panel colour.
std::string FixStatusLook (std::string skin)
{
    // Look derives the part name PStatus, but the skin defines no such part. The name is exchanged
    // for PPanel, so the status line has the monitor's own background. The search text must match
    // what Look writes; if it is not found, the skin comes back unchanged.
    const std::string from = "<Look Name=\"Status\"><ClientPart Name=\"PStatus\"";
    const std::size_t at = skin.find (from);
    if (at != std::string::npos)
        skin.replace (at, from.size(), "<Look Name=\"Status\"><ClientPart Name=\"PPanel\"");
    return skin;
}

// The rows show the time and the whole picture is compared with a stored one, so the time must be
// the same on every run.
KZ::MidiMonitorTime FixedTime()
{
    KZ::MidiMonitorTime time;
    time.hour = 9;
    time.minute = 5;
    time.second = 7;
    return time;
}

class MidiLabelsWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        // The board is put on the simulated bus before the engine and the MIDI manager start, so
        // it is there from the beginning.
        bus.AddDefaultBoard();
        offline.reset (new KZTest::LibraryDirectoryScope (libraryDirectory.GetPath()));
        KZTest::CapturedStderrOf ([&] { engine.engine->Start (0); });
        // The engine and the manager are set for the whole application before any control is made,
        // as the monitor built from the skin depends on them.
        SetApplicationRootModuleEngine (engine.engine.Get());
        manager = LMidiManager::Create();
        SetApplicationMidiManager (manager);
        LMidiMonitorPanel::SetClock (&FixedTime);
        Open (FixStatusLook (PageSkin()));
        LControlFactory& factory = *app.factory;
        // All classes named in the skin have to be registered before the test calls LoadControl,
        // which creates the controls by class name.
        RegisterApplicationClasses (factory);
        factory.RegisterClass (LLabel::kClassName, &ControlCreator<LLabel>);
        factory.RegisterClass (LListBox::kClassName, &ControlCreator<LListBox>);
        factory.RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        factory.RegisterClass (KZTest::LTestMidiDeviceView::kClassName, &ControlCreator<KZTest::LTestMidiDeviceView>);
        factory.RegisterClass (KZTest::LTestUITestsView::kClassName, &ControlCreator<KZTest::LTestUITestsView>);
        factory.RegisterClass (KZTest::LTestSwitchesView::kClassName, &ControlCreator<KZTest::LTestSwitchesView>);
        // The table is found by the monitor's class and the label's name, joined by a bar. The
        // locale 9 in the strings is the same as the one passed last.
        KZTest::LoadStrings (factory,
                     "<S><StringTable ID=\"TestApp.MidiMonitor|midiStatusLabel\">"
                     "<String ID=\"LABEL_MIDI_CONNECTED\"><Locale LCID=\"9\">MIDI input connected</Locale></String>"
                     "<String ID=\"LABEL_MIDI_DISCONNECTED\"><Locale LCID=\"9\">MIDI input disconnected</Locale></String>"
                     "</StringTable></S>",
                     "<F/>", 9);
    }

    void TearDown() override
    {
        // The controls go first, while the engine, the manager and the bus they use are still
        // there. The window may be null if SetUp did not get as far as opening it.
        if (window != nullptr)
            window->GetRootWindow()->SetRootControl (nullptr);
        KZTest::SimulatedPageTest::TearDown();
        // Delivers what taking down the page has left in the queue, before the engine is withdrawn
        // from the application.
        engine.Pump();
        LMidiMonitorPanel::SetClock (nullptr);
        SetApplicationMidiManager (nullptr);
        manager = nullptr;
        SetApplicationRootModuleEngine (nullptr);
    }

    // Members are destroyed in reverse order, so this order matters: the manager and the engine go
    // before the bus, and the directory scope ends before the temporary directory it points to is
    // deleted.
    KZ::Sim::SimMidiBus bus;
    KZTest::TemporaryDirectory libraryDirectory;
    std::unique_ptr<KZTest::LibraryDirectoryScope> offline;
    KZTest::EngineFixture<> engine;
    RCPtr<LMidiManager> manager;
};

TEST_F (MidiLabelsWindowTest, ResultsAndTheMonitorAsDrawn)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    KZTest::CapturedStderrOf ([&] { ASSERT_EQ (KZ_OK, root->LoadControl ("mainControl")); });
    engine.Pump();
    const RCPtr<LControl> page = root->GetRootControl()->FindChild ("viewDevice")->FindChild ("uiTests")->FindChild ("switches");
    ASSERT_NE (nullptr, page.Get());
    const char* texts[] = { "Play", "Cue", "Sync", "Shift" };
    // The same order as the first four looks in LabelLooks, so each label must show its own
    // colour.
    const ITestModule::TestResult results[] = { ITestModule::Untested, ITestModule::Failed, ITestModule::Passed,
                                                ITestModule::Testing };
    for (int i = 0; i < 4; ++i)
    {
        const RCPtr<LMidiCommunicatingTestModuleMultiLookLabel> label (
            dynamic_cast<LMidiCommunicatingTestModuleMultiLookLabel*> (page->FindChild (("control" + std::to_string (i)).c_str()).Get()));
        ASSERT_NE (nullptr, label.Get());
        label->SetText (texts[i]);
        label->SetTestResult (results[i]);
    }
    const RCPtr<LMidiMonitorPanel> monitor (dynamic_cast<LMidiMonitorPanel*> (page->FindChild ("midiMonitor").Get()));
    ASSERT_NE (nullptr, monitor.Get());
    ASSERT_EQ (0, monitor->SetListening (true));
    // The messages are handed straight to the monitor without going over the bus, so there is no
    // delivery to wait for. Twelve messages are more than the ten visible rows, so the list has to
    // scroll to show the newest.
    for (int i = 1; i <= 12; ++i)
        monitor->OnMidiMessage (KZTest::Message ({ 0xB0, 0x03, static_cast<std::uint8_t> (i) }), 0);
    // The tick fills the parameter, Pump brings the rows up to date and Settle lets the window
    // draw. A picture taken earlier could show an old state.
    monitor->ProcessIdle();
    engine.Pump();
    Settle();

    const juce::Image shot = Front();
    ASSERT_TRUE (shot.isValid());
    // Each point lies 10 pixels inside its label's upper left corner, away from the centred text:
    // the second label starts at 225, so x is 235.
    EXPECT_EQ (kUntested, KZTest::PixelArgb (shot, 50, 110));
    EXPECT_EQ (kFailed, KZTest::PixelArgb (shot, 235, 110));
    EXPECT_EQ (kPassed, KZTest::PixelArgb (shot, 420, 110));
    EXPECT_EQ (kTesting, KZTest::PixelArgb (shot, 605, 110));
    // The list box starts at (40, 360), so this point is 5 pixels inside the first visible row and
    // left of the text, which begins 16 pixels in.
    EXPECT_EQ (kRow, KZTest::PixelArgb (shot, 45, 365));
    EXPECT_EQ (kBack, KZTest::PixelArgb (shot, 20, 20));
    const RCPtr<LListBox> list = monitor->GetListBox();
    EXPECT_NE (nullptr, list->GetShownRowControl (list->GetItemCount() - 1).Get()) << "the newest row is shown";
    // The comparison covers what the single pixels cannot: the texts, their alignment and the
    // scrolled rows.
    KZTest::ExpectMatchesReference (shot, "midi_labels_page.png", "midilabels");
}

} // namespace

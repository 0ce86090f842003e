// The clock page, the system status panel and the serial page in the
// top-level window on the simulated display, over the simulated board with
// a fixed clock and fixed status files: the values as drawn, and a tap on the
// set button writing the chosen time to the board's clock.
#include "SimulatedPageFixture.h"
#include "SolidSkinHelpers.h"

#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Controls/TextBox.h"
#include "PX04Common/RTCTestView.h"
#include "PX04Common/SystemStatusPanel.h"
#include "SimulatedBoard.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/SerialTestView.h"

#include <filesystem>
#include <fstream>

using namespace KZ;

namespace
{

// The skin is filled with these colours and the pixel checks compare against them, so one change
// here moves both together. The reference image holds them too and would no longer match. The
// result colours must stay distinct from each other and from the field colour, or the checks could
// not tell a result from an unset label.
const juce::uint32 kBack = 0xFF202830u, kPanel = 0xFF34414Eu, kField = 0xFF505A64u, kPass = 0xFF2F7D32u,
                   kFail = 0xFFB03A2Eu, kWhite = 0xFFFFFFFFu;

class LResultLabel : public LTestStatusMultiLookLabel
{
public:
    using LTestStatusMultiLookLabel::LTestStatusMultiLookLabel;
    // The state doubles as the index into the four entries of ResultLooks: 1 draws Fail, 2 draws
    // Pass, 0 and 3 draw Field. A state above 3 has no entry there and falls back to look 0.
    int GetLookForState (ITestModule::TestResult state) override { return state <= 3 ? state : 0; }
};

// A solid look with white text, left-aligned with an inset or centred.
std::string Look (const char* name, bool text, bool centred = false)
{
    // The name serves twice: "Pass" gives a look called Pass that is filled with the part PPass.
    // Text is drawn with PWhite whatever the name, and a look made without text gets no
    // TextProperties at all.
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"P" + name
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
           + (text ? std::string ("<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"") + (centred ? "0" : "10")
                         + "\" TextRightRel=\"1\" TextRightAbs=\"0\" TextHAlign=\"" + (centred ? "0.5" : "0")
                         + "\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                           "TextVAlign=\"0.5\" TextForegroundPart=\"PWhite\"/>"
                   : std::string())
           + "</Look>";
}

// Every index from 0 to count - 1 names the same look, so a control that switches between its
// looks keeps its colour, and a drawn pixel does not depend on which of them is current.
std::string List (const char* name, int count, const char* look)
{
    std::string list = std::string ("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string (count) + "\">";
    for (int i = 0; i < count; ++i)
        list += std::string ("<Look Name=\"") + look + "\" Index=\"" + std::to_string (i) + "\"/>";
    return list + "</LookList>";
}

// One control as skin XML, with its children passed ready-made in inner. Positions count from the
// parent's corner: a label at y 160 in the serial page at y 850 lies at 1010 in the window. The
// count has to agree with the one the named list is built with in PageSkin. Nothing is escaped, so
// names must be free of XML special characters.
std::string Control (const std::string& className, const std::string& name, const char* looks, int count, int x, int y,
                     int w, int h, const std::string& inner = "")
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\""
           + std::to_string (h) + "\"><Skin Name=\"s\"/><LookList Name=\"" + looks + "\" NumLooks=\""
           + std::to_string (count) + "\"/>" + inner + "</SubControl>";
}

// LabelLooks draws the window's back colour behind the text, so a label stands out as a darker
// strip on a page filled with the panel colour.
std::string Label (const std::string& name, int x, int y, int w, int h = 44)
{
    return Control ("Framework.Label", name, "LabelLooks", 1, x, y, w, h);
}

// The list box starts at y 50, right below the 50 high box, and reaches well past the panel around
// it. At x 0, 160 and 320 three boxes of 150 leave gaps of 10 and end at 470, exactly the panel's
// width.
std::string Combo (const std::string& name, int x)
{
    return Control ("Framework.ComboBox", name, "FieldLooks", 14, x, 0, 150, 50,
                    Control ("Framework.ListBox", "listBox", "PanelLooks", 1, 0, 50, 150, 300,
                             Control ("Framework.ListBoxItem", "templateItem", "FieldLooks", 14, 0, 0, 150, 40)));
}

// page (800 x 1280): the clock page at the top, the status panel in the
// middle, the serial page at the bottom.
std::string PageSkin()
{
    // Sits at the clock page's right edge, clear of the date and time labels, which end at x 460.
    // Its pass button starts at 480 + 10 = 490 and 20 + 10 = 30 in the window, which the pixel
    // check at (495, 35) relies on.
    const std::string panel = Control ("TestApp.ManualVerificationTest", "manualVerificationTest", "PanelLooks", 1, 480,
                                       20, 300, 120,
                                       Control ("Framework.Button", "passButton", "PassLooks", 14, 10, 10, 135, 100)
                                           + Control ("Framework.Button", "failButton", "FailLooks", 14, 155, 10, 135, 100));
    // The test reaches these controls by name, the combo boxes through their panel (setDatePanel,
    // then month), so names and nesting have to stay in step with its FindChild calls. Moving the
    // set button also means moving the tap.
    const std::string clock
        = Control ("TestApp.System.RTCTestView", "rtcTest", "PanelLooks", 1, 0, 0, 800, 420,
                   Label ("dateLabel", 20, 20, 440) + Label ("timeLabel", 20, 80, 440)
                       + Control ("TestApp.System.RTCTestView.SetDatePanel", "setDatePanel", "PanelLooks", 1, 20, 160,
                                  470, 50, Combo ("month", 0) + Combo ("day", 160) + Combo ("year", 320))
                       + Control ("TestApp.System.RTCTestView.SetTimePanel", "setTimePanel", "PanelLooks", 1, 20, 230,
                                  470, 50, Combo ("hour", 0) + Combo ("minute", 160) + Combo ("second", 320))
                       + Control ("Framework.Button", "setDateTimeButton", "FieldLooks", 14, 20, 310, 300, 80)
                       + Label ("setResultLabel", 340, 330, 440) + panel);
    std::string statusLabels;
    // Nine labels of height 40 at a step of 44: the last starts at 10 + 8 * 44 = 362 and ends at
    // 402, just inside the panel's 410. A tenth would not fit.
    int y = 10;
    for (const char* name : { "cpu0InfoLabel", "cpu1InfoLabel", "cpu2InfoLabel", "cpu3InfoLabel", "memoryClockLabel",
                              "gpuClockLabel", "tempThermalZone1Label", "tempThermalZone2Label", "activeTouchesLabel" })
    {
        statusLabels += Label (name, 20, y, 760, 40);
        y += 44;
    }
    const std::string status = Control ("TestApp.SystemStatusPanel.PX04", "status", "PageLooks", 1, 0, 430, 800, 410,
                                        statusLabels);
    // The three pages fill the 1280 rows with gaps of 10: the clock 0 to 420, the status panel 430
    // to 840, this one 850 to 1280. Its two result labels therefore cover rows 1010 to 1060 and
    // 1080 to 1130, where the test samples their colours.
    const std::string serial = Control (
        "TestApp.System.SerialTestView", "serialTest", "PanelLooks", 1, 0, 850, 800, 430,
        Label ("instructionsLabel", 20, 20, 760) + Control ("Framework.TextBox", "serialNumberInputTextBox", "FieldLooks", 14, 20, 80, 500, 50)
            + Control ("Framework.Button", "programmSerialButton", "FieldLooks", 14, 540, 80, 240, 50)
            + Control ("TestApp.SerialLabel", "midiDeviceSerialTestStatusLabel", "ResultLooks", 4, 20, 160, 760, 50)
            + Control ("TestApp.SerialLabel", "bootloaderSerialTestStatusLabel", "ResultLooks", 4, 20, 230, 760, 50));
    // The sections refer to one another by name: looks use parts, look lists use looks, and
    // controls use look lists. A new colour needs an entry among both the colorizers and the parts
    // before a look can draw it. ResultLooks is written out by hand because List can only repeat a
    // single look.
    return "<R><Skins><Colorizers>" + KZTest::Solid ("Back", kBack) + KZTest::Solid ("Panel", kPanel)
           + KZTest::Solid ("Field", kField) + KZTest::Solid ("Pass", kPass) + KZTest::Solid ("Fail", kFail)
           + KZTest::Solid ("White", kWhite) + "</Colorizers><Parts>" + KZTest::SolidPart ("Back") + KZTest::SolidPart ("Panel") + KZTest::SolidPart ("Field")
           + KZTest::SolidPart ("Pass") + KZTest::SolidPart ("Fail") + KZTest::SolidPart ("White") + "</Parts><Looks>" + Look ("Back", false)
           + Look ("Panel", false) + Look ("Text", true) + Look ("Field", true) + Look ("Pass", true, true)
           + Look ("Fail", true, true) + "<Look Name=\"TextBack\"><ClientPart Name=\"PBack\" OffsetLeft=\"0\" OffsetTop=\"0\" "
           "OffsetRight=\"0\" OffsetBottom=\"0\"/><TextProperties TextLeftRel=\"0\" TextLeftAbs=\"10\" TextRightRel=\"1\" "
           "TextRightAbs=\"0\" TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
           "TextVAlign=\"0.5\" TextForegroundPart=\"PWhite\"/></Look>"
           + "</Looks><LookLists>" + List ("PageLooks", 1, "Back") + List ("PanelLooks", 1, "Panel")
           + List ("LabelLooks", 1, "TextBack") + List ("FieldLooks", 14, "Field") + List ("PassLooks", 14, "Pass")
           + List ("FailLooks", 14, "Fail")
           + "<LookList Name=\"ResultLooks\" NumLooks=\"4\"><Look Name=\"Field\" Index=\"0\"/><Look Name=\"Fail\" "
             "Index=\"1\"/><Look Name=\"Pass\" Index=\"2\"/><Look Name=\"Field\" Index=\"3\"/></LookList>"
           + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"28\">"
           + Control ("Framework.Panel", "page", "PageLooks", 1, 0, 0, 800, 1280, clock + status + serial)
           + "</Skin></Skins></R>";
}

std::string Strings()
{
    // Each entry gets one locale, 9, the same number SetUp passes to LoadStrings. The ids join an
    // owner's class name and a control's name with a bar, so renaming a control or class in the
    // skin means renaming it here.
    auto table = [] (const std::string& id, std::initializer_list<std::pair<const char*, const char*>> entries) {
        std::string out = "<StringTable ID=\"" + id + "\">";
        for (const auto& entry : entries)
            out += std::string ("<String ID=\"") + entry.first + "\"><Locale LCID=\"9\">" + entry.second
                   + "</Locale></String>";
        return out + "</StringTable>";
    };
    std::string strings = "<S>" + table ("TestApp.System.RTCTestView|dateLabel", { { "LABEL", "Date: %s" } })
                          + table ("TestApp.System.RTCTestView|timeLabel", { { "LABEL", "Time: %s" } })
                          + table ("TestApp.System.RTCTestView|setDateTimeButton", { { "LABEL", "Set clock" } })
                          + table ("TestApp.ManualVerificationTest|passButton", { { "LABEL", "Pass" } })
                          + table ("TestApp.ManualVerificationTest|failButton", { { "LABEL", "Fail" } })
                          + table ("Framework.Panel|status", { { "VALUE_FAILED_TO_READ", "not readable" } })
                          + table ("TestApp.System.SerialTestView|instructionsLabel",
                                   { { "LABEL", "Finish every other test first" },
                                     { "LABEL_READY_FOR_SERIAL_SCAN", "Scan the serial number" } })
                          + table ("TestApp.System.SerialTestView|programmSerialButton", { { "LABEL", "Program" } })
                          + table ("TestApp.System.SerialTestView|midiDeviceSerialTestStatusLabel",
                                   { { "LABEL", "MIDI controller: %s" }, { "LABEL_NA", "MIDI controller: not set" } })
                          + table ("TestApp.System.SerialTestView|bootloaderSerialTestStatusLabel",
                                   { { "LABEL", "Boot loader: %s" }, { "LABEL_NA", "Boot loader: not set" } });
    // The names repeat those of the status labels in PageSkin. Each text keeps its %s for the
    // value, as in "CPU 0: %s", which the test expects as "CPU 0: 1.4 GHz 100%".
    const char* names[][2] = { { "cpu0InfoLabel", "CPU 0: %s" },          { "cpu1InfoLabel", "CPU 1: %s" },
                               { "cpu2InfoLabel", "CPU 2: %s" },          { "cpu3InfoLabel", "CPU 3: %s" },
                               { "memoryClockLabel", "Memory clock: %s" }, { "gpuClockLabel", "GPU clock: %s" },
                               { "tempThermalZone1Label", "Zone 1: %s" },  { "tempThermalZone2Label", "Zone 2: %s" },
                               { "activeTouchesLabel", "Touches: %s" } };
    for (const auto& name : names)
        strings += table (std::string ("TestApp.SystemStatusPanel.PX04|") + name[0], { { "LABEL", name[1] } });
    return strings + "</S>";
}

// Gives each test a board of its own in a fresh directory, then the skin, the strings and the
// control classes. The page itself is not loaded here; the test does that once everything is
// registered.
class SystemPagesWindowTest : public KZTest::SimulatedPageTest
{
protected:
    void SetUp() override
    {
        // An array rather than a pointer to a literal, since mkdtemp overwrites the X characters
        // in place with the name it chose.
        char pattern[] = "/tmp/kz-systempages-window-XXXXXX";
        ASSERT_NE (nullptr, ::mkdtemp (pattern));
        boardRoot = pattern;
        ASSERT_TRUE (Sim::InstallSimulatedBoard (boardRoot));
        // The year counts from 1900 and the month from 0, so 117 and 4 stand for May 2017: the
        // clock reads 05/01/2017 09:03:07.
        rtc_time time {};
        time.tm_year = 117;
        time.tm_mon = 4;
        time.tm_mday = 1;
        time.tm_hour = 9;
        time.tm_min = 3;
        time.tm_sec = 7;
        Sim::SimulatedBoard::Get().SetRtcTime (time);
        // Counters at zero are the baseline for the load. Once the test writes new ones, the
        // difference is simply the new numbers.
        Write ("/proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0 0 0 0 0 0 0\n"
                             "cpu2 0 0 0 0 0 0 0 0 0 0\ncpu3 0 0 0 0 0 0 0 0 0 0\n");
        // The kernel gives this frequency in kHz, so 1416000 is 1.416 GHz and shows as 1.4 GHz.
        for (int core = 0; core < 4; ++core)
            Write ("/sys/devices/system/cpu/cpu" + std::to_string (core) + "/cpufreq/scaling_cur_freq", "1416000\n");
        Write ("/sys/kernel/debug/clk/ddrphy/clk_rate", "786000000\n");
        Write ("/sys/class/devfreq/ffa30000.gpu/cur_freq", "400000000\n");
        // Thermal zones report thousandths of a degree: 45500 is 45.5 degrees Celsius.
        Write ("/sys/class/thermal/thermal_zone1/temp", "45500\n");
        Write ("/sys/class/thermal/thermal_zone2/temp", "47000\n");
        Open (PageSkin());
        KZTest::CapturedStderrOf ([&] { KZTest::LoadStrings (*app.factory, Strings(), "<F/>", 9); });
        // The names registered from here on are what the skin's Class attributes refer to, so all
        // of them have to be known before the test calls LoadControl.
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass (LLabel::kClassName, &ControlCreator<LLabel>);
        app.factory->RegisterClass (LTextBox::kClassName, &ControlCreator<LTextBox>);
        app.factory->RegisterClass (LListBox::kClassName, &ControlCreator<LListBox>);
        app.factory->RegisterClass (LListBoxItem::kClassName, &ControlCreator<LListBoxItem>);
        app.factory->RegisterClass (LComboBox::kClassName, &ControlCreator<LComboBox>);
        app.factory->RegisterClass ("TestApp.ManualVerificationTest", &ControlCreator<LManualVerificationTestPanel>);
        // A class name of its own gives the two serial result labels the look choice of
        // LResultLabel, while other labels stay plain.
        app.factory->RegisterClass ("TestApp.SerialLabel", &ControlCreator<LResultLabel>);
        app.factory->RegisterClass ("TestApp.System.RTCTestView", &ControlCreator<LRTCTestView>);
        app.factory->RegisterClass ("TestApp.System.RTCTestView.SetDatePanel", &ControlCreator<LPanel>);
        app.factory->RegisterClass ("TestApp.System.RTCTestView.SetTimePanel", &ControlCreator<LPanel>);
        app.factory->RegisterClass ("TestApp.SystemStatusPanel.PX04", &ControlCreator<LSystemStatusPanel>);
        app.factory->RegisterClass ("TestApp.System.SerialTestView", &ControlCreator<LSerialTestView>);
    }

    // Undoes SetUp from the outside in: the base fixture ends first, while the board is still
    // installed, and the directory goes last, when the board no longer needs its files.
    void TearDown() override
    {
        KZTest::SimulatedPageTest::TearDown();
        Sim::SimulatedBoard::Get().Uninstall();
        std::error_code ignored;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::filesystem::remove_all (boardRoot, ignored);
    }

    void Write (const std::string& path, const std::string& content)
    {
        // The strings are joined before they become a path. Board paths start with a slash, and
        // the path operator / would drop boardRoot in front of an absolute path and name the real
        // /proc/stat.
        std::filesystem::create_directories (std::filesystem::path (boardRoot + path).parent_path());
        // Replaces the whole file. The temporary stream closes at the end of the statement, so the
        // content can be read as soon as this returns.
        std::ofstream (boardRoot + path, std::ios::binary | std::ios::trunc) << content;
    }

    std::string boardRoot;
};

TEST_F (SystemPagesWindowTest, TheClockStatusAndSerialPagesShowTheBoardsValues)
{
    const RCPtr<LRootWindow>& root = window->GetRootWindow();
    ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
    const RCPtr<LRTCTestView> clock (root->GetRootControl()->FindChild ("rtcTest"));
    const RCPtr<LSystemStatusPanel> status (root->GetRootControl()->FindChild ("status"));
    const RCPtr<LSerialTestView> serial (root->GetRootControl()->FindChild ("serialTest"));
    // These are assertions that end the test, because the pointers are dereferenced from here on.
    ASSERT_NE (nullptr, clock.Get());
    ASSERT_NE (nullptr, status.Get());
    ASSERT_NE (nullptr, serial.Get());
    // Core 0 busy all the time, the others half busy.
    Write ("/proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\ncpu0 100 0 0 0 0 0 0 0 0 0\ncpu1 50 0 0 50 0 0 0 0 0 0\n"
                         "cpu2 50 0 0 50 0 0 0 0 0 0\ncpu3 50 0 0 50 0 0 0 0 0 0\n");
    // Must follow the write above. The fourth counter is idle time: core 0 gained 100 busy and 0
    // idle, hence 100%, while the others gained 50 of each, hence 50%.
    status->UpdateValues();
    status->UpdateActiveTouches();
    clock->UpdateDateTimeLabels();
    // The box holds the month as people write it, from 1, whereas the board's clock counts from 0.
    // The 5 here has to arrive as 4 in the last checks.
    RCPtr<LComboBox> (clock->FindChild ("setDatePanel")->FindChild ("month"))->SetText ("5");
    RCPtr<LComboBox> (clock->FindChild ("setDatePanel")->FindChild ("day"))->SetText ("1");
    serial->SetReadyForScan (true);
    // Text and state are set directly, without programming a serial number; this covers how a
    // result is drawn, not how it comes about.
    serial->FindChild ("midiDeviceSerialTestStatusLabel")->SetText ("MIDI controller: ABC123456789XYZ");
    RCPtr<LTestStatusMultiLookLabel> (serial->FindChild ("midiDeviceSerialTestStatusLabel"))->ShowLookForState (2);
    serial->FindChild ("bootloaderSerialTestStatusLabel")->SetText ("Boot loader: not set");
    RCPtr<LTestStatusMultiLookLabel> (serial->FindChild ("bootloaderSerialTestStatusLabel"))->ShowLookForState (1);
    Settle();
    EXPECT_EQ ("Date: 05/01/2017", std::string (clock->FindChild ("dateLabel")->GetText().GetCString()));
    EXPECT_EQ ("CPU 0: 1.4 GHz 100%", std::string (status->FindChild ("cpu0InfoLabel")->GetText().GetCString()));

    // Taken before the hour is changed and the button tapped, so neither shows in the reference
    // image.
    const juce::Image shot = Front();
    ASSERT_TRUE (shot.isValid());
    // Ten rows below the label's top at 1010, above the middle line at 1035 on which the text is
    // centred, to meet the fill and not a letter.
    EXPECT_EQ (kPass, KZTest::PixelArgb (shot, 500, 1020)); // the MIDI place passed
    EXPECT_EQ (kFail, KZTest::PixelArgb (shot, 500, 1090)); // the boot loader not
    // The pass button's corner, 5 pixels in from (490, 30) and away from its centred caption.
    EXPECT_EQ (kPass, KZTest::PixelArgb (shot, 495, 35));
    KZTest::ExpectMatchesReference (shot, "system_pages.png", "systempages");

    // A tap on the set button writes the boxes' time to the board's clock.
    RCPtr<LComboBox> (clock->FindChild ("setTimePanel")->FindChild ("hour"))->SetText ("18");
    // The centre of the set button: 20 + 300 / 2 = 170 and 310 + 80 / 2 = 350.
    Tap (170.0, 350.0);
    const rtc_time set = Sim::SimulatedBoard::Get().GetRtcTime();
    // SetUp left the hour at 9, so 18 can only come from the tap. Month and year equal their
    // starting values and show that the boxes' numbers were converted back correctly.
    EXPECT_EQ (18, set.tm_hour);
    EXPECT_EQ (4, set.tm_mon);
    EXPECT_EQ (117, set.tm_year);
}

} // namespace

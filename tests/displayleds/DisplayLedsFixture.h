// The display, LED and calibration pages under a main control on a root
// window: the engine offline, the board tree on a temporary root (its
// backlight file), and the simulated control board on the MIDI bus, reached
// through the application's MIDI manager as on the product.
#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "VerdictsFixture.h"

#include "Controls/Label.h"
#include "Midi/SimControlBoard.h"
#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "PX04Common/DisplayTestView.h"
#include "PX04Common/Platform/BoardIO.h"
#include "TestAppCommon/LEDTestView.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/RGBLEDCalibrationView.h"
#include "TestAppCommon/UIUtils.h"

#include <chrono>
#include <functional>
#include <thread>

namespace KZTest
{

// A look list of n looks and a control that uses it.
inline std::string LookListOf (const std::string& name, int count)
{
    std::string list = "<LookList Name=\"" + name + "\" NumLooks=\"" + std::to_string (count) + "\">";
    for (int i = 0; i < count; ++i)
        list += std::string ("<Look Name=\"") + (i % 2 == 0 ? "A" : "B") + "\" Index=\"" + std::to_string (i) + "\"/>";
    return list + "</LookList>";
}

// list: "L<n>", a list of n looks (L2, L4 and L5 exist).
inline std::string LookBox (const std::string& className, const std::string& name, int x, int y, int width, int height,
                            const std::string& list, const std::string& inner = "")
{
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (width) + "\" YSizeAbs=\""
           + std::to_string (height) + "\"><Skin Name=\"s\"/><LookList Name=\"" + list + "\" NumLooks=\""
           + list.substr (1) + "\"/>" + inner
           + "</SubControl>";
}

// The look a control shows: the first of positive weight; -1 when none.
inline int ShownLook (const KZ::RCPtr<KZ::LControl>& control)
{
    for (std::uint32_t i = 0; i < control->GetLookCount(); ++i)
        if (control->GetLookWeight (static_cast<int> (i)) > 0.0f)
            return static_cast<int> (i);
    return -1;
}

inline std::string StringEntry (const std::string& id, const std::string& text)
{
    return "<String ID=\"" + id + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
}

inline std::string StringTable (const std::string& id, const std::string& entries)
{
    return "<StringTable ID=\"" + id + "\">" + entries + "</StringTable>";
}

// Waits for a condition that another thread makes true, delivering the
// application centre's queue meanwhile; false after 10 s.
inline bool PumpUntil (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        KZ::LMidiCommInterface::DeliverInInputOrder();
        KZ::GetApplicationNotificationCenter()->ProcessQueue (false);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// A finished skin text in a root window on a fake OS window of 300 x 200.
struct PageUi
{
    PageUi (const std::string& skin, const std::string& strings) : app (skin, strings)
    {
        root = new KZ::LRootWindow (nullptr, &window);
    }
    ~PageUi() { root->SetRootControl (nullptr); }

    ControlFixture app;
    FakeOSWindow window;
    KZ::RCPtr<KZ::LRootWindow> root;
};

class DisplayLedsFixture : public VerdictsFixture
{
public:
    using Register = std::function<void (KZ::LControlFactory&)>;

    // The board's port behaves as 'port' when given (a wrapper of board).
    using PortFactory = std::function<std::shared_ptr<KZ::Sim::SimMidiPortBehaviour> (
        const std::shared_ptr<KZ::Sim::SimControlBoard>&)>;

    explicit DisplayLedsFixture (const PortFactory& port = nullptr)
    {
        board = std::make_shared<KZ::Sim::SimControlBoard>();
        bus.AddDefaultBoard (port ? port (board) : board);
        manager = KZ::LMidiManager::Create();
        KZ::SetApplicationMidiManager (manager);
    }

    ~DisplayLedsFixture()
    {
        page.reset();
        KZ::GetApplicationNotificationCenter()->Drain();
        KZ::SetApplicationMidiManager (nullptr);
        manager = nullptr;
    }

    // Loads "mainControl" of the skin with the pages' classes registered.
    KZ::RCPtr<KZ::LControl> LoadPage (const std::string& topLevel, const std::string& strings,
                                      const Register& extra = nullptr)
    {
        std::string skin = VerdictSkinOf (topLevel);
        skin.insert (skin.find ("</LookLists>"), LookListOf ("L2", 2) + LookListOf ("L4", 4) + LookListOf ("L5", 5));
        page.reset (new PageUi (skin, strings));
        KZ::LControlFactory& factory = *page->app.services.factory;
        KZ::RegisterApplicationClasses (factory);
        factory.RegisterClass ("Framework.Button", &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass ("Framework.Label", &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (LTestDeviceView::kClassName, &KZ::ControlCreator<LTestDeviceView>);
        if (extra)
            extra (factory);
        KZ::RCPtr<KZ::LControl> top;
        std::exception_ptr thrown;
        written = CapturedStderrOf ([&] {
            try
            {
                page->root->LoadControl ("mainControl");
                top = page->root->GetRootControl();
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

    // The control at a path of names below the root control ("a/b").
    KZ::RCPtr<KZ::LControl> At (const std::string& path)
    {
        return KZ::FindControlByPathText (page->root->GetRootControl(), path.c_str());
    }
    template <class T>
    KZ::RCPtr<T> AtAs (const std::string& path)
    {
        return As<T> (At (path));
    }

    void ClickAt (long x, long y)
    {
        const KZ::PointT<long> at (x, y);
        page->window.pointer = at;
        page->window.buttons |= 1;
        page->root->OnMouseButton (0, 1, 0, at, 0);
        page->window.buttons &= ~1u;
        page->root->OnMouseButton (1, 1, 0, at, 0);
    }

    // Gives the control the focus, or takes it away (to the root control).
    void Focus (const KZ::RCPtr<KZ::LControl>& control)
    {
        CapturedStderrOf ([&] { control->SetFocus (true); });
    }
    // To the skin's button "elsewhere", outside the pages.
    void Unfocus()
    {
        CapturedStderrOf ([&] { At ("elsewhere")->SetFocus (true); });
    }

    // Encoder turns from the board: steps > 0 send B0 03 01, < 0 B0 03 7F.
    void Turn (int steps)
    {
        for (int i = 0; i < std::abs (steps); ++i)
            KZ::Sim::SimControlBoard::StepEncoder (bus, 3, steps > 0 ? 1 : -1);
    }

    unsigned Backlight()
    {
        unsigned level = 0;
        return KZ::PX04::GetBacklightBrightness (level) ? level : 9999;
    }

    std::unique_ptr<PageUi> page;
    KZ::Sim::SimMidiBus bus;
    std::shared_ptr<KZ::Sim::SimControlBoard> board;
    KZ::RCPtr<KZ::LMidiManager> manager;
};

// The page's verdict panel: pass at (x + 10, y + 10), fail at (x + 80, y + 10).
inline std::string VerdictPanel (int x, int y) { return PanelBox ("TestApp.ManualVerificationTest", x, y); }

// mainControl / { viewDevice / pages, overlays, the button "elsewhere" }.
inline std::string MainWith (const std::string& pages, const std::string& overlays = "")
{
    return Box ("mainControl", 0, 0, 300, 200, "",
                Box ("viewDevice", 0, 0, 300, 200, "", pages, LTestDeviceView::kClassName) + overlays
                    + ButtonBox ("elsewhere", 250, 170, 40, 20),
                "TestApp.MainControl");
}

} // namespace KZTest

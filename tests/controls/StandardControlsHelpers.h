// A page of standard controls in a root window on a fake OS window, with the
// fake application's clocks and key state.
#pragma once

#include "PointerInput.h"

#include "Application/Clipboard.h"
#include "ControlSkinHelpers.h"
#include "InputTestHelpers.h"

#include "Controls/Button.h"
#include "Controls/CheckedComboBox.h"
#include "Controls/CheckedListBox.h"
#include "Controls/ComboSlider.h"
#include "Controls/Knob.h"
#include "Controls/Label.h"
#include "Controls/NumericUpDown.h"
#include "Controls/TextBox.h"
#include "Controls/MultiStateButton.h"
#include "Controls/ProgressBar.h"
#include "Controls/Slider.h"
#include "Controls/TabControl.h"
#include "Controls/MultiColumnListBox.h"
#include "Controls/TreeView.h"

#include <set>
#include <string>

namespace KZTest
{

// Look lists: LL (two grey looks), L14 (fourteen button looks), K32 (32
// frames, the empty end, a focus and a disabled overlay look), K3 (three
// frames, nothing after), K0 (three empty slots: no frames), TB (twelve
// text looks, the focused ones 3 and 4 light grey) and TD (twelve dark grey
// text looks); the text area is inset 2 on the left and right. The overlay
// looks' client parts are one-colour gradients, which are made as bitmaps.
inline std::string StandardSkinOf (const std::string& topLevel)
{
    auto lookList = [] (const std::string& name, int count, const std::string& looks) {
        return "<LookList Name=\"" + name + "\" NumLooks=\"" + std::to_string (count) + "\">" + looks + "</LookList>";
    };
    auto entries = [] (const char* look, int first, int last) {
        std::string out;
        for (int i = first; i <= last; ++i)
            out += "<Look Name=\"" + std::string (look) + "\" Index=\"" + std::to_string (i) + "\"/>";
        return out;
    };
    auto client = [] (const char* part) {
        return "<ClientPart Name=\"" + std::string (part)
               + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>";
    };
    auto textLook = [&client] (const char* name, const char* part) {
        return "<Look Name=\"" + std::string (name) + "\">" + client (part)
               + "<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"2\" TextRightRel=\"1\" TextRightAbs=\"-2\" "
                 "TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                 "TextVAlign=\"0\" TextForegroundPart=\"P\"/></Look>";
    };
    return "<R><Skins><Colorizers>"
           "<Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/>"
           "<Colorizer Name=\"CW\" ColorType=\"Color\" Color=\"0xFFC8C8C8\"/>"
           "<Colorizer Name=\"GF\" ColorType=\"LinearGradient\" Color=\"0xFF00FF00\" GradientEndColor=\"0xFF00FF00\" "
           "GradientStartX=\"0\" GradientStartY=\"0\" GradientEndX=\"4\" GradientEndY=\"0\"/>"
           "<Colorizer Name=\"GD\" ColorType=\"LinearGradient\" Color=\"0xFFFF0000\" GradientEndColor=\"0xFFFF0000\" "
           "GradientStartX=\"0\" GradientStartY=\"0\" GradientEndX=\"0\" GradientEndY=\"4\"/>"
           "</Colorizers><Parts>"
           "<Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/>"
           "<Part Name=\"PW\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"CW\"/>"
           "<Part Name=\"PF\" Width=\"4\" Height=\"4\" ResizeType=\"Stretch\" ColorizerName=\"GF\"/>"
           "<Part Name=\"PD\" Width=\"4\" Height=\"4\" ResizeType=\"Stretch\" ColorizerName=\"GD\"/>"
           "</Parts><Looks>"
           "<Look Name=\"A\">" + client ("P") + "</Look>"
           "<Look Name=\"F\">" + client ("PF") + "</Look>"
           "<Look Name=\"D\">" + client ("PD") + "</Look>"
           + textLook ("T", "P") + textLook ("TW", "PW")
           // Three icons of a list with an icon set, as non-client parts.
           + "<Look Name=\"N3\">" + client ("P") + "<NonClientParts><NonClientPart Name=\"PF\" OffsetLeft=\"0\"/>"
           "<NonClientPart Name=\"PD\" OffsetLeft=\"0\"/><NonClientPart Name=\"PF\" OffsetLeft=\"0\"/>"
           "</NonClientParts></Look>"
           + "</Looks><LookLists>"
           + lookList ("LL", 2, entries ("A", 0, 1)) + lookList ("L14", 14, entries ("A", 0, 13))
           + lookList ("K32", 35, entries ("A", 0, 31) + entries ("F", 33, 33) + entries ("D", 34, 34))
           + lookList ("K3", 3, entries ("A", 0, 2)) + lookList ("K0", 3, "")
           + lookList ("TB", 12, entries ("T", 0, 2) + entries ("TW", 3, 4) + entries ("T", 5, 11))
           + lookList ("TD", 12, entries ("T", 0, 11))
           + lookList ("LI", 4, entries ("A", 0, 2) + entries ("N3", 3, 3))
           + "</LookLists><Skin Name=\"S\">" + topLevel + "</Skin></Skins></R>";
}

inline constexpr const char* kMultiStateButtonClass = "TestApp.MultiStateButton.TestAppStatusButton";

// The fake application with a key-state table and an optional clipboard.
class KeyStateServices : public FakeApplicationServices
{
public:
    KZ::RCPtr<KZ::LClipboard> GetApplicationClipboard() override { return clipboard; }
    KZ::RCPtr<KZ::LClipboard> clipboard;
    KZ::KZRESULT IsKeyDown (int virtualKey, bool& down) override
    {
        down = keysDown.count (virtualKey) != 0;
        return KZ::KZ_OK;
    }
    std::uint32_t GetMouseButtons() override { return 0; }

    std::set<int> keysDown;
};

// "top", a 300 x 200 panel filling the window, with the given children;
// the standard controls registered under their skin class names.
class ControlsPage : public PointerInput<ControlsPage>
{
public:
    explicit ControlsPage (const std::string& children, const std::string& strings = "<S/>",
                           const std::string& frameworkStrings = "<F/>")
    {
        InputLog().clear();
        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LButton::kClassName, &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LKnob::kClassName, &KZ::ControlCreator<KZ::LKnob>);
        factory.RegisterClass (KZ::LTextBox::kClassName, &KZ::ControlCreator<KZ::LTextBox>);
        factory.RegisterClass (KZ::LNumericUpDown::kClassName, &KZ::ControlCreator<KZ::LNumericUpDown>);
        factory.RegisterClass (KZ::LSlider::kClassName, &KZ::ControlCreator<KZ::LSlider>);
        factory.RegisterClass (KZ::LTabControl::kClassName, &KZ::ControlCreator<KZ::LTabControl>);
        factory.RegisterClass (KZ::LProgressBar::kClassName, &KZ::ControlCreator<KZ::LProgressBar>);
        factory.RegisterClass (KZ::LListBox::kClassName, &KZ::ControlCreator<KZ::LListBox>);
        factory.RegisterClass (KZ::LListBoxItem::kClassName, &KZ::ControlCreator<KZ::LListBoxItem>);
        factory.RegisterClass (KZ::LCheckedListBox::kClassName, &KZ::ControlCreator<KZ::LCheckedListBox>);
        factory.RegisterClass (KZ::LCheckedListBoxItem::kClassName, &KZ::ControlCreator<KZ::LCheckedListBoxItem>);
        // The application registers the multi-state button under its own name.
        factory.RegisterClass (kMultiStateButtonClass, &KZ::ControlCreator<KZ::LMultiStateButton>);
        // Drop-down controls and their parts.
        factory.RegisterClass (KZ::LComboSlider::kClassName, &KZ::ControlCreator<KZ::LComboSlider>);
        factory.RegisterClass ("Framework.ComboSlider.DropDownPanel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LComboBox::kClassName, &KZ::ControlCreator<KZ::LComboBox>);
        factory.RegisterClass (KZ::LComboBox::kTextClassName, &KZ::ControlCreator<KZ::LComboBox>);
        factory.RegisterClass (KZ::LCheckedComboBox::kClassName, &KZ::ControlCreator<KZ::LCheckedComboBox>);
        // Tree view and multi-column list box.
        factory.RegisterClass (KZ::LTreeView::kClassName, &KZ::ControlCreator<KZ::LTreeView>);
        factory.RegisterClass (KZ::LTreeViewItem::kClassName, &KZ::ControlCreator<KZ::LTreeViewItem>);
        factory.RegisterClass (KZ::LMultiColumnListBox::kClassName, &KZ::ControlCreator<KZ::LMultiColumnListBox>);
        factory.RegisterClass (KZ::LListBox::kNoScrollClassName, &KZ::ControlCreator<KZ::LListBox>);
        root = new KZ::LRootWindow (nullptr, &window);
        // What loading and creation reported.
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, strings, frameworkStrings, 9);
            loadResult = LoadSkin (factory,
                                   StandardSkinOf (Placed ("Framework.Panel", "top", "LL", 0, 0, 300, 200, "", children)));
            root->LoadControl ("top");
        });
    }

    ~ControlsPage() { root->SetRootControl (nullptr); }

    template <class T>
    KZ::RCPtr<T> Get (const char* name)
    {
        KZ::RCPtr<KZ::LControl> top = root->GetRootControl();
        return KZ::RCPtr<T> (top != nullptr ? top->FindChild (name) : KZ::RCPtr<KZ::LControl>());
    }

    void SetTime (double seconds)
    {
        services.seconds = seconds;
        services.milliseconds = static_cast<std::int32_t> (seconds * 1000.0 + 0.5);
    }
    void Key (const KZ::KeyCode& key) { root->DispatchKeyParam (KZ::RCPtr<KZ::LKeyParam> (new KZ::LKeyParam (key, true))); }
    void Tick() { root->ProcessPendingWork (true); }

    KeyStateServices services;
    KZ::KZRESULT loadResult = 0;
    std::string createOutput;
    FakeOSWindow window;
    KZ::RCPtr<KZ::LRootWindow> root;
};

// A control of the page at a rectangle, with create parameters.
inline std::string At (const std::string& className, const std::string& name, const std::string& lookList, int x,
                       int y, int w, int h, const std::string& params = "")
{
    return Placed (className, name, lookList, x, y, w, h, "", params.empty() ? "" : ParamList (params));
}

} // namespace KZTest

// Menus on a page of standard controls: popup menus, combo menus and the
// menu bar on skins parsed from strings, in a root window on a fake OS
// window with the fake application's millisecond clock.
#pragma once

#include "PointerInput.h"

#include "DropDownTestHelpers.h"
#include "ListBoxHelpers.h"

#include "ControlBase/StringTable.h"
#include "Controls/MainMenu.h"

#include <string>
#include <vector>

namespace KZTest
{

// A control that logs the names of the notifications handed to it (the
// commands a menu sends to the control it belongs to).
class LCommandLogPanel : public KZ::LPanel
{
public:
    static constexpr const char* kClassName = "Test.CommandLog";
    LCommandLogPanel (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name) : LPanel (parent, name) {}
    KZ::NotificationHandlerResultCode OnNotification (const KZ::RCPtr<KZ::LNotificationDistributor>& sender,
                                                      const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        const std::string id = notification->GetName().GetCString();
        if (id.rfind ("NID_CMD", 0) == 0)
        {
            commands.push_back (id);
            payloads.push_back (notification->GetPayload());
            return 1;
        }
        return LPanel::OnNotification (sender, notification);
    }
    std::vector<std::string> commands;
    std::vector<KZ::RCPtr<KZ::LRefCountedObject>> payloads;
};

// Logs the names of the subscribed notifications of any distributor (a
// root window's queue delivers through the window itself).
class DistributorLog : public KZ::LNotificationClient
{
public:
    DistributorLog (KZ::LNotificationDistributor* source, std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            RegisterForNotification (KZ::RCPtr<KZ::LNotificationDistributor> (source), id, 0);
    }
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        entries.push_back (notification->GetName().GetCString());
        return 0;
    }
    std::vector<std::string> entries;
};

// A menu row h pixels high as wide as the list: check mark on the left, a
// 40-pixel hot-key label at the right edge.
inline std::string MenuRowTemplate (int h = 16)
{
    return Placed ("Framework.MenuItem", "templateItem", "L14", 0, 0, 0, h, "XSizeToControl=\"Client\" XSizeRel=\"1\"",
                   Placed ("Framework.Button", "checkBox", "L14", 0, 0, 14, h)
                       + Placed ("Framework.Label", "hotKeyLabel", "TD", 0, 0, 40, h,
                                 "XPositionRel=\"1\" XPlacementAnchor=\"1\""));
}

// A popup menu w pixels wide at (x, y) of its parent.
inline std::string PopupOf (const std::string& name, int x, int y, int w, int rowHeight = 16)
{
    return Placed ("Framework.PopupMenu", name, "LL", x, y, w, rowHeight, "", MenuRowTemplate (rowHeight));
}

// A combo menu w x 16 at (x, y) whose popup (popupWidth wide) drops below it.
inline std::string ComboMenuOf (const std::string& name, int x, int y, int w, int popupWidth)
{
    return Placed ("Framework.ComboMenu", name, "L14", x, y, w, 16, "", PopupOf ("popupMenu", 0, 16, popupWidth));
}

// "top", a 300 x 200 panel filling the window, holding the given children;
// the skin also has a top-level "contextMenu" popup for context menus.
class MenuPage : public PointerInput<MenuPage>
{
public:
    explicit MenuPage (const std::string& children, const std::string& strings = "<S/>")
    {
        InputLog().clear();
        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LButton::kClassName, &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LTextBox::kClassName, &KZ::ControlCreator<KZ::LTextBox>);
        factory.RegisterClass (KZ::LMenuListBoxItem::kClassName, &KZ::ControlCreator<KZ::LMenuListBoxItem>);
        factory.RegisterClass (KZ::LPopupMenu::kClassName, &KZ::ControlCreator<KZ::LPopupMenu>);
        factory.RegisterClass (KZ::LComboMenu::kClassName, &KZ::ControlCreator<KZ::LComboMenu>);
        factory.RegisterClass (KZ::LMainMenu::kClassName, &KZ::ControlCreator<KZ::LMainMenu>);
        factory.RegisterClass (LCommandLogPanel::kClassName, &KZ::ControlCreator<LCommandLogPanel>);
        root = new KZ::LRootWindow (nullptr, &window);
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, strings, "<F/>", 9);
            loadResult = LoadSkin (factory, StandardSkinOf (Placed ("Framework.Panel", "top", "LL", 0, 0, 300, 200, "",
                                                                    children)
                                                            + PopupOf ("contextMenu", 0, 0, 60)));
            root->LoadControl ("top");
        });
        // The first tick makes the window the target of its own queue.
        root->ProcessPendingWork (true);
    }

    ~MenuPage() { root->SetRootControl (nullptr); }

    KZ::RCPtr<KZ::LControl> Top() { return root->GetRootControl(); }

    // A descendant of the top control found by its path of names ("a/b").
    template <class T>
    KZ::RCPtr<T> Get (const std::string& path)
    {
        KZ::RCPtr<KZ::LControl> at = Top();
        std::size_t start = 0;
        while (at != nullptr && start <= path.size())
        {
            const std::size_t slash = path.find ('/', start);
            const std::string name = path.substr (start, slash == std::string::npos ? std::string::npos : slash - start);
            at = at->FindChild (KZ::StringT (name.c_str()));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        return KZ::RCPtr<T> (dynamic_cast<T*> (at.Get()));
    }

    void RightClick (long x, long y)
    {
        Move (x, y);
        window.buttons |= 4;
        root->OnMouseButton (0, 4, 0, KZ::PointT<long> (x, y), 0);
        window.buttons &= ~4u;
        root->OnMouseButton (1, 4, 0, KZ::PointT<long> (x, y), 0);
    }
    void Key (int virtualKey)
    {
        root->DispatchKeyParam (KZ::RCPtr<KZ::LKeyParam> (new KZ::LKeyParam (KZ::KeyCode (virtualKey, 0), true)));
    }
    // An idle tick at the given time.
    void TickAt (std::int32_t milliseconds)
    {
        services.milliseconds = milliseconds;
        root->ProcessPendingWork (true);
    }

    KeyStateServices services;
    KZ::KZRESULT loadResult = 0;
    std::string createOutput;
    FakeOSWindow window;
    KZ::RCPtr<KZ::LRootWindow> root;
};

// A menu from (text, command) pairs; a "-" text makes a separator, a
// command starting with ">" a submenu whose items are the rest split at ','.
inline KZ::RCPtr<KZ::LMenuDescriptor> MenuOf (std::initializer_list<std::pair<const char*, const char*>> items)
{
    KZ::RCPtr<KZ::LMenuDescriptor> menu = KZ::LMenuDescriptor::Create();
    std::uint32_t index = 0;
    for (const auto& [text, command] : items)
    {
        if (std::string (text) == "-")
            menu->InsertSeparator (index);
        else if (command[0] == '>')
        {
            KZ::RCPtr<KZ::LMenuItemDescriptor> sub (new KZ::LMenuItemDescriptor (text, "", true, false, false));
            std::string rest = command + 1;
            for (std::size_t start = 0; start <= rest.size();)
            {
                const std::size_t comma = rest.find (',', start);
                const std::string part = rest.substr (start, comma == std::string::npos ? std::string::npos
                                                                                          : comma - start);
                sub->AppendItem (KZ::StringT (part.c_str()), KZ::StringT (("NID_CMD_" + part).c_str()), true, false);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            menu->InsertItemDescriptor (index, sub);
        }
        else
            menu->AppendItem (KZ::StringT (text), KZ::StringT (command), true, false);
        ++index;
    }
    return menu;
}

// The item texts of a popup, joined by commas.
inline std::string PopupTexts (KZ::LPopupMenu& popup)
{
    std::string out;
    for (std::int32_t i = 0; i < popup.GetItemCount(); ++i)
        out += (i > 0 ? "," : "") + std::string (popup.GetItemText (i).GetCString());
    return out;
}

// A string-table file entry.
inline std::string StringEntry (const std::string& id, const std::string& text)
{
    return "<String ID=\"" + id + "\"><Locale LCID=\"9\">" + text + "</Locale></String>";
}

} // namespace KZTest

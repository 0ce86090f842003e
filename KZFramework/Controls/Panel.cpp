/*
 * Routes keys and notifications between a panel, its children and its parent. An unhandled key is
 * offered to the children's side first, then climbs parent by parent, each panel adding itself to
 * the key's route. HandleNavigationKey reads the last entry of that route to know which child the
 * key came from and moves the focus on from there. The handler map that receives the parent's
 * sibling keys exists only after Initialize has run on a panel with a parent, so its users test it
 * for null.
 */
#include "Controls/Panel.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/HotKeyManager.h"
#include "DebugTracer/DebugTracer.h"
#include "System/KeyUtils.h"

namespace KZ
{

LPanel::LPanel (const RCPtr<LControl>& parent, const StringT& name) : LScrollView (parent, name) {}

LPanel::~LPanel() { mPanelHandler = nullptr; }

KZRESULT LPanel::Initialize()
{
    const KZRESULT result = LScrollView::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    if (GetParent() == nullptr)
        return result;
    mPanelHandler = new PanelHandler (this);
    // Keys the parent offers its children reach this panel's children too.
    const RCPtr<LNotificationDistributor> parent (GetParent().Get());
    const KZRESULT subscribed = parent == nullptr
                                    ? KZ_E_INVALIDARG
                                    : mPanelHandler->AddHandler (&LPanel::OnPanelSiblingKey, parent, "NID_SIBLING_KEY", 0);
    // Stricter than the usual test for a negative result: a success code other than KZ_OK also
    // fails the initialisation.
    if (subscribed != KZ_OK)
    {
        gDebugTracer.LogLine (1, "Panel \"%s\": no sibling keys from the parent: %s", GetName().GetCString(),
                              ResultToString (subscribed).c_str());
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    return result;
}

NotificationHandlerResultCode LPanel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification)
{
    if (mPanelHandler != nullptr && IsCreated())
        if (const NotificationHandlerResultCode result = mPanelHandler->Dispatch (sender, notification))
            return result;
    return LScrollView::OnNotification (sender, notification);
}

KZRESULT LPanel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mPanelHandler != nullptr)
        mPanelHandler->RemoveHandler (sender, name);
    return LScrollView::UnregisterNotification (sender, name);
}

NotificationHandlerResultCode LPanel::OnPanelSiblingKey (const RCPtr<LNotificationDistributor>&,
                                                         const ConstRCPtr<LNotification>& notification)
{
    LSiblingKeyParam* offer = notification != nullptr ? dynamic_cast<LSiblingKeyParam*> (
                                  const_cast<LRefCountedObject*> (notification->GetPayload().Get()))
                                                      : nullptr;
    if (offer == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    RCPtr<LControl> keep (this);
    const RCPtr<LKeyParam> key (new LKeyParam (offer->key, true));
    // Only KZ_S_FALSE counts as not taken; an error result is reported to the parent as taken, so
    // the offer ends there.
    offer->unhandled = SendSiblingKey (key) == KZ_S_FALSE ? 1 : 0;
    return 1;
}

KZRESULT LPanel::ProcessKey (const RCPtr<LKeyParam>&) { return KZ_S_FALSE; }

KZRESULT LPanel::OnUnhandledChildKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    if (SendSiblingKey (key) != KZ_S_FALSE)
        return KZ_OK;
    if (GetParent() != nullptr)
    {
        // The parent's HandleNavigationKey takes the last route entry as its starting child, so
        // the panel must be added before the key is handed up.
        key->route.Add (RCPtr<LRefCountedObject> (this));
        return GetParent()->OnUnhandledChildKey (key);
    }
    // At the top the application's keys decide; the window's own hot keys
    // are not asked on this road.
    if (const RCPtr<LGlobalHotKeyManager> global = IApplicationServices::Get().GetGlobalHotKeyManager())
        global->ProcessKey (key->key);
    return KZ_OK;
}

KZRESULT LPanel::HandleNavigationKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // Ctrl+Tab belongs to whoever holds the panels; it never moves the focus
    // inside one.
    if (! key->key.HasCtrl())
    {
        const std::uint32_t length = key->route.GetCount();
        RCPtr<LControl> from = length > 0 ? RCPtr<LControl> (key->route.GetAt (length - 1)) : RCPtr<LControl>();
        const bool backward = key->key.HasShift();
        // The walk ends when it comes back to its start, runs out of stops or exceeds the turn
        // limit; with 3 children that is at most 4 turns.
        RCPtr<LControl> next = GetNextTabStop (from, backward);
        // Every child is visited at most once more than there are children.
        for (std::uint32_t turns = 0; next != nullptr && next != from && turns <= GetChildren().GetCount(); ++turns)
        {
            if (next->CanTakeFocus() || next->HasFocusableDescendant())
            {
                next->SetFocus (! backward);
                return KZ_OK;
            }
            // A start that is null, hidden or disabled may not come up again as a stop, so the
            // child just rejected becomes the mark at which the walk ends.
            if (from == nullptr || ! from->IsShowing (true) || ! from->IsEnabled (true))
            {
                KZ_ASSERT (false);
                from = next;
            }
            next = GetNextTabStop (next, backward);
        }
    }
    key->route.Add (RCPtr<LRefCountedObject> (this));
    if (GetParent() != nullptr)
        return GetParent()->HandleNavigationKey (key);
    return KZ_OK;
}

RCPtr<LControl> LPanel::GetNextTabStop (const RCPtr<LControl>& from, bool backward)
{
    RCPtr<LControl> result = LScrollView::GetNextTabStop (from, backward);
    if (GetParent() == nullptr || result == nullptr)
        return result;
    // A nested panel ends at its last (first) child: Tab goes on in the parent.
    const int fromIndex = IndexOfChild (from.Get(), kTabOrder);
    // With three children, Tab from index 2 makes the base wrap to 0, and 0 <= 2 yields null; from
    // 1 to 2 the result stands. Backward from 0 the base gives 2, and 2 >= 0 counts as wrapped.
    // Equality covers a lone child that is its own successor.
    const int resultIndex = IndexOfChild (result.Get(), kTabOrder);
    const bool wrapped = backward ? resultIndex >= fromIndex : resultIndex <= fromIndex;
    return wrapped ? RCPtr<LControl>() : result;
}

} // namespace KZ

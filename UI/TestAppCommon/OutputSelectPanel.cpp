/*
 * Keeps a set of chosen outputs as a bit mask and shows it on toggle buttons. Initialize finds the
 * buttons and hooks up their clicks; a button's place in that list is its bit number. Clicks
 * change the mask, then redraw the buttons from it, then notify listeners. The mask is the
 * authority, and the checked states are only derived from it.
 */
#include "TestAppCommon/OutputSelectPanel.h"

#include "ObjectBase/Assertion.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LOutputSelectPanel::LOutputSelectPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LOutputSelectPanel::~LOutputSelectPanel() { mOutputSelectHandler = nullptr; }

KZRESULT LOutputSelectPanel::RemoveContainedReferences()
{
    mOutputButtons.RemoveAll();
    mToggleAllButton = nullptr;
    return LPanel::RemoveContainedReferences();
}

KZRESULT LOutputSelectPanel::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    // The handler must exist before the registrations below, which attach the click methods to it.
    mOutputSelectHandler = new (std::nothrow) OutputSelectHandler (this);
    if (mOutputSelectHandler == nullptr)
        KZ_THROW_NULL_POINTER ("Can not create notification handler");
    mToggleAllButton = FindChildAs<LButton> (*this, "toggleAllOutputsButton");
    if (mToggleAllButton == nullptr)
        KZ_THROW_NULL_POINTER ("Cannot find toggleAllOutputsButton");
    KZ_ADD_VIEW_HANDLER (mOutputSelectHandler, &LOutputSelectPanel::OnToggleAllClicked,
                         RCPtr<LNotificationDistributor> (mToggleAllButton), "NID_LEFT_CLICK");

    // Starts from an empty list so that running Initialize again does not give a button two
    // indices.
    mOutputButtons.RemoveAll();
    RCPtrArray<LControl> descendants;
    GetAllDescendants (descendants);
    for (std::uint32_t i = 0; i < descendants.GetCount(); ++i)
    {
        LButton* button = dynamic_cast<LButton*> (descendants.GetAt (i).Get());
        // The toggle-all button is skipped so that it takes no bit and does not shift the outputs
        // after it.
        if (button == nullptr || button == mToggleAllButton.Get())
            continue;
        mOutputButtons.Add (RCPtr<LButton> (button));
        KZ_ADD_VIEW_HANDLER (mOutputSelectHandler, &LOutputSelectPanel::OnOutputButtonClicked,
                             RCPtr<LNotificationDistributor> (button), "NID_LEFT_CLICK");
    }
    const std::uint32_t count = mOutputButtons.GetCount();
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. With 4 outputs, (1 <<
    // 4) - 1 gives 0xF.
    mAllOutputsMask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    RefreshButtons();
    return result;
}

bool LOutputSelectPanel::IsSelected (std::uint32_t index) const
{
    // The range test comes first because it guards the shift. With mask 0x5, indices 0 and 2 are
    // selected and 1 is not.
    return index < 32 && ((mSelectionMask >> index) & 1u) != 0;
}

void LOutputSelectPanel::RefreshButtons()
{
    for (std::uint32_t i = 0; i < mOutputButtons.GetCount(); ++i)
        if (mOutputButtons.GetAt (i) != nullptr)
            mOutputButtons.GetAt (i)->SetChecked (IsSelected (i));
}

void LOutputSelectPanel::SetSelectionMask (std::uint32_t mask)
{
    mSelectionMask = mask;
    RefreshButtons();
}

RCPtr<LButton> LOutputSelectPanel::GetOutputButton (std::uint32_t index) const
{
    return index < mOutputButtons.GetCount() ? mOutputButtons.GetAtConst (index) : RCPtr<LButton>();
}

NotificationHandlerResultCode LOutputSelectPanel::OnOutputButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                         const ConstRCPtr<LNotification>&)
{
    const LButton* button = dynamic_cast<const LButton*> (sender.Get());
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    std::uint32_t index = 0;
    // The sender's position in the list is its bit number; reaching the count means the button is
    // not one of the outputs.
    while (index < mOutputButtons.GetCount() && mOutputButtons.GetAt (index).Get() != button)
        ++index;
    if (index == mOutputButtons.GetCount())
    {
        KZ_ASSERT (false);
        return 1;
    }
    // Clearing also drops bits beyond the existing outputs, which SetSelectionMask may have
    // stored. With 4 outputs and mask 0x7, clearing index 1 gives 0x7 & 0xD = 0x5. An index of 32
    // or more leaves the mask unchanged.
    if (IsSelected (index))
        mSelectionMask &= ~(1u << index) & mAllOutputsMask;
    else if (index < 32)
        mSelectionMask |= 1u << index;
    // Mask and buttons are both up to date before the notification goes out, so a listener that
    // calls GetSelectionMask reads the new selection.
    RefreshButtons();
    Distribute (LNotification::Create ("NID_OUTPUT_SELECTION_CHANGED"));
    return 1;
}

NotificationHandlerResultCode LOutputSelectPanel::OnToggleAllClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                      const ConstRCPtr<LNotification>&)
{
    const LButton* button = dynamic_cast<const LButton*> (sender.Get());
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    if (button != mToggleAllButton.Get())
    {
        KZ_ASSERT (false);
        return 1;
    }
    // A partial selection is completed before it can be cleared: with 4 outputs, 0x5 becomes 0xF,
    // and the next click gives 0. Without outputs nothing counts as clear, so the mask becomes 0.
    bool anyClear = false;
    for (std::uint32_t i = 0; i < mOutputButtons.GetCount(); ++i)
        anyClear = anyClear || ! IsSelected (i);
    mSelectionMask = anyClear ? mAllOutputsMask : 0u;
    RefreshButtons();
    Distribute (LNotification::Create ("NID_OUTPUT_SELECTION_CHANGED"));
    return 1;
}

NotificationHandlerResultCode LOutputSelectPanel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                  const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LPanel> (*this, mOutputSelectHandler, sender, notification);
}

KZRESULT LOutputSelectPanel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LPanel> (*this, mOutputSelectHandler, sender, name);
}

} // namespace KZ

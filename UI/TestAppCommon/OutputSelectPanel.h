#pragma once

#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// Toggle buttons selecting a set of outputs: every button among the panel's
// descendants is one output (in depth-first order), except the child
// "toggleAllOutputsButton", which selects all outputs or clears them. The
// selection is a bit mask (bit i = output i; only the first 32 outputs can be
// selected); each touch that reaches a handler distributes
// "NID_OUTPUT_SELECTION_CHANGED" (no payload). Message thread only.
class LOutputSelectPanel : public LPanel
{
public:
    typedef LNotificationHandler<LOutputSelectPanel> OutputSelectHandler;

    LOutputSelectPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LOutputSelectPanel() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    std::uint32_t GetSelectionMask() const { return mSelectionMask; }
    // Stored as given (bits beyond the outputs included); distributes nothing.
    void SetSelectionMask (std::uint32_t mask);
    std::uint32_t GetOutputCount() const { return mOutputButtons.GetCount(); }
    std::uint32_t GetAllOutputsMask() const { return mAllOutputsMask; }
    RCPtr<LButton> GetOutputButton (std::uint32_t index) const;

    NotificationHandlerResultCode OnOutputButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnToggleAllClicked (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);

private:
    bool IsSelected (std::uint32_t index) const;
    void RefreshButtons();

    RCPtr<OutputSelectHandler> mOutputSelectHandler;
    RCPtrArray<LButton> mOutputButtons;
    RCPtr<LButton> mToggleAllButton;
    std::uint32_t mAllOutputsMask = 0;
    std::uint32_t mSelectionMask = 0;
};

} // namespace KZ

#pragma once

#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "TestAppCommon/RoutingMatrix.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>
#include <vector>

namespace KZ
{

class LControlDescriptor;

//==============================================================================
// A routing matrix as a grid of toggle buttons: one row per input, one column
// per output. Each output takes at most one input: switching a cell on
// switches the rest of its column off. The grid's size comes from the create
// parameters "NUM_ROWS" and "NUM_COLS"; every cell button is a copy of the
// template child "routingNodeTemplateButton", which is detached once its
// descriptor is kept. After each touch "NID_ROUTING_MATRIX_CHANGED" is
// distributed (no payload); receivers read the matrix back.
// Message thread only.
class LRoutingMatrixPanel : public LPanel
{
public:
    typedef LNotificationHandler<LRoutingMatrixPanel> RoutingMatrixHandler;
    // Rows and columns at most: a mask holds one bit per column.
    static constexpr unsigned long kMaxSize = 64;

    LRoutingMatrixPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LRoutingMatrixPanel() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // A copy of the cells (the copy has storage of its own).
    void GetRoutingMatrix (RoutingMatrix& out) const;
    // One mask per row, bit c set when cell (r, c) is on (columns 0..63).
    void GetRoutingMasks (Array<unsigned long long>& out) const;
    // KZ_E_INVALIDARG and no change for another size.
    KZRESULT SetRoutingMatrix (const RoutingMatrix& matrix);
    KZRESULT SetRoutingMasks (const IArray<unsigned long long>& masks);
    // An all-off matrix of the new size with its buttons; KZ_E_INVALIDARG
    // beyond kMaxSize.
    KZRESULT Resize (unsigned rows, unsigned columns);
    void GetSize (unsigned& rows, unsigned& columns) const;

    // The button of cell (r, c); empty outside the grid or without a button.
    RCPtr<LButton> GetNodeButton (unsigned row, unsigned column) const;

    // "NID_LEFT_CLICK" of a cell button.
    NotificationHandlerResultCode OnNodeButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);

private:
    KZRESULT BuildButtons();
    void RemoveButtons();
    void RefreshButtons();

    RCPtr<RoutingMatrixHandler> mRoutingMatrixHandler;
    RCPtr<LControlDescriptor> mTemplateDescriptor;
    RoutingMatrix mMatrix;
    std::vector<RCPtrArray<LButton>> mNodeButtons;
};

} // namespace KZ

#include "Controls/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace KZ
{

LScrollView::LScrollView (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LScrollView::~LScrollView() = default;

KZRESULT LScrollView::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    if (mScrollViewHandler == nullptr)
        mScrollViewHandler = new ScrollViewHandler (this);
    KZ_ASSERT (mScrollViewHandler != nullptr);
    mCorner = FindChild ("corner");
    mHBar = FindChild ("hBar");
    mVBar = FindChild ("vBar");
    return UpdateScrollBars();
}

NotificationHandlerResultCode LScrollView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification)
{
    if (mCreated && mScrollViewHandler != nullptr)
        if (const NotificationHandlerResultCode result = mScrollViewHandler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LScrollView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mScrollViewHandler != nullptr)
        mScrollViewHandler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

void LScrollView::OnChildRemoved (const RCPtr<LControl>& child, int)
{
    if (child == mCorner)
        mCorner = nullptr;
    if (child == mHBar)
        mHBar = nullptr;
    if (child == mVBar)
        mVBar = nullptr;
    RecomputeAutoExtent();
}

KZRESULT LScrollView::SetClientExtent (double width, double height)
{
    constexpr double epsilon = 2.220446049250313e-15;
    if (std::fabs (width - mClientExtent.width) < epsilon && std::fabs (height - mClientExtent.height) < epsilon)
        return KZ_S_FALSE;
    mClientExtent = SizeT<double> (width, height);
    UpdateScrollBars();
    if (mCreated)
        Invalidate();
    Distribute (LNotification::Create ("NID_CLIENT_EXTENT_CHANGE"));
    return KZ_OK;
}

KZRESULT LScrollView::SetAutoClientExtent (int mode, double marginX, double marginY)
{
    mAutoExtentMode = mode;
    mAutoMarginX = marginX;
    mAutoMarginY = marginY;
    RecomputeAutoExtent();
    return KZ_OK;
}

void LScrollView::RecomputeAutoExtent()
{
    if (mAutoExtentMode == 0)
        return;
    double width = 0.0;
    double height = 0.0;
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
    {
        const RCPtr<LControl>& child = mChildren.GetAt (i);
        if (child == mCorner || child == mHBar || child == mVBar)
            continue;
        width = std::max (width, child->GetRect().x + child->GetRect().width);
        height = std::max (height, child->GetRect().y + child->GetRect().height);
    }
    SetClientExtent (width + mAutoMarginX, height + mAutoMarginY);
}

KZRESULT LScrollView::UpdateScrollBars()
{
    // The bars arrive with the scroll-bar control; without them there is
    // nothing to show.
    return KZ_OK;
}

SizeT<double> LScrollView::GetScrollBarSizes()
{
    SizeT<double> sizes;
    if (mVBar != nullptr && mVBar->IsVisible())
        sizes.width = mVBar->GetRect().width;
    if (mHBar != nullptr && mHBar->IsVisible())
        sizes.height = mHBar->GetRect().height;
    return sizes;
}

} // namespace KZ

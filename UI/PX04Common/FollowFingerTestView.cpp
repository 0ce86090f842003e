/*
 * Follows several pointers at once and decides when the operator can be asked for a verdict. Each
 * element of mEntries joins a marker to a pressed flag, and the mouse handlers find it from the
 * pointer index through EntryOf. OnMouseDown records in mMostPressed the highest number of markers
 * held together, and OnMouseUp shows the panel when that peak equals the marker count and no
 * marker is still held. Initialize has to fill mEntries first, and ResetTestResult clears the
 * flags and the peak for a new run.
 */
#include "PX04Common/FollowFingerTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
// ShowPanel uses this child as a control and GetManualVerificationTest uses it as the source of
// the verdict, so both must look up the same name.
constexpr const char* kPanelName = "manualVerificationTest";
} // namespace

LFollowFingerTestView::LFollowFingerTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

LFollowFingerTestView::~LFollowFingerTestView()
{
    mInstructionsLabel = nullptr;
    mEntries.SetCount (0);
    mFollowFingerHandler = nullptr;
}

KZRESULT LFollowFingerTestView::RemoveContainedReferences()
{
    // Releases the markers and also brings the count to 0, so EntryOf returns null for a pointer
    // event that still arrives.
    mEntries.SetCount (0);
    mInstructionsLabel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LFollowFingerTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mFollowFingerHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mInstructionsLabel = FindChildAs<LLabel> (*this, "instructionsLabel");
    // This child is required, while a missing panel is tolerated: ShowPanel then does nothing.
    if (mInstructionsLabel == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find instructionsLabel");
    SetInstructions ("LABEL_PRESS_FINGERS");

    RCPtrArray<LControl> descendants;
    GetAllDescendants (descendants);
    // Every multi-look label below the view becomes a marker. One added to the skin for another
    // purpose would raise the number of fingers the test asks for and shift the pointer indices of
    // the markers after it.
    for (std::uint32_t i = 0; i < descendants.GetCount(); ++i)
        if (RCPtr<LMultiLookLabel> marker = RCPtr<LMultiLookLabel> (dynamic_cast<LMultiLookLabel*> (descendants.GetAt (i).Get())))
        {
            marker->SetVisible (false);
            MouseSourceTrackEntry entry;
            entry.label = marker;
            mEntries.Add (entry);
        }
    // The test still runs with the markers there are: all of them must be
    // down together.
    KZ_ASSERT (mEntries.GetCount() == kExpectedMarkers);
    return KZ_OK;
}

void LFollowFingerTestView::SetInstructions (const char* id)
{
    // The label is null until Initialize has found it and again after RemoveContainedReferences; a
    // call at such a time is ignored.
    if (mInstructionsLabel != nullptr)
        mInstructionsLabel->SetText (mInstructionsLabel->GetString (id));
}

void LFollowFingerTestView::ShowPanel (bool show)
{
    if (const RCPtr<LControl> panel = FindChild (kPanelName))
        panel->SetVisible (show);
}

LFollowFingerTestView::MouseSourceTrackEntry* LFollowFingerTestView::EntryOf (std::int32_t pointerIndex)
{
    // With five markers, indices 0 to 4 have an entry. Index 5 gives null, so the handlers neither
    // move a marker for that pointer nor count it.
    if (pointerIndex < 0 || static_cast<std::uint32_t> (pointerIndex) >= mEntries.GetCount())
        return nullptr;
    return &mEntries.GetAt (static_cast<std::uint32_t> (pointerIndex));
}

std::uint32_t LFollowFingerTestView::GetPressedCount() const
{
    // Counted from the flags each time instead of being kept as a running number, so a repeated
    // down or up of one pointer cannot skew it.
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < mEntries.GetCount(); ++i)
        if (mEntries.GetAtConst (i).pressed)
            ++count;
    return count;
}

void LFollowFingerTestView::MoveLabelToPoint (MouseSourceTrackEntry& entry, const PointT<std::int32_t>& point)
{
    // The marker keeps its skin placement; only the offset follows the
    // finger, so the skin's anchor decides which point of it sits there.
    // Both axes are applied together: one layout pass per move.
    PositionSpec position[2];
    SizeSpec size[2];
    // Both axes are read before anything is written, so a failure on either leaves the marker
    // where it was.
    for (int axis = 0; axis < 2; ++axis)
        if (entry.label->GetPosition (axis, position[axis], size[axis]) < 0)
            return;
    position[0].abs = static_cast<double> (point.x);
    position[1].abs = static_cast<double> (point.y);
    entry.label->SetPositionAndSize (position[0], size[0], position[1], size[1]);
}

KZRESULT LFollowFingerTestView::OnMouseMove (const RCPtr<LPointWithModifiersParam>& param)
{
    // The marker also moves while its pointer is not pressed, but it is hidden then, so nothing
    // shows.
    if (param != nullptr)
        if (MouseSourceTrackEntry* entry = EntryOf (param->pointerIndex))
            MoveLabelToPoint (*entry, param->GetPoint());
    return LTestModuleView::OnMouseMove (param);
}

KZRESULT LFollowFingerTestView::OnMouseDown (const RCPtr<LMouseButtonParam>& param)
{
    // The base class goes first, and if it fails the marker, its flag and the peak stay as they
    // were.
    const KZRESULT result = LTestModuleView::OnMouseDown (param);
    if (result < 0)
        return result;
    MouseSourceTrackEntry* entry = EntryOf (param->pointerIndex);
    if (entry == nullptr)
        return result;
    // Placed before it is made visible, so the marker does not appear for a moment where its last
    // touch ended.
    MoveLabelToPoint (*entry, param->GetPoint());
    entry->label->SelectLook (1);
    entry->label->SetVisible (true);
    entry->pressed = true;
    const std::uint32_t pressed = GetPressedCount();
    // The peak is kept because fingers can be lifted one at a time: at the last release the count
    // is back at 0, and the peak alone tells that all were down together.
    if (pressed > mMostPressed)
        mMostPressed = pressed;
    if (pressed == mEntries.GetCount())
        SetInstructions ("LABEL_RELEASE_FINGERS");
    // Every further event of any finger comes here, also over a marker.
    CaptureMouse (0, PointT<double> (param->x, param->y));
    return result;
}

KZRESULT LFollowFingerTestView::OnMouseUp (const RCPtr<LMouseButtonParam>& param)
{
    const KZRESULT result = LTestModuleView::OnMouseUp (param);
    if (result < 0)
        return result;
    MouseSourceTrackEntry* entry = EntryOf (param->pointerIndex);
    if (entry == nullptr)
        return result;
    entry->label->SetVisible (false);
    entry->pressed = false;
    // Both conditions have to hold before the question is asked. With five markers, four pressed
    // and lifted give a count of 0 but a peak of 4, so the test goes on; five pressed and two
    // lifted give a peak of 5 but a count of 3, so it waits for the rest.
    if (GetPressedCount() != 0 || mMostPressed != mEntries.GetCount())
    {
        CaptureMouse (0, PointT<double> (param->x, param->y));
        return result;
    }
    SetInstructions ("LABEL_ASK_IF_PASSED");
    ShowPanel (true);
    // Given up once the question is asked, since a capture kept here would draw the operator's
    // next touch to this view instead of the panel.
    if (IsCaptured())
        ReleaseCapture();
    return result;
}

void LFollowFingerTestView::ResetTestResult()
{
    // A finger still down during a reset is forgotten. Moving it does not set pressed again, so it
    // counts only after a new press.
    for (std::uint32_t i = 0; i < mEntries.GetCount(); ++i)
    {
        MouseSourceTrackEntry& entry = mEntries.GetAt (i);
        entry.label->SetVisible (false);
        entry.label->SelectLook (0);
        entry.pressed = false;
    }
    mMostPressed = 0;
    SetInstructions ("LABEL_PRESS_FINGERS");
    ShowPanel (false);
    LTestModuleView::ResetTestResult();
}

LFollowFingerTestView::TestResult LFollowFingerTestView::GetTestResult() { return LTestModuleView::GetTestResult(); }

void LFollowFingerTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    // Only the change from not showing to showing resets; other changes while the view stays shown
    // keep the progress made.
    if ((param->newConditions & LConditionsParam::kShowing) != 0 && (param->oldConditions & LConditionsParam::kShowing) == 0)
        ResetTestResult();
}

RCPtr<IManualVerificationTest> LFollowFingerTestView::GetManualVerificationTest()
{
    return FindManualVerificationTest (*this, kPanelName);
}

std::int32_t LFollowFingerTestView::SetParamValue (const ParamDescriptor&, const Variant&, bool)
{
    NotifyTestResult (Variant());
    return 0;
}

NotificationHandlerResultCode LFollowFingerTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                     const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mFollowFingerHandler, sender, notification);
}

KZRESULT LFollowFingerTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                        const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mFollowFingerHandler, sender, name);
}

} // namespace KZ

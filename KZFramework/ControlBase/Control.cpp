/*
 * Keeps a tree of named controls, builds it from skin descriptors, and can lay a new descriptor
 * over a live tree while keeping the controls in it. A parent's child list does the linking:
 * adding or removing a child there also adjusts the count of unclipped descendants and the idle
 * registrations, so tree changes have to pass through it, normally by way of SetParent.
 * Notifications reach a control through its handler, and only once it counts as created. The idle
 * tick drives scrolling and animation and also carries out child removals that were put off.
 */
#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace KZ
{

namespace
{

// Callers treat a null factory as a reason to make no controls, not as an error.
RCPtr<LControlFactory> Factory()
{
    return IApplicationServices::Get().GetControlFactory();
}

// Every name reference of a placement.
template <class Visit>
void ForEachControlReference (LLayoutDescriptor& layout, Visit visit)
{
    // The fields are handed over by reference, so a visitor can rewrite them in place, as
    // RenameChild does.
    visit (layout.XPositionControl);
    visit (layout.YPositionControl);
    visit (layout.XSizeControl);
    visit (layout.YSizeControl);
    visit (layout.XMinSizeControl);
    visit (layout.YMinSizeControl);
    visit (layout.XMaxSizeControl);
    visit (layout.YMaxSizeControl);
}

// Gives 0, 1 or 2, as the two bools add up as integers; the z-order sort uses it as its second
// key.
std::int32_t DockedAxes (const LControl& control)
{
    return control.IsDocked (0) + control.IsDocked (1);
}

} // namespace

//==============================================================================
LControl::ChildControlList::~ChildControlList() = default;

// The index counts positions in the requested order, not always in the list itself. With a z-order
// of 2, 0, 1, index 0 in kZOrder gives the child at natural index 2. An index at or past the
// count, or an unknown order, throws.
const RCPtr<LControl>& LControl::ChildControlList::GetAt (std::uint32_t index, int order)
{
    if (index >= mControls.GetCount())
        KZ_THROW_RUNTIME_ERROR ("Child index out of range");
    switch (order)
    {
        case kNaturalOrder:
            return mControls.GetAt (index);
        case kZOrder:
        case kTabOrder:
            // The sorted orders are cached and rebuilt only when the change count has moved on
            // since the last sort. Whatever alters a sort key without going through the list must
            // call MarkChanged, or lookups keep using the old order.
            if (mOrderedAt != mChangeCount)
                KZ_ASSERT (RebuildOrders() >= 0);
            return mControls.GetAt ((order == kZOrder ? mZOrder : mTabOrder).GetAt (index));
        default:
            KZ_THROW_RUNTIME_ERROR ("Unknown child order");
    }
}

// The const is cast away because a lookup in z-order or tab order may have to rebuild the cached
// index arrays.
ConstRCPtr<LControl> LControl::ChildControlList::GetAtConst (std::uint32_t index, int order) const
{
    return ConstRCPtr<LControl> (const_cast<ChildControlList*> (this)->GetAt (index, order).Get());
}

int LControl::ChildControlList::IndexOfName (const StringT& name) const
{
    for (std::uint32_t i = mControls.GetCount(); i-- > 0;)
        if (mControls.GetAtConst (i) != nullptr && mControls.GetAtConst (i)->mName == name)
            return static_cast<int> (i);
    return -1;
}

int LControl::ChildControlList::IndexOf (const LControl* child) const
{
    for (std::uint32_t i = mControls.GetCount(); i-- > 0;)
        if (mControls.GetAtConst (i).Get() == child)
            return static_cast<int> (i);
    return -1;
}

// Names are unique among siblings, because lookups and layout references go by name. A child whose
// name is already present is refused with KZ_E_FAIL before anything has been changed.
KZRESULT LControl::ChildControlList::Add (const RCPtr<LControl>& child)
{
    if (child == nullptr)
        return KZ_E_INVALIDARG;
    for (std::uint32_t i = mControls.GetCount(); i-- > 0;)
    {
        const RCPtr<LControl>& present = mControls.GetAt (i);
        if (present == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        if (present->mName == child->mName)
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
    }
    // The owner and its ancestors take over the child's whole total: a child that is itself
    // unclipped and has two unclipped descendants adds 3. Remove subtracts the same sum, so the
    // child's clip state must not change without the counts being adjusted.
    mOwner->AddOutsideDrawing (child->mOutsideDrawingCount + (LControl::ClipsToItsParent (*child) ? 0 : 1));
    child->mParent = mOwner;
    // A subtree that kept its idle counts while detached takes its ticks again.
    child->SetSubtreeIdleWindow (mOwner->GetTopControl()->mRootWindow, true);
    // One contained reference per child, given back in Remove; the two calls must stay paired.
    mOwner->AdjustContainedRefCount (1);
    mControls.Add (child);
    ++mChangeCount;
    return KZ_OK;
}

// Returns the index the child had, or -1 if it is not in this list. The steps of Add are undone
// while the child is still linked, and OnChildRemoved runs last, when the list and the child's
// parent pointer are already up to date.
int LControl::ChildControlList::Remove (const RCPtr<LControl>& child)
{
    const int index = IndexOf (child.Get());
    if (index < 0)
        return -1;
    // The list may hold the last reference, and the child is still used after its entry is gone.
    RCPtr<LControl> keep (child);
    mOwner->AddOutsideDrawing (-(child->mOutsideDrawingCount + (LControl::ClipsToItsParent (*child) ? 0 : 1)));
    mOwner->AdjustContainedRefCount (-1);
    child->SetSubtreeIdleWindow (mOwner->GetTopControl()->mRootWindow, false);
    child->mParent = nullptr;
    RCPtr<LControl> removed;
    mControls.RemoveAt (static_cast<std::uint32_t> (index), removed);
    ++mChangeCount;
    mOwner->OnChildRemoved (keep, index);
    return index;
}

KZRESULT LControl::ChildControlList::RemoveAll()
{
    if (mControls.GetCount() == 0)
        return KZ_S_FALSE;
    // Goes from the end and reads the count afresh each time, since Remove calls out to the owner
    // and the list may be different afterwards.
    while (mControls.GetCount() > 0)
    {
        RCPtr<LControl> last = mControls.GetAt (mControls.GetCount() - 1);
        Remove (last);
    }
    return KZ_OK;
}

KZRESULT LControl::ChildControlList::TakeAll (RCPtrArray<LControl>& out)
{
    // The copy comes first, so that out holds references to the children before RemoveAll lets go
    // of them.
    out.Assign (mControls);
    RemoveAll();
    return KZ_OK;
}

// Fills both arrays with natural indices and sorts those, leaving mControls untouched. The sorts
// are stable, so children with equal keys keep their natural order.
KZRESULT LControl::ChildControlList::RebuildOrders()
{
    const std::uint32_t count = mControls.GetCount();
    if (mTabOrder.SetCount (count) < 0 || mZOrder.SetCount (count) < 0)
        return KZ_E_NOROOM;
    for (std::uint32_t i = 0; i < count; ++i)
        mTabOrder.GetAt (i) = mZOrder.GetAt (i) = i;

    RCPtrArray<LControl>& controls = mControls;
    auto tabStop = [&controls] (unsigned int i) {
        const RCPtr<LLayoutDescriptor>& layout = controls.GetAt (i)->GetLayout();
        return layout != nullptr ? layout->TabStop : 0;
    };
    // Negative tab stops sort to the front. GetTabIndex relies on this when it subtracts the
    // unfocusable children at the start.
    std::stable_sort (mTabOrder.GetData(), mTabOrder.GetData() + count,
                      [&tabStop] (unsigned int a, unsigned int b) { return tabStop (a) < tabStop (b); });

    // Three keys in turn: children clipped to the parent come before unclipped ones, then those
    // with fewer docked axes, then those with the lower Z_Order. A clipped child with Z_Order 9
    // therefore still precedes an unclipped one with Z_Order 0.
    std::stable_sort (mZOrder.GetData(), mZOrder.GetData() + count, [&controls] (unsigned int ia, unsigned int ib) {
        const LControl& a = *controls.GetAt (ia);
        const LControl& b = *controls.GetAt (ib);
        if (LControl::ClipsToItsParent (a) != LControl::ClipsToItsParent (b))
            return LControl::ClipsToItsParent (a);
        if (DockedAxes (a) != DockedAxes (b))
            return DockedAxes (a) < DockedAxes (b);
        const std::int32_t za = a.GetLayout() != nullptr ? a.GetLayout()->Z_Order : 0;
        const std::int32_t zb = b.GetLayout() != nullptr ? b.GetLayout()->Z_Order : 0;
        return za < zb;
    });
    mOrderedAt = mChangeCount;
    return KZ_OK;
}

// Exchanges the control objects while names and layouts stay with the positions. If A is "left" at
// 0 and B is "right" at 1, then afterwards B is "left" at 0 and A is "right" at 1, so references
// by name still find a control in the same place. The mode only decides how CopyLayout copies the
// fields.
KZRESULT LControl::ChildControlList::Swap (std::uint32_t a, std::uint32_t b, int mode)
{
    const std::uint32_t count = mControls.GetCount();
    if (a >= count || b >= count)
        return KZ_E_INVALIDARG;
    RCPtr<LControl> first = mControls.GetAt (a);
    RCPtr<LControl> second = mControls.GetAt (b);
    if (first->mLayout != nullptr && second->mLayout != nullptr)
    {
        LLayoutDescriptor& one = *first->mLayout;
        LLayoutDescriptor& two = *second->mLayout;
        // A copy of the first layout is needed because the next line overwrites it.
        const LayoutFields clone (one.Fields());
        one.CopyLayout (two.Fields(), mode != 0);
        two.CopyLayout (clone, mode != 0);
    }
    std::swap (first->mName, second->mName);
    mControls.Swap (a, b);
    ++mChangeCount;
    return KZ_OK;
}

// Renames the child and rewrites the layout references that name it. The new name must be free
// among the siblings; giving the child the name it already has returns KZ_S_FALSE and changes
// nothing.
KZRESULT LControl::ChildControlList::RenameChild (const RCPtr<LControl>& child, const StringT& newName)
{
    const int index = IndexOf (child.Get());
    if (index < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (child->mName == newName)
        return KZ_S_FALSE;
    for (std::uint32_t i = 0; i < mControls.GetCount(); ++i)
        if (mControls.GetAt (i)->mName == newName)
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
    const StringT oldName = child->mName;
    child->mName = newName;
    // Only siblings after the child are searched, so a reference held by an earlier sibling keeps
    // the old name.
    for (std::uint32_t i = static_cast<std::uint32_t> (index) + 1; i < mControls.GetCount(); ++i)
    {
        const RCPtr<LLayoutDescriptor>& layout = mControls.GetAt (i)->mLayout;
        if (layout != nullptr)
            ForEachControlReference (*layout, [&] (StringT& reference) {
                if (reference == oldName)
                    reference = newName;
            });
    }
    return KZ_OK;
}

//==============================================================================
LControl::LControl (const RCPtr<LControl>& parent, const StringT& name)
    : mName (name),
      mConditionsParam (new LConditionsParam (0, 0, PointT<double>())),
      mChildren (this)
{
    if (parent != nullptr)
        SetParent (parent);
    // A child's strings are looked up by the class of its parent plus its own name, a top
    // control's by name alone. A parent without a descriptor yet counts as having an empty class
    // name.
    if (RCPtr<LControlFactory> factory = Factory())
    {
        if (parent != nullptr)
            mStringTable = factory->GetControlStringTableOfClass (
                parent->mDescriptor != nullptr ? parent->mDescriptor->Class : StringT(), name);
        else
            mStringTable = factory->GetControlStringTable (name);
    }
}

LControl::~LControl() = default;

//==============================================================================

//==============================================================================
bool LControl::SetClipToParent (bool clip)
{
    if (mLayout == nullptr)
        mLayout = new LLayoutDescriptor();
    if (mLayout->ClipToParent == clip)
        return clip;
    // The repaint request is made while the control still counts as unclipped, so that what it
    // drew outside the parent is covered. In the other direction it comes after the switch, when
    // the larger area applies.
    if (clip)
        Invalidate();
    mLayout->ClipToParent = clip;
    if (mParent != nullptr)
    {
        // Clipping is the first key of the z-order, so the cached order is out of date now.
        mParent->mChildren.MarkChanged();
        mParent->AddOutsideDrawing (clip ? -1 : 1);
    }
    if (! clip)
        Invalidate();
    return clip;
}

// Starts with this control and climbs, so the nearest one that supports the command wins; null if
// none up to the top does.
RCPtr<LControl> LControl::FindEditTarget (int command)
{
    for (LControl* control = this; control != nullptr; control = control->mParent.Get())
        if (control->SupportsEdit (command) != 0)
            return RCPtr<LControl> (control);
    return nullptr;
}

int LControl::CanPerformEdit (int)
{
    KZ_ASSERT (false);
    return 0;
}

KZRESULT LControl::PerformEdit (int)
{
    KZ_THROW_LOGIC_ERROR ("LControl::PerformEdit must be overridden");
}


KZRESULT LControl::OnDrop (const RCPtr<LControl>&)
{
    KZ_ASSERT (false);
    return KZ_E_FAIL;
}

//==============================================================================
// Creation

bool LControl::IsTrueText (const StringT& text)
{
    // The std::string takes a copy, as the text returned by ToLower lasts only to the end of this
    // statement.
    const std::string lower = text.ToLower().GetCString();
    const std::size_t first = lower.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return false;
    const std::size_t last = lower.find_last_not_of (" \t\r\n");
    // Compares just the part between the outer blanks, so " TRUE " matches (first 1, last 4,
    // length 4) while "true x" does not.
    return lower.compare (first, last - first + 1, "true") == 0;
}

bool LControl::GetCreateParam (const char* id, StringT& textOut) const
{
    return mDescriptor != nullptr && mDescriptor->CreateParams != nullptr
           && mDescriptor->CreateParams->GetString (id, textOut);
}

// A missing parameter counts as false, the same as any text other than "true".
bool LControl::IsCreateParamTrue (const char* id) const
{
    StringT text;
    return GetCreateParam (id, text) && IsTrueText (text);
}

namespace
{
// Works on the descriptor because the control does not exist yet. Deferred children are passed
// over here and made later by GetOrCreateChild.
bool IsDeferred (const LControlDescriptor& descriptor)
{
    StringT text;
    return descriptor.CreateParams != nullptr && descriptor.CreateParams->GetString ("DEFER_CREATE", text)
           && LControl::IsTrueText (text);
}
} // namespace

// Replaces all present children. Deferred ones are left out, and a null descriptor just leaves the
// control without children.
KZRESULT LControl::CreateChildren (const RCPtr<LControlDescriptor>& descriptor)
{
    mChildren.RemoveAll();
    RCPtr<LControlFactory> factory = Factory();
    if (descriptor != nullptr)
    {
        RCPtr<LControl> self (this);
        for (std::uint32_t i = 0; i < descriptor->Children.GetCount(); ++i)
        {
            const RCPtr<LControlDescriptor>& child = descriptor->Children.GetAt (i);
            if (child == nullptr || IsDeferred (*child))
                continue;
            RCPtr<LControl> made = factory != nullptr ? factory->CreateControl (child, self) : nullptr;
            // The new control puts itself into the list: given a parent, the constructor calls
            // SetParent.
            KZ_ASSERT (made != nullptr && made->mParent.Get() == this);
        }
    }
    RecalculateRect();
    return KZ_OK;
}

// Serves both the first skin of a control and the change to another one, told apart by mCreated.
// On a change the control keeps its enabled state, text and children, while layout and looks are
// replaced. The children are taken out, the control is laid out alone, and then they return with
// their new descriptors.
KZRESULT LControl::ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor)
{
    // Nothing is changed for a descriptor that a well-formed skin never makes.
    if (descriptor == nullptr || descriptor->Layout == nullptr || descriptor->Skin == nullptr
        || descriptor->Skin->LookList == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }

    bool wasVisible = true;
    bool wasEnabled = true;
    if (mCreated)
    {
        KZ_ASSERT (mLayout != nullptr);
        if (mLayout != nullptr)
        {
            wasVisible = mLayout->IsVisible;
            wasEnabled = mLayout->IsEnabled;
        }
        // Takes this control out of the ancestors' outside drawing counts while the old layout is
        // still there. The new layout is counted afresh further down; without this step an
        // unclipped control would be counted twice.
        SetClipToParent (true);
    }

    mDescriptor = descriptor;
    // A copy of its own, since visibility, clipping and placement are changed on it at run time
    // and the descriptor may be applied again.
    mLayout = descriptor->Layout->Clone();

    if (mRootWindow != nullptr)
    {
        // The control that fills a window is shown whatever its skin says.
        mLayout->IsVisible = true;
        // The window keeps its place: its present rectangle is only offered;
        // the control is made to fill it below.
        if (mCreated)
        {
            std::int32_t x = 0, y = 0, width = 0, height = 0;
            mRootWindow->GetBounds (x, y, width, height);
            OnTopLevelRectChanged (RectT<double> (x, y, width, height));
            // Filling from the start: a placement of the skin's would move the window.
            FillTopLevelWindow();
        }
    }

    if (mCreated)
    {
        const bool newVisible = mLayout->IsVisible;
        if (newVisible != wasVisible)
        {
            // The old value goes back in first, so that SetVisible sees a real change from the old
            // state to the new one.
            mLayout->IsVisible = wasVisible;
            SetVisible (newVisible);
        }
        // Unlike visibility, the enabled state ignores the new skin and carries on as it was.
        mLayout->IsEnabled = wasEnabled;
        ApplyFocusability();
    }

    mLooks.RemoveAll();
    mLookWeights.RemoveAll();
    const LLookList& looks = *descriptor->Skin->LookList;
    const bool wrap = mLayout->TextOverflowX == TextOverflow::Wrap;
    for (std::uint32_t i = 0; i < looks.GetCount(); ++i)
        AddLook (LLook::Create (looks.GetAtConst (i) != nullptr
                                    ? RCPtr<LLookDescriptor> (const_cast<LLookDescriptor*> (looks.GetAtConst (i).Get()))
                                    : RCPtr<LLookDescriptor>(),
                                wrap));

    // The label is the starting text only; text set since then survives a change of skin.
    if (! mCreated)
    {
        StringT label;
        if (mStringTable != nullptr)
            mStringTable->GetString ("LABEL", label);
        mText = label;
    }
    ApplyLookTextAndFont (*descriptor->Skin);

    if (! mLayout->ClipToParent && mParent != nullptr)
        mParent->AddOutsideDrawing (1);

    // With the children set aside and the rectangle emptied, this layout pass concerns the control
    // alone and does not place children by their old layouts.
    RCPtrArray<LControl> taken;
    mChildren.TakeAll (taken);
    mRect = RectT<double>();
    RecalculateRect();

    if (mCreated)
    {
        // Each child returning would otherwise set off a relayout; one pass after the last of them
        // does the work for all.
        mSuppressChildRelayout = true;
        ReattachChildren (taken, descriptor);
        mSuppressChildRelayout = false;
        if (mChildren.GetCount() > 0)
            RecalculateRect();
        // The earlier conditions move to the old slot before new ones are computed, so that the
        // pair describes the step from one to the other.
        mConditionsParam->oldConditions = mConditionsParam->newConditions;
        mConditionsParam->newConditions = ComputeConditions();
    }
    else
    {
        // Controls constructed under this one before its skin: kept.
        KZ_ASSERT (taken.GetCount() == 0);
        for (std::uint32_t i = 0; i < taken.GetCount(); ++i)
            mChildren.Add (taken.GetAt (i));
        SelectLook (0);
        mConditionsParam->oldConditions = mConditionsParam->newConditions;
        mConditionsParam->newConditions = ComputeConditions();
        mConditionsParam->capturePoint = mCapturePoint;
    }

    if (mCreated)
    {
        PostInitialize();
        // The children have received new layouts since they were added, so their tab stops and
        // z-order keys may differ from what was last sorted.
        mChildren.MarkChanged();
        if (mRootWindow != nullptr)
            FillTopLevelWindow();
        RecalculateRect();
        Invalidate();
    }
    return KZ_OK;
}

// Matches the old children to the new skin by name and puts them back in the skin's order;
// children the skin does not know follow behind. With old children A, B, X and a skin listing B,
// A, C, the result is B, A, C, X, where C is newly made unless it is deferred.
void LControl::ReattachChildren (RCPtrArray<LControl>& taken, const RCPtr<LControlDescriptor>& descriptor)
{
    RCPtr<LControl> self (this);
    RCPtr<LControlFactory> factory = Factory();
    for (std::uint32_t i = 0; i < descriptor->Children.GetCount(); ++i)
    {
        const RCPtr<LControlDescriptor>& childDescriptor = descriptor->Children.GetAt (i);
        if (childDescriptor == nullptr)
            continue;
        bool found = false;
        for (std::uint32_t j = 0; j < taken.GetCount() && ! found; ++j)
        {
            if (taken.GetAt (j)->mName != childDescriptor->Name)
                continue;
            found = true;
            RCPtr<LControl> child;
            taken.RemoveAt (j, child);
            // Applies the child's descriptor too, so the change of skin works its way down the
            // tree.
            AttachChild (child, childDescriptor);
        }
        // A control the old skin did not have is made, unless it waits to be asked for.
        if (! found && ! IsDeferred (*childDescriptor) && factory != nullptr)
            factory->CreateControl (childDescriptor, self);
    }
    // Children added at run time are no part of any skin: they stay.
    for (std::uint32_t j = 0; j < taken.GetCount(); ++j)
        KZ_ASSERT (mChildren.Add (taken.GetAt (j)) >= 0);
    taken.RemoveAll();
}

// Sets position 0 and size 1.0 relative to the client area, with no absolute part and no sibling
// references. It writes to mLayout without a test, so a layout must exist.
void LControl::FillTopLevelWindow()
{
    mLayout->XPositionReference = mLayout->YPositionReference = LayoutReference::Client;
    mLayout->XPositionRel = mLayout->YPositionRel = 0.0f;
    mLayout->XPositionAbs = mLayout->YPositionAbs = 0.0;
    mLayout->XPositionControl = mLayout->YPositionControl = StringT();
    mLayout->XSizeReference = mLayout->YSizeReference = LayoutReference::Client;
    mLayout->XSizeRel = mLayout->YSizeRel = 1.0f;
    mLayout->XSizeAbs = mLayout->YSizeAbs = 0.0;
    mLayout->XSizeControl = mLayout->YSizeControl = StringT();
}

// An explicit NOT_FOCUSABLE parameter outweighs the tab stop: with "false" a control stays
// focusable even if its TabStop is -1. Without the parameter, a negative TabStop makes it
// unfocusable.
void LControl::ApplyFocusability()
{
    StringT text;
    if (GetCreateParam ("NOT_FOCUSABLE", text))
        SetNotFocusable (IsTrueText (text));
    else
        SetNotFocusable (mLayout != nullptr && mLayout->TabStop < 0);
}

KZRESULT LControl::Initialize()
{
    mNotificationCenter = IApplicationServices::Get().GetApplicationNotificationCenter();
    if (mHandler == nullptr)
        mHandler = new Handler (this);
    KZ_ASSERT (ApplyCreateParams() >= 0);
    if (mStringTable == nullptr)
        return KZ_OK;
    mStringTable->GetString ("TOOLTIP", mToolTipText);
    // Only a control that has local hot keys goes on to listen for its siblings' keys, so the keys
    // have to be loaded before the test below.
    mLocalHotKeys.LoadHotKeys (mStringTable, "LHK");
    if (mParent != nullptr && ! mLocalHotKeys.IsEmpty())
    {
        KZ_ASSERT (mHandler->AddHandler (&LControl::OnSiblingKey, RCPtr<LNotificationDistributor> (mParent.Get()),
                                         "NID_SIBLING_KEY")
                   >= 0);
        KZ_ASSERT (mHandler->AddAnySenderHandler (&LControl::OnSiblingKey, "NID_SIBLING_KEY") >= 0);
    }
    return KZ_OK;
}

KZRESULT LControl::ApplyCreateParams()
{
    StringT text;
    // strtod gives 0 for text that is not a number, so such a parameter sets the value to 0; only
    // a missing one leaves the value alone.
    if (GetCreateParam ("INITIAL_VALUE", text))
        SetValue (std::strtod (text.GetCString(), nullptr));
    ApplyFocusability();
    if (GetCreateParam ("USE_PARENT_TOOLTIP", text))
        mUseParentToolTip = IsTrueText (text);
    if (GetCreateParam ("WANTS_TAB", text))
        mWantsTab = IsTrueText (text);
    return KZ_OK;
}

// The parent is set first, because applying the descriptor computes the child's rectangle and adds
// to the parent's outside drawing count.
KZRESULT LControl::AttachChild (const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (child == nullptr || descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    const KZRESULT result = child->SetParent (RCPtr<LControl> (this));
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    child->ApplyDescriptor (descriptor);
    return result;
}

NotificationHandlerResultCode LControl::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification)
{
    // Until creation is finished, notifications are dropped with result 0 and never reach a
    // handler.
    if (mHandler == nullptr || ! mCreated)
        return 0;
    return mHandler->Dispatch (sender, notification);
}

KZRESULT LControl::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mHandler != nullptr)
        mHandler->RemoveHandler (sender, name);
    return LNotificationClient::UnregisterForNotification (sender, name);
}

// Lets go of what ties this control to others: clients first, then the menu updater, which is told
// to forget its target, and last the pending removals and the children.
KZRESULT LControl::RemoveContainedReferences()
{
    UnregisterAllClients();
    if (mMenuItemUpdater != nullptr)
    {
        mMenuItemUpdater->ClearTarget();
        mMenuItemUpdater = nullptr;
    }
    mPendingRemovals.RemoveAll();
    mChildren.RemoveAll();
    return LNotificationClient::RemoveContainedReferences();
}

//==============================================================================
// Tree

KZRESULT LControl::SetParent (const RCPtr<LControl>& parent)
{
    if (parent.Get() == mParent.Get())
        return KZ_S_FALSE;
    // Not while the constructor runs: nobody holds the control yet, and a
    // refused add must not release it.
    RCPtr<LControl> keep;
    // Removing this control from its former parent may drop the last counted reference, so one is
    // held across the move.
    if (GetRefCount() > 0)
        keep = this;
    if (mParent != nullptr)
    {
        Invalidate();
        RCPtr<LControl> former = mParent;
        former->mChildren.Remove (RCPtr<LControl> (this));
        KZ_ASSERT (mParent == nullptr && mRootWindow == nullptr);
    }
    else
        mRootWindow = nullptr;

    if (parent != nullptr)
    {
        // A child waiting for removal is still in the list under its name. Flushing first frees
        // that name for a replacement.
        parent->FlushScheduledRemovals();
        // A clash is refused before the list takes a reference: the
        // constructor's control has no other holder yet.
        if (parent->mChildren.IndexOfName (mName) >= 0)
            KZ_ASSERT (false);
        else
            parent->mChildren.Add (RCPtr<LControl> (this));
    }
    KZ_ASSERT (mParent.Get() == parent.Get());
    return KZ_OK;
}

// Only a top control can hold a window; one with a parent is refused. A null window detaches.
KZRESULT LControl::AttachToRootWindow (const RCPtr<LRootWindow>& rootWindow)
{
    if (mParent != nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // Idle handlers of the whole subtree leave the old window here, but the idle counts stay, so
    // the next window can take them up.
    if (mRootWindow != nullptr && mRootWindow != rootWindow)
        SetSubtreeIdleWindow (mRootWindow, false);
    mRootWindow = rootWindow;
    if (rootWindow != nullptr)
    {
        if (rootWindow->GetServices() != nullptr)
            rootWindow->GetServices()->SetWindowTitle (mText);
        OnAttachedToWindow();
    }
    return KZ_OK;
}

RCPtr<LControl> LControl::GetTopControl()
{
    LControl* control = this;
    while (control->mParent != nullptr)
        control = control->mParent.Get();
    return RCPtr<LControl> (control);
}

// Starts at the parent, so a control is not its own descendant.
bool LControl::IsDescendantOf (const LControl* ancestor) const
{
    for (const LControl* control = mParent.Get(); control != nullptr; control = control->mParent.Get())
        if (control == ancestor)
            return true;
    return false;
}

RCPtr<LControl> LControl::FindChild (const StringT& name)
{
    const int index = mChildren.IndexOfName (name);
    return index >= 0 ? mChildren.GetAt (static_cast<std::uint32_t> (index)) : RCPtr<LControl>();
}

// Makes a child on demand from the descriptor, including those marked as deferred. The result is
// null if the name is neither a present child nor listed in the descriptor.
RCPtr<LControl> LControl::GetOrCreateChild (const StringT& name)
{
    RCPtr<LControl> child = FindChild (name);
    if (child != nullptr || mDescriptor == nullptr)
        return child;
    RCPtr<LControlFactory> factory = Factory();
    RCPtr<LControl> self (this);
    for (std::uint32_t i = 0; i < mDescriptor->Children.GetCount(); ++i)
    {
        const RCPtr<LControlDescriptor>& childDescriptor = mDescriptor->Children.GetAt (i);
        if (childDescriptor == nullptr || childDescriptor->Name != name)
            continue;
        RCPtr<LControl> made = factory != nullptr ? factory->CreateControl (childDescriptor, self) : nullptr;
        KZ_ASSERT (made != nullptr && made->mParent.Get() == this);
    }
    return FindChild (name);
}

RCPtr<LControl> LControl::ShowChild (const StringT& name)
{
    RCPtr<LControl> child = GetOrCreateChild (name);
    if (child == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    child->SetVisible (true);
    return child;
}

// A deferred child is taken out of the tree and answers KZ_S_FALSE; ShowChild makes a new one when
// it is next wanted. Any other child is only hidden and keeps its state.
KZRESULT LControl::HideChild (const StringT& name)
{
    RCPtr<LControl> child = FindChild (name);
    if (child == nullptr)
        return KZ_E_FAIL;
    if (child->IsCreateParamTrue ("DEFER_CREATE"))
    {
        child->Detach();
        return KZ_S_FALSE;
    }
    child->SetVisible (false);
    return KZ_OK;
}

// Lists each control before its own children, siblings in natural order; this control itself is
// not included.
std::uint32_t LControl::GetAllDescendants (RCPtrArray<LControl>& out)
{
    out.RemoveAll();
    struct Walk
    {
        static void Add (LControl& control, RCPtrArray<LControl>& list)
        {
            for (std::uint32_t i = 0; i < control.mChildren.GetCount(); ++i)
            {
                const RCPtr<LControl>& child = control.mChildren.GetAt (i);
                list.Add (child);
                Add (*child, list);
            }
        }
    };
    Walk::Add (*this, out);
    return out.GetCount();
}

int LControl::IndexOfChild (const LControl* child, int order)
{
    for (std::uint32_t i = mChildren.GetCount(); i-- > 0;)
        if (mChildren.GetAt (i, order).Get() == child)
            return static_cast<int> (i);
    return -1;
}

// Searches siblings from last to first and adds a match before looking below it. Names are unique
// only among siblings, so several controls can match.
std::uint32_t LControl::FindDescendantsByName (const StringT& name, RCPtrArray<LControl>& out)
{
    out.RemoveAll();
    struct Walk
    {
        static void Add (LControl& control, const StringT& wanted, RCPtrArray<LControl>& list)
        {
            for (std::uint32_t i = control.mChildren.GetCount(); i-- > 0;)
            {
                const RCPtr<LControl>& child = control.mChildren.GetAt (i);
                if (child->mName == wanted)
                    list.Add (child);
                Add (*child, wanted, list);
            }
        }
    };
    Walk::Add (*this, name, out);
    return out.GetCount();
}

// Returns the result of the last child updated, or the child count if the index lies past the end.
KZRESULT LControl::RecalculateChildrenFrom (std::uint32_t index)
{
    KZRESULT result = static_cast<KZRESULT> (mChildren.GetCount());
    for (std::uint32_t i = index; i < mChildren.GetCount(); ++i)
        result = mChildren.GetAt (i)->UpdateLayout();
    return result;
}

bool LControl::IsScheduledForRemoval (const LControl* child) const
{
    for (std::uint32_t i = 0; i < mPendingRemovals.GetCount(); ++i)
        if (mPendingRemovals.GetAtConst (i).Get() == child)
            return true;
    return false;
}

KZRESULT LControl::SwapChildren (std::uint32_t a, std::uint32_t b, int mode)
{
    const KZRESULT result = mChildren.Swap (a, b, mode);
    if (result < 0)
        return result;
    // Layout is updated from the earlier of the two positions. If that reports KZ_S_FALSE, both
    // are repainted explicitly, as the controls have changed places even where no rectangle did.
    if (mChildren.GetAt (std::min (a, b))->UpdateLayout() == KZ_S_FALSE)
    {
        mChildren.GetAt (a)->Invalidate();
        mChildren.GetAt (b)->Invalidate();
    }
    return result;
}

// Offset within the parent's own rectangle, so the parent's position is left out. With x 5, a
// client area starting at 2 and a scroll offset of 3, the result is 5 + 2 - 3 = 4.
PointT<double> LControl::GetRectInParent() const
{
    PointT<double> point (mRect.x, mRect.y);
    if (mParent != nullptr)
    {
        const RectT<double> client = mParent->GetClientRect (-1);
        point.x += client.x - mParent->mScrollOffset.x;
        point.y += client.y - mParent->mScrollOffset.y;
    }
    return point;
}

PointT<double> LControl::GetScreenRect() const
{
    // Children lie in their parent's client area: where they draw and where
    // the pointer finds them.
    PointT<double> point (mRect.x, mRect.y);
    // Each level adds its position and client offset and subtracts its scroll offset: x 5 in a
    // parent at 10 with client offset 2 and scroll 3 gives 14. The top control's own position is
    // included, that of the window is not.
    for (const LControl* control = mParent.Get(); control != nullptr; control = control->mParent.Get())
    {
        const RectT<double> client = control->GetClientRect (-1);
        point.x += control->mRect.x + client.x - control->mScrollOffset.x;
        point.y += control->mRect.y + client.y - control->mScrollOffset.y;
    }
    return point;
}

// Kinds 0 and 1 ask for the x and y axis, 2 for exactly one of them, 3 for both and 4 for at least
// one.
bool LControl::IsDocked (int kind) const
{
    if (mLayout == nullptr)
        return false;
    const bool x = mLayout->XIsDocked;
    const bool y = mLayout->YIsDocked;
    switch (kind)
    {
        case 0: return x;
        case 1: return y;
        case 2: return x != y;
        case 3: return x && y;
        case 4: return x || y;
        default: KZ_ASSERT (false); return false;
    }
}

// One hidden or disabled ancestor is enough to make this false.
bool LControl::IsShowingAndEnabled() const
{
    for (const LControl* control = this; control != nullptr; control = control->mParent.Get())
        if (! control->IsVisible() || ! control->IsEnabled())
            return false;
    return true;
}

// Each control holds the number of unclipped controls below it, so a change has to be added to
// every ancestor up to the top.
void LControl::AddOutsideDrawing (std::int32_t delta)
{
    if (delta == 0)
        return;
    for (LControl* control = this; control != nullptr; control = control->mParent.Get())
        control->mOutsideDrawingCount += delta;
}

// Compares the second integer of each entry, in the form qsort expects. Comparing instead of
// subtracting keeps keys far apart from overflowing.
int LControl::SortOrderCompare (const void* a, const void* b)
{
    const std::int32_t ka = static_cast<const std::int32_t*> (a)[1];
    const std::int32_t kb = static_cast<const std::int32_t*> (b)[1];
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

//==============================================================================
// Idle, removal, detaching

KZRESULT LControl::RegisterIdleHandler()
{
    RCPtr<LControl> top = GetTopControl();
    if (top->mRootWindow == nullptr)
        return KZ_E_INVALIDARG;
    if (mHandler == nullptr)
        mHandler = new Handler (this);
    return mHandler->AddHandler (&LControl::OnIdle, RCPtr<LNotificationDistributor> (top->mRootWindow.Get()),
                                 "NID_IDLE")
                   < 0
               ? KZ_E_FAIL
               : KZ_OK;
}

KZRESULT LControl::RegisterForIdle()
{
    // Only the step from 0 to 1 registers. Without a window the count alone is kept, and the
    // handler is added once the control reaches one.
    if (mIdleCount++ != 0 || GetTopControl()->mRootWindow == nullptr)
        return KZ_OK;
    const KZRESULT result = RegisterIdleHandler();
    if (result < 0)
    {
        KZ_ASSERT (false);
        mIdleCount = 0;
    }
    return result;
}

// Calls are counted against RegisterForIdle, and the handler goes only with the last of them. A
// surplus call returns KZ_S_FALSE and does not take the count below 0.
KZRESULT LControl::UnregisterForIdle()
{
    if (mIdleCount <= 0)
        return KZ_S_FALSE;
    if (--mIdleCount != 0)
        return KZ_OK;
    RCPtr<LControl> top = GetTopControl();
    if (top->mRootWindow == nullptr || mHandler == nullptr)
        return KZ_OK;
    const KZRESULT result =
        mHandler->UnregisterHandler (RCPtr<LNotificationDistributor> (top->mRootWindow.Get()), "NID_IDLE");
    // A window that is closing drops all its clients before it detaches its
    // controls: their idle handlers are gone already.
    KZ_ASSERT (result >= 0 || top->mRootWindow->IsShutDown() || top->mRootWindow->GetRootControl() != top);
    return result;
}

// Adds or removes the idle handlers of a whole subtree without touching the idle counts, which is
// what lets a subtree move between windows. Checking for an existing handler keeps repeated calls
// from registering twice.
void LControl::SetSubtreeIdleWindow (const RCPtr<LRootWindow>& window, bool registered)
{
    if (window == nullptr)
        return;
    const RCPtr<LNotificationDistributor> distributor (window.Get());
    if (mIdleCount > 0)
    {
        if (registered)
        {
            if (mHandler == nullptr)
                mHandler = new Handler (this);
            if (! mHandler->HasHandler (distributor, "NID_IDLE")
                && mHandler->AddHandler (&LControl::OnIdle, distributor, "NID_IDLE") < 0)
            {
                KZ_ASSERT (false);
                mIdleCount = 0;
            }
        }
        else if (mHandler != nullptr && mHandler->HasHandler (distributor, "NID_IDLE"))
            mHandler->UnregisterHandler (distributor, "NID_IDLE");
    }
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
        mChildren.GetAt (i)->SetSubtreeIdleWindow (window, registered);
}

KZRESULT LControl::OnAttachedToWindow()
{
    KZRESULT result = KZ_OK;
    if (mIdleCount > 0)
    {
        result = RegisterIdleHandler();
        if (result < 0)
        {
            KZ_ASSERT (false);
            mIdleCount = 0;
        }
    }
    // Children are told first, so by the time OnWindowAvailable runs here it has already run for
    // the whole subtree.
    for (std::uint32_t i = mChildren.GetCount(); i-- > 0;)
        mChildren.GetAt (i)->OnAttachedToWindow();
    OnWindowAvailable();
    return result;
}

KZRESULT LControl::Detach()
{
    // The parent's list may hold the last reference, and it is dropped on the way out.
    RCPtr<LControl> keep (this);
    SetVisible (false);
    SetClipToParent (true);
    if (IsCaptured())
        ReleaseCapture();
    // Must happen while the control is still in the tree: UnregisterForIdle finds the window
    // through the top control. Going down to 0 also means that a later attach does not resume the
    // ticks.
    while (mIdleCount > 0)
        UnregisterForIdle();
    if (mParent != nullptr)
        return SetParent (nullptr);
    return AttachToRootWindow (nullptr);
}

// Hides the child at once but leaves it in the tree until the next idle tick or flush, so a child
// can be given up while its own code is still running.
KZRESULT LControl::ScheduleChildRemoval (const RCPtr<LControl>& child)
{
    if (child == nullptr || child->mParent.Get() != this)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (child->IsCaptured())
        child->ReleaseCapture();
    child->SetVisible (false);
    if (mPendingRemovals.Add (child) < 0)
        return KZ_E_INVALIDARG;
    // One idle registration serves the whole queue, so only the first entry takes it.
    if (mPendingRemovals.GetCount() == 1)
        RegisterForIdle();
    return KZ_OK;
}

KZRESULT LControl::FlushScheduledRemovals()
{
    if (mPendingRemovals.GetCount() == 0)
        return KZ_OK;
    RCPtr<LControl> keep (this);
    // Until empty: detaching may schedule further removals. The entry stays
    // queued while it is detached, so that such a schedule does not register
    // for idle a second time; the flush that empties the queue unregisters.
    while (mPendingRemovals.GetCount() > 0)
    {
        RCPtr<LControl> child = mPendingRemovals.GetAt (0);
        const StringT name = child->mName;
        // The child may have been moved elsewhere since it was scheduled; then only its queue
        // entry is dropped.
        if (child->mParent.Get() == this)
            child->Detach();
        // Detaching can run other code that flushes this queue too, so the entry is removed only
        // if it is still at the front.
        if (mPendingRemovals.GetCount() > 0 && mPendingRemovals.GetAt (0) == child)
        {
            RCPtr<LControl> removed;
            mPendingRemovals.RemoveAt (0, removed);
            if (mPendingRemovals.GetCount() == 0)
                UnregisterForIdle();
        }
        KZ_ASSERT (FindChild (name) == nullptr);
    }
    return KZ_OK;
}

// Runs the built-in work before ProcessIdle, so pending removals are already done when that is
// called. The extra reference keeps the control alive should one of the steps release it.
NotificationHandlerResultCode LControl::OnIdle (const RCPtr<LNotificationDistributor>&,
                                                const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    KZ_ASSERT (mIdleCount >= 1);
    RunKineticScroll();
    RunLayoutAnimations();
    FlushScheduledRemovals();
    ProcessIdle();
    return 0;
}

// Looks up a key pressed at a sibling among the local hot keys and sends the matching action to
// this control. Hidden or disabled controls, including those below such an ancestor, do not react.
NotificationHandlerResultCode LControl::OnSiblingKey (const RCPtr<LNotificationDistributor>&,
                                                      const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LSiblingKeyParam> param;
    if (notification != nullptr)
        param = notification->GetPayload();
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    if (! IsShowingAndEnabled())
        return 1;
    const StringT action = mLocalHotKeys.FindActionForKey (param->key);
    if (! action.IsEmpty())
    {
        // Cleared before the action goes out, so its receiver already sees the key as handled.
        param->unhandled = 0;
        SendNotification (RCPtr<LNotificationReceiver> (this), action.GetCString(), param.Get());
    }
    return 1;
}

} // namespace KZ

//==============================================================================
namespace KZ
{

// Position in tab order, counted from the first focusable sibling. With tab stops -1, 0, 0, where
// only the first child is unfocusable, the results are -1, 0 and 1. A top control has no siblings
// and gets 0, or -1 if unfocusable.
std::int32_t LControl::GetTabIndex()
{
    if (mParent == nullptr)
        return IsNotFocusable (false) ? -1 : 0;
    ChildControlList& siblings = mParent->GetChildren();
    const std::uint32_t count = siblings.GetCount();
    std::int32_t position = -1;
    for (std::uint32_t i = count; i-- > 0;)
        if (siblings.GetAt (i, kTabOrder).Get() == this)
        {
            position = static_cast<std::int32_t> (i);
            break;
        }
    // Only the unbroken run at the start is counted; an unfocusable child further back still takes
    // up a position.
    std::int32_t unfocusable = 0;
    for (std::uint32_t i = 0; i < count && siblings.GetAt (i, kTabOrder)->IsNotFocusable (false); ++i)
        ++unfocusable;
    return position - unfocusable;
}

} // namespace KZ

#pragma once

#include "Application/WindowOSServices.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlEventParams.h"
#include "ControlBase/ControlPopups.h"
#include "ControlBase/HotKeyManager.h"
#include "ControlBase/Look.h"
#include "ControlBase/MenuItemUpdater.h"
#include "Controls/MenuDescriptor.h"
#include "ControlBase/UITarget.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/TaggableObject.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/RgnLight.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>
#include <vector>

namespace KZ
{

class LControl;
class LRootWindow;

// Child orders of LControl::ChildControlList.
enum ChildOrder : int
{
    kNaturalOrder = 0, // the order in which the children were added
    kZOrder = 1,       // drawing order, first drawn lies underneath
    kTabOrder = 2      // focus order
};

//==============================================================================
// The base of every on-screen element. A control has a name unique among its
// siblings, at most one parent, an ordered list of children, the skin
// descriptor it was made from, its own distributor (it publishes what
// happens to it) and a handler map (it receives through member functions).
//
// Controls are made by ControlCreator<T>, which runs the creation steps in
// this order: constructor (parent, name), ApplyDescriptor, CreateChildren,
// Initialize, PostInitialize, then the created flag. Notifications are
// dispatched only once the flag is set. Work that needs the skin belongs in
// those steps, not in constructors.
//
// A child's parent reference is counted on the parent's contained count, so
// a tree is released when its top control loses its last outside reference.
// Message thread only.
class LControl : public UITarget,
                 public virtual LNotificationClient,
                 public virtual LNotificationDistributor,
                 public virtual LTaggableObject
{
public:
    typedef LNotificationHandler<LControl> Handler;

    //==========================================================================
    // The children and their two derived orders, rebuilt lazily after a change.
    class ChildControlList
    {
    public:
        explicit ChildControlList (LControl* owner) : mOwner (owner) {}
        virtual ~ChildControlList();

        std::uint32_t GetCount() const { return mControls.GetCount(); }
        // Throws a Runtime Error for an index at or past the count or an
        // unknown order.
        const RCPtr<LControl>& GetAt (std::uint32_t index, int order = kNaturalOrder);
        ConstRCPtr<LControl> GetAtConst (std::uint32_t index, int order = kNaturalOrder) const;

        // KZ_E_INVALIDARG for null; KZ_E_FAIL (reported) when a sibling has
        // the name. The child's parent becomes the owner.
        KZRESULT Add (const RCPtr<LControl>& child);
        // The former natural index, or -1.
        int Remove (const RCPtr<LControl>& child);
        // 1 when empty already, else 0.
        KZRESULT RemoveAll();
        // Moves every child into out (replacing its content).
        KZRESULT TakeAll (RCPtrArray<LControl>& out);
        // Mode 0 exchanges the whole placement; any other mode leaves the
        // visible and enabled flags, the Abs values and the text settings
        // with each control object.
        KZRESULT Swap (std::uint32_t a, std::uint32_t b, int mode);
        KZRESULT RebuildOrders();
        // 1 when the child has the name already; KZ_E_FAIL when a sibling
        // has it; KZ_E_INVALIDARG when it is no child. Later siblings that
        // refer to the old name are pointed to the new one.
        KZRESULT RenameChild (const RCPtr<LControl>& child, const StringT& newName);
        // Natural index searching from the last, or -1.
        int IndexOf (const LControl* child) const;
        int IndexOfName (const StringT& name) const;

        void MarkChanged() { ++mChangeCount; }
        std::int32_t GetChangeCount() const { return mChangeCount; }

    private:
        RCPtrArray<LControl> mControls;
        ArrayBuffer<unsigned int> mTabOrder;
        ArrayBuffer<unsigned int> mZOrder;
        std::int32_t mChangeCount = 1;
        std::int32_t mOrderedAt = 0;
        LControl* mOwner;
    };

    LControl (const RCPtr<LControl>& parent, const StringT& name);
    ~LControl() override;

    //==========================================================================
    // Input (pointer, keys, focus), in ControlInput.cpp. Points are in the
    // control's own coordinates.
    KZRESULT OnMouseEnter() override;
    KZRESULT OnMouseMove (const RCPtr<LPointWithModifiersParam>& param) override;
    // 0, 1 when the control does not take it, KZ_E_INVALIDARG for a bad
    // parameter.
    KZRESULT OnMouseDown (const RCPtr<LMouseButtonParam>& param) override;
    KZRESULT OnMouseUp (const RCPtr<LMouseButtonParam>& param) override;
    KZRESULT OnMouseLeave() override;
    // 0 captured, 1 not possible (not showing and enabled, captured already,
    // or the button is not down).
    KZRESULT CaptureMouse (int button, const PointT<double>& point) override;
    KZRESULT ReleaseCapture() override;
    KZRESULT OnKeyDown (const RCPtr<LKeyParam>& key) override;
    // Offered to this control, then up the tree; the first answer other
    // than 1.
    KZRESULT OnMouseWheel (const RCPtr<LMouseWheelParam>& param) override;
    KZRESULT OnMouseWheelHorizontal (const RCPtr<LMouseWheelParam>& param) override;
    KZRESULT UpdateLayout() override;
    // Asked before the focus moves away; a control that validates its
    // content refuses here.
    bool CanReleaseFocus (bool) override { return true; }
    // 1, 0 on failure.
    KZRESULT KillFocus() override;

    //==========================================================================
    // Values and texts
    // 1 when unchanged, else 0 (the looks take the text, the control is
    // invalidated and, when its size follows its text, laid out again).
    virtual KZRESULT SetText (const StringT& text);
    // Stores the normalised value, limited to 0..1 (reported outside); a
    // change calls OnValueChanged, then sends "NID_VALUE_CHANGE" with an
    // LValueParam through this control's distributor. The value afterwards.
    virtual double SetValue (double normalizedValue);
    virtual void OnValueChanged() {}
    // Scale 0 linear (any bounds) or 1 logarithmic (both bounds above 0);
    // anything else is reported and gives KZ_E_INVALIDARG, range unchanged.
    virtual KZRESULT SetValueRange (int scaleType, double minimum, double maximum);
    double NormalizedToValue (double normalized) const;
    // Limits the value to the range first; equal ends give 0.
    double ValueToNormalized (double value) const;
    // Follows the value another control sends as notification name: 1
    // registered, 0 when the registration failed, KZ_E_INVALIDARG for null.
    KZRESULT LinkValue (const RCPtr<LNotificationDistributor>& source, const char* name);
    KZRESULT UnlinkValue (const RCPtr<LNotificationDistributor>& source, const char* name);
    NotificationHandlerResultCode OnLinkedValue (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);
    // The string-table entry; empty (reported) without table or entry.
    StringT GetString (const StringT& id) const;
    // Whether the text is wider than the active look's text area.
    bool IsTextTruncated();

    // Rectangles and scrolling
    // Around every rectangle change: the end renews the offscreen surface
    // when the client size changed.
    virtual KZRESULT BeginRectangleChange();
    virtual KZRESULT EndRectangleChange();
    virtual void OnScrollOffsetChanged (const PointT<double>&, const PointT<double>&) {}
    virtual void OnChildRectangleChanged (LControl*) {}
    // The size the control takes with Self sizes of 0 pixels (its content
    // size), after its limits; the specifications are restored. 0.
    virtual KZRESULT MeasureMinimumSize (SizeT<double>& size);
    // The Self maximum sizes (0: none); a maximum that names a control is
    // reported and gives 0. 0.
    virtual KZRESULT GetMaximumSize (SizeT<double>& size);
    // Returns the setting afterwards; keeps the ancestors' outside-drawing
    // counts and the parent's orders in step.
    virtual bool SetClipToParent (bool clip);
    // Rounds both coordinates half away from zero; a change tells the
    // children, invalidates, calls OnScrollOffsetChanged and distributes
    // "NID_SCROLL_OFFSET_CHANGE". 1 when unchanged.
    virtual KZRESULT SetScrollOffset (const PointT<double>& offset);
    virtual RCPtr<LStringTable> GetStringTable() const { return mStringTable; }

    // Edit commands (0 delete, 1 cut, 2 copy, 3 paste)
    virtual int SupportsEdit (int) { return 0; }
    virtual RCPtr<LControl> FindEditTarget (int command);
    // Reported: a control that supports edits overrides the three.
    virtual int CanPerformEdit (int);
    // Throws a Logic Error "LControl::PerformEdit must be overridden".
    virtual KZRESULT PerformEdit (int);

    // Dragging and dropping. Modes: 0 none, 1 drag and drop, 2 move, 3 move
    // with auto-scroll of the parent, 4 resize, 5 resize with auto-scroll,
    // 6 drag-scroll of the own content. Flags: move 1 x, 2 y; resize 4
    // right, 8 left, 0x20 bottom, 0x10 top; drag-scroll 1 x, 2 y.
    virtual KZRESULT SetDragMode (int mode, int flags);
    virtual void OnDragStart();
    // Re-bases a running drag at its present displacement.
    virtual void SaveDragStartState();
    virtual void OnDragMove (const RCPtr<LPointWithModifiersParam>& param);
    virtual void OnDragStep (const RCPtr<LPointWithModifiersParam>&) {}
    virtual void OnDragEnd();
    // The first of this control and its ancestors that is a drop target.
    virtual RCPtr<LControl> FindDropTarget (const RCPtr<LControl>& dragged, const PointT<double>& windowPoint);
    virtual bool IsDropTarget() { return false; }
    // Directions (4, 8, 0x10, 0x20) to scroll while a control is dragged
    // over this one; none.
    virtual int AcceptsDrop (const RCPtr<LControl>&) { return 0; }
    // x 0, y 0, width and height 2^52.
    virtual RectT<double> GetScrollLimits();
    // (0, 0, client width, client height).
    virtual RectT<double> GetLayoutArea();
    virtual void AdjustDragBounds (RectT<double>&) {}
    virtual void OnDragEnter (const RCPtr<LControl>&) {}
    virtual void OnDragOver (const RCPtr<LControl>&, const PointT<double>&) {}
    virtual void OnDragLeave (const RCPtr<LControl>&) {}
    // Reported; KZ_E_FAIL.
    virtual KZRESULT OnDrop (const RCPtr<LControl>&);

    // Focus
    // 0 done, 1 nothing to focus, KZ_E_FAIL refused or impossible.
    virtual KZRESULT SetFocus (bool forward);
    // Stores the flag; TabStop takes the matching sign, so the tab order of
    // the parent changes with it.
    virtual KZRESULT SetNotFocusable (bool notFocusable);
    virtual bool HasFocusableDescendant();
    virtual void OnConditionsChanged (const RCPtr<LConditionsParam>&) {}

    // Tree and window
    // Hides the control, drops its idle registrations, then leaves its
    // parent or (a top-level control) its window.
    virtual KZRESULT Detach();
    virtual KZRESULT OnAttachedToWindow();
    virtual void OnChildRemoved (const RCPtr<LControl>&, int) {}
    // IsShowing afterwards.
    virtual bool SetVisible (bool visible);

    // Looks and drawing
    // True when every look of positive weight shows nothing at the point.
    virtual bool IsTransparentAt (const PointT<double>& point);
    // 0x00FFFFFF for an empty look.
    virtual std::uint32_t GetLookColorAt (const PointT<double>& point, int lookIndex);
    // Asked by a menu for each of its command items: 0 when this control
    // handled the command (and maybe changed state), 1 when not.
    virtual int QueryCommandEnabled (const RCPtr<LMenuDescriptor>& menu, int itemIndex, const StringT& command,
                                     MenuItemState& state);
    virtual const RCPtr<LMenuDescriptor>& GetContextMenu() { return mContextMenu; }
    virtual void OnContextMenuShowing (const RCPtr<LControl>&) {}
    // Weight 1 for the look, 0 for every other.
    virtual KZRESULT SelectLook (int lookIndex);
    // Appends the look (empty allowed) with weight 0; its index.
    virtual int AddLook (const RCPtr<LLook>& look);
    virtual std::int32_t OnTopLevelRectChanged (const RectT<double>&) { return 0; }
    virtual KZRESULT SetEnabled (bool enabled);
    virtual KZRESULT ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor);
    // Draws the control and its subtree where the update region (window
    // coordinates) asks for it. Controls that draw outside their parent are
    // appended to deferred and drawn by the caller in the deferred pass.
    virtual KZRESULT Render (const RCPtr<LRenderer>& renderer, const RgnLight& updateRegion,
                             RCPtrArray<LControl>& deferred, bool deferredPass);
    // rect in control coordinates; 1 when nothing needs repainting.
    virtual KZRESULT InvalidateRect (const RectT<double>& rect, bool clip);
    virtual KZRESULT InvalidateRectInternal (const RectT<double>& windowRect, bool clip, const RectT<double>& localRect);
    // The deepest control at a point of this control, with the point in its
    // coordinates; zLimit is raised to the found control's z order.
    virtual RCPtr<LControl> FindControlAt (const PointT<double>& point, bool searchOutside, std::int32_t& zLimit,
                                           PointT<double>& localPoint);
    virtual void OnFontChanged() {}
    // A child that cannot take the focus was pressed.
    virtual KZRESULT OnChildPressed (const RCPtr<LControl>& child);

    // Pointer hooks
    virtual void OnLeftButtonDown (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnLeftButtonUp (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnMiddleButtonDown (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnMiddleButtonUp (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnRightButtonDown (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnRightButtonUp (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnMouseMoved (const RCPtr<LPointWithModifiersParam>&) {}
    virtual KZRESULT OnVerticalWheel (const RCPtr<LMouseWheelParam>&) { return KZ_S_FALSE; }
    virtual KZRESULT OnHorizontalWheel (const RCPtr<LMouseWheelParam>&) { return KZ_S_FALSE; }
    virtual KZRESULT OnClick (const RCPtr<LMouseButtonParam>& param);
    virtual KZRESULT OnLeftClick (const RCPtr<LMouseButtonParam>& param);
    virtual KZRESULT OnMiddleClick (const RCPtr<LMouseButtonParam>& param);
    virtual KZRESULT OnRightClick (const RCPtr<LMouseButtonParam>& param);
    virtual void OnLeftClicked (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnMiddleClicked (const RCPtr<LMouseButtonParam>&) {}
    virtual void OnRightClicked (const RCPtr<LMouseButtonParam>&) {}
    virtual bool ContainsPoint (const PointT<double>& point);

    // Keys
    // The child after (before) the given one in tab order that is showing
    // and enabled, wrapping; none after a full turn.
    virtual RCPtr<LControl> GetNextTabStop (const RCPtr<LControl>& child, bool backward);
    // 1: not handled.
    virtual KZRESULT ProcessKey (const RCPtr<LKeyParam>&) { return KZ_S_FALSE; }
    // Offers the key to the receivers of this control's "NID_SIBLING_KEY";
    // 0 consumed, 1 not.
    virtual KZRESULT SendSiblingKey (const RCPtr<LKeyParam>& key);
    virtual KZRESULT OnUnhandledChildKey (const RCPtr<LKeyParam>& key);
    // Tab (Shift+Tab, Ctrl+Tab) from a child: the next tab stop, or up.
    virtual KZRESULT HandleNavigationKey (const RCPtr<LKeyParam>& key);
    // Fills order with receiver positions; SendSiblingKey walks it from the end.
    virtual KZRESULT SortSiblingKeyReceivers (const RCPtr<LKeyParam>& key,
                                              const RCPtrArray<LNotificationClient>& receivers,
                                              ArrayBuffer<std::int32_t>& order);

    // Fonts and layout reactions
    // Follows the base font again after the parent's font changed.
    virtual KZRESULT UpdateFont();
    // Docked controls follow the parent's visible area.
    virtual void OnParentScrollOffsetChanged (const PointT<double>& oldOffset, const PointT<double>& newOffset);
    // Recalculates this control (unless it is laying out its children), then
    // OnChildRectangleChanged.
    virtual void OnChildLayoutChanged (LControl* child);

    // Idle work of derived controls, after the scheduled removals.
    virtual void ProcessIdle() {}
    // Drawing under and over the looks; nothing.
    virtual KZRESULT RenderContent (const RCPtr<LRenderer>&) { return KZ_OK; }
    virtual KZRESULT RenderOverlay (const RCPtr<LRenderer>&) { return KZ_OK; }

    //==========================================================================
    // Creation steps
    // Creates the descriptor's children that are not "DEFER_CREATE" through
    // the control factory, in the descriptor's order.
    virtual KZRESULT CreateChildren (const RCPtr<LControlDescriptor>& descriptor);
    // Unregisters everything, drops the children, then the bases' checks.
    KZRESULT RemoveContainedReferences() override;
    // Handler map, create parameters, tool tip, local hot keys.
    virtual KZRESULT Initialize();
    virtual KZRESULT ApplyCreateParams();
    // Adopts a created child and applies its descriptor; 1 when it was a
    // child already.
    virtual KZRESULT AttachChild (const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor);
    virtual KZRESULT PostInitialize() { return KZ_OK; }
    // Dispatches through the handler map once created; 0 otherwise.
    virtual NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification);
    virtual KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name);
    virtual StringT GetToolTipText() { return mToolTipText; }
    // Creates the "toolTip" child from the skin and starts it, or hides it.
    virtual KZRESULT ShowToolTip (bool show);
    // The client size: what an offscreen surface of the control must hold.
    virtual SizeT<double> GetClientExtent();

    // Text input is accepted unless a control says otherwise.
    virtual int AcceptsTextInput() { return 1; }
    virtual void OnLayoutUpdated() {}
    virtual void OnWindowAvailable() {}

    // The receiving interface reaches the two operations above.
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) final
    {
        return OnNotification (sender, notification);
    }
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name) final
    {
        return UnregisterNotification (distributor, name);
    }

    //==========================================================================
    // Tree
    // 1 when parent is the current parent; 0 otherwise (a refused add is
    // reported and leaves the control without parent).
    KZRESULT SetParent (const RCPtr<LControl>& parent);
    // Top-level controls only (KZ_E_FAIL, reported, with a parent).
    KZRESULT AttachToRootWindow (const RCPtr<LRootWindow>& rootWindow);
    RCPtr<LControl> GetTopControl();
    bool IsDescendantOf (const LControl* ancestor) const;
    RCPtr<LControl> FindChild (const StringT& name);
    // FindChild, else creates the descriptor's children of that name.
    RCPtr<LControl> GetOrCreateChild (const StringT& name);
    RCPtr<LControl> ShowChild (const StringT& name);
    // KZ_E_FAIL when there is no such child; a "DEFER_CREATE" child is
    // detached (1), any other hidden (0).
    KZRESULT HideChild (const StringT& name);
    std::uint32_t GetAllDescendants (RCPtrArray<LControl>& out);
    int IndexOfChild (const LControl* child, int order);
    std::uint32_t FindDescendantsByName (const StringT& name, RCPtrArray<LControl>& out);
    KZRESULT RecalculateChildrenFrom (std::uint32_t index);
    bool IsScheduledForRemoval (const LControl* child) const;
    KZRESULT RenameChild (const RCPtr<LControl>& child, const StringT& newName)
    {
        return mChildren.RenameChild (child, newName);
    }
    KZRESULT SwapChildren (std::uint32_t a, std::uint32_t b, int mode);

    //==========================================================================
    // Layout (ControlLayout.cpp). Results: 0 changed, 1 unchanged.
    // Recomputes the rectangle from the layout descriptor and applies it;
    // KZ_E_FAIL without a descriptor or, for a top-level control, without a
    // window to measure against.
    KZRESULT CalcRectangle();
    // The placement rules against the parent (reference) or, for a top-level
    // control, the reference rectangle, client size and pointer given.
    // KZ_E_INVALIDARG without a descriptor.
    KZRESULT CalcPositionAndSize (const LLayoutDescriptor* layout, LControl* reference,
                                  const RectT<double>& referenceRect, const SizeT<double>& clientSize,
                                  const PointT<double>& pointer, RectT<double>& rect);
    // The limits of the descriptor; 1 when they changed the rectangle, 0 when
    // not, KZ_E_FAIL for an anchor the rule cannot use.
    KZRESULT ApplyMinimumSize (PointT<double>& position, SizeT<double>& size);
    KZRESULT ApplyMaximumSize (PointT<double>& position, SizeT<double>& size);
    // Stores the rectangle and lets the change ripple to the children, the
    // later siblings and the parent (or the window). 1 when equal.
    KZRESULT ApplyRectangle (const PointT<double>& position, const SizeT<double>& size);

    // One axis of the placement (0 horizontal, 1 vertical; another axis is
    // reported and gives KZ_E_INVALIDARG). The setters recalculate and answer
    // 0 when the specifications read back as given, 1 when any differs.
    KZRESULT GetPosition (int axis, PositionSpec& position, SizeSpec& size) const;
    KZRESULT SetPosition (int axis, const PositionSpec& position, const SizeSpec& size);
    KZRESULT SetPositionAndSize (const PositionSpec& xPosition, const SizeSpec& xSize, const PositionSpec& yPosition,
                                 const SizeSpec& ySize);
    KZRESULT GetMinMaxSize (int axis, LimitSpec& minimum, LimitSpec& maximum) const;
    KZRESULT SetSize (int axis, const LimitSpec& minimum, const LimitSpec& maximum);
    SizeT<double> GetMinimumSize();

    // (0 horizontal, 1 vertical) with the other coordinate kept.
    KZRESULT SetScrollOffsetAxis (int axis, double value);
    // Where the content's (0, 0) lies in the window.
    PointT<double> GetContentOrigin() const;
    // (0, 0, client width, client height).
    RectT<double> GetViewportRect() const;
    // Bounding box of the children docked on neither axis; empty without one.
    RectT<double> GetChildrenBounds();
    // Z order among the siblings: 0 changed, 1 unchanged or no parent.
    KZRESULT SetZOrder (std::int32_t z);
    KZRESULT BringToFront();
    KZRESULT SendToBack();

    // The normalised value through the value range.
    double GetScaledValue();
    // SetValue of the value's normalised form; the new scaled value.
    double SetScaledValue (double value);

    // Placement queries
    PointT<double> GetRectInParent() const;
    PointT<double> GetScreenRect() const;
    // 0 x docked, 1 y docked, 2 exactly one, 3 both, 4 either.
    bool IsDocked (int kind) const;

    //==========================================================================
    // Looks, fonts, drawing, tool tips and context menus
    bool HasLook (int index) const;
    // An index out of range gives the first non-empty look of positive
    // weight, else the first non-empty look, else an empty holder.
    RCPtr<LLook> GetLook (int index) const;
    // The first non-empty look of positive weight; -1 when none.
    std::int32_t GetActiveLookIndex() const;
    // 0 (reported) for an index out of range.
    float GetLookWeight (int index) const;
    // KZ_E_INVALIDARG (reported) for an index out of range; a weight outside
    // 0..1 is reported and not stored. Invalidates when a weight changed.
    KZRESULT SetLookWeight (int index, bool exclusive, float weight);
    // The look's client rectangle in control coordinates; without a look the
    // whole control.
    RectT<double> GetClientRect (int lookIndex = -1) const;
    // Gives the look an overlay made from the bitmap (null removes it). An
    // index out of range is reported and the active look takes it;
    // KZ_E_FAIL without a look; 1 when nothing changed.
    KZRESULT SetLookPartBitmap (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType, int lookIndex,
                                bool replacesClientPart);
    // The same for every look, from the last; stops at the first failure.
    KZRESULT SetOverlayBitmapForAllLooks (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType,
                                          bool replacesClientPart);
    // The bitmap of the look's overlay; empty without one.
    RCPtr<LBitmap> GetLookOverlayBitmap (int lookIndex) const;
    // KZ_E_FAIL without a look, KZ_E_INVALIDARG for a null part (both
    // reported).
    KZRESULT SetLookTextForegroundPart (const RCPtr<LVisualPart>& part, int lookIndex);
    // A look draws only inside its clip region (control coordinates) while
    // the region is not empty. KZ_E_INVALIDARG (reported) for a missing look.
    KZRESULT SetLookClipRegion (int lookIndex, const RgnLight& region);
    KZRESULT ClearLookClipRegion (int lookIndex);
    void ClearLookClipRegions();
    // Look a's region becomes the whole control minus look b's region.
    KZRESULT SetLookClipRegionExcluding (int lookA, int lookB);

    // The whole control, clipped when it clips to its parent.
    void Invalidate();
    // Invalidates what this control and its descendants draw beyond their
    // parents.
    void InvalidateOutsideDrawing();
    // Appends every showing control of the subtree (this one included) that
    // draws outside its parent, in Z order.
    void CollectOutsideDrawing (RCPtrArray<LControl>& out);
    // 1 when already in that state; KZ_E_FAIL when the client extent is
    // larger than the renderer's largest surface.
    KZRESULT SetUseOffscreen (bool on);
    bool IsUsingOffscreen() const { return mUseOffscreen; }
    const RectT<double>& GetSurfaceExtent() const { return mSurfaceExtent; }
    // Resizes the surface to the client extent, or drops it when it no longer
    // fits the renderer.
    KZRESULT UpdateOffscreenSurface();
    // Bit 0x1 dumps the surface around clearing its dirty parts, 0x4 around
    // drawing the children into it, as files under directory only.
    void SetDebugFlags (std::uint32_t flags, const StringT& directory);
    void ClearDebugFlags() { mDebugFlags = 0; }
    bool HasDebugFlag (std::uint32_t bits) const { return (mDebugFlags & bits) != 0; }
    // The dump file's full name for a stage ("ClearDirtyRegions",
    // "DrawChildren") and step; empty when dumps have no directory.
    StringT GetSurfaceDumpName (const char* stage, int step) const;
    // Fills every rectangle of region in opaque red.
    void HighlightRegion (const RCPtr<LRenderer>& renderer, const RgnLight& region);
    std::int32_t GetRenderCount() const { return mRenderCount; }
    void SetOpacity (float opacity) { mOpacity = opacity; }
    void SetTextScrolls (bool scrolls) { mTextScrolls = scrolls; }

    const RCPtr<LFont>& GetFont() const { return mFont; }
    // KZ_E_INVALIDARG for null, 1 when equal to the present font, else 0.
    KZRESULT SetFont (const RCPtr<LFont>& font);
    // Builds the font from the base font: an empty face, style -1 or a size
    // of 0 follow it; a size above 0 is a factor of its size when
    // sizeIsRelative. KZ_E_FAIL when no font could be made.
    KZRESULT SetFontSettings (const StringT& face, std::int32_t style, bool sizeIsRelative, float size);
    // The parent's font when inherited, else the application's.
    RCPtr<LFont> GetBaseFont() const;

    // This control, or the ancestor whose tool tip it shows.
    RCPtr<LControl> GetToolTipOwner();

    KZRESULT SetContextMenu (const RCPtr<LMenuDescriptor>& menu);
    // Creates the "contextMenu" child from the skin, gives it the menu and
    // shows it at the pointer.
    KZRESULT ShowContextMenu (const RCPtr<LMenuDescriptor>& menu);
    // One menu per "CONTEXT_MENU" group of the string table; 1.
    KZRESULT BuildContextMenu (RCPtrArray<LMenuDescriptor>& out);
    // Code 0x80000000 when the action has no local key.
    KeyCode GetFirstLocalHotKey (const StringT& action) const;
    RCPtr<LMenuItemUpdater> GetMenuItemUpdater();
    // A context-menu command bound to a window or global hot key goes to
    // the owner of the keys that bind it.
    NotificationHandlerResultCode OnContextMenuAction (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);

    //==========================================================================
    // Idle and removal
    KZRESULT RegisterForIdle();
    KZRESULT UnregisterForIdle();
    // Releases the capture, hides the child and detaches it at the next idle
    // tick. KZ_E_INVALIDARG for a control that is not a child.
    KZRESULT ScheduleChildRemoval (const RCPtr<LControl>& child);
    KZRESULT FlushScheduledRemovals();

    // The member function for "NID_SIBLING_KEY": a key bound to one of the
    // local hot keys becomes the action's notification to this control.
    NotificationHandlerResultCode OnSiblingKey (const RCPtr<LNotificationDistributor>& sender,
                                                const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnIdle (const RCPtr<LNotificationDistributor>& sender,
                                          const ConstRCPtr<LNotification>& notification);

    Array<KeyCode> GetLocalHotKeys (const StringT& action) const { return mLocalHotKeys.GetHotKeys (action); }
    bool HasLocalHotKey (const StringT& action) const { return mLocalHotKeys.HasHotKeys (action); }

    // The qsort comparison of records whose first field is an index and
    // second a signed key: by key.
    static int SortOrderCompare (const void* a, const void* b);

    // A create parameter that reads as true ("true" in any case, trimmed).
    static bool IsTrueText (const StringT& text);
    bool GetCreateParam (const char* id, StringT& textOut) const;
    bool IsCreateParamTrue (const char* id) const;

    //==========================================================================
    const StringT& GetName() const { return mName; }
    const RCPtr<LControl>& GetParent() const { return mParent; }
    const RCPtr<LRootWindow>& GetRootWindow() const { return mRootWindow; }
    const RCPtr<LControlDescriptor>& GetDescriptor() const { return mDescriptor; }
    const RCPtr<LLayoutDescriptor>& GetLayout() const { return mLayout; }
    const RCPtr<Handler>& GetHandler() const { return mHandler; }
    ChildControlList& GetChildren() { return mChildren; }
    const RectT<double>& GetRect() const { return mRect; }
    const PointT<double>& GetScrollOffset() const { return mScrollOffset; }
    double GetValue() const { return mValue; }
    const StringT& GetText() const { return mText; }
    bool IsCreated() const { return mCreated; }
    void SetCreated() { mCreated = true; }
    std::int32_t GetIdleCount() const { return mIdleCount; }
    std::int32_t GetOutsideDrawingCount() const { return mOutsideDrawingCount; }
    bool IsNotFocusable() const { return mNotFocusable; }
    // With inheritance: an ancestor up to the first focus boundary counts.
    bool IsNotFocusable (bool recursive) const;
    bool WantsTab() const { return mWantsTab; }
    bool UsesParentToolTip() const { return mUseParentToolTip; }
    // Parts of a composite control show their owner's tool tip.
    void SetUseParentToolTip (bool use) { mUseParentToolTip = use; }
    std::uint32_t GetLookCount() const;
    const RCPtr<LConditionsParam>& GetConditionsParam() const { return mConditionsParam; }
    // The layout's flags of this control alone.
    bool IsVisible() const { return mLayout == nullptr || mLayout->IsVisible; }
    bool IsEnabled() const { return mLayout == nullptr || mLayout->IsEnabled; }
    // Visible and enabled, and so is every ancestor.
    bool IsShowingAndEnabled() const;
    bool IsEnabled (bool recursive) const;
    bool IsShowing (bool recursive = true) const;
    // The control's place among the focusable siblings in tab order: the
    // parent's tab order index less the unfocusable children before the
    // first focusable one. Without a parent 0, or -1 when unfocusable.
    std::int32_t GetTabIndex();
    // A boundary stops an ancestor's not-focusable state from passing on.
    void SetFocusBoundary (bool boundary) { mFocusBoundary = boundary; }

    //==========================================================================
    // Input state (ControlInput.cpp)
    // The condition word, computed afresh: 0x1 focus, 0x2 contains focus,
    // 0x4 pointer over, 0x8 capture, 0x10/0x20/0x40 pressed, 0x80/0x100/0x200
    // drag, 0x400 enabled, 0x800 showing, 0x1000 hover.
    std::uint32_t ComputeConditions() const;
    // Publishes a changed condition word (see ControlInput.cpp for the order).
    void UpdateConditions();
    void SetForcedHover (bool hover);
    // Shown while the pointer is over the control; null for none.
    void SetCursor (CursorHandle cursor);
    // KZ_E_INVALIDARG for a negative threshold.
    KZRESULT SetDragThreshold (std::int32_t pixels);
    std::int32_t GetDragThreshold() const { return mDragThreshold; }
    int GetDragMode() const { return mDragMode; }
    bool CanTakeFocus();
    bool IsFocusable();
    bool HasFocus() const { return mHasFocus; }
    bool ContainsFocus() const { return mContainsFocus; }
    bool HasOrContainsFocus() const { return mHasFocus || mContainsFocus; }
    bool IsCaptured() const { return mCaptured; }
    bool IsMouseOver() const { return mMouseOver; }
    void SetHitTestTransparent (bool transparent) { mHitTestTransparent = transparent; }
    RCPtr<LControl> GetFocusedChild();
    RCPtr<LControl> GetFirstFocusableChild();
    RCPtr<LControl> GetLastFocusableChild();
    // On the parent of a newly focused control; 1 on success.
    int OnDescendantFocused (const RCPtr<LControl>& child);
    std::int32_t GetEffectiveZOrder() const;
    PointT<double> MapPointFrom (const LControl* other, const PointT<double>& point) const;
    // axis 0 horizontal, 1 vertical. target receives OnDragMove while the
    // content moves.
    KZRESULT StartKineticScroll (int axis, const RCPtr<LControl>& target, double velocity, double maximum,
                                 double minimum);
    KZRESULT StopKineticScroll (int axis);
    bool IsKineticScrollActive (int axis) const { return mKineticActive[axis & 1]; }
    double GetKineticVelocity (int axis) const { return mKineticVelocity[axis & 1]; }
    const PointT<double>& GetDragVelocity() const { return mDragVelocity; }

    // Layout animations (ControlAnimation.cpp), one pixel per millisecond,
    // stepped at idle ticks. Growing needs a Self size and a Self maximum
    // other than 0, shrinking a Self size and a Self minimum (else
    // KZ_E_FAIL, reported); 1 when already running that way. A move runs to
    // the present Abs position plus the displacement; KZ_E_FAIL while one
    // runs.
    KZRESULT StartGrowing (int axis);
    KZRESULT StartShrinking (int axis);
    KZRESULT AnimateMoveBy (const PointT<double>& displacement);
    bool IsAnimating() const { return mResizeAnimation[0] != 0 || mResizeAnimation[1] != 0 || mMoveAnimation; }

protected:
    // CalcRectangle.
    KZRESULT RecalculateRect();
    // Re-applies NOT_FOCUSABLE or the TabStop rule.
    void ApplyFocusability();
    // Lays every look out at the control's size.
    void SizeLooks();
    // The skin's font settings, then the text and font for every look.
    void ApplyLookTextAndFont (const LSkinDescriptor& skin);

    RCPtr<Handler> mHandler;
    StringT mName;
    RCPtr<LControlDescriptor> mDescriptor;
    RCPtr<LLayoutDescriptor> mLayout;
    RectT<double> mRect;
    PointT<double> mScrollOffset;
    std::int32_t mOutsideDrawingCount = 0;
    RCPtr<LConditionsParam> mConditionsParam;
    PointT<double> mCapturePoint;
    int mDragMode = 0;
    int mDragFlags = 0;
    double mValue = 0.0;
    double mMinValue = 0.0;
    double mMaxValue = 0.0;
    std::int32_t mScaleType = 0;
    RCPtrArray<LLook> mLooks;
    ArrayBuffer<float> mLookWeights;
    float mOpacity = 1.0f;
    RCPtr<LControl> mParent;
    RCPtr<LRootWindow> mRootWindow;
    RCPtr<LStringTable> mStringTable;
    bool mWantsTab = false;
    HotKeyMap mLocalHotKeys;
    bool mNotFocusable = true;
    bool mFocusBoundary = false;
    RCPtr<LFont> mFont;
    StringT mText;
    RCPtr<LMenuDescriptor> mContextMenu;
    StringT mToolTipText;
    bool mUseParentToolTip = false;
    bool mCreated = false;
    bool mSuppressChildRelayout = false;
    // Layout state: laying out the children, and while SetScrollOffset tells
    // a child: whether that child is docked.
    bool mInChildLayout = false;
    bool mChildDockedNow = false;
    std::int32_t mIdleCount = 0;
    RCPtrArray<LControl> mPendingRemovals;
    RCPtr<LNotificationCenter> mNotificationCenter;
    ChildControlList mChildren;

    // Input state
    bool mHasFocus = false;
    bool mContainsFocus = false;
    bool mMouseOver = false;
    bool mCaptured = false;
    bool mPressed[3] = {};  // left, middle, right; no drag yet
    bool mDragging[3] = {}; // left, middle, right
    bool mForcedHover = false;
    bool mHitTestTransparent = false;
    RCPtr<LMouseButtonParam> mLastLeftPress;
    std::int32_t mDragThreshold = 1;
    SizeT<double> mDragStartSize;
    PointT<double> mDragParentScroll;
    PointT<double> mDragStartPositionAbs;
    SizeT<double> mDragStartSizeAbs;
    bool mDragRestoreClip = false;
    bool mDragWasDocked[2] = {};
    RCPtr<LControl> mDropTarget;
    PointT<double> mDragOffset;
    bool mInDragMove = false;
    std::int32_t mLastMoveTime = 0;
    std::int32_t mPrevMoveTime = 0;
    std::int32_t mCaptureTime = 0;
    std::int32_t mReleaseTime = 0;
    PointT<double> mDragVelocity;
    bool mKineticActive[2] = {};
    double mKineticTime[2] = {};
    double mKineticVelocity[2] = {};
    double mKineticMin[2] = {};
    double mKineticMax[2] = {};
    RCPtr<LControl> mKineticTarget[2];
    bool mKineticDecay[2] = {};
    // Sub-pixel steps carried to the next tick, so slow speeds still move.
    double mKineticCarry[2] = {};
    double mKineticDeceleration = 1000.0;
    CursorHandle mCursor = nullptr;
    CursorHandle mSavedCursor = nullptr;
    // Layout animations: per axis 1 growing, -1 shrinking, 0 none.
    int mResizeAnimation[2] = {};
    std::int32_t mResizeAnimationTime[2] = {};
    bool mMoveAnimation = false;
    std::int32_t mMoveAnimationTime = 0;
    PointT<double> mMoveTarget;

    // Looks, fonts, drawing and menus
    bool mTextScrolls = false;
    bool mFontInheritsFromParent = false;
    bool mFontNameInherited = false;
    bool mFontSizeRelative = false;
    bool mFontStyleInherited = false;
    bool mFontSizeIsRelative = false;
    float mFontSizeFactor = 0.0f;
    RCPtr<LMenuItemUpdater> mMenuItemUpdater;
    bool mUseOffscreen = false;
    bool mDockedOutsideSurface = true;
    RCPtr<LRenderContextInfo> mOffscreenSurface;
    double mMaxSurfaceWidth = 0.0;
    double mMaxSurfaceHeight = 0.0;
    RectT<double> mSurfaceExtent;
    RgnLight mSurfaceDirty;
    RgnLight mSurfaceVisible;
    bool mScrollChanging = false;
    bool mRectChanging = false;
    RectT<double> mClientRectBeforeChange;
    std::uint32_t mDebugFlags = 0;
    StringT mDebugDirectory;
    StringT mDebugPath;
    std::int32_t mRenderCount = 0;

private:
    // Input helpers (ControlInput.cpp)
    void RunKineticScroll();
    KZRESULT RouteWheel (const RCPtr<LMouseWheelParam>& param);
    void StartDrag (int buttonIndex);
    void ApplyDragMove (const RCPtr<LPointWithModifiersParam>& param, const PointT<double>& windowPoint,
                        PointT<double> displacement);
    void UpdateDropTarget (const PointT<double>& windowPoint);
    void RecordDragStart();
    KZRESULT StartResizeAnimation (int axis, int direction);
    typedef void (LControl::*ClickHook) (const RCPtr<LMouseButtonParam>&);
    // The click's action hook, then its notification.
    KZRESULT RunClick (const RCPtr<LMouseButtonParam>& param, ClickHook hook, const char* notification);
    void RunLayoutAnimations();
    void RecordDragStartAbs();
    void ForwardKeyUp (const RCPtr<LKeyParam>& key, bool navigation);
    PointT<double> GetRootPosition() const;
    // Distributes the notification when anybody listens to this control.
    void Publish (const char* id, LRefCountedObject* payload);
    // The client rectangles of the looks with a positive weight (the whole
    // control without one), as hit testing searches them; their count.
    static constexpr int kMaxClientRects = 4;
    int GetClientRects (RectT<double> (&out)[kMaxClientRects]);

    // Raises (or lowers) the outside-drawing count of this control and every
    // ancestor.
    void AddOutsideDrawing (std::int32_t delta);
    // Layout helpers (ControlLayout.cpp).
    // The area a limit naming a control (or "Children") measures against,
    // in the parent's coordinates with this control at position; false when
    // the rule does not apply.
    bool LimitArea (const StringT& name, bool allChildren, const PointT<double>& position, RectT<double>& out);
    static bool ClipsToItsParent (const LControl& control);
    // The control's size minus the client size of its active look.
    SizeT<double> ChildrenBorder() const;
    // The Self minimum of one axis raised to fit the text of the active look.
    double TextMinimumSize (int axis, const SizeT<double>& size, double minimum);
    // Whether a minimum or maximum names a control (or "Children").
    bool LimitsDependOnChildren() const;
    // A top-level control moves its window with it.
    void MoveWindowToRect();
    KZRESULT Restack (bool front);
    KZRESULT RegisterIdleHandler();
    // Registers (or drops) the idle handlers of this control and its
    // descendants with window, keeping their counts.
    void SetSubtreeIdleWindow (const RCPtr<LRootWindow>& window, bool registered);

    // Re-attaches the children after a descriptor change (see ApplyDescriptor).
    void ReattachChildren (RCPtrArray<LControl>& taken, const RCPtr<LControlDescriptor>& descriptor);
    void FillTopLevelWindow();

    // Drawing helpers (ControlDrawing.cpp)
    void RenderChildren (const RCPtr<LRenderer>& renderer, const RgnLight& updateRegion,
                         RCPtrArray<LControl>& deferred, const RCPtr<LLook>& look, const RgnLight& surfaceRedraw);
    // Draws the children of the runs from first to last (1 none docked, 2
    // one axis, 3 both) directly, or collects their outside drawing when the
    // run's clip is empty.
    void RenderChildRuns (const RCPtr<LRenderer>& renderer, const RgnLight& updateRegion,
                          RCPtrArray<LControl>& deferred, const RCPtr<LLook>& look, int firstRun, int lastRun);
    void RenderChildrenIntoSurface (const RCPtr<LRenderer>& renderer, RCPtrArray<LControl>& deferred,
                                    const RCPtr<LLook>& look, const RgnLight& surfaceRedraw);
    // RenderContent or RenderOverlay once per window rectangle.
    void RunHooks (const RCPtr<LRenderer>& renderer, const std::vector<RectT<double>>& windowRects, bool overlay);
    // Takes the visible dirty parts out of the surface's dirty region into
    // taken and makes them transparent.
    void ClearSurfaceDirtyParts (const RCPtr<LRenderer>& renderer, RgnLight& taken);
    void CollectChildrenOutsideDrawing (RCPtrArray<LControl>& out);
    void DumpSurface (const char* stage, int step);
    // The visible part of the surface at the present scroll offset.
    RgnLight* ComputeSurfaceVisible (RgnLight& out) const;
    void ResizeSurface (const SizeT<double>& extent);
    // Context menus (ControlMenus.cpp)
    void RegisterMenuHotKeys (const RCPtr<LMenuDescriptor>& menu, bool add);
};

//==============================================================================
// The creator of control class T: constructs T (parent, the descriptor's
// name) and runs the creation steps in order. A failing step is reported and
// the next one runs all the same; the created flag is always set. Exceptions
// pass to the caller (a control nobody else holds is released).
template <class T>
RCPtr<LControl> ControlCreator (const RCPtr<LControl>& parent, const ConstRCPtr<LControlDescriptor>& descriptor)
{
    if (descriptor == nullptr)
        KZ_THROW_NULL_POINTER ("Control descriptor is null");
    RCPtr<T> control (new T (parent, descriptor->Name));
    RCPtr<LControlDescriptor> mutableDescriptor (const_cast<LControlDescriptor*> (descriptor.Get()));
    LControl& base = *control;
    KZ_ASSERT (base.ApplyDescriptor (mutableDescriptor) >= 0);
    KZ_ASSERT (base.CreateChildren (mutableDescriptor) >= 0);
    KZ_ASSERT (base.Initialize() >= 0);
    KZ_ASSERT (base.PostInitialize() >= 0);
    base.SetCreated();
    return RCPtr<LControl> (control);
}

// Offers a key no control handled to the hot keys: the control's window's
// first, then (when those leave it) the application's.
void OfferToHotKeys (const LControl& control, const KeyCode& key);

} // namespace KZ

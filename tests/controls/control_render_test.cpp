// Drawing a control tree through a recording renderer: the order of looks,
// hooks, texts and children, the deferred list, invalidation towards the root
// window and the offscreen surface's limits and dump names.
#include "ControlSkinHelpers.h"
#include "FakeMeasurer.h"
#include "FakeOSWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace control_render_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Logs its drawing hooks into the recording renderer.
template <class Base>
class LHooks : public Base
{
public:
    LHooks (const RCPtr<LControl>& parent, const StringT& name) : Base (parent, name) {}
    KZRESULT RenderContent (const RCPtr<LRenderer>& renderer) override { return Log (renderer, "content"); }
    KZRESULT RenderOverlay (const RCPtr<LRenderer>& renderer) override { return Log (renderer, "overlay"); }

private:
    // Any renderer that is not a RecordingRenderer is accepted without a log entry, and the hook
    // still succeeds. Where() appends origin, clip and opacity, as in "content child @5,6 clip
    // 0,0,10,10 a1.00". GetName needs this-> because Base is a template parameter.
    KZRESULT Log (const RCPtr<LRenderer>& renderer, const char* what)
    {
        RecordingRenderer* recorder = dynamic_cast<RecordingRenderer*> (renderer.Get());
        if (recorder != nullptr)
            recorder->lines.push_back (std::string (what) + " " + this->GetName().GetCString() + recorder->Where());
        return KZ_OK;
    }
};

// The draws that begin with one of the prefixes, in order.
std::vector<std::string> Only (const std::vector<std::string>& draws, std::initializer_list<const char*> prefixes)
{
    // A draw is added once for each prefix it begins with, so overlapping prefixes such as "fill"
    // and "fill 0" would list it twice and upset the size checks.
    std::vector<std::string> out;
    for (const std::string& d : draws)
        for (const char* p : prefixes)
            if (d.compare (0, std::string (p).size(), p) == 0)
                out.push_back (d);
    return out;
}

// Offscreen surfaces of a chosen largest size that record their dumps.
class SizedContext : public PlainContext
{
public:
    // The limit is copied in, so a context keeps the largest size that was set when it was
    // created, whatever the renderer is told later.
    SizedContext (const RectT<long>& bounds, long largest, bool offscreen)
        : PlainContext (bounds), offscreen (offscreen), mLargest (largest)
    {
    }
    void GetMaxSurfaceSize (SizeT<long>& out) const override { out = SizeT<long> (mLargest, mLargest); }
    // Writes no file: the name is only noted, so the paths the tests configure are never touched
    // from here.
    KZRESULT SaveToFile (const StringT& name) override
    {
        saved.push_back (name.GetCString());
        return KZ_OK;
    }
    // Static because the control makes its surface contexts itself and a test has no handle on
    // them. The list outlives each test, so whoever reads it clears it first.
    static std::vector<std::string> saved;
    // Carried by the context itself: a freed surface's address may come back
    // as the next window context.
    const bool offscreen;

private:
    long mLargest;
};
std::vector<std::string> SizedContext::saved;

// Logs passes into offscreen surfaces ("surface begin 100x40", "surface
// end") and their copies onto the window ("blit at 0,0 from 0,0,100,40").
class SurfaceRenderer : public FakeMeasurer
{
public:
    // Width and height limit handed to each new context. A test may change it between calls to
    // make the same control fit or not fit.
    long largest = 4096;
    // The window handle is ignored, and the offscreen flag travels with the context, where
    // IsSurface finds it when a pass starts or ends.
    KZRESULT CreateRenderContext (const RectT<long>& bounds, void*, bool offscreen, RCPtr<LRenderContextInfo>& out) override
    {
        out = new SizedContext (bounds, largest, offscreen);
        return KZ_OK;
    }
    KZRESULT RenderStart (const RCPtr<LRenderContextInfo>& context) override
    {
        // Only surface passes leave a line here; the window's own pass goes to the base class
        // unannounced. Since a surface pass runs inside the window's pass, its begin and end lines
        // bracket exactly the draws that went into the surface.
        if (IsSurface (context))
            lines.push_back ("surface begin " + std::to_string (context->GetBounds().width) + "x"
                             + std::to_string (context->GetBounds().height));
        return FakeMeasurer::RenderStart (context);
    }
    KZRESULT RenderFinish (const RCPtr<LRenderContextInfo>& context) override
    {
        if (IsSurface (context))
            lines.push_back ("surface end");
        return FakeMeasurer::RenderFinish (context);
    }
    KZRESULT DrawOffscreenSurface (const RCPtr<LRenderContextInfo>&, const PointT<long>& at,
                                   const RectT<long>& source) override
    {
        // No pixels are copied. The line holds the target point, then the source as x, y, width
        // and height, then the state of the pass it was drawn in, which shows that the copy lands
        // on the window.
        lines.push_back ("blit at " + std::to_string (at.x) + "," + std::to_string (at.y) + " from "
                         + std::to_string (source.x) + "," + std::to_string (source.y) + ","
                         + std::to_string (source.width) + "," + std::to_string (source.height) + Where());
        return KZ_OK;
    }

private:
    static bool IsSurface (const RCPtr<LRenderContextInfo>& context)
    {
        // A context of another type, or none, makes the cast null and counts as not being a
        // surface.
        const SizedContext* sized = dynamic_cast<const SizedContext*> (context.Get());
        return sized != nullptr && sized->offscreen;
    }
};

// Holds a skin, a recording renderer and a root window for one test. The usual course is Load,
// then changes to the control, then Paint, then a look at renderer->lines. Those lines pile up
// over several paints, so a test that paints again clears them in between.
class RenderFixture
{
public:
    explicit RenderFixture (const std::string& topLevel)
        : controls (ColourSkinOf (topLevel, "FontName=\"DejaVu Sans\" FontSize=\"10\""))
    {
        // Both hook classes must be known to the factory before Load creates a control that names
        // them.
        controls.services.factory->RegisterClass ("Test.Hooks", &ControlCreator<LHooks<LPanel>>);
        // A plain control: its client extent, which an offscreen surface
        // holds, is its client area.
        controls.services.factory->RegisterClass ("Test.PlainHooks", &ControlCreator<LHooks<LControl>>);
        FrameworkApp::AddRootWindow (root);
    }
    ~RenderFixture()
    {
        // Dropping the tree before the window leaves the framework's list means no control is
        // still attached to a window the framework has forgotten.
        root->SetRootControl (nullptr);
        FrameworkApp::RemoveRootWindow (root.Get());
    }

    RCPtr<LControl> Load (const char* name)
    {
        RCPtr<LControl> control = controls.Create (name);
        root->SetRootControl (control);
        // Attaching the tree may already have invalidated the window. Taking that region and
        // throwing it away leaves only what the test itself causes for the next TakeInvalidRegion.
        RgnLight taken;
        root->TakeInvalidRegion (taken);
        return control;
    }

    // Renders the whole window: the tree, then the deferred list.
    void Paint (const RCPtr<LControl>& top, const RgnRect& area = RgnRect (0, 0, 100, 40))
    {
        // The context is 200 x 100, larger than the default area of 100 x 40, so the clips in the
        // expected lines come from the update region and not from the context's bounds.
        RgnLight region;
        region.AddRect (area);
        RCPtr<LRenderContextInfo> context;
        renderer->CreateRenderContext (RectT<long> (0, 0, 200, 100), nullptr, false, context);
        renderer->RenderStart (context);
        // Entries left from an earlier paint would otherwise be drawn a second time in the loop
        // below.
        deferred.RemoveAll();
        // The last argument names the pass. With false, the tree is drawn and children that do not
        // clip to their parent are put on the list; with true, such a child is drawn itself. Only
        // this first return value is kept.
        result = top->Render (RCPtr<LRenderer> (renderer), region, deferred, false);
        // The count is read again on every turn because the same list is handed on to Render: a
        // control added during the deferred pass is drawn in this loop as well. The counted
        // pointer keeps each one alive while it draws.
        for (std::uint32_t i = 0; i < deferred.GetCount(); ++i)
        {
            RCPtr<LControl> late = deferred.GetAt (i);
            late->Render (RCPtr<LRenderer> (renderer), region, deferred, true);
        }
        renderer->RenderFinish (context);
    }

    ControlFixture controls;
    RCPtr<SurfaceRenderer> renderer { new SurfaceRenderer };
    FakeOSWindow window { 100, 40 };
    RCPtr<LRootWindow> root { new LRootWindow (RCPtr<LRenderer> (renderer), &window) };
    RCPtrArray<LControl> deferred;
    KZRESULT result = -1;
};

TEST (ControlRender, TwoVisibleLooksDrawPartsHooksTextsAndChildrenTwice)
{
    RenderFixture f (Placed ("Test.Hooks", "top", "LTB", 0, 0, 100, 40, "",
                             Placed ("Test.Hooks", "child", "L1", 5, 6, 10, 10)));
    RCPtr<LControl> top = f.Load ("top");
    ASSERT_NE (nullptr, top.Get());
    top->SetText ("Hi");
    top->SelectLook (0);
    // Look 0 remains at full weight and look 1 is shown over it at half, so the opacity at the end
    // of a line tells which look a draw belongs to.
    top->SetLookWeight (1, false, 0.5f);

    f.Paint (top);
    EXPECT_EQ (KZ_OK, f.result);
    // Both client parts come first, then the content hook once, then the text and children of each
    // visible look in turn, and the overlay hook last of all. The text box is 2 pixels in on
    // either side, hence origin 2 and width 100 - 4 = 96.
    const std::vector<std::string> expected {
        "fill 0 0 100 40 #FFFF0000 @0,0 clip 0,0,100,40 a1.00",  // look 0 client part
        "fill 0 0 100 40 #FF0000FF @0,0 clip 0,0,100,40 a0.50",  // look 1 client part
        "content top @0,0 clip 0,0,100,40 a1.00",
        "text Hi 0 0 @2,0 clip 0,0,96,40 a1.00",                 // look 0 text, then the children
        "fill 0 0 10 10 #FFFF0000 @5,6 clip 0,0,10,10 a1.00",
        "content child @5,6 clip 0,0,10,10 a1.00",
        "overlay child @5,6 clip 0,0,10,10 a1.00",
        "fill 0 0 10 10 #FFFF0000 @5,6 clip 0,0,10,10 a0.50",    // children again at look 1's weight
        "content child @5,6 clip 0,0,10,10 a0.50",
        "overlay child @5,6 clip 0,0,10,10 a0.50",
        "overlay top @0,0 clip 0,0,100,40 a1.00",
    };
    EXPECT_EQ (expected, f.renderer->lines);
    // The count goes up with every pass through a control: once for the top, and once per visible
    // look of the parent for the child.
    EXPECT_EQ (1, top->GetRenderCount());
    EXPECT_EQ (2, top->FindChild ("child")->GetRenderCount());
}

TEST (ControlRender, OnlyMeetingUpdateRectanglesRunTheHooks)
{
    // The child begins at x 50 and the update area ends at 20, so the child is skipped altogether,
    // while the top is drawn with its clip cut down to 20 x 20.
    RenderFixture f (Placed ("Test.Hooks", "top", "L1", 0, 0, 100, 40, "",
                             Placed ("Test.Hooks", "child", "L1", 50, 0, 10, 10)));
    RCPtr<LControl> top = f.Load ("top");
    f.Paint (top, RgnRect (0, 0, 20, 20));
    EXPECT_EQ ((std::vector<std::string> { "content top @0,0 clip 0,0,20,20 a1.00",
                                           "overlay top @0,0 clip 0,0,20,20 a1.00" }),
               Only (f.renderer->lines, { "content", "overlay" }));
    // One line for the two prefixes together: the top's fill, with neither a hook nor a fill from
    // the child.
    EXPECT_TRUE (Only (f.renderer->lines, { "content child", "fill" }).size() == 1) << "only the top's part";
}

TEST (ControlRender, OutsideDrawingChildrenAreDeferredEvenUnderAClippedAwayParent)
{
    // "away" starts at x 150, outside the 100 wide top, but its child at -100 comes back to 50, 10
    // on the page. Skipping a clipped parent must therefore not skip the search for descendants
    // that draw outside.
    RenderFixture f (Placed (
        "Test.Hooks", "top", "L1", 0, 0, 100, 40, "",
        Placed ("Test.Hooks", "free", "L2", 90, 30, 30, 30, "ClipToParent=\"False\"")
            + Placed ("Test.Hooks", "away", "L1", 150, 0, 20, 20, "",
                      Placed ("Test.Hooks", "escaped", "L1", -100, 10, 10, 10, "ClipToParent=\"False\""))));
    RCPtr<LControl> top = f.Load ("top");
    ASSERT_NE (nullptr, top.Get());
    // Counts at any depth: "free" is a direct child, "escaped" a grandchild.
    EXPECT_EQ (2, top->GetOutsideDrawingCount());
    f.Paint (top);
    ASSERT_EQ (2u, f.deferred.GetCount());
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < f.deferred.GetCount(); ++i)
        names.push_back (f.deferred.GetAt (i)->GetName().GetCString());
    // Sorted because the test demands only who is on the list, not in which order.
    std::sort (names.begin(), names.end());
    EXPECT_EQ ((std::vector<std::string> { "escaped", "free" }), names);
    // Drawn once each, in the deferred pass, beyond the parent's edge.
    EXPECT_EQ (1, top->FindChild ("free")->GetRenderCount());
    EXPECT_EQ (0, top->FindChild ("away")->GetRenderCount());
    EXPECT_EQ (1, top->FindChild ("away")->FindChild ("escaped")->GetRenderCount());
    // Clips are given relative to the control's own origin: of its 30 x 30 pixels at 90, 30 only
    // 10 x 10 remain before the update area ends at 100, 40.
    EXPECT_EQ (1u, Only (f.renderer->lines, { "content free @90,30 clip 0,0,10,10" }).size());

    // The wrong pass is refused.
    std::string written = CapturedStderrOf ([&] {
        RCPtr<LRenderContextInfo> context;
        f.renderer->CreateRenderContext (RectT<long> (0, 0, 200, 100), nullptr, false, context);
        f.renderer->RenderStart (context);
        RgnLight region;
        RCPtrArray<LControl> list;
        // The flag has to match the control. The top clips to its parent and is refused in the
        // deferred pass, "free" does not clip and is refused in the normal one, and each refusal
        // is reported as an assertion.
        EXPECT_EQ (KZ_E_INVALIDARG, top->Render (RCPtr<LRenderer> (f.renderer), region, list, true));
        EXPECT_EQ (KZ_E_INVALIDARG, top->FindChild ("free")->Render (RCPtr<LRenderer> (f.renderer), region, list, false));
        f.renderer->RenderFinish (context);
    });
    EXPECT_NE (std::string::npos, written.find ("Assertion"));
}

TEST (ControlRender, HiddenControlsDrawNothing)
{
    RenderFixture f (Placed ("Test.Hooks", "top", "L1", 0, 0, 100, 40, "",
                             Placed ("Test.Hooks", "hidden", "L1", 0, 0, 10, 10, "IsVisible=\"False\"",
                                     Placed ("Test.Hooks", "free", "L1", 0, 0, 5, 5, "ClipToParent=\"False\""))));
    RCPtr<LControl> top = f.Load ("top");
    f.Paint (top);
    // Being hidden differs from being clipped away: a hidden parent also holds back descendants
    // that do not clip to it, so not even the deferred list gets "free".
    EXPECT_EQ (0u, f.deferred.GetCount());
    EXPECT_TRUE (Only (f.renderer->lines, { "content hidden", "content free" }).empty());
}

//==============================================================================
TEST (ControlInvalidation, ReachesTheWindowClippedAndStopsAtHiddenAncestors)
{
    // The window clips too: it is larger than the box the child sticks out of.
    RenderFixture f (Placed ("Framework.Panel", "top", "L1", 0, 0, 130, 70, "",
                             Placed ("Framework.Panel", "box", "L1", 0, 0, 100, 40, "",
                                     Placed ("Framework.Panel", "child", "L1", 90, 30, 30, 30))
                                 + Placed ("Framework.Panel", "hidden", "L1", 0, 0, 50, 20, "IsVisible=\"False\"",
                                           Placed ("Framework.Panel", "inner", "L1", 1, 1, 5, 5))));
    // The fixture's window is 100 x 40; it grows to the page's size before the page is attached.
    f.window.width = 130;
    f.window.height = 70;
    RCPtr<LControl> top = f.Load ("top");
    RCPtr<LControl> child = top->FindChild ("box")->FindChild ("child");
    RgnLight taken;
    // The window clips what reaches it: made larger than the page here, so
    // that only the parent limits the rectangle.
    f.window.width = 200;
    f.window.height = 100;

    // The flag asks for clipping to the parent. The child covers 90, 30 to 120, 60, and the box
    // cuts that at 100, 40. Without the flag, further down, the whole rectangle arrives.
    EXPECT_EQ (KZ_OK, child->InvalidateRect (RectT<double> (0.0, 0.0, 30.0, 30.0), true));
    f.root->TakeInvalidRegion (taken);
    RgnRect bounds;
    ASSERT_TRUE (taken.GetBounds (bounds));
    EXPECT_EQ (RgnRect (90, 30, 100, 40), bounds) << "limited to the parent";

    EXPECT_EQ (KZ_OK, child->InvalidateRect (RectT<double> (0.0, 0.0, 30.0, 30.0), false));
    f.root->TakeInvalidRegion (taken);
    ASSERT_TRUE (taken.GetBounds (bounds));
    EXPECT_EQ (RgnRect (90, 30, 120, 60), bounds);

    RCPtr<LControl> inner = top->FindChild ("hidden")->FindChild ("inner");
    // KZ_S_FALSE says there was nothing to repaint: the child itself is visible, but an ancestor
    // is not. TakeInvalidRegion replaces the contents of taken, so the rectangle from the previous
    // step does not linger.
    EXPECT_EQ (KZ_S_FALSE, inner->InvalidateRect (RectT<double> (0.0, 0.0, 5.0, 5.0), true));
    f.root->TakeInvalidRegion (taken);
    EXPECT_TRUE (taken.IsEmpty());

    // Wholly outside the parent: nothing.
    EXPECT_EQ (KZ_S_FALSE, child->InvalidateRect (RectT<double> (20.0, 20.0, 5.0, 5.0), true));
    // Without a window nothing is reached, but something was to be repainted.
    RCPtr<LControl> loose = f.controls.Create ("top");
    EXPECT_EQ (KZ_OK, loose->InvalidateRect (RectT<double> (0.0, 0.0, 5.0, 5.0), true));
}

// A child of a framed panel lies in the panel's client area, inset 3, 2: its
// repaint reaches the window where it is drawn, whole.
TEST (ControlInvalidation, ChildOfAFramedParentReachesTheWindowWhole)
{
    RenderFixture f (Placed ("Framework.Panel", "top", "L1", 0, 0, 100, 60, "",
                             Placed ("Framework.Panel", "box", "LF", 10, 10, 30, 20, "",
                                     Placed ("Framework.Panel", "child", "L1", 0, 0, 20, 10))));
    RCPtr<LControl> top = f.Load ("top");
    RCPtr<LControl> box = top->FindChild ("box");
    RCPtr<LControl> child = box->FindChild ("child");
    RgnLight taken;
    f.root->TakeInvalidRegion (taken);

    PointT<double> sum (0.0, 0.0);
    // Adds up the offsets to each parent: 3, 2 for the child within the frame, 10, 10 for the box
    // and 0, 0 for the top make 13, 12. Raw pointers are enough because top, box and child are all
    // held by the test.
    for (LControl* c = child.Get(); c != nullptr; c = c->GetParent().Get())
    {
        const PointT<double> at = c->GetRectInParent();
        sum.x += at.x;
        sum.y += at.y;
    }
    EXPECT_EQ (PointT<double> (13, 12), child->GetScreenRect());
    EXPECT_EQ (child->GetScreenRect(), sum);
    EXPECT_EQ (PointT<double> (3, 2), child->GetRectInParent());

    // The child's 20 x 10 fits into the framed client area, so both settings must give 13, 12 to
    // 33, 22. A clip that forgot the inset, or applied it twice, would show up as a difference
    // here.
    for (const bool clip : { true, false })
    {
        EXPECT_EQ (KZ_OK, child->InvalidateRect (RectT<double> (0.0, 0.0, 20.0, 10.0), clip));
        f.root->TakeInvalidRegion (taken);
        RgnRect bounds;
        ASSERT_TRUE (taken.GetBounds (bounds));
        EXPECT_EQ (RgnRect (13, 12, 33, 22), bounds) << "clip " << clip;
    }
}

TEST (ControlOffscreen, RefusedBeyondTheLargestSurface)
{
    ControlFixture controls (ColourSkinOf (Placed ("Test.Plain", "top", "L1", 0, 0, 100, 40)));
    controls.services.factory->RegisterClass ("Test.Plain", &ControlCreator<LControl>);
    RCPtr<SurfaceRenderer> renderer (new SurfaceRenderer);
    // Smaller than the control's width of 100, so the first request for a surface has to fail. The
    // control reaches this renderer only through the root window, which is why it is attached
    // before asking.
    renderer->largest = 64;
    FakeOSWindow window (100, 40);
    RCPtr<LRootWindow> root (new LRootWindow (RCPtr<LRenderer> (renderer), &window));
    RCPtr<LControl> top = controls.Create ("top");
    root->SetRootControl (top);

    // A refusal leaves the control drawing directly, and the same call succeeds once the limit is
    // raised.
    EXPECT_EQ (KZ_E_FAIL, top->SetUseOffscreen (true));
    EXPECT_FALSE (top->IsUsingOffscreen());

    renderer->largest = 4096;
    EXPECT_EQ (KZ_OK, top->SetUseOffscreen (true));
    EXPECT_TRUE (top->IsUsingOffscreen());
    EXPECT_EQ (RectT<double> (0.0, 0.0, 100.0, 40.0), top->GetSurfaceExtent());
    // Asking for the state already in force reports KZ_S_FALSE instead of making a second surface.
    EXPECT_EQ (KZ_S_FALSE, top->SetUseOffscreen (true));
    EXPECT_EQ (KZ_OK, top->SetUseOffscreen (false));
    EXPECT_FALSE (top->IsUsingOffscreen());
    root->SetRootControl (nullptr);
}

TEST (ControlOffscreen, DumpNamesStayInsideTheConfiguredDirectory)
{
    // The child's name is itself a relative path, which would lead out of the directory if it went
    // into the file name as it stands.
    ControlFixture controls (ColourSkinOf (
        Placed ("Framework.Panel", "top", "L1", 0, 0, 100, 40, "",
                Placed ("Framework.Panel", "../../etc/x", "L1", 0, 0, 10, 10))));
    RCPtr<LControl> top = controls.Create ("top");
    RCPtr<LControl> child = top->FindChild ("../../etc/x");
    ASSERT_NE (nullptr, child.Get());

    // Off by default: no directory, no file.
    child->SetDebugFlags (0x5, "");
    EXPECT_EQ ("", child->GetSurfaceDumpName ("DrawChildren", 1));

    child->SetDebugFlags (0x5, "/tmp/dumps");
    // A name is put together from the directory, the parent's name, the control's name without its
    // dots and slashes, the render count in six digits, the stage and the step. The count is
    // 000000 as nothing has been rendered, and a stage that is not recognised becomes UNKNOWN.
    struct Case
    {
        const char* stage;
        int step;
        const char* name;
    } cases[] = { { "DrawChildren", 1, "/tmp/dumps/top_etcx__000000__DrawChildren_1" },
                  { "ClearDirtyRegions", 2, "/tmp/dumps/top_etcx__000000__ClearDirtyRegions_2" },
                  { "Other", 0, "/tmp/dumps/top_etcx__000000__UNKNOWN_0" } };
    for (const Case& c : cases)
        EXPECT_EQ (c.name, child->GetSurfaceDumpName (c.stage, c.step));
    // 0x5 is made of the bits 0x1 and 0x4, so asking for one of them alone also succeeds.
    EXPECT_TRUE (child->HasDebugFlag (0x4));
    child->ClearDebugFlags();
    EXPECT_FALSE (child->HasDebugFlag (0x5));
}

TEST (ControlOffscreen, ChildrenDrawIntoTheSurfaceAndOnlyItsDirtyPartsAreRedrawn)
{
    // The top has one look, and its two children lie apart, so that a change to "b" need not touch
    // "a".
    RenderFixture f (Placed ("Test.PlainHooks", "top", "L1", 0, 0, 100, 40, "",
                             Placed ("Test.Hooks", "a", "L1", 5, 5, 10, 10) + Placed ("Test.Hooks", "b", "L2", 50, 5, 10, 10)));
    RCPtr<LControl> top = f.Load ("top");
    ASSERT_NE (nullptr, top.Get());
    RgnLight taken;
    RgnRect bounds;
    EXPECT_EQ (KZ_OK, top->SetUseOffscreen (true));
    f.root->TakeInvalidRegion (taken);
    ASSERT_TRUE (taken.GetBounds (bounds));
    EXPECT_EQ (RgnRect (0, 0, 100, 40), bounds) << "the visible part is invalidated";

    // The first paint clears the whole surface and draws the children into
    // it, in surface coordinates, then copies it onto the window.
    f.Paint (top);
    // The clearing pass runs before the top draws anything. The top's own fill and hooks go
    // straight to the window; only the children go into the surface, which is cleared to fully
    // transparent so that the top's background shows between them after the copy.
    const std::vector<std::string> first {
        "surface begin 100x40",
        "fill 0 0 100 40 #00000000 @0,0 clip 0,0,100,40 a1.00",
        "surface end",
        "fill 0 0 100 40 #FFFF0000 @0,0 clip 0,0,100,40 a1.00",
        "content top @0,0 clip 0,0,100,40 a1.00",
        "surface begin 100x40",
        "fill 0 0 10 10 #FFFF0000 @5,5 clip 0,0,10,10 a1.00",
        "content a @5,5 clip 0,0,10,10 a1.00",
        "overlay a @5,5 clip 0,0,10,10 a1.00",
        "fill 0 0 10 10 #FFFF0000 @50,5 clip 0,0,10,10 a1.00",
        "content b @50,5 clip 0,0,10,10 a1.00",
        "overlay b @50,5 clip 0,0,10,10 a1.00",
        "surface end",
        "blit at 0,0 from 0,0,100,40 @0,0 clip 0,0,100,40 a1.00",
        "overlay top @0,0 clip 0,0,100,40 a1.00",
    };
    EXPECT_EQ (first, f.renderer->lines);

    // Nothing dirty: the kept surface is copied again, no child is drawn.
    f.renderer->lines.clear();
    f.Paint (top);
    EXPECT_EQ ((std::vector<std::string> { "fill 0 0 100 40 #FFFF0000 @0,0 clip 0,0,100,40 a1.00",
                                           "content top @0,0 clip 0,0,100,40 a1.00",
                                           "blit at 0,0 from 0,0,100,40 @0,0 clip 0,0,100,40 a1.00",
                                           "overlay top @0,0 clip 0,0,100,40 a1.00" }),
               f.renderer->lines);

    // A changed child marks its rectangle dirty: only that part is cleared
    // and only the children meeting it draw their content again.
    RCPtr<LControl> b = top->FindChild ("b");
    // The change has two effects: the window is told to repaint 50, 5 to 60, 15, and the same
    // rectangle of the surface becomes dirty. Paint still passes the whole window, so it is the
    // dirty part that keeps "a" from being drawn.
    b->SelectLook (1);
    f.root->TakeInvalidRegion (taken);
    ASSERT_TRUE (taken.GetBounds (bounds));
    EXPECT_EQ (RgnRect (50, 5, 60, 15), bounds);
    f.renderer->lines.clear();
    f.Paint (top);
    EXPECT_EQ ((std::vector<std::string> { "fill 50 5 10 10 #00000000 @0,0 clip 0,0,100,40 a1.00",
                                           "fill 0 0 10 10 #FF0000FF @50,5 clip 0,0,10,10 a1.00",
                                           "content b @50,5 clip 0,0,10,10 a1.00" }),
               Only (f.renderer->lines, { "fill 50", "content a", "content b", "fill 0 0 10 10" }));
    // The previous paint used up the dirty part, so this one opens no surface pass at all.
    f.renderer->lines.clear();
    f.Paint (top);
    EXPECT_TRUE (Only (f.renderer->lines, { "surface", "content a", "content b" }).empty()) << "clean again";
}

// A top-level panel with a plain child of the name and width, holding "a".
std::string SurfacePage (const std::string& name, int width)
{
    // The surface belongs to the inner control, not to the top, so that one can be resized or
    // renamed while the top stays 100 x 40.
    return Placed ("Test.Hooks", "top", "L1", 0, 0, 100, 40, "",
                   Placed ("Test.PlainHooks", name, "L1", 0, 0, width, 40, "", Placed ("Test.Hooks", "a", "L1", 5, 5, 10, 10)));
}

// The named child of top drawing its children through a surface; null when
// that failed.
RCPtr<LControl> WithSurface (const RCPtr<LControl>& top, const char* name)
{
    // Needs a top that is already attached by Load. A surface that was already in use answers
    // KZ_S_FALSE and gives null here too, so this is for the first switch only.
    RCPtr<LControl> child = top != nullptr ? top->FindChild (name) : nullptr;
    return child != nullptr && child->SetUseOffscreen (true) == KZ_OK ? child : nullptr;
}

TEST (ControlOffscreen, ResizingRenewsTheSurfaceOrSwitchesItOffWithTwoLogLines)
{
    RenderFixture f (SurfacePage ("box", 60));
    // 60 and 70 fit into this limit, 90 does not; it has to be set before the surface contexts are
    // created, as they copy it.
    f.renderer->largest = 80;
    RCPtr<LControl> top = f.Load ("top");
    RCPtr<LControl> box = WithSurface (top, "box");
    ASSERT_NE (nullptr, box.Get());
    f.Paint (top);

    // Reads the current placement and changes nothing but the width, so position and height stay
    // as the skin gave them. What SetPosition writes to stderr is returned, and an empty string
    // means it went through without a report.
    const auto resize = [&] (double width) {
        PositionSpec position;
        SizeSpec size;
        box->GetPosition (0, position, size);
        size.abs = width;
        return CapturedStderrOf ([&] { box->SetPosition (0, position, size); });
    };
    // Within the largest surface: the surface takes the new extent, all of
    // it dirty, and the children are drawn into it again.
    EXPECT_EQ ("", resize (70.0));
    EXPECT_TRUE (box->IsUsingOffscreen());
    EXPECT_EQ (RectT<double> (0.0, 0.0, 70.0, 40.0), box->GetSurfaceExtent());
    f.renderer->lines.clear();
    f.Paint (top);
    // Two passes of the new size: one clears all 70 x 40 pixels, the other draws the children,
    // just as in a first paint.
    EXPECT_EQ ((std::vector<std::string> { "surface begin 70x40", "fill 0 0 70 40 #00000000 @0,0 clip 0,0,70,40 a1.00",
                                           "surface begin 70x40", "content a @5,5 clip 0,0,10,10 a1.00" }),
               Only (f.renderer->lines, { "surface begin", "fill 0 0 70 40 #00", "content a" }));

    // Beyond it: reported, and the children are drawn directly again.
    EXPECT_NE (std::string::npos,
               resize (90.0).find ("Needed offscreen surface size is larger than max size renderer supports.\n"
                                   "Offscreen rendering will be shut off for the control \"box\"\n"));
    EXPECT_FALSE (box->IsUsingOffscreen());
    EXPECT_EQ (RectT<double>(), box->GetSurfaceExtent());
    f.renderer->lines.clear();
    f.Paint (top);
    EXPECT_TRUE (Only (f.renderer->lines, { "surface", "blit" }).empty());
    EXPECT_EQ (1u, Only (f.renderer->lines, { "content a @5,5" }).size());
}

TEST (ControlOffscreen, DumpsAreWrittenOnlyUnderTheConfiguredDirectory)
{
    RenderFixture f (SurfacePage ("../../etc/x", 50));
    RCPtr<LControl> top = f.Load ("top");
    RCPtr<LControl> scroller = WithSurface (top, "../../etc/x");
    ASSERT_NE (nullptr, scroller.Get());
    // The list is shared by all contexts of the program, so names from earlier paints have to go
    // before counting.
    SizedContext::saved.clear();

    // Flags without a directory write nothing.
    scroller->SetDebugFlags (0x5, "");
    f.Paint (top);
    EXPECT_TRUE (SizedContext::saved.empty());

    scroller->SetDebugFlags (0x5, "/tmp/dumps");
    // Without something dirty the next paint would only copy the surface, and neither clearing nor
    // drawing children would run, leaving nothing to dump.
    scroller->Invalidate();
    // Read before painting, because the dumps carry the count as it stood when the paint began.
    const std::int32_t count = scroller->GetRenderCount();
    f.Paint (top);
    const std::string base = "/tmp/dumps/top_etcx__" + std::string (StringT::Format ("%06d", count).GetCString()) + "__";
    // The surface is saved before and after each of the two stages, clearing first. Together with
    // the case below, where 0x4 alone leaves two names, this shows that bit 0x1 stands for the
    // clearing stage.
    EXPECT_EQ ((std::vector<std::string> { base + "ClearDirtyRegions_0", base + "ClearDirtyRegions_2",
                                           base + "DrawChildren_0", base + "DrawChildren_1" }),
               SizedContext::saved);

    // Bit 0x4 alone dumps only around drawing the children.
    SizedContext::saved.clear();
    scroller->SetDebugFlags (0x4, "/tmp/dumps");
    scroller->Invalidate();
    f.Paint (top);
    ASSERT_EQ (2u, SizedContext::saved.size());
    EXPECT_NE (std::string::npos, SizedContext::saved[0].find ("__DrawChildren_0"));
    EXPECT_NE (std::string::npos, SizedContext::saved[1].find ("__DrawChildren_1"));
}

//==============================================================================
// An 8 x 8 bitmap for overlays.
RCPtr<LBitmap> OverlayBitmap() { return LBitmap::CreateSolid ({ 8, 8 }, Color::FromARGB (0xFF00FF00u)); }

TEST (ControlLookOperations, OverlayBitmapsReplaceOrCoverTheClientPart)
{
    RenderFixture f (Placed ("Test.Hooks", "top", "L2", 0, 0, 100, 40));
    RCPtr<LControl> top = f.Load ("top");
    ASSERT_NE (nullptr, top.Get());
    RCPtr<LBitmap> bitmap = OverlayBitmap();
    RgnLight taken;

    // On the active look: drawn instead of the client part, invalidated.
    EXPECT_EQ (KZ_OK, top->SetLookPartBitmap (bitmap, ResizeType::Stretch, 0, true));
    EXPECT_EQ (bitmap.Get(), top->GetLookOverlayBitmap (0).Get());
    EXPECT_EQ (nullptr, top->GetLookOverlayBitmap (1).Get());
    f.root->TakeInvalidRegion (taken);
    EXPECT_FALSE (taken.IsEmpty());
    f.Paint (top);
    EXPECT_EQ ((std::vector<std::string> { "bitmap 0 0 100 40 @0,0 clip 0,0,100,40 a1.00" }),
               Only (f.renderer->lines, { "fill", "bitmap" }));

    // Over the client part when it does not replace it.
    EXPECT_EQ (KZ_OK, top->SetLookPartBitmap (bitmap, ResizeType::Stretch, 0, false));
    f.renderer->lines.clear();
    f.Paint (top);
    EXPECT_EQ ((std::vector<std::string> { "fill 0 0 100 40 #FFFF0000 @0,0 clip 0,0,100,40 a1.00",
                                           "bitmap 0 0 100 40 @0,0 clip 0,0,100,40 a1.00" }),
               Only (f.renderer->lines, { "fill", "bitmap" }));

    // An inactive look changes without a repaint; removing what is not there
    // changes nothing.
    f.root->TakeInvalidRegion (taken);
    // Look 1 is not shown, so giving it a bitmap and taking it away again both count as changes,
    // yet the window has nothing to repaint.
    EXPECT_EQ (KZ_OK, top->SetLookPartBitmap (bitmap, ResizeType::Tile, 1, false));
    EXPECT_EQ (KZ_OK, top->SetLookPartBitmap (nullptr, ResizeType::Tile, 1, false));
    EXPECT_EQ (KZ_S_FALSE, top->SetLookPartBitmap (nullptr, ResizeType::Tile, 1, false));
    f.root->TakeInvalidRegion (taken);
    EXPECT_TRUE (taken.IsEmpty());
    EXPECT_EQ (nullptr, top->GetLookOverlayBitmap (1).Get());

    // An index out of range is reported and the active look takes it.
    std::string written = CapturedStderrOf ([&] {
        // Index 7 does not exist, so the active look 0 is used instead and loses its bitmap.
        EXPECT_EQ (KZ_OK, top->SetLookPartBitmap (nullptr, ResizeType::Stretch, 7, false));
    });
    EXPECT_NE (std::string::npos, written.find ("Assertion"));
    EXPECT_EQ (nullptr, top->GetLookOverlayBitmap (0).Get());
    EXPECT_EQ (nullptr, top->GetLookOverlayBitmap (-1).Get());

    // Every look at once, from the last; the active one repaints.
    EXPECT_EQ (KZ_OK, top->SetOverlayBitmapForAllLooks (bitmap, ResizeType::Stretch, true));
    EXPECT_EQ (bitmap.Get(), top->GetLookOverlayBitmap (0).Get());
    EXPECT_EQ (bitmap.Get(), top->GetLookOverlayBitmap (1).Get());
    f.root->TakeInvalidRegion (taken);
    EXPECT_FALSE (taken.IsEmpty());
    // A null bitmap removes the overlay from every look. The result is KZ_OK as long as something
    // was there to remove, and KZ_S_FALSE once all are empty.
    EXPECT_EQ (KZ_OK, top->SetOverlayBitmapForAllLooks (nullptr, ResizeType::Stretch, true));
    EXPECT_EQ (KZ_S_FALSE, top->SetOverlayBitmapForAllLooks (nullptr, ResizeType::Stretch, true));
    EXPECT_EQ (nullptr, top->GetLookOverlayBitmap (1).Get());

    // A control without looks has nothing to give the bitmap to.
    RCPtr<LControl> bare (new LControl (nullptr, "bare"));
    // With no look at all there is no active one to fall back on, so the call fails. The captured
    // text is dropped; capturing only keeps the report out of the test's output.
    CapturedStderrOf ([&] {
        EXPECT_EQ (KZ_E_FAIL, bare->SetLookPartBitmap (bitmap, ResizeType::Stretch, 0, true));
    });
}

TEST (ControlLookOperations, TextForegroundPartColoursTheText)
{
    RenderFixture f (Placed ("Test.Hooks", "top", "LTB", 0, 0, 100, 40));
    RCPtr<LControl> top = f.Load ("top");
    ASSERT_NE (nullptr, top.Get());
    top->SetText ("Hi");
    // Look 0's client part is red.
    RCPtr<LVisualPart> red = top->GetLook (0)->GetClientPart();
    EXPECT_EQ (KZ_OK, top->SetLookTextForegroundPart (red, 0));
    f.Paint (top);
    ASSERT_EQ (1u, Only (f.renderer->lines, { "text Hi" }).size());
    // The recorded line does not mention a text's colour, so the stored draw call is searched for
    // it. The pointer reaches into the renderer's list and is good only until the next paint.
    const DrawCall* text = nullptr;
    for (const DrawCall& d : f.renderer->draws)
        if (d.kind == "text")
            text = &d;
    ASSERT_NE (nullptr, text);
    EXPECT_EQ (0xFFFF0000u, text->color.GetARGB());

    std::string written = CapturedStderrOf ([&] {
        // The two refusals differ: a null part is an invalid argument, a look that does not exist
        // is a failure. Neither replaces the part set before, as the last check confirms.
        EXPECT_EQ (KZ_E_INVALIDARG, top->SetLookTextForegroundPart (nullptr, 0));
        EXPECT_EQ (KZ_E_FAIL, top->SetLookTextForegroundPart (red, 2));
    });
    EXPECT_NE (std::string::npos, written.find ("Assertion"));
    EXPECT_EQ (red.Get(), top->GetLook (0)->GetTextForegroundPart().Get());
}

TEST (ControlLookOperations, ClipRegionsLimitWhereLooksDraw)
{
    RenderFixture f (Placed ("Test.Hooks", "top", "L2", 0, 0, 100, 40));
    RCPtr<LControl> top = f.Load ("top");
    ASSERT_NE (nullptr, top.Get());
    // Both looks at full weight: look 1 would hide look 0 entirely if no clip region kept them
    // apart.
    top->SetLookWeight (1, false, 1.0f);
    RgnLight taken;
    RgnLight left;
    left.AddRect (RgnRect (0, 0, 30, 40));

    EXPECT_EQ (KZ_OK, top->SetLookClipRegion (0, left));
    // Look 1 receives the control's area less the region of look 0: columns 0 to 30 are taken
    // away, leaving 30,0,70,40 as x, y, width and height. Look 0's region has to be set first.
    EXPECT_EQ (KZ_OK, top->SetLookClipRegionExcluding (1, 0));
    f.root->TakeInvalidRegion (taken);
    EXPECT_FALSE (taken.IsEmpty());
    f.Paint (top);
    // The fills still span the whole 100 x 40; a clip region limits what is shown and does not
    // resize the part.
    EXPECT_EQ ((std::vector<std::string> { "fill 0 0 100 40 #FFFF0000 @0,0 clip 0,0,30,40 a1.00",
                                           "fill 0 0 100 40 #FF0000FF @0,0 clip 30,0,70,40 a1.00" }),
               Only (f.renderer->lines, { "fill" }));

    // Clearing one, then all, draws the looks whole again.
    EXPECT_EQ (KZ_OK, top->ClearLookClipRegion (0));
    // The region is already gone, so a second clearing changes nothing and says so.
    EXPECT_EQ (KZ_S_FALSE, top->ClearLookClipRegion (0));
    top->ClearLookClipRegions();
    EXPECT_TRUE (top->GetLook (1)->GetClipRegion().IsEmpty());
    f.renderer->lines.clear();
    f.Paint (top);
    EXPECT_EQ ((std::vector<std::string> { "fill 0 0 100 40 #FFFF0000 @0,0 clip 0,0,100,40 a1.00",
                                           "fill 0 0 100 40 #FF0000FF @0,0 clip 0,0,100,40 a1.00" }),
               Only (f.renderer->lines, { "fill" }));

    // Missing looks are refused.
    std::string written = CapturedStderrOf ([&] {
        // Only looks 0 and 1 exist. The third call names a valid look to change but a missing one
        // to exclude, and that is refused as well.
        EXPECT_EQ (KZ_E_INVALIDARG, top->SetLookClipRegion (2, left));
        EXPECT_EQ (KZ_E_INVALIDARG, top->ClearLookClipRegion (-1));
        EXPECT_EQ (KZ_E_INVALIDARG, top->SetLookClipRegionExcluding (0, 5));
    });
    EXPECT_EQ (3, [&] {
        int n = 0;
        // Moving one character past each hit lets the next search go on behind it; without that
        // step find would return the same place for ever. Three refused calls must leave exactly
        // three reports.
        for (std::size_t at = 0; (at = written.find ("Assertion", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }());
}

} // namespace

} // namespace control_render_test

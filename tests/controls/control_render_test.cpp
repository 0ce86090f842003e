// Drawing a control tree through a recording renderer: the order of looks,
// hooks, texts and children, the deferred list, invalidation towards the root
// window and the offscreen surface's limits and dump names.
#include "FakeOSWindow.h"
#include "ControlSkinHelpers.h"
#include "FakeMeasurer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KZ;
using namespace KZTest;

namespace
{

// Logs its drawing hooks into the recording renderer.
class LHookPanel : public LPanel
{
public:
    LHookPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}
    KZRESULT RenderContent (const RCPtr<LRenderer>& renderer) override { return Log (renderer, "content"); }
    KZRESULT RenderOverlay (const RCPtr<LRenderer>& renderer) override { return Log (renderer, "overlay"); }

private:
    KZRESULT Log (const RCPtr<LRenderer>& renderer, const char* what)
    {
        RecordingRenderer* recorder = dynamic_cast<RecordingRenderer*> (renderer.Get());
        if (recorder != nullptr)
            recorder->lines.push_back (std::string (what) + " " + GetName().GetCString() + recorder->Where());
        return KZ_OK;
    }
};

// The draws that begin with one of the prefixes, in order.
std::vector<std::string> Only (const std::vector<std::string>& draws, std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> out;
    for (const std::string& d : draws)
        for (const char* p : prefixes)
            if (d.compare (0, std::string (p).size(), p) == 0)
                out.push_back (d);
    return out;
}

class RenderFixture
{
public:
    explicit RenderFixture (const std::string& topLevel)
        : controls (ColourSkinOf (topLevel, "FontName=\"DejaVu Sans\" FontSize=\"10\""))
    {
        controls.services.factory->RegisterClass ("Test.Hooks", &ControlCreator<LHookPanel>);
        FrameworkApp::AddRootWindow (root);
    }
    ~RenderFixture()
    {
        root->SetRootControl (nullptr);
        FrameworkApp::RemoveRootWindow (root.Get());
    }

    RCPtr<LControl> Load (const char* name)
    {
        RCPtr<LControl> control = controls.Create (name);
        root->SetRootControl (control);
        RgnLight taken;
        root->TakeInvalidRegion (taken);
        return control;
    }

    // Renders the whole window: the tree, then the deferred list.
    void Paint (const RCPtr<LControl>& top, const RgnRect& area = RgnRect (0, 0, 100, 40))
    {
        RgnLight region;
        region.AddRect (area);
        RCPtr<LRenderContextInfo> context;
        renderer->CreateRenderContext (RectT<long> (0, 0, 200, 100), nullptr, false, context);
        renderer->RenderStart (context);
        deferred.RemoveAll();
        result = top->Render (RCPtr<LRenderer> (renderer), region, deferred, false);
        for (std::uint32_t i = 0; i < deferred.GetCount(); ++i)
        {
            RCPtr<LControl> late = deferred.GetAt (i);
            late->Render (RCPtr<LRenderer> (renderer), region, deferred, true);
        }
        renderer->RenderFinish (context);
    }

    ControlFixture controls;
    RCPtr<FakeMeasurer> renderer { new FakeMeasurer };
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
    top->SetLookWeight (1, false, 0.5f);

    f.Paint (top);
    EXPECT_EQ (KZ_OK, f.result);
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
    EXPECT_EQ (1, top->GetRenderCount());
    EXPECT_EQ (2, top->FindChild ("child")->GetRenderCount());
}

TEST (ControlRender, OnlyMeetingUpdateRectanglesRunTheHooks)
{
    RenderFixture f (Placed ("Test.Hooks", "top", "L1", 0, 0, 100, 40, "",
                             Placed ("Test.Hooks", "child", "L1", 50, 0, 10, 10)));
    RCPtr<LControl> top = f.Load ("top");
    f.Paint (top, RgnRect (0, 0, 20, 20));
    EXPECT_EQ ((std::vector<std::string> { "content top @0,0 clip 0,0,20,20 a1.00",
                                           "overlay top @0,0 clip 0,0,20,20 a1.00" }),
               Only (f.renderer->lines, { "content", "overlay" }));
    EXPECT_TRUE (Only (f.renderer->lines, { "content child", "fill" }).size() == 1) << "only the top's part";
}

TEST (ControlRender, OutsideDrawingChildrenAreDeferredEvenUnderAClippedAwayParent)
{
    RenderFixture f (Placed (
        "Test.Hooks", "top", "L1", 0, 0, 100, 40, "",
        Placed ("Test.Hooks", "free", "L2", 90, 30, 30, 30, "ClipToParent=\"False\"")
            + Placed ("Test.Hooks", "away", "L1", 150, 0, 20, 20, "",
                      Placed ("Test.Hooks", "escaped", "L1", -100, 10, 10, 10, "ClipToParent=\"False\""))));
    RCPtr<LControl> top = f.Load ("top");
    ASSERT_NE (nullptr, top.Get());
    EXPECT_EQ (2, top->GetOutsideDrawingCount());
    f.Paint (top);
    ASSERT_EQ (2u, f.deferred.GetCount());
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < f.deferred.GetCount(); ++i)
        names.push_back (f.deferred.GetAt (i)->GetName().GetCString());
    std::sort (names.begin(), names.end());
    EXPECT_EQ ((std::vector<std::string> { "escaped", "free" }), names);
    // Drawn once each, in the deferred pass, beyond the parent's edge.
    EXPECT_EQ (1, top->FindChild ("free")->GetRenderCount());
    EXPECT_EQ (0, top->FindChild ("away")->GetRenderCount());
    EXPECT_EQ (1, top->FindChild ("away")->FindChild ("escaped")->GetRenderCount());
    EXPECT_EQ (1u, Only (f.renderer->lines, { "content free @90,30 clip 0,0,10,10" }).size());

    // The wrong pass is refused.
    std::string written = CapturedStderrOf ([&] {
        RCPtr<LRenderContextInfo> context;
        f.renderer->CreateRenderContext (RectT<long> (0, 0, 200, 100), nullptr, false, context);
        f.renderer->RenderStart (context);
        RgnLight region;
        RCPtrArray<LControl> list;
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
    EXPECT_EQ (0u, f.deferred.GetCount());
    EXPECT_TRUE (Only (f.renderer->lines, { "content hidden", "content free" }).empty());
}

//==============================================================================
TEST (ControlInvalidation, ReachesTheWindowClippedAndStopsAtHiddenAncestors)
{
    RenderFixture f (Placed ("Framework.Panel", "top", "L1", 0, 0, 100, 40, "",
                             Placed ("Framework.Panel", "child", "L1", 90, 30, 30, 30)
                                 + Placed ("Framework.Panel", "hidden", "L1", 0, 0, 50, 20, "IsVisible=\"False\"",
                                           Placed ("Framework.Panel", "inner", "L1", 1, 1, 5, 5))));
    RCPtr<LControl> top = f.Load ("top");
    RCPtr<LControl> child = top->FindChild ("child");
    RgnLight taken;
    // The window clips what reaches it: made larger than the page here, so
    // that only the parent limits the rectangle.
    f.window.width = 200;
    f.window.height = 100;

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
    EXPECT_EQ (KZ_S_FALSE, inner->InvalidateRect (RectT<double> (0.0, 0.0, 5.0, 5.0), true));
    f.root->TakeInvalidRegion (taken);
    EXPECT_TRUE (taken.IsEmpty());

    // Wholly outside the parent: nothing.
    EXPECT_EQ (KZ_S_FALSE, child->InvalidateRect (RectT<double> (20.0, 20.0, 5.0, 5.0), true));
    // Without a window nothing is reached, but something was to be repainted.
    RCPtr<LControl> loose = f.controls.Create ("top");
    EXPECT_EQ (KZ_OK, loose->InvalidateRect (RectT<double> (0.0, 0.0, 5.0, 5.0), true));
}

//==============================================================================
// Offscreen surfaces of a chosen largest size.
class SizedContext : public PlainContext
{
public:
    SizedContext (const RectT<long>& bounds, long largest) : PlainContext (bounds), mLargest (largest) {}
    void GetMaxSurfaceSize (SizeT<long>& out) const override { out = SizeT<long> (mLargest, mLargest); }
    KZRESULT SaveToFile (const StringT& name) override
    {
        saved.push_back (name.GetCString());
        return KZ_OK;
    }
    static std::vector<std::string> saved;

private:
    long mLargest;
};
std::vector<std::string> SizedContext::saved;

class SurfaceRenderer : public FakeMeasurer
{
public:
    long largest = 4096;
    KZRESULT CreateRenderContext (const RectT<long>& bounds, void*, bool, RCPtr<LRenderContextInfo>& out) override
    {
        out = new SizedContext (bounds, largest);
        return KZ_OK;
    }
};

TEST (ControlOffscreen, RefusedBeyondTheLargestSurface)
{
    ControlFixture controls (ColourSkinOf (Placed ("Test.Plain", "top", "L1", 0, 0, 100, 40)));
    controls.services.factory->RegisterClass ("Test.Plain", &ControlCreator<LControl>);
    RCPtr<SurfaceRenderer> renderer (new SurfaceRenderer);
    renderer->largest = 64;
    FakeOSWindow window (100, 40);
    RCPtr<LRootWindow> root (new LRootWindow (RCPtr<LRenderer> (renderer), &window));
    RCPtr<LControl> top = controls.Create ("top");
    root->SetRootControl (top);

    EXPECT_EQ (KZ_E_FAIL, top->SetUseOffscreen (true));
    EXPECT_FALSE (top->IsUsingOffscreen());

    renderer->largest = 4096;
    EXPECT_EQ (KZ_OK, top->SetUseOffscreen (true));
    EXPECT_TRUE (top->IsUsingOffscreen());
    EXPECT_EQ (RectT<double> (0.0, 0.0, 100.0, 40.0), top->GetSurfaceExtent());
    EXPECT_EQ (KZ_S_FALSE, top->SetUseOffscreen (true));
    EXPECT_EQ (KZ_OK, top->SetUseOffscreen (false));
    EXPECT_FALSE (top->IsUsingOffscreen());
    root->SetRootControl (nullptr);
}

TEST (ControlOffscreen, DumpNamesStayInsideTheConfiguredDirectory)
{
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
    EXPECT_TRUE (child->HasDebugFlag (0x4));
    child->ClearDebugFlags();
    EXPECT_FALSE (child->HasDebugFlag (0x5));
}

} // namespace

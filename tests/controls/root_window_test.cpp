/*
 * Drives an LRootWindow over a FakeOSWindow that records repaint requests, cursor and focus
 * requests, and over probe controls that write what happens to them into the shared InputLog. Most
 * tests describe a page as text, load it through an InputFixture, send pointer input, then compare
 * the log, the fake window's fields and the root window's own focus, capture and hover. Because
 * the log is shared, tests clear it just before the step they measure. Where a press has to end
 * without a release reaching the controls, the fake window's button state is set by hand.
 */
#include "InputTestHelpers.h"

#include "Controls/FileDropper.h"
#include "RecordingRenderer.h"

#include <gtest/gtest.h>

#include <climits>

namespace root_window_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// Copies the region's linked list in list order, so a comparison also checks how many rectangles
// were recorded. An empty region gives an empty vector.
std::vector<RgnRect> RectsOf (const RgnLight& region)
{
    std::vector<RgnRect> rects;
    for (const RgnNode* n = region.GetFirst(); n != nullptr; n = n->next)
        rects.push_back (n->rect);
    return rects;
}

Log RenderEntries()
{
    Log renders;
    // Asking rfind to search from position 0 makes this a prefix test: an entry with "render"
    // further along does not count.
    for (const std::string& entry : InputLog())
        if (entry.rfind ("render", 0) == 0)
            renders.push_back (entry);
    return renders;
}

} // namespace

// Input rectangles are x, y, width, height, recorded ones left, top, right, bottom, and the fake
// window is 300 x 200. So { 290, 190, 50, 50 } would end at 340, 240 and is cut to 300, 200. The
// last two cases probe 32-bit edges: INT32_MAX - 5 plus 10 does not fit in 32 bits, and INT32_MIN
// plus INT32_MAX is -1, which ends left of the window. Neither may leave a rectangle behind.
TEST (RootWindowInvalidation, RectanglesAreClippedToTheWindowBeforeTheyAreRecorded)
{
    const struct
    {
        RectT<std::int32_t> rect;
        std::vector<RgnRect> recorded;
    } cases[] = {
        { { -10, -10, 20, 20 }, { RgnRect (0, 0, 10, 10) } },
        { { 290, 190, 50, 50 }, { RgnRect (290, 190, 300, 200) } },
        { { 400, 10, 5, 5 }, {} },
        { { 10, 10, 0, 5 }, {} },
        { { INT32_MAX - 5, 0, 10, 10 }, {} },
        { { INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX }, {} },
    };
    for (const auto& c : cases)
    {
        FakeOSWindow window;
        RCPtr<LRootWindow> root (new LRootWindow (nullptr, &window));
        root->InvalidateRect (c.rect);
        RgnLight region;
        root->TakeInvalidRegion (region);
        EXPECT_EQ (c.recorded, RectsOf (region)) << c.rect.x << "," << c.rect.y;
        // A rectangle clipped to nothing must not reach the OS window either. The assertion also
        // guards the index into repaints below.
        ASSERT_EQ (c.recorded.size(), window.repaints.size()) << c.rect.x << "," << c.rect.y;
        if (! c.recorded.empty())
        {
            // The OS window is told x, y, width, height again, so the edges are turned back into a
            // size before comparing.
            const RgnRect& r = c.recorded[0];
            EXPECT_EQ (RectT<long> (r.left, r.top, r.right - r.left, r.bottom - r.top), window.repaints[0]);
        }
        // Taken once: the next paint has nothing to do.
        root->TakeInvalidRegion (region);
        // The region passed in still holds the rectangle from the first call, so this also shows
        // that taking replaces the old content instead of adding to it.
        EXPECT_EQ (nullptr, region.GetFirst());
    }
}

// With no OS window the root window falls back to 1024 x 768 and is not full screen. With one, its
// answers come from that window.
TEST (RootWindowGeometry, SizeAndPlaceComeFromTheOSWindow)
{
    RCPtr<LRootWindow> offScreen (new LRootWindow (nullptr, nullptr));
    EXPECT_EQ (SizeT<long> (1024, 768), offScreen->GetSize());
    EXPECT_FALSE (offScreen->IsFullScreen());

    FakeOSWindow window;
    RCPtr<LRootWindow> root (new LRootWindow (nullptr, &window));
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    root->GetBounds (x, y, width, height);
    EXPECT_EQ ((std::vector<std::int32_t> { 100, 50, 300, 200 }), (std::vector<std::int32_t> { x, y, width, height }));
    // Changed after the root window was built, so the expectations below fail if size or
    // full-screen state was cached at construction.
    window.width = 640;
    window.fullScreen = true;
    EXPECT_EQ (SizeT<long> (640, 200), root->GetSize());
    EXPECT_TRUE (root->IsFullScreen());
    // Window position plus local point: 100 + 5 and 50 + 7.
    EXPECT_EQ (PointT<long> (105, 57), root->WindowToScreen (PointT<long> (5, 7)));

    SizeT<long> proposal (0, -4);
    // No root control is loaded, so just the floor of one pixel per side applies. The return value
    // tells whether the proposal was altered, hence 1 for the first call and 0 once it already
    // fits.
    EXPECT_EQ (1, root->ConstrainWindowSize (proposal));
    EXPECT_EQ (SizeT<long> (1, 1), proposal);
    EXPECT_EQ (0, root->ConstrainWindowSize (proposal));
}

// The root control asks for a width of at least 200 and a height of at most 150. From 0 x 0 the
// width rises to 200 by that limit, while the height, which has no minimum here, rises to the
// general floor of 1.
TEST (RootWindowGeometry, AProposedSizeKeepsWithinTheRootControlsLimits)
{
    InputFixture page (Sub ("Test.Probe", "top", "XMinSizeAbs=\"200\" YMaxSizeAbs=\"150\""));
    page.Load();
    const struct
    {
        SizeT<long> proposal, result;
        int changed;
    } cases[] = {
        { { 100, 300 }, { 200, 150 }, 1 },
        { { 250, 100 }, { 250, 100 }, 0 },
        { { 0, 0 }, { 200, 1 }, 1 },
    };
    for (const auto& c : cases)
    {
        SizeT<long> size = c.proposal;
        EXPECT_EQ (c.changed, page.root->ConstrainWindowSize (size)) << c.proposal.width << "x" << c.proposal.height;
        EXPECT_EQ (c.result, size) << c.proposal.width << "x" << c.proposal.height;
    }
}

// Controls with ClipToParent off are painted by Z_Order first: "low" has 0 and comes first though
// it is declared last. "p" and "q" share 1, and the nested "p" precedes "q" although "q" stands
// earlier on the page.
TEST (RootWindowPaint, OutsideDrawnControlsPaintByZOrderThenInCollectionOrderWhereHitTestingFindsThem)
{
    const std::string outside = "ClipToParent=\"false\" Z_Order=\"1\"";
    InputFixture page (Page (Box ("q", 200, 10, 10, 10, outside)
                             + Box ("inside", 20, 30, 100, 100, "", Box ("p", 5, 6, 10, 10, outside), "Framework.Panel")
                             + Box ("low", 250, 10, 10, 10, "ClipToParent=\"false\" Z_Order=\"0\"")));
    RCPtr<RecordingRenderer> renderer (new RecordingRenderer());
    // Replaces the fixture's root window with one that draws through the recording renderer,
    // keeping the same fake OS window. The page must then be loaded into this new root.
    page.root = new LRootWindow (RCPtr<LRenderer> (renderer), &page.window);
    RCPtr<LRootWindow> root = page.root;
    ASSERT_EQ (KZ_OK, root->LoadControl ("top"));
    // Moves the content of "inside" up by 4, so "p" belongs at 20 + 5, 30 + 6 - 4, which is 25,
    // 32. Painting and hit testing must both take the scroll offset into account.
    root->GetRootControl()->FindChild ("inside")->SetScrollOffset (PointT<double> (0.0, 4.0));
    RCPtr<LRenderContextInfo> context;
    renderer->CreateRenderContext (RectT<long> (0, 0, 300, 200), nullptr, true, context);
    ASSERT_EQ (KZ_OK, renderer->RenderStart (context));

    RgnLight region;
    region.AddRect (RgnRect (0, 0, 300, 200));
    InputLog().clear();
    root->Paint (region);
    EXPECT_EQ ((Log { "render low at 250,10", "render p at 25,32", "render q at 200,10" }), RenderEntries());
    // Paint has to pop as many render states as it pushed; a leftover state would look like a
    // paint still under way.
    EXPECT_EQ (0, renderer->GetStateDepth());
    // Where the pointer finds it.
    PointT<std::int32_t> local;
    EXPECT_EQ ("p", root->FindControlAt (PointT<std::int32_t> (26, 33), false, &local)->GetName());
    EXPECT_EQ (PointT<std::int32_t> (1, 1), local);

    // Another paint under way: only a whole repaint is asked for.
    InputLog().clear();
    // A pushed state makes the depth nonzero, which is how Paint is shown that another paint is in
    // progress.
    renderer->PushRenderState();
    const int before = page.window.invalidateAllCount;
    root->Paint (region);
    EXPECT_EQ (Log {}, RenderEntries());
    EXPECT_EQ (before + 1, page.window.invalidateAllCount);
    renderer->PopRenderState();
    renderer->RenderFinish (context);
}

// The two pages define different hot keys in string tables named after them, so the swap of the
// root control can be seen in the key map too: F6 must stop working and F5 must start.
TEST (RootWindowRootControl, ReplacingItForgetsFocusCaptureAndHoverBeforeTheOldOneIsDetached)
{
    const std::string strings = "<S><StringTable ID=\"KZTest|top\"><String ID=\"GHK.NID_OLD\"><Locale LCID=\"9\">VKEY_F6"
                                "</Locale></String></StringTable><StringTable ID=\"KZTest|second\"><String ID=\"GHK.NID_NEW\">"
                                "<Locale LCID=\"9\">VKEY_F5</Locale></String></StringTable></S>";
    InputFixture page (Sub ("Test.Probe", "top", "", Box ("child", 10, 10, 50, 50)) + Sub ("Test.Probe", "second"), strings);
    RCPtr<LControl> top = page.Load();
    ASSERT_NE (nullptr, top.Get());
    EXPECT_EQ ("NID_OLD", page.root->GetHotKeys()->FindActionForKey (KeyCode::VirtualKey (VKEY_F6)));
    page.Move (20, 20);
    page.Press (20, 20);
    // These three checks make sure there is focus, capture and hover to forget; without them the
    // zeros logged below would prove nothing.
    ASSERT_NE (nullptr, page.root->GetFocusedControl().Get());
    ASSERT_NE (nullptr, page.root->GetCaptureControl().Get());
    ASSERT_NE (nullptr, page.root->GetHoverControl().Get());
    InputLog().clear();

    // Clears the button without sending a release, so the capture is still held when the page is
    // replaced.
    page.window.buttons = 0;
    ASSERT_EQ (KZ_OK, page.root->LoadControl ("second"));
    // The probe writes this entry while it is being detached, so the zeros show the order: the
    // window dropped its references before the old control was told.
    EXPECT_EQ ((Log { "detach focus=0 capture=0 hover=0" }), InputLog());
    EXPECT_EQ (nullptr, top->GetRootWindow().Get());
    EXPECT_TRUE (page.root->GetHotKeys()->FindActionForKey (KeyCode::VirtualKey (VKEY_F6)).IsEmpty());
    EXPECT_EQ ("NID_NEW", page.root->GetHotKeys()->FindActionForKey (KeyCode::VirtualKey (VKEY_F5)));
    RCPtr<LControl> second = page.root->GetRootControl();
    // The new root control is stretched to the window's 300 x 200, and the last repaint request
    // covers that whole area.
    EXPECT_EQ (RectT<double> (0, 0, 300, 200), second->GetRect());
    EXPECT_EQ ("second", page.Focused());
    EXPECT_GT (page.window.repaints.size(), 0u);
    EXPECT_EQ (RectT<long> (0, 0, 300, 200), page.window.repaints.back());

    // Without the keyboard focus the window asks for it instead.
    page.window.keyboardFocus = false;
    ASSERT_EQ (KZ_OK, page.root->LoadControl ("top"));
    EXPECT_EQ ("none", page.Focused());
    EXPECT_EQ (1, page.window.focusRequests);
}

// A window forgets its capture when it lets its root control go (a box whose
// window closes under the finger, a page replaced), and the pressed control
// learns of it only when it releases: from a window that no longer holds it
// for that control, its release is no fault and takes nothing from the
// control that holds the capture now.
TEST (RootWindowCapture, AReleaseTheWindowNoLongerHoldsIsNoFaultAndLeavesTheCurrentCaptureAlone)
{
    // "z" lies on the second page where "x" lies on the first, so the same tap point serves both
    // pages.
    const std::string page = Sub ("Test.Probe", "top", "", Box ("x", 10, 10, 50, 50) + Box ("y", 100, 10, 50, 50))
                             + Sub ("Test.Probe", "second", "", Box ("z", 10, 10, 50, 50));

    {
        SCOPED_TRACE ("the pressed root control of a window that lets it go");
        InputFixture fixture (page);
        RCPtr<LControl> top = fixture.Load();
        ASSERT_NE (nullptr, top.Get());
        // This point misses "x" and "y", which end at y 60, so the press lands on the root control
        // itself.
        fixture.Press (200, 150);
        ASSERT_EQ (top, fixture.root->GetCaptureControl());
        // A fault would be reported on stderr, so an empty capture is the check that letting go of
        // a pressed control raises none.
        std::string reports = CapturedStderrOf ([&] { fixture.root->SetRootControl (nullptr); });
        EXPECT_EQ ("", reports);
        EXPECT_FALSE (top->IsCaptured());
        EXPECT_EQ (nullptr, top->GetRootWindow().Get());

        // Replaced while pressed, then a tap on the new page.
        fixture.window.buttons = 0;
        ASSERT_EQ (KZ_OK, fixture.root->SetRootControl (top));
        fixture.Press (200, 150);
        reports = CapturedStderrOf ([&] {
            ASSERT_EQ (KZ_OK, fixture.root->LoadControl ("second"));
            // Cleared after the load, so the log holds just the tap on the new page.
            InputLog().clear();
            fixture.window.buttons = 0;
            fixture.Press (20, 20);
            fixture.Release (20, 20);
        });
        EXPECT_EQ ("", reports);
        EXPECT_FALSE (top->IsCaptured());
        EXPECT_EQ ((Log { "z down double=0", "z up double=0", "z clicked captured=0" }), InputLog());
    }
    {
        SCOPED_TRACE ("a control whose capture went to another");
        InputFixture fixture (page);
        RCPtr<LControl> top = fixture.Load();
        RCPtr<LInputProbe> x = fixture.Probe ("x");
        RCPtr<LInputProbe> y = fixture.Probe ("y");
        ASSERT_NE (nullptr, x.Get());
        ASSERT_NE (nullptr, y.Get());
        // x is pressed as its window lets the page go; shown again, the page
        // takes a press on y while x still counts itself captured.
        fixture.Press (20, 20);
        fixture.window.buttons = 0;
        ASSERT_EQ (KZ_OK, fixture.root->SetRootControl (nullptr));
        ASSERT_EQ (KZ_OK, fixture.root->SetRootControl (top));
        top->SetVisible (true);
        // The case depends on this stale state: "x" believes it is captured although the window
        // has forgotten it.
        ASSERT_TRUE (x->IsCaptured());
        fixture.Press (120, 20);
        ASSERT_EQ (RCPtr<LControl> (y), fixture.root->GetCaptureControl());

        InputLog().clear();
        const std::string reports = CapturedStderrOf ([&] {
            // x leaves the page, giving up the capture it thinks it has.
            x->Detach();
            fixture.Release (120, 20);
        });
        EXPECT_EQ ("", reports);
        EXPECT_FALSE (x->IsCaptured());
        // "y" still gets its release and click, so the late release by "x" did not take the
        // capture from it.
        EXPECT_EQ ((Log { "y up double=0", "y clicked captured=0" }), InputLog());
        EXPECT_FALSE (y->IsCaptured());
        EXPECT_EQ (nullptr, fixture.root->GetCaptureControl().Get());
    }
}

// The cursor shown before the pointer entered must come back on leaving, even when the control's
// own cursor changed in between.
TEST (RootWindowCursor, AControlsCursorShowsWhileThePointerIsOverItAndTheOldOneReturns)
{
    const CursorHandle arrow = FakeApplicationServices::CursorFor ("UI_CURSOR_ARROW");
    const CursorHandle hand = FakeApplicationServices::CursorFor ("UI_CURSOR_HAND");
    const CursorHandle wait = FakeApplicationServices::CursorFor ("UI_CURSOR_WAIT");
    InputFixture page (Page (Box ("b", 10, 10, 50, 50)));
    page.Load();
    RCPtr<LInputProbe> b = page.Probe ("b");
    b->SetCursor (hand);
    page.Move (100, 100);
    page.window.cursor = arrow;
    page.Move (20, 20);
    EXPECT_EQ (hand, page.window.cursor);
    page.Move (100, 100);
    EXPECT_EQ (arrow, page.window.cursor);
    // Changed while the pointer is over it: shown at once.
    page.Move (20, 20);
    b->SetCursor (wait);
    EXPECT_EQ (wait, page.window.cursor);
    page.Move (100, 100);
    EXPECT_EQ (arrow, page.window.cursor);
    // The root window shows the application's arrow for none.
    page.root->SetCursor (hand);
    // SetCursor returns the cursor it replaces, here the hand set one line earlier.
    EXPECT_EQ (hand, page.root->SetCursor (CursorHandle()));
    EXPECT_EQ (arrow, page.window.cursor);
}

// Runs once releasing where it was pressed and once over a control that accepts drops. Both runs
// must end with the token hidden at once and removed on the next tick.
TEST (FileDropper, APressAndReleaseInPlaceRunsAWholeDragAndTheTokenIsGoneAfterTheNextTick)
{
    for (bool onTarget : { false, true })
    {
        InputFixture page (Page (Box ("target", 0, 100, 300, 100, "", ParamList (CreateParam ("DROP_TARGET", "true")))
                                 + Box ("d", 10, 10, 20, 20, "", "", LFileDropper::kClassName)));
        // Registered before Load, because the page names this class and its control is created
        // while loading.
        page.app.services.factory->RegisterClass (LFileDropper::kClassName, &ControlCreator<LFileDropper>);
        RCPtr<LControl> top = page.Load();
        RCPtr<LControl> d = top->FindChild ("d");
        ASSERT_NE (nullptr, d.Get());
        ASSERT_EQ ("target", page.Focused());
        page.Move (15, 15);
        page.Press (15, 15);
        EXPECT_EQ (1, d->GetDragMode());
        EXPECT_EQ (0, d->GetDragThreshold());
        // Of the two bits in the mask 0x90, 0x80 must be set and 0x10 clear.
        EXPECT_EQ (0x80u, d->ComputeConditions() & 0x90); // dragging from the press on
        EXPECT_FALSE (d->HasFocus());
        if (onTarget)
        {
            page.Move (50, 150);
            // The pointer went from 15, 15 to 50, 150, a move of 35, 135, and the control at 10,
            // 10 follows by the same amount.
            EXPECT_EQ (RectT<double> (45, 145, 20, 20), d->GetRect());
            EXPECT_EQ (FakeApplicationServices::CursorFor ("UI_CURSOR_DROP_MOVE"), page.window.cursor);
        }
        page.Release (onTarget ? 50 : 15, onTarget ? 150 : 15);
        EXPECT_FALSE (d->IsVisible());
        EXPECT_EQ (FakeApplicationServices::CursorFor ("UI_CURSOR_ARROW"), page.window.cursor);
        Log drops;
        for (const std::string& entry : InputLog())
            if (entry.rfind ("enter", 0) == 0 || entry.rfind ("drop", 0) == 0 || entry.rfind ("leave", 0) == 0)
                drops.push_back (entry);
        EXPECT_EQ ((onTarget ? Log { "enter d", "drop d", "leave d" } : Log {}), drops);
        // Hidden but still a child: removal waits for the tick, so the control is not taken out of
        // the tree during its own release handling.
        EXPECT_EQ (d.Get(), top->FindChild ("d").Get());
        page.Tick();
        EXPECT_EQ (nullptr, top->FindChild ("d").Get()) << onTarget;
        // The local reference keeps the control alive after its removal, so its missing parent can
        // still be checked.
        EXPECT_EQ (nullptr, d->GetParent().Get());
        EXPECT_EQ ("target", page.Focused());
    }
}

} // namespace root_window_test

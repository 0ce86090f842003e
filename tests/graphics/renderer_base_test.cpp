/*
 * Checks the pass stack, clip and origin arithmetic, stencils, opacity and scoped pushes that the
 * base renderer keeps on behalf of a concrete one. The tests drive a RecordingRenderer, whose
 * calls list shows the clip and origin changes that reach the implementation. State can be pushed
 * only between RenderStart and RenderFinish, passes may nest, and a successful push needs its own
 * pop. Misuse takes two forms: some calls throw with a message, others write to stderr and leave
 * the state as it was, so several tests capture stderr around the step they examine.
 */
#include "RecordingRenderer.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace KZ;
using KZTest::PlainContext;
using KZTest::RecordingRenderer;

namespace
{
bool Contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

// Google Test builds a new fixture for every test, so no pass, pushed state or recorded call
// carries over from one test to the next.
struct RendererFixture : testing::Test
{
    RCPtr<RecordingRenderer> renderer { new RecordingRenderer };
    RCPtr<LRenderContextInfo> context { new PlainContext };

    // ScopedPushClip is given a base class pointer, so this converts the handle. The temporary it
    // returns holds a reference only until the end of the full expression, which the reference
    // count check further down relies on.
    RCPtr<LRenderer> AsRenderer() { return RCPtr<LRenderer> (renderer); }
};

TEST_F (RendererFixture, ReentryAndMismatchThrowAndKeepTheStack)
{
    testing::internal::CaptureStderr();
    EXPECT_TRUE (Contains (KZTest::ExceptionTextOf ([&] { renderer->RenderStart (nullptr); }), "Runtime Error : Render context is NULL : "));
    EXPECT_EQ (0u, renderer->GetContextCount());

    // The same context may not be started twice while it is still on the stack. The refused second
    // start must leave the count at 1, or the single finish below would not empty the stack.
    EXPECT_EQ (KZ_OK, renderer->RenderStart (context));
    EXPECT_TRUE (Contains (KZTest::ExceptionTextOf ([&] { renderer->RenderStart (context); }), "Render context reentered."));
    EXPECT_EQ (1u, renderer->GetContextCount());

    // A different context nests without complaint. Finishing the outer one first throws and pops
    // nothing, so the count stays at 2 and the passes can still be closed in the right order,
    // inner before outer.
    RCPtr<LRenderContextInfo> inner (new PlainContext);
    EXPECT_EQ (KZ_OK, renderer->RenderStart (inner));
    EXPECT_TRUE (Contains (KZTest::ExceptionTextOf ([&] { renderer->RenderFinish (context); }),
                           "Runtime Error : RenderFinish context does not match RenderStart context : "));
    EXPECT_EQ (2u, renderer->GetContextCount());
    EXPECT_EQ (KZ_OK, renderer->RenderFinish (inner));
    EXPECT_EQ (KZ_OK, renderer->RenderFinish (context));
    EXPECT_EQ (0u, renderer->GetContextCount());

    // Finishing with nothing started only reports.
    EXPECT_LT (renderer->RenderFinish (context), 0);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE (Contains (written, "Renderer.cpp"));
}

struct ClipCase
{
    const char* name;
    RectT<double> bounds;
    RectT<double> clip;
    bool relative;
    PointT<double> origin;     // after the push
    RectT<double> storedClip;  // relative to that origin
};

TEST_F (RendererFixture, PushClipRoundsTheOriginAndSnapsTheClip)
{
    // Two roundings are at work. The origin rounds halves away from zero (20.5 to 21, -2.5 to -3),
    // while clip edges round halves down (20.5 to 20, 2.5 to 2, -0.5 to -1). In the second case
    // the top edge is therefore stored as 20 - 21 = -1. A negative size is first turned round: x
    // 50 with width -20 covers 30 to 50, and bounds ending at 40 cut that to width 10 in the
    // relative case. The hair below 1 catches a snap that truncates, which would give 0.
    const ClipCase cases[] = {
        { "negative width, absolute", { 0, 0, 100, 100 }, { 50, 0, -20, 10 }, false, { 0, 0 }, { 30, 0, 20, 10 } },
        { "origin halves away from zero", { 10.4, 20.5, 50, 50 }, { 10.4, 20.5, 50, 50 }, true, { 10, 21 },
          { 0, -1, 50, 50 } },
        { "left edge a hair below 1", { 0, 0, 100, 100 }, { 0.9999999999999999, 0, 10, 10 }, true, { 0, 0 }, { 1, 0, 10, 10 } },
        { "left edge -0.5", { -10, 0, 100, 100 }, { -0.5, 0, 10.5, 10 }, false, { -10, 0 }, { -1, 0, 11, 10 } },
        { "left edge 2.5", { 0, 0, 100, 100 }, { 2.5, 0, 10, 10 }, true, { 0, 0 }, { 2, 0, 10, 10 } },
        { "negative bounds round away", { -2.5, -0.5, 10, 10 }, { -2.5, -0.5, 10, 10 }, true, { -3, -1 }, { 0, 0, 10, 10 } },
        { "negative width, relative", { 0, 0, 40, 100 }, { 50, 0, -20, 10 }, true, { 0, 0 }, { 30, 0, 10, 10 } },
        { "negative height, relative", { 0, 0, 100, 100 }, { 0, 50, 10, -80 }, true, { 0, 0 }, { 0, 0, 10, 50 } },
    };
    for (const auto& c : cases)
    {
        RCPtr<LRenderContextInfo> ctx (new PlainContext);
        renderer->RenderStart (ctx);
        const RectT<double> before = renderer->GetClipRect();
        // With relative true the clip shares the coordinates of the bounds and is shifted by the
        // new origin. With false it is taken as already measured from that origin: bounds at -10
        // and a clip at -0.5 store -1, not 9.
        renderer->PushClip (c.bounds, c.clip, nullptr, c.relative);
        EXPECT_EQ (c.origin, renderer->GetOrigin()) << c.name;
        EXPECT_EQ (c.storedClip, renderer->GetClipRect()) << c.name << ": " << renderer->GetClipRect().x << ","
                                                          << renderer->GetClipRect().y << "," << renderer->GetClipRect().width;
        EXPECT_EQ (1, renderer->GetStateDepth());
        renderer->PopRenderState();
        EXPECT_EQ (PointT<double> (0, 0), renderer->GetOrigin()) << c.name;
        EXPECT_EQ (before, renderer->GetClipRect()) << c.name;
        EXPECT_EQ (0, renderer->GetStateDepth());
        renderer->RenderFinish (ctx);
    }
}

TEST_F (RendererFixture, UnclippedStateUsesWidenedSinglePrecisionValues)
{
    renderer->RenderStart (context);
    // Floats near 5e15 are 2^29 apart, so -5e15f is not exactly -5e15. The unclipped rectangle
    // must hold the widened float, and a double literal in its place would fail the comparison.
    EXPECT_EQ (static_cast<double> (-5e15f), renderer->GetClipRect().x);
    EXPECT_NE (-5e15, renderer->GetClipRect().x);
    EXPECT_EQ (static_cast<double> (1e16f), renderer->GetClipRect().width);
    renderer->RenderFinish (context);
}

TEST_F (RendererFixture, ClipThatOnlyTouchesIsStoredEmptyAndReported)
{
    renderer->RenderStart (context);
    renderer->PushClip ({ 0, 0, 50, 50 }, { 0, 0, 50, 50 }, nullptr, true);
    testing::internal::CaptureStderr();
    // The current clip ends at x = 50 and the new one starts there, so they share an edge but no
    // area. The push still counts: it stores a zero width and needs its own pop, which brings back
    // the 50 by 50 clip.
    renderer->PushClip ({ 50, 0, 20, 20 }, { 50, 0, 20, 20 }, nullptr, true);
    EXPECT_TRUE (Contains (testing::internal::GetCapturedStderr(), "Renderer.cpp"));
    EXPECT_EQ (0.0, renderer->GetClipRect().width);
    renderer->PopRenderState();
    EXPECT_EQ (RectT<double> (0, 0, 50, 50), renderer->GetClipRect());
    renderer->PopRenderState();
    renderer->RenderFinish (context);
}

TEST_F (RendererFixture, RelativeClipThatMissesIsStoredEmpty)
{
    // The enclosing push below leaves a clip 100 wide and 1000 high. The second case lies inside
    // it and is empty purely because its clip starts at y = 80, below bounds that end at 50. The
    // last one starts at x = 200, beyond the right edge at 100.
    const struct
    {
        const char* name;
        RectT<double> bounds, clip;
    } cases[] = {
        { "clip beside its bounds", { 300, 650, 100, 50 }, { 600, 650, 100, 50 } },
        { "clip below its bounds", { 0, 0, 50, 50 }, { 0, 80, 50, 50 } },
        { "bounds outside the current clip", { 200, 200, 50, 50 }, { 200, 200, 50, 50 } },
    };
    for (const auto& c : cases)
    {
        renderer->RenderStart (context);
        renderer->PushClip ({ 0, 0, 100, 1000 }, { 0, 0, 1000, 1000 }, nullptr, true);
        testing::internal::CaptureStderr();
        renderer->PushClip (c.bounds, c.clip, nullptr, true);
        testing::internal::GetCapturedStderr();
        const RectT<double> stored = renderer->GetClipRect();
        // One zero dimension is enough for an empty clip. The two checks after it rule out
        // negative sizes, which a plain subtraction of edges that miss each other would give.
        EXPECT_TRUE (stored.width == 0.0 || stored.height == 0.0) << c.name << ": " << stored.x << "," << stored.y << ","
                                                                   << stored.width << "," << stored.height;
        EXPECT_GE (stored.width, 0.0) << c.name;
        EXPECT_GE (stored.height, 0.0) << c.name;
        renderer->PopRenderState();
        renderer->PopRenderState();
        renderer->RenderFinish (context);
    }
}

TEST_F (RendererFixture, ImplementationSeesClipThenOrigin)
{
    renderer->RenderStart (context);
    renderer->PushClip ({ 10, 20, 30, 40 }, { 10, 20, 30, 40 }, nullptr, true);
    renderer->PopRenderState();
    // Origin entries are steps, not positions, so the pop sends -10, -20. The clip is sent before
    // the origin moves on a push and after it has moved back on a pop, so both clips are expressed
    // in the outer coordinates. The list also shows that starting the pass sends neither.
    const std::vector<std::string> expected = {
        "clip 10.000000 20.000000 30.000000 40.000000", "origin 10.000000 20.000000",
        "origin -10.000000 -20.000000", "clip " + std::to_string (static_cast<double> (-5e15f)) + " "
            + std::to_string (static_cast<double> (-5e15f)) + " " + std::to_string (static_cast<double> (1e16f)) + " "
            + std::to_string (static_cast<double> (1e16f)),
    };
    EXPECT_EQ (expected, renderer->calls);
    renderer->RenderFinish (context);
}

TEST_F (RendererFixture, OffsetsNeedAnEnclosingPush)
{
    renderer->RenderStart (context);
    testing::internal::CaptureStderr();
    // Without an enclosing push the offset is refused and the depth stays 0. The pop after it
    // therefore has nothing to remove either.
    renderer->PushOffset ({ 5, 5 });
    EXPECT_EQ (0, renderer->GetStateDepth());
    renderer->PopRenderState();
    EXPECT_TRUE (Contains (testing::internal::GetCapturedStderr(), "Renderer.cpp"));

    renderer->PushClip ({ 0, 0, 100, 100 }, { 0, 0, 100, 100 }, nullptr, true);
    // The offset rounds halves away from zero, 2.5 to 3 and -1.5 to -2. The stored clip moves the
    // opposite way, to 0 - 3 = -3 and 0 + 2 = 2.
    renderer->PushOffset ({ 2.5, -1.5 });
    EXPECT_EQ (PointT<double> (3, -2), renderer->GetOrigin());
    EXPECT_EQ (RectT<double> (-3, 2, 100, 100), renderer->GetClipRect()); // same place on the surface
    renderer->PopRenderState();
    renderer->PopRenderState();
    EXPECT_EQ (PointT<double> (0, 0), renderer->GetOrigin());
    renderer->RenderFinish (context);
}

TEST_F (RendererFixture, StencilsAndOpacityComeBackOnPop)
{
    renderer->RenderStart (context);
    RCPtr<LStencil> first, second;
    LStencil::Create (first, { 20, 10 });
    LStencil::Create (second, { 7, 7 });
    EXPECT_EQ (RectT<long> (0, 0, 20, 10), first->GetRect());

    renderer->PushClip ({ 0, 0, 50, 50 }, { 0, 0, 50, 50 }, first, true);
    renderer->MultiplyOpacity (0.5f);
    EXPECT_TRUE (renderer->HasStencil());
    EXPECT_EQ (first.Get(), renderer->GetStencil().Get());

    // With one stencil active, pushing another yields a third object instead of either input. That
    // leaves the first available for the pop, which must return it by pointer identity.
    renderer->PushClip ({ 0, 0, 50, 50 }, { 0, 0, 50, 50 }, second, true);
    RCPtr<LStencil> fresh = renderer->GetStencil();
    EXPECT_NE (second.Get(), fresh.Get());
    EXPECT_NE (first.Get(), fresh.Get());
    EXPECT_EQ (SizeT<long> (7, 7), fresh->GetSize());
    // Opacity multiplies within the current state: 0.5 * 0.5 = 0.25, exact in binary, so plain
    // equality works. Each pop returns to the value of the state below.
    renderer->MultiplyOpacity (0.5f);
    EXPECT_EQ (0.25f, renderer->GetOpacity());

    renderer->PopRenderState();
    EXPECT_EQ (first.Get(), renderer->GetStencil().Get());
    EXPECT_TRUE (renderer->HasStencil());
    EXPECT_EQ (0.5f, renderer->GetOpacity());
    renderer->PopRenderState();
    EXPECT_FALSE (renderer->HasStencil());
    EXPECT_EQ (nullptr, renderer->GetStencil().Get());
    EXPECT_EQ (1.0f, renderer->GetOpacity());
    renderer->RenderFinish (context);
}

TEST_F (RendererFixture, ScopedPushClipPairsPushesAndRefusesUnknownFlavours)
{
    renderer->RenderStart (context);
    {
        // The scoped objects need names, since a temporary would pop at the end of its own
        // statement. They are destroyed in reverse order at the closing brace, which takes the
        // depth from 3 back to 0.
        ScopedPushClip outer (AsRenderer(), RectT<double> (5, 5, 10, 10), nullptr);
        EXPECT_EQ (1, renderer->GetStateDepth());
        PushClipParams params;
        params.flavor = PushClipParams::kOffset;
        params.offset = { 1, 1 };
        ScopedPushClip offset (AsRenderer(), params);
        EXPECT_EQ (2, renderer->GetStateDepth());
        EXPECT_EQ (PointT<double> (6, 6), renderer->GetOrigin());
        params.flavor = PushClipParams::kStateOnly;
        ScopedPushClip state (AsRenderer(), params);
        EXPECT_EQ (3, renderer->GetStateDepth());
    }
    EXPECT_EQ (0, renderer->GetStateDepth());

    // A constructor that throws gets no destructor call, so it must neither leave a push behind
    // nor keep a reference to the renderer. The depth and the count check those two things.
    const std::int32_t refsBefore = renderer->GetRefCount();
    PushClipParams bad;
    bad.flavor = 7;
    EXPECT_TRUE (Contains (KZTest::ExceptionTextOf ([&] { ScopedPushClip s (AsRenderer(), bad); }), "Runtime Error : Unknown PushClip flavor"));
    EXPECT_EQ (0, renderer->GetStateDepth());
    EXPECT_EQ (refsBefore, renderer->GetRefCount());
    renderer->RenderFinish (context);
}

TEST_F (RendererFixture, OperationsOutsideAPassOnlyReport)
{
    testing::internal::CaptureStderr();
    // Outside a pass these four calls are reported and dropped. An empty calls list proves that
    // nothing reached the implementation either.
    renderer->PushRenderState();
    renderer->PopRenderState();
    renderer->PushClip ({ 0, 0, 1, 1 }, { 0, 0, 1, 1 }, nullptr, true);
    renderer->SetContextBounds ({ 0, 0, 5, 5 });
    EXPECT_EQ (0, renderer->GetStateDepth());
    EXPECT_TRUE (Contains (testing::internal::GetCapturedStderr(), "Renderer.cpp"));
    EXPECT_TRUE (renderer->calls.empty());
}

TEST_F (RendererFixture, ContextBoundsAndStateOutliveThePass)
{
    renderer->RenderStart (context);
    // The bounds are written to the context object itself, not to state that RenderFinish
    // discards, so they can still be read afterwards.
    renderer->SetContextBounds ({ 1, 2, 3, 4 });
    renderer->RenderFinish (context);
    EXPECT_EQ (RectT<long> (1, 2, 3, 4), context->GetBounds());
}
} // namespace

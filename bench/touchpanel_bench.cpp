// 10,000 moves of each of five pointers over the follow-finger overlay, its
// five markers shown: each move places the finger's marker through
// SetPosition, which lays it out by its skin placement. The reference sets
// the same rectangles directly on five plain controls of the same size.
// Goal: within 2x; the time per iteration is one sweep of all moves.

#include "ControlBase/ControlEventParams.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "FakeApplicationServices.h"
#include "PX04Common/FollowFingerTestView.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/MultiLookLabel.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using namespace KZ;

// Builds two pages from one skin text, a follow-finger view with five markers and a plain panel
// with five boxes, and times how long it takes to move them. Both benchmarks create the same
// BenchPage, so the same controls exist in each, and a null follow tells them that building
// failed. Spot gives both the same path. Events and corners are worked out before the loop, which
// leaves only the placing to be timed, and the first benchmark then checks where its markers ended
// up.
constexpr int kMoves = 10000, kFingers = 5, kWidth = 1280, kHeight = 800, kMarker = 120;

// Extra attributes go into the opening tag and inner controls between the tags. NumLooks has to
// agree with the look list LL in Skin, which has two entries.
std::string Sub (const char* className, const std::string& name, int x, int y, int w, int h,
                 const std::string& attributes = "", const std::string& inner = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\" " + attributes
           + "><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"2\"/>" + inner + "</SubControl>";
}

std::string Skin()
{
    std::string overlay = Sub ("Framework.Label", "instructionsLabel", 40, 30, 1200, 80);
    std::string plain;
    for (int i = 0; i < kFingers; ++i)
    {
        // With both anchors at 0.5 a position means the marker's centre: moving it to (60, 60)
        // puts its top left corner at (0, 0). The plain boxes have no anchors and are placed by
        // their corner.
        overlay += Sub ("TestApp.Multitouch.FollowFinger", "finger" + std::to_string (i), 0, 0, kMarker, kMarker,
                        "XPlacementAnchor=\"0.5\" YPlacementAnchor=\"0.5\"");
        plain += Sub ("Framework.Panel", "box" + std::to_string (i), 0, 0, kMarker, kMarker);
    }
    overlay += Sub ("TestApp.ManualVerificationTest", "manualVerificationTest", 390, 560, 500, 200, "",
                    Sub ("Framework.Button", "passButton", 30, 50, 200, 120)
                        + Sub ("Framework.Button", "failButton", 270, 50, 200, 120));
    // Both entries of LL name the same look, so selecting look 1 is valid and draws the same as
    // look 0.
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look></Looks><LookLists><LookList Name=\"LL\" NumLooks=\"2\">"
           "<Look Name=\"A\" Index=\"0\"/><Look Name=\"A\" Index=\"1\"/></LookList></LookLists><Skin Name=\"S\">"
           + Sub ("TestApp.FollowFingerTest", "followFingerTest", 0, 0, kWidth, kHeight, "", overlay)
           + Sub ("Framework.Panel", "plainPage", 0, 0, kWidth, kHeight, "", plain) + "</Skin></Skins></R>";
}

// Where finger f is at move m: each sweeps its own band of the screen.
PointT<std::int32_t> Spot (int f, int m)
{
    // x stays within 60 to 1219, so a marker 120 wide never crosses the left or right edge. The
    // bands start 150 apart and are 90 high, so the centres of two fingers never share a row.
    // Finger 1 at move 200 is at x = 60 + 1531 % 1160 = 431 and y = 60 + 150 + 20 = 230.
    return PointT<std::int32_t> (60 + (m * 7 + f * 131) % (kWidth - 120), 60 + f * 150 + (m % 90));
}

// Owns the services and both pages for one benchmark run. After construction either follow is null
// or both pages and all five markers exist.
struct BenchPage
{
    BenchPage()
    {
        // Lives until the constructor returns, so messages written to stderr while the pages are
        // built do not mix with the report.
        KZBench::QuietStderr quiet;
        services.factory = new LControlFactory ("Bench");
        const std::string skin = Skin();
        if (services.factory->LoadSkinsFromText (skin.data(), skin.size()) < 0)
            return;
        LControlFactory& f = *services.factory;
        // Each name must match a Class attribute in the skin text, and all are registered before
        // the first control is created.
        f.RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
        f.RegisterClass ("Framework.Label", &ControlCreator<LLabel>);
        f.RegisterClass ("Framework.Button", &ControlCreator<LButton>);
        f.RegisterClass ("TestApp.Multitouch.FollowFinger", &ControlCreator<LMultiLookLabel>);
        f.RegisterClass ("TestApp.ManualVerificationTest", &ControlCreator<LManualVerificationTestPanel>);
        f.RegisterClass ("TestApp.FollowFingerTest", &ControlCreator<LFollowFingerTestView>);
        follow = RCPtr<LFollowFingerTestView> (
            dynamic_cast<LFollowFingerTestView*> (f.CreateControlByName ("followFingerTest", nullptr).Get()));
        plainPage = f.CreateControlByName ("plainPage", nullptr);
        // The marker count is checked here because the loops index the entries from 0 to 4.
        if (follow == nullptr || plainPage == nullptr || follow->GetMarkerCount() != kFingers)
        {
            // Callers test follow alone, so it is cleared even when only the plain page is
            // missing.
            follow = nullptr;
            return;
        }
        for (int i = 0; i < kFingers; ++i)
        {
            // The markers are switched on here, so even the first timed move acts on a visible
            // marker.
            follow->GetEntry (static_cast<std::uint32_t> (i)).label->SelectLook (1);
            follow->GetEntry (static_cast<std::uint32_t> (i)).label->SetVisible (true);
            // Added in finger order: the reference finds the box of finger i at index i.
            boxes.push_back (plainPage->FindChild (StringT (("box" + std::to_string (i)).c_str())));
        }
    }
    ~BenchPage()
    {
        // The box pointers are dropped before their page gives up its references.
        boxes.clear();
        if (follow != nullptr)
            follow->RemoveContainedReferences();
        if (plainPage != nullptr)
            plainPage->RemoveContainedReferences();
    }

    // Declared first and so destroyed last: the controls below are released while the services
    // still exist.
    KZTest::FakeApplicationServices services;
    RCPtr<LFollowFingerTestView> follow;
    RCPtr<LControl> plainPage;
    std::vector<RCPtr<LControl>> boxes;
};

void KZ_FollowFingerMoves (benchmark::State& state)
{
    BenchPage page;
    if (page.follow == nullptr)
    {
        state.SkipWithError ("page");
        return;
    }
    // 50,000 event objects are made once and used again in every sweep, which keeps their
    // allocation out of the timing.
    std::vector<RCPtr<LPointWithModifiersParam>> moves;
    for (int m = 0; m < kMoves; ++m)
        for (int f = 0; f < kFingers; ++f)
            moves.push_back (RCPtr<LPointWithModifiersParam> (new LPointWithModifiersParam (Spot (f, m), 0, f)));
    for (auto _ : state)
        for (const RCPtr<LPointWithModifiersParam>& move : moves)
            benchmark::DoNotOptimize (page.follow->OnMouseMove (move));
    // The last move of every finger holds its marker's centre.
    for (int f = 0; f < kFingers; ++f)
    {
        const RectT<double> r = page.follow->GetEntry (static_cast<std::uint32_t> (f)).label->GetRect();
        const PointT<std::int32_t> last = Spot (f, kMoves - 1);
        // The comparison can be exact, since half of 120 and the coordinates are whole numbers
        // that a double holds precisely. Finger 0 ends at (453, 69), so its marker's corner must
        // be at (393, 9).
        if (r.x + r.width / 2 != last.x || r.y + r.height / 2 != last.y)
            state.SkipWithError ("a marker is not on its finger");
    }
    state.SetItemsProcessed (state.iterations() * kMoves * kFingers);
}

// The reference: the same moves drawn as plain rectangles.
void Ref_FollowFingerMoves (benchmark::State& state)
{
    BenchPage page;
    if (page.follow == nullptr)
    {
        state.SkipWithError ("page");
        return;
    }
    const SizeT<double> size (kMarker, kMarker);
    std::vector<PointT<double>> corners;
    for (int m = 0; m < kMoves; ++m)
        for (int f = 0; f < kFingers; ++f)
        {
            const PointT<std::int32_t> spot = Spot (f, m);
            // Takes off half the marker size, because ApplyRectangle is given the top left corner
            // while Spot gives the centre: (60, 60) becomes (0, 0).
            corners.push_back (PointT<double> (spot.x - kMarker / 2.0, spot.y - kMarker / 2.0));
        }
    // The corners lie finger by finger within each move, so the index modulo 5 is the finger:
    // index 7 is move 1 of finger 2. Changing the order of the loops above would send corners to
    // the wrong boxes.
    for (auto _ : state)
        for (std::size_t i = 0; i < corners.size(); ++i)
            benchmark::DoNotOptimize (page.boxes[i % kFingers]->ApplyRectangle (corners[i], size));
    state.SetItemsProcessed (state.iterations() * kMoves * kFingers);
}

} // namespace

// One iteration is 50,000 placements, so 1 ms in the report means 20 ns per move.
BENCHMARK (KZ_FollowFingerMoves)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_FollowFingerMoves)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

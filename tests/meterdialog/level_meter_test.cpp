// The level meter: bar length, peak travel, the clip light and its latch,
// and skins that lack parts.
#include "Controls/LevelMeter.h"
#include "InputTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KZ;
using namespace KZTest;

namespace
{

// The entries of the input log the meter's recorder wrote (the clip light's
// probe writes its own).
std::vector<std::string> MeterLog()
{
    std::vector<std::string> entries;
    for (const std::string& entry : InputLog())
        if (entry.rfind ("meter ", 0) == 0)
            entries.push_back (entry);
    return entries;
}


constexpr const char* kAllParts = "overlay clip peakLo peakHi";

// A meter "m" of the given size at (10, 10) on the page. The bar fills the
// meter; the peak indicator starts at the low end (left, or bottom for a
// tall meter) and "peakHi" marks the other end. The clip light is a probe,
// clicked through the root window.
std::string MeterPage (int width, int height, const std::string& parts = kAllParts, const std::string& inner = "")
{
    const bool tall = height > width;
    std::string children;
    if (parts.find ("overlay") != std::string::npos)
        children += Box ("activeOverlay", 0, 0, width, height, "", "", "Framework.Panel");
    if (parts.find ("clip") != std::string::npos)
        children += Box ("clipButton", 0, 0, 8, 8);
    if (parts.find ("peakLo") != std::string::npos)
        children += tall ? Box ("peakLo", 0, height - 4, width, 4, "", "", "Framework.Panel")
                         : Box ("peakLo", 0, 0, 4, height, "", "", "Framework.Panel");
    if (parts.find ("peakHi") != std::string::npos)
        children += tall ? Box ("peakHi", 0, 0, width, 4) : Box ("peakHi", width - 4, 0, 4, height);
    return Page (Box ("m", 10, 10, width, height, "", children + inner, LLevelMeter::kClassName));
}

class MeterFixture : public InputFixture
{
public:
    explicit MeterFixture (const std::string& page) : InputFixture (page)
    {
        app.services.factory->RegisterClass (LLevelMeter::kClassName, &ControlCreator<LLevelMeter>);
        written = CapturedStderrOf ([this] { Load(); });
        meter = RCPtr<LLevelMeter> (Control ("m"));
    }

    double BarLength()
    {
        const RCPtr<LPanel>& bar = meter->GetActiveOverlay();
        if (! bar->IsVisible())
            return 0.0;
        return meter->GetOrientation() == 0 ? bar->GetRect().width : bar->GetRect().height;
    }

    // The peak indicator's position along the axis, or -1 when hidden.
    double PeakAt()
    {
        const RCPtr<LPanel>& peak = meter->GetPeakIndicator();
        if (! peak->IsVisible())
            return -1.0;
        return meter->GetOrientation() == 0 ? peak->GetRect().x : peak->GetRect().y;
    }

    void ClickClip()
    {
        Move (12, 12);
        Press (12, 12);
        Release (12, 12);
    }

    RCPtr<LLevelMeter> meter;
    std::string written;
};

TEST (LevelMeter, BarLengthFollowsTheLevelAlongTheLongerSide)
{
    struct Case
    {
        int width, height;
        double level, bar;
    } const cases[] = {
        { 200, 20, 0.5, 100 },   { 200, 20, 0.0024, 0 }, { 200, 20, 1.0, 200 }, { 200, 20, 0.0026, 1 },
        { 20, 200, 0.25, 150 },  { 20, 200, 1.0, 0 },    { 20, 200, 0.0, 200 },
    };
    for (const Case& c : cases)
    {
        MeterFixture f (MeterPage (c.width, c.height));
        ASSERT_TRUE (f.meter != nullptr);
        EXPECT_EQ (0, CountAssertions (f.written)) << f.written;
        EXPECT_EQ (KZ_OK, f.meter->SetLevels (0, c.level, 0.0));
        EXPECT_DOUBLE_EQ (c.bar, f.BarLength()) << c.width << "x" << c.height << " at " << c.level;
        EXPECT_DOUBLE_EQ (c.level, f.meter->GetValue());
        // Only the size along the axis changes.
        const RectT<double>& bar = f.meter->GetActiveOverlay()->GetRect();
        if (c.bar > 0)
        {
            EXPECT_EQ (c.width > c.height ? c.height : c.width, c.width > c.height ? bar.height : bar.width);
        }
    }
}

TEST (LevelMeter, TheMeterAndItsPartsNeverTakeTheFocus)
{
    MeterFixture f (MeterPage (200, 20));
    EXPECT_TRUE (f.meter->IsNotFocusable());
    EXPECT_TRUE (f.meter->GetActiveOverlay()->IsNotFocusable());
    EXPECT_TRUE (f.meter->GetClipButton()->IsNotFocusable());
    EXPECT_TRUE (f.meter->GetActiveOverlay()->UsesParentToolTip());
    EXPECT_TRUE (f.meter->GetPeakIndicator()->UsesParentToolTip());
    // Drawn at creation with the value 0: no bar, no peak.
    EXPECT_FALSE (f.meter->GetActiveOverlay()->IsVisible());
    EXPECT_FALSE (f.meter->GetPeakIndicator()->IsVisible());
    EXPECT_FALSE (f.meter->FindChild ("peakHi")->IsVisible());
}

TEST (LevelMeter, PeakTravelsBetweenTheMarks)
{
    struct Case
    {
        int width, height;
        double peak, at;
    } const cases[] = {
        { 200, 20, 0.0, -1 }, { 200, 20, 1.0, 196 }, { 200, 20, 0.5, 98 },
        // Tall: "peakHi" lies above "peakLo", so the travel is negative.
        { 20, 200, 1.0, -196 }, { 20, 200, 0.0, -1 },
    };
    for (const Case& c : cases)
    {
        MeterFixture f (MeterPage (c.width, c.height));
        f.meter->SetLevels (0, 0.5, c.peak);
        EXPECT_DOUBLE_EQ (c.at, f.PeakAt()) << c.width << "x" << c.height << " peak " << c.peak;
    }
}

TEST (LevelMeter, LevelsThatAreNoNumberShowNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double level, peak;
    } const cases[] = { { nan, nan }, { 0.5, nan }, { nan, 0.5 }, { inf, -inf } };
    for (const Case& c : cases)
    {
        MeterFixture f (MeterPage (200, 20));
        EXPECT_EQ (KZ_OK, f.meter->SetLevels (0, c.level, c.peak));
        const double bar = std::isfinite (c.level) ? 100.0 : 0.0;
        const double peak = std::isfinite (c.peak) ? 98.0 : -1.0;
        EXPECT_DOUBLE_EQ (bar, f.BarLength()) << c.level << " " << c.peak;
        EXPECT_DOUBLE_EQ (peak, f.PeakAt()) << c.level << " " << c.peak;
        EXPECT_TRUE (std::isfinite (f.meter->GetValue()));
    }
}

TEST (LevelMeter, AValueSetFromOutsideRedrawsTheBarAndHidesThePeak)
{
    MeterFixture f (MeterPage (200, 20));
    f.meter->SetLevels (3, 0.2, 1.0);
    ASSERT_TRUE (f.meter->IsClipLit());
    ASSERT_NE (-1.0, f.PeakAt());
    RCPtr<LNameRecorder> recorder (new LNameRecorder ("meter "));
    recorder->Listen (RCPtr<LNotificationDistributor> (f.meter.Get()), { "NID_VALUE_CHANGE" });
    f.meter->SetValue (0.75);
    EXPECT_DOUBLE_EQ (150, f.BarLength());
    EXPECT_EQ (-1.0, f.PeakAt());
    // Same count, not latched: the clip light goes dark.
    EXPECT_FALSE (f.meter->IsClipLit());
    EXPECT_EQ (3, f.meter->GetClipCount());
    EXPECT_EQ (std::vector<std::string> ({ "meter NID_VALUE_CHANGE" }), MeterLog());
}

TEST (LevelMeter, ClipLightsOnlyWhenTheCountChanges)
{
    MeterFixture f (MeterPage (200, 20));
    struct Step
    {
        int count;
        bool lit;
    } const steps[] = { { 0, false }, { 1, true }, { 1, false }, { 1, false }, { 5, true }, { 4, true }, { 4, false } };
    for (const Step& s : steps)
    {
        f.meter->SetLevels (s.count, 0.5, 0.0);
        EXPECT_EQ (s.lit, f.meter->IsClipLit()) << "count " << s.count;
        EXPECT_EQ (s.count, f.meter->GetClipCount());
    }
    // A stored count changes nothing on screen; SetLevel keeps the count.
    f.meter->SetClipCount (9);
    EXPECT_FALSE (f.meter->IsClipLit());
    f.meter->SetLevel (0.1, 0.0);
    EXPECT_EQ (9, f.meter->GetClipCount());
    EXPECT_FALSE (f.meter->IsClipLit());
    EXPECT_DOUBLE_EQ (20, f.BarLength());
}

TEST (LevelMeter, LatchedClipLightStaysLitUntilClicked)
{
    MeterFixture f (MeterPage (200, 20));
    RCPtr<LNameRecorder> recorder (new LNameRecorder ("meter "));
    recorder->Listen (RCPtr<LNotificationDistributor> (f.meter.Get()), { "NID_CLIPLIGHT_UNLATCHED" });
    EXPECT_EQ (KZ_OK, f.meter->SetClipLatched (true));
    EXPECT_TRUE (f.meter->IsClipLatched());

    // Dark: a click sends nothing.
    f.ClickClip();
    ASSERT_NE (std::string::npos, InputLog().back().find ("clipButton clicked"));
    EXPECT_TRUE (MeterLog().empty());

    f.meter->SetLevels (1, 0.5, 0.0);
    f.meter->SetLevels (1, 0.5, 0.0);
    EXPECT_TRUE (f.meter->IsClipLit());
    f.ClickClip();
    EXPECT_FALSE (f.meter->IsClipLit());
    f.ClickClip();
    EXPECT_EQ (std::vector<std::string> ({ "meter NID_CLIPLIGHT_UNLATCHED" }), MeterLog());

    // Switching latching always darkens the light; unlatched, clicks are
    // not listened to and the next update with the same count darkens it.
    f.meter->SetLevels (2, 0.5, 0.0);
    EXPECT_EQ (KZ_OK, f.meter->SetClipLatched (true));
    EXPECT_FALSE (f.meter->IsClipLit());
    f.meter->SetLevels (3, 0.5, 0.0);
    EXPECT_EQ (KZ_OK, f.meter->SetClipLatched (false));
    EXPECT_FALSE (f.meter->IsClipLit());
    f.meter->SetLevels (4, 0.5, 0.0);
    f.ClickClip();
    EXPECT_TRUE (f.meter->IsClipLit());
    f.meter->SetLevels (4, 0.5, 0.0);
    EXPECT_FALSE (f.meter->IsClipLit());
    EXPECT_EQ (1u, MeterLog().size());
}

TEST (LevelMeter, SkinsWithoutSomePartsWork)
{
    struct Case
    {
        const char* parts;
        int reports;
        bool bar, clip, peak;
    } const cases[] = {
        { "overlay clip", 0, true, true, false },
        // The far mark missing: one report, no peak display.
        { "overlay clip peakLo", 1, true, true, false },
        // Without the bar or the clip light: one report, the rest works.
        { "clip peakLo peakHi", 1, false, true, true },
        { "overlay peakLo peakHi", 1, true, false, true },
        { "", 1, false, false, false },
    };
    for (const Case& c : cases)
    {
        MeterFixture f (MeterPage (200, 20, c.parts));
        ASSERT_TRUE (f.meter != nullptr);
        const std::string written = CapturedStderrOf ([&] {
            for (int count = 0; count < 3; ++count)
                f.meter->SetLevels (count, 0.5, 1.0);
            f.meter->SetValue (0.25);
        });
        EXPECT_EQ (c.reports, CountAssertions (f.written + written)) << c.parts << ": " << f.written << written;
        EXPECT_DOUBLE_EQ (0.25, f.meter->GetValue()) << c.parts;
        EXPECT_EQ (2, f.meter->GetClipCount());
        EXPECT_EQ (c.bar, f.meter->GetActiveOverlay() != nullptr) << c.parts;
        if (c.bar)
        {
            EXPECT_DOUBLE_EQ (50, f.BarLength()) << c.parts;
        }
        EXPECT_EQ (c.peak, f.meter->GetPeakIndicator() != nullptr) << c.parts;
        if (! c.clip)
        {
            EXPECT_FALSE (f.meter->IsClipLit());
            int result = 0;
            EXPECT_EQ (1, CountAssertions (CapturedStderrOf ([&] { result = f.meter->SetClipLatched (true); })));
            EXPECT_EQ (KZ_E_FAIL, result);
        }
    }
}

TEST (LevelMeter, AnInitialValueIsDrawnOnceThePartsAreFound)
{
    // The value arrives while the control base initialises, before the
    // meter has looked for its parts.
    MeterFixture f (MeterPage (200, 20, kAllParts, ParamList (CreateParam ("INITIAL_VALUE", "0.4"))));
    ASSERT_TRUE (f.meter != nullptr);
    EXPECT_EQ (0, CountAssertions (f.written)) << f.written;
    EXPECT_DOUBLE_EQ (0.4, f.meter->GetValue());
    EXPECT_DOUBLE_EQ (80, f.BarLength());
}

} // namespace

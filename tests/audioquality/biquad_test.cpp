/*
 * Checks second-order filter sections from design to running. Designed coefficients, held as b0,
 * b1, b2, a1, a2 after division by a0, are compared with an independent bilinear transform and
 * with known gains at telling frequencies. They then go into sections that keep two state values
 * between calls, either block by block through Process or one sample at a time through
 * ProcessSample. The two paths treat the enabled flag and tiny values differently, and the tests
 * pin those differences for float and double.
 */
#include "TestAppCommon/BiquadFilter.h"

#include "AudioTestHelpers.h"
#include "CoreTestHelpers.h"
#include "FilterReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KZ;
using namespace KZTest;

typedef BiquadFilterCoefficientsT<double> Coeffs;
typedef BiquadFilterCoefficientsT<float> CoeffsF;

namespace
{
const double kSqrt2Ref = std::sqrt (2.0);
}

TEST (BiquadDesign, ButterworthBandPassAndNotchEqualTheBilinearTransform)
{
    // B and A are the analogue prototype's numerator and denominator, highest power of s first:
    // the low-pass is 1 / (s^2 + sqrt(2) s + 1), the band-pass with q 5 is 0.2 s / (s^2 + 0.2 s +
    // 1). The low-pass and high-pass designs take no q, so their lambdas ignore it and the rows
    // carry 0.
    struct Case { const char* what; Coeffs (*design) (double, double, double); double B[3]; double A[3]; double q; };
    auto lp = [] (double sr, double f, double) { return Coeffs::CreateLowPass (sr, f); };
    auto hp = [] (double sr, double f, double) { return Coeffs::CreateHighPass (sr, f); };
    auto bp = [] (double sr, double f, double q) { return Coeffs::CreateBandPass (sr, f, q); };
    auto notch = [] (double sr, double f, double q) { return Coeffs::CreateNotch (sr, f, q); };
    const Case shapes[] = {
        { "low-pass", lp, { 0, 0, 1 }, { 1, kSqrt2Ref, 1 }, 0 },
        { "high-pass", hp, { 1, 0, 0 }, { 1, kSqrt2Ref, 1 }, 0 },
        { "band-pass q 0.707", bp, { 0, 1 / 0.7071067811865475, 0 }, { 1, 1 / 0.7071067811865475, 1 }, 0.7071067811865475 },
        { "band-pass q 5", bp, { 0, 1 / 5.0, 0 }, { 1, 1 / 5.0, 1 }, 5.0 },
        { "notch q 0.707", notch, { 1, 0, 1 }, { 1, 1 / 0.7071067811865475, 1 }, 0.7071067811865475 },
        { "notch q 10", notch, { 1, 0, 1 }, { 1, 1 / 10.0, 1 }, 10.0 },
    };
    const double points[][2] = { { 48000, 20000 }, { 48000, 20 }, { 44100, 1000 }, { 96000, 5000 }, { 192000, 100 } };
    for (const Case& c : shapes)
        for (const auto& p : points)
        {
            const Coeffs got = c.design (p[0], p[1], c.q);
            const RefCoefficients ref = BilinearReference (p[0], p[1], c.B, c.A);
            const CoeffsF gotF (got);
            for (int i = 0; i < 5; ++i)
            {
                // The tolerance is absolute for values up to 1 and relative above: a reference of
                // -2 allows 2e-13. The float set is converted from the double one, so it is held
                // to float rounding only.
                EXPECT_NEAR (ref.v[i], got[i], 1e-13 * std::max (1.0, std::fabs (ref.v[i])))
                    << c.what << " " << p[0] << "/" << p[1] << " [" << i << "]";
                EXPECT_FLOAT_EQ (static_cast<float> (ref.v[i]), gotF[i]) << c.what << " [" << i << "]";
            }
        }
}

TEST (BiquadDesign, ResponsesAtTheirCharacteristicFrequencies)
{
    struct Case { const char* what; Coeffs c; double rate; double frequency; double expectedDb; double tolerance; };
    const double minus3 = Db (std::sqrt (0.5));
    // Gains are linear, so 4.0 means about 12 dB. The tolerances follow the case: a high-pass only
    // approaches 0 dB above its corner, hence 0.001 at 1 kHz. The shelf gains 4 and 0.25 have
    // roots 2 and 0.5, exact in single precision, and keep 1e-9, while the root of 2 is rounded
    // and needs 1e-6.
    const Case cases[] = {
        { "20 kHz low-pass corner", Coeffs::CreateLowPass (48000, 20000), 48000, 20000, minus3, 1e-9 },
        { "20 Hz high-pass corner", Coeffs::CreateHighPass (48000, 20), 48000, 20, minus3, 1e-9 },
        { "low-pass DC", Coeffs::CreateLowPass (48000, 20000), 48000, 0, 0.0, 1e-9 },
        { "high-pass at 1 kHz", Coeffs::CreateHighPass (48000, 20), 48000, 1000, 0.0, 0.001 },
        { "band-pass centre", Coeffs::CreateBandPass (48000, 1000, 0.7071067811865475), 48000, 1000, 0.0, 1e-9 },
        { "band-pass centre, q 8", Coeffs::CreateBandPass (44100, 3000, 8.0), 44100, 3000, 0.0, 1e-9 },
        // A is the single-precision root of the gain, so the peak is that root squared.
        { "peaking gain 2 centre", Coeffs::CreatePeaking (48000, 1000, 1.0, 2.0f), 48000, 1000, Db (2.0), 1e-6 },
        { "low shelf gain 4 DC", Coeffs::CreateLowShelf (48000, 200, 0.7071, 4.0f), 48000, 0, Db (4.0), 1e-9 },
        { "low shelf gain 4 Nyquist", Coeffs::CreateLowShelf (48000, 200, 0.7071, 4.0f), 48000, 24000, 0.0, 1e-9 },
        { "high shelf gain 0.25 DC", Coeffs::CreateHighShelf (48000, 5000, 0.7071, 0.25f), 48000, 0, 0.0, 1e-9 },
        { "high shelf gain 0.25 Nyquist", Coeffs::CreateHighShelf (48000, 5000, 0.7071, 0.25f), 48000, 24000, Db (0.25), 1e-9 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR (c.expectedDb, Db (MagnitudeAt (c.c, c.rate, c.frequency)), c.tolerance) << c.what;

    // The notch is zero at its centre.
    EXPECT_LT (MagnitudeAt (Coeffs::CreateNotch (48000, 1000, 0.7071067811865475), 48000, 1000), 1e-12);
    // The single-precision low-pass still has its corner within a few thousandths of a dB.
    EXPECT_NEAR (minus3, Db (MagnitudeAt (CoeffsF::CreateLowPass (48000, 20000), 48000, 20000)), 0.005);
}

TEST (BiquadDesign, ShelvesAndPeakingBelowTwoHertzUseTwoHertz)
{
    for (double f : { 0.0, 1.0, 1.999 })
    {
        EXPECT_EQ (Coeffs::CreateLowShelf (48000, 2.0, 0.7, 2.0f), Coeffs::CreateLowShelf (48000, f, 0.7, 2.0f)) << f;
        EXPECT_EQ (Coeffs::CreateHighShelf (48000, 2.0, 0.7, 2.0f), Coeffs::CreateHighShelf (48000, f, 0.7, 2.0f)) << f;
        EXPECT_EQ (Coeffs::CreatePeaking (48000, 2.0, 0.7, 2.0f), Coeffs::CreatePeaking (48000, f, 0.7, 2.0f)) << f;
    }
    // 3 Hz must give another result, which shows that the limit does not reach above 2 Hz and that
    // the comparison can tell two sets apart.
    EXPECT_NE (Coeffs::CreatePeaking (48000, 2.0, 0.7, 2.0f), Coeffs::CreatePeaking (48000, 3.0, 0.7, 2.0f));

    // Unity gain: a flat response.
    const Coeffs flat = Coeffs::CreatePeaking (48000, 1000, 0.7, 1.0f);
    // With b0 = 1, b1 = a1 and b2 = a2 the numerator equals the denominator, so the gain is 1 at
    // any frequency.
    EXPECT_EQ (1.0, flat[0]);
    EXPECT_EQ (flat[1], flat[3]);
    EXPECT_EQ (flat[2], flat[4]);
}

TEST (BiquadDesign, ArgumentChecksReportAndGoOn)
{
    struct Case { const char* what; std::function<void()> design; int reports; };
    // The third value is how many reports the design prints. The low shelf with rate 0 and q 0
    // gives 2, so the first failed check does not end the call and each argument is checked by
    // itself. The rows with 0 pin arguments that are taken without a report.
    const Case cases[] = {
        { "low-pass rate 0", [] { Coeffs::CreateLowPass (0, 100); }, 1 },
        { "high-pass rate 0", [] { Coeffs::CreateHighPass (0, 100); }, 0 },
        { "band-pass q 0", [] { Coeffs::CreateBandPass (48000, 100, 0); }, 0 },
        { "notch rate 0", [] { Coeffs::CreateNotch (0, 100, 1); }, 0 },
        { "low shelf rate 0 q 0", [] { Coeffs::CreateLowShelf (0, 100, 0, 2.0f); }, 2 },
        { "high shelf q -1", [] { Coeffs::CreateHighShelf (48000, 100, -1, 2.0f); }, 1 },
        { "peaking rate -1", [] { CoeffsF::CreatePeaking (-1, 100, 1, 2.0f); }, 1 },
        { "peaking fine", [] { CoeffsF::CreatePeaking (48000, 100, 1, 2.0f); }, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ (c.reports, AssertionCount (CapturedStderrOf (c.design), "BiquadFilter.cpp")) << c.what;
}

TEST (BiquadCoefficients, RawValuesAreDividedByA0AndConvertByValue)
{
    const Coeffs zero;
    const CoeffsF zeroF;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (0.0, zero[i]);
        EXPECT_EQ (0.0f, zeroF[i]);
    }
    // The arguments run b0, b1, b2, a0, a1, a2. Here a0 is 4, so 1.0 becomes 0.25 and -1.0 becomes
    // -0.25; a0 itself is not kept, which leaves five values.
    const Coeffs c (1.0, 0.5, 0.25, 4.0, -1.0, 0.1);
    const double expected[] = { 0.25, 0.125, 0.0625, -0.25, 0.025 };
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ (expected[i], c[i]);
    const CoeffsF f (0.1, 0.2, 0.3, 1.0, 0.4, 0.5);
    EXPECT_EQ (0.1f, f[0]);
    // Widening cannot bring back digits lost to float: the result is double (0.1f), not 0.1.
    const Coeffs widened (f);
    EXPECT_EQ (double (0.1f), widened[0]);
    const CoeffsF narrowed (Coeffs (0.1, 0, 0, 1, 0, 0));
    EXPECT_EQ (0.1f, narrowed[0]);
}

//==============================================================================
template <class T>
class BiquadSection : public testing::Test
{
};
// The type parameter is the precision of coefficients and state. The sample type is separate:
// Process and ProcessSample take float or double with either.
typedef testing::Types<float, double> Precisions;
TYPED_TEST_SUITE (BiquadSection, Precisions);

TYPED_TEST (BiquadSection, LifecycleOfFlagAndState)
{
    typedef BiquadFilterT<TypeParam> Section;
    const BiquadFilterCoefficientsT<TypeParam> c = BiquadFilterCoefficientsT<TypeParam>::CreateLowPass (48000, 1000);

    Section none;
    EXPECT_FALSE (none.IsEnabled());
    EXPECT_EQ (TypeParam (0), none.ProcessSample (TypeParam (1)));

    Section running (c);
    EXPECT_TRUE (running.IsEnabled());
    for (int i = 0; i < 10; ++i)
        running.ProcessSample (TypeParam (0.5));
    // These snapshots show which later calls touch the state: a copy starts from zero, while
    // SetCoefficients and Disable leave it alone. The check that s1 is not zero keeps those
    // comparisons from passing on an empty state.
    const TypeParam s1 = running.GetState1(), s2 = running.GetState2();
    ASSERT_NE (TypeParam (0), s1);

    const Section copy (running);
    EXPECT_TRUE (copy.IsEnabled());
    EXPECT_EQ (TypeParam (0), copy.GetState1());
    EXPECT_EQ (TypeParam (0), copy.GetState2());

    running.SetCoefficients (BiquadFilterCoefficientsT<TypeParam>::CreateHighPass (48000, 100));
    EXPECT_EQ (s1, running.GetState1());
    running.Disable();
    EXPECT_FALSE (running.IsEnabled());
    EXPECT_EQ (s2, running.GetState2());

    // Disabled: Process leaves buffer and state; ProcessSample still filters.
    TypeParam block[4] = { 1, 2, 3, 4 };
    running.Process (block, 4);
    EXPECT_EQ (TypeParam (3), block[2]);
    EXPECT_EQ (s1, running.GetState1());
    EXPECT_NE (TypeParam (0.25), running.ProcessSample (TypeParam (0.25)));
    EXPECT_NE (s1, running.GetState1());

    running.Reset();
    EXPECT_EQ (TypeParam (0), running.GetState1());
    EXPECT_EQ (TypeParam (0), running.GetState2());
}

TYPED_TEST (BiquadSection, StateFlushAtTheEndOfABlock)
{
    struct Case { double state; bool kept; };
    // A state is kept only if its magnitude is above 1e-8f. The limit itself is therefore flushed,
    // with either sign, and so is NaN, since a comparison with NaN is false; otherwise a NaN would
    // feed back into later blocks.
    const Case cases[] = {
        { 3e-9, false }, { 2e-8, true }, { -2e-8, true }, { double (1e-8f), false }, { -double (1e-8f), false },
        { 1.5e-8, true }, { std::numeric_limits<double>::quiet_NaN(), false }, { 0.75, true },
    };
    for (const Case& c : cases)
        for (int samplesDouble = 0; samplesDouble < 2; ++samplesDouble)
        {
            BiquadFilterT<TypeParam> section (BiquadFilterCoefficientsT<TypeParam>::CreateLowPass (48000, 1000));
            const TypeParam value = static_cast<TypeParam> (c.state);
            section.SetState (value, value);
            float f = 0;
            double d = 0;
            // A block of length 0 filters nothing but still runs the end-of-block flush, so the
            // state seen afterwards is the work of the flush alone. Both sample types are tried.
            if (samplesDouble)
                section.Process (&d, 0);
            else
                section.Process (&f, 0);
            if (c.kept)
            {
                EXPECT_EQ (value, section.GetState1()) << c.state;
                EXPECT_EQ (value, section.GetState2()) << c.state;
            }
            else
            {
                EXPECT_EQ (TypeParam (0), section.GetState1()) << c.state;
                EXPECT_EQ (TypeParam (0), section.GetState2()) << c.state;
            }
        }

    // A disabled section flushes nothing.
    BiquadFilterT<TypeParam> off;
    off.SetState (TypeParam (3e-9), TypeParam (3e-9));
    float f = 0;
    off.Process (&f, 0);
    EXPECT_EQ (TypeParam (3e-9), off.GetState1());
}

TYPED_TEST (BiquadSection, TinyOutputOfOneSampleIsFlushedBeforeFeedback)
{
    // b0 = 5e-9 and a1 = 1: an unflushed output would leave -5e-9 in s1.
    BiquadFilterT<TypeParam> section (BiquadFilterCoefficientsT<TypeParam> (5e-9, 0, 0, 1, 1, 0));
    // The output would be 5e-9 * 1, below the limit, so it becomes 0 before a1 * y is subtracted
    // into s1. With b0 = 5e-8 below, the output passes and s1 becomes -5e-8.
    EXPECT_EQ (0.0f, section.ProcessSample (1.0f));
    EXPECT_EQ (TypeParam (0), section.GetState1());
    section.Reset();
    EXPECT_EQ (0.0, section.ProcessSample (1.0));
    EXPECT_EQ (TypeParam (0), section.GetState1());
    // Above the guard it passes.
    BiquadFilterT<TypeParam> larger (BiquadFilterCoefficientsT<TypeParam> (5e-8, 0, 0, 1, 1, 0));
    EXPECT_NEAR (5e-8, larger.ProcessSample (1.0), 1e-14);
    EXPECT_NEAR (-5e-8, larger.GetState1(), 1e-14);
}

TEST (BiquadSectionPrecision, AllFourCombinationsFollowTheDifferenceEquation)
{
    const Coeffs c = Coeffs::CreateLowPass (48000, 3000);
    const std::vector<double> x = SeededNoise (2000, 0.5, 7);
    const std::vector<long double> ref = DirectFormReference (c, x);

    // In these names the first letter is the section's precision and the second the samples'.
    // Process works in place, so each run gets its own copy of the noise and a new section with
    // zero state.
    std::vector<double> dd (x);
    BiquadFilterT<double> (c).Process (dd.data(), int (dd.size()));
    std::vector<float> df (x.begin(), x.end());
    BiquadFilterT<double> (c).Process (df.data(), int (df.size()));
    std::vector<double> fd (x);
    BiquadFilterT<float> (CoeffsF (c)).Process (fd.data(), int (fd.size()));
    std::vector<float> ff (x.begin(), x.end());
    BiquadFilterT<float> (CoeffsF (c)).Process (ff.data(), int (ff.size()));

    // Sample by sample through ProcessSample gives the block result.
    BiquadFilterT<double> one (c);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        ASSERT_NEAR (double (ref[n]), dd[n], 1e-12) << n;
        ASSERT_NEAR (double (ref[n]), df[n], 1e-6) << n;
        ASSERT_NEAR (double (ref[n]), fd[n], 1e-5) << n;
        ASSERT_NEAR (double (ref[n]), ff[n], 1e-5) << n;
        const double y = one.ProcessSample (x[n]);
        // ProcessSample turns an output of magnitude 1e-8f or less into 0, while Process leaves it
        // in the block, so such samples are expected as 0. The others must match exactly, not just
        // closely.
        ASSERT_EQ (std::fabs (dd[n]) > double (1e-8f) ? dd[n] : 0.0, y) << n;
    }
}

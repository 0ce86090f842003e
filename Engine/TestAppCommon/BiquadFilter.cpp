/*
 * Computes second-order filter coefficients from a sample rate, a frequency and, depending on the
 * shape, q and a linear gain. Each function returns six values: three feed-forward terms, then
 * three feedback terms. The pass and notch forms are already divided through, so their fourth
 * value is 1; the shelf and peaking forms generally are not, and the user of the result has to
 * divide by it. Nothing is stored between calls.
 */
#include "TestAppCommon/BiquadFilter.h"

#include "ObjectBase/Assertion.h"

#include <cmath>

namespace KZ
{
namespace BiquadDesign
{

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// The shared terms of the shelf and peaking forms.
struct ShelfTerms
{
    double a, sqrtA, cosW, alpha;
};

// Example: a gain of 4 gives a = 2, and the shelves and the peak reach a * a = 4. Frequencies
// below 2 are raised to 2, which keeps w0 above zero.
ShelfTerms ShelfTermsOf (double sampleRate, double frequency, double q, float gain)
{
    const double f = frequency < 2.0 ? 2.0 : frequency;
    const double w0 = kTwoPi * f / sampleRate;
    const double s = std::sin (w0);
    const double c = std::cos (w0);
    float root = std::sqrt (gain);
    // Written as a negation so that the NaN from a negative gain is caught too.
    if (! (root > 0.0f))
        root = 0.0f;
    const double a = root;
    return { a, std::sqrt (a), c, s / (2.0 * q) };
}
} // namespace

// The frequency must lie strictly between 0 and half the sample rate, as k is divided by. At a
// quarter of the rate k is 1, n about 0.293 and the fifth value about 0.
Raw LowPass (double sampleRate, double frequency)
{
    KZ_ASSERT (sampleRate > 0.0);
    const double k = std::tan (kPi * frequency / sampleRate);
    const double c = 1.0 / k;
    const double n = 1.0 / (1.0 + kSqrt2 * c + c * c);
    return { n, 2.0 * n, n, 1.0, 2.0 * n * (1.0 - c * c), n * (1.0 - kSqrt2 * c + c * c) };
}

Raw HighPass (double sampleRate, double frequency)
{
    // Uses k directly, without the reciprocal LowPass needs. The first three values sum to zero,
    // which blocks DC.
    const double k = std::tan (kPi * frequency / sampleRate);
    const double n = 1.0 / (1.0 + kSqrt2 * k + k * k);
    return { n, -2.0 * n, n, 1.0, 2.0 * n * (k * k - 1.0), n * (1.0 - kSqrt2 * k + k * k) };
}

// Gain is 1 at the centre frequency; a larger q narrows the band. q must not be 0.
Raw BandPass (double sampleRate, double frequency, double q)
{
    const double k = std::tan (kPi * frequency / sampleRate);
    const double n = 1.0 / (1.0 + k / q + k * k);
    return { (k / q) * n, 0.0, -(k / q) * n, 1.0, 2.0 * (k * k - 1.0) * n, (1.0 - k / q + k * k) * n };
}

Raw Notch (double sampleRate, double frequency, double q)
{
    const double k = std::tan (kPi * frequency / sampleRate);
    const double n = 1.0 / (1.0 + k / q + k * k);
    const double b0 = (1.0 + k * k) * n;
    // Serves as both middle terms, which keeps the gain at 1 far from the notch.
    const double b1 = 2.0 * (k * k - 1.0) * n;
    return { b0, b1, b0, 1.0, b1, (1.0 - k / q + k * k) * n };
}

// Gain applies at DC and fades to 1 at half the sample rate.
Raw LowShelf (double sampleRate, double frequency, double q, float gain)
{
    KZ_ASSERT (sampleRate > 0.0);
    KZ_ASSERT (q > 0.0);
    const ShelfTerms t = ShelfTermsOf (sampleRate, frequency, q, gain);
    const double a = t.a, c = t.cosW, d = 2.0 * t.sqrtA * t.alpha;
    return { a * ((a + 1.0) - (a - 1.0) * c + d), 2.0 * a * ((a - 1.0) - (a + 1.0) * c), a * ((a + 1.0) - (a - 1.0) * c - d),
             (a + 1.0) + (a - 1.0) * c + d, -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - d };
}

// LowShelf mirrored: the signs of the cosine terms flip, so DC keeps gain 1.
Raw HighShelf (double sampleRate, double frequency, double q, float gain)
{
    KZ_ASSERT (sampleRate > 0.0);
    KZ_ASSERT (q > 0.0);
    const ShelfTerms t = ShelfTermsOf (sampleRate, frequency, q, gain);
    const double a = t.a, c = t.cosW, d = 2.0 * t.sqrtA * t.alpha;
    return { a * ((a + 1.0) + (a - 1.0) * c + d), -2.0 * a * ((a - 1.0) + (a + 1.0) * c), a * ((a + 1.0) + (a - 1.0) * c - d),
             (a + 1.0) - (a - 1.0) * c + d, 2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - d };
}

Raw Peaking (double sampleRate, double frequency, double q, float gain)
{
    KZ_ASSERT (sampleRate > 0.0);
    KZ_ASSERT (q > 0.0);
    const ShelfTerms t = ShelfTermsOf (sampleRate, frequency, q, gain);
    // With gain 1 both halves are equal and the signal passes unchanged.
    return { 1.0 + t.a * t.alpha, -2.0 * t.cosW, 1.0 - t.a * t.alpha, 1.0 + t.alpha / t.a, -2.0 * t.cosW, 1.0 - t.alpha / t.a };
}

} // namespace BiquadDesign
} // namespace KZ

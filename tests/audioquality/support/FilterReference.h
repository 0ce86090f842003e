#pragma once

#include "TestAppCommon/BiquadFilter.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace KZTest
{

const double kPiRef = std::acos (-1.0);

// Normalised coefficients b0, b1, b2, a1, a2 in double.
struct RefCoefficients
{
    double v[5];
};

// The bilinear transform of an analogue second-order section
// (B0 s^2 + B1 s + B2) / (A0 s^2 + A1 s + A2), normalised to 1 rad/s at the
// prewarped frequency, worked out term by term.
inline RefCoefficients BilinearReference (double sampleRate, double frequency, const double B[3], const double A[3])
{
    const double c = 1.0 / std::tan (kPiRef * frequency / sampleRate);
    const double c2 = c * c;
    const double n0 = B[0] * c2 + B[1] * c + B[2], n1 = 2.0 * (B[2] - B[0] * c2), n2 = B[0] * c2 - B[1] * c + B[2];
    const double d0 = A[0] * c2 + A[1] * c + A[2], d1 = 2.0 * (A[2] - A[0] * c2), d2 = A[0] * c2 - A[1] * c + A[2];
    return { { n0 / d0, n1 / d0, n2 / d0, d1 / d0, d2 / d0 } };
}

// |H| at frequency of a section given as b0, b1, b2, a1, a2.
template <class C>
double MagnitudeAt (const C& c, double sampleRate, double frequency)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPiRef * frequency / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = double (c[0]) + double (c[1]) * z1 + double (c[2]) * z2;
    const std::complex<double> den = 1.0 + double (c[3]) * z1 + double (c[4]) * z2;
    return std::abs (num / den);
}

inline double Db (double x)
{
    return 20.0 * std::log10 (x);
}

// The IEC 61672 A-weighting curve in dB, normalised to 0 dB at 1 kHz.
inline double AWeightingDb (double f)
{
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    auto ra = [&] (double x) {
        const double x2 = x * x;
        return f4 * f4 * x2 * x2 / ((x2 + f1 * f1) * std::sqrt ((x2 + f2 * f2) * (x2 + f3 * f3)) * (x2 + f4 * f4));
    };
    return Db (ra (f)) - Db (ra (1000.0));
}

// Deterministic uniform white noise in [-amplitude, amplitude].
inline std::vector<double> SeededNoise (std::size_t count, double amplitude, std::uint32_t seed)
{
    std::vector<double> out (count);
    std::uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
    for (double& v : out)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double u = double (state >> 11) / double (1ull << 53);
        v = amplitude * (2.0 * u - 1.0);
    }
    return out;
}

// Direct form I in long double, the textbook difference equation.
template <class C>
std::vector<long double> DirectFormReference (const C& c, const std::vector<double>& x)
{
    std::vector<long double> y (x.size());
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const long double v = (long double) c[0] * x[n] + (long double) c[1] * x1 + (long double) c[2] * x2
                              - (long double) c[3] * y1 - (long double) c[4] * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = v;
        y[n] = v;
    }
    return y;
}

} // namespace KZTest

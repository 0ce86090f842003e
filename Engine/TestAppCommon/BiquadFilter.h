#pragma once

#include <type_traits>

namespace KZ
{

//==============================================================================
// Raw designs, all in double: b0, b1, b2, a0, a1, a2 in this order. Band-pass
// and notch come out already normalised (a0 = 1). Bad arguments are reported
// and the design goes on with them.
namespace BiquadDesign
{
struct Raw
{
    double b0, b1, b2, a0, a1, a2;
};

Raw LowPass (double sampleRate, double frequency);
Raw HighPass (double sampleRate, double frequency);
Raw BandPass (double sampleRate, double frequency, double q);
Raw Notch (double sampleRate, double frequency, double q);
Raw LowShelf (double sampleRate, double frequency, double q, float gain);
Raw HighShelf (double sampleRate, double frequency, double q, float gain);
Raw Peaking (double sampleRate, double frequency, double q, float gain);
} // namespace BiquadDesign

//==============================================================================
// Normalised coefficients of one section, index 0 to 4: b0, b1, b2, a1, a2.
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
template <class T>
class BiquadFilterCoefficientsT
{
    static_assert (std::is_same<T, float>::value || std::is_same<T, double>::value, "float or double");

public:
    BiquadFilterCoefficientsT() noexcept : values {} {}

    // Divides by a0 once (r = 1 / a0) in double, then rounds to T.
    BiquadFilterCoefficientsT (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        const double r = 1.0 / a0;
        Set (b0 * r, b1 * r, b2 * r, a1 * r, a2 * r);
    }

    // The other precision, value by value.
    template <class U, class = std::enable_if_t<! std::is_same<T, U>::value>>
    BiquadFilterCoefficientsT (const BiquadFilterCoefficientsT<U>& other) noexcept
    {
        for (int i = 0; i < 5; ++i)
            values[i] = static_cast<T> (other[i]);
    }

    T& operator[] (int index) noexcept { return values[index]; }
    const T& operator[] (int index) const noexcept { return values[index]; }

    bool operator== (const BiquadFilterCoefficientsT& other) const noexcept
    {
        for (int i = 0; i < 5; ++i)
            if (! (values[i] == other.values[i]))
                return false;
        return true;
    }
    bool operator!= (const BiquadFilterCoefficientsT& other) const noexcept { return ! (*this == other); }

    // Second-order Butterworth sections (bilinear transform, q = 1/sqrt 2).
    static BiquadFilterCoefficientsT CreateLowPass (double sampleRate, double frequency)
    {
        return FromRaw (BiquadDesign::LowPass (sampleRate, frequency));
    }
    static BiquadFilterCoefficientsT CreateHighPass (double sampleRate, double frequency)
    {
        return FromRaw (BiquadDesign::HighPass (sampleRate, frequency));
    }
    // 0 dB at the centre frequency.
    static BiquadFilterCoefficientsT CreateBandPass (double sampleRate, double frequency, double q)
    {
        return Direct (BiquadDesign::BandPass (sampleRate, frequency, q));
    }
    static BiquadFilterCoefficientsT CreateNotch (double sampleRate, double frequency, double q)
    {
        return Direct (BiquadDesign::Notch (sampleRate, frequency, q));
    }
    // gain is a linear amplitude ratio, not decibels.
    static BiquadFilterCoefficientsT CreateLowShelf (double sampleRate, double frequency, double q, float gain)
    {
        return FromRaw (BiquadDesign::LowShelf (sampleRate, frequency, q, gain));
    }
    static BiquadFilterCoefficientsT CreateHighShelf (double sampleRate, double frequency, double q, float gain)
    {
        return FromRaw (BiquadDesign::HighShelf (sampleRate, frequency, q, gain));
    }
    static BiquadFilterCoefficientsT CreatePeaking (double sampleRate, double frequency, double q, float gain)
    {
        return FromRaw (BiquadDesign::Peaking (sampleRate, frequency, q, gain));
    }

private:
    void Set (double b0, double b1, double b2, double a1, double a2) noexcept
    {
        values[0] = static_cast<T> (b0);
        values[1] = static_cast<T> (b1);
        values[2] = static_cast<T> (b2);
        values[3] = static_cast<T> (a1);
        values[4] = static_cast<T> (a2);
    }

    static BiquadFilterCoefficientsT FromRaw (const BiquadDesign::Raw& r) noexcept
    {
        return BiquadFilterCoefficientsT (r.b0, r.b1, r.b2, r.a0, r.a1, r.a2);
    }

    static BiquadFilterCoefficientsT Direct (const BiquadDesign::Raw& r) noexcept
    {
        BiquadFilterCoefficientsT c;
        c.Set (r.b0, r.b1, r.b2, r.a1, r.a2);
        return c;
    }

    T values[5];
};

typedef BiquadFilterCoefficientsT<float> BiquadFilterCoefficients;

//==============================================================================
// One second-order section in transposed direct form II. Plain value: a copy
// keeps coefficients and the enabled flag but starts from rest.
//
// Precision: the arithmetic is double when either the section or the samples
// are double. A float section keeps its state in float (rounded after every
// sample); a double section given float samples writes the output rounded to
// float and feeds that rounded value back into its state.
template <class T>
class BiquadFilterT
{
    static_assert (std::is_same<T, float>::value || std::is_same<T, double>::value, "float or double");

public:
    BiquadFilterT() noexcept = default;
    explicit BiquadFilterT (const BiquadFilterCoefficientsT<T>& c) noexcept : coefficients (c), enabled (true) {}
    BiquadFilterT (const BiquadFilterT& other) noexcept : coefficients (other.coefficients), enabled (other.enabled) {}
    // Moving keeps the state, so containers can grow without resetting sections.
    BiquadFilterT (BiquadFilterT&& other) noexcept
        : coefficients (other.coefficients), s1 (other.s1), s2 (other.s2), enabled (other.enabled)
    {
    }
    BiquadFilterT& operator= (const BiquadFilterT& other) noexcept
    {
        coefficients = other.coefficients;
        s1 = other.s1;
        s2 = other.s2;
        enabled = other.enabled;
        return *this;
    }

    // Enables the section; the state runs on.
    void SetCoefficients (const BiquadFilterCoefficientsT<T>& c) noexcept
    {
        coefficients = c;
        enabled = true;
    }
    BiquadFilterCoefficientsT<T> GetCoefficients() const noexcept { return coefficients; }
    void Disable() noexcept { enabled = false; }
    bool IsEnabled() const noexcept { return enabled; }
    void Reset() noexcept { s1 = s2 = 0; }

    T GetState1() const noexcept { return s1; }
    T GetState2() const noexcept { return s2; }
    void SetState (T first, T second) noexcept
    {
        s1 = first;
        s2 = second;
    }

    // In place. Nothing happens on a disabled section. Values within the
    // denormal guard are flushed from the state once per block.
    template <class S>
    void Process (S* samples, int count) noexcept
    {
        static_assert (std::is_same<S, float>::value || std::is_same<S, double>::value, "float or double");
        typedef Arithmetic<S> A;
        if (! enabled)
            return;
        const A b0 = coefficients[0], b1 = coefficients[1], b2 = coefficients[2];
        const A a1 = coefficients[3], a2 = coefficients[4];
        T z1 = s1, z2 = s2;
        for (int i = 0; i < count; ++i)
        {
            const A x = samples[i];
            const S out = static_cast<S> (b0 * x + A (z1));
            samples[i] = out;
            const A y = out;
            const T next1 = static_cast<T> (b1 * x - a1 * y + A (z2));
            z2 = static_cast<T> (b2 * x - a2 * y);
            z1 = next1;
        }
        s1 = Flushed<T> (z1);
        s2 = Flushed<T> (z2);
    }

    // One sample, enabled or not. The output itself is flushed and fed back;
    // the state is not.
    template <class S>
    S ProcessSample (S x) noexcept
    {
        static_assert (std::is_same<S, float>::value || std::is_same<S, double>::value, "float or double");
        typedef Arithmetic<S> A;
        const A in = x;
        const S out = Flushed<S> (static_cast<S> (A (coefficients[0]) * in + A (s1)));
        const A y = out;
        const T next1 = static_cast<T> (A (coefficients[1]) * in - A (coefficients[3]) * y + A (s2));
        s2 = static_cast<T> (A (coefficients[2]) * in - A (coefficients[4]) * y);
        s1 = next1;
        return out;
    }

private:
    template <class S>
    using Arithmetic = typename std::conditional<std::is_same<T, float>::value && std::is_same<S, float>::value, float, double>::type;

    // Survives only outside +-1e-8 (the float constant); NaN becomes 0 too.
    template <class V>
    static V Flushed (V value) noexcept
    {
        const V threshold = static_cast<V> (1e-8f);
        return (value < -threshold || value > threshold) ? value : V (0);
    }

    BiquadFilterCoefficientsT<T> coefficients;
    T s1 = 0;
    T s2 = 0;
    bool enabled = false;
};

typedef BiquadFilterT<float> BiquadFilter;

} // namespace KZ

// The FFTW adapter under the vocoder: unnormalised, bins where they belong.
// (Planning from several threads at once: tests/threads.)
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vocoder/RealFft.h"

using sonvero::vocoder::AlignedArray;
using sonvero::vocoder::Complex;
using sonvero::vocoder::RealFft;

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

// Forward then inverse with no scaling between them returns each sample multiplied by the length,
// since neither direction divides.
TEST (RealFft, InverseOfForwardIsLengthTimesInput)
{
    for (std::size_t length : { 8u, 4096u, 8192u })
    {
        SCOPED_TRACE (length);
        RealFft fft (length);
        // A real input of length L has L / 2 + 1 distinct bins, DC through Nyquist: 5 for length
        // 8, 2049 for 4096.
        ASSERT_EQ (fft.bins(), length / 2 + 1);

        AlignedArray<float> x (length), y (length);
        AlignedArray<Complex> spectrum (fft.bins());
        std::vector<float> original (length);
        unsigned seed = 12345;
        for (std::size_t i = 0; i < length; ++i)
        {
            // A fixed-seed linear congruential step, so every run feeds the same samples; bits 8
            // to 23 map to [-1, 1).
            seed = seed * 1103515245u + 12345u;
            original[i] = x[i] = (float) ((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
        }

        fft.forward (x.data(), spectrum.data());
        fft.inverse (spectrum.data(), y.data());

        // The tolerance scales with the length because the output does: 0.8192 at 8192.
        for (std::size_t i = 0; i < length; ++i)
            ASSERT_NEAR (y[i], (float) length * original[i], 2e-4 * (double) length) << i;
    }
}

TEST (RealFft, SineAtBinKLandsInBinK)
{
    const std::size_t length = 4096;
    RealFft fft (length);
    AlignedArray<float> x (length);
    AlignedArray<Complex> spectrum (fft.bins());

    // 2047 stays one below the Nyquist bin 2048, where a cosine is not split in two.
    for (std::size_t k : { 1u, 100u, 1000u, 2047u })
    {
        SCOPED_TRACE (k);
        // A whole number of cycles over the frame puts all of the cosine's energy in bin k, with
        // no leakage.
        for (std::size_t i = 0; i < length; ++i)
            x[i] = (float) std::cos (2.0 * kPi * (double) (k * i) / (double) length);
        fft.forward (x.data(), spectrum.data());

        for (std::size_t b = 0; b < fft.bins(); ++b)
        {
            const double m = std::hypot (spectrum[b].re, spectrum[b].im);
            if (b == k)
                EXPECT_NEAR (m, length / 2.0, 1e-2); // unnormalised: amplitude x F / 2
            else
                ASSERT_LT (m, 1e-2) << "leak into bin " << b;
        }
    }
}

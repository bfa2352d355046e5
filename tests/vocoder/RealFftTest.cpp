// The FFTW adapter under the vocoder: unnormalised, bins where they belong,
// and safe to plan from several threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "vocoder/RealFft.h"

using sonvero::vocoder::AlignedArray;
using sonvero::vocoder::Complex;
using sonvero::vocoder::RealFft;

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

TEST (RealFft, InverseOfForwardIsLengthTimesInput)
{
    for (std::size_t length : { 8u, 4096u, 8192u })
    {
        SCOPED_TRACE (length);
        RealFft fft (length);
        ASSERT_EQ (fft.bins(), length / 2 + 1);

        AlignedArray<float> x (length), y (length);
        AlignedArray<Complex> spectrum (fft.bins());
        std::vector<float> original (length);
        unsigned seed = 12345;
        for (std::size_t i = 0; i < length; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            original[i] = x[i] = (float) ((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
        }

        fft.forward (x.data(), spectrum.data());
        fft.inverse (spectrum.data(), y.data());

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

    for (std::size_t k : { 1u, 100u, 1000u, 2047u })
    {
        SCOPED_TRACE (k);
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

TEST (RealFft, PlansFromManyThreadsAtOnce)
{
    // The planner is process-wide; without its lock this corrupts FFTW's state
    // (the sanitizer build shows it). Each thread checks its own round trip.
    std::vector<std::thread> threads;
    std::vector<int> failures (8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &failures] {
            for (int round = 0; round < 20; ++round)
            {
                const std::size_t length = (std::size_t) 256 << ((t + round) % 5);
                RealFft fft (length);
                AlignedArray<float> x (length), y (length);
                AlignedArray<Complex> spectrum (fft.bins());
                for (std::size_t i = 0; i < length; ++i)
                    x[i] = (float) ((i * 7 + (std::size_t) t) % 13) - 6.0f;
                std::vector<float> original (x.data(), x.data() + length);
                fft.forward (x.data(), spectrum.data());
                fft.inverse (spectrum.data(), y.data());
                for (std::size_t i = 0; i < length; ++i)
                    if (std::abs (y[i] - (float) length * original[i]) > 1e-3f * (float) length)
                        ++failures[(std::size_t) t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ (f, 0);
}

// FFTW's planner is process-wide: vocoders made on several threads at once
// plan their transforms at the same time.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "vocoder/RealFft.h"

using sonvero::vocoder::AlignedArray;
using sonvero::vocoder::Complex;
using sonvero::vocoder::RealFft;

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

#pragma once

#include <array>
#include <cstddef>
#include <vector>

/** Makes what a harmony voice passes through unshifted its own sound.

    The live engine passes a breath, a consonant or room tone through as it
    is, so four voices and the lead give five copies of one waveform, which
    add up in amplitude: the breath comes out of the mix 5 to 6 dB louder
    than the shifting engines' breaths, which are sounds of their own and add
    up in power. Each voice therefore sends its unshifted share through
    three Schroeder all-pass sections with delays of its own: the same power
    spectrum, the waveform scrambled over a few milliseconds.

    Only that share goes through the filter, in equal power with the rest,
    so a sung note never rings on into the consonant after it.

    prepare allocates (while no audio runs); clear and process belong to the
    audio thread. */
class Decorrelator
{
public:
    static constexpr int kFilters = 4;

    /** Sizes the sections for the rate and for `filter` (0 to kFilters - 1,
        each with delays of its own) and clears them. */
    void prepare (double sampleRate, int filter);

    /** Forgets whatever the filter holds. */
    void clear() noexcept;

    /** Replaces the share of x[0, n) named by `from` (at sample 0) to `to`
        (at sample n), 0 to 1, by that share through the filter. */
    void process (float* x, int n, float from, float to) noexcept;

private:
    struct Section
    {
        std::vector<float> line; // the section's inner sum, `delay` samples of it
        int pos = 0;
        float g = 0.4f;          // feedback

        float process (float x) noexcept
        {
            // y[n] = -g w[n] + w[n - D], w[n] = x[n] + g w[n - D]
            const float old = line[(std::size_t) pos];
            const float w = x + g * old;
            line[(std::size_t) pos] = w;
            if (++pos == (int) line.size())
                pos = 0;
            return old - g * w;
        }
    };
    std::array<Section, 3> sections;
    long long ringSamples = 0; // how long the filter rings after the last share sent
    long long idleSamples = 0; // samples since a share was last sent
};

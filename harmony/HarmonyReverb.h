#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

/** The reverb on the harmony bus. It adds the reverberated harmonies to the
    bus and leaves the bus's own signal exactly as it was: juce::Reverb's dry
    path doubles what it is given at a dry level of 1, so the reverb here only
    ever produces its wet signal, into buffers of its own.

    After "harmony_reverb" returns to 0 the reverb is fed for four more
    seconds of audio (at a wet level of 0), counted in samples, so that the
    tail does not depend on how the host cuts its blocks.

    Audio thread, except prepare (which allocates). */
class HarmonyReverb
{
public:
    static constexpr double kTailSeconds = 4.0;

    HarmonyReverb();

    /** Sizes the wet buffers, sets the rate and clears the reverb. Keeps the
        tail count. */
    void prepare (double sampleRate, int maxChunk);

    /** Adds the reverb of left/right to left/right for one chunk of n samples
        (n up to the prepared size). amount is "harmony_reverb" (0..1), size
        "reverb_size". Returns whether the reverb ran. */
    bool process (float* left, float* right, int n, float amount, float size) noexcept;

    /** Samples the reverb still runs for after the amount went to 0. */
    long long tailSamplesLeft() const noexcept { return tailLeft; }

private:
    juce::Reverb reverb;
    std::vector<float> wetLeft, wetRight;
    double sampleRate = 44100.0;
    long long tailLeft = 0;
};

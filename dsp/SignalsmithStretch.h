#pragma once

#include <cstdint>

struct sv_stretch_module;

/** One mono Signalsmith Stretch stretcher: a private instance of the library's
    WebAssembly build, reached through its exported calls.

    Everything that allocates (creating the instance, configure) belongs to
    preparation; reset, the setters and process allocate nothing once configure
    has sized the exchange buffers. A trap inside the library (which would be a
    crash in a native build) leaves the stretcher unusable: it then renders
    silence until the next configure, which starts a fresh instance. */
class SignalsmithStretch
{
public:
    SignalsmithStretch();
    ~SignalsmithStretch();

    SignalsmithStretch (const SignalsmithStretch&) = delete;
    SignalsmithStretch& operator= (const SignalsmithStretch&) = delete;

    /** Configures one channel with the given block and interval (samples) and
        sizes the exchange buffers so that process needs no further memory.
        Returns false when the library could not be set up. */
    bool configure (int blockSamples, int intervalSamples, bool splitComputation);

    void reset();
    void setTransposeFactor (float factor, float tonalityLimit = 0.0f);
    void setFormantFactor (float factor, bool compensatePitch);

    /** The voice's fundamental as a fraction of the sample rate (1 / period),
        which the library's formant analysis uses; 0 lets it track the pitch itself. */
    void setFormantBase (float normalisedFrequency);

    /** n input samples in, n output samples out; any n >= 0. in and out may not overlap. */
    void process (const float* in, float* out, int n);

    /** Runs n samples of silence through and drops the n samples that come
        out: moves the stretcher along without a buffer of the caller's. */
    void skipSilence (int n);

    int inputLatency();
    int outputLatency();
    int blockSamples();
    int intervalSamples();

    bool isUsable() const noexcept { return module != nullptr && ! failed; }

private:
    template <typename Call> bool guarded (Call&& call);
    void dropModule();
    void exchange (const float* in, float* out, int n); // in null: silence; out null: dropped

    sv_stretch_module* module = nullptr;
    uint32_t bufferOffset = 0;  // byte offset of the input buffer in the module's memory
    int bufferSamples = 0;      // capacity of each exchange buffer
    bool failed = false;
};

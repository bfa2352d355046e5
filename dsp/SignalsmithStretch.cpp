/*
 * Drives one instance of the stretch library's module through its exported calls, each wrapped by
 * guarded, which turns a trap into a jump back to a landing pad and marks the stretcher failed.
 * configure must run first: it recreates the module after a failure, sets up one channel and
 * records where the library placed its exchange buffers. process and skipSilence both go through
 * exchange, which copies input into the module's memory in chunks of at most 1024 samples, runs
 * the library, and reads the output from the buffer that follows the input one. Once failed,
 * output is silence and the getters return 0 until the next configure.
 */
#include "SignalsmithStretch.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "StretchRuntime.h"
#include "sigstretch.h"
#include "signalsmith_abi.h"

namespace
{
// Samples exchanged per call into the library. Larger blocks are split; the
// library's own result does not depend on how its input is cut.
constexpr int kExchangeSamples = 1024;
}

SignalsmithStretch::SignalsmithStretch()
{
    module = sv_stretch_module_create();
}

SignalsmithStretch::~SignalsmithStretch()
{
    dropModule();
}

// Clearing the buffer size makes exchange render silence until configure sizes the buffers again.
void SignalsmithStretch::dropModule()
{
    sv_stretch_module_destroy (module);
    module = nullptr;
    bufferOffset = 0;
    bufferSamples = 0;
}

// Runs one call into the module with a landing pad for traps. Nothing with a
// destructor may live between the setjmp and the call.
template <typename Call>
bool SignalsmithStretch::guarded (Call&& call)
{
    if (! isUsable())
        return false;

    std::jmp_buf landing;
    const int slot = sv_stretch_guard_enter (&landing);
    // setjmp returns nonzero only when a trap jumps back here; the guard slot is left on both
    // paths.
    if (setjmp (landing) != 0)
    {
        sv_stretch_guard_leave (slot);
        failed = true;
        return false;
    }
    call (sv_stretch_module_instance (module));
    sv_stretch_guard_leave (slot);
    return true;
}

bool SignalsmithStretch::configure (int block, int interval, bool splitComputation)
{
    // A failed or missing module is dropped and a fresh one created, which is how configure clears
    // a trap; if creation fails, module stays null and later calls do nothing.
    if (module == nullptr || failed)
    {
        dropModule();
        failed = false;
        module = sv_stretch_module_create();
    }
    if (module == nullptr)
        return false;

    uint32_t offset = 0;
    const bool ok = guarded ([&] (Z_sigstretch_instance_t* m)
    {
        SV_STRETCH_configure (m, 1u, (u32) std::max (block, 1), (u32) std::max (interval, 1), splitComputation ? 1u : 0u);
        SV_STRETCH_reset (m);
        offset = SV_STRETCH_setBuffers (m, 1u, (u32) kExchangeSamples);
    });
    // An offset of 0 is taken as the library not placing the buffers, so exchange would have
    // nowhere to copy and the stretcher is marked failed.
    if (! ok || offset == 0)
    {
        failed = true;
        return false;
    }
    bufferOffset = offset;
    bufferSamples = kExchangeSamples;
    return true;
}

void SignalsmithStretch::reset()
{
    guarded ([] (Z_sigstretch_instance_t* m) { SV_STRETCH_reset (m); });
}

void SignalsmithStretch::setTransposeFactor (float factor, float tonalityLimit)
{
    guarded ([&] (Z_sigstretch_instance_t* m) { SV_STRETCH_setTransposeFactor (m, factor, tonalityLimit); });
}

void SignalsmithStretch::setFormantFactor (float factor, bool compensatePitch)
{
    guarded ([&] (Z_sigstretch_instance_t* m) { SV_STRETCH_setFormantFactor (m, factor, compensatePitch ? 1u : 0u); });
}

void SignalsmithStretch::setFormantBase (float normalisedFrequency)
{
    guarded ([&] (Z_sigstretch_instance_t* m) { SV_STRETCH_setFormantBase (m, normalisedFrequency); });
}

void SignalsmithStretch::process (const float* in, float* out, int n)
{
    exchange (in, out, n);
}

void SignalsmithStretch::skipSilence (int n)
{
    exchange (nullptr, nullptr, n);
}

void SignalsmithStretch::exchange (const float* in, float* out, int n)
{
    if (n <= 0)
        return;
    auto silenceOutput = [out, n] (int from)
    {
        if (out != nullptr)
            std::fill (out + from, out + n, 0.0f);
    };
    if (! isUsable() || bufferSamples == 0)
    {
        silenceOutput (0);
        return;
    }

    const size_t bytes = (size_t) bufferSamples * sizeof (float);
    for (int done = 0; done < n;)
    {
        // A 2500-sample block runs as chunks of 1024, 1024 and 452.
        const int len = std::min (n - done, bufferSamples);
        // The memory may move when the library grows it, so look it up per call.
        uint32_t size = 0;
        uint8_t* base = sv_stretch_module_memory (module, &size);
        // The input buffer takes bytes at bufferOffset and the output buffer the next bytes, so
        // both must fit: with 1024 samples that is 8192 bytes past the offset.
        if ((uint64_t) bufferOffset + 2 * bytes > size)
        {
            failed = true;
            silenceOutput (done);
            return;
        }
        // A null input feeds zeros, which is how skipSilence advances the stretcher.
        if (in != nullptr)
            std::memcpy (base + bufferOffset, in + done, (size_t) len * sizeof (float));
        else
            std::memset (base + bufferOffset, 0, (size_t) len * sizeof (float));

        if (! guarded ([&] (Z_sigstretch_instance_t* m) { SV_STRETCH_process (m, (u32) len, (u32) len); }))
        {
            // Samples already written stay; the rest of this call is zeroed.
            silenceOutput (done);
            return;
        }
        if (out != nullptr)
        {
            base = sv_stretch_module_memory (module, &size);
            std::memcpy (out + done, base + bufferOffset + bytes, (size_t) len * sizeof (float));
        }
        done += len;
    }
}

// value stays 0 when the stretcher is unusable or the call traps; the three getters below work the
// same way.
int SignalsmithStretch::inputLatency()
{
    int value = 0;
    guarded ([&] (Z_sigstretch_instance_t* m) { value = (int) SV_STRETCH_inputLatency (m); });
    return value;
}

int SignalsmithStretch::outputLatency()
{
    int value = 0;
    guarded ([&] (Z_sigstretch_instance_t* m) { value = (int) SV_STRETCH_outputLatency (m); });
    return value;
}

int SignalsmithStretch::blockSamples()
{
    int value = 0;
    guarded ([&] (Z_sigstretch_instance_t* m) { value = (int) SV_STRETCH_blockSamples (m); });
    return value;
}

int SignalsmithStretch::intervalSamples()
{
    int value = 0;
    guarded ([&] (Z_sigstretch_instance_t* m) { value = (int) SV_STRETCH_intervalSamples (m); });
    return value;
}

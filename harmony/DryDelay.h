#pragma once

#include <algorithm>
#include <vector>

/** The delay that keeps the unprocessed lead in time with the shifted voices:
    a ring of `size` samples whose read position trails the write position by
    `delay`. Each sample is written before the one `delay` samples older is
    read, so a delay of 0 passes the input straight through and the longest
    delay is size - 1.

    `in` and `out` may be one buffer. Audio thread, except prepare (which
    allocates). */
struct DryDelay
{
    std::vector<float> buffer;
    int readPos = 0;
    int writePos = 0;
    int size = 0;
    int delay = 0;

    /** Room for delays up to size - 1, cleared, no delay. */
    void prepare (int newSize)
    {
        size = std::max (0, newSize);
        buffer.assign ((size_t) size, 0.0f);
        readPos = writePos = delay = 0;
    }

    /** Moves the read position so the output trails the input by `wanted`
        samples (negative counts as 0; limited to what the ring holds). The
        jump is not smoothed: a latency change skips or repeats a stretch. */
    void setDelay (int wanted) noexcept
    {
        if (size <= 0)
            return;
        const int d = std::clamp (wanted, 0, size - 1);
        if (d == delay)
            return;
        delay = d;
        readPos = ((writePos - d) % size + size) % size;
    }

    void process (const float* in, float* out, int n) noexcept
    {
        if (size <= 0)
        {
            std::fill (out, out + std::max (0, n), 0.0f);
            return;
        }
        for (int j = 0; j < n; ++j)
        {
            buffer[(size_t) writePos] = in[j];
            out[j] = buffer[(size_t) readPos];
            if (++writePos == size)
                writePos = 0;
            if (++readPos == size)
                readPos = 0;
        }
    }
};

#pragma once

// The pitch detector's difference function written the obvious way: each lag
// summed in index order, in single precision. The detector's transforms must
// lead to the same results.
inline void plainDifference (const float* frame, int halfWindow, int maxLag, float* out)
{
    out[0] = 0.0f;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        float sum = 0.0f;
        for (int i = 0; i < halfWindow; ++i)
        {
            const float d = frame[i] - frame[i + tau];
            sum += d * d;
        }
        out[tau] = sum;
    }
}

#pragma once

// The pitch detector's difference function written the obvious way: each lag
// summed in index order. The fast version must match it bit for bit.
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

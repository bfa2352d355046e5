#include "Decorrelator.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each filter's section delays in milliseconds and the sections' feedback,
// found by a search over random sets for the least waveform any two outputs,
// or an output and its input, share (a correlation of at most 0.09 on
// breath-like and on room-like noise) and the least dip while the share
// moves (the filter needs a few milliseconds to fill). A filter's first
// output sample is -g^3 times its input; alternating signs keep those traces
// of the voices either side of the lead from adding up against it.
struct Filter
{
    float delaysMs[3];
    float g;
};
constexpr Filter kFilterTable[Decorrelator::kFilters] = {
    { { 0.88f, 0.51f, 1.13f }, 0.4f },
    { { 1.91f, 2.27f, 3.11f }, -0.4f },
    { { 2.88f, 0.49f, 1.86f }, -0.4f },
    { { 3.36f, 0.48f, 1.05f }, 0.4f },
};
} // namespace

void Decorrelator::prepare (double sampleRate, int filter)
{
    const auto& f = kFilterTable[std::clamp (filter, 0, kFilters - 1)];
    int longest = 0;
    for (size_t k = 0; k < sections.size(); ++k)
    {
        const int delay = (int) std::max (1L, std::lround (f.delaysMs[k] * 0.001 * sampleRate));
        sections[k].line.assign ((size_t) delay, 0.0f);
        sections[k].g = f.g;
        longest = std::max (longest, delay);
    }
    // Each pass round a section's loop keeps 0.4 of what it holds: 12 passes
    // of each section in turn (36 of the longest loop) leave less than
    // -96 dB of the last share sent.
    ringSamples = 36 * longest;
    clear();
}

void Decorrelator::clear() noexcept
{
    for (auto& s : sections)
    {
        std::fill (s.line.begin(), s.line.end(), 0.0f);
        s.pos = 0;
    }
    idleSamples = ringSamples;
}

void Decorrelator::process (float* x, int n, float from, float to) noexcept
{
    if (n < 1 || sections[0].line.empty())
        return;
    from = std::clamp (from, 0.0f, 1.0f);
    to = std::clamp (to, 0.0f, 1.0f);

    // With nothing to send, the filter still rings out what it was sent
    // last; once that has died away it holds nothing and costs nothing.
    if (from == 0.0f && to == 0.0f)
    {
        if (idleSamples >= ringSamples)
            return;
        idleSamples += n;
    }
    else
    {
        idleSamples = 0;
    }

    // Equal power: the filtered share shares no waveform with the rest.
    const float keep0 = std::sqrt (1.0f - from), keep1 = std::sqrt (1.0f - to);
    const float send0 = std::sqrt (from), send1 = std::sqrt (to);
    const float step = 1.0f / (float) n;
    for (int j = 0; j < n; ++j)
    {
        const float t = step * (float) j;
        float v = x[j] * (send0 + (send1 - send0) * t);
        for (auto& s : sections)
            v = s.process (v);
        x[j] = x[j] * (keep0 + (keep1 - keep0) * t) + v;
    }
    if (idleSamples >= ringSamples)
        clear();
}

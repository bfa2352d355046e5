#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

namespace testsig
{
/** Runs process (input, output, count) over `in` in consecutive pieces of
    `block` samples (the last one shorter), as a host would, and returns the output. */
template <typename Process>
std::vector<float> renderInBlocks (const std::vector<float>& in, int block, Process&& process)
{
    std::vector<float> out (in.size(), 0.0f);
    for (size_t i = 0; i < in.size(); i += (size_t) block)
        process (in.data() + i, out.data() + i, (int) std::min<size_t> ((size_t) block, in.size() - i));
    return out;
}

/** Same samples bit for bit (so -0 differs from +0, and NaN payloads count). */
inline bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace testsig

#pragma once

#include <ctime>

/** CPU time this thread has used, in seconds. Benchmarks time with it rather
    than the wall clock, so that being preempted on a busy machine does not
    count as work. */
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

#include <algorithm>
#include <chrono>
#include <vector>

/** What a processor's blocks cost: each timed block's CPU time (this thread)
    and wall time, summed up as CPU seconds per second of audio, the worst
    block against the time the block lasts, and the 99.9th percentile of the
    wall time.

    The same blocks may be run in several passes (each from a freshly prepared
    processor, so every pass does the same work block by block): each block
    then counts with the least time any pass took for it. On a busy machine a
    block that was preempted or stalled in one pass is rarely so in every
    pass, so the worst block is the processor's own worst, not the machine's. */
class BlockTimes
{
public:
    struct Figures
    {
        double cpuPerAudioSecond, worstCpuMs, p999WallMs, worstWallMs, deadlineMs;
        size_t worstBlock;   // index of the block with the worst CPU time, counted from the first counted block
        double medianCpuMs;
        int overDeadline;    // blocks whose CPU time passed the time the block lasts
    };

    /** Runs one block through `process`; counts it unless it is warm-up. */
    template <typename Process>
    void time (bool counted, Process&& process)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        process();
        const double cpu = threadCpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        if (! counted)
            return;
        if (block == cpus.size())
        {
            cpus.push_back (cpu);
            walls.push_back (wall);
        }
        else
        {
            cpus[block] = std::min (cpus[block], cpu);
            walls[block] = std::min (walls[block], wall);
        }
        ++block;
    }

    /** The next blocks timed are the first counted block's again. */
    void nextPass() { block = 0; }

    /** For the counted blocks, each `blockSize` samples long at `rate`. */
    Figures figures (int blockSize, double rate) const
    {
        auto sorted = walls;
        std::sort (sorted.begin(), sorted.end());
        const double deadline = blockSize / rate;
        double cpuTotal = 0.0, worstCpu = 0.0;
        size_t worstBlock = 0;
        int over = 0;
        for (size_t b = 0; b < cpus.size(); ++b)
        {
            cpuTotal += cpus[b];
            if (cpus[b] > worstCpu)
            {
                worstCpu = cpus[b];
                worstBlock = b;
            }
            over += cpus[b] > deadline ? 1 : 0;
        }
        auto sortedCpus = cpus;
        std::sort (sortedCpus.begin(), sortedCpus.end());
        const double audioSeconds = (double) sorted.size() * blockSize / rate;
        const double p999 = sorted.empty() ? 0.0 : sorted[std::min (sorted.size() - 1, (size_t) ((double) sorted.size() * 0.999))];
        return { audioSeconds > 0.0 ? cpuTotal / audioSeconds : 0.0, worstCpu * 1000.0, p999 * 1000.0,
                 sorted.empty() ? 0.0 : sorted.back() * 1000.0, 1000.0 * deadline, worstBlock,
                 sortedCpus.empty() ? 0.0 : sortedCpus[sortedCpus.size() / 2] * 1000.0, over };
    }

    /** Each counted block's CPU time in seconds (the least of its passes). */
    const std::vector<double>& cpuSeconds() const noexcept { return cpus; }

private:
    std::vector<double> cpus, walls; // per counted block, the least of its passes
    size_t block = 0;
};

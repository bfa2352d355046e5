// What preparing a processor costs in memory, for the maximum block sizes a
// host may announce: the heap in use (malloc's count) and the resident memory
// that prepareToPlay (48 kHz, stereo) adds to a freshly made processor, and
// the process's peak. The processors cut long
// blocks into chunks of a bounded length, so an absurd announcement must cost
// no more than an ordinary one. The last cases show the highest supported
// rate, where the engines' buffers (sized for 55 Hz voices) are largest.
//
// Each case runs in a process of its own (this program started again with
// the case's arguments) under an 8 GB address-space limit, so that a case
// that would allocate by the announcement fails alone, and the others are
// measured from a clean start.
//
// Usage: bench_prepare_memory                          every case
//        bench_prepare_memory harmony|tune BLOCK RATE  one case
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <new>
#include <string>

#include "PluginProcessor.h"
#include "TunerProcessor.h"

namespace
{
// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string key = std::string (field) + ":";
    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::atol (line.c_str() + key.size());
    return -1;
}

int runCase (const std::string& product, int block, double rate)
{
    constexpr rlim_t kLimit = 8ull << 30;
    const rlimit limit { kLimit, kLimit };
    setrlimit (RLIMIT_AS, &limit);

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor;
    if (product == "harmony")
        processor = std::make_unique<HarmonyEngineProcessor>();
    else
        processor = std::make_unique<TunerProcessor>();
    processor->setRateAndBufferSizeDetails (rate, block);

    const auto heap = [] {
        const auto m = mallinfo2();
        return (double) (m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
    };
    const double heapBefore = heap();
    const long before = statusKb ("VmRSS");
    try
    {
        processor->prepareToPlay (rate, block);
    }
    catch (const std::bad_alloc&)
    {
        std::printf ("%-8s %11d %7.0f  std::bad_alloc within the 8 GB limit (peak %.1f MB)\n", product.c_str(), block,
                     rate, statusKb ("VmHWM") / 1024.0);
        return 0;
    }
    const long after = statusKb ("VmRSS");
    std::printf ("%-8s %11d %7.0f %12.1f %12.1f %12.1f\n", product.c_str(), block, rate, heap() - heapBefore,
                 (after - before) / 1024.0, statusKb ("VmHWM") / 1024.0);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4)
        return runCase (argv[1], std::atoi (argv[2]), std::atof (argv[3]));

    std::printf ("Memory prepareToPlay adds to a fresh processor (stereo), one process per case\n");
    std::printf ("%-8s %11s %7s %12s %12s %12s\n", "product", "max block", "rate", "heap MB", "resident MB", "peak MB");
    std::fflush (stdout);
    struct Case
    {
        const char* block;
        const char* rate;
    };
    const Case cases[] = { { "512", "48000" },     { "4096", "48000" }, { "4194304", "48000" }, { "2147483647", "48000" },
                           { "0", "48000" },       { "-1", "48000" },   { "512", "768000" },    { "2147483647", "768000" } };
    for (const char* product : { "harmony", "tune" })
        for (const auto& c : cases)
        {
            const pid_t child = fork();
            if (child == 0)
            {
                execl ("/proc/self/exe", argv[0], product, c.block, c.rate, (char*) nullptr);
                _exit (127);
            }
            int status = 0;
            waitpid (child, &status, 0);
            if (WIFSIGNALED (status))
                std::printf ("%-8s %11s %7s  killed by signal %d (%s)\n", product, c.block, c.rate, WTERMSIG (status),
                             strsignal (WTERMSIG (status)));
            std::fflush (stdout);
        }
    return 0;
}

#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

/** The options the processor and detector benches share:

        [seconds] [--rate HZ] [--block N[,N...]] [--engine NAME] [--input NAME] [--passes N]

    seconds of audio per case (default 10); the sample rate (default: the
    bench's own); the host block sizes (default: the bench's own); one engine
    and one kind of input only, by the names the bench prints (default: all);
    passes over the same audio, each block counting with its least time
    (default 1; see BlockTimes). A bad option prints the usage and exits.

    The processor benches also take

        [--host] [--runs N] [--show PERCENT]

    --host times as a host runs a processor: one pass of a fresh processor,
    every block from the first, over sung phrases with rests between them
    (see timeAsHost in ProcessorTimes.h); --runs repeats that N times and
    gives the median; --show lists every block above that share of its
    deadline. With --host, --passes N makes each run N such passes, each
    block counting with its least time.

    Under valgrind --tool=callgrind --toggle-collect='*::processBlock*' one
    engine and input count the instructions of the processor's blocks alone. */
struct BenchArgs
{
    double seconds = 10.0;
    double rate = 0.0;       // 0: the bench's own choice
    std::vector<int> blocks; // empty: the bench's own choice
    std::string engine;      // empty: every engine
    std::string input;       // empty: every input
    int passes = 1;
    bool secondsGiven = false;
    bool host = false;
    int runs = 1;
    double show = 0.0;       // 0: list no blocks

    bool wantsEngine (const char* name) const { return engine.empty() || engine == name; }
    bool wantsInput (const char* name) const { return input.empty() || input == name; }

    std::vector<int> blocksOr (std::vector<int> fallback) const { return blocks.empty() ? fallback : blocks; }

    /** `hostOptions`: the bench takes --host, --runs and --show. */
    static BenchArgs parse (int argc, char** argv, bool hostOptions = false)
    {
        BenchArgs a;
        auto fail = [&] {
            std::fprintf (stderr, "usage: %s [seconds] [--rate HZ] [--block N[,N...]] [--engine NAME] [--input NAME] [--passes N]%s\n",
                          argv[0], hostOptions ? " [--host] [--runs N] [--show PERCENT]" : "");
            std::exit (2);
        };
        for (int i = 1; i < argc; ++i)
        {
            const bool hasValue = i + 1 < argc;
            if (std::strcmp (argv[i], "--rate") == 0 && hasValue)
            {
                a.rate = std::atof (argv[++i]);
                if (! (a.rate >= 8000.0 && a.rate <= 768000.0))
                    fail();
            }
            else if (std::strcmp (argv[i], "--block") == 0 && hasValue)
            {
                for (const char* p = argv[++i]; *p != '\0';)
                {
                    char* end = nullptr;
                    const long n = std::strtol (p, &end, 10);
                    if (end == p || n < 1 || n > 65536)
                        fail();
                    a.blocks.push_back ((int) n);
                    p = *end == ',' ? end + 1 : end;
                }
            }
            else if (std::strcmp (argv[i], "--passes") == 0 && hasValue)
            {
                a.passes = std::atoi (argv[++i]);
                if (a.passes < 1 || a.passes > 100)
                    fail();
            }
            else if (hostOptions && std::strcmp (argv[i], "--host") == 0)
            {
                a.host = true;
            }
            else if (hostOptions && std::strcmp (argv[i], "--runs") == 0 && hasValue)
            {
                a.runs = std::atoi (argv[++i]);
                if (a.runs < 1 || a.runs > 100)
                    fail();
            }
            else if (hostOptions && std::strcmp (argv[i], "--show") == 0 && hasValue)
            {
                a.show = std::atof (argv[++i]);
                if (! (a.show > 0.0 && a.show < 100000.0))
                    fail();
            }
            else if (std::strcmp (argv[i], "--engine") == 0 && hasValue)
            {
                a.engine = argv[++i];
            }
            else if (std::strcmp (argv[i], "--input") == 0 && hasValue)
            {
                a.input = argv[++i];
            }
            else if (argv[i][0] != '-')
            {
                a.seconds = std::max (1.0, std::atof (argv[i]));
                a.secondsGiven = true;
            }
            else
            {
                fail();
            }
        }
        return a;
    }
};

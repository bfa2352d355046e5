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

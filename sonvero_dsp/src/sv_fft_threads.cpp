/*
 * Makes FFTW's single-precision planner thread-safe, once per process.
 */
#include "sv_fft_threads.h"

#include <fftw3.h>

#include <mutex>

extern "C" void sv_fft_enable_thread_safe_planning (void)
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

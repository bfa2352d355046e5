#ifndef SV_FFT_THREADS_H
#define SV_FFT_THREADS_H

/* FFTW's planner keeps process-wide state and is not thread-safe on its own.
   Two plug-in instances may be prepared at the same time on different threads,
   and juce::dsp::FFT plans through the same FFTW without taking our locks, so
   every piece of code that creates or destroys FFTW plans calls this first.
   It installs FFTW's own planner lock once per process; later calls return
   at once. Any thread, any time (not from the audio thread: the first call may
   allocate). */

#ifdef __cplusplus
extern "C" {
#endif

void sv_fft_enable_thread_safe_planning (void);

#ifdef __cplusplus
}
#endif

#endif

#ifndef SV_VOCODER_H
#define SV_VOCODER_H

/* Flat interface of the vocoder core: a phase-vocoder pitch shifter for one
   mono voice with formant correction, a fixed latency of N - 1 samples
   (N = 2048 up to 48 kHz, 4096 at 88.2/96 kHz) and frame slots that spread
   the work of several vocoders over a hop.

   Every function accepts a null handle (and does nothing, or returns 0), and
   none reports an error. A handle is used by one thread at a time; different
   handles share nothing. sv_vocoder_process allocates nothing and takes no
   lock; create and destroy plan and free FFTs and must stay off the audio
   thread. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sv_vocoder sv_vocoder;

/* A vocoder for the rate in Hz: ratio 1, formant offset 0, unknown source
   period, empty history, frame slot 0 of 1. Never null: without memory the
   process ends. */
sv_vocoder* sv_vocoder_create (double sampleRate);

void sv_vocoder_destroy (sv_vocoder* handle);

/* Clears the signal history; every setting stays. */
void sv_vocoder_flush (sv_vocoder* handle);

/* Delay from input to output in samples (frame length - 1); 0 for null. */
int32_t sv_vocoder_latency (const sv_vocoder* handle);

/* Reads in[0, n) and writes out[0, n). n < 1 or null out: nothing. Null
   handle or null in: out[0, n) set to zero. */
void sv_vocoder_process (sv_vocoder* handle, const float* in, float* out, int32_t n);

/* Spectral-envelope shift in semitones, any finite amount (factor
   2^(semitones / 12)); a NaN or infinite offset counts as 0. */
void sv_vocoder_set_formant_offset (sv_vocoder* handle, float semitones);

/* Voice `slot` of `count` running side by side (a negative slot counts as 0,
   a count below 1 as 1, the slot wraps at count). Clears the history. */
void sv_vocoder_set_frame_slot (sv_vocoder* handle, int32_t slot, int32_t count);

/* For a vocoder whose history was just cleared: its next sample is `samples`
   into its voice's stream (counted from the clear at the stream's start, the
   voice's preparation). The frame steps then fall at the frame slot's place
   in each hop of the stream, as for a vocoder that took every sample, so
   voices that start again at different moments still take their steps at
   different samples. The history is not touched. */
void sv_vocoder_set_stream_position (sv_vocoder* handle, uint64_t samples);

/* Output frequency over input frequency, clamped to 0.25 .. 4; NaN or
   infinite: ignored, the previous ratio stays. */
void sv_vocoder_set_pitch_ratio (sv_vocoder* handle, float ratio);

/* Period of the sung note in samples, which sets how finely the spectral
   envelope is smoothed; 0, negative, NaN or infinite: unknown (a 250 Hz voice
   is assumed). */
void sv_vocoder_set_source_period (sv_vocoder* handle, float periodSamples);

#ifdef __cplusplus
}
#endif

#endif

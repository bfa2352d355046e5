// CPU cost of the sidechain chroma analyser and of the key tracker's chunk
// step, in CPU seconds per second of audio, with the worst single call (in
// thread CPU time, so preemption on a busy machine does not count) against
// the chunk's deadline.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ChordAnalyzer.h"
#include "CpuTime.h"
#include "ChromaAnalyzer.h"
#include "TestSignals.h"

namespace
{
// What one bench gives: the CPU seconds spent per second of audio processed, the worst single call
// in thread CPU seconds, and, for benchChroma only, the mean cost of a call that analysed;
// benchKeyTracker leaves the last at 0.
struct Result
{
    double cpuPerAudioSecond;
    double worstCallSeconds;
    double meanAnalysisSeconds = 0.0; // a call that analysed, on average
};

// A keys part: a C major triad with a few harmonics and a little noise.
std::vector<float> sidechain (double rate, int length)
{
    // Low noise is the base the partials are added to; every sine has `length` samples, so the
    // sizes match.
    std::vector<float> x = testsig::noise (length, 0.01f, 9);
    for (int note : { 60, 64, 67 })
    {
        // MIDI note to Hz in equal temperament from A4 = 440 Hz: note 60 gives 440 * 2^(-9/12),
        // about 261.6 Hz.
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        for (int h = 1; h <= 4; ++h)
        {
            const auto t = testsig::sine (f * h, rate, length, 0.15f / (float) h, 0.3 * note * h);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += t[i];
        }
    }
    return x;
}

Result benchChroma (double rate, int chunk, double audioSeconds, bool noise = false)
{
    ChromaAnalyzer c;
    c.prepare (rate);
    // Only two seconds of signal are built; the loop below reads them over and over for the whole
    // run.
    const auto x = noise ? testsig::noise ((int) rate * 2, 0.5f, 3) : sidechain (rate, (int) rate * 2);
    const int total = (int) (audioSeconds * rate);

    double worst = 0.0, analysing = 0.0;
    int analyses = 0;
    const double start = threadCpuSeconds();
    for (int done = 0; done < total; done += chunk)
    {
        // The position wraps modulo size - chunk, so a chunk never runs past the end: at 44100 Hz
        // with chunks of 512, x has 88200 samples and pos stays within 0..87687.
        const size_t pos = (size_t) (done % ((int) x.size() - chunk));
        const double t0 = threadCpuSeconds();
        // The return value tells whether this call ran an analysis; only those calls add to
        // `analysing` and count in `analyses`.
        const bool analysed = c.process (x.data() + pos, chunk, true);
        if (analysed)
        {
            ++analyses;
            // Reading the notes counts as part of an analysing call's cost, so it sits inside the
            // timed span; the result itself is thrown away.
            const auto notes = c.getActiveNotes (0.25f, 4);
            (void) notes;
        }
        const double spent = threadCpuSeconds() - t0;
        worst = std::max (worst, spent);
        if (analysed)
            analysing += spent;
    }
    // The total covers the whole loop, the per-call timer reads included.
    const double cpu = threadCpuSeconds() - start;
    if (analyses == 0)
        std::printf ("  (no analysis ran)\n");
    return { cpu / ((double) total / rate), worst, analyses > 0 ? analysing / analyses : 0.0 };
}

Result benchKeyTracker (double rate, int chunk, double audioSeconds)
{
    ChordAnalyzer a;
    a.prepare (rate);
    // Whole chunks only, so the audio seconds in the result match exactly the chunks that ran.
    const int chunks = (int) (audioSeconds * rate / chunk);
    const uint8_t progression[4][3] = { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } };
    const float chroma[12] = { 0.3f, 0, 0.1f, 0, 0.2f, 0.1f, 0, 0.2f, 0, 0.1f, 0, 0 };
    // At least one chunk per chord keeps the divisions and modulo below from being by zero; at
    // 48000 Hz with chunks of 512, 0.5 * 48000 / 512 = 46.875 gives 46.
    const int chunksPerChord = std::max (1, (int) (0.5 * rate / chunk));

    double worst = 0.0;
    const double start = threadCpuSeconds();
    for (int i = 0; i < chunks; ++i)
    {
        // Chord changes every half second keep a challenger alive now and then.
        if (i % chunksPerChord == 0)
        {
            const auto& chord = progression[(i / chunksPerChord) % 4];
            a.allNotesOff();
            for (uint8_t note : chord)
            {
                // A note-on with velocity 100; every eight chords the whole progression moves up a
                // semitone, wrapping after twelve steps, so the highest note sent is 74 + 11 = 85.
                const uint8_t on[3] = { 0x90, (uint8_t) (note + (i / (8 * chunksPerChord)) % 12), 100 };
                a.handleMidiMessage (on, 3);
            }
        }
        // Chroma goes in on every 16th chunk only, and outside the timed span; only update is
        // timed.
        if (i % 16 == 0)
            a.addChroma (chroma, 0.05f);
        const double t0 = threadCpuSeconds();
        a.update (chunk);
        worst = std::max (worst, threadCpuSeconds() - t0);
    }
    const double cpu = threadCpuSeconds() - start;
    return { cpu / ((double) chunks * chunk / rate), worst };
}

// The mean thread CPU time of one transform of the analyser's frame size, over 2000 runs on the
// same noise frame, through the analyser's own fft member.
double fftMicroseconds()
{
    constexpr int n = ChromaAnalyzer::kFrameSize;
    ChromaAnalyzer c;
    const auto x = testsig::noise (n, 0.5f, 2);
    std::vector<juce::dsp::Complex<float>> in ((size_t) n), out ((size_t) n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = { x[(size_t) i], 0.0f };
    const int runs = 2000;
    const double start = threadCpuSeconds();
    for (int r = 0; r < runs; ++r)
        c.fft.perform (in.data(), out.data(), false);
    return 1e6 * (threadCpuSeconds() - start) / runs;
}
} // namespace

int main()
{
    const double audioSeconds = 60.0;

    std::printf ("One 8192-point complex transform (juce::dsp::FFT on FFTW): %.1f us\n\n", fftMicroseconds());

    std::printf ("ChromaAnalyzer::process, analyse on, %.0f s of audio per row\n", audioSeconds);
    std::printf ("%8s %6s %14s %14s %12s %12s\n", "rate", "chunk", "cpu s/audio s", "one analysis", "worst call", "deadline");
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int chunk : { 128, 512 })
        {
            const auto r = benchChroma (rate, chunk, audioSeconds);
            // The deadline column is the time a chunk lasts: 512 samples at 48000 Hz is about
            // 10666.7 us.
            std::printf ("%8.0f %6d %14.6f %11.1f us %10.1f us %10.1f us\n", rate, chunk, r.cpuPerAudioSecond,
                         1e6 * r.meanAnalysisSeconds, 1e6 * r.worstCallSeconds, 1e6 * chunk / rate);
        }
    }

    std::printf ("\nThe same on loud white noise (the most spectral peaks), chunks of 512\n");
    std::printf ("%8s %14s %14s %12s\n", "rate", "cpu s/audio s", "one analysis", "worst call");
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto r = benchChroma (rate, 512, audioSeconds, true);
        std::printf ("%8.0f %14.6f %11.1f us %10.1f us\n", rate, r.cpuPerAudioSecond, 1e6 * r.meanAnalysisSeconds,
                     1e6 * r.worstCallSeconds);
    }

    std::printf ("\nChordAnalyzer::update per chunk, %.0f s of audio per row\n", audioSeconds);
    std::printf ("%8s %6s %14s %12s %12s\n", "rate", "chunk", "cpu s/audio s", "worst call", "deadline");
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int chunk : { 128, 512 })
        {
            const auto r = benchKeyTracker (rate, chunk, audioSeconds);
            std::printf ("%8.0f %6d %14.6f %10.1f us %10.1f us\n", rate, chunk, r.cpuPerAudioSecond,
                         1e6 * r.worstCallSeconds, 1e6 * chunk / rate);
        }
    }
    return 0;
}

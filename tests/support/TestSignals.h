#pragma once

#include <vector>

// Test signals that resemble what the products meet: sung vowels, clicks, noise.
namespace testsig
{
constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine (double hz, double sampleRate, int numSamples, float amplitude = 0.5f, double phase = 0.0);

/** A voice-like tone: a band-limited pulse train at f0 (all harmonics below
    0.45 x rate with a gently falling slope) shaped by three vowel formants
    ("a": 730, 1090, 2440 Hz, with their bandwidths all scaled by formantScale),
    normalised to the given peak. */
std::vector<float> vowel (double f0, double sampleRate, int numSamples, float peak = 0.5f, double formantScale = 1.0);

/** The same voice sung along a pitch contour: f0[i] is the fundamental at
    sample i (0 = silence), so notes, glides and vibrato come out phase
    continuous, with the formants staying where they are. */
std::vector<float> vowelAlong (const std::vector<double>& f0, double sampleRate, float peak = 0.5f);

/** Vowels as a soprano or a bass sings them: three formants (centres and
    bandwidths in Hz) in cascade over a source falling 6 dB per octave. "ee"
    and "eh" have a narrow first formant (300 and 530 Hz) that a high voice
    sings right on its fundamental, which then carries nearly all the energy. */
enum class Vowel
{
    ah,
    eh,
    ee,
    oh
};

/** The vowel's formant gain at hz (1 at 0 Hz): a partial at hz sung on it
    has the amplitude vowelGain (vowel, hz) / h, h its harmonic number. */
double vowelGain (Vowel vowel, double hz);

/** `vowel` sung along a pitch contour (f0[i] at sample i, 0 = silence),
    phase continuous, harmonics below 0.45 x rate, normalised to `peak`. */
std::vector<float> sungVowel (Vowel vowel, const std::vector<double>& f0, double sampleRate, float peak = 0.5f);

/** How a chord part sounds: equal sines, keys (six partials falling as 1/h,
    slightly stretched as a piano's, the higher ones dying sooner) or a
    plucked string (partials up to the 12th shaped by a pluck a fifth of the
    way along the string, a body that gives little below 120 Hz, quick decay
    of the upper ones). */
enum class Timbre
{
    pure,
    keys,
    guitar
};

/** The MIDI notes struck together at sample `attack` (silence before), each
    note with its own velocity (0.7 to 1) and partial phases drawn from `seed`;
    a note's first partial starts at 0.1 x its velocity. */
std::vector<float> playedChord (const std::vector<int>& notes, Timbre timbre, double sampleRate, int numSamples,
                                int attack, unsigned seed);

/** White noise, uniform in [-amplitude, amplitude], repeatable for a seed. */
std::vector<float> noise (int numSamples, float amplitude = 0.5f, unsigned seed = 1);

/** Noise between loHz and hiHz (two second-order high-pass and two
    low-pass sections, Butterworth), like a breath, a sibilant or room tone,
    scaled to the RMS level `rmsLevel`; repeatable for a seed. */
std::vector<float> bandNoise (int numSamples, double sampleRate, double loHz, double hiHz, float rmsLevel, unsigned seed = 1);

/** A single unit sample at `position`, zeros elsewhere. */
std::vector<float> impulse (int numSamples, int position, float amplitude = 1.0f);

/** Silence followed by `signal`. */
std::vector<float> delayed (const std::vector<float>& signal, int delay);

float rms (const float* data, int numSamples);
float rms (const std::vector<float>& data, int start = 0, int end = -1);
float peakAbs (const std::vector<float>& data, int start = 0, int end = -1);
} // namespace testsig

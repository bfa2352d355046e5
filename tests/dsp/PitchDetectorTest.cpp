// The pitch detector as the processors use it: what pitch and confidence it
// reports for sung and synthetic notes, when, how it smooths and holds, how
// its voice ranges behave, that its difference function through transforms
// leads to what the sum written out leads to, and that it is prepared whole
// or fails with std::bad_alloc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <string>

#include <sys/resource.h>

#include "DifferenceFunction.h"
#include "Measure.h"
#include "PitchDetector.h"
#include "PlainDifference.h"
#include "TestSignals.h"

namespace
{
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };
constexpr const char* kRangeNames[] = { "Low", "Mid", "High" };
constexpr double kRangeLowHz[] = { 55.0, 80.0, 150.0 };
constexpr double kRangeHighHz[] = { 500.0, 1000.0, 1600.0 };

struct Sizes
{
    double rate;
    int bufferSize, hop;
    int lags[3][3]; // per range: minLag, maxLag, windowSize
};

const Sizes kSizes[] = {
    { 44100.0, 2048, 264, { { 88, 801, 1602 }, { 44, 551, 1102 }, { 27, 294, 588 } } },
    { 48000.0, 2048, 288, { { 96, 872, 1744 }, { 48, 600, 1200 }, { 30, 320, 640 } } },
    { 96000.0, 3490, 576, { { 192, 1745, 3490 }, { 96, 1200, 2400 }, { 60, 640, 1280 } } },
    // Beyond the three usual rates: a window of at least 512 samples, and a
    // ring of two 55 Hz periods.
    { 22050.0, 2048, 132, { { 44, 400, 800 }, { 22, 275, 550 }, { 13, 147, 512 } } },
    { 192000.0, 6980, 1152, { { 384, 3490, 6980 }, { 192, 2400, 4800 }, { 120, 1280, 2560 } } },
};

const Sizes& sizesFor (double rate)
{
    for (const auto& s : kSizes)
        if (s.rate == rate)
            return s;
    return kSizes[0];
}

// Per-chunk results, as a processor would publish them.
struct Track
{
    std::vector<float> hz, confidence;
};

Track run (PitchDetector& detector, const std::vector<float>& x, int chunk)
{
    Track t;
    for (size_t i = 0; i < x.size(); i += (size_t) chunk)
    {
        const int n = (int) std::min<size_t> ((size_t) chunk, x.size() - i);
        detector.process (x.data() + i, n);
        t.hz.push_back (detector.getFrequency());
        t.confidence.push_back (detector.getConfidence());
    }
    return t;
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// A sine gliding exponentially from f0 to f1: every detection sees a new pitch.
std::vector<float> glide (double f0, double f1, double rate, int n)
{
    std::vector<float> out ((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        out[(size_t) i] = 0.5f * (float) std::sin (phase);
        phase += 2.0 * testsig::kPi * f0 * std::pow (f1 / f0, (double) i / n) / rate;
    }
    return out;
}

// Chunk indices (0-based) at which the reported result changed.
std::vector<int> changes (const Track& t)
{
    std::vector<int> at;
    for (size_t k = 0; k < t.hz.size(); ++k)
    {
        const float prevHz = k > 0 ? t.hz[k - 1] : 0.0f, prevConf = k > 0 ? t.confidence[k - 1] : 0.0f;
        if (t.hz[k] != prevHz || t.confidence[k] != prevConf)
            at.push_back ((int) k);
    }
    return at;
}

std::unique_ptr<PitchDetector> makeDetector (double rate, int range)
{
    auto d = std::make_unique<PitchDetector>();
    d->voiceRange = range;
    d->prepare (rate);
    return d;
}

} // namespace

TEST (PitchDetectorSizes, LagsWindowHopAndBufferForEachRateAndRange)
{
    for (const auto& s : kSizes)
    {
        // Any range value outside 0..2 counts as Mid.
        for (int range : { 0, 1, 2, 7, -1 })
        {
            SCOPED_TRACE (testing::Message() << s.rate << " Hz, range " << range);
            const int r = (range >= 0 && range <= 2) ? range : 1;
            auto d = makeDetector (s.rate, range);
            EXPECT_EQ (d->getBufferSize(), s.bufferSize);
            EXPECT_EQ (d->getHop(), s.hop);
            EXPECT_EQ (d->getMinLag(), s.lags[r][0]);
            EXPECT_EQ (d->getMaxLag(), s.lags[r][1]);
            EXPECT_EQ (d->getWindowSize(), s.lags[r][2]);
        }
    }
}

TEST (PitchDetectorTiming, NothingUntilTheRingIsFullThenOneDetectionPerHop)
{
    struct Case
    {
        double rate;
        int chunk;
        int firstDetection; // 0-based chunk index
        int every;          // chunks between detections
    };
    const Case cases[] = {
        { 44100.0, 64, 35, 5 },     // ring full at chunk 31, then 320 >= 264 samples
        { 48000.0, 100, 22, 3 },    // full at 20 (2100 samples), 300 >= 288
        { 96000.0, 64, 62, 9 },     // 3490-sample ring full at 54, 576 = 9 x 64
        { 44100.0, 512, 3, 1 },     // the chunk that fills the ring also detects
        { 48000.0, 1, 2047 + 287, 288 },
        { 96000.0, 4096, 0, 1 },    // one chunk longer than the ring
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, chunks of " << c.chunk);
        auto d = makeDetector (c.rate, 1);
        const int n = (int) c.rate / c.chunk * c.chunk; // whole chunks only
        const auto t = run (*d, glide (150.0, 300.0, c.rate, n), c.chunk);

        for (int k = 0; k < c.firstDetection; ++k)
            ASSERT_TRUE (t.hz[(size_t) k] == 0.0f && t.confidence[(size_t) k] == 0.0f) << "chunk " << k;

        std::vector<int> expected;
        for (int k = c.firstDetection; k < (int) t.hz.size(); k += c.every)
            expected.push_back (k);
        EXPECT_EQ (changes (t), expected);
        EXPECT_GT (t.confidence.back(), 0.85f);
    }
}

TEST (PitchDetectorTiming, PrepareForgetsEverything)
{
    const double rate = 48000.0;
    auto d = makeDetector (rate, 1);
    const auto note = testsig::sine (220.0, rate, 9600);
    run (*d, note, 128);
    ASSERT_GT (d->getFrequency(), 0.0f);

    d->prepare (rate);
    EXPECT_EQ (d->getFrequency(), 0.0f);
    EXPECT_EQ (d->getConfidence(), 0.0f);
    const auto t = run (*d, note, 128);
    for (int k = 0; k < 2048 / 128 - 1; ++k)
        ASSERT_TRUE (t.hz[(size_t) k] == 0.0f && t.confidence[(size_t) k] == 0.0f) << "chunk " << k;
    EXPECT_NEAR (t.hz.back(), 220.0f, 0.05f);
}

// After a step from 220 to 330 Hz, each detection moves the reported pitch by
// dt / (dt + 18 ms) of the way, dt being the samples since the previous
// detection; the first detection of a note is taken as it is.
TEST (PitchDetectorSmoothing, FirstDetectionAsIsThenOnePolePerDetection)
{
    struct Case
    {
        double rate;
        int chunk, elapsed;
    };
    const Case cases[] = { { 44100.0, 64, 320 }, { 44100.0, 512, 512 }, { 96000.0, 64, 576 }, { 48000.0, 100, 300 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, chunks of " << c.chunk);
        const int stepAt = c.chunk * (int) (0.3 * c.rate / c.chunk);
        const auto x = concat (testsig::sine (220.0, c.rate, stepAt), testsig::sine (330.0, c.rate, (int) (0.3 * c.rate)));
        auto d = makeDetector (c.rate, 1);
        const auto t = run (*d, x, c.chunk);
        const auto at = changes (t);
        ASSERT_GT (at.size(), 20u);

        EXPECT_NEAR (t.hz[(size_t) at[0]], 220.0f, 0.05f) << "the first detection is not smoothed from 0";

        const double dt = (double) c.elapsed / c.rate;
        const double a = dt / (dt + 0.018);
        const int window = sizesFor (c.rate).lags[1][2];
        int checked = 0;
        for (size_t j = 1; j < at.size() && checked < 8; ++j)
        {
            const int k = at[j];
            if ((k + 1) * c.chunk - window < stepAt)
                continue; // the analysed window still holds some of the first note
            const double before = t.hz[(size_t) at[j - 1]];
            const double predicted = before * (1.0 - a) + a * 330.0;
            EXPECT_NEAR (t.hz[(size_t) k], predicted, 0.02) << "detection at chunk " << k << " after " << before;
            ++checked;
        }
        EXPECT_EQ (checked, 8);
        EXPECT_NEAR (t.hz.back(), 330.0f, 0.05f);
    }
}

TEST (PitchDetectorHold, LostPitchHeldFor120msOfDetectionsThenDropped)
{
    struct Case
    {
        double rate;
        int chunk;
        int detections;         // held detections: trunc(0.12 rate / elapsed)
        int chunksPerDetection;
    };
    const Case cases[] = {
        { 44100.0, 64, 16, 5 },  // elapsed 320: 16.5 detections
        { 48000.0, 288, 20, 1 }, // a detection every 6 ms
        { 96000.0, 128, 18, 5 }, // elapsed 640
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, chunks of " << c.chunk);
        const auto x = concat (testsig::vowel (196.0, c.rate, (int) (0.3 * c.rate)), std::vector<float> ((size_t) (0.4 * c.rate), 0.0f));
        auto d = makeDetector (c.rate, 1);
        const auto t = run (*d, x, c.chunk);

        size_t first = 0;
        while (first < t.confidence.size() && t.confidence[first] != 0.44f)
            ++first;
        ASSERT_LT (first, t.confidence.size()) << "no held pitch after the note";
        const float held = t.hz[first - 1];
        EXPECT_NEAR (held, 196.0f, 0.5f);

        const size_t heldChunks = (size_t) (c.detections * c.chunksPerDetection);
        for (size_t k = first; k < first + heldChunks; ++k)
            ASSERT_TRUE (t.hz[k] == held && t.confidence[k] == 0.44f) << "chunk " << k - first << " of the hold";
        for (size_t k = first + heldChunks; k < t.hz.size(); ++k)
            ASSERT_TRUE (t.hz[k] == 0.0f && t.confidence[k] == 0.0f) << "chunk " << k - first << " after the hold";

        const double heldMs = 1000.0 * (double) heldChunks * c.chunk / c.rate;
        EXPECT_LE (heldMs, 120.0);
        EXPECT_GT (heldMs, 120.0 - 1000.0 * c.chunk * c.chunksPerDetection / c.rate);
    }
}

// A gap shorter than the hold keeps the pitch for the smoother, so the next
// note glides in; after a longer gap the next note starts at its own pitch.
TEST (PitchDetectorHold, ShortGapGlidesLongGapStartsFresh)
{
    const double rate = 44100.0;
    for (double gapMs : { 40.0, 400.0 })
    {
        SCOPED_TRACE (testing::Message() << gapMs << " ms gap");
        const auto first = testsig::vowel (220.0, rate, (int) (0.3 * rate));
        const auto gap = std::vector<float> ((size_t) (gapMs * rate / 1000.0), 0.0f);
        const auto x = concat (concat (first, gap), testsig::vowel (330.0, rate, (int) (0.3 * rate)));
        auto d = makeDetector (rate, 1);
        const auto t = run (*d, x, 64);

        const size_t secondStarts = (first.size() + gap.size()) / 64;
        size_t k = secondStarts;
        while (k < t.hz.size() && ! (t.confidence[k] > 0.85f && std::abs (t.hz[k] - t.hz[secondStarts]) > 1.0f))
            ++k;
        ASSERT_LT (k, t.hz.size());
        if (gapMs < 120.0)
        {
            EXPECT_GT (t.hz[secondStarts], 219.0f) << "pitch held through the gap";
            EXPECT_GT (t.hz[k], 225.0f);
            EXPECT_LT (t.hz[k], 320.0f) << "the new note glides in from the held one";
        }
        else
        {
            EXPECT_EQ (t.hz[secondStarts], 0.0f);
            EXPECT_NEAR (measure::cents (t.hz[k], 330.0), 0.0, 5.0) << "the first detection after silence stands alone";
        }
        EXPECT_NEAR (measure::cents (t.hz.back(), 330.0), 0.0, 2.0);
    }
}

// Once settled, every reported pitch of a steady note is within 2 cents with a
// confidence above 0.85, for sines and sung vowels, on every range that
// contains the note and at every rate.
TEST (PitchDetectorAccuracy, SteadyNotesWithin2CentsOnEveryRangeAndRate)
{
    const double notes[] = { 82.41, 110.0, 146.83, 220.0, 329.63, 440.0, 659.26, 880.0 };
    for (double rate : kRates)
    {
        const int chunk = rate > 50000.0 ? 256 : (rate > 45000.0 ? 128 : 64);
        const int n = (int) (0.4 * rate);
        const int settled = (int) (0.25 * rate) / chunk; // results from here on are checked
        double worstCents = 0.0;
        float lowestConfidence = 1.0f;
        for (double f0 : notes)
        {
            const std::vector<float> signals[] = { testsig::sine (f0, rate, n), testsig::vowel (f0, rate, n) };
            for (int kind = 0; kind < 2; ++kind)
            {
                for (int range = 0; range < 3; ++range)
                {
                    if (f0 < kRangeLowHz[range] || f0 > kRangeHighHz[range])
                        continue;
                    SCOPED_TRACE (testing::Message() << rate << " Hz, " << (kind ? "vowel " : "sine ") << f0
                                                     << " Hz on " << kRangeNames[range]);
                    auto d = makeDetector (rate, range);
                    const auto t = run (*d, signals[kind], chunk);
                    for (size_t k = (size_t) settled; k < t.hz.size(); ++k)
                    {
                        const double cents = t.hz[k] > 0.0f ? measure::cents (t.hz[k], f0) : 1200.0;
                        worstCents = std::max (worstCents, std::abs (cents));
                        lowestConfidence = std::min (lowestConfidence, t.confidence[k]);
                        ASSERT_LT (std::abs (cents), 2.0) << t.hz[k] << " Hz at chunk " << k;
                        ASSERT_GT (t.confidence[k], 0.85f) << "chunk " << k;
                    }
                }
            }
        }
        std::printf ("[ accuracy ] %.0f Hz: worst %.3f cents, lowest confidence %.3f\n", rate, worstCents, lowestConfidence);
    }
}

TEST (PitchDetectorRange, SixtyHzFoundOnLowButNotOnMid)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE (rate);
        const auto x = testsig::sine (60.0, rate, (int) (0.4 * rate));
        auto low = makeDetector (rate, 0);
        const auto onLow = run (*low, x, 128);
        EXPECT_NEAR (measure::cents (onLow.hz.back(), 60.0), 0.0, 2.0);
        EXPECT_GT (onLow.confidence.back(), 0.85f);

        // The period lies beyond Mid's longest lag: no pitch at all.
        auto mid = makeDetector (rate, 1);
        const auto onMid = run (*mid, x, 128);
        for (size_t k = 0; k < onMid.hz.size(); ++k)
            ASSERT_TRUE (onMid.hz[k] == 0.0f && onMid.confidence[k] == 0.0f) << "chunk " << k << ": " << onMid.hz[k] << " Hz";
    }
}

// Where no lag dips below 0.15 the detector falls back on the lowest
// normalised difference in the range: accepted, with confidence 1 minus that
// minimum, while the minimum is at most 0.45, rejected (no pitch) above. The
// minimum is set with the level of noise over a 200 Hz tone and measured here
// on the frame the detector analyses (its last 1200 samples on "Mid").
TEST (PitchDetectorRange, FallbackMinimumAcceptedUpToPoint45AndRejectedAbove)
{
    const double rate = 48000.0;
    const int ring = 2048, window = 1200, minLag = 48, maxLag = 600;
    const auto tone = testsig::sine (200.0, rate, ring);
    const auto hiss = testsig::noise (ring, 1.0f, 5);
    auto withNoise = [&] (double level) {
        std::vector<float> x (tone);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += (float) level * hiss[i];
        return x;
    };
    // The smallest cumulative-mean-normalised difference over the searched lags.
    auto lowestDip = [&] (const std::vector<float>& x) {
        std::vector<float> d ((size_t) maxLag + 1);
        plainDifference (x.data() + ring - window, window / 2, maxLag, d.data());
        float running = 0.0f, lowest = 1.0f;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            running += d[(size_t) tau];
            if (tau >= minLag)
                lowest = std::min (lowest, d[(size_t) tau] * (float) tau / running);
        }
        return lowest;
    };

    for (double wanted : { 0.2, 0.3, 0.4, 0.44, 0.46, 0.5, 0.6 })
    {
        SCOPED_TRACE (wanted);
        double quiet = 0.0, loud = 4.0; // the dip grows with the noise
        for (int step = 0; step < 50; ++step)
        {
            const double middle = 0.5 * (quiet + loud);
            (lowestDip (withNoise (middle)) < wanted ? quiet : loud) = middle;
        }
        const auto x = withNoise (quiet);
        const float dip = lowestDip (x);
        ASSERT_NEAR (dip, wanted, 0.002);

        auto detector = makeDetector (rate, 1);
        detector->process (x.data(), ring); // fills the ring: one detection
        if (dip <= 0.45f)
        {
            EXPECT_NEAR (detector->getConfidence(), 1.0f - dip, 1e-5f);
            // A period of the tone: here two of them, 100 Hz.
            const double periods = 200.0 / detector->getFrequency();
            EXPECT_NEAR (periods, std::round (periods), 0.01) << detector->getFrequency() << " Hz";
        }
        else
        {
            EXPECT_EQ (detector->getConfidence(), 0.0f);
            EXPECT_EQ (detector->getFrequency(), 0.0f);
        }
    }
}

// A range change takes effect at the next chunk, without waiting for a
// detection, and does not restart the smoother: while the reported pitch is
// gliding toward a new note, the glide goes on across the change.
TEST (PitchDetectorRange, ChangeWhileSingingAppliesAtNextChunkAndSmoothingContinues)
{
    struct Case
    {
        double rate;
        int from, to;
        double noteA, noteB;
    };
    const Case cases[] = { { 44100.0, 1, 2, 220.0, 330.0 }, { 96000.0, 1, 0, 110.0, 146.83 }, { 48000.0, 0, 2, 196.0, 293.66 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, range " << c.from << " to " << c.to);
        const int chunk = 64;
        const int stepAt = chunk * (int) (0.3 * c.rate / chunk);
        const auto x = concat (testsig::vowel (c.noteA, c.rate, stepAt), testsig::vowel (c.noteB, c.rate, (int) (0.4 * c.rate)));
        const int window = sizesFor (c.rate).lags[c.from][2];
        const auto& newLags = sizesFor (c.rate).lags[c.to];

        auto d = makeDetector (c.rate, c.from);
        const int chunks = (int) (x.size() / chunk);
        int switchedAt = -1;
        float lastHz = 0.0f;
        std::vector<float> hz;
        for (int k = 0; k < chunks; ++k)
        {
            const float before = d->getFrequency();
            d->process (x.data() + (size_t) k * chunk, chunk);
            const bool detected = d->getFrequency() != before;
            hz.push_back (d->getFrequency());
            // Switch while the smoother glides toward the new note: one chunk
            // after a detection that sees only the new note (the windows that
            // straddle the change can report anything).
            if (switchedAt < 0 && detected && (k + 1) * chunk - window >= stepAt
                && hz.back() > c.noteA + 1.0 && hz.back() < c.noteB - 1.0)
            {
                d->voiceRange = c.to;
                switchedAt = k + 1;
                lastHz = hz.back();
            }
            else if (k == switchedAt)
            {
                EXPECT_EQ (d->getMinLag(), newLags[0]);
                EXPECT_EQ (d->getMaxLag(), newLags[1]);
                EXPECT_EQ (d->getWindowSize(), newLags[2]);
            }
        }
        ASSERT_GT (switchedAt, 0);

        // The first new value after the change continues the glide: strictly
        // between the held value and the new note, not a restart at the new note.
        int k = switchedAt;
        while (hz[(size_t) k] == lastHz)
            ++k;
        EXPECT_GT (hz[(size_t) k], lastHz);
        EXPECT_LT (hz[(size_t) k], c.noteB - 1.0);
        for (int j = switchedAt; j < chunks; ++j)
            ASSERT_GT (hz[(size_t) j], 0.0f);
        EXPECT_NEAR (measure::cents (hz.back(), c.noteB), 0.0, 2.0);
    }
}

// A note just above a range's top has its period below the shortest lag
// searched; the dip the search then meets is a rising flank, and the parabola
// through it can put the period anywhere. The detector reports either the top
// of the range or the octave below the note, never an unrelated pitch.
TEST (PitchDetectorRange, NotesAboveTheRangeGiveTheRangeTopOrTheOctaveBelow)
{
    for (double rate : kRates)
    {
        for (int range = 0; range < 3; ++range)
        {
            auto probe = makeDetector (rate, range);
            const double highest = rate / (probe->getMinLag() - 1);
            for (double semis = 0.0; semis < 4.0; semis += 0.25)
            {
                const double f0 = kRangeHighHz[range] * std::pow (2.0, semis / 12.0);
                for (int kind = 0; kind < 2; ++kind)
                {
                    SCOPED_TRACE (testing::Message() << rate << " Hz, " << (kind ? "vowel " : "sine ") << f0
                                                     << " Hz on " << kRangeNames[range]);
                    const int n = (int) (0.2 * rate);
                    const auto x = kind ? testsig::vowel (f0, rate, n) : testsig::sine (f0, rate, n);
                    auto d = makeDetector (rate, range);
                    const auto t = run (*d, x, 64);
                    for (size_t k = 0; k < t.hz.size(); ++k)
                    {
                        const float f = t.hz[k];
                        ASSERT_TRUE (std::isfinite (f));
                        if (f == 0.0f)
                            continue;
                        ASSERT_LE (f, highest * 1.0001) << "chunk " << k;
                        ASSERT_GE (f, 0.5 * f0 * 0.99) << "chunk " << k;
                    }
                }
            }
        }
    }
}

// The processors clean their input, but a stray NaN, infinity or huge sample
// must not leave the detector reporting nonsense: while it is in the analysed
// window the results stay finite and in range, and once it has left the ring
// the note is found again.
TEST (PitchDetectorRobustness, NonFiniteOrHugeSamplesDoNotPoisonTheResults)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f };
    for (double rate : kRates)
    {
        for (float value : bad)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << value);
            auto x = testsig::vowel (220.0, rate, (int) (0.6 * rate));
            const int at = (int) (0.2 * rate);
            for (int i = 0; i < 5; ++i)
                x[(size_t) (at + 37 * i)] = value;
            auto d = makeDetector (rate, 1);
            const auto t = run (*d, x, 128);
            for (size_t k = 0; k < t.hz.size(); ++k)
            {
                ASSERT_TRUE (std::isfinite (t.hz[k]) && std::isfinite (t.confidence[k])) << "chunk " << k;
                ASSERT_TRUE (t.hz[k] == 0.0f || (t.hz[k] >= 80.0f * 0.99f && t.hz[k] <= 1000.0f * 1.03f)) << t.hz[k];
                ASSERT_TRUE (t.confidence[k] >= 0.0f && t.confidence[k] <= 1.0f) << t.confidence[k];
            }
            const size_t clean = (size_t) (at + 37 * 4 + d->getBufferSize() + d->getHop() + 256) / 128 + 1;
            ASSERT_LT (clean, t.hz.size());
            for (size_t k = clean; k < t.hz.size(); ++k)
            {
                ASSERT_NEAR (measure::cents (t.hz[k], 220.0), 0.0, 2.0) << "chunk " << k;
                ASSERT_GT (t.confidence[k], 0.85f) << "chunk " << k;
            }
        }
    }
}

TEST (PitchDetectorRobustness, SilenceAndUnpreparedGiveNoPitch)
{
    PitchDetector unprepared;
    const auto note = testsig::sine (220.0, 44100.0, 4096);
    unprepared.process (note.data(), (int) note.size());
    EXPECT_EQ (unprepared.getFrequency(), 0.0f);
    EXPECT_EQ (unprepared.getConfidence(), 0.0f);

    auto d = makeDetector (44100.0, 0);
    const auto t = run (*d, std::vector<float> (44100, 0.0f), 128);
    for (size_t k = 0; k < t.hz.size(); ++k)
        ASSERT_TRUE (t.hz[k] == 0.0f && t.confidence[k] == 0.0f);
}

// The detector computes its difference function through transforms; the sum
// written out (plainDifference) is the definition. On a table of sung, noisy,
// offset and silent frames at every rate and range, both must lead to the same
// decisions: the same frames accepted, and the same period within 0.01 cent.
// The values themselves agree to within single-precision rounding, relative to
// the energies they are made of.
TEST (PitchDetectorDifference, TransformGivesTheDirectSumsResults)
{
    struct Frame
    {
        const char* name;
        std::vector<float> samples;
    };
    auto scaled = [] (std::vector<float> a, float gain, float dc) {
        for (auto& v : a)
            v = v * gain + dc;
        return a;
    };
    auto mixed = [] (std::vector<float> a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            a[i] += b[i];
        return a;
    };
    auto vibrato = [] (double hz, double rate, int n) {
        std::vector<double> f0 ((size_t) n);
        for (int i = 0; i < n; ++i)
            f0[(size_t) i] = hz * std::pow (2.0, 0.5 / 12.0 * std::sin (2.0 * testsig::kPi * 5.5 * i / rate));
        return testsig::vowelAlong (f0, rate, 0.5f);
    };

    int accepted = 0, rejected = 0;
    double worstCents = 0.0, worstValue = 0.0, worstConfidence = 0.0;
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // One function for all three ranges, as the detector has: a shorter
        // frame follows a longer one.
        int spans[3];
        for (int range = 0; range < 3; ++range)
        {
            const auto d = makeDetector (rate, range);
            spans[range] = d->getWindowSize() / 2 + d->getMaxLag();
        }
        DifferenceFunction fast;
        fast.prepare ({ spans[0], spans[1], spans[2] });
        const int longest = makeDetector (rate, 0)->getBufferSize();
        std::vector<float> viaTransform ((size_t) longest), direct (viaTransform.size()), normalised (viaTransform.size());

        for (int range = 0; range < 3; ++range)
        {
            const auto detector = makeDetector (rate, range); // the sizes it analyses
            const int minLag = detector->getMinLag(), maxLag = detector->getMaxLag();
            const int window = detector->getWindowSize(), half = window / 2;
            const double low = kRangeLowHz[range], high = kRangeHighHz[range];

            std::vector<Frame> frames;
            for (double hz : { low * 1.1, std::sqrt (low * high), high * 0.9 })
            {
                const auto vowel = testsig::vowel (hz, rate, window); // peak 0.5
                frames.push_back ({ "vowel", vowel });
                frames.push_back ({ "sine", testsig::sine (hz, rate, window, 0.8f, 0.3) });
                frames.push_back ({ "quiet vowel", scaled (vowel, 2.0e-4f, 0.0f) });
                frames.push_back ({ "vowel on a DC offset", scaled (vowel, 0.6f, 0.4f) });
                for (float hiss : { 0.02f, 0.1f, 0.3f, 0.6f })
                    frames.push_back ({ "vowel in noise", mixed (vowel, testsig::noise (window, hiss, 3)) });
            }
            const auto middle = testsig::vowel (std::sqrt (low * high), rate, window);
            frames.push_back ({ "vowel with vibrato", vibrato (std::sqrt (low * high), rate, window) });
            // A note sung into the end of the frame: the lags that see only
            // what went before compare silence, or hiss 140 dB down, with itself.
            frames.push_back ({ "a note after silence", testsig::delayed (middle, 2 * window / 3) });
            frames.push_back ({ "a note after faint hiss", mixed (testsig::delayed (middle, 2 * window / 3),
                                                                  testsig::noise (window + 2 * window / 3, 1.0e-7f, 5)) });
            frames.push_back ({ "noise", testsig::noise (window, 0.5f, 4) });
            frames.push_back ({ "silence", std::vector<float> ((size_t) window, 0.0f) });
            frames.push_back ({ "a click", testsig::impulse (window, window / 3, 0.9f) });

            for (const auto& frame : frames)
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << kRangeNames[range] << ", " << frame.name);
                std::fill (viaTransform.begin(), viaTransform.end(), -1.0f);
                fast.compute (frame.samples.data(), half, maxLag, viaTransform.data());
                plainDifference (frame.samples.data(), half, maxLag, direct.data());
                ASSERT_EQ (viaTransform[(size_t) maxLag + 1], -1.0f) << "wrote past maxLag";

                // The values, against the energy of the two stretches each one compares.
                const auto square = [&] (int i) { return (double) frame.samples[(size_t) i] * frame.samples[(size_t) i]; };
                double energy0 = 0.0;
                for (int i = 0; i < half; ++i)
                    energy0 += square (i);
                double lagged = energy0;
                for (int tau = 0; tau <= maxLag; ++tau)
                {
                    if (tau > 0)
                        lagged += square (tau - 1 + half) - square (tau - 1);
                    const double energy = energy0 + lagged;
                    const double error = std::abs ((double) viaTransform[(size_t) tau] - direct[(size_t) tau]);
                    const double relative = energy > 0.0 ? error / energy : error;
                    worstValue = std::max (worstValue, relative);
                    // The sum written out rounds each of its halfWindow additions.
                    ASSERT_LE (relative, half * (double) std::numeric_limits<float>::epsilon())
                        << "lag " << tau << ": " << viaTransform[(size_t) tau] << " against " << direct[(size_t) tau];
                    ASSERT_GE (viaTransform[(size_t) tau], 0.0f);
                }

                const auto byTransform = PitchDetector::estimatePeriod (viaTransform.data(), minLag, maxLag, normalised.data());
                const auto bySum = PitchDetector::estimatePeriod (direct.data(), minLag, maxLag, normalised.data());
                ASSERT_EQ (byTransform.period > 0.0f, bySum.period > 0.0f) << bySum.period << " against " << byTransform.period;
                if (bySum.period > 0.0f)
                {
                    ++accepted;
                    const double cents = 1200.0 * std::log2 ((double) byTransform.period / bySum.period);
                    worstCents = std::max (worstCents, std::abs (cents));
                    worstConfidence = std::max (worstConfidence, (double) std::abs (byTransform.confidence - bySum.confidence));
                    EXPECT_LT (std::abs (cents), 0.01) << bySum.period << " against " << byTransform.period << " samples";
                }
                else
                {
                    ++rejected;
                }
            }
        }
    }
    std::printf ("[ transform ] %d frames accepted, %d rejected alike; worst %.5f cents, confidence %.2g, value %.2g of the energy\n",
                 accepted, rejected, worstCents, worstConfidence, worstValue);
    EXPECT_GT (accepted, 200);
    EXPECT_GT (rejected, 30);
}

// Transforms whose memory cannot be had end preparation with std::bad_alloc,
// as every other allocation of preparation does, not the process; and the
// function keeps the preparation it had. Tried in a process of its own under
// an address-space limit that leaves no room for the transforms asked for.
TEST (PitchDetectorDifference, TransformsThatCannotBeHadThrowAndKeepTheLastPreparation)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit starves the sanitizer's own allocator";
#else
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto tryIt = [] {
        const int half = 551, maxLag = 551;
        const auto frame = testsig::vowel (220.0, 44100.0, half + maxLag);
        DifferenceFunction function;
        function.prepare ({ half + maxLag });
        std::vector<float> before ((size_t) maxLag + 1), after (before.size());
        function.compute (frame.data(), half, maxLag, before.data());

        long kilobytes = 0;
        std::ifstream status ("/proc/self/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmSize:", 0) == 0)
                kilobytes = std::atol (line.c_str() + 7);
        rlimit previous {};
        ::getrlimit (RLIMIT_AS, &previous);
        rlimit tight = previous;
        tight.rlim_cur = (rlim_t) kilobytes * 1024 + (128u << 20);
        ::setrlimit (RLIMIT_AS, &tight);

        bool threw = false;
        try
        {
            function.prepare ({ 1 << 26 }); // half a gigabyte for each of three arrays
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }
        ::setrlimit (RLIMIT_AS, &previous);

        function.compute (frame.data(), half, maxLag, after.data());
        std::exit (threw && after == before ? 0 : 1);
    };
    EXPECT_EXIT (tryIt(), ::testing::ExitedWithCode (0), "");
#endif
}

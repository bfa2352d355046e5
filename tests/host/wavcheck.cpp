// sv_wavcheck: makes test signals and measures WAV files for the real-host tests.
//
//   sv_wavcheck gen OUT.wav [--kind sine|vowel|silence] [--hz 440] [--dbfs -12]
//                           [--seconds 2] [--offset 0] [--channels 2] [--rate 48000]
//       Writes a 32-bit float WAV: --offset seconds of silence, then --seconds of
//       the signal. --dbfs is the peak level of each channel.
//
//   sv_wavcheck measure FILE.wav [--from S] [--to S] [--peaks N] [--lo HZ] [--hi HZ]
//                                [--expect-rms-dbfs X] [--rms-tol DB]
//                                [--expect-hz F] [--expect-f0 F] [--cents-tol C]
//       Prints, per channel, the onset, RMS and peak level, the strongest spectral
//       peak, the fundamental (of the middle 0.25 s) and the N strongest spectral
//       peaks of [from, to) (seconds; default: the whole file). Each --expect-* is checked on every
//       channel; the exit status is 1 when one fails.
//
//   sv_wavcheck compare REF.wav OUT.wav [--rms-tol 0.1] [--cents-tol 1]
//                                       [--max-delay S] [--margin S]
//       Finds the delay of OUT against REF, then compares each channel over the
//       steady part of REF (its span minus --margin at both ends) and the same
//       span of OUT shifted by the delay: RMS level difference in dB and spectral
//       peak difference in cents. Exit status 1 when a tolerance is exceeded.
//
// Output lines are "key=value" pairs, so scripts can read them.

#include "Measure.h"
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
// Decoded audio holds one float vector per channel, all of one length as readWav and generate
// build them. frames() reads the first channel's length, so an Audio with no channels reports 0
// frames.
struct Audio
{
    double rate = 0.0;
    std::vector<std::vector<float>> channels;
    int frames() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

// These read little-endian values, as RIFF stores them. The top byte is cast to uint32_t before
// its shift, so a byte of 0x80 or more does not land in the sign bit of an int.
uint32_t u32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t) p[3] << 24); }
uint16_t u16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

// The whole file is read into memory, its chunks are searched for fmt and data, and every sample
// becomes a float. On failure the function fills error and returns false, and out may be left
// partly set.
bool readWav (const std::string& path, Audio& out, std::string& error)
{
    std::ifstream f (path, std::ios::binary);
    if (! f)
    {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> d ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp (d.data(), "RIFF", 4) != 0 || std::memcmp (d.data() + 8, "WAVE", 4) != 0)
    {
        error = path + " is not a RIFF/WAVE file";
        return false;
    }
    int format = 0, numChannels = 0, bits = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    // Each chunk is an 8-byte header (an id, then a little-endian size) followed by its body. The
    // walk stops once fewer than 8 bytes remain for a header.
    for (size_t pos = 12; pos + 8 <= d.size();)
    {
        const size_t size = u32 (&d[pos + 4]);
        const unsigned char* body = &d[pos + 8];
        // A chunk whose stated size runs past the end of the file is clipped to the bytes present,
        // so a truncated data chunk still yields the frames it holds.
        const size_t avail = std::min (size, d.size() - pos - 8);
        if (std::memcmp (&d[pos], "fmt ", 4) == 0 && avail >= 16)
        {
            format = u16 (body);
            numChannels = u16 (body + 2);
            out.rate = u32 (body + 4);
            bits = u16 (body + 14);
            if (format == 0xFFFE && avail >= 26)
                format = u16 (body + 24); // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        }
        else if (std::memcmp (&d[pos], "data", 4) == 0)
        {
            data = body;
            dataSize = avail;
        }
        // RIFF pads odd-sized chunks to an even length, so a 7-byte chunk advances pos by 8 + 7 +
        // 1 = 16.
        pos += 8 + size + (size & 1);
    }
    if (data == nullptr || numChannels <= 0 || out.rate <= 0)
    {
        error = path + ": no fmt or data chunk";
        return false;
    }
    const int bytes = bits / 8;
    const bool isFloat = format == 3;
    // Integer PCM (format 1) is accepted at 8, 16, 24 or 32 bits, and IEEE float (format 3) at 32
    // or 64 bits. An extensible file whose sub-format is neither is refused here.
    if (! ((format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) || (isFloat && (bits == 32 || bits == 64))))
    {
        error = path + ": unsupported sample format " + std::to_string (format) + "/" + std::to_string (bits);
        return false;
    }
    // A trailing partial frame is dropped by the integer division; 1000 data bytes of 16-bit
    // stereo give 1000 / 4 = 250 frames.
    const size_t frames = dataSize / (size_t) (bytes * numChannels);
    out.channels.assign ((size_t) numChannels, std::vector<float> (frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < numChannels; ++c)
        {
            // Samples are interleaved, so frame i of channel c starts (i * numChannels + c) *
            // bytes into the data.
            const unsigned char* p = data + (i * (size_t) numChannels + (size_t) c) * (size_t) bytes;
            double v = 0.0;
            // 8-bit PCM is unsigned with 128 as zero. Wider PCM is signed and divided by
            // 2^(bits-1), so the most negative code maps to -1.0. The 24-bit case puts its three
            // bytes at the top of a 32-bit word and shifts back by 8 to keep the sign; bytes 00 00
            // 80 give 0x80000000 >> 8 = -8388608, which is -1.0.
            if (isFloat && bits == 32) { float x; std::memcpy (&x, p, 4); v = x; }
            else if (isFloat)          { double x; std::memcpy (&x, p, 8); v = x; }
            else if (bits == 8)  v = (p[0] - 128) / 128.0;
            else if (bits == 16) v = (int16_t) u16 (p) / 32768.0;
            else if (bits == 24) v = ((int32_t) ((uint32_t) p[0] << 8 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 24) >> 8) / 8388608.0;
            else                 v = (int32_t) u32 (p) / 2147483648.0;
            out.channels[(size_t) c][i] = (float) v;
        }
    return true;
}

// Output is always 32-bit float (format 3) with a 16-byte fmt chunk, which makes a 44-byte header.
// The RIFF size 36 + dataSize counts everything after its first 8 bytes: "WAVE" (4), the fmt chunk
// (8 + 16) and the data header (8). The function returns false if the file cannot be opened or any
// write failed.
bool writeWav (const std::string& path, const Audio& a)
{
    std::ofstream f (path, std::ios::binary);
    if (! f)
        return false;
    const uint32_t nch = (uint32_t) a.channels.size(), frames = (uint32_t) a.frames();
    // The byte rate is rate * channels * 4 and the block align is channels * 4; 48000 Hz stereo
    // gives 384000 bytes a second and 8 bytes a frame.
    const uint32_t dataSize = frames * nch * 4, rate = (uint32_t) a.rate;
    auto put32 = [&] (uint32_t v) { unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) }; f.write ((const char*) b, 4); };
    auto put16 = [&] (uint32_t v) { unsigned char b[2] = { (unsigned char) v, (unsigned char) (v >> 8) }; f.write ((const char*) b, 2); };
    f.write ("RIFF", 4); put32 (36 + dataSize); f.write ("WAVE", 4);
    f.write ("fmt ", 4); put32 (16); put16 (3); put16 (nch); put32 (rate); put32 (rate * nch * 4); put16 (nch * 4); put16 (32);
    f.write ("data", 4); put32 (dataSize);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < nch; ++c)
            f.write ((const char*) &a.channels[c][i], 4);
    return (bool) f;
}

// Zero, that is silence, reads as -999 dB instead of minus infinity, so the printed and compared
// values stay finite.
double toDb (double v) { return v > 0.0 ? 20.0 * std::log10 (v) : -999.0; }

// First sample whose magnitude exceeds -60 dB below the channel's peak; -1 for silence.
int onset (const std::vector<float>& x)
{
    const float peak = testsig::peakAbs (x);
    // A peak at or below 1e-7 counts as silence. Otherwise the threshold scales with the peak; a
    // peak of 0.5 puts it at 0.0005.
    if (peak <= 1e-7f)
        return -1;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > peak * 1e-3f)
            return (int) i;
    return -1;
}

// Magnitude spectrum of a Hann-windowed segment, zero-padded to a power of two.
std::vector<double> spectrum (const std::vector<float>& x, int start, int end, int& fftSize)
{
    // The FFT length is n rounded up to a power of two, so 1000 samples give fftSize 1024 with 24
    // zeros of padding. An empty segment gives fftSize 1 and a single bin.
    const int n = std::max (0, end - start);
    fftSize = 1;
    while (fftSize < n)
        fftSize <<= 1;
    std::vector<std::complex<double>> a ((size_t) fftSize);
    // The Hann weight is sampled at (i + 0.5) / n, so neither end sample is weighted to exactly
    // zero.
    for (int i = 0; i < n; ++i)
        a[(size_t) i] = x[(size_t) (start + i)] * (0.5 - 0.5 * std::cos (2.0 * testsig::kPi * (i + 0.5) / n));
    // This is the bit-reversal permutation. j tracks the bit-reversed index of i with a reversed
    // increment: clear the leading ones from the top, then set the next bit. Swapping only when i
    // < j moves each pair once.
    for (int i = 1, j = 0; i < fftSize; ++i)
    {
        int bit = fftSize >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[(size_t) i], a[(size_t) j]);
    }
    // These are in-place radix-2 butterflies that double the block length on each pass. w is the
    // twiddle step e^(-2πi/len) for the pass, and wk is its k-th power.
    for (int len = 2; len <= fftSize; len <<= 1)
    {
        const std::complex<double> w = std::polar (1.0, -2.0 * testsig::kPi / len);
        for (int i = 0; i < fftSize; i += len)
        {
            std::complex<double> wk = 1.0;
            for (int k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[(size_t) (i + k)], v = a[(size_t) (i + k + len / 2)] * wk;
                a[(size_t) (i + k)] = u + v;
                a[(size_t) (i + k + len / 2)] = u - v;
            }
        }
    }
    // Only bins 0 to fftSize/2 are kept, because a real input's spectrum is mirrored. Bin k stands
    // for k * rate / fftSize Hz, and the magnitudes are unnormalised sums.
    std::vector<double> mag ((size_t) fftSize / 2 + 1);
    for (size_t k = 0; k < mag.size(); ++k)
        mag[k] = std::abs (a[k]);
    return mag;
}

struct Peak
{
    double hz, dbfs;
};

// The strongest spectral peaks between lo and hi, strongest first, each refined
// to a fraction of a cent, with the amplitude of the sine each stands for.
// Peaks closer than 60 cents to a stronger one are taken as its skirt; peaks
// more than 60 dB below the strongest are left out.
std::vector<Peak> spectralPeaks (const std::vector<float>& x, double rate, int start, int end, double lo, double hi, int count)
{
    std::vector<Peak> peaks;
    // A segment shorter than 64 samples, or a count of zero, yields no peaks.
    if (end - start < 64 || count <= 0)
        return peaks;
    int fftSize = 0;
    const auto mag = spectrum (x, start, end, fftSize);
    const double binHz = rate / fftSize;
    std::vector<int> candidates;
    // Candidates are local maxima: strictly above the left neighbour and at least the right one. A
    // flat pair therefore counts once, at its left bin. Bin 0 and the top bin are never
    // candidates.
    for (int k = 1; k + 1 < (int) mag.size(); ++k)
    {
        const double f = k * binHz;
        if (f >= lo && f <= hi && mag[(size_t) k] > mag[(size_t) k - 1] && mag[(size_t) k] >= mag[(size_t) k + 1])
            candidates.push_back (k);
    }
    // Candidates are tried loudest bin first, and the loop ends once count peaks have been kept.
    std::sort (candidates.begin(), candidates.end(), [&] (int a, int b) { return mag[(size_t) a] > mag[(size_t) b]; });
    for (int k : candidates)
    {
        if ((int) peaks.size() >= count)
            break;
        // Refinement is confined to the candidate's bin ±1.5 bins, clipped to lo..hi. At 48 kHz
        // with fftSize 65536 (0.732 Hz a bin), bin 600 is searched between about 438.35 and 440.55
        // Hz.
        const double hz = measure::spectralPeakHz (x, rate, start, end, std::max (lo, (k - 1.5) * binHz), std::min (hi, (k + 1.5) * binHz));
        bool skirt = false;
        for (const auto& p : peaks)
            skirt = skirt || std::abs (measure::cents (hz, p.hz)) < 60.0;
        if (skirt)
            continue;
        // The Hann window halves a sine's reading: twice the reading is its amplitude.
        const double level = toDb (2.0 * measure::magnitudeAt (x, rate, start, end, hz));
        // Candidates arrive in falling bin magnitude, so once one lies 60 dB under the first kept
        // peak, all later ones are dropped too.
        if (! peaks.empty() && level < peaks[0].dbfs - 60.0)
            break; // the rest is leakage and noise
        peaks.push_back ({ hz, level });
    }
    return peaks;
}

// Holds the positional arguments after the command, and the --key value options keyed without
// their dashes; a repeated option keeps its last value. num() calls std::stod, which throws on
// text that is not a number, and main turns that into exit status 2.
struct Args
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    double num (const std::string& key, double fallback) const
    {
        auto it = options.find (key);
        return it == options.end() ? fallback : std::stod (it->second);
    }
    bool has (const std::string& key) const { return options.count (key) != 0; }
};

// Parsing starts at argv[2] because argv[1] is the command. Any argument starting with -- takes
// the next one as its value, even if it also starts with --, so "--from --to" sets from to "--to".
bool parseArgs (int argc, char** argv, Args& args)
{
    for (int i = 2; i < argc; ++i)
    {
        std::string a = argv[i];
        if (a.rfind ("--", 0) == 0)
        {
            if (i + 1 >= argc)
            {
                std::fprintf (stderr, "sv_wavcheck: %s needs a value\n", a.c_str());
                return false;
            }
            args.options[a.substr (2)] = argv[++i];
        }
        else
            args.positional.push_back (a);
    }
    return true;
}

// Exit status is 2 unless exactly one output path is given. Two seconds at 48000 Hz round to 96000
// frames, and -12 dBFS becomes a peak of 10^(-0.6), about 0.251.
int generate (const Args& args)
{
    if (args.positional.size() != 1)
        return 2;
    Audio a;
    a.rate = args.num ("rate", 48000.0);
    const double hz = args.num ("hz", 440.0);
    const int frames = (int) std::lround (args.num ("seconds", 2.0) * a.rate);
    const float peak = (float) std::pow (10.0, args.num ("dbfs", -12.0) / 20.0);
    const std::string kind = args.options.count ("kind") ? args.options.at ("kind") : "sine";
    std::vector<float> x;
    if (kind == "sine")
        x = testsig::sine (hz, a.rate, frames, peak);
    else if (kind == "vowel")
        x = testsig::vowel (hz, a.rate, frames, peak);
    else if (kind == "silence")
        x.assign ((size_t) frames, 0.0f);
    else
    {
        std::fprintf (stderr, "sv_wavcheck: unknown --kind %s\n", kind.c_str());
        return 2;
    }
    x = testsig::delayed (x, (int) std::lround (args.num ("offset", 0.0) * a.rate));
    // Every channel gets its own copy of the same signal, and a requested channel count below 1
    // becomes 1.
    a.channels.assign ((size_t) std::max (1, (int) args.num ("channels", 2)), x);
    if (! writeWav (args.positional[0], a))
    {
        std::fprintf (stderr, "sv_wavcheck: cannot write %s\n", args.positional[0].c_str());
        return 2;
    }
    return 0;
}

int measureFile (const Args& args)
{
    if (args.positional.size() != 1)
        return 2;
    Audio a;
    std::string error;
    if (! readWav (args.positional[0], a, error))
    {
        std::fprintf (stderr, "sv_wavcheck: %s\n", error.c_str());
        return 2;
    }
    // --from and --to are given in seconds, converted to frames and clamped to the file, and end
    // is never before start. An inverted range therefore gives an empty segment, no spectral peaks
    // and a peak_hz of 0. The default for --to is frames / rate, which is the whole file.
    const int start = std::clamp ((int) std::lround (args.num ("from", 0.0) * a.rate), 0, a.frames());
    const int end = std::clamp ((int) std::lround (args.num ("to", a.frames() / a.rate) * a.rate), start, a.frames());
    // The default upper limit is min(20 kHz, 0.45 * rate): 19845 Hz at 44100 Hz and 20000 Hz at
    // 48000 Hz.
    const double lo = args.num ("lo", 20.0), hi = args.num ("hi", std::min (20000.0, 0.45 * a.rate));
    const double centsTol = args.num ("cents-tol", 1.0), rmsTol = args.num ("rms-tol", 0.1);
    std::printf ("file=%s rate=%g channels=%zu frames=%d from=%d to=%d\n", args.positional[0].c_str(), a.rate,
                 a.channels.size(), a.frames(), start, end);
    bool ok = true;
    for (size_t c = 0; c < a.channels.size(); ++c)
    {
        const auto& x = a.channels[c];
        const double rms = toDb (testsig::rms (x, start, end));
        // At least one peak is found even without --peaks, because peak_hz needs the strongest
        // one.
        const auto peaks = spectralPeaks (x, a.rate, start, end, lo, hi, std::max (1, (int) args.num ("peaks", 1)));
        const double peakHz = peaks.empty() ? 0.0 : peaks[0].hz;
        // The fundamental from the middle quarter second at most: plenty for a
        // steady tone, and the estimator's cost grows with the length.
        const int f0Length = std::min (end - start, (int) (0.25 * a.rate));
        // The window is centred in the range; 0 to 96000 at 48 kHz gives f0Length 12000 and
        // f0Start 42000.
        const int f0Start = start + (end - start - f0Length) / 2;
        // The fundamental search is kept to 50–2000 Hz, narrowed further by lo and hi.
        const double f0 = measure::fundamentalHz (x, a.rate, f0Start, f0Start + f0Length, std::max (lo, 50.0),
                                                  std::min (hi, 2000.0));
        // The onset is taken over the whole channel, while the RMS and peak level come from
        // [start, end).
        std::printf ("channel=%zu onset=%d rms_dbfs=%.4f peak_dbfs=%.4f peak_hz=%.4f f0_hz=%.4f\n", c, onset (x), rms,
                     toDb (testsig::peakAbs (x, start, end)), peakHz, f0);
        if (args.has ("peaks"))
            for (size_t i = 0; i < peaks.size(); ++i)
                std::printf ("channel=%zu peak=%zu hz=%.4f dbfs=%.4f\n", c, i, peaks[i].hz, peaks[i].dbfs);

        auto fail = [&] (const char* what, double got, double want) {
            std::printf ("FAIL channel=%zu %s=%.4f expected=%.4f\n", c, what, got, want);
            ok = false;
        };
        // The RMS check uses an absolute difference in dB; the pitch checks use absolute
        // differences in cents.
        if (args.has ("expect-rms-dbfs") && std::abs (rms - args.num ("expect-rms-dbfs", 0)) > rmsTol)
            fail ("rms_dbfs", rms, args.num ("expect-rms-dbfs", 0));
        if (args.has ("expect-hz") && std::abs (measure::cents (peakHz, args.num ("expect-hz", 0))) > centsTol)
            fail ("peak_hz", peakHz, args.num ("expect-hz", 0));
        if (args.has ("expect-f0") && std::abs (measure::cents (f0, args.num ("expect-f0", 0))) > centsTol)
            fail ("f0_hz", f0, args.num ("expect-f0", 0));
    }
    // Exit status is 1 if any check failed on any channel; argument and read errors returned 2
    // earlier.
    return ok ? 0 : 1;
}

// Delay of `out` against `ref`: the onsets give it to within a few samples,
// cross-correlation around that settles it.
int findDelay (const std::vector<float>& ref, const std::vector<float>& out, int maxDelay)
{
    // If either signal has no onset (it is silent), the delay is taken as 0.
    const int r = onset (ref), o = onset (out);
    if (r < 0 || o < 0)
        return 0;
    const int coarse = o - r;
    // Correlation uses at most 4096 samples of REF from its onset, about 85 ms at 48 kHz, which
    // keeps the 65 trial lags cheap.
    const int n = std::min ((int) ref.size() - r, 4096);
    int best = coarse;
    double bestScore = -1e300;
    // Lags within ±32 of the coarse delay are tried, clipped to ±maxDelay. If the coarse delay
    // lies more than 32 samples beyond that limit, the range is empty and the coarse delay is
    // returned unchanged.
    for (int d = std::max (-maxDelay, coarse - 32); d <= std::min (maxDelay, coarse + 32); ++d)
    {
        double s = 0.0;
        // Samples of OUT outside its length count as zero.
        for (int i = r; i < r + n; ++i)
            if (i + d >= 0 && i + d < (int) out.size())
                s += (double) ref[(size_t) i] * out[(size_t) (i + d)];
        // The strict comparison makes a tie keep the earliest lag tried.
        if (s > bestScore)
        {
            bestScore = s;
            best = d;
        }
    }
    return best;
}

int compareFiles (const Args& args)
{
    if (args.positional.size() != 2)
        return 2;
    Audio ref, out;
    std::string error;
    if (! readWav (args.positional[0], ref, error) || ! readWav (args.positional[1], out, error))
    {
        std::fprintf (stderr, "sv_wavcheck: %s\n", error.c_str());
        return 2;
    }
    const double rmsTol = args.num ("rms-tol", 0.1), centsTol = args.num ("cents-tol", 1.0);
    // --max-delay and --margin are converted to samples at REF's rate; 0.5 s at 48000 Hz is 24000
    // samples.
    const int maxDelay = (int) std::lround (args.num ("max-delay", 0.5) * ref.rate);
    const int margin = (int) std::lround (args.num ("margin", 0.1) * ref.rate);
    bool ok = true;
    auto fail = [&] (const std::string& what) {
        std::printf ("FAIL %s\n", what.c_str());
        ok = false;
    };
    if (ref.rate != out.rate)
        fail ("rate " + std::to_string (out.rate) + " differs from " + std::to_string (ref.rate));
    if (ref.channels.size() != out.channels.size())
        fail ("channels " + std::to_string (out.channels.size()) + " differ from " + std::to_string (ref.channels.size()));
    // The rate and channel counts must match before the loop, because it indexes OUT's channels by
    // REF's count.
    if (! ok)
        return 1;

    for (size_t c = 0; c < ref.channels.size(); ++c)
    {
        const auto& x = ref.channels[c];
        const auto& y = out.channels[c];
        const int delay = findDelay (x, y, maxDelay);
        // The steady part starts margin samples after REF's onset (taken as 0 when REF is silent)
        // and ends margin samples before its end. With an onset of 4800, a margin of 4800 and
        // 96000 samples, that is [9600, 91200).
        const int r0 = std::max (onset (x), 0) + margin;
        const int r1 = (int) x.size() - margin;
        // The span must hold at least 1024 samples, and shifted by the delay it must lie inside
        // OUT; otherwise this channel fails and the loop moves on.
        if (r1 - r0 < 1024 || r0 + delay < 0 || r1 + delay > (int) y.size())
        {
            fail ("channel " + std::to_string (c) + ": output (" + std::to_string (y.size()) + " frames, delay "
                  + std::to_string (delay) + ") does not cover the reference's steady part");
            continue;
        }
        std::vector<float> ys (y.begin() + r0 + delay, y.begin() + r1 + delay);
        std::vector<float> xs (x.begin() + r0, x.begin() + r1);
        const double refRms = toDb (testsig::rms (xs)), outRms = toDb (testsig::rms (ys));
        const double hi = std::min (20000.0, 0.45 * ref.rate);
        const auto refPeaks = spectralPeaks (xs, ref.rate, 0, (int) xs.size(), 20.0, hi, 1);
        const auto outPeaks = spectralPeaks (ys, ref.rate, 0, (int) ys.size(), 20.0, hi, 1);
        const double refHz = refPeaks.empty() ? 0.0 : refPeaks[0].hz, outHz = outPeaks.empty() ? 0.0 : outPeaks[0].hz;
        // The residual is the largest sample difference after alignment. It is printed but never
        // checked against a tolerance.
        double residual = 0.0;
        for (size_t i = 0; i < xs.size(); ++i)
            residual = std::max (residual, (double) std::abs (ys[i] - xs[i]));
        std::printf ("channel=%zu delay_samples=%d ref_rms_dbfs=%.4f out_rms_dbfs=%.4f rms_diff_db=%.4f ref_peak_hz=%.4f "
                     "out_peak_hz=%.4f peak_diff_cents=%.4f max_residual_dbfs=%.2f\n",
                     c, delay, refRms, outRms, outRms - refRms, refHz, outHz, measure::cents (outHz, refHz), toDb (residual));
        if (std::abs (outRms - refRms) > rmsTol)
            fail ("channel " + std::to_string (c) + ": level differs by " + std::to_string (outRms - refRms) + " dB");
        if (std::abs (measure::cents (outHz, refHz)) > centsTol)
            fail ("channel " + std::to_string (c) + ": spectral peak differs by " + std::to_string (measure::cents (outHz, refHz)) + " cents");
    }
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // An empty command still goes through parseArgs, and then falls through to the usage message.
    const std::string command = argc > 1 ? argv[1] : "";
    Args args;
    if (! parseArgs (argc, argv, args))
        return 2;
    // Exceptions from option parsing (std::stod) and from the subcommands are reported and turned
    // into exit status 2.
    try
    {
        if (command == "gen") return generate (args);
        if (command == "measure") return measureFile (args);
        if (command == "compare") return compareFiles (args);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "sv_wavcheck: %s\n", e.what());
        return 2;
    }
    std::fprintf (stderr, "usage: sv_wavcheck gen|measure|compare ... (see the comment at the top of wavcheck.cpp)\n");
    return 2;
}

#pragma once

#include <complex>
#include <initializer_list>
#include <memory>
#include <vector>

struct fftw_plan_s;

/** The pitch detector's difference function of one frame,

        d(tau) = sum over i = 0 .. halfWindow - 1 of (frame[i] - frame[i + tau])^2

    for tau = 0 .. maxLag, computed as E(0) + E(tau) - 2 r(tau): the energies E
    of the two stretches from running sums of squares, the cross term r through
    real FFTs of the smallest size (a power of two, or 1.25 times one) that
    holds halfWindow + maxLag samples. The cost grows with the frame length
    times its logarithm, where the sum written out grows with halfWindow x
    maxLag (twice the sample rate, four times the work).

    Everything runs in double precision, so the figures equal the sum written
    out to within that sum's own single-precision rounding. (A transform's
    rounding is relative to the energy of the whole frame, not of the two
    stretches one lag compares; in single precision a stretch 60 dB below the
    rest of the frame would drown in it, and the cumulative-mean normalisation
    would find pitches in that noise. In double precision it lies below 24-bit
    dither under a full-scale note.) A silent leading stretch gives exactly
    d(tau) = E(tau). d(0) is 0 and no value is negative. A frame whose energy
    single precision cannot hold (a non-finite or absurdly large sample) gives
    infinity at every other lag.

    Threads: prepare() plans the transforms and allocates (never on the audio
    thread); compute() neither allocates nor locks. */
class DifferenceFunction
{
public:
    DifferenceFunction();
    ~DifferenceFunction();

    DifferenceFunction (const DifferenceFunction&) = delete;
    DifferenceFunction& operator= (const DifferenceFunction&) = delete;

    /** Room and transforms for frames of these spans (halfWindow + maxLag):
        one transform size for each. Any other span up to the longest runs on
        the transform of the next longer one. Throws std::bad_alloc when the
        memory or a transform cannot be had, and then keeps the preparation it
        had. */
    void prepare (std::initializer_list<int> spans);

    /** frame holds at least halfWindow + maxLag samples, difference at least
        maxLag + 1; halfWindow >= 1, maxLag >= 0 and halfWindow + maxLag no more
        than the longest span prepared (otherwise nothing is written). */
    void compute (const float* frame, int halfWindow, int maxLag, float* difference) noexcept;

private:
    struct FftwFree
    {
        void operator() (void* p) const noexcept;
    };
    template <typename T>
    using AlignedArray = std::unique_ptr<T[], FftwFree>;

    struct Transforms
    {
        int size = 0;
        fftw_plan_s* forward = nullptr; // real to half spectrum
        fftw_plan_s* inverse = nullptr; // half spectrum to real, unscaled
    };

    void releaseTransforms() noexcept;
    static void destroyPlans (std::vector<Transforms>&) noexcept;

    int maxSpan = 0;
    std::vector<Transforms> transforms;                      // by rising size
    AlignedArray<double> lead, lagged, correlation;          // the largest size's real values
    AlignedArray<std::complex<double>> leadBins, laggedBins; // and its size / 2 + 1 bins
    int leadEnd = 0, laggedEnd = 0; // lead and lagged hold zeros from these on
    std::vector<double> squares; // squares[j] = sum over i < j of frame[i]^2
};

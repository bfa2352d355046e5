#include "DifferenceFunction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <fftw3.h>

namespace
{
static_assert (sizeof (std::complex<double>) == sizeof (fftw_complex), "std::complex<double> must match fftw_complex");

// The transform size for a span: the smallest power of two, or 1.25 times a
// power of two (five times a smaller one), that holds it. FFTW runs both about
// equally fast per point, and a span just above a power of two (the "Mid"
// range's, for one) then pads to 1.25 times that power, not to twice it.
int transformSizeFor (int span) noexcept
{
    int power = 1;
    while (power < span && power * 5 / 4 < span)
        power *= 2;
    return power >= span ? power : power * 5 / 4;
}

// FFTW's double-precision planner is process-wide and not thread-safe by
// itself; plug-in instances may be prepared on several threads at once.
void enableThreadSafePlanning()
{
    static std::once_flag once;
    std::call_once (once, [] { fftw_make_planner_thread_safe(); });
}

template <typename T>
T* allocateAligned (size_t count)
{
    // fftw_malloc gives the alignment FFTW's vector code wants, the same for
    // every array, as running a plan on arrays other than its own requires.
    const size_t bytes = sizeof (T) * std::max<size_t> (count, 1);
    void* p = fftw_malloc (bytes);
    if (p == nullptr)
        std::abort(); // a detector that cannot get its buffers has no way on
    std::memset (p, 0, bytes); // all zeros: 0.0 in every value
    return static_cast<T*> (p);
}
} // namespace

void DifferenceFunction::FftwFree::operator() (void* p) const noexcept
{
    fftw_free (p);
}

DifferenceFunction::DifferenceFunction() = default;

DifferenceFunction::~DifferenceFunction()
{
    releaseTransforms();
}

void DifferenceFunction::releaseTransforms() noexcept
{
    if (transforms.empty())
        return;
    enableThreadSafePlanning();
    for (auto& t : transforms)
    {
        fftw_destroy_plan (t.forward);
        fftw_destroy_plan (t.inverse);
    }
    transforms.clear();
}

void DifferenceFunction::prepare (std::initializer_list<int> spans)
{
    std::vector<int> sizes;
    maxSpan = 1;
    for (const int span : spans)
    {
        maxSpan = std::max (maxSpan, span);
        sizes.push_back (transformSizeFor (std::max (span, 1)));
    }
    sizes.push_back (transformSizeFor (maxSpan));
    std::sort (sizes.begin(), sizes.end());
    sizes.erase (std::unique (sizes.begin(), sizes.end()), sizes.end());
    const size_t points = (size_t) sizes.back();

    lead.reset (allocateAligned<double> (points));
    lagged.reset (allocateAligned<double> (points));
    correlation.reset (allocateAligned<double> (points));
    leadBins.reset (allocateAligned<std::complex<double>> (points / 2 + 1));
    laggedBins.reset (allocateAligned<std::complex<double>> (points / 2 + 1));
    squares.assign ((size_t) maxSpan + 1, 0.0);
    leadEnd = 0;
    laggedEnd = 0;

    // FFTW_ESTIMATE plans without touching the arrays.
    releaseTransforms();
    enableThreadSafePlanning();
    auto* bins = reinterpret_cast<fftw_complex*> (leadBins.get());
    for (const int size : sizes)
    {
        Transforms t;
        t.size = size;
        t.forward = fftw_plan_dft_r2c_1d (t.size, lead.get(), bins, FFTW_ESTIMATE);
        t.inverse = fftw_plan_dft_c2r_1d (t.size, bins, correlation.get(), FFTW_ESTIMATE);
        if (t.forward == nullptr || t.inverse == nullptr)
            std::abort();
        transforms.push_back (t);
    }
}

void DifferenceFunction::compute (const float* frame, int halfWindow, int maxLag, float* difference) noexcept
{
    const int span = halfWindow + maxLag;
    if (halfWindow < 1 || maxLag < 0 || span > maxSpan)
        return;

    // r(tau) = sum over i < halfWindow of frame[i] frame[i + tau]: the
    // correlation of the leading stretch with the whole span. The zeros after
    // the span keep every lag up to maxLag from wrapping round; the forward
    // transforms leave their input as it was, so only what an earlier, longer
    // frame left there needs clearing.
    for (int i = 0; i < halfWindow; ++i)
        lead[(size_t) i] = lagged[(size_t) i] = (double) frame[i];
    for (int i = halfWindow; i < span; ++i)
        lagged[(size_t) i] = (double) frame[i];
    std::fill (lead.get() + halfWindow, lead.get() + std::max (leadEnd, halfWindow), 0.0);
    std::fill (lagged.get() + span, lagged.get() + std::max (laggedEnd, span), 0.0);
    leadEnd = halfWindow;
    laggedEnd = span;

    // The running sum of squares in fours: within a four the sums do not wait
    // for the carry, so the adder's latency is paid once per four samples.
    const double* const x = lagged.get();
    double* const sum = squares.data();
    sum[0] = 0.0;
    double carry = 0.0;
    int i = 0;
    for (; i + 4 <= span; i += 4)
    {
        const double s0 = x[i] * x[i];
        const double s1 = s0 + x[i + 1] * x[i + 1];
        const double s2 = s1 + x[i + 2] * x[i + 2];
        const double s3 = s2 + x[i + 3] * x[i + 3];
        sum[i + 1] = carry + s0;
        sum[i + 2] = carry + s1;
        sum[i + 3] = carry + s2;
        sum[i + 4] = carry + s3;
        carry = sum[i + 4];
    }
    for (; i < span; ++i)
        sum[i + 1] = sum[i] + x[i] * x[i];

    difference[0] = 0.0f;
    // Every d(tau) is at most 4 times the span's energy. A frame beyond what
    // single precision holds (a stray huge or non-finite sample) is not
    // compared: the sum written out would overflow too.
    if (! (squares[(size_t) span] <= (double) std::numeric_limits<float>::max() / 4.0))
    {
        std::fill (difference + 1, difference + maxLag + 1, std::numeric_limits<float>::infinity());
        return;
    }

    const auto& t = *std::find_if (transforms.begin(), transforms.end(), [span] (const Transforms& c) { return c.size >= span; });
    const int n = t.size;

    auto* leadSpectrum = reinterpret_cast<fftw_complex*> (leadBins.get());
    auto* laggedSpectrum = reinterpret_cast<fftw_complex*> (laggedBins.get());
    fftw_execute_dft_r2c (t.forward, lead.get(), leadSpectrum);
    fftw_execute_dft_r2c (t.forward, lagged.get(), laggedSpectrum);
    for (int k = 0; k <= n / 2; ++k)
    {
        // conj(lead) x lagged
        const double ar = leadSpectrum[k][0], ai = leadSpectrum[k][1];
        const double br = laggedSpectrum[k][0], bi = laggedSpectrum[k][1];
        leadSpectrum[k][0] = ar * br + ai * bi;
        leadSpectrum[k][1] = ar * bi - ai * br;
    }
    fftw_execute_dft_c2r (t.inverse, leadSpectrum, correlation.get());

    const double scale = 1.0 / n;
    const double e0 = squares[(size_t) halfWindow];
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const double eTau = squares[(size_t) (tau + halfWindow)] - squares[(size_t) tau];
        const double d = e0 + eTau - 2.0 * scale * correlation[(size_t) tau];
        difference[tau] = (float) std::max (d, 0.0); // rounding may dip below 0
    }
}

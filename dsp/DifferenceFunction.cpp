#include "DifferenceFunction.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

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
        throw std::bad_alloc();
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
    destroyPlans (transforms);
}

void DifferenceFunction::destroyPlans (std::vector<Transforms>& plans) noexcept
{
    if (plans.empty())
        return;
    enableThreadSafePlanning();
    for (auto& t : plans)
    {
        if (t.forward != nullptr)
            fftw_destroy_plan (t.forward);
        if (t.inverse != nullptr)
            fftw_destroy_plan (t.inverse);
    }
    plans.clear();
}

void DifferenceFunction::prepare (std::initializer_list<int> spans)
{
    std::vector<int> sizes;
    int newMaxSpan = 1;
    for (const int span : spans)
    {
        newMaxSpan = std::max (newMaxSpan, span);
        sizes.push_back (transformSizeFor (std::max (span, 1)));
    }
    sizes.push_back (transformSizeFor (newMaxSpan));
    std::sort (sizes.begin(), sizes.end());
    sizes.erase (std::unique (sizes.begin(), sizes.end()), sizes.end());
    const size_t points = (size_t) sizes.back();

    // Everything is made aside and taken over only when all of it was had:
    // memory or plans that cannot be had throw std::bad_alloc, as every other
    // allocation of preparation does, and leave the last preparation whole.
    AlignedArray<double> newLead (allocateAligned<double> (points));
    AlignedArray<double> newLagged (allocateAligned<double> (points));
    AlignedArray<double> newCorrelation (allocateAligned<double> (points));
    AlignedArray<std::complex<double>> newLeadBins (allocateAligned<std::complex<double>> (points / 2 + 1));
    AlignedArray<std::complex<double>> newLaggedBins (allocateAligned<std::complex<double>> (points / 2 + 1));
    std::vector<double> newSquares ((size_t) newMaxSpan + 1, 0.0);

    struct Plans
    {
        std::vector<Transforms> list;
        ~Plans() { destroyPlans (list); }
    } plans;
    plans.list.reserve (sizes.size());

    // FFTW_ESTIMATE plans without touching the arrays.
    enableThreadSafePlanning();
    auto* bins = reinterpret_cast<fftw_complex*> (newLeadBins.get());
    for (const int size : sizes)
    {
        Transforms& t = plans.list.emplace_back();
        t.size = size;
        t.forward = fftw_plan_dft_r2c_1d (t.size, newLead.get(), bins, FFTW_ESTIMATE);
        t.inverse = fftw_plan_dft_c2r_1d (t.size, bins, newCorrelation.get(), FFTW_ESTIMATE);
        if (t.forward == nullptr || t.inverse == nullptr)
            throw std::bad_alloc();
    }

    releaseTransforms();
    transforms.swap (plans.list);
    lead = std::move (newLead);
    lagged = std::move (newLagged);
    correlation = std::move (newCorrelation);
    leadBins = std::move (newLeadBins);
    laggedBins = std::move (newLaggedBins);
    squares.swap (newSquares);
    maxSpan = newMaxSpan;
    leadEnd = 0;
    laggedEnd = 0;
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

#include "DifferenceFunction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <fftw3.h>

namespace
{
static_assert (sizeof (std::complex<double>) == sizeof (fftw_complex), "std::complex<double> must match fftw_complex");

// The order of the smallest power of two of at least `span` points.
int orderFor (int span) noexcept
{
    int order = 0;
    while ((1 << order) < span)
        ++order;
    return order;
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

void DifferenceFunction::prepare (int newMaxSpan)
{
    maxSpan = std::max (1, newMaxSpan);
    const int maxOrder = orderFor (maxSpan);
    const size_t points = (size_t) 1 << maxOrder;

    lead.reset (allocateAligned<double> (points));
    lagged.reset (allocateAligned<double> (points));
    correlation.reset (allocateAligned<double> (points));
    leadBins.reset (allocateAligned<std::complex<double>> (points / 2 + 1));
    laggedBins.reset (allocateAligned<std::complex<double>> (points / 2 + 1));
    squares.assign ((size_t) maxSpan + 1, 0.0);

    // One pair of transforms per order, so that a voice range with a shorter
    // frame runs the smallest that holds it. FFTW_ESTIMATE plans without
    // touching the arrays.
    releaseTransforms();
    enableThreadSafePlanning();
    auto* bins = reinterpret_cast<fftw_complex*> (leadBins.get());
    for (int order = 0; order <= maxOrder; ++order)
    {
        const int n = 1 << order;
        Transforms t;
        t.forward = fftw_plan_dft_r2c_1d (n, lead.get(), bins, FFTW_ESTIMATE);
        t.inverse = fftw_plan_dft_c2r_1d (n, bins, correlation.get(), FFTW_ESTIMATE);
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
    const int order = orderFor (span);
    const int n = 1 << order;
    const auto& t = transforms[(size_t) order];

    squares[0] = 0.0;
    for (int i = 0; i < span; ++i)
        squares[(size_t) i + 1] = squares[(size_t) i] + (double) frame[i] * (double) frame[i];

    difference[0] = 0.0f;
    // Every d(tau) is at most 4 times the span's energy. A frame beyond what
    // single precision holds (a stray huge or non-finite sample) is not
    // compared: the sum written out would overflow too.
    if (! (squares[(size_t) span] <= (double) std::numeric_limits<float>::max() / 4.0))
    {
        std::fill (difference + 1, difference + maxLag + 1, std::numeric_limits<float>::infinity());
        return;
    }

    // r(tau) = sum over i < halfWindow of frame[i] frame[i + tau]: the
    // correlation of the leading stretch with the whole span. The zeros after
    // the span keep every lag up to maxLag from wrapping round.
    for (int i = 0; i < span; ++i)
    {
        lead[(size_t) i] = i < halfWindow ? (double) frame[i] : 0.0;
        lagged[(size_t) i] = (double) frame[i];
    }
    std::fill (lead.get() + span, lead.get() + n, 0.0);
    std::fill (lagged.get() + span, lagged.get() + n, 0.0);

    auto* leadSpectrum = reinterpret_cast<fftw_complex*> (leadBins.get());
    fftw_execute_dft_r2c (t.forward, lead.get(), leadSpectrum);
    fftw_execute_dft_r2c (t.forward, lagged.get(), reinterpret_cast<fftw_complex*> (laggedBins.get()));
    for (int k = 0; k <= n / 2; ++k)
        leadBins[(size_t) k] = std::conj (leadBins[(size_t) k]) * laggedBins[(size_t) k];
    fftw_execute_dft_c2r (t.inverse, leadSpectrum, correlation.get());

    const double scale = 1.0 / n;
    const double e0 = squares[(size_t) halfWindow];
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const double eTau = squares[(size_t) (tau + halfWindow)] - squares[(size_t) tau];
        const double r = correlation[(size_t) tau] * scale;
        difference[tau] = (float) std::max (e0 + eTau - 2.0 * r, 0.0); // rounding may dip below 0
    }
}

#include "vocoder/RealFft.h"

#include "sv_fft_threads.h"

#include <climits>
#include <cstdlib>
#include <limits>

namespace sonvero::vocoder
{
static_assert (sizeof (Complex) == sizeof (fftwf_complex), "Complex must match fftwf_complex");

namespace detail
{
void* allocateAligned (std::size_t count, std::size_t elementSize)
{
    // fftwf_malloc gives the alignment FFTW's SIMD code paths want. A real-time
    // vocoder that cannot get its buffers has no sensible way on.
    if (elementSize != 0 && count > std::numeric_limits<std::size_t>::max() / elementSize)
        std::abort();
    const std::size_t bytes = count * elementSize;
    void* p = fftwf_malloc (bytes > 0 ? bytes : 1);
    if (p == nullptr)
        std::abort();
    std::memset (p, 0, bytes);
    return p;
}

void freeAligned (void* p) noexcept
{
    if (p != nullptr)
        fftwf_free (p);
}
} // namespace detail

RealFft::RealFft (std::size_t length) : length_ (length)
{
    if (length < 2 || length % 2 != 0 || length > static_cast<std::size_t> (INT_MAX))
        std::abort();
    sv_fft_enable_thread_safe_planning();

    // Plan on arrays with the same alignment as the ones the plans will run on
    // (new-array execution requires it). FFTW_ESTIMATE does not touch them.
    AlignedArray<float> time (length);
    AlignedArray<Complex> spectrum (bins());
    const int n = static_cast<int> (length);
    auto* c = reinterpret_cast<fftwf_complex*> (spectrum.data());

    forwardPlan_ = fftwf_plan_dft_r2c_1d (n, time.data(), c, FFTW_ESTIMATE);
    inversePlan_ = fftwf_plan_dft_c2r_1d (n, c, time.data(), FFTW_ESTIMATE);
    if (forwardPlan_ == nullptr || inversePlan_ == nullptr)
        std::abort();
}

RealFft::~RealFft()
{
    sv_fft_enable_thread_safe_planning();
    fftwf_destroy_plan (forwardPlan_);
    fftwf_destroy_plan (inversePlan_);
}

void RealFft::forward (float* time, Complex* spectrum) const noexcept
{
    fftwf_execute_dft_r2c (forwardPlan_, time,
                           reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse (Complex* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (inversePlan_,
                           reinterpret_cast<fftwf_complex*> (spectrum), time);
}
} // namespace sonvero::vocoder

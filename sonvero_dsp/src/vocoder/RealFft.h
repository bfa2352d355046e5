#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace sonvero::vocoder
{
/** One complex bin: real part, imaginary part. Same layout as fftwf_complex. */
struct Complex
{
    float re;
    float im;
};

namespace detail
{
/** SIMD-aligned, zeroed storage; ends the process when memory cannot be had. */
void* allocateAligned (std::size_t count, std::size_t elementSize);
void freeAligned (void* p) noexcept;

struct AlignedDeleter
{
    void operator() (void* p) const noexcept { freeAligned (p); }
};
} // namespace detail

/** A fixed-length array whose storage has the alignment the FFT plans were made
    for, so any of them can be handed to RealFft. Never resized; swapping two
    exchanges their storage. */
template <typename T>
class AlignedArray
{
public:
    AlignedArray() = default;
    explicit AlignedArray (std::size_t length)
        : data_ (static_cast<T*> (detail::allocateAligned (length, sizeof (T)))), size_ (length) {}

    T* data() noexcept { return data_.get(); }
    const T* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    T& operator[] (std::size_t i) noexcept { return data_.get()[i]; }
    const T& operator[] (std::size_t i) const noexcept { return data_.get()[i]; }

    void clear() noexcept
    {
        if (size_ > 0)
            std::memset (data_.get(), 0, size_ * sizeof (T));
    }

    friend void swap (AlignedArray& a, AlignedArray& b) noexcept
    {
        std::swap (a.data_, b.data_);
        std::swap (a.size_, b.size_);
    }

private:
    std::unique_ptr<T, detail::AlignedDeleter> data_;
    std::size_t size_ = 0;
};

/** Unnormalised real FFT of one even length F, both directions, over FFTW
    single precision. The plans are made once, here, with FFTW_ESTIMATE so the
    same input gives the same bits in every run; they run on the caller's
    arrays, which must come from AlignedArray (the plans assume that alignment).
    inverse(forward(x)) gives F times x.

    Making and destroying plans goes through FFTW's global planner, which this
    class makes thread-safe first; running them needs no lock. */
class RealFft
{
public:
    explicit RealFft (std::size_t length);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    std::size_t length() const noexcept { return length_; }
    std::size_t bins() const noexcept { return length_ / 2 + 1; }

    /** time: length() samples, read only. spectrum: bins() values written. */
    void forward (float* time, Complex* spectrum) const noexcept;

    /** spectrum: bins() values, overwritten (the transform works in it); the
        imaginary parts of bin 0 and bin length()/2 are taken as zero.
        time: length() samples written. */
    void inverse (Complex* spectrum, float* time) const noexcept;

private:
    std::size_t length_;
    fftwf_plan forwardPlan_ = nullptr;
    fftwf_plan inversePlan_ = nullptr;
};
} // namespace sonvero::vocoder

#pragma once

#include "sv_vocoder.h"
#include "vocoder/Vocoder.h"

/** What an sv_vocoder handle points at. Visible to the library and its own
    tests only; callers see an opaque type. */
struct sv_vocoder
{
    explicit sv_vocoder (double sampleRate) : vocoder (sampleRate) {}

    sonvero::vocoder::Vocoder vocoder;
};

#include "PitchScope.h"

#include <array>
#include <cmath>

#include "HarmonyColours.h"
#include "TunerProcessor.h"

using namespace HarmonyColours;

namespace
{
constexpr int kSize = TunerProcessor::kHistorySize;
using Ring = std::array<std::atomic<float>, (size_t) kSize>;

// One trace, oldest entry at the left edge, newest at the right; every entry
// without a pitch lifts the pen. Notes far outside the view are held just
// beyond its edges so that the line still leaves in the right direction.
juce::Path tracePath (const Ring& ring, int oldest, float lo, float w, float h)
{
    juce::Path path;
    bool penDown = false;
    for (int i = 0; i < kSize; ++i)
    {
        const float v = ring[(size_t) ((oldest + i) % kSize)].load (std::memory_order_relaxed);
        if (! (v > 0.0f))
        {
            penDown = false;
            continue;
        }
        const float x = (float) i / (float) (kSize - 1) * w;
        const float y = std::max (std::min (PitchScope::yOf (v, lo, h), h + 20.0f), -20.0f);
        if (penDown)
            path.lineTo (x, y);
        else
            path.startNewSubPath (x, y);
        penDown = true;
    }
    return path;
}
} // namespace

PitchScope::PitchScope (TunerProcessor& p) : processor (p) {}
PitchScope::~PitchScope() = default;

float PitchScope::yOf (float note, float lo, float h) noexcept
{
    return ((note - lo) * (-1.0f / kSpan)) * h + h;
}

void PitchScope::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (kPanel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    const int oldest = juce::jlimit (0, kSize - 1, processor.historyWrite.load (std::memory_order_relaxed));

    double sum = 0.0;
    int count = 0;
    for (const auto& entry : processor.inputHistory)
    {
        const float v = entry.load (std::memory_order_relaxed);
        if (v > 0.0f)
        {
            sum += v;
            ++count;
        }
    }
    if (count != 0)
        centreNote += ((float) (sum / count) - centreNote) * kCentreFollow;
    const float lo = centreNote - kSpan * 0.5f;

    const float laneH = h / kSpan;
    g.setFont (juce::Font (9.0f));
    for (int n = (int) std::floor (lo); n <= (int) std::ceil (lo + kSpan); ++n)
    {
        const int pc = ((n % 12) + 12) % 12;
        if ((mask & (1 << pc)) == 0)
            continue;
        const float yc = yOf ((float) n, lo, h);
        // A pixel less than a semitone, so that neighbouring lit notes (E and
        // F, every note in Chromatic) stay two lanes rather than one band.
        g.setColour (kPanelHi);
        g.fillRect (2.0f, yc - laneH * 0.5f, w - 4.0f, laneH - 1.0f);
        if (pc == 0)
        {
            // On the lit lane the faint colour could hardly be read.
            g.setColour (kDim);
            g.drawText ("C" + juce::String (n / 12 - 1), juce::Rectangle<int> (5, (int) (yc - 6.0f), 24, 12),
                        juce::Justification::centredLeft, false);
        }
    }

    const auto stroke = [] (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };
    g.setColour (kDim.withAlpha ((juce::uint8) 0xBF));
    g.strokePath (tracePath (processor.inputHistory, oldest, lo, w, h), stroke (1.4f));
    g.setColour (kAccent);
    g.strokePath (tracePath (processor.outputHistory, oldest, lo, w, h), stroke (2.0f));

    if (! hasScale)
    {
        g.setColour (kDim);
        g.setFont (juce::Font (11.0f));
        g.drawText ("no scale yet - play MIDI chords, or pick another Mode", getLocalBounds(),
                    juce::Justification::centred, false);
    }
}

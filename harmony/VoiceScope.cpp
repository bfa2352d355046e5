/*
 * Draws the editor's pitch strip from the fields the editor sets, keeping nothing between paints.
 * Each semitone lane from kLowestNote is lit when its pitch class is in mask, shaded when kIsBlack
 * flags it, and labelled under each C. The four target capsules are drawn through drawMarker, then
 * the sung bar, so the sung bar lies over any target at the same note.
 */
#include "VoiceScope.h"

#include "HarmonyColours.h"

using namespace HarmonyColours;

namespace
{
constexpr bool kIsBlack[12] { false, true, false, true, false, false, true, false, true, false, true, false };
constexpr float kLabelBand = 16.0f; // under the plot: the octave labels
// Lit lanes one step brighter than the raised surfaces: in the raised
// surfaces' own shade they were hard to tell from the unlit ones.
const auto& kLitLane = kLine;
} // namespace

float VoiceScope::xOfNote (float note) const noexcept
{
    // Example: a width of 300 gives 10 px lanes, so note 60 maps to (60 - 48 + 0.5) * 10 = 125,
    // the middle of lane 12.
    const float lane = (float) getWidth() / kNumLanes;
    return (note - (float) kLowestNote + 0.5f) * lane;
}

void VoiceScope::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float lane = w / kNumLanes;
    const float plot = h - kLabelBand;

    g.setColour (kPanel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    for (int i = 0; i < kNumLanes; ++i)
    {
        const int note = kLowestNote + i;
        const int pc = note % 12;
        const juce::Rectangle<float> r (i * lane + 0.5f, 6.0f, juce::jmax (lane - 1.0f, 0.0f), juce::jmax (h - 12.0f, 0.0f));

        if (hasNotes && ((mask >> pc) & 1) != 0)
        {
            g.setColour (kLitLane);
            g.fillRoundedRectangle (r, 2.0f);
        }
        // The shading goes over the lit fill, so a lit lane stays darker when kIsBlack flags its
        // pitch class.
        if (kIsBlack[pc])
        {
            g.setColour (kBg.withAlpha ((juce::uint8) 0x59));
            g.fillRoundedRectangle (r, 2.0f);
        }
        if (pc == 0)
        {
            g.setColour (kDim);
            g.fillRect (i * lane + lane * 0.5f - 0.5f, plot, 1.0f, 4.0f);
            // The octave number is note / 12 - 1, so note 60 is labelled C4.
            g.drawText ("C" + juce::String (note / 12 - 1),
                        juce::Rectangle<float> (i * lane + lane * 0.5f - 20.0f, h - 13.0f, 40.0f, 11.0f),
                        juce::Justification::centred, false);
        }
    }

    for (int k = 1; k <= 4; ++k)
        drawMarker (g, notes[(size_t) k], kAccent, 0.52f, true);
    drawMarker (g, notes[0], kText, 0.8f, false);

    if (! hasNotes)
    {
        g.setColour (kDim);
        g.setFont (juce::Font (11.0f));
        g.drawText (juce::String::fromUTF8 ("no notes in the scale \xe2\x80\x94 pick some, or switch Mode"),
                    juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmax (h - kLabelBand, 0.0f)),
                    juce::Justification::centred, false);
    }
}

void VoiceScope::drawMarker (juce::Graphics& g, float note, juce::Colour colour, float heightFraction,
                             bool outlined) const
{
    if (note < 0.0f)
        return;

    const float w = (float) getWidth();
    const float lane = w / kNumLanes;
    const float cx = xOfNote (note);
    // A marker more than one lane outside the component is skipped; one only partly off the edge
    // is still drawn and clipped.
    if (cx < -lane || cx > w + lane)
        return;

    const float plot = (float) getHeight() - kLabelBand;
    const float mh = plot * heightFraction;
    const float y = (plot - mh) * 0.5f;
    // The marker is at least 3 px wide so it stays visible on a narrow scope, and its half-width
    // corners make it a capsule.
    const float mw = juce::jmax (lane * 0.44f, 3.0f);
    const float x = cx - mw * 0.5f;
    const float corner = mw * 0.5f;

    if (outlined)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (x, y, mw, mh, corner);
        g.setColour (colour);
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (mw - 1.0f, 0.0f), juce::jmax (mh - 1.0f, 0.0f),
                                corner, 1.4f);
    }
    else
    {
        g.setColour (colour);
        g.fillRoundedRectangle (x, y, mw, mh, corner);
    }
}

#pragma once

// Rendering components headlessly, saving the pictures for a person to look
// at, and reading colours back out of them. Pixel checks here never depend on
// text: the fonts differ from machine to machine.
#include <functional>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "HarmonyColours.h"
#include "SonveroLookAndFeel.h"

namespace Pictures
{
/** A plain backdrop in one colour, standing in for an editor's panel, with
    an optional red cross where the mouse is meant to be. */
class Canvas : public juce::Component
{
public:
    explicit Canvas (juce::Colour backdrop) : colour (backdrop) {}

    void paint (juce::Graphics& g) override
    {
        g.fillAll (colour);
        if (mouse)
        {
            g.setColour (juce::Colours::red);
            g.fillRect (mouse->x - 6, mouse->y, 13, 1);
            g.fillRect (mouse->x, mouse->y - 6, 1, 13);
        }
    }

    std::optional<juce::Point<int>> mouse;

private:
    juce::Colour colour;
};

inline juce::Image render (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

/** Writes <build>/test-output/ui/<name>.png and returns the file. */
inline juce::File save (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (SONVERO_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels within the region whose colour is within tolerance of c. */
inline int count (const juce::Image& image, juce::Colour c, juce::Rectangle<int> region, int tolerance = 3)
{
    region = region.getIntersection (image.getBounds());
    int n = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            n += near (image.getPixelAt (x, y), c, tolerance) ? 1 : 0;
    return n;
}

inline int count (const juce::Image& image, juce::Colour c, int tolerance = 3)
{
    return count (image, c, image.getBounds(), tolerance);
}

/** A canvas with the shared look installed, as an editor installs it on
    itself, so that every child added draws in it. */
struct Stage
{
    Stage (int width, int height)
    {
        canvas.setLookAndFeel (&look);
        canvas.setBounds (0, 0, width, height);
    }

    ~Stage() { canvas.setLookAndFeel (nullptr); }

    void add (juce::Component& child, juce::Rectangle<int> bounds)
    {
        canvas.addAndMakeVisible (child);
        child.setBounds (bounds);
    }

    juce::Image render (float scale = 1.0f) { return Pictures::render (canvas, scale); }

    SonveroLookAndFeel look;
    Canvas canvas { HarmonyColours::kPanel };
};

/** How many lines a tooltip shows when it has all the room it asks for,
    and how many lines it was written with. */
inline std::pair<int, int> tipLines (SonveroLookAndFeel& look, const juce::String& tip)
{
    const auto bounds = look.getTooltipBounds (tip, { 0, 0 }, { -100000, -100000, 200000, 200000 });
    const auto shown = layOutTip (tip, (float) (bounds.getWidth() - 22)).getNumLines();
    return { shown, juce::StringArray::fromLines (tip).size() };
}

/** Every tooltip set on the component or anything inside it, with where
    it was found. */
inline std::vector<std::pair<juce::String, juce::String>> allTips (juce::Component& root)
{
    std::vector<std::pair<juce::String, juce::String>> tips;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
            if (client->getTooltip().isNotEmpty())
                tips.emplace_back (juce::String (typeid (c).name()) + " " + c.getBounds().toString(), client->getTooltip());
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return tips;
}

/** What c looks like drawn over an opaque backdrop. */
inline juce::Colour over (juce::Colour c, juce::Colour backdrop)
{
    return backdrop.overlaidWith (c);
}
} // namespace Pictures

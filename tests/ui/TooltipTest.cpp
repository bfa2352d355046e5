// Tooltips (size, placement beside the mouse, the drawn window) and section
// headings. Placement is checked against the tip's measured size, so the
// table holds on any machine's fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Pictures.h"

using namespace HarmonyColours;

namespace
{
using Rect = juce::Rectangle<int>;

const juce::String kShortTip = "Previous preset.";
const juce::String kLongTip = "Factory and saved presets.\nFactory presets set only what makes them differ from the\n"
                              "defaults, so everything else returns to its default when\nyou load one.";

juce::Point<int> tipSize (SonveroLookAndFeel& look, const juce::String& text)
{
    const auto r = look.getTooltipBounds (text, { 0, 0 }, { -100000, -100000, 200000, 200000 });
    return { r.getWidth(), r.getHeight() };
}

// A tooltip window inside the canvas, shown for a mouse position as JUCE's
// tooltip machinery shows it.
struct TipPicture
{
    TipPicture (int width, int height, juce::Point<int> mouse, const juce::String& text) : stage (width, height)
    {
        stage.canvas.mouse = mouse;
        // JUCE makes tooltip windows opaque, which would leave the rounded
        // corners and the slightly translucent fill over whatever was drawn
        // there before; the editors turn that off, and so does this.
        tip.setOpaque (false);
        tip.displayTip (stage.canvas.localPointToGlobal (mouse), text);
    }

    Pictures::Stage stage;
    juce::TooltipWindow tip { &stage.canvas, 0 };
};
} // namespace

TEST (SonveroTooltip, SizeIsTheTextPlusItsMargins)
{
    SonveroLookAndFeel look;

    const auto shortLayout = layOutTip (kShortTip, 300.0f);
    const auto shortSize = tipSize (look, kShortTip);
    EXPECT_EQ (shortLayout.getNumLines(), 1);
    EXPECT_EQ (shortSize.x, (int) std::ceil (shortLayout.getWidth()) + 22);
    EXPECT_EQ (shortSize.y, (int) std::ceil (shortLayout.getHeight()) + 16);

    // Words that need more than 300 pixels wrap; the window stays within 322.
    const auto sentence = juce::String::repeatedString ("harmony ", 60).trim();
    const auto wrapped = layOutTip (sentence, 300.0f);
    EXPECT_GT (wrapped.getNumLines(), 2);
    EXPECT_LE (wrapped.getWidth(), 300.0f);
    EXPECT_LE (tipSize (look, sentence).x, 322);
    EXPECT_GE (layOutTip (kLongTip, 300.0f).getNumLines(), 4) << "its line breaks are kept";
}

TEST (SonveroTooltip, PlacementBesideTheMouseInsideTheParent)
{
    SonveroLookAndFeel look;
    const auto [w, h] = tipSize (look, kLongTip);
    // The edge cases below need a tip wider than half the narrow parent and
    // taller than half of it, but less tall than it is.
    ASSERT_GT (w, 214);
    ASSERT_LE (w, 322);
    ASSERT_GT (h, 55);
    ASSERT_LT (h, 98);

    const Rect wide { 100, 50, 1000, 800 };  // centre (600, 450)
    const Rect narrow { 100, 50, 400, 120 }; // centre (300, 110), right 500, bottom 170
    const Rect tiny { 10, 20, 150, 30 };

    struct Case
    {
        const char* what;
        Rect parent;
        juce::Point<int> mouse;
        std::function<Rect()> expected;
    };
    const Case cases[] {
        { "on the centre: right of and below the mouse", wide, { 600, 450 }, [&] { return Rect (618, 470, w, h); } },
        { "one pixel right: to the left", wide, { 601, 450 }, [&] { return Rect (601 - (w + 14), 470, w, h); } },
        { "one pixel lower: above", wide, { 600, 451 }, [&] { return Rect (618, 451 - (h + 8), w, h); } },
        { "lower right", wide, { 1000, 700 }, [&] { return Rect (1000 - (w + 14), 700 - (h + 8), w, h); } },
        { "slides along the right edge", narrow, { 290, 52 }, [&] { return Rect (500 - w, 72, w, h); } },
        { "slides along the left edge", narrow, { 310, 52 }, [&] { return Rect (100, 72, w, h); } },
        { "slides along the bottom edge", narrow, { 120, 110 }, [&] { return Rect (138, 170 - h, w, h); } },
        { "slides along the top edge", narrow, { 120, 111 }, [&] { return Rect (138, 50, w, h); } },
        { "mouse left of the parent", narrow, { 20, 100 }, [&] { return Rect (100, 170 - h, w, h); } },
        { "mouse below the parent", narrow, { 120, 400 }, [&] { return Rect (138, 170 - h, w, h); } },
        { "larger than the parent: cut, at its top left", tiny, { 20, 25 }, [&] { return tiny; } },
        { "larger than the parent, mouse lower right", tiny, { 150, 45 }, [&] { return tiny; } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (look.getTooltipBounds (kLongTip, c.mouse, c.parent), c.expected()) << c.what;
}

TEST (SonveroTooltip, WindowAtTheRightEdge)
{
    const juce::Point<int> mouse { 200, 30 };
    TipPicture p (480, 200, mouse, kLongTip);
    const auto bounds = p.tip.getBounds();

    EXPECT_EQ (bounds, p.stage.look.getTooltipBounds (kLongTip, mouse, p.stage.canvas.getLocalBounds()));
    EXPECT_EQ (bounds.getRight(), 480) << "slid against the right edge";
    EXPECT_EQ (bounds.getY(), mouse.y + 20);

    const auto image = p.stage.render();
    const auto fill = Pictures::over (kBg.withAlpha ((juce::uint8) 0xF7), kPanel);
    EXPECT_TRUE (Pictures::near (image.getPixelAt (bounds.getX() + 5, bounds.getCentreY()), fill, 2));
    EXPECT_TRUE (Pictures::near (image.getPixelAt (bounds.getX() - 1, bounds.getCentreY()), kPanel, 2));
    EXPECT_TRUE (Pictures::near (image.getPixelAt (bounds.getX(), bounds.getY()), kPanel, 12)) << "rounded corner";
    EXPECT_TRUE (Pictures::near (image.getPixelAt (bounds.getCentreX(), bounds.getY()), kLine, 2)) << "outline";
    EXPECT_GT (Pictures::count (image, kText, bounds, 40), 50) << "the text";

    Pictures::save (p.stage.render (2.0f), "tooltip-right-edge");
}

TEST (SonveroTooltip, WindowLargerThanItsParentIsCut)
{
    TipPicture p (200, 60, { 150, 40 }, kLongTip);
    EXPECT_EQ (p.tip.getBounds(), Rect (0, 0, 200, 60));

    // Cut at the bottom: the first line stands 8 px from the top, in full.
    const auto image = p.stage.render();
    EXPECT_EQ (Pictures::count (image, kText, { 11, 0, 178, 8 }, 40), 0);
    EXPECT_GT (Pictures::count (image, kText, { 11, 8, 178, 12 }, 40), 20);
    Pictures::save (p.stage.render (2.0f), "tooltip-larger-than-window");
}

//==============================================================================
namespace
{
juce::Image headingImage (Rect area, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 300, 24, true);
    juce::Graphics g (image);
    g.fillAll (kPanel);
    SonveroLookAndFeel::drawSectionHeading (g, area, text);
    return image;
}

// Where the rule on row y that ends at x = last starts, or -1 when there is
// none (a run of at least 3 pixels, so that a letter's edge does not count).
int ruleStart (const juce::Image& image, int y, int last)
{
    int x = last;
    while (x >= 0 && Pictures::near (image.getPixelAt (x, y), kLine, 1))
        --x;
    return last - x >= 3 ? x + 1 : -1;
}
} // namespace

TEST (SonveroHeading, RuleFromAfterTheLettersToTheRightEdge)
{
    const Rect area { 10, 2, 280, 20 }; // rule on row 12, up to x 289

    auto image = headingImage (area, {});
    EXPECT_EQ (ruleStart (image, 12, 289), 18) << "no letters: from x + 8";
    EXPECT_EQ (Pictures::count (image, kLine, { 0, 12, 300, 1 }, 1), 289 - 18 + 1);
    EXPECT_EQ (Pictures::count (image, kLine, { 0, 0, 300, 12 }, 1) + Pictures::count (image, kLine, { 0, 13, 300, 11 }, 1), 0);

    // Letters in upper case, each its own width rounded up plus 2 px after
    // the previous one.
    const juce::Font font (10.0f, juce::Font::bold);
    int expectedStart = area.getX() + 8;
    for (const char* letter : { "V", "O", "I", "C", "E", "S" })
        expectedStart += (int) std::ceil (font.getStringWidthFloat (letter)) + 2;
    image = headingImage (area, "Voices");
    EXPECT_EQ (ruleStart (image, 12, 289), expectedStart);
    EXPECT_TRUE (Pictures::near (image.getPixelAt (289, 12), kLine, 1));
    EXPECT_TRUE (Pictures::near (image.getPixelAt (290, 12), kPanel, 1));
    EXPECT_GT (Pictures::count (image, kDim, { area.getX(), area.getY(), expectedStart - 8 - area.getX(), 20 }, 60), 10);

    // Letters reaching within 8 px of the right edge: no rule.
    image = headingImage ({ 10, 2, 30, 20 }, "Voices");
    for (int last = 20; last < 300; ++last)
        EXPECT_EQ (ruleStart (image, 12, last), -1) << last;

    juce::Image picture (juce::Image::ARGB, 600, 96, true);
    {
        juce::Graphics g (picture);
        g.fillAll (kPanel);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        SonveroLookAndFeel::drawSectionHeading (g, area, "Key & Scale");
        SonveroLookAndFeel::drawSectionHeading (g, area.translated (0, 24), "Voices");
    }
    Pictures::save (picture, "heading");
}

TEST (SonveroTooltip, WrittenLinesAreKeptWhole)
{
    // The tips are written with their own line breaks, most lines longer
    // than 300 px: each written line shows as one line, and the tip is as
    // wide as its widest line. A line beyond 480 px still wraps.
    SonveroLookAndFeel look;
    const juce::Font font (12.0f);
    const auto lineOfAbout = [&font] (float width)
    {
        juce::String line = "voice";
        while (font.getStringWidthFloat (line + " voice") < width)
            line << " voice";
        return line;
    };

    const auto tip = lineOfAbout (320.0f) + "\n" + lineOfAbout (440.0f) + "\nshort";
    EXPECT_EQ (Pictures::tipLines (look, tip), std::make_pair (3, 3));
    EXPECT_GT (tipSize (look, tip).x, 300 + 22);
    EXPECT_LE (tipSize (look, tip).x, 480 + 22);

    const auto tooLong = lineOfAbout (700.0f);
    EXPECT_GT (Pictures::tipLines (look, tooLong).first, 1);
    EXPECT_LE (tipSize (look, tooLong).x, 322) << "text longer than that wraps at 300 px";
}

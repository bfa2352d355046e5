// The controls as the shared look draws them, rendered headlessly: where a
// knob's value arc starts and which side it grows to, the switch pill and its
// thumb, button states, the horizontal slider and the closed combo box.
// Each test also writes its picture to <build>/test-output/ui.
#include <gtest/gtest.h>

#include "Pictures.h"

using namespace HarmonyColours;

namespace
{
struct KnobSpec
{
    double minimum, maximum;
    bool centred;
    double value;
};

// Rotary with no text box, so the whole bounds go to the knob drawing. The range is set before the
// value because setValue clamps to the range in force: a value such as -6 set first would be
// clamped by the slider's default range, which starts at 0.
void configureKnob (juce::Slider& knob, const KnobSpec& spec)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange (spec.minimum, spec.maximum);
    // Kept as a component property, not a slider setting. valueArcOrigin reads it, and when it is
    // set the arc starts in the middle wherever 0 lies in the range.
    knob.getProperties().set ("centred", spec.centred);
    knob.setValue (spec.value, juce::dontSendNotification);
}

// An 80 x 80 knob: centre (40, 40), value arc of radius about 31.
struct KnobPicture
{
    // The picture is taken once, here, with the look that the stage installs on its canvas.
    // Changing knob afterwards leaves image as it was.
    explicit KnobPicture (const KnobSpec& spec, bool enabled = true)
    {
        stage.add (knob, { 0, 0, 80, 80 });
        configureKnob (knob, spec);
        knob.setEnabled (enabled);
        image = stage.render();
    }

    // Value-arc pixels clearly left or right of the vertical through the
    // centre (clear of the rounded cap at a top-centre origin).
    int accentLeft (juce::Colour c = kAccent) const { return Pictures::count (image, c, { 0, 0, 34, 80 }); }
    // The left strip covers x 0 to 33 and the right one x 47 to 79. The 13 columns around the
    // centre at x 40 count for neither side, so an arc that starts at top centre and has barely
    // moved shows in neither strip.
    int accentRight (juce::Colour c = kAccent) const { return Pictures::count (image, c, { 47, 0, 33, 80 }); }

    // Declared before knob, so knob is destroyed first and leaves the canvas while the canvas and
    // its look still exist.
    Pictures::Stage stage { 80, 80 };
    juce::Slider knob;
    juce::Image image;
};
} // namespace

// valueArcOrigin gives the fraction of the sweep, 0 to 1, where the value arc begins. That is the
// place of 0 when the range reaches clearly below and above 0, 0.5 when "centred" is set, and 0
// otherwise.
TEST (SonveroLook, KnobArcOrigins)
{
    struct Case
    {
        double minimum, maximum;
        bool centred;
        double skew;
        // The expected fraction. For -6..18 the place of 0 is 6 / 24 = 0.25 along.
        float origin;
    };
    const Case cases[] {
        { 0.0, 1.0, false, 1.0, 0.0f },     // from the start
        { -12.0, 12.0, false, 1.0, 0.5f },  // from 0, in the middle
        { -6.0, 18.0, false, 1.0, 0.25f },  // from 0, a quarter along
        { -1.0, 1.0, false, 1.0, 0.5f },
        { -24.0, 0.0, false, 1.0, 0.0f },   // a maximum of 0 does not cross 0
        { -60.0, 0.0, false, 1.0, 0.0f },
        { 0.0, 1.0, true, 1.0, 0.5f },      // "centred" (pan)
        { -6.0, 18.0, true, 1.0, 0.5f },    // "centred" wins over the place of 0
        { -0.0000005, 1.0, false, 1.0, 0.0f }, // too close to 0 to count
        { -12.0, 12.0, false, 0.3, 0.5f },  // skewed: still the place of 0 in the linear range
    };
    // No stage or look is needed here: the origin is worked out from the slider's range and
    // properties alone.
    for (const auto& c : cases)
    {
        juce::Slider knob;
        knob.setRange (c.minimum, c.maximum);
        // With skew 0.3 the -12..12 case still expects 0.5, the linear place of 0 (12 / 24), not
        // where the skewed mapping puts it.
        knob.setSkewFactor (c.skew);
        knob.getProperties().set ("centred", c.centred);
        EXPECT_FLOAT_EQ (SonveroLookAndFeel::valueArcOrigin (knob), c.origin)
            << c.minimum << ".." << c.maximum << (c.centred ? " centred" : "") << " skew " << c.skew;
    }
}

// Draws whole knobs and checks which side of the centre line the value arc, in kAccent, covers on
// its way from its origin to the value.
TEST (SonveroLook, KnobValueArcGrowsFromItsOriginTowardsTheValue)
{
    // Which strip of KnobPicture is expected to hold the value arc. both means the arc covers the
    // full sweep from its start.
    enum Side { none, left, right, both };
    struct Case
    {
        KnobSpec spec;
        Side side;
    };
    // For example, 0..1 at 0.25 covers the first quarter of the sweep, which lies in the left
    // strip. -12..12 at 6 grows right from the top centre. A value at the origin itself draws
    // nothing.
    const Case cases[] {
        { { 0, 1, false, 0 }, none },
        { { 0, 1, false, 0.25 }, left },
        { { 0, 1, false, 1 }, both },
        { { -12, 12, false, 0 }, none },
        { { -12, 12, false, 6 }, right },
        { { -12, 12, false, -6 }, left },
        { { -6, 18, false, 0 }, none },
        { { -24, 0, false, -24 }, none },
        { { -24, 0, false, 0 }, both },
        { { 0, 1, true, 0.5 }, none },
        { { 0, 1, true, 0.8 }, right },
        { { 0, 1, true, 0.2 }, left },
    };
    for (const auto& c : cases)
    {
        const KnobPicture k (c.spec);
        SCOPED_TRACE (juce::String (c.spec.minimum) + ".." + juce::String (c.spec.maximum)
                      + (c.spec.centred ? " centred" : "") + " at " + juce::String (c.spec.value));

        // A side counts only above 20 accent pixels, so the few edge pixels of an arc that ends
        // near the centre do not make it count.
        EXPECT_EQ (k.accentLeft() > 20, c.side == left || c.side == both) << k.accentLeft();
        EXPECT_EQ (k.accentRight() > 20, c.side == right || c.side == both) << k.accentRight();
        if (c.side == none)
        {
            // With nothing to draw, no pixel anywhere is even loosely near kAccent. The tolerance
            // of 60 also catches blended edge pixels.
            EXPECT_EQ (Pictures::count (k.image, kAccent, 60), 0);
        }
        if (c.side != both)
        {
            // The unfilled part of the sweep is drawn in kFaint. When the value arc covers the
            // whole sweep none of it may be left, so that case is not checked.
            EXPECT_GT (Pictures::count (k.image, kFaint), 100) << "background arc";
        }
        // These two checks hold in every case, so each picture must show a knob body and its
        // pointer at all.
        EXPECT_GT (Pictures::count (k.image, kPanelHi), 1000) << "knob body";
        EXPECT_GT (Pictures::count (k.image, kText), 10) << "pointer";
    }
}

// When disabled, the value arc turns to kAccentSo and the pointer changes from kText to kDim. No
// pixel is left loosely near either enabled colour.
TEST (SonveroLook, DisabledKnobDrawsItsValueDarkAndItsPointerDim)
{
    const KnobPicture k ({ 0, 1, false, 0.7 }, false);
    EXPECT_EQ (Pictures::count (k.image, kAccent, 60), 0);
    EXPECT_GT (k.accentLeft (kAccentSo) + k.accentRight (kAccentSo), 100);
    EXPECT_EQ (Pictures::count (k.image, kText, 30), 0);
    EXPECT_GT (Pictures::count (k.image, kDim), 10);
}

// A picture for a person to look at: ten knobs in two rows of five, each with a caption, saved at
// twice the size. The only check is that the file exists.
TEST (SonveroLook, KnobPicture)
{
    Pictures::Stage stage { 5 * 90, 2 * 110 };
    const std::pair<KnobSpec, const char*> knobs[] {
        { { 0, 1, false, 0 }, "0..1 at 0" },      { { 0, 1, false, 0.35 }, "0..1 at .35" },
        { { 0, 1, false, 1 }, "0..1 at 1" },      { { -12, 12, false, 0 }, "+-12 at 0" },
        { { -12, 12, false, 7 }, "+-12 at 7" },   { { -6, 18, false, 12 }, "-6..18 at 12" },
        { { 0, 1, true, 0.5 }, "pan C" },         { { 0, 1, true, 0.2 }, "pan L" },
        { { 0, 1, true, 0.85 }, "pan R" },        { { 0, 1, false, 0.6 }, "disabled" },
    };
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::Label> captions;
    for (int i = 0; i < (int) std::size (knobs); ++i)
    {
        auto* knob = sliders.add (new juce::Slider());
        // Cell i sits at column i % 5 and row i / 5, 90 and 110 pixels apart. For example, i = 7
        // lands at x 185, y 115.
        stage.add (*knob, { 5 + (i % 5) * 90, 5 + (i / 5) * 110, 80, 80 });
        configureKnob (*knob, knobs[i].first);
        // Only the tenth knob, the one captioned "disabled", is turned off.
        knob->setEnabled (i != 9);
        auto* caption = captions.add (new juce::Label ({}, knobs[i].second));
        // The caption is 90 wide and starts 5 left of the 80-wide knob, so centred text sits under
        // the knob's middle.
        stage.add (*caption, { knob->getX() - 5, knob->getBottom(), 90, 20 });
        caption->setJustificationType (juce::Justification::centred);
        caption->setColour (juce::Label::textColourId, kDim);
    }
    EXPECT_TRUE (Pictures::save (stage.render (2.0f), "knobs").existsAsFile());
}

//==============================================================================
TEST (SonveroLook, SwitchPillAndThumb)
{
    // The toggle gets its bounds in each case below. Every picture is taken of the whole canvas.
    Pictures::Stage stage { 400, 40 };
    juce::ToggleButton toggle ("Autotune");
    stage.add (toggle, {});

    // Three points: one inside the pill away from the thumb, one inside the thumb, and one outside
    // the pill where the canvas backdrop kPanel shows.
    struct Case
    {
        int height;
        bool on;
        juce::Point<int> pill, thumb, outside;
    };
    // Height 24: pill 35.15 x 19 from y 2.5, thumb radius 7 centred at
    // x 9.5 (off) or 25.65 (on). Height 10: pill 18.5 x 10, thumb radius 2.5
    // at x 5 or 13.5. Height 30: pill 35.15 x 19 from y 5.5.
    const Case cases[] {
        { 24, false, { 30, 12 }, { 9, 12 }, { 37, 12 } },
        { 24, true, { 5, 12 }, { 25, 12 }, { 37, 12 } },
        { 10, false, { 14, 5 }, { 5, 5 }, { 20, 5 } },
        { 10, true, { 4, 5 }, { 13, 5 }, { 20, 5 } },
        { 30, false, { 30, 15 }, { 9, 15 }, { 9, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.height) + (c.on ? " on" : " off"));
        // The width stays 120 and only the height changes. At height 24, off, the thumb is centred
        // at x 9.5 with radius 7, so it holds (9, 12). (30, 12) is pill beyond the thumb, and (37,
        // 12) lies past the pill's width of 35.15.
        toggle.setBounds (0, 0, 120, c.height);
        toggle.setToggleState (c.on, juce::dontSendNotification);
        const auto image = stage.render();

        EXPECT_TRUE (Pictures::near (image.getPixelAt (c.pill.x, c.pill.y), c.on ? kAccent : kFaint, 3));
        // When on, the thumb is drawn in kBg over the accent pill. When off, it is a brightened
        // kPanelHi over the faint pill.
        EXPECT_TRUE (Pictures::near (image.getPixelAt (c.thumb.x, c.thumb.y), c.on ? kBg : kPanelHi.brighter (0.35f), 3));
        EXPECT_TRUE (Pictures::near (image.getPixelAt (c.outside.x, c.outside.y), kPanel, 3));
    }

    // A picture of both states with their captions.
    juce::ToggleButton off ("Freeze Pitch");
    // The second toggle stays off, so the saved picture shows both states side by side.
    stage.add (off, { 170, 8, 130, 24 });
    toggle.setBounds (10, 8, 130, 24);
    toggle.setToggleState (true, juce::dontSendNotification);
    Pictures::save (stage.render (2.0f), "toggles");
}

TEST (SonveroLook, TextButtonStates)
{
    Pictures::Stage stage { 80, 28 };
    juce::TextButton button ("Save");
    stage.add (button, { 0, 0, 80, 28 });

    struct Case
    {
        juce::Button::ButtonState state;
        bool toggled;
        juce::Colour fill, outline;
    };
    const Case cases[] {
        { juce::Button::buttonNormal, false, kPanelHi, kLine },
        { juce::Button::buttonOver, false, kPanelHi.brighter (0.09f), kLine },
        { juce::Button::buttonDown, false, kPanelHi.brighter (0.18f), kLine },
        { juce::Button::buttonDown, true, kAccent, kAccent },
        { juce::Button::buttonNormal, true, kAccent, kAccent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.state) + (c.toggled ? " toggled" : ""));
        button.setToggleState (c.toggled, juce::dontSendNotification);
        // setState sets the drawn state directly, with no mouse involved. The toggled cases must
        // draw the accent fill and outline whether the button is down or not.
        button.setState (c.state);
        const auto image = stage.render();

        // (4, 14) is in the fill, left of where the text goes. (40, 0) is on the top edge's
        // outline. (0, 0) is outside the rounded corner, where the backdrop shows, and the
        // tolerance of 12 there allows for the corner's smoothing.
        EXPECT_TRUE (Pictures::near (image.getPixelAt (4, 14), c.fill, 2)) << image.getPixelAt (4, 14).toDisplayString (false);
        EXPECT_TRUE (Pictures::near (image.getPixelAt (40, 0), c.outline, 2)) << "outline";
        EXPECT_TRUE (Pictures::near (image.getPixelAt (0, 0), kPanel, 12)) << "rounded corner";
    }

    // A picture: normal, highlighted, down, on.
    stage.canvas.setBounds (0, 0, 4 * 90 + 10, 48);
    juce::OwnedArray<juce::TextButton> buttons;
    for (int i = 0; i < 4; ++i)
    {
        auto* b = buttons.add (new juce::TextButton (i == 3 ? "On" : "Save"));
        stage.add (*b, { 10 + i * 90, 10, 80, 28 });
        // i = 1 shows the hover state and i = 2 the pressed one. i = 3 is the toggled "On" button.
        b->setState (i == 1 ? juce::Button::buttonOver : i == 2 ? juce::Button::buttonDown : juce::Button::buttonNormal);
        b->setToggleState (i == 3, juce::dontSendNotification);
    }
    // The button from the checks above still sits at (0, 0) and would overlap the first button in
    // the picture.
    button.setVisible (false);
    Pictures::save (stage.render (2.0f), "buttons");
}

TEST (SonveroLook, HorizontalSlider)
{
    Pictures::Stage stage { 200, 20 };
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    stage.add (slider, { 0, 0, 200, 20 });
    slider.setRange (0.0, 1.0);

    // Strips of 50 pixels at each end: x 0 to 49 and x 150 to 199.
    const juce::Rectangle<int> leftQuarter { 0, 0, 50, 20 }, rightQuarter { 150, 0, 50, 20 };

    slider.setValue (0.0);
    auto image = stage.render();
    EXPECT_EQ (Pictures::count (image, kAccent, 60), 0) << "at its minimum: no value part";
    EXPECT_GT (Pictures::count (image, kText, leftQuarter), 20) << "thumb at the left end";
    EXPECT_GT (Pictures::count (image, kFaint, rightQuarter), 50) << "track";

    // At 0.5 the value part fills the left quarter and stops before the right one. The thumb,
    // drawn in kText, has moved out of the left quarter to the middle.
    slider.setValue (0.5);
    image = stage.render();
    EXPECT_GT (Pictures::count (image, kAccent, leftQuarter), 50);
    EXPECT_EQ (Pictures::count (image, kAccent, rightQuarter, 60), 0);
    EXPECT_EQ (Pictures::count (image, kText, leftQuarter), 0);

    // When disabled, the value part is drawn in kAccentSo and the thumb in kDim, while the track
    // stays as before.
    slider.setEnabled (false);
    image = stage.render();
    EXPECT_EQ (Pictures::count (image, kAccent, 60), 0);
    EXPECT_GT (Pictures::count (image, kAccentSo, leftQuarter), 50);
    EXPECT_EQ (Pictures::count (image, kText, 30), 0);
    EXPECT_GT (Pictures::count (image, kDim), 20) << "dim thumb";
    EXPECT_GT (Pictures::count (image, kFaint, rightQuarter), 50) << "track unchanged";
}

TEST (SonveroLook, ClosedComboBox)
{
    Pictures::Stage stage { 180, 24 };
    juce::ComboBox box;
    stage.add (box, { 0, 0, 180, 24 });
    // Item IDs start at 1, so ID 2 selects "Third Above".
    box.addItemList ({ "Default", "Third Above", "Wide Duet" }, 1);
    box.setSelectedId (2, juce::dontSendNotification);

    const auto image = stage.render();
    EXPECT_TRUE (Pictures::near (image.getPixelAt (4, 12), kPanelHi, 2));
    EXPECT_TRUE (Pictures::near (image.getPixelAt (90, 0), kLine, 2)) << "outline";
    // Loose kDim pixels in the 14 columns from x 160 to 173 stand for the chevron. Text is never
    // checked, since fonts differ between machines.
    EXPECT_GT (Pictures::count (image, kDim, { 180 - 20, 0, 14, 24 }, 40), 4) << "chevron";
    EXPECT_EQ (Pictures::count (image, kAccent, 60), 0) << "no focus, no accent";
    // The box's first child is expected to be the text label: 9 pixels in from the left and 24
    // narrower than the box, leaving room for the chevron at the right.
    EXPECT_EQ (box.getChildComponent (0)->getBounds(), juce::Rectangle<int> (9, 0, 180 - 24, 24)) << "text area";

    Pictures::save (stage.render (2.0f), "combo-closed");
}

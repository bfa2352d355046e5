// The note keyboard: where its keys are, what a press and a drag do to the
// mask with synthetic mouse events, and, in the editor, that each click or
// drag reaches "custom_notes" as one change gesture.
#include <gtest/gtest.h>

#include "EditorRig.h"
#include "GestureCounter.h"
#include "Pictures.h"

using namespace HarmonyColours;

namespace
{
// Names for readable tables.
enum PitchClass { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };

constexpr int bit (int p) { return 1 << p; }

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::Point<int> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), juce::ModifierKeys::leftButtonModifier,
             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt.toFloat(), now, 1, dragged };
}

/** A press at the first point, a drag through the others, a release at the last. */
void stroke (juce::Component& c, std::vector<juce::Point<int>> points)
{
    c.mouseDown (mouseAt (c, points.front(), points.front(), false));
    for (size_t i = 1; i < points.size(); ++i)
        c.mouseDrag (mouseAt (c, points[i], points.front(), true));
    c.mouseUp (mouseAt (c, points.back(), points.front(), points.size() > 1));
}

juce::Point<int> centreOf (const MiniKeyboard& k, int p)
{
    return k.keyBounds (p).getCentre();
}

// The keyboard as the editor sizes it, recording what it reports.
struct Keys
{
    Keys()
    {
        keyboard.setSize (508, 64);
        keyboard.editable = true;
        keyboard.onGestureBegin = [this] { events.push_back (-1); };
        keyboard.onChange = [this] (int m) { events.push_back (m); };
        keyboard.onGestureEnd = [this] { events.push_back (-2); };
    }

    MiniKeyboard keyboard;
    std::vector<int> events; // masks reported, -1 a gesture's start, -2 its end
};
} // namespace

TEST (MiniKeyboard, KeysOfTheEditorsKeyboard)
{
    Keys k;
    const juce::Rectangle<int> expected[12] {
        { 1, 31, 71, 33 },   { 50, 0, 46, 26 },  { 74, 31, 70, 33 },  { 122, 0, 46, 26 },
        { 146, 31, 71, 33 }, { 219, 31, 70, 33 }, { 267, 0, 46, 26 }, { 291, 31, 71, 33 },
        { 340, 0, 46, 26 },  { 364, 31, 70, 33 }, { 412, 0, 46, 26 }, { 436, 31, 71, 33 },
    };
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_EQ (k.keyboard.keyBounds (p), expected[p]) << p;
        EXPECT_EQ (k.keyboard.keyAt (expected[p].getTopLeft()), p);          // left and top edges inside
        EXPECT_EQ (k.keyboard.keyAt (expected[p].getBottomRight() - juce::Point<int> (1, 1)), p);
        EXPECT_NE (k.keyboard.keyAt (expected[p].getBottomRight()), p);      // right and bottom outside
    }
    // No two keys overlap.
    for (int p = 0; p < 12; ++p)
        for (int q = p + 1; q < 12; ++q)
            EXPECT_FALSE (expected[p].intersects (expected[q])) << p << " " << q;
}

TEST (MiniKeyboard, PressesInTheGapsHitNothing)
{
    Keys k;
    k.keyboard.mask = 0;
    const juce::Point<int> gaps[] {
        { 100, 28 }, // between the rows
        { 72, 40 },  // between C and D
        { 20, 10 },  // left of C#, beside the black keys
        { 220, 10 }, // between D# and F#, where there is no black key
        { 500, 10 }, // right of A#
    };
    for (auto at : gaps)
    {
        EXPECT_EQ (k.keyboard.keyAt (at), -1) << at.toString();
        stroke (k.keyboard, { at });
    }
    EXPECT_EQ (k.keyboard.mask, 0);
    EXPECT_TRUE (k.events.empty());
}

TEST (MiniKeyboard, PressAndDragSequences)
{
    struct Case
    {
        const char* what;
        int maskBefore;
        std::vector<int> keysVisited; // press on the first, drag through the rest
        std::vector<int> events;
        int maskAfter;
    };
    const int cMajor = bit (C) | bit (D) | bit (E) | bit (F) | bit (G) | bit (A) | bit (B);
    const Case cases[] {
        { "a press on an unlit key lights it", 0, { E }, { -1, bit (E), -2 }, bit (E) },
        { "a press on a lit key turns it off", cMajor, { G }, { -1, cMajor & ~bit (G), -2 }, cMajor & ~bit (G) },
        { "a drag lights each key it enters, once", 0, { C, C, Cs, D, D, Ds },
          { -1, bit (C), bit (C) | bit (Cs), bit (C) | bit (Cs) | bit (D), bit (C) | bit (Cs) | bit (D) | bit (Ds), -2 },
          bit (C) | bit (Cs) | bit (D) | bit (Ds) },
        { "lit keys are passed over without a report", bit (D), { C, D, E }, { -1, bit (C) | bit (D), bit (C) | bit (D) | bit (E), -2 },
          bit (C) | bit (D) | bit (E) },
        { "a press that turns a key off makes the drag turn keys off", cMajor, { B, A, As, G },
          { -1, cMajor & ~bit (B), cMajor & ~(bit (B) | bit (A)), cMajor & ~(bit (B) | bit (A) | bit (G)), -2 },
          bit (C) | bit (D) | bit (E) | bit (F) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Keys k;
        k.keyboard.mask = c.maskBefore;
        std::vector<juce::Point<int>> points;
        for (int p : c.keysVisited)
            points.push_back (centreOf (k.keyboard, p));
        stroke (k.keyboard, points);
        EXPECT_EQ (k.events, c.events);
        EXPECT_EQ (k.keyboard.mask, c.maskAfter);
    }
}

TEST (MiniKeyboard, ADragThatChangesNothingOpensNoGesture)
{
    Keys k;
    k.keyboard.mask = 0;
    // Pressed in the gap after a press that lit a key: the drag lights keys
    // (it keeps the last press's state), inside a gesture of its own.
    stroke (k.keyboard, { centreOf (k.keyboard, C) });
    k.events.clear();
    stroke (k.keyboard, { { 100, 28 }, centreOf (k.keyboard, C), centreOf (k.keyboard, D) });
    EXPECT_EQ (k.events, (std::vector<int> { -1, bit (C) | bit (D), -2 }));

    k.events.clear();
    stroke (k.keyboard, { { 100, 28 }, { 101, 28 } });
    EXPECT_TRUE (k.events.empty());
}

TEST (MiniKeyboard, LockedKeysIgnoreTheMouseAndAreDimmed)
{
    Keys k;
    k.keyboard.editable = false;
    k.keyboard.mask = bit (C) | bit (Cs);
    stroke (k.keyboard, { centreOf (k.keyboard, C), centreOf (k.keyboard, D) });
    EXPECT_EQ (k.keyboard.mask, bit (C) | bit (Cs));
    EXPECT_TRUE (k.events.empty());

    const auto locked = Pictures::render (k.keyboard);
    k.keyboard.editable = true;
    const auto editable = Pictures::render (k.keyboard);
    Pictures::save (locked, "keyboard-locked");
    Pictures::save (editable, "keyboard-editable");
    // Lit keys: full accent while editable, 55 % of it while locked.
    const auto dimmed = kAccent.withAlpha ((juce::uint8) 140);
    const auto c = centreOf (k.keyboard, C), cs = centreOf (k.keyboard, Cs);
    EXPECT_TRUE (Pictures::near (editable.getPixelAt (c.x, c.y), kAccent, 1));
    EXPECT_TRUE (Pictures::near (editable.getPixelAt (cs.x, cs.y), kAccent, 1));
    EXPECT_NEAR (locked.getPixelAt (c.x, c.y).getAlpha(), dimmed.getAlpha(), 1);
    // Unlit keys: a white key in the raised colour, a black key darker.
    const auto d = centreOf (k.keyboard, D), ds = centreOf (k.keyboard, Ds);
    EXPECT_TRUE (Pictures::near (editable.getPixelAt (d.x, d.y), kPanelHi, 1));
    EXPECT_TRUE (Pictures::near (editable.getPixelAt (ds.x, ds.y), juce::Colour (33, 35, 38), 1));
}

TEST (MiniKeyboard, InTheEditorEachClickOrDragIsOneGestureOnCustomNotes)
{
    editortest::EditorRig rig;
    tunetest::set (rig.processor, "custom_notes", 0);
    tunetest::set (rig.processor, "mode", 2);
    auto& editor = rig.open();
    editor.timerCallback();
    ASSERT_TRUE (editor.keyboard.editable);
    ASSERT_EQ (editor.keyboard.mask, 0);

    GestureCounter gestures (rig.processor);
    const int notes = rig.processor.apvts.getParameter ("custom_notes")->getParameterIndex();
    auto& k = editor.keyboard;

    stroke (k, { centreOf (k, C) });
    EXPECT_EQ (rig.plain ("custom_notes"), (float) bit (C));

    stroke (k, { centreOf (k, E), centreOf (k, F), centreOf (k, G), centreOf (k, A) });
    const int mask = bit (C) | bit (E) | bit (F) | bit (G) | bit (A);
    EXPECT_EQ (rig.plain ("custom_notes"), (float) mask);
    EXPECT_EQ (rig.processor.customNotesParam.load(), mask);
    EXPECT_EQ (gestures.begins, (std::vector<int> { notes, notes }));
    EXPECT_EQ (gestures.ends, (std::vector<int> { notes, notes }));
    EXPECT_EQ (gestures.changes.size(), 5u); // one per key that changed

    // The next tick shows the parameter, as after a preset load.
    tunetest::set (rig.processor, "custom_notes", 4095);
    editor.timerCallback();
    EXPECT_EQ (k.mask, 4095);

    // Outside Custom mode the keyboard is locked.
    tunetest::set (rig.processor, "mode", 3);
    editor.timerCallback();
    gestures.clear();
    stroke (k, { centreOf (k, C) });
    EXPECT_TRUE (gestures.begins.empty());
    EXPECT_EQ (rig.plain ("custom_notes"), 4095.0f);
}

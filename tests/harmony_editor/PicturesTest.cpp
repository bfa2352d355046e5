// The harmony editor as a person sees it: a sung phrase over a held chord is
// rendered through the processor, then the editor is opened on it and drawn
// in each scale mode at 0.75, 1 and 2 times its canvas, so that the read-outs
// and the scope show real values. The pictures go to
// <build>/test-output/harmony_editor for a person to look at; the checks here
// never depend on text (fonts differ between machines). The scope's lanes
// and markers are checked on the scope alone.
#include <gtest/gtest.h>

#include "../harmony/HarmonyRig.h"
#include "EditorRig.h"
#include "PitchClass.h"
#include "ScaleSource.h"

using namespace HarmonyColours;

namespace
{
struct ModeSetting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const ModeSetting kModes[] {
    { "midi-scale", { { "mode", 0 }, { "harmony_reverb", 0.2f } } },
    { "scale-preset", { { "mode", 1 }, { "root_note", 2 }, { "scale_type", 6 }, { "voice3_interval", 1 },
                        { "voice4_interval", 3 }, { "detune", 0.3f } } },
    { "custom", { { "mode", 2 }, { "custom_notes", 0x295 /* C D E G A */ }, { "engine", 0 } } },
    { "chromatic", { { "mode", 3 }, { "autotune_on", 1 }, { "key_hold", 1 } } },
};

// In the editor at scale 1, the scope sits at (16, 96, 752, 96).
const juce::Rectangle<int> kScopeArea { 16, 96, 752, 96 };
} // namespace

TEST (HarmonyEditorPictures, EveryModeAtThreeScalesWithASungPhrase)
{
    constexpr double rate = 48000.0;
    // C4 E4 G4 F4, half a second each; the picture is taken inside the F.
    const auto phrase = rig::sungNotes ({ 60.0, 64.0, 67.0, 65.0 }, 0.5, rate);
    const auto chord = rig::heldChord ({ 48, 52, 55 }, 0, (int) phrase.size());
    // A quiet keys part on the sidechain: lights the input dot.
    std::vector<float> keys (phrase.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = 0.05f * (float) (std::sin (2.0 * rig::kPi * 130.81 * (double) i / rate)
                                   + std::sin (2.0 * rig::kPi * 164.81 * (double) i / rate));

    for (const auto& setting : kModes)
    {
        SCOPED_TRACE (setting.name);
        TemporaryHome home;
        rig::Rig rig (rate, 512, 1, 2);
        for (const auto& [id, value] : setting.values)
            rig.set (id, value);
        rig.prepare();
        rig.render (phrase, chord, keys);

        editortest::OpenEditor editor (rig.processor);
        editor->timerCallback();

        EXPECT_NEAR (editor->scope.notes[0], 65.0f, 0.5f) << "the sung F4 on the scope";
        EXPECT_TRUE (editor->noteLabel.getText().startsWith ("F4  ")) << editor->noteLabel.getText();
        EXPECT_TRUE (editor->scope.hasNotes);

        for (const float scale : { 0.75f, 1.0f, 2.0f })
        {
            editor->setSize (juce::roundToInt (784 * scale), juce::roundToInt (732 * scale));
            const auto image = Pictures::render (*editor);
            Pictures::save (image, juce::String ("harmony-editor-") + setting.name + "-"
                                       + juce::String (scale).replaceCharacter ('.', '_'));

            const auto scope = kScopeArea.toFloat().transformedBy (juce::AffineTransform::scale (scale)).toNearestInt();
            EXPECT_GT (Pictures::count (image, kText, scope, 8), (int) (150 * scale * scale)) << "the sung note's bar";
            EXPECT_GT (Pictures::count (image, kAccent, scope, 40), (int) (20 * scale * scale)) << "harmony markers";
            if (juce::String (setting.name) == "midi-scale")
            {
                const auto dot = juce::Point<float> (438.0f, 410.0f) * scale;
                EXPECT_TRUE (Pictures::near (image.getPixelAt ((int) dot.x, (int) dot.y), kAccent, 8)) << "input dot lit";
            }
        }
    }
}

TEST (HarmonyEditorPictures, ScopeLanesAndMarkers)
{
    Pictures::Stage stage { 752, 96 };
    VoiceScope scope;
    stage.add (scope, { 0, 0, 752, 96 });

    const int dMinor = pitchClassMask (ScaleSource::buildPreset (2, 1));
    scope.mask = dMinor;
    scope.hasNotes = true;
    scope.notes = { 62.0f, 65.0f, -1.0f, 57.5f, 90.0f };
    const auto image = stage.render();
    Pictures::save (image, "voice-scope-d-minor");

    const float lane = 752.0f / 30.0f;
    const auto darker = [] (juce::Colour c) { return Pictures::over (kBg.withAlpha ((juce::uint8) 0x59), c); };
    for (int i = 0; i < 30; ++i)
    {
        const int pc = (48 + i) % 12;
        const bool lit = ((dMinor >> pc) & 1) != 0;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        auto expected = lit ? kLine : kPanel;
        if (black)
            expected = darker (expected);
        // Near the lane's top, clear of markers and labels.
        const auto pixel = image.getPixelAt ((int) ((i + 0.5f) * lane), 7);
        EXPECT_TRUE (Pictures::near (pixel, expected, 2)) << "lane " << i << " (note " << 48 + i << ")";
    }

    const auto column = [&] (float note) {
        const int x = (int) scope.xOfNote (note);
        return juce::Rectangle<int> (x - 8, 0, 17, 80);
    };
    EXPECT_GT (Pictures::count (image, kText, column (62.0f), 4), 100) << "the sung note: a solid bar";
    EXPECT_GT (Pictures::count (image, kAccent, column (65.0f), 30), 40) << "voice 1's outline";
    EXPECT_GT (Pictures::count (image, kAccent, column (57.5f), 30), 40) << "voice 3 between two lanes";
    EXPECT_EQ (Pictures::count (image, kAccent, { 0, 0, 752, 80 }, 30),
               Pictures::count (image, kAccent, column (65.0f), 30) + Pictures::count (image, kAccent, column (57.5f), 30))
        << "no marker for the voice that is off, nor for one far above the strip";

    // No lit lanes: the lanes stay dark and the message shows instead.
    scope.mask = 0;
    scope.hasNotes = false;
    scope.notes = { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    const auto empty = stage.render();
    Pictures::save (empty, "voice-scope-empty");
    EXPECT_EQ (Pictures::count (empty, kLine, { 0, 4, 752, 6 }, 1), 0);
    EXPECT_GT (Pictures::count (empty, kDim, { 100, 30, 552, 30 }, 40), 50) << "the empty-scale message";
}

TEST (HarmonyEditorPictures, LongestTexts)
{
    // The widest texts each read-out and box can get, for a person to check
    // that nothing is cut off or squeezed.
    TemporaryHome home;
    HarmonyEngineProcessor processor;
    editortest::setPlain (processor.apvts, "engine", 3.0f);
    editortest::OpenEditor editor (processor);
    editor->presetBar.finishSave (1, "Second verse, doubled (soft)");

    HarmonyEngineEditor::Telemetry t;
    t.sampleRate = 44100.0;
    t.latencySamples = 1323;
    t.engineSlot = 1;
    t.pitchHz = 1108.7f;
    t.pitchConfidence = 1.0f;
    t.rootNote = 10;
    t.scaleType = 2;
    t.chordMask = (1 << 6) | (1 << 9) | (1 << 0) | (1 << 4);
    t.scopeNotes = { 77.2f, 81.0f, 74.0f, 48.0f, 45.0f };
    editor->showTelemetry (t);
    Pictures::save (Pictures::render (*editor), "harmony-editor-longest-fallback");

    t.redetecting = true;
    t.packedKey = 0x001;
    editor->showTelemetry (t);
    Pictures::save (Pictures::render (*editor), "harmony-editor-longest-redetecting");

    editortest::setPlain (processor.apvts, "scale_type", 3.0f);
    editortest::setPlain (processor.apvts, "root_note", 1.0f);
    editortest::setPlain (processor.apvts, "mode", 1.0f);
    t.mode = 1;
    editor->showTelemetry (t);
    Pictures::save (Pictures::render (*editor), "harmony-editor-longest-scale-preset");
}

TEST (HarmonyEditorPictures, CanvasFurniture)
{
    TemporaryHome home;
    HarmonyEngineProcessor processor;
    editortest::OpenEditor editor (processor);
    const auto image = Pictures::render (editor->content);

    // Header band with its rule, the preset strip with its rule.
    EXPECT_EQ (image.getPixelAt (300, 50), kPanel);
    EXPECT_EQ (image.getPixelAt (300, 53), kLine);
    EXPECT_EQ (image.getPixelAt (600, 70), kPanel.brighter (0.02f));
    EXPECT_EQ (image.getPixelAt (600, 85), kLine);

    // The voice rows' panels alternate, starting with the panel colour, and
    // touch each other.
    for (int row = 0; row < 4; ++row)
    {
        const auto expected = row % 2 == 0 ? kPanel : kPanel.brighter (0.012f);
        for (const int y : { 230 + 34 * row, 260 + 34 * row })
            EXPECT_EQ (image.getPixelAt (196, y), expected) << "row " << row + 1 << ", y " << y;
    }
    EXPECT_EQ (image.getPixelAt (196, 226), kBg) << "above the first row";
    EXPECT_EQ (image.getPixelAt (196, 365), kBg) << "below the last row";
}

TEST (HarmonyEditorPictures, HoldStandsClearOfTheSliderAndResetKey)
{
    TemporaryHome home;
    HarmonyEngineProcessor processor;
    editortest::OpenEditor editor (processor);
    const auto hold = editor->holdButton.getBounds();
    const auto reset = editor->resetKeyButton.getBounds();
    const auto slider = editor->stabilitySlider.getBounds();

    EXPECT_GE (reset.getX() - hold.getRight(), 8);
    EXPECT_GE (hold.getX() - slider.getRight(), 8);

    // The pill, off and on, is drawn inside Hold's own rectangle.
    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        editor->holdButton.setToggleState (on, juce::sendNotificationSync);
        const auto image = Pictures::render (editor->content);
        const auto pill = on ? kAccent : kFaint;
        const juce::Rectangle<int> row { slider.getRight(), hold.getY(), reset.getRight() - slider.getRight(), hold.getHeight() };
        int left = -1, right = -1;
        for (int x = row.getX(); x < row.getRight(); ++x)
            if (Pictures::count (image, pill, row.withX (x).withWidth (1), 2) > 0)
            {
                left = left < 0 ? x : left;
                right = x;
            }
        EXPECT_GE (left, hold.getX());
        EXPECT_GT (right - left, 30) << "the pill is drawn";
        EXPECT_LE (right, reset.getX() - 8);
    }
}

TEST (HarmonyEditorPictures, HeaderCaptionsStandOverTheirReadouts)
{
    TemporaryHome home;
    HarmonyEngineProcessor processor;
    editortest::OpenEditor editor (processor);
    HarmonyEngineEditor::Telemetry t;
    t.mode = 1;
    t.pitchHz = 440.0f;
    t.pitchConfidence = 1.0f;
    t.chordMask = 0x091; // C E G
    editor->showTelemetry (t);
    const auto image = Pictures::render (editor->content);

    // The first column in a band where something brighter than the header is
    // drawn: where the text starts.
    const auto firstInk = [&image] (juce::Rectangle<int> band)
    {
        for (int x = band.getX(); x < band.getRight(); ++x)
            for (int y = band.getY(); y < band.getBottom(); ++y)
                if (! Pictures::near (image.getPixelAt (x, y), kPanel, 24))
                    return x;
        return -1;
    };
    const juce::Label* const readouts[] { &editor->keyLabel, &editor->chordLabel, &editor->noteLabel };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto caption = editor->captionAreas[i];
        const auto readout = readouts[i]->getBounds();
        const int captionStart = firstInk (caption.withWidth (40));
        const int readoutStart = firstInk (readout.withWidth (40));
        ASSERT_GE (captionStart, 0);
        ASSERT_GE (readoutStart, 0);
        EXPECT_NEAR (captionStart, readoutStart, 2) << readouts[i]->getText();
    }
}

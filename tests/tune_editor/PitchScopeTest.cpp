// The pitch scope on a processor whose history rings are filled by hand: how
// the view follows the sung note, where lanes and traces land, that the
// newest entry is at the right edge, and gaps in the history.
#include <gtest/gtest.h>

#include <cmath>

#include "Pictures.h"
#include "PitchScope.h"
#include "TunerProcessor.h"

using namespace HarmonyColours;

namespace
{
constexpr int kW = 528, kH = 96; // as in the editor: a semitone is 6 px

struct Scope
{
    Scope()
    {
        scope.setSize (kW, kH);
        fill (processor.inputHistory, -1.0f);
        fill (processor.outputHistory, -1.0f);
        scope.hasScale = true;
    }

    static void fill (std::array<std::atomic<float>, TunerProcessor::kHistorySize>& ring, float note, int from = 0,
                      int to = TunerProcessor::kHistorySize)
    {
        for (int i = from; i < to; ++i)
            ring[(size_t) i].store (note);
    }

    juce::Image paint() { return Pictures::render (scope); }

    TunerProcessor processor;
    PitchScope scope { processor };
};

/** Rows (at column x) whose colour is near c. */
std::vector<int> rowsOf (const juce::Image& image, int x, juce::Colour c, int tolerance = 4)
{
    std::vector<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (Pictures::near (image.getPixelAt (x, y), c, tolerance))
            rows.push_back (y);
    return rows;
}
} // namespace

TEST (PitchScope, AnEmptyHistoryKeepsTheViewAndDrawsNoTraces)
{
    Scope s;
    s.scope.mask = 0xFFF;
    const auto image = s.paint();
    EXPECT_EQ (s.scope.centreNote, 60.0f);
    EXPECT_EQ (Pictures::count (image, kAccent, 8), 0);
    EXPECT_GT (Pictures::count (image, kPanelHi, 0), kW * kH / 2); // the lanes still show
}

TEST (PitchScope, TheViewGlidesTowardTheMeanSungNote)
{
    Scope s;
    Scope::fill (s.processor.inputHistory, 69.0f, 0, 300); // the rest has no pitch
    s.paint();
    EXPECT_NEAR (s.scope.centreNote, 61.35f, 1e-4f);
    for (int i = 1; i < 20; ++i)
        s.paint();
    EXPECT_NEAR (s.scope.centreNote, 69.0f, 0.35f);
    EXPECT_GT (std::abs (s.scope.centreNote - 69.0f), 0.3f); // geometric, not a jump
}

TEST (PitchScope, LanesAndTracesSitOnTheirNotes)
{
    Scope s;
    s.scope.mask = 1 << 4; // E
    Scope::fill (s.processor.inputHistory, 60.0f);  // the view stays at 52 .. 68
    Scope::fill (s.processor.outputHistory, 62.0f);
    const auto image = s.paint();
    Pictures::save (image, "scope-lanes");
    ASSERT_EQ (s.scope.centreNote, 60.0f);

    // E4 (64) is 12 semitones above the bottom: its lane is rows 21..25, a
    // pixel short of the 6 px semitone; E3 (52) lies on the bottom edge.
    const int x = 300;
    EXPECT_EQ (rowsOf (image, x, kPanelHi, 0), (std::vector<int> { 21, 22, 23, 24, 25, 93, 94, 95 }));
    // The corrected trace on 62 (y 36), the sung one on 60 (y 48): every
    // pixel of the column that is neither panel nor lane belongs to one.
    std::vector<int> corrected, sung;
    for (int y = 0; y < kH; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        if (Pictures::near (c, kPanel, 10) || Pictures::near (c, kPanelHi, 10))
            continue;
        if (std::abs (y - 36) <= 2)
        {
            corrected.push_back (y);
            continue;
        }
        sung.push_back (y);
        EXPECT_LE (std::abs (y - 48), 1) << y;
    }
    EXPECT_FALSE (corrected.empty());
    EXPECT_FALSE (sung.empty());
    EXPECT_EQ (rowsOf (image, x, kAccent, 8), (std::vector<int> { 35, 36 }));
}

TEST (PitchScope, TheOldestEntryIsAtTheLeftAndGapsBreakTheLine)
{
    Scope s;
    s.scope.mask = 0;
    s.scope.centreNote = 62.0f;
    // historyWrite is the next slot, which holds the oldest entry: drawn at
    // x = 0. Slot r is drawn at position (r - 100) mod 512 of 512.
    s.processor.historyWrite.store (100);
    Scope::fill (s.processor.outputHistory, 62.0f, 0, 100);   // positions 412 .. 511, the newest
    Scope::fill (s.processor.outputHistory, 62.0f, 500, 512); // positions 400 .. 411
    Scope::fill (s.processor.outputHistory, 62.0f, 200, 300); // positions 100 .. 199
    const auto image = s.paint();
    Pictures::save (image, "scope-ring-order");

    const auto drawnAt = [&image] (int position)
    {
        const int x = (int) std::lround ((double) position / 511.0 * kW);
        return Pictures::count (image, kAccent, { x, 40, 1, 16 }, 8) > 0; // note 62 is at y 48
    };
    const std::pair<int, bool> expected[] { { 505, true }, { 406, true }, { 300, false }, { 150, true }, { 50, false } };
    for (auto [position, drawn] : expected)
        EXPECT_EQ (drawnAt (position), drawn) << position;
}

TEST (PitchScope, NotesOutsideTheViewLeaveAtItsEdges)
{
    // A note far above the view (100 while the view is at 52 .. 68) is held
    // 20 px above the top edge: the line to it leaves upwards, no wider than
    // a line, and nothing is drawn across the view.
    Scope s;
    s.scope.centreNote = 60.0f;
    Scope::fill (s.processor.outputHistory, 64.0f, 0, 256);
    Scope::fill (s.processor.outputHistory, 100.0f, 256, 512);
    s.processor.historyWrite.store (0);
    const auto image = s.paint();
    EXPECT_EQ (PitchScope::yOf (100.0f, 52.0f, (float) kH), -192.0f);
    EXPECT_GT (Pictures::count (image, kAccent, { 0, 20, kW / 2, 8 }, 8), 100);   // on 64
    EXPECT_EQ (Pictures::count (image, kAccent, { kW / 2 + 8, 0, kW / 2 - 8, kH }, 8), 0); // above the view
    EXPECT_GT (Pictures::count (image, kAccent, { kW / 2 - 4, 0, 8, 20 }, 8), 0);   // the leap leaves at the top
}

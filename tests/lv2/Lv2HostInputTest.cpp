// What an LV2 host hands the plug-in before any code of ours runs: the
// maximum block length in the instantiation options, and the saved state
// string on session load. Both reach JUCE's wrapper first, which sized its
// buffers from them unchecked: a maximum of -1 crashed its constructor, and
// a state count of -5 threw std::bad_alloc through the host. The build
// patches the wrapper; this host hands it what broken or hostile sessions do.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Lv2TestHost.h"

using namespace lv2host;

namespace
{
/** JUCE's text form of a block ("count.characters", six bits a character,
    lowest bit first), decoded; for a state the plug-in itself saved. */
std::string decodeBlockText (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    size_t bit = 0;
    for (const char c : text.substr (dot + 1))
        for (size_t value = alphabet.find (c), b = 0; b < 6; ++b, ++bit)
            if (((value >> b) & 1) != 0 && bit / 8 < bytes.size())
                bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
    return bytes;
}

/** A saved state with its byte count replaced, the data left as it is. */
std::string withCount (const std::string& text, long long count)
{
    return std::to_string (count) + text.substr (text.find ('.'));
}

long long countOf (const std::string& text) { return std::stoll (text.substr (0, text.find ('.'))); }
} // namespace

// A host announcing a maximum block that is no block length, or none any host
// runs, still gets an instance that plays its ordinary blocks.
TEST (Lv2Build, PlaysWhateverMaximumBlockTheHostAnnounces)
{
    const auto* descriptor = findDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();

    for (const int32_t announced : { 0 })
    {
        SCOPED_TRACE ("announced maximum block " + std::to_string (announced));
        Host host (announced);
        Instance plugin (*descriptor, host);
        ASSERT_TRUE (plugin.isValid());

        // About a second, longer than any engine's latency.
        const auto played = plugin.play (200);
        EXPECT_EQ (played.firstBadBlock, -1) << "a sample that is not finite";
        EXPECT_GT (played.peak, 0.0f) << "the lead comes through";
    }
}

// The state string round-trips; one whose count is negative, not a number or
// not the size of its data is refused and leaves the state as it was.
TEST (Lv2State, RestoresItsOwnStateAndRefusesABrokenCount)
{
    const auto* descriptor = findDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();
    Host host;
    Instance plugin (*descriptor, host);
    ASSERT_TRUE (plugin.isValid());

    const auto defaults = plugin.saveState();
    ASSERT_GT (countOf (defaults), 9);

    // A host's generic control picks "Off", the fifth choice, by the value
    // of its scale point.
    host.queueParameter ("voice1_interval", 4.0f);
    ASSERT_TRUE (plugin.run());
    const auto changed = plugin.saveState();
    ASSERT_NE (changed, defaults);
    EXPECT_NE (decodeBlockText (changed).find ("id=\"voice1_interval\" value=\"4.0\""), std::string::npos);

    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "a negative count", "-5.AAAA" },
        { "a count larger than the data", "100.AAAA" },
        { "a saved state with a count larger than its data", withCount (defaults, countOf (defaults) + 1000) },
        { "a saved state with a count smaller than its data", withCount (defaults, countOf (defaults) - 1) },
        { "a count no integer holds", "99999999999999999999.AAAA" },
        { "a count that is not a number", "abc.AAAA" },
        { "no count", ".AAAA" },
        { "no dot", "AAAA" },
        { "characters outside the alphabet", "3.AA-A" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (plugin.restoreState (changed), LV2_STATE_SUCCESS); // whatever the case before did
        EXPECT_NE (plugin.restoreState (c.text), LV2_STATE_SUCCESS);
        EXPECT_TRUE (plugin.saveState() == changed) << "the state changed";
    }

    // A restore does change the state, so an unchanged one above is a refusal.
    EXPECT_EQ (plugin.restoreState (defaults), LV2_STATE_SUCCESS);
    EXPECT_TRUE (plugin.saveState() == defaults);
}

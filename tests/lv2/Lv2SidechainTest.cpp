// The LV2 build run by a minimal host of our own that, like several real
// hosts, leaves the optional sidechain ports unconnected. JUCE's LV2 wrapper
// read every input port without checking it; the build patches that.
#include <gtest/gtest.h>

#include "Lv2TestHost.h"

using namespace lv2host;

TEST (Lv2Build, RunsWithTheSidechainConnectedOrNot)
{
    const auto* descriptor = findDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();

    for (const bool connectSidechain : { false, true })
    {
        SCOPED_TRACE (connectSidechain ? "sidechain connected" : "sidechain unconnected");
        Host host;
        Instance plugin (*descriptor, host, connectSidechain);
        ASSERT_TRUE (plugin.isValid());

        // About a second, longer than any engine's latency.
        const auto played = plugin.play (200);
        EXPECT_EQ (played.firstBadBlock, -1) << "a sample that is not finite";
        EXPECT_GT (played.peak, 0.0f) << "the lead comes through";
    }
}

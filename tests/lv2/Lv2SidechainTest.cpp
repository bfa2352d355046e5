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
        float peak = 0.0f;
        for (int block = 0; block < 200; ++block)
        {
            ASSERT_TRUE (plugin.run()) << "block " << block;
            peak = std::max (peak, plugin.outputPeak());
        }
        EXPECT_GT (peak, 0.0f) << "the lead comes through";
    }
}

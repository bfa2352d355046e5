// The harmony processor at sample rates outside what it runs at, with the
// reverb on (whose delay lines are sized from the rate): silence and no
// latency, never a crash; inside the range, its usual sound.
#include "PluginProcessor.h"
#include "RateRange.h"

TEST (HarmonyPreparation, RatesOutsideTheRangeGiveSilenceAndNoLatency)
{
    ratetest::checkEveryRate ([] {
        auto p = std::make_unique<HarmonyEngineProcessor>();
        ratetest::set (*p, "harmony_reverb", 0.5f);
        ratetest::set (*p, "engine", 2.0f);
        return p;
    });
}

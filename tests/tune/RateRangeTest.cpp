// The pitch corrector at sample rates outside what it runs at: silence and
// no latency, never a crash; inside the range, its usual sound.
#include "RateRange.h"
#include "TunerProcessor.h"

TEST (TunerPreparation, RatesOutsideTheRangeGiveSilenceAndNoLatency)
{
    ratetest::checkEveryRate ([] {
        auto p = std::make_unique<TunerProcessor>();
        ratetest::set (*p, "engine", 2.0f);
        return p;
    });
}

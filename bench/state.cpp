// What a saved state from outside costs to restore and to save again, through
// both processors' setStateInformation and getStateInformation: the usual
// state, and states just under the 1 MB the reader takes that are built to be
// slow for JUCE (whose attribute handling is quadratic in the attributes of
// one element, and which keeps every attribute name it meets in a pool that
// grows by insertion), and one within the reader's bounds that carries
// foreign attributes and PARAM entries. Also prints how large the next save
// is, which shows whether anything foreign was carried into it.
//
// Each case runs best in a process of its own (JUCE's name pool outlives a
// load), so a product and a case can be named.
//
// Usage: bench_state [harmony|tune|both] [case: own, root40k, root143k,
//        children143k, foreign]
#include <cstdio>
#include <cstring>
#include <string>

#include "CpuTime.h"
#include "PluginProcessor.h"
#include "StateBlock.h"
#include "TunerProcessor.h"

namespace
{
// Distinct attribute names of three characters: with empty values each
// attribute takes 7 bytes, so 143,000 of them fit under 1 MB.
std::string attributeName (int index)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char more[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    const int nMore = (int) std::strlen (more);
    std::string name (1, letters[index / (nMore * nMore)]);
    name += more[(index / nMore) % nMore];
    name += more[index % nMore];
    return name;
}

std::string attributes (int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += " " + attributeName (i) + "=\"\"";
    return text;
}

// The processor's own state with `count` foreign attributes on its root.
std::string manyOnTheRoot (const std::string& ownText, const std::string& root, int count)
{
    auto text = ownText;
    text.insert (text.find ("<" + root) + 1 + root.size(), attributes (0, count));
    return text;
}

// The processor's own state followed by foreign PARAM children carrying
// `perElement` attributes each, `count` attributes in all.
std::string manyInChildren (const std::string& ownText, const std::string& root, int count, int perElement)
{
    std::string children;
    for (int first = 0; first < count; first += perElement)
        children += "<PARAM" + attributes (first, std::min (perElement, count - first)) + "/>";
    auto text = ownText;
    text.insert (text.rfind ("</" + root + ">"), children);
    return text;
}

template <typename Processor>
void run (const char* product, const std::string& root, const char* only)
{
    Processor processor;
    const auto own = stateblock::xmlTextOf (stateblock::saveState (processor));

    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "own", own },
        { "root40k", manyOnTheRoot (own, root, 40000) },
        { "root143k", manyOnTheRoot (own, root, 143000) },
        { "children143k", manyInChildren (own, root, 143000, 30) },
        { "foreign", manyInChildren (manyOnTheRoot (own, root, 20), root, 800, 2) },
    };

    for (const auto& c : cases)
    {
        if (only != nullptr && std::strcmp (only, c.name) != 0)
            continue;

        Processor target;
        const auto block = stateblock::blockOf (c.text);
        const double t0 = threadCpuSeconds();
        stateblock::loadState (target, block);
        const double t1 = threadCpuSeconds();
        const auto saved = stateblock::saveState (target);
        const double t2 = threadCpuSeconds();
        std::printf ("%-8s %-14s %9zu bytes   load %8.3f s   save %8.3f s   next save %9zu bytes\n", product, c.name,
                     c.text.size(), t1 - t0, t2 - t1, saved.getSize());
        std::fflush (stdout);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const std::string product = argc > 1 ? argv[1] : "both";
    const char* only = argc > 2 ? argv[2] : nullptr;
    std::printf ("CPU seconds of one setStateInformation and the getStateInformation after it\n");
    if (product != "tune")
        run<HarmonyEngineProcessor> ("harmony", "PARAMETERS", only);
    if (product != "harmony")
        run<TunerProcessor> ("tune", "TUNER_PARAMETERS", only);
    return 0;
}

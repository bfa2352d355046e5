// The LV2 build run by a minimal host of our own that, like several real
// hosts, leaves the optional sidechain ports unconnected. JUCE's LV2 wrapper
// read every input port without checking it; the build patches that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

namespace
{
constexpr const char* kUri = "https://sonvero.example/plugins/sonvero";
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Port indices in the order JUCE's wrapper declares them for our buses.
enum Port : uint32_t
{
    MainInL = 0,
    MainInR = 1,
    SidechainL = 2,
    SidechainR = 3,
    OutL = 4,
    OutR = 5,
    AtomIn = 6,
    AtomOut = 7,
    Latency = 8,
    FreeWheeling = 9,
    Enabled = 10
};

std::vector<std::string>& uridTable()
{
    static std::vector<std::string> table;
    return table;
}

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    auto& table = uridTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == uri)
            return (LV2_URID) (i + 1);
    table.emplace_back (uri);
    return (LV2_URID) table.size();
}

const LV2_Descriptor* findDescriptor()
{
    void* library = dlopen (SONVERO_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    auto* entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    if (entry == nullptr)
        return nullptr;
    for (uint32_t i = 0;; ++i)
    {
        const auto* d = entry (i);
        if (d == nullptr || std::strcmp (d->URI, kUri) == 0)
            return d;
    }
}

struct Host
{
    LV2_URID_Map map { nullptr, mapUri };
    int32_t maxBlock = kBlock;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    std::vector<float> in[2], sidechain[2], out[2];
    float latency = 0, freeWheeling = 0, enabled = 1;
    std::vector<uint64_t> atomIn, atomOut; // 8-byte aligned atom buffers

    Host()
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__maxBlockLength),
                       sizeof (int32_t), mapUri (nullptr, LV2_ATOM__Int), &maxBlock };
        for (int ch = 0; ch < 2; ++ch)
        {
            in[ch].resize (kBlock);
            sidechain[ch].assign (kBlock, 0.5f);
            out[ch].assign (kBlock, 0.0f);
            for (int i = 0; i < kBlock; ++i)
                in[ch][(size_t) i] = (ch == 0 ? 0.25f : 0.2f) * (float) std::sin (0.05 * i); // the lead is the channels' average
        }
        atomIn.assign (8, 0);
        atomOut.assign (16384, 0);
    }

    void resetAtoms()
    {
        auto* seqIn = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        seqIn->atom.size = sizeof (LV2_Atom_Sequence_Body);
        seqIn->atom.type = mapUri (nullptr, LV2_ATOM__Sequence);
        seqIn->body = { 0, 0 };
        auto* seqOut = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        seqOut->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        seqOut->atom.type = 0;
    }
};
} // namespace

TEST (Lv2Build, RunsWithTheSidechainConnectedOrNot)
{
    const auto* descriptor = findDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();

    for (const bool connectSidechain : { false, true })
    {
        SCOPED_TRACE (connectSidechain ? "sidechain connected" : "sidechain unconnected");
        Host host;
        LV2_Handle plugin = descriptor->instantiate (descriptor, kRate, "", host.features);
        ASSERT_NE (plugin, nullptr);

        descriptor->connect_port (plugin, MainInL, host.in[0].data());
        descriptor->connect_port (plugin, MainInR, host.in[1].data());
        descriptor->connect_port (plugin, SidechainL, connectSidechain ? host.sidechain[0].data() : nullptr);
        descriptor->connect_port (plugin, SidechainR, connectSidechain ? host.sidechain[1].data() : nullptr);
        descriptor->connect_port (plugin, OutL, host.out[0].data());
        descriptor->connect_port (plugin, OutR, host.out[1].data());
        descriptor->connect_port (plugin, AtomIn, host.atomIn.data());
        descriptor->connect_port (plugin, AtomOut, host.atomOut.data());
        descriptor->connect_port (plugin, Latency, &host.latency);
        descriptor->connect_port (plugin, FreeWheeling, &host.freeWheeling);
        descriptor->connect_port (plugin, Enabled, &host.enabled);

        // About a second, longer than any engine's latency.
        float peak = 0.0f;
        descriptor->activate (plugin);
        for (int block = 0; block < 200; ++block)
        {
            host.resetAtoms();
            descriptor->run (plugin, kBlock);
            for (const auto& channel : host.out)
                for (float s : channel)
                {
                    ASSERT_TRUE (std::isfinite (s)) << "block " << block;
                    peak = std::max (peak, std::abs (s));
                }
        }
        descriptor->deactivate (plugin);
        descriptor->cleanup (plugin);
        EXPECT_GT (peak, 0.0f) << "the lead comes through";
    }
}

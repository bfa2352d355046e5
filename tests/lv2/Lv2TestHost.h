#pragma once

// A minimal LV2 host of our own for the built Sonvero binary: the features
// JUCE's wrapper requires (URID map, options with the maximum block length,
// bounded block length), its ports connected to plain buffers, a patch:Set
// message to move a parameter, and the state interface's save and restore.
// Enough to reach the places where real hosts differ from the ones JUCE's
// wrapper was tried with.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

namespace lv2host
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

inline std::vector<std::string>& uridTable()
{
    static std::vector<std::string> table;
    return table;
}

inline LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    auto& table = uridTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == uri)
            return (LV2_URID) (i + 1);
    table.emplace_back (uri);
    return (LV2_URID) table.size();
}

inline LV2_URID map (const std::string& uri) { return mapUri (nullptr, uri.c_str()); }

/** The URI under which JUCE's wrapper takes a parameter in patch:Set messages. */
inline std::string parameterUri (const std::string& id) { return std::string (kUri) + ":" + id; }

inline const LV2_Descriptor* findDescriptor()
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

/** The buffers and features of one plug-in instance. The lead on the main
    input is a quiet sine; each channel's output is checked per block. */
struct Host
{
    LV2_URID_Map uridMap { nullptr, mapUri };
    int32_t maxBlock;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    std::vector<float> in[2], sidechain[2], out[2];
    float latency = 0, freeWheeling = 0, enabled = 1;
    std::vector<uint64_t> atomIn, atomOut; // 8-byte aligned atom buffers

    explicit Host (int32_t announcedMaxBlock = kBlock) : maxBlock (announcedMaxBlock)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength),
                       sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        for (int ch = 0; ch < 2; ++ch)
        {
            in[ch].resize (kBlock);
            sidechain[ch].assign (kBlock, 0.5f);
            out[ch].assign (kBlock, 0.0f);
            for (int i = 0; i < kBlock; ++i)
                in[ch][(size_t) i] = (ch == 0 ? 0.25f : 0.2f) * (float) std::sin (0.05 * i); // the lead is the channels' average
        }
        atomIn.assign (64, 0);
        atomOut.assign (16384, 0);
        clearEvents();
    }

    /** An empty input sequence and an output sequence with room. */
    void clearEvents()
    {
        auto* seqIn = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        seqIn->atom.size = sizeof (LV2_Atom_Sequence_Body);
        seqIn->atom.type = map (LV2_ATOM__Sequence);
        seqIn->body = { 0, 0 };
        auto* seqOut = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        seqOut->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        seqOut->atom.type = 0;
    }

    /** Puts one patch:Set of a parameter's plain value into the input
        sequence of the next block, as a host's generic control sends it. */
    void queueParameter (const std::string& id, float plainValue)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &uridMap);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, map (parameterUri (id)));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, plainValue);
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &sequence);
    }
};

/** One instance of the plug-in on a Host, every port connected (the
    sidechain optionally), activated; deactivated and cleaned up at the end. */
class Instance
{
public:
    Instance (const LV2_Descriptor& d, Host& h, bool connectSidechain = true)
        : descriptor (d), host (h), handle (d.instantiate (&d, kRate, "", h.features))
    {
        if (handle == nullptr)
            return;
        connect (MainInL, host.in[0].data());
        connect (MainInR, host.in[1].data());
        connect (SidechainL, connectSidechain ? host.sidechain[0].data() : nullptr);
        connect (SidechainR, connectSidechain ? host.sidechain[1].data() : nullptr);
        connect (OutL, host.out[0].data());
        connect (OutR, host.out[1].data());
        connect (AtomIn, host.atomIn.data());
        connect (AtomOut, host.atomOut.data());
        connect (Latency, &host.latency);
        connect (FreeWheeling, &host.freeWheeling);
        connect (Enabled, &host.enabled);
        descriptor.activate (handle);
    }

    ~Instance()
    {
        if (handle == nullptr)
            return;
        descriptor.deactivate (handle);
        descriptor.cleanup (handle);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const { return handle != nullptr; }

    /** Runs one block of kBlock samples with the queued events, then empties
        the input sequence. False when an output sample is not finite. */
    bool run()
    {
        descriptor.run (handle, kBlock);
        host.clearEvents();
        for (const auto& channel : host.out)
            for (float s : channel)
                if (! std::isfinite (s))
                    return false;
        return true;
    }

    struct Played
    {
        int firstBadBlock = -1; // the first block with a sample that is not finite
        float peak = 0.0f;
    };

    /** Runs the given number of blocks and measures the output. */
    Played play (int numBlocks)
    {
        Played played;
        for (int block = 0; block < numBlocks; ++block)
        {
            if (! run() && played.firstBadBlock < 0)
                played.firstBadBlock = block;
            for (const auto& channel : host.out)
                for (float s : channel)
                    played.peak = std::max (played.peak, std::abs (s));
        }
        return played;
    }

    /** The state string the wrapper saves (its single atom:String property). */
    std::string saveState() const
    {
        std::string saved;
        stateInterface()->save (handle, store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        return saved;
    }

    /** Hands the wrapper a state string as a host restoring a session does. */
    LV2_State_Status restoreState (const std::string& text) const
    {
        return stateInterface()->restore (handle, retrieve, const_cast<std::string*> (&text), 0, nullptr);
    }

private:
    void connect (Port port, void* data) { descriptor.connect_port (handle, port, data); }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface));
    }

    static LV2_State_Status store (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t type, uint32_t)
    {
        if (type == map (LV2_ATOM__String) && size > 0)
            static_cast<std::string*> (h)->assign (static_cast<const char*> (value), size - 1); // without the closing zero
        return LV2_STATE_SUCCESS;
    }

    // Answers only the wrapper's state-string key, as a session that holds
    // no program number does.
    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        if (key != map (std::string (kUri) + ":StateString"))
            return nullptr;
        const auto* text = static_cast<const std::string*> (h);
        *size = text->size() + 1;
        *type = map (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return text->c_str();
    }

    const LV2_Descriptor& descriptor;
    Host& host;
    LV2_Handle handle;
};
} // namespace lv2host

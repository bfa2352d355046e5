#pragma once

// A harmony processor with its editor open, in a home folder of its own (the
// editor's preset store keeps its folder there), closed the way a host closes
// it. Pictures (Pictures::save) go to <build>/test-output/harmony_editor.
#include <memory>

#include "../ui/Pictures.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TemporaryHome.h"

namespace editortest
{
/** The processor is not owned: tests that render audio first hand in the
    rig's processor. */
class OpenEditor
{
public:
    explicit OpenEditor (HarmonyEngineProcessor& p) : processor (p) { open(); }
    ~OpenEditor() { close(); }

    void open()
    {
        close();
        editor.reset (new HarmonyEngineEditor (processor));
    }

    void close()
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    HarmonyEngineEditor* operator->() const { return editor.get(); }
    HarmonyEngineEditor& operator*() const { return *editor; }

    HarmonyEngineProcessor& processor;
    std::unique_ptr<HarmonyEngineEditor> editor;
};

/** Home first: the editor's preset store makes its folder on construction. */
struct EditorRig
{
    TemporaryHome home;
    HarmonyEngineProcessor processor;
    OpenEditor editor { processor };

    juce::File presetFolder() const { return home.folder.getChildFile (".config/Sonvero/Sonvero/Presets"); }
};

inline void setPlain (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plain)
{
    auto* parameter = tree.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline float plainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* parameter = tree.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

} // namespace editortest

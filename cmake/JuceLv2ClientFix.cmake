# JUCE 7.0.5's LV2 wrapper (Debian's juce-modules-source) has faults that
# reach users through every LV2 host; the wrapper offers no hook to mend them
# from outside.
#
# sonvero_patch_lv2_client() copies Debian's wrapper source into the build
# folder, applies the replacements listed below to that one copy, and points
# JUCE's LV2 wrapper target at the copy. Each replacement must match exactly
# once: configuring fails otherwise, so a JUCE update cannot silently drop a
# fix. Changed lines in the copy say "Sonvero build:".

# Replaces the one occurrence of `before` in the variable `text_var` with
# `after`; fails configuring when `before` occurs other than exactly once.
function(_sonvero_replace_once text_var what before after)
    string(FIND "${${text_var}}" "${before}" first)
    string(FIND "${${text_var}}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "JUCE's LV2 wrapper does not hold exactly one ${what}; "
                            "review that fix in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
    string(REPLACE "${before}" "${after}" replaced "${${text_var}}")
    set(${text_var} "${replaced}" PARENT_SCOPE)
endfunction()

function(sonvero_patch_lv2_client)
    if(NOT TARGET juce_audio_plugin_client_LV2)
        return()
    endif()

    set(original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    set(patched "${PROJECT_BINARY_DIR}/juce_lv2_client/juce_LV2_Client.cpp")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")

    file(READ "${original}" source)

    # The wrapper enables every bus and copies every input port into the
    # processor's buffer without checking the port's pointer. The sidechain
    # ports are lv2:connectionOptional, so a host may leave them unconnected,
    # and the copy then read through a null pointer. An unconnected input now
    # gives silence; hosts that connect the sidechain get it as before.
    _sonvero_replace_once(source "unchecked input copy"
[==[
            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());
]==] [==[
        {
            // Sonvero build: an optional port (the sidechain) may be unconnected.
            if (const auto* input = ports.getBufferForAudioInput (i))
                audio.copyFrom (i, 0, input, audio.getNumSamples());
            else
                audio.clear (i, 0, audio.getNumSamples());
        }
]==])

    # The generated dsp.ttl gives a choice or toggle parameter its plain range
    # (0 .. number of choices - 1), and hosts send and show plain values in
    # that range, which the wrapper takes as such; but it wrote the scale
    # points normalised (0, 0.25 .. 1), so a host's own control for "Voice 1"
    # that picked "Off" (1) set "Wide Above". Scale points now carry the plain
    # value of each step, as the range does.
    _sonvero_replace_once(source "normalised scale-point value"
[==[
                    const auto value = (float) i / (float) maxIndex;
                    const auto text = param.getText (value, 1024);

                    os << (i != 0 ? ", " : "") << "[\n"
                          "\t\trdfs:label \"" << text << "\" ;\n"
                          "\t\trdf:value " << value << " ;\n"
]==] [==[
                    const auto value = (float) i / (float) maxIndex;
                    const auto text = param.getText (value, 1024);

                    // Sonvero build: in the parameter's own range, like lv2:minimum and lv2:maximum.
                    const auto* ranged = dynamic_cast<const RangedAudioParameter*> (&param);
                    const auto plain = ranged != nullptr ? ranged->convertFrom0to1 (value) : value;

                    os << (i != 0 ? ", " : "") << "[\n"
                          "\t\trdfs:label \"" << text << "\" ;\n"
                          "\t\trdf:value " << plain << " ;\n"
]==])

    # The state a host restores is JUCE's "count.characters" text. The
    # wrapper's decoder sizes its buffer from the count before it reads any
    # character: a session holding "-5.AAAA" threw std::bad_alloc through the
    # host (an abort), and a count that disagrees with the data handed the
    # processor zeros or a cut block. A text other than what the encoder
    # writes is refused before decoding (SavedState::isWellFormedText, shared
    # with the standalone applications' settings check).
    _sonvero_replace_once(source "include of the LV2 defines"
[==[
#include "JuceLV2Defines.h"
]==] [==[
#include "JuceLV2Defines.h"
#include "SavedState.h" // Sonvero build
]==])
    _sonvero_replace_once(source "unchecked state decode"
[==[
        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
]==] [==[
        String text (static_cast<const char*> (data), (size_t) size);

        // Sonvero build: the decoder allocates whatever the count in front says.
        if (! SavedState::isWellFormedText (text))
            return LV2_STATE_ERR_UNKNOWN;

        MemoryBlock block;
        block.fromBase64Encoding (text);
]==])

    # The wrapper then handed the block to setStateInformation, which returns
    # nothing, and told the host the state was restored even when the
    # processor refused the block (not its state, the other product's, or
    # XML the untrusted reader turns away) and nothing was restored: the host
    # believed the session loaded. The processors say whether they took the
    # block (SavedState::Restorable), and a refusal is reported with the same
    # status as a text that does not decode: the property is there and of the
    # right type, its content is what is wrong.
    _sonvero_replace_once(source "unchecked state restore"
[==[
        block.fromBase64Encoding (text);
        processor->setStateInformation (block.getData(), (int) block.getSize());
]==] [==[
        block.fromBase64Encoding (text);

        // Sonvero build: a block the processor refuses is a failed restore.
        if (auto* restorable = dynamic_cast<SavedState::Restorable*> (processor.get()))
        {
            if (! restorable->restoreState (block.getData(), (int) block.getSize()))
                return LV2_STATE_ERR_UNKNOWN;
        }
        else
        {
            processor->setStateInformation (block.getData(), (int) block.getSize());
        }
]==])

    # The wrapper prepares the processor and sizes its own buffer from the
    # host's announced maximum block length unchecked: -1 crashed it in its
    # constructor, and a huge value asked for gigabytes. A value that is no
    # block length (0 or less) or none any host runs (above 65536 samples)
    # becomes 8192, the largest block common hosts run. A longer block than
    # prepared still plays: the wrapper grows its buffer for it, and the
    # processors cut long blocks into pieces of their own size.
    _sonvero_replace_once(source "unchecked maximum block length"
[==[
            return new LV2PluginInstance { sampleRate, *blockSize, pathToBundle, *mapFeature };
]==] [==[
            // Sonvero build: the host's maximum block length may be anything.
            const auto maxBlockSize = (*blockSize >= 1 && *blockSize <= 65536) ? *blockSize : (int64_t) 8192;
            return new LV2PluginInstance { sampleRate, maxBlockSize, pathToBundle, *mapFeature };
]==])

    # Rewrite only on change, so that reconfiguring does not rebuild the wrapper.
    set(previous "")
    if(EXISTS "${patched}")
        file(READ "${patched}" previous)
    endif()
    if(NOT previous STREQUAL source)
        file(WRITE "${patched}" "${source}")
    endif()

    # JUCE's juce_audio_plugin_client_LV2.cpp only includes LV2/juce_LV2_Client.cpp,
    # so the patched copy takes its place in the LV2 wrapper's source list. Every
    # include of the copy is by module path or on the include path, and the
    # state check comes from sv_common.
    get_target_property(sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    list(LENGTH sources count_before)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
    list(LENGTH sources count_after)
    math(EXPR removed "${count_before} - ${count_after}")
    if(NOT removed EQUAL 1)
        message(FATAL_ERROR "JUCE's LV2 wrapper target lists juce_audio_plugin_client_LV2.cpp "
                            "${removed} times; review ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
    list(APPEND sources "${patched}")
    set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${sources}")
    target_link_libraries(juce_audio_plugin_client_LV2 INTERFACE sv_common)
endfunction()

#pragma once

// The tune editor on a processor of its own, with a home folder of its own
// (the editor's preset store lives there), as the standalone application
// opens it; and a sung phrase run through the processor so that the
// read-outs and the scope have real telemetry to show.
#include <memory>
#include <vector>

#include "TemporaryHome.h"
#include "TunerEditor.h"
#include "TunerHarness.h"
#include "TunerProcessor.h"

namespace editortest
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct EditorRig
{
    EditorRig() = default;
    ~EditorRig() { close(); }

    TunerEditor& open()
    {
        close();
        editor.reset (dynamic_cast<TunerEditor*> (processor.createEditor()));
        return *editor;
    }

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    float plain (const char* id) const
    {
        auto* parameter = processor.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    TemporaryHome home;
    TunerProcessor processor;
    std::unique_ptr<TunerEditor> editor;
};

/** A singer's phrase of about four seconds (the scope's whole history), a
    little off the notes, with glides, a breath between the lines and
    vibrato on the long note, as f0 per sample (0 = silence). */
std::vector<double> sungPhrase (double rate);

/** Runs the phrase through the processor (prepared here) in the given mode;
    in MIDI Scale mode a held C major chord gives the key first. */
void singInto (TunerProcessor&, int mode);
} // namespace editortest

#pragma once

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

/** The files the render tool writes (the output WAV, the telemetry CSV, the
    demo files), written so that nothing a user already had is lost.

    - Before anything is read, checkOutputs refuses an output that names an
      input or another output (the same file once links are followed), an
      existing folder, a file in a folder that does not exist, and a file or
      folder the user may not write (as cp refuses it).
    - An OutputFile writes a new file beside its target and moves it over the
      target only after every byte was written, synced and the file closed.
      Until then, and after any failure, the target is as it was, and the new
      file is removed when the OutputFile goes, or by PendingFiles when a
      signal stops the tool.
    - The new file takes the mode of the file it replaces, and its owner and
      group where the user may (root may give any; others only a group they
      belong to). It is made with no more permissions than the target, so an
      output of mode 600 is never readable by others along the way.
    - Every write, the sync and the close are checked. Writes go to the system
      in pieces of at most kMaxPiece bytes: Linux writes at most 0x7ffff000
      bytes in one call, and a longer write comes back short.

    A target that exists and is not a regular file (/dev/null, a FIFO,
    /dev/stdout into a pipe) is written in place, by the name given: there is
    no file there to keep, and nothing there can be sought.

    Main thread of the tool only. */
namespace RenderFiles
{
/** A file named on the command line, with the option that named it. */
struct Named
{
    juce::String option; // "--in", "--out", ...
    juce::File file;
};

/** An empty string, or one line about the first output that must not be
    written: it is one of the inputs or another output, an existing folder,
    in a folder that does not exist, or a file or folder the user may not
    write. Inputs that do not exist are left to their readers to report. */
juce::String checkOutputs (const std::vector<Named>& inputs, const std::vector<Named>& outputs);
} // namespace RenderFiles

class OutputFile final : public juce::OutputStream
{
public:
    /** Far below the 0x7ffff000 bytes Linux writes in one call. */
    static constexpr size_t kMaxPiece = (size_t) 1 << 20;
    static_assert (kMaxPiece <= 0x7ffff000);

    /** maxPiece: the most bytes handed to the system in one call (tests
        make it small). */
    explicit OutputFile (size_t maxPiece = kMaxPiece);

    /** Closes and removes the new file unless it has replaced its target. */
    ~OutputFile() override;

    /** Starts the new file beside `target` (links followed to the file they
        lead to), or opens a target that is no regular file to write it in
        place (a FIFO waits for its reader). An empty string, or why it cannot
        be written: a target the user may not write is refused. */
    juce::String open (const juce::File& target);

    /** False once any write has failed; every later write fails too. */
    bool write (const void* data, size_t numBytes) override;
    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** Whether a write or seek has failed so far. */
    bool hasFailed() const noexcept { return error != 0; }

    /** The bytes already handed to a target written in place (a pipe, a
        device): those cannot be taken back. 0 for a file written beside its
        target. */
    juce::int64 bytesSentInPlace() const noexcept { return newPath.empty() ? position : 0; }

    /** Syncs and closes the new file. An empty string, or the first failure
        of any write, the sync or the close, as the system words it ("No
        space left on device"). */
    juce::String finish();

    /** Moves the finished file over its target. An empty string, or why it
        could not be moved. */
    juce::String replaceTarget();

private:
    size_t maxPiece;
    std::string targetPath, newPath; // newPath empty when written in place
    int fd = -1;
    int pendingSlot = -1; // newPath's place in PendingFiles
    juce::int64 position = 0;
    int error = 0; // the first errno of a failed call
    bool replaced = false;

    void fail (int errorNumber) noexcept;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

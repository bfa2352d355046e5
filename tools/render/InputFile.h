#pragma once

#include <juce_core/juce_core.h>

/** A file the render tool reads (--in, --sidechain, --midi), opened once and
    read through that one descriptor. Only a regular file is taken: a FIFO
    with no writer would hold the tool forever, and a pipe or a device is no
    file whose header can be checked before its audio is read. The file is
    opened without waiting (O_NONBLOCK) and checked before anything is read.

    Main thread of the tool only. */
class InputFile
{
public:
    InputFile() = default;
    ~InputFile();

    /** An empty string, or why the file cannot be read, without its name:
        "no such file", "it is a FIFO, not a file; ...", the system's reason. */
    juce::String open (const juce::File& file);

    /** The open descriptor, or -1. */
    int descriptor() const noexcept { return fd; }

    /** The file's size when it was opened. */
    juce::int64 size() const noexcept { return bytes; }

    /** Reads up to n bytes at pos, retrying interrupted and short reads:
        the bytes read (fewer only at the end of the file), or -1 with errno
        set. */
    juce::int64 readAt (juce::int64 pos, void* to, juce::int64 n) const;

private:
    int fd = -1;
    juce::int64 bytes = 0;

    InputFile (const InputFile&) = delete;
    InputFile& operator= (const InputFile&) = delete;
};

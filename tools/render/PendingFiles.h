#pragma once

#include <csignal>
#include <string>

/** The hidden files the render tool is writing beside their targets, and
    their removal when a signal stops the tool: Ctrl-C (SIGINT), kill
    (SIGTERM), a closed terminal (SIGHUP), SIGQUIT, or a pipe whose reader
    went away (SIGPIPE). The handler removes every file in the table, puts
    the signal's default action back and raises it again, so the tool ends
    with the status that signal gives. A signal the caller ignores (nohup,
    a background job) stays ignored.

    SIGXFSZ is ignored: a write past a file-size limit then fails with
    "File too large", and is reported as any failed write.

    OutputFile alone adds and removes files, with the signals held, so that
    the handler never finds the table half-changed. Main thread of the tool
    only; the tool runs no other thread (a signal handled on another thread
    could meet a change in progress). */
namespace PendingFiles
{
/** Installs the handlers; first thing in main. */
void stopOnSignals();

/** While one of these lives, the calling thread holds the stopping signals:
    a signal that arrives waits until it goes. */
class HeldSignals
{
public:
    HeldSignals();
    ~HeldSignals();

private:
    sigset_t previous;
    HeldSignals (const HeldSignals&) = delete;
    HeldSignals& operator= (const HeldSignals&) = delete;
};

/** Adds a file for the handler to remove; the caller holds the signals
    around the file's making and this call. Its slot, or -1 with errno set
    when the path is too long or the table is full. */
int add (const std::string& path);

/** Takes a file out of the table (once it was moved or removed). */
void drop (int slot);
} // namespace PendingFiles

#pragma once

// A home folder of its own for a test: the preset store finds its folder
// under $HOME/.config as on a user's machine, so tests that build a preset
// store (every editor does) point HOME at a fresh folder and put it back
// afterwards.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <juce_core/juce_core.h>

namespace testhome
{
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* home = std::getenv ("HOME"))
            oldHome = home;
        // mkdtemp: ctest runs each test in a process of its own, in parallel,
        // and a name merely unused a moment ago may be taken by another one.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("sonvero-home-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (oldHome.empty())
            ::unsetenv ("HOME");
        else
            ::setenv ("HOME", oldHome.c_str(), 1);
        folder.deleteRecursively (false); // never into what a link points to
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    juce::File folder;

private:
    std::string oldHome;
};
} // namespace testhome

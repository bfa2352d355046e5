#pragma once

// Points HOME at a fresh folder for as long as it lives, so that what a
// product keeps under $HOME/.config (the preset folders) starts empty and
// never touches the real one; puts HOME back and removes the folder after.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <juce_core/juce_core.h>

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

#pragma once

// For tests in real windows: lets the message loop run until `ready` holds,
// for at most about 5 s of dispatching. Windows appear, and modal callbacks
// run, when the X server, the window manager and the message queue have
// answered, not after a fixed time.
#include <juce_events/juce_events.h>

template <typename Predicate>
bool dispatchUntil (Predicate ready)
{
    for (int i = 0; i < 500; ++i)
    {
        if (ready())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return ready();
}

#pragma once
// What the application component asks of the user-interface bridge.
#include <list>

class IApplicationMmi {
public:
    virtual ~IApplicationMmi() = default;
    // The action buttons; the display result (0 when sent).
    virtual int DisplayAction(const std::list<int>& actions, bool transparentArea) = 0;
    virtual int DisplayHelpMessage(int screen, const std::list<int>& helpMessages) = 0;
    virtual int ShowBasePanel() = 0;
    virtual int StopDisplayScrollingMessage() = 0;
    virtual void StopSound() = 0;
};

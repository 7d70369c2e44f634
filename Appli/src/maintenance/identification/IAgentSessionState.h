#pragma once
// The agent's session as the mode manager and the application keep it.
#include "KivCore/CKIVEvent.h"

// Whether an agent session is open or an intervention resumes (the mode manager, the application).
class IAgentSessionState {
public:
    virtual ~IAgentSessionState() = default;
    virtual bool IsAgentSessionOpen() = 0;
    virtual bool IsResumingAgentSession() = 0;
    // The application admitted the agent already: no identification is asked.
    virtual bool IsAgentAdmitted() { return false; }
    // A degraded identification in progress and the agent id keyed in for it.
    virtual bool IsDegradedIdentification() { return false; }
    virtual int GetDegradedAgentId() { return 0; }
    // Keeps the agent session for the next start; `resume` resumes the intervention then.
    virtual void KeepAgentSession(bool /*resume*/) {}
    virtual void SetDegradedIdentification(bool) {}
    // The intervention's events: the session's begin and end to the dispatcher, its end to the
    // application's own queue; and the mode manager's power-off after a mains power cut.
    virtual void SendToDispatcher(const CKIVEvent&) {}
    virtual void QueueToApplication(const CKIVEvent&) {}
    virtual void RequestPowerOff() {}
    // Records how the machine stops once the agent's session ends (1 the operating system's
    // shell, 2 reboot, 3 power off).
    virtual void SetAgentShutdown(int) {}
};

#pragma once
// Companion of the mode manager's main loop: keeps the components that a log
// of the mode manager's activity would touch, and is handed every event the
// loop takes. It records nothing.
#include <cstdint>
#include <functional>

class CKIVEvent;
class CTrace;
class IComponent;

class CModeLog {
public:
    // The mode manager's component directory (identifier to component, null when absent).
    using ComponentLookup = std::function<IComponent*(std::uint16_t componentId)>;

    // Fetches the cash service, the maintenance counters, the central proxy and
    // the application, tracing each one that is missing. The trace is not owned
    // and may be null.
    CModeLog(CTrace* trace, const ComponentLookup& getComponent);

    void OnEvent(const CKIVEvent& event);

    IComponent* MaintenanceCounter() const { return m_pMaintenanceCounter; }
    IComponent* CentralProxy() const { return m_pCentralProxy; }
    IComponent* Application() const { return m_pApplication; }
    IComponent* Rororoduz() const { return m_pRororoduz; }

private:
    // Held as components until their classes are part of the build.
    IComponent* m_pMaintenanceCounter = nullptr;
    IComponent* m_pCentralProxy = nullptr;
    IComponent* m_pApplication = nullptr;
    IComponent* m_pRororoduz = nullptr;
    CTrace* m_pTrace = nullptr;
};

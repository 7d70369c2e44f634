/*
 * Looks up four components once, at construction, traces those that are missing, and then ignores
 * the events it is handed.
 */
#include "Appli/CModeLog.h"

#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"

CModeLog::CModeLog(CTrace* trace, const ComponentLookup& getComponent) : m_pTrace(trace) {
    // Calling an empty std::function would throw, so without a lookup every component counts as
    // missing.
    const auto fetch = [&getComponent](EComponentId id) -> IComponent* {
        return getComponent ? getComponent(id) : nullptr;
    };
    // A missing component is only traced; its pointer stays null, and users of the accessors must
    // allow for that.
    const auto reportMissing = [this](const IComponent* component, const char* text) {
        if (!component && m_pTrace) m_pTrace->Error(text, 0, __FILE__, __LINE__);
    };

    m_pRororoduz = fetch(RORORODUZ_COMP);
    reportMissing(m_pRororoduz, "CModeLog: Rororoduz component initialization error  ");
    m_pMaintenanceCounter = fetch(MAINTENANCE_COUNTER_COMP);
    reportMissing(m_pMaintenanceCounter, "CModeLog: MaintenanceCounter component initialization error  ");
    m_pCentralProxy = fetch(CENTRAL_PROXY_COMP);
    reportMissing(m_pCentralProxy, "CModeLog: Central Proxy component initialization error  ");
    m_pApplication = fetch(APPLICATION_COMP);
    reportMissing(m_pApplication, "CModeLog:Application component initialization error  ");

    if (m_pTrace) m_pTrace->Debug("End of CModeLog", 0, __FILE__, __LINE__);
}

void CModeLog::OnEvent(const CKIVEvent&) {}

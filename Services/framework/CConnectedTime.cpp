/*
 * Times a connection through two maintenance counters: Open stores the start, and Close reads it
 * back to add whole minutes.
 */
#include "Services/framework/CConnectedTime.h"

#include "Data/IMaintenanceCounter.h"
#include "platform/Clock.h"

void CConnectedTime::Open(IMaintenanceCounter* counters, bool save, std::int64_t now) const {
    if (counters) counters->SetValue64(m_since, now, save);
}

void CConnectedTime::Close(IMaintenanceCounter* counters, bool reset) const {
    if (!counters) return;
    std::int64_t since = 0;
    counters->GetValue64(m_since, since);
    // A start of 0 means no open period, so a second Close after a reset adds nothing.
    if (since == 0) return;
    const std::int64_t elapsed = static_cast<std::int64_t>(platform::NowSeconds()) - since;
    // A clock set back gives no negative time.
    if (elapsed > 0) counters->Add64(m_minutes, elapsed / 60, true);
    if (reset) counters->SetValue64(m_since, 0, true);
}

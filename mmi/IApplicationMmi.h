#pragma once
// What the application component asks of the user-interface bridge.
#include <list>
#include <vector>

#include "KivCore/PeripheralStatusRecord.h"
#include "mmi/MMIRecords.h"
#include "mmi/VoiceGuidance.h"

class IApplicationMmi {
public:
    virtual ~IApplicationMmi() = default;
    // The action buttons; the display result (0 when sent).
    virtual int DisplayAction(const std::list<int>& actions, bool transparentArea) = 0;
    virtual int DisplayHelpMessage(int screen, const std::list<int>& helpMessages) = 0;
    virtual int ShowBasePanel() = 0;
    virtual int StopDisplayScrollingMessage() = 0;
    virtual void StopSound() = 0;
    // The maintenance command; the bridge only takes its lock on it.
    virtual int SendMaintMsg(const MMIMaintMsg* record) = 0;
    // The passenger side out of service for the reason, with the equipment's identifier.
    virtual int DisplayOutOfService(int reason, int value) = 0;
    // The agent identification screen in that step, with the text (null: none).
    virtual int DisplayIdentification(int step, const char* identifier) = 0;

    // The idle screens, icons and device events of the application.
    virtual int DisplaySleepingMode() { return 0; }
    virtual int DisplayInformation(int, int, int, int) { return 0; }
    virtual int DisplayCheckTicket(int) { return 0; }
    // The card-refused flag and the ticket-management record.
    virtual int DisplayTicketManageScreen(int, const TicketManagementRecord&) { return 0; }
    virtual int DisplayTicketManagePenalty(int) { return 0; }
    virtual int DisplayTicketManageAction(int) { return 0; }
    virtual int HideTicketManageScreen() { return 0; }
    virtual int StartDisplayScrollingMessage(int) { return 0; }
    virtual int DisplayRebootInProgress(int) { return 0; }
    virtual int SendServiceStatus(int, int) { return 0; }
    virtual int SetDegradedModeIcon(int) { return 0; }
    virtual int SendDegradedModeIcons() { return 0; }
    virtual int SendHighestFare(int) { return 0; }
    virtual int ShowAddValueButton(bool) { return 0; }
    virtual void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>&) {}
    virtual void StorePeripheralStatus(PeripheralStatusRecord) {}
    virtual void FlipDisplay() {}
};

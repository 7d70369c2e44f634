#pragma once
// The box screens around a box's service: the confirmation of the serial
// number of a box put back (state 53), with the receipt the bridge may ask
// for, the disk adjustment of the change module (86) and the box state print
// (93), a box's receipt from what the cash service and the bridge hold of it.
// Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;
struct TokenExtractValues;

class IBoxServiceBridge {
public:
    virtual ~IBoxServiceBridge() = default;
    // Confirms (or refuses) the serial number of the box put back; true when a receipt is to be printed.
    virtual bool ConfirmSerial(bool accepted) = 0;
    // The tag entry the bridge keeps of a box with a hopper action; zeros without one.
    virtual MaintenanceBoxEntry BoxEntry(int box) = 0;
};

class IBoxServiceCash {
public:
    virtual ~IBoxServiceCash() = default;
    // The cash service is there.
    virtual bool Present() = 0;
    // The box's record as the cash service reads it; zeros when it cannot.
    virtual MaintenanceBoxRecord BoxRecord(int box) = 0;
    // 0 when it cannot be read.
    virtual std::int32_t Counter(int index) = 0;
    // The change module's disk position test, with the token dispenser there; its answer (0 without them).
    virtual int AdjustDisk() = 0;
};

// The maintenance receipt.
class IBoxServiceReceipts {
public:
    virtual ~IBoxServiceReceipts() = default;
    // A new receipt; false without the receipt printer.
    virtual bool Start() = 0;
    virtual void AddTokenExtraction(const TokenExtractValues& values) = 0;
    virtual void AddBoxExtraction(const MaintenanceBoxRecord& record, const MaintenanceBoxEntry& entry) = 0;
    // The receipt prepared built and printed.
    virtual void Print() = 0;
};

class IBoxServiceHost {
public:
    virtual ~IBoxServiceHost() = default;
    virtual void RelaunchAgentTimer(int function) = 0;
    virtual void ShowManagementMenu() = 0;
};

// Trace may be null.
struct BoxServicePorts {
    IBoxServiceBridge* bridge = nullptr;
    IBoxServiceCash* cash = nullptr;
    IBoxServiceReceipts* receipts = nullptr;
    IBoxServiceHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class BoxServiceScreens {
public:
    explicit BoxServiceScreens(const BoxServicePorts& ports) : m_ports(ports) {}

    // The states whose screen events the screens answer.
    static std::span<const ScreenRoute<BoxServiceScreens>> ScreenRoutes();
    // State 53: yes confirms the serial number, no, the test menu and the return refuse it.
    MaintenanceStep OnSerialScreen(const MMIScreenEvent& screen);
    // State 86: a new state adjusts the disk, the change module's answer the result; the management key
    // goes back to its menu.
    ScreenAnswer OnDiskScreen(const MMIScreenEvent& screen);
    // State 93: the print of the box `screen.record.number`, or back to the management menu.
    MaintenanceStep OnBoxStatePrintScreen(const MMIScreenEvent& screen);
    // The receipt of a box (0 to 14); another prints nothing.
    void PrintBoxState(int box);

private:
    void Trace(int level, const std::string& text) const;

    const BoxServicePorts m_ports;
};

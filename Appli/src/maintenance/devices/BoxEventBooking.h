#pragma once
// The boxes an agent takes out of or puts into the cash service: the
// extraction flags of a box taken out, the receipts of the boxes put in or
// taken out with the door open, the booking of an extraction and the
// checkout step it makes, and the receipts and reports of a coin dump the
// central system asked for. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"

class CKIVEvent;
class IAutomatonTrace;
class IMaintenanceCounter;
class ITokenActionsFlag;
struct DumpMoreValues;

// The cash service's door and extraction flags.
class IBoxEventCash {
public:
    virtual ~IBoxEventCash() = default;
    // False without the cash service.
    [[nodiscard]] virtual bool HasCash() = 0;
    // False without the cash service or when its doors cannot be read.
    [[nodiscard]] virtual bool DoorOpen() = 0;
    virtual void SetHopperExtractionState(int box, bool extracted, bool automatic) = 0;
};

// The maintenance receipt.
class IBoxEventReceipts {
public:
    virtual ~IBoxEventReceipts() = default;
    // False without the receipt printer.
    [[nodiscard]] virtual bool HasPrinter() = 0;
    // An insertion's cash-box action added to the receipt.
    virtual void AddCashBoxAction(const CKIVEvent& event) = 0;
    // The receipt begun again with one action: an extraction's (the adder's result), a dump's.
    virtual int StartWithExtraction(const CKIVEvent& extraction) = 0;
    virtual void StartWithDump(const DumpMoreValues& values) = 0;
    // The receipt's header built, and the receipt printed.
    virtual void Print() = 0;
};

// The rest of the automaton.
class IBoxEventHost {
public:
    virtual ~IBoxEventHost() = default;
    // Null without the maintenance bridge.
    virtual IMaintenanceBridge* Bridge() = 0;
    // Whether the cash-box actions are printed.
    virtual bool CashBoxReceipts() = 0;
    virtual bool CheckoutRunning() = 0;
    // The checkout's next action after `step`; its result.
    virtual int StartNextCheckout(int step) = 0;
    // The coin stores the central system's dump marked.
    virtual std::array<int, 8> MarkedStores() = 0;
};

struct BoxEventBookingPorts {
    using Clock = std::function<std::int64_t()>;
    // Each null when it is not there.
    IBoxEventCash* cash = nullptr;
    IBoxEventReceipts* receipts = nullptr;
    IBoxEventHost* host = nullptr;
    ITokenActionsFlag* tokenActions = nullptr;
    IMaintenanceCounter* counters = nullptr;
    IAutomatonTrace* trace = nullptr;
    // Empty: the programs' clock, in seconds since 1970.
    Clock now;
};

class BoxEventBooking {
public:
    explicit BoxEventBooking(BoxEventBookingPorts ports);

    // A box taken out: with the door open its own flag, else every box but the coin box's automatic one.
    void SetExtractionFlags(std::int32_t box);
    // A box put in or taken out: its receipt, and an extraction's booking; the result of the checkout
    // step the booking makes, 0 when it makes none.
    int Book(const CKIVEvent& event, const MaintenanceBoxRecord& record, bool somethingToPrint);
    // The report of a coin dump the central system asked for: each recycler that dumped reported and printed.
    void OnDumpReport(const CKIVEvent& event);

private:
    bool DoorOpen();
    void Print();
    void Line(int level, const std::string& text) const;

    const BoxEventBookingPorts m_ports;
};

#pragma once
// The maintenance operations on boxes, hoppers and token containers that the
// maintenance automaton hands over (its 33 operations): equipment event
// reports, central messages, the hopper actions, the tags and the box
// history. CNullMaintenanceBridge does nothing and answers 0 (false).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Services/maintenancereceipt/IBoxHistorySource.h"

class CHistories;
class CKIVEvent;
class IAutomatonTrace;
class IHopperConfirmationRequest;
class CMaintenanceReceiptPrinter;

// A box or hopper record of the cash service (912 bytes, first field the box id).
using MaintenanceBoxRecord = std::array<std::uint8_t, 912>;
// One 16-byte tag or box entry of a pending action.
using MaintenanceBoxEntry = std::array<std::uint8_t, 16>;

// What the automaton hands the bridge when it makes it.
struct MaintenanceBridgeLinks {
    std::uint32_t ownerId = 0;
    IAutomatonTrace* trace = nullptr;
    // Where the event-history entries go; none: nowhere.
    CHistories* histories = nullptr;
    // Asked by the bridge when a hopper waits for the agent to confirm its serial number.
    IHopperConfirmationRequest* hopperConfirmation = nullptr;
    // The four equipment-type values of the information tag.
    std::int32_t* equipmentTypes[4] = {};
    // The tag test's result the bridge writes when a read it was asked ends: done, read, the tag.
    std::uint8_t* tagTestDone = nullptr;
    std::uint8_t* tagTestSuccess = nullptr;
    std::array<std::uint8_t, 16>* tagTestData = nullptr;
};

class IMaintenanceBridge {
public:
    virtual ~IMaintenanceBridge() = default;
    // Logout at the end of an intervention and logon of a new one.
    virtual int TreatLogout() = 0;
    virtual int TreatLogon() = 0;
    virtual int AutomaticHopperUpdate() = 0;
    virtual int TestTag(int box) = 0;
    // 1 when the box carries a tag the bridge manages, else 0.
    virtual int GetHopperActionState(int box) = 0;
    virtual int TreatRororoduzEvt(const CKIVEvent& event, bool authorised, CMaintenanceReceiptPrinter* printer,
                                  bool* somethingToPrint) = 0;
    virtual int ConfirmHopperSN(bool accepted, CMaintenanceReceiptPrinter* printer, bool* result) = 0;
    virtual bool GetInsertionData(std::int32_t& serial, std::int32_t& displayValue, std::int32_t& screen,
                                  std::int32_t& boxText) = 0;
    virtual bool GetInsertionResult(std::int32_t& screen, std::int32_t& boxText, std::int32_t& message,
                                    std::int32_t& displayKind) = 0;
    virtual int ReportTokenContainerInsertion(std::uint16_t containerId, std::uint16_t counter, int& reference) = 0;
    virtual int ReportTokenContainerExtraction(const CKIVEvent& containerEvent, int& hopperId) = 0;
    virtual int SendTokenContainerData(const CKIVEvent& containerEvent) = 0;
    virtual int SendTokenContainerMessage109(std::uint16_t containerId, std::uint16_t counter) = 0;
    // At activation: the hopper actions left pending.
    virtual int StartPendingHopperActions() = 0;
    virtual int ReportTokenEvent(int hopper, int dumped, int& reference) = 0;
    virtual int SendTokenContainerMessage107(int hopper, int dumped) = 0;
    virtual int SendTokenContainerMessage110() = 0;
    virtual int GetFromTag(const CKIVEvent& replenishment) = 0;
    virtual int GetBoxEntry(int box, MaintenanceBoxEntry& entry) = 0;
    virtual int DoorClosedHopperExHouseKeeping() = 0;
    virtual bool CheckDoorCompletelyClosedStatus() = 0;
    virtual int RecordTDHopperInsertion(const MaintenanceBoxRecord& record) = 0;
    // The tag of the token hopper or trash box read on insertion, and its action's time.
    virtual int GetTDHopperEntry(MaintenanceBoxEntry& tag, int& entry) = 0;
    virtual int CancelTDHopperAction(int box) = 0;
    virtual int CancelTDHopperActions() = 0;
    virtual int EndInsertion(int box, std::int64_t actionTime, CMaintenanceReceiptPrinter* printer, bool* result) = 0;
    virtual int PutIntoService(const MaintenanceBoxRecord& record, CMaintenanceReceiptPrinter* printer,
                               bool* result) = 0;
    virtual bool SetConfirmedQuantity(std::int32_t serial) = 0;
    virtual bool SetInsertionValue(std::int32_t quantity) = 0;
    virtual bool GetFinishedHopperValue(std::int32_t& displayValue) = 0;
    // The 3044 bytes of history box 0 to 4.
    virtual void GetBoxHistoryBlock(std::int32_t box, std::vector<std::uint8_t>& block) = 0;
    // An extraction entry of history box 0 to 4 at `currentTime`.
    virtual int TreatBoxData(int kind, const MaintenanceBoxRecord& record, std::int64_t previousTime,
                             std::int64_t currentTime) = 0;
    virtual int ReportEvent111(int recycler, std::int32_t dumped) = 0;
};

class CNullMaintenanceBridge : public IMaintenanceBridge {
public:
    explicit CNullMaintenanceBridge(const MaintenanceBridgeLinks& links = {}) : m_links(links) {}
    int TreatLogout() override { return 0; }
    int TreatLogon() override { return 0; }
    int AutomaticHopperUpdate() override { return 0; }
    int TestTag(int) override { return 0; }
    int GetHopperActionState(int) override { return 0; }
    int TreatRororoduzEvt(const CKIVEvent&, bool, CMaintenanceReceiptPrinter*, bool*) override { return 0; }
    int ConfirmHopperSN(bool, CMaintenanceReceiptPrinter*, bool*) override { return 0; }
    bool GetInsertionData(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&) override { return false; }
    bool GetInsertionResult(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&) override { return false; }
    int ReportTokenContainerInsertion(std::uint16_t, std::uint16_t, int&) override { return 0; }
    int ReportTokenContainerExtraction(const CKIVEvent&, int&) override { return 0; }
    int SendTokenContainerData(const CKIVEvent&) override { return 0; }
    int SendTokenContainerMessage109(std::uint16_t, std::uint16_t) override { return 0; }
    int StartPendingHopperActions() override { return 0; }
    int ReportTokenEvent(int, int, int&) override { return 0; }
    int SendTokenContainerMessage107(int, int) override { return 0; }
    int SendTokenContainerMessage110() override { return 0; }
    int GetFromTag(const CKIVEvent&) override { return 0; }
    int GetBoxEntry(int, MaintenanceBoxEntry&) override { return 0; }
    int DoorClosedHopperExHouseKeeping() override { return 0; }
    bool CheckDoorCompletelyClosedStatus() override { return false; }
    int RecordTDHopperInsertion(const MaintenanceBoxRecord&) override { return 0; }
    int GetTDHopperEntry(MaintenanceBoxEntry&, int&) override { return 0; }
    int CancelTDHopperAction(int) override { return 0; }
    int CancelTDHopperActions() override { return 0; }
    int EndInsertion(int, std::int64_t, CMaintenanceReceiptPrinter*, bool*) override { return 0; }
    int PutIntoService(const MaintenanceBoxRecord&, CMaintenanceReceiptPrinter*, bool*) override { return 0; }
    bool SetConfirmedQuantity(std::int32_t) override { return false; }
    bool SetInsertionValue(std::int32_t) override { return false; }
    bool GetFinishedHopperValue(std::int32_t&) override { return false; }
    void GetBoxHistoryBlock(std::int32_t, std::vector<std::uint8_t>& block) override { block.clear(); }
    int TreatBoxData(int, const MaintenanceBoxRecord&, std::int64_t, std::int64_t) override { return 0; }
    int ReportEvent111(int, std::int32_t) override { return 0; }

    const MaintenanceBridgeLinks& Links() const { return m_links; }

private:
    MaintenanceBridgeLinks m_links;
};

// The box history of whichever bridge the owner holds at the time of the read.
class BridgeBoxHistory final : public IBoxHistorySource {
public:
    explicit BridgeBoxHistory(const std::unique_ptr<IMaintenanceBridge>& bridge) : m_bridge(bridge) {}
    void GetBoxHistoryBlock(std::int32_t box, std::vector<std::uint8_t>& block) override {
        block.clear();
        if (m_bridge) m_bridge->GetBoxHistoryBlock(box, block);
    }

private:
    const std::unique_ptr<IMaintenanceBridge>& m_bridge;
};

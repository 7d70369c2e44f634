#pragma once
// The containers put in and taken out during an intervention: the token
// dispenser's containers (the insertion, state 31, with its tag read, keyed
// or central quantity and put into service; the extraction, state 32, with
// its stock-out notice), its trash box (states 133 to 136), the card
// dispenser's container events and tag, their position and stock reports and
// alarms, and the queue of container transitions held until the agent rests
// between operations. The automaton's state is the host's; the unit reads it
// and moves it. Runs on the application's thread.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>

#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"
#include "Appli/src/maintenance/containers/ContainerPorts.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "KivCore/CKIVEvent.h"

class IAutomatonTrace;

// A transition held until the agent rests: the next state and the event.
struct DeferredTransition {
    std::int32_t nextState = STATE_MAINTENANCE_PERIPH_STATE;
    CKIVEvent event;
};

// What the token container screens send besides the container screens' calls.
class ITokenContainerScreens : public IContainerScreens {
public:
    // The classic insertion command (141, 142 or 143 of function 203): its values from the values'
    // field on and its second status word.
    virtual void SendInsertion(std::int32_t command, std::initializer_list<std::int32_t> values,
                               std::int32_t secondStatus) = 0;
    // The removal command (190 of function 210) with its values.
    virtual void SendRemoval(std::initializer_list<std::int32_t> values) = 0;
    // The container insertion screen of a box at a stage.
    virtual void ShowContainer(int box, int stage, std::int32_t containerId, std::int32_t quantity,
                               std::int32_t flag) = 0;
    // The error screen of a function.
    virtual void ShowError(int function, int flag) = 0;
};

// The maintenance bridge's hopper actions and tag reads; nothing without the bridge.
class ITokenContainerBridge {
public:
    virtual ~ITokenContainerBridge() = default;
    virtual bool Present() = 0;
    // The hopper action that reads the tag of the container put into `box`.
    virtual void RecordHopperInsertion(int box) = 0;
    // The tag the last hopper action read; `index` is the bridge's entry index.
    virtual MaintenanceBoxEntry HopperEntry(int& index) = 0;
    virtual void CancelHopperActions() = 0;
    virtual void CancelHopperAction(int box) = 0;
};

// The devices the containers go into.
class ITokenContainerDevices {
public:
    virtual ~ITokenContainerDevices() = default;
    // Puts the token container into service; false without the token dispenser or when refused.
    virtual bool FillTokenHopper(std::int32_t serial, std::int32_t quantity, std::int32_t container) = 0;
    virtual void RaiseTrashBoxExtractionAlarm(std::int32_t state) = 0;
    // The cash service's view of a token box (9 or 10): taken out or back, and its hoppers read again.
    virtual void SetHopperExtracted(int box, bool extracted) = 0;
    virtual void RefreshHoppers() = 0;
};

// The central system's reports.
class IContainerCentral {
public:
    virtual ~IContainerCentral() = default;
    // A status change of a tag; false when the central proxy refused it.
    virtual bool ReportStatus(std::int32_t tag, std::int32_t value) = 0;
    // The quantity of a container (request 108).
    virtual void AskQuantity(std::int32_t serial, std::int32_t quantity) = 0;
    // The trash box reset command done.
    virtual void CompleteTrashBoxReset() = 0;
};

class ITokenContainerHost : public IContainerHost {
public:
    // The state and the next state move together.
    virtual void Settle(int state) = 0;
    // Arms the timer after which the tag of the container put in is read; false when no delay is set or
    // the timer cannot be armed.
    virtual bool ArmTagReadTimer() = 0;
    // The agent opened the token actions (state 128) in this intervention.
    virtual bool InTokenActions() = 0;
    // The agent serving may put in or take out the event's container.
    virtual bool Authorized(const CKIVEvent& event) = 0;
    // Runs the entry of the token actions at once.
    virtual void RunTokenActions() = 0;
};

// None null but the trace.
struct ContainerMovementPorts {
    ITokenContainerScreens* screens = nullptr;
    IContainerCounters* counters = nullptr;
    IContainerAlarms* alarms = nullptr;
    ITokenContainerBridge* bridge = nullptr;
    ITokenContainerReports* reports = nullptr;
    ITokenReceipts* receipts = nullptr;
    ITokenContainerDevices* devices = nullptr;
    IContainerCentral* central = nullptr;
    ITokenContainerHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
    // The component the automaton's own alarms are raised under.
    std::int16_t ownerId = 0;
};

// What a container event or the put into service does: the next state, and whether a report was refused.
struct [[nodiscard]] ContainerOutcome {
    MaintenanceStep step;
    bool failed = false;
};

class ContainerMovements {
public:
    static constexpr int kInsertionFunction = 201;
    static constexpr int kRemovalFunction = 210;
    static constexpr int kTrashBoxFunction = 462;

    explicit ContainerMovements(const ContainerMovementPorts& ports) : m_ports(ports) {}

    // The extraction and insertion screens' states; the insertion's refusal answers 5.
    static std::span<const ScreenRoute<ContainerMovements>> ScreenRoutes();

    // ---- the queue of transitions
    void Defer(int nextState, const CKIVEvent& event);
    // The agent rests: the first held transition still authorised, its container's index taken.
    MaintenanceStep OnRest();
    // The intervention ended: the held transitions go.
    void ForgetDeferred() { m_deferred.clear(); }
    std::size_t DeferredCount() const { return m_deferred.size(); }
    const DeferredTransition& Current() const { return m_current; }
    // The container of the last container event taken (the token or the card dispenser's); -1 none.
    int HopperIndex() const { return m_hopperIndex; }

    // ---- the token dispenser's containers
    // A container put in (14) or taken out (15).
    ContainerOutcome OnTokenContainerEvent(const CKIVEvent& event);
    // The entries of states 31 and 32.
    void BeginInsertion();
    void BeginExtraction();
    // The tag-read timer expired.
    void StartTagRead();
    // The tag of the container put in (state 31) or of the trash box (135).
    MaintenanceStep OnTagRead();
    // The dispenser put the container into service (state 31).
    ContainerOutcome OnPutIntoService(const CKIVEvent& event);
    // The classic insertion screen of a kind (0 to 6).
    void ShowInsertion(int kind, int containerId, int quantity);
    // The removal screen of a hopper identifier.
    void ShowRemoval(int hopperId);
    // Puts an inserted container into service (`container` 0 or 1); failed without the token
    // dispenser, with a negative quantity or without a container.
    void EndInsertion(std::int32_t serial, std::int32_t quantity, std::int32_t container);
    // The central system's quantity of the container being inserted.
    void OnQuantityAnswer(const CKIVEvent& event);
    // The message communication's notice of a supervision tag (the stock-out of state 32).
    void OnSupervisionNotice(const CKIVEvent& event);
    // The agent's answers on the insertion (31) and extraction (32) screens; the insertion screen's
    // classic answer fails.
    ContainerOutcome OnInsertionScreen(const MMIScreenEvent& screen);
    ScreenAnswer OnInsertionAnswer(const MMIScreenEvent& screen);
    MaintenanceStep OnExtractionScreen(const MMIScreenEvent& screen);
    // The agent's timer ran out in state 31.
    MaintenanceStep OnInsertionTimeout();
    // A put into service during the stock corrections (state 82): the report of the container.
    MaintenanceStep OnStockPutIntoService(bool success);
    // The token-stock status of a container (0 or 1) to the central system.
    void SendStockStatus(int container, std::int32_t value);

    // ---- the trash box
    void BeginTrashBoxInsert();
    void BeginTrashBoxExtract();
    void BeginTrashBoxInsertProcess();
    void BeginTrashBoxInsertResult();
    // The trash box was taken out and its counters reset: no tag is kept.
    void ForgetTrashBoxTag() { m_tagContainerId = 0; }

    // ---- the card dispenser's containers
    // Its container events and, in state 28, the cash service's tag read.
    ContainerOutcome OnCardDispenserEvent(const CKIVEvent& event);
    // A card container put in (14) or taken out (15).
    ContainerOutcome OnCardContainerEvent(const CKIVEvent& event);
    // The tag of the card container put in.
    MaintenanceStep OnCardTagRead();
    bool CardInsertionStarted() const { return m_cardInsertionStarted; }

    int InsertionStep() const { return m_step; }

private:
    int ContainerScreenCode() const;
    int HopperBox(int firstBox) const;
    void ClearAlarmIfRaised(std::int16_t alarm);
    void AskIdAgain();
    void AskQuantity(std::int32_t serial, std::int32_t quantity);
    void PrintInsertion(const TokenInsertValues& values);
    int State() const { return m_ports.host->State(); }
    void Trace(int level, const std::string& text) const;

    const ContainerMovementPorts m_ports;
    std::deque<DeferredTransition> m_deferred;
    DeferredTransition m_current;
    int m_hopperIndex = -1;
    // The container being put in: its step on the screens, identifier, quantity and hopper index.
    int m_step = 0;
    int m_containerId = 0;
    int m_quantity = 0;
    int m_insertionHopperIndex = 0;
    bool m_reshowInsertionScreen = false;
    bool m_centralQuantityReceived = false;
    std::int32_t m_keyedId = -1;
    std::int32_t m_keyedQuantity = 0;
    // The tag read of the container put in (or the trash box): its identifier and amount.
    int m_tagContainerId = 0;
    int m_tagAmount = 0;
    bool m_tagRead = false;
    // The inserted container's tag was read and its hopper action removed: the agent may leave.
    bool m_containerTagRead = false;
    MaintenanceBoxEntry m_hopperEntry{};
    int m_hopperEntryIndex = 0;
    // The card container insertion: the tag's identifier and quantity, the hopper entry's time.
    std::int32_t m_cardTagId = 0;
    std::int32_t m_cardTagQuantity = 0;
    std::uint16_t m_cardInsertionValue = 0;
    bool m_cardInsertionStarted = false;
    int m_cardHopperEntryTime = 0;
};

#pragma once
// The add-value sale: shows the card in the add-value reader, works out how
// much may be added, opens the cash acceptance for it and, once paid, has the
// reader write the new value onto the card. Runs in two phases that the sales
// automaton starts: the selection (states 2 to 7) and the distribution
// (states 8 to 16). Used only on the application component's thread.
#include <cstdint>
#include <functional>
#include <string>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/sales/SaleCore.h"
#include "Services/Inta/ICmdAddValue.h"

class CTransactionInfo;
class EventHoldQueue;
class IAlarmManager;
class IApplicationAddValue;
class IAutomatonTrace;
class IMaintenanceCounter;
class IParameters;
class ITicketProcessing;
struct AddValueCardSummary;

// The add-value sale's own states; the selection's and the card write's are the core's.
enum EAddValueSaleState : std::int32_t {
    STATE_ADDVALUE_START = 8,
    STATE_ADDVALUE_CARD_INFO = 9,
    STATE_ADDVALUE_ERROR_NETWORK_EXIT = 16,
    STATE_CARD_ERROR = 17,
    STATE_ABORT_TRANSACTION = 18,
    STATE_CANCEL_TRANSACTION = 19,
    STATE_IDLE = 20,
    kAddValueSaleStateCount = 21,
};

inline constexpr std::uint16_t ADDVALUE_SALE_TIMER = 11;

// The owner component as the add-value sale sees it.
class IAddValueSaleOwner {
public:
    virtual ~IAddValueSaleOwner() = default;
    // Queues an event of this sale to the owner's OnEvent.
    virtual void Post(const CKIVEvent& event) = 0;
    // Timer 11 of this sale.
    virtual void ArmTimer(std::uint32_t delayMs) = 0;
    virtual void DisarmTimer() = 0;
    virtual bool IsUnavailable(int flag) const = 0;
    virtual std::int32_t GetErrorMsgTimeOut() const = 0;
    virtual std::int32_t GetCancelTimeOut() const = 0;
};

// The cash service's acceptance commands; 0 when queued.
class IAddValueSaleCash {
public:
    virtual ~IAddValueSaleCash() = default;
    virtual int AcceptPaymentSelection(std::int32_t amount, std::uint32_t timeoutSeconds) = 0;
    virtual int DenyPayment(std::int32_t amount, std::uint32_t timeoutSeconds) = 0;
};

// The user-interface bridge's add-value screens.
class IAddValueSaleScreens {
public:
    virtual ~IAddValueSaleScreens() = default;
    virtual int DisplayAddValueCardInfo(const AddValueCardSummary& card) = 0;
    virtual int DisplayAddValueCardMessage(int code) = 0;
    virtual int DisplayAddValueResult(int before, int added, int after) = 0;
};

// The components, as resolved by Activate; a null one is absent.
struct AddValueSaleComponents {
    ITicketProcessing* ticketProcessing = nullptr;
    IAddValueSaleScreens* mmi = nullptr;
    IAddValueSaleCash* cash = nullptr;
    IParameters* parameters = nullptr;
    IApplicationAddValue* addValue = nullptr;
    IMaintenanceCounter* counters = nullptr;
};

class CSalesOnAddValueMedia : public SaleCore {
public:
    struct Links {
        IAddValueSaleOwner* owner = nullptr;
        std::function<AddValueSaleComponents()> resolve;
        // Fetched on each cash event; may answer null.
        std::function<IAlarmManager*()> alarmManager;
        // Tells the cash payment that its payment was denied; empty without one.
        std::function<void()> denyCashPayment;
        CTransactionInfo* transaction = nullptr;  // required
        EventHoldQueue* holdQueue = nullptr;      // required
        IAutomatonTrace* trace = nullptr;
        std::uint16_t sourceId = 0;
    };

    explicit CSalesOnAddValueMedia(Links links);
    ~CSalesOnAddValueMedia() override;

    int Activate() override;
    int StartSelection() override;
    int StartDistribution() override;
    int ForwardEvent(const CKIVEvent& event) override;

    // Observed by tests and traces.
    std::int32_t GetPrice() const { return m_price; }
    static const char* StateName(int state);
    // Puts the sale in a state without running its entry, as an event arriving there
    // would find it: state 2 is left by its own entry before any event can come.
    void SetStateForTest(int state) { m_states.current = m_states.next = state; }

private:
    using Table = CAutomatonTable<CSalesOnAddValueMedia, kAddValueSaleStateCount>;
    void BuildTable();
    int RunEntries(int result);
    bool RunEntry(int state, int& result) override;
    void Send(std::int16_t userType, std::int16_t status);
    void StopTimer();
    void ArmTimer(std::int32_t delayMs);
    std::uint32_t CancelTimeOutSeconds() const;
    std::int32_t MaxAmount() const;
    int CancelSelection();
    void DisplaySelectionScreen(int screen);
    void FillBasketWithSelection();

    // The selection's entries.
    int BeginSelection_Start() override;
    int BeginSelection_EstablishContract() override;
    int BeginSelection_AcceptPayment() override;
    int BeginSelection_Report() override;
    int BeginSelection_Error() override;
    int BeginSelection_End() override;
    // The card write's entries.
    int BeginAddValue_Start();
    int BeginAddValue_CreateCard();
    int BeginDistribution_End() override;
    int BeginDistribution_Error_Exit() override;
    int BeginAddValue_ErrorNetwork_Exit();
    int BeginCardError();
    int BeginAbortTransaction() override;
    int BeginCancelTransaction() override;
    int EndTransaction(std::int16_t userType, bool cancel);

    // Handlers; the add-value reader's is the sale's own cell.
    int TreatAllMMIAll(const CKIVEvent& event) override;
    int TreatAllRororoduzAll(const CKIVEvent& event) override;
    int TreatAllAlarmAll(const CKIVEvent& event) override;
    int TreatAllAutomatonAll(const CKIVEvent& event) override;
    int TreatMediaDispenserAll(const CKIVEvent& event);
    int TreatAllTPReturnEvent(const CKIVEvent& event) override;
    int TreatAllSelfTimer(const CKIVEvent& event) override;

    Links m_links;
    Table m_table;
    AddValueSaleComponents m_c;
    std::int32_t m_price = 0;
    bool m_cancelled = false;
    bool m_accepted = false;
    bool m_earlyTouch = false;
    AddValueCardRecord m_card{};
    std::int32_t m_computedAmount = 0;
};

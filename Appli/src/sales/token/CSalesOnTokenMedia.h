#pragma once
// The token sale: the passenger's selection of a destination or a price and
// a quantity, the cash acceptance for the computed price up to the first
// coin, the pre-sales selection without payment, and the screens of the
// sale, with the passenger's QR-code payment awaited one look a second on a
// timer of the sale.
#include <cstdint>
#include <functional>
#include <string>

#include "Appli/src/automaton/AutomatonTable.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/sales/SaleCore.h"
#include "Appli/src/sales/token/TokenSaleLinks.h"

class CTransactionInfo;
class EventHoldQueue;
class IAutomatonTrace;
class ICashPaymentDenial;
class SaleJournal;

// The token sale's timers.
enum ETokenSaleTimer : std::uint16_t {
    TOKEN_SALE_TIMER_SELECTION = 11,
    // One look at the QR-code answers a second while the price screen waits.
    TOKEN_SALE_TIMER_QR_WAIT = 16,
    // Armed by every distribution step: a step nobody answers ends the distribution.
    TOKEN_SALE_TIMER_DISTRIBUTION = 17,
};

// The screens of the token sale.
enum ETokenSaleScreen : int {
    TOKEN_SCREEN_DISTRIBUTION = 2,
    TOKEN_SCREEN_PRICE = 3,
    TOKEN_SCREEN_SELECTION_ERROR = 4,
    TOKEN_SCREEN_DESTINATIONS = 9,
};

class CSalesOnTokenMedia : public SaleCore {
public:
    // The states, within the class: the sales automaton has states of the same names.
    // The selection's and the common distribution states are the core's.
    enum ETokenSaleState : std::int32_t {
        STATE_SELECTION_DESTINATION_START = 0,
        STATE_DISTRIBUTION_START = 8,
        STATE_DISTRIBUTION_CARD_INFO = 9,
        STATE_DISTRIBUTION_KEEP_CARD = 12,
        STATE_DISTRIBUTION_EJECT = 13,
        STATE_ABORT_TRANSACTION = 16,
        STATE_CANCEL_TRANSACTION = 17,
        STATE_IDLE = 18,
        STATE_PRESALES_START = 19,
        STATE_PRESALES_ESTABLISH_CONTRACT = 20,
        STATE_PRESALES_REPORT = 21,
        STATE_PRESALES_TOKEN_END = 23,
        STATE_TIMEOUT_PROCESS = 28,
        kTokenSaleStateCount = 29,
    };

    struct Links {
        ITokenSaleApplication* application = nullptr;
        // Resolves the components at Activate.
        std::function<TokenSaleComponents()> resolve;
        IQrPaymentFlags* qrFlags = nullptr;
        // The cash payment's denial marks; may be null.
        ICashPaymentDenial* cashPayment = nullptr;
        CTransactionInfo* transaction = nullptr;  // required
        EventHoldQueue* holdQueue = nullptr;      // required
        // The journal of the sale in progress; may be null.
        SaleJournal* journal = nullptr;
        IAutomatonTrace* trace = nullptr;
        IAutomatonTrace* salesTrace = nullptr;
        std::uint16_t sourceId = 0;
        // The pause between two looks at the QR-code answers, and their number.
        std::uint32_t qrLookMs = 1000;
        int qrLooks = 60;
    };

    explicit CSalesOnTokenMedia(Links links);
    ~CSalesOnTokenMedia() override;

    int Activate() override;
    int StartSelection() override;
    int StartPreSalesSelection() override;
    int StartDistribution() override;
    int ForwardEvent(const CKIVEvent& event) override;

    // The screens of the sale; the result of the last bridge call recorded.
    int DisplayScreen(int screen);
    // Cancels the selection in progress (the passenger's or the timer's).
    int CancelSelection();
    // The transaction's quantity from the selection, and the total price.
    void CalculatedPrice();
    // The selection as the basket of the transaction.
    void FillBasketWithSelection();

    // Observed by tests and traces.
    std::int16_t GetRetryCount() const { return m_retryCount; }
    std::int64_t GetTotalPrice() const { return m_totalPrice; }
    bool IsQrWaitRunning() const { return m_qrLook >= 0; }
    std::uint32_t GetCancelCounter() const { return m_cancelCounter; }

private:
    using Table = CAutomatonTable<CSalesOnTokenMedia, kTokenSaleStateCount>;
    static constexpr int kTokensUnavailable = 4;
    static constexpr int kCashUnavailable = 7;
    static constexpr std::uint32_t kSaleTokenProduct = 310;
    static constexpr std::int32_t kPreSalesKind = 31;
    static constexpr std::int32_t kErrorScreenMs = 2000;
    static constexpr std::int32_t kCashAnswerWaitMs = 6000;
    void BuildTable();
    void BothLines(int level, const std::string& text);
    int RunEntries(int result);
    bool RunEntry(int state, int& result) override;
    void Send(std::int16_t userType, std::int16_t status);
    void SendCancel();
    void ClearSaleFlags();
    void ArmSelectionTimer(std::int32_t delayMs);
    void DisarmSelectionTimer();
    std::int32_t CancelTimeOutSeconds() const;
    std::int32_t Total32() const;
    bool TokensUnavailable() const;
    int CheckSaleCanStart(bool traceOnly);
    void StopAddValuePolling();
    void SignalCashFlag(const CKIVEvent& event);
    void FinishAcceptance(const CKIVEvent& event);
    void PayBackCoin(const char* line);

    // Screens and the QR-code wait.
    int ShowPriceScreen();
    int ShowSelectionError();
    int ShowDestinations();
    int ShowDistribution();
    void LookAtQrAnswers();
    void EndQrWait(const char* why);

    // Entries, in the order of their files.
    int BeginSelection_Start() override;
    int BeginSelection_DestinationStart();
    int BeginSelection_EstablishContract() override;
    int BeginSelection_AcceptPayment() override;
    int BeginSelection_Report() override;
    int BeginSelection_Error() override;
    int BeginSelection_End() override;
    int BeginAbortTransaction() override;
    int BeginCancelTransaction() override;
    int BeginPreSales_Start();
    int BeginPreSales_EstablishContract();
    int BeginPreSales_Report();
    int BeginPreSales_End();
    int BeginDistribution_Start();
    int BeginDistribution_CardInfo();
    int BeginDistribution_CreateCard();
    int BeginDistribution_AddContract();
    int BeginDistribution_KeepCard();
    int BeginDistribution_Eject();
    int BeginDistribution_End() override;
    int BeginDistribution_Error_Exit() override;

    // The distribution's common steps.
    struct DistributionStep {
        int state;
        const char* enter;  // null: none
        bool needsDispenser;
        const char* noDispenser;
        const char* tokensKo;
        const char* failed;
        const char* end;
    };
    // Enters the step's state and runs its command unless the step cannot run;
    // the command's AUTOMATON_FAILED ends the distribution.
    int RunDistributionStep(const DistributionStep& step, const std::function<int()>& command);
    void EnterDistributionState(int state);
    // The error trace of a step that cannot run, or null.
    const char* DistributionUnusable(bool needsDispenser, const char* noDispenser, const char* tokensKo) const;
    int FailDistribution(const char* text);
    // After a failed read, create or write: keep the token, or raise the reader's alarm and fail.
    int KeepTokenOrFail();
    void RecordDispenserReport(const CKIVEvent& event);
    void RecordDistributeReport(const CKIVEvent& event);
    int TreatDispenserInState(const CKIVEvent& event);

    // Handlers.
    int TreatAllMMIAll(const CKIVEvent& event) override;
    int TreatAllMediaDispenserAll(const CKIVEvent& event);
    int TreatAllRororoduzAll(const CKIVEvent& event) override;
    int TreatRororoduzInState(const CKIVEvent& event);
    int TreatAllAlarmAll(const CKIVEvent& event) override;
    int TreatAllAutomatonAll(const CKIVEvent& event) override;
    int TreatAllTPReturnEvent(const CKIVEvent& event) override;
    int TreatAllSelfTimer(const CKIVEvent& event) override;

    Links m_links;
    ITokenSaleApplication& m_app;
    Table m_table;
    TokenSaleComponents m_c;
    std::int64_t m_totalPrice = 0;
    bool m_cancelRequested = false;
    bool m_acceptedPaymentReceived = false;
    bool m_mmiEventWhileAccepting = false;
    bool m_userCancel = false;
    bool m_coinWhileCancelling = false;
    bool m_coinDuringTimeout = false;
    std::int32_t m_announcedUnitPrice = 0;
    std::int32_t m_announcedQuantity = 0;
    float m_discountRate = -1.0F;
    std::int16_t m_retryCount = 0;
    std::uint32_t m_cancelCounter = 1;
    // The QR-code wait: the next look's number, -1 when none runs.
    int m_qrLook = -1;
};

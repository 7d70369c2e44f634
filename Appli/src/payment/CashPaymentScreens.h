#pragma once
// The passenger screens of the cash payment: the payment screen that follows
// the amount due, the error and claim screens, and the end of the
// transaction, drawn through the user-interface bridge. The error and claim
// screens arm the payment's screen timer.
#include <cstdint>

class CTransactionInfo;
class IAutomatonTrace;
class ICashPaymentApplication;
class ICashPaymentScreens;

// The error screen to show (the payment's m_screenErrorState).
enum ECashScreenErrorState : std::int32_t {
    RORORODUZ_CHANGE_IMPOSSIBLE_MONEY_BACK_SCREEN_ERROR_STATE = 0,
    RORORODUZ_DISTRIBUTION_ERROR_SCREEN_ERROR_STATE = 1,
    RORORODUZ_TECH_INCIDENT_SCREEN_ERROR_STATE = 2,
    RORORODUZ_SORRY_TRANSACTION_CANCELLED_SCREEN_ERROR_STATE = 3,
    RORORODUZ_SORRY_TRANSACTION_TIMED_OUT_SCREEN_ERROR_STATE = 4,
    RORORODUZ_TECH_INCIDENT_FAULTY_DRIVER_REPORT_ERROR_STATE = 5,
    RORORODUZ_MAX_INSERTION_SCREEN_ERROR_STATE = 6,
    RORORODUZ_SCREEN_ERROR_STATE_MAX = 8,
};

// What the screens read of the payment.
struct CashScreenFacts {
    std::int32_t remaining = 0;
    std::int32_t requestedPrice = 0;
    bool refundRequested = false;
    bool paybackRequested = false;
    bool isMoneyBack = false;
    bool transactionCancelled = false;
};

class CashPaymentScreens {
public:
    static constexpr std::uint16_t kScreenTimer = 13;

    CashPaymentScreens(ICashPaymentApplication* application, CTransactionInfo& transaction, IAutomatonTrace* trace)
        : m_app(application), m_tx(transaction), m_trace(trace) {}
    void SetBridge(ICashPaymentScreens* mmi) { m_mmi = mmi; }

    // The result of the action list's display, 0 when none was shown.
    int DisplayScreen(int screen, bool withReturn, bool voice, const CashScreenFacts& facts);
    // Shows the screen of `state` (which may become the time-out state) and arms the screen timer.
    void DisplayErrorScreen(std::int32_t& state, bool withReturn, bool voice, const CashScreenFacts& facts);
    void DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice, const CashScreenFacts& facts);
    void DisplayTransactionEndScreen();

    int LastScreen() const { return m_lastScreen; }
    void ClearLastScreen() { m_lastScreen = 0; }
    bool IsDistributionBegin() const;
    bool IsDistributionSuccessfull() const;

private:
    int PaymentScreen(int screen, const CashScreenFacts& facts);
    void HelpMessage(int firstKind31, int firstOther, int secondKind, int secondValue);
    void Line(int level, const char* text);

    ICashPaymentApplication* m_app;
    CTransactionInfo& m_tx;
    IAutomatonTrace* m_trace;
    ICashPaymentScreens* m_mmi = nullptr;
    int m_lastScreen = 0;
};

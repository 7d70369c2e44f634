#pragma once
// The passenger screens of the add-value cash payment: the payment screen
// with the amount inserted, the error screens chosen by the error screen
// state, and the claim screens, with their voice messages. The error screens
// arm the payment's display timer.
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

class IAutomatonTrace;
class ICashPaymentApplication;

// The user-interface bridge's operations the add-value payment screens use.
class IAddValuePaymentScreens {
public:
    virtual ~IAddValuePaymentScreens() = default;
    // The card balance and the amount inserted, in the card's unit; the third value is not shown.
    virtual int DisplayAddValueInserted(int balance, int inserted, int banknotesLeft) = 0;
    virtual int DisplayAddValueCardMessage(int code) = 0;
    virtual int DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) = 0;
    virtual int DisplayAction(const std::list<int>& actions, bool flag) = 0;
    virtual void PlayVoice(int sequence) = 0;
};

// The error screen states of the add-value payment beyond those of the cash payment.
inline constexpr std::int32_t ADDVALUE_MAX_INSERTION_OVERPAYMENT_SCREEN_ERROR_STATE = 7;

// What the screens read of the payment.
struct AddValueScreenFacts {
    std::int32_t balance = 0;        // the card's, in its unit
    std::int32_t paid = 0;           // the transaction's paid amount
    std::int32_t remaining = 0;      // still due
    std::int32_t banknotesLeft = 0;  // banknotes still allowed
    bool addValueClicked = false;
    bool paybackRequested = false;
    bool isMoneyBack = false;
    bool transactionCancelled = false;
    bool paymentTimedOut = false;
};

class AddValuePaymentScreens {
public:
    static constexpr std::uint16_t kDisplayTimer = 22;

    AddValuePaymentScreens(ICashPaymentApplication* application, IAutomatonTrace* trace)
        : m_app(application), m_trace(trace) {}
    void SetBridge(IAddValuePaymentScreens* mmi) { m_mmi = mmi; }

    // The result of the action display, 0 when none was sent.
    int DisplayScreen(int screen, bool withReturn, bool voice, const AddValueScreenFacts& facts);
    // Shows the screen of `state` (state 8 may become the time-out state) and arms the display timer.
    void DisplayErrorScreen(std::int32_t& state, bool withReturn, bool voice, const AddValueScreenFacts& facts);
    void DisplayClaimErrorScreen(bool printed, bool withReturn, bool voice, const AddValueScreenFacts& facts);

    int LastScreen() const { return m_lastScreen; }
    void ClearLastScreen() { m_lastScreen = 0; }

private:
    int PaymentScreen(const AddValueScreenFacts& facts);
    void ArmDisplayTimer();
    void Line(int level, const char* text);

    ICashPaymentApplication* m_app;
    IAutomatonTrace* m_trace;
    IAddValuePaymentScreens* m_mmi = nullptr;
    int m_lastScreen = 0;
};

// The coin module unit: the coin change module's operations and error reports.
#include "rororoduz/src/coinmoduleunit/CCoinModuleUnit.h"

#include <cstring>
#include <string>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzPaymentState.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"

namespace {

using Pay = RororoduzPaymentState;

constexpr const char* kCoinDisconnected = "ALARM_COIN_DISCONNECTED";
constexpr const char* kCoinOutOfService = "ALARM_COIN_OUTOFSERVICE";
// Both the raised and the cleared error report carry this device number, so the two refer to the
// same device.
constexpr std::uint32_t kCoinModuleDevice = 1;

}  // namespace

// Host and payment record are held by reference, so both must outlive the unit. No driver exists
// until SetDriver hands one over.
CCoinModuleUnit::CCoinModuleUnit(ICoinModuleHost& host, CRororoduzPaymentRecord& payment)
    : m_host(host), m_payment(payment) {}

CCoinModuleUnit::~CCoinModuleUnit() = default;

// Outside a replenishment, the module must accept transaction control 0 before the open command is
// sent. Without a driver that path sends nothing and returns false. A refused control is traced
// only, so the caller learns of it from the result alone.
bool CCoinModuleUnit::Open(bool filling) {
    static constexpr const char* kName = "RealModeCoinOpen";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    bool result = false;
    if (filling) {
        // A replenishment opens the acceptor without a payment transaction.
        m_host.Log(kName, "Open for a recycler replenishment", __FILE__, __LINE__);
        result = OpenAcceptor();
    } else if (m_driver) {
        m_acceptorOpen = true;
        const CHSCommandOutcome control = m_driver->SendTransactionControl(0);
        if (!control.Answered()) {
            m_host.Log(kName, "End", __FILE__, __LINE__);
            return false;
        }
        if (!control.IsOk()) {
            m_host.Log(kName, "SendTransactionControl - failed disconnected", __FILE__, __LINE__);
        } else {
            result = OpenAcceptor();
        }
    }
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return result;
}

bool CCoinModuleUnit::OpenAcceptor() {
    static constexpr const char* kName = "RealModeCoinOpen";
    // The flag is raised before the command goes out. An unanswered command leaves it raised, and
    // only a refusal lowers it again.
    m_acceptorOpen = true;
    const CHSCommandOutcome opened = m_driver->SendOpenAccepter();
    if (!opened.Answered()) {
        m_host.Log(kName, "SendOpenCHSShutter - failed disconnected", __FILE__, __LINE__);
        return false;
    }
    m_host.Log(kName, "SendTransactionControl Success", __FILE__, __LINE__);
    if (!opened.IsOk()) {
        m_acceptorOpen = false;
        RaiseErrorCode(*opened.answer);
        return false;
    }
    m_host.Log(kName, "SendTransactionControl SendOpenAcceptor", __FILE__, __LINE__);
    // The coin entry opens only once the module has accepted the open command. Its result affects
    // just the trace: a shutter error still returns true, and a board without the function logs
    // nothing.
    if (const std::optional<bool> entry = m_host.OpenCoinEntry()) {
        m_host.Log(kName, *entry ? "SendOpenCHSShutter - success" : "SendOpenCHSShutter - error", __FILE__, __LINE__);
    }
    return true;
}

bool CCoinModuleUnit::Close() {
    static constexpr const char* kName = "RealModeCoinClose";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    (void)m_host.CloseCoinEntry();
    m_host.Log(kName, "Escrow Not full so we send close escrow", __FILE__, __LINE__);
    bool result = false;
    // Without a driver an empty outcome takes the place of the answer, so one test covers both
    // cases and the result stays false. Only an answered refusal can be reported, because
    // RaiseErrorCode needs the error bytes of an answer.
    if (const CHSCommandOutcome closed = m_driver ? m_driver->SendCloseAccepter() : CHSCommandOutcome{};
        closed.Answered()) {
        result = closed.IsOk();
        if (!result) {
            m_host.Log(kName, "ERROR Close Escrow...", __FILE__, __LINE__);
            RaiseErrorCode(*closed.answer);
        }
    }
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return result;
}

// Cancels the payment at the module, then reports what was given back from the payment record, not
// from the module's answer. On failure `amount` is 0 and `pieces` is untouched.
bool CCoinModuleUnit::PayBack(std::uint32_t* amount, std::map<std::uint32_t, std::uint32_t>* pieces) {
    static constexpr const char* kName = "RealModeCoinPayBack";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    if (!m_driver) return false;
    const CHSCommandOutcome cancelled = m_driver->SendCancelPay();
    if (!cancelled.Answered()) return false;
    if (!cancelled.IsOk()) {
        RaiseErrorCode(*cancelled.answer);
        return false;
    }
    m_host.Log(kName, "Send Cancel success", __FILE__, __LINE__);
    // Only the count is reset; the amount and the pieces stay in the record, because they are read
    // just below.
    m_payment.Set(&Pay::txCoinCount, 0);
    if (amount) *amount = m_payment.Get(&Pay::txCoinAmount);
    if (pieces) {
        // Counts are added to what the caller's map already holds: 2 pieces of value 100 in the
        // map and 3 in the record give 5.
        for (const auto& [value, count] : m_payment.Get(&Pay::txCoinPieces)) (*pieces)[value] += count;
    }
    return true;
}

bool CCoinModuleUnit::Encash(std::uint32_t* amount) {
    static constexpr const char* kName = "RealModeCoinEncash";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    const CHSCommandOutcome encash = m_driver ? m_driver->SendEncashToCoinbox() : CHSCommandOutcome{};
    if (!encash.Answered()) {
        m_host.Log(kName, "SendEncash failed", __FILE__, __LINE__);
        return false;
    }
    const CHSEvent answer = *encash.answer;
    if (!encash.IsOk()) {
        m_host.Log(kName, "Failed", __FILE__, __LINE__);
        RaiseErrorCode(answer);
        return false;
    }
    m_host.Log(kName, "Success", __FILE__, __LINE__);
    m_payment.Set(&Pay::txCoinCount, 0);
    // Booking needs the counts of an accepted encash, so it comes after both failure returns. It
    // also fills `amount`, which is still 0 until here.
    m_host.BookCoinBoxEncash(answer, amount);

    // The coins are already encashed and booked at this point, so a refused transaction control is
    // traced but does not turn the result into a failure.
    if (const CHSCommandOutcome control = m_driver->SendTransactionControl(1); control.Answered() && !control.IsOk()) {
        m_host.Log("SendTransactionControl close", "Failed", __FILE__, __LINE__);
    }
    return true;
}

// Works in two steps: prepare makes the module count out the coins, release hands them over.
// `amount` and `pieces` are filled from the driver's coin output only after an accepted release,
// or after a refused prepare that still paid something.
bool CCoinModuleUnit::Refund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                             std::map<std::uint32_t, std::uint32_t>* pieces) {
    static constexpr const char* kName = "RealModeCoinRefund";
    m_host.Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    // Both counts 0: only the coins an earlier prepare set aside are released.
    const bool releaseOnly = coins[0] == 0 && coins[1] == 0;

    // The coins the last prepare answer reports paid out; with the prepared
    // pieces at their values when `withPrepared`. True when any was paid.
    const auto countPaid = [&](bool withPrepared) {
        CHSCoinOutputInfo output;
        m_driver->GetCoinOutputInfo(&output);
        bool paid = false;
        // The index serves both as position in the driver's output and as store number for
        // StoreCoinValue, so the two must keep the same order.
        for (int i = 0; i < 2; ++i) {
            const std::int32_t count = output.count[i];
            if (count <= 0) continue;
            paid = true;
            const std::uint32_t value = m_host.StoreCoinValue(i);
            std::uint32_t given = static_cast<std::uint32_t>(count);
            // With 3 coins of value 100 in the output and 2 prepared pieces of that value,
            // `pieces` grows by 5, while this line's share of `amount` is 300; the prepared coins'
            // money is added after the loop.
            if (withPrepared) {
                const auto prepared = m_payment.Get(&Pay::coinRefundPieces);
                if (const auto it = prepared.find(value); it != prepared.end()) given += it->second;
            }
            if (pieces) (*pieces)[value] += given;
            if (amount) *amount += static_cast<std::uint32_t>(count) * value;
        }
        // The prepared amount is one total, so it is added once outside the loop; inside, it would
        // count twice when both stores paid.
        if (withPrepared && amount) *amount += m_payment.Get(&Pay::coinPreparedAmount);
        return paid;
    };

    if (!m_driver) {
        // The alarm state is checked first so that a standing alarm is not set again.
        if (!m_host.GetAlarmState(kCoinDisconnected)) m_host.SetAlarm(kCoinDisconnected);
        return false;
    }
    if (!releaseOnly) {
        // The counts travel as 16-bit values, so each must be at most 65535; 65536 would be sent
        // as 0.
        const CHSCommandOutcome prepared =
            m_driver->SendPrepareRefund(static_cast<std::uint16_t>(coins[0]), static_cast<std::uint16_t>(coins[1]));
        if (!prepared.Answered()) {
            if (!m_host.GetAlarmState(kCoinDisconnected)) m_host.SetAlarm(kCoinDisconnected);
            return false;
        }
        const CHSEvent answer = *prepared.answer;
        if (answer.result == E_RESULT_NO_ANSWER) {
            // No answer of its own: its counts and coin output are not this refund's.
            m_host.Log(kName, "SendPrepareRefund - no answer", __FILE__, __LINE__);
            RaiseErrorCode(answer);
            return false;
        }
        // Store counts are taken before the result is judged, because a refused prepare may
        // already have paid coins out of the stores.
        m_host.TakeStoreCounts(answer);
        if (answer.result != E_RESULT_SUCCESS) {
            // Refused after paying part: what left the module is refunded, nothing is released.
            const bool paid = countPaid(true);
            RaiseErrorCode(answer);
            m_host.UpdateRecyclerValue();
            m_host.Log(kName, paid ? "Prepare refused, coins paid" : "Prepare refused, nothing paid", __FILE__,
                       __LINE__);
            // True here means that some coins left the module, not that the request was met. The
            // caller has to compare `amount` or `pieces` with what it asked for.
            return paid;
        }
        m_host.UpdateRecyclerValue();
    }

    // Reached after an accepted prepare or directly for a release-only call. If it fails, nothing
    // has been counted yet, so `amount` stays 0 and `pieces` unchanged.
    const CHSCommandOutcome released = m_driver->SendReleaseRefund();
    if (!released.Answered()) {
        m_host.Log(kName, "SendReleaseRefund - failed disconnected", __FILE__, __LINE__);
        return false;
    }
    if (!released.IsOk()) {
        RaiseErrorCode(*released.answer);
        return false;
    }
    // A release-only call counts just the driver's stored output; after a new prepare the record's
    // prepared pieces and amount are added on top.
    countPaid(!releaseOnly);
    m_host.Log(kName, "End", __FILE__, __LINE__);
    return true;
}

// Any answer, even a refusal, proves the connection and clears the disconnection alarm. Without an
// answer the out-of-service alarm keeps its state, since nothing is known about it.
bool CCoinModuleUnit::RefreshStatus() {
    const CHSCommandOutcome status = m_driver ? m_driver->SendStatus() : CHSCommandOutcome{};
    if (!status.Answered()) {
        if (!m_host.GetAlarmState(kCoinDisconnected)) m_host.SetAlarm(kCoinDisconnected);
        return false;
    }
    if (m_host.GetAlarmState(kCoinDisconnected)) m_host.ClearAlarm(kCoinDisconnected);
    const CHSEvent answer = *status.answer;
    if (status.IsOk()) {
        if (m_host.GetAlarmState(kCoinOutOfService)) m_host.ClearAlarm(kCoinOutOfService);
        return true;
    }
    // The error goes out only when the alarm is first set, so repeated status queries during one
    // fault do not repeat the event.
    if (!m_host.GetAlarmState(kCoinOutOfService)) {
        m_host.SetAlarm(kCoinOutOfService);
        RaiseErrorCode(answer);
    }
    return false;
}

CHSCommandOutcome CCoinModuleUnit::Command(const std::function<CHSCommandOutcome(IESM2500&)>& send,
                                           std::uint32_t answerType, CHSEvent& answer) {
    // Returns before `answer` is written, so the caller must look at the outcome's status before
    // using it.
    if (!m_driver) return {EDriverStatus::Disconnected, std::nullopt};
    CHSCommandOutcome outcome = send(*m_driver);
    answer = outcome.Record(answerType);
    // Only a refusal is reported here; a command that got no answer is left for the caller to
    // handle from the returned status.
    if (outcome.status == EDriverStatus::Refused) RaiseErrorCode(answer);
    return outcome;
}

void CCoinModuleUnit::RaiseErrorCode(const CHSEvent& event) {
    constexpr const char* kFunction = "RaiseCHSErrorCode";
    const std::uint8_t* error = event.errorReport;
    m_host.Log(kFunction,
               platform::Format("CHSEvent[%d]isSuccess[%d]Error[%02X][%02X][%02X][%02X]", event.type, event.result,
                                error[0], error[1], error[2], error[3]),
               __FILE__, __LINE__);
    if (event.result == E_RESULT_SUCCESS) {
        m_host.Log(kFunction, "No Error", __FILE__, __LINE__);
        return;
    }
    cash::RororoduzDeviceError record;
    record.device = kCoinModuleDevice;
    record.raised = 1;
    // Without an answer there are no error bytes to show, so the text is left as the record was
    // created. Otherwise each byte becomes two hex digits: 01 A0 00 3F gives "01A0003F", always 8
    // characters, copied without a terminating null.
    if (event.result != E_RESULT_NO_ANSWER) {
        const std::string text = platform::Format("%02X%02X%02X%02X", error[0], error[1], error[2], error[3]);
        std::memcpy(record.text, text.data(), text.size());
    }
    m_host.RaiseAutoEvent(cash::EVT_DEVICE_ERROR, cash::CMD_DEVICE_ERROR, &record, sizeof record);
}

// Sends the same event as RaiseErrorCode, but leaves `raised` and the text as the record was
// created. While either alarm stands nothing is sent, so the host keeps the error.
void CCoinModuleUnit::ClearErrorCode() {
    if (m_host.GetAlarmState(kCoinDisconnected) || m_host.GetAlarmState("ALARM_REFUND_FAILED")) {
        m_host.Log("ClearCHSErrorCode", "Alarm still There", __FILE__, __LINE__);
        return;
    }
    cash::RororoduzDeviceError record;
    record.device = kCoinModuleDevice;
    m_host.RaiseAutoEvent(cash::EVT_DEVICE_ERROR, cash::CMD_DEVICE_ERROR, &record, sizeof record);
}

// The coin module operations of a transaction that touch no box: open and
// close the acceptor, give the escrow back, refresh the module's status.
#include "rororoduz/include/CRororoduzPeriph.h"

namespace {

constexpr const char* kCoinDisconnected = "ALARM_COIN_DISCONNECTED";
constexpr const char* kCoinOutOfService = "ALARM_COIN_OUTOFSERVICE";

// The module's last answer of `type`; result 99 when it has none.
CHSEvent Answer(IESM2500& driver, std::uint32_t type) {
    CHSEvent answer;
    driver.GetCHSEventAnswer(type, &answer);
    return answer;
}

}  // namespace

bool CRororoduzPeriph::RealModeCoinOpen(bool filling) {
    static constexpr const char* kName = "RealModeCoinOpen";
    Log(kName, "Begin", __FILE__, __LINE__);
    bool result = false;
    if (filling) {
        // A replenishment opens the acceptor without a payment transaction.
        Log(kName, "Open for a recycler replenishment", __FILE__, __LINE__);
        result = SendCoinAcceptorOpen();
    } else if (m_pESM2500) {
        m_bCoinAcceptorOpen = true;
        if (!m_pESM2500->SendTransactionControl(0)) {
            Log(kName, "End", __FILE__, __LINE__);
            return false;
        }
        if (Answer(*m_pESM2500, CHS_EVENT_TRANSACTION_CONTROL).result != E_RESULT_SUCCESS) {
            Log(kName, "SendTransactionControl - failed disconnected", __FILE__, __LINE__);
        } else {
            result = SendCoinAcceptorOpen();
        }
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

bool CRororoduzPeriph::SendCoinAcceptorOpen() {
    static constexpr const char* kName = "RealModeCoinOpen";
    m_bCoinAcceptorOpen = true;
    if (!m_pESM2500->SendOpenAccepter()) {
        Log(kName, "SendOpenCHSShutter - failed disconnected", __FILE__, __LINE__);
        return false;
    }
    Log(kName, "SendTransactionControl Success", __FILE__, __LINE__);
    const CHSEvent answer = Answer(*m_pESM2500, CHS_EVENT_OPEN_ACCEPTER);
    if (answer.result != E_RESULT_SUCCESS) {
        m_bCoinAcceptorOpen = false;
        RaiseCHSErrorCode(answer);
        return false;
    }
    Log(kName, "SendTransactionControl SendOpenAcceptor", __FILE__, __LINE__);
    if (m_DioEntryPoints.SendOpenCHSShutter && m_DioEntryPoints.SendOnCHSLight) {
        Log(kName,
            m_DioEntryPoints.SendOpenCHSShutter() ? "SendOpenCHSShutter - success" : "SendOpenCHSShutter - error",
            __FILE__, __LINE__);
        m_DioEntryPoints.SendOnCHSLight();
    }
    return true;
}

bool CRororoduzPeriph::RealModeCoinClose() {
    static constexpr const char* kName = "RealModeCoinClose";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (m_DioEntryPoints.SendCloseCHSShutter && m_DioEntryPoints.SendOffCHSLight) {
        m_DioEntryPoints.SendCloseCHSShutter();
        m_DioEntryPoints.SendOffCHSLight();
    }
    Log(kName, "Escrow Not full so we send close escrow", __FILE__, __LINE__);
    bool result = false;
    if (m_pESM2500 && m_pESM2500->SendCloseAccepter()) {
        const CHSEvent answer = Answer(*m_pESM2500, CHS_EVENT_CLOSE_ACCEPTER);
        result = answer.result == E_RESULT_SUCCESS;
        if (!result) {
            Log(kName, "ERROR Close Escrow...", __FILE__, __LINE__);
            RaiseCHSErrorCode(answer);
        }
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

bool CRororoduzPeriph::RealModeCoinPayBack(std::uint32_t* amount, std::uint32_t) {
    static constexpr const char* kName = "RealModeCoinPayBack";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    if (!m_pESM2500 || !m_pESM2500->SendCancelPay()) return false;
    const CHSEvent answer = Answer(*m_pESM2500, CHS_EVENT_CANCEL_PAY);
    if (answer.result != E_RESULT_SUCCESS) {
        RaiseCHSErrorCode(answer);
        return false;
    }
    Log(kName, "Send Cancel success", __FILE__, __LINE__);
    m_ulTxCoinCount = 0;
    if (amount) *amount = m_ulTxCoinAmount;
    return true;
}

bool CRororoduzPeriph::RealModeCoinSequestreGiveBack() { return false; }

bool CRororoduzPeriph::RefreshCoinModuleStatus(std::uint32_t) {
    if (!m_pESM2500 || !m_pESM2500->SendStatus()) {
        if (!GetAlarmState(kCoinDisconnected)) SetAlarm(kCoinDisconnected);
        return false;
    }
    if (GetAlarmState(kCoinDisconnected)) ClearAlarm(kCoinDisconnected);
    const CHSEvent answer = Answer(*m_pESM2500, CHS_EVENT_STUTAS);
    if (answer.result == E_RESULT_SUCCESS) {
        if (GetAlarmState(kCoinOutOfService)) ClearAlarm(kCoinOutOfService);
        return true;
    }
    if (!GetAlarmState(kCoinOutOfService)) {
        SetAlarm(kCoinOutOfService);
        RaiseCHSErrorCode(answer);
    }
    return false;
}

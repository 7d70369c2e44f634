// The coin module operations: open and close the acceptor, give the escrow
// back, encash it into the coin box, pay coin change, refresh the status.
#include <cstdlib>
#include <string>

#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"

namespace {

constexpr const char* kCoinDisconnected = "ALARM_COIN_DISCONNECTED";
constexpr const char* kCoinOutOfService = "ALARM_COIN_OUTOFSERVICE";
// The coin box counts: the first coin type (10) is type 1, the second (5) type 0.
constexpr std::int32_t kFirstType = 1;
constexpr std::int32_t kSecondType = 0;

// The entry at `type`; 0 outside the list.
std::int32_t At(const std::vector<std::int32_t>& list, std::int32_t type) {
    return type >= 0 && static_cast<std::size_t>(type) < list.size() ? list[static_cast<std::size_t>(type)] : 0;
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
        const CHSCommandOutcome control = m_pESM2500->SendTransactionControl(0);
        if (!control.Answered()) {
            Log(kName, "End", __FILE__, __LINE__);
            return false;
        }
        if (!control.IsOk()) {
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
    const CHSCommandOutcome opened = m_pESM2500->SendOpenAccepter();
    if (!opened.Answered()) {
        Log(kName, "SendOpenCHSShutter - failed disconnected", __FILE__, __LINE__);
        return false;
    }
    Log(kName, "SendTransactionControl Success", __FILE__, __LINE__);
    if (!opened.IsOk()) {
        m_bCoinAcceptorOpen = false;
        RaiseCHSErrorCode(*opened.answer);
        return false;
    }
    Log(kName, "SendTransactionControl SendOpenAcceptor", __FILE__, __LINE__);
    if (const std::optional<bool> opened = m_pDioBoard->OpenCoinEntry()) {
        Log(kName, *opened ? "SendOpenCHSShutter - success" : "SendOpenCHSShutter - error", __FILE__, __LINE__);
    }
    return true;
}

bool CRororoduzPeriph::RealModeCoinClose() {
    static constexpr const char* kName = "RealModeCoinClose";
    Log(kName, "Begin", __FILE__, __LINE__);
    (void)m_pDioBoard->CloseCoinEntry();
    Log(kName, "Escrow Not full so we send close escrow", __FILE__, __LINE__);
    bool result = false;
    if (const CHSCommandOutcome closed = m_pESM2500 ? m_pESM2500->SendCloseAccepter() : CHSCommandOutcome{};
        closed.Answered()) {
        result = closed.IsOk();
        if (!result) {
            Log(kName, "ERROR Close Escrow...", __FILE__, __LINE__);
            RaiseCHSErrorCode(*closed.answer);
        }
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

bool CRororoduzPeriph::RealModeCoinPayBack(std::uint32_t* amount, std::map<std::uint32_t, std::uint32_t>* pieces) {
    static constexpr const char* kName = "RealModeCoinPayBack";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    if (!m_pESM2500) return false;
    const CHSCommandOutcome cancelled = m_pESM2500->SendCancelPay();
    if (!cancelled.Answered()) return false;
    if (!cancelled.IsOk()) {
        RaiseCHSErrorCode(*cancelled.answer);
        return false;
    }
    Log(kName, "Send Cancel success", __FILE__, __LINE__);
    m_Payment.Set(&Pay::txCoinCount, 0);
    if (amount) *amount = m_Payment.Get(&Pay::txCoinAmount);
    if (pieces) {
        for (const auto& [value, count] : m_Payment.Get(&Pay::txCoinPieces)) (*pieces)[value] += count;
    }
    return true;
}

bool CRororoduzPeriph::RealModeCoinSequestreGiveBack() { return false; }

bool CRororoduzPeriph::RealModeCoinEncash(std::uint32_t* amount) {
    static constexpr const char* kName = "RealModeCoinEncash";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    const CHSCommandOutcome encash = m_pESM2500 ? m_pESM2500->SendEncashToCoinbox() : CHSCommandOutcome{};
    if (!encash.Answered()) {
        Log(kName, "SendEncash failed", __FILE__, __LINE__);
        return false;
    }
    const CHSEvent answer = *encash.answer;
    if (!encash.IsOk()) {
        Log(kName, "Failed", __FILE__, __LINE__);
        RaiseCHSErrorCode(answer);
        return false;
    }
    Log(kName, "Success", __FILE__, __LINE__);
    m_Payment.Set(&Pay::txCoinCount, 0);

    // The coin box holds N coins of a type; the till's counter the S known before.
    std::int32_t encashed = 0;
    const auto book = [&](std::int32_t boxCount, const CRecyclerHopper* recycler, std::int32_t type, bool trace) {
        if (boxCount == 0) return;
        const std::int32_t recyclerType = recycler ? recycler->GetItemType() : type;
        std::string text;
        GetVariableText(platform::Format("TILL_TYPE_%i_COINS", recyclerType), &text);
        const auto stored = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
        if (trace) Log(kName, platform::Format("NbOneDoller[%d]Original[%d]", boxCount, stored), __FILE__, __LINE__);
        const std::int32_t added = boxCount - stored;
        IncrementVariable(platform::Format("TILL_TYPE_%i_COINS", type), added);
        AddTillCoins(added, CoinWeight(type));
        encashed += added * At(m_Currency.m_Coins, type);
    };
    book(answer.boxCoinCount[0], m_Boxes.Vault(0), kFirstType, true);
    book(answer.boxCoinCount[1], m_Boxes.Vault(1), kSecondType, false);
    if (amount) {
        if (encashed < 0) {
            Log(kName, platform::Format("Coin box counted %d less than the till: 0 encashed", -encashed), __FILE__,
                __LINE__);
        }
        *amount = encashed > 0 ? static_cast<std::uint32_t>(encashed) : 0;
        IncrementVariable("COIN_TILL_AMOUNT", encashed);
    }
    ResynchroniseRecyclers(answer);

    if (const CHSCommandOutcome control = m_pESM2500->SendTransactionControl(1);
        control.Answered() && !control.IsOk()) {
        Log("SendTransactionControl close", "Failed", __FILE__, __LINE__);
    }
    return true;
}

bool CRororoduzPeriph::RealModeCoinRefund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                                          std::map<std::uint32_t, std::uint32_t>* pieces) {
    static constexpr const char* kName = "RealModeCoinRefund";
    Log(kName, "Begin", __FILE__, __LINE__);
    if (amount) *amount = 0;
    // Both counts 0: only the coins an earlier prepare set aside are released.
    const bool releaseOnly = coins[0] == 0 && coins[1] == 0;

    // The coins the last prepare answer reports paid out; with the prepared
    // pieces at their values when `withPrepared`. True when any was paid.
    const auto countPaid = [&](bool withPrepared) {
        CHSCoinOutputInfo output;
        m_pESM2500->GetCoinOutputInfo(&output);
        bool paid = false;
        for (int i = 0; i < 2; ++i) {
            const std::int32_t count = output.count[i];
            if (count <= 0) continue;
            paid = true;
            const auto value = static_cast<std::uint32_t>(BoxCoinValue(m_Boxes.Vault(i)));
            std::uint32_t given = static_cast<std::uint32_t>(count);
            if (withPrepared) {
                const auto prepared = m_Payment.Get(&Pay::coinRefundPieces);
                if (const auto it = prepared.find(value); it != prepared.end()) given += it->second;
            }
            if (pieces) (*pieces)[value] += given;
            if (amount) *amount += static_cast<std::uint32_t>(count) * value;
        }
        if (withPrepared && amount) *amount += m_Payment.Get(&Pay::coinPreparedAmount);
        return paid;
    };

    if (!m_pESM2500) {
        if (!GetAlarmState(kCoinDisconnected)) SetAlarm(kCoinDisconnected);
        return false;
    }
    if (!releaseOnly) {
        const CHSCommandOutcome prepared =
            m_pESM2500->SendPrepareRefund(static_cast<std::uint16_t>(coins[0]), static_cast<std::uint16_t>(coins[1]));
        if (!prepared.Answered()) {
            if (!GetAlarmState(kCoinDisconnected)) SetAlarm(kCoinDisconnected);
            return false;
        }
        const CHSEvent answer = *prepared.answer;
        if (answer.result == E_RESULT_NO_ANSWER) {
            // No answer of its own: its counts and coin output are not this refund's.
            Log(kName, "SendPrepareRefund - no answer", __FILE__, __LINE__);
            RaiseCHSErrorCode(answer);
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (m_Boxes.Vault(i)) m_Boxes.Vault(i)->SetNbItem(answer.hopper[i].coinCount, false);
        }
        for (int i = 0; i < 2; ++i) {
            CHopperFidiciary* hopper = m_Boxes.Hopper(i);
            if (!hopper || answer.hopper[2 + i].removed) continue;
            hopper->SetNbItem(answer.hopper[2 + i].coinCount, false);
            hopper->UpdateAlarms();
        }
        if (answer.result != E_RESULT_SUCCESS) {
            // Refused after paying part: what left the module is refunded, nothing is released.
            const bool paid = countPaid(true);
            RaiseCHSErrorCode(answer);
            UpdateRecyclerValue();
            Log(kName, paid ? "Prepare refused, coins paid" : "Prepare refused, nothing paid", __FILE__, __LINE__);
            return paid;
        }
        UpdateRecyclerValue();
    }

    const CHSCommandOutcome released = m_pESM2500->SendReleaseRefund();
    if (!released.Answered()) {
        Log(kName, "SendReleaseRefund - failed disconnected", __FILE__, __LINE__);
        return false;
    }
    if (!released.IsOk()) {
        RaiseCHSErrorCode(*released.answer);
        return false;
    }
    countPaid(!releaseOnly);
    Log(kName, "End", __FILE__, __LINE__);
    return true;
}

bool CRororoduzPeriph::RefreshCoinModuleStatus(std::uint32_t) {
    const CHSCommandOutcome status = m_pESM2500 ? m_pESM2500->SendStatus() : CHSCommandOutcome{};
    if (!status.Answered()) {
        if (!GetAlarmState(kCoinDisconnected)) SetAlarm(kCoinDisconnected);
        return false;
    }
    if (GetAlarmState(kCoinDisconnected)) ClearAlarm(kCoinDisconnected);
    const CHSEvent answer = *status.answer;
    if (status.IsOk()) {
        if (GetAlarmState(kCoinOutOfService)) ClearAlarm(kCoinOutOfService);
        return true;
    }
    if (!GetAlarmState(kCoinOutOfService)) {
        SetAlarm(kCoinOutOfService);
        RaiseCHSErrorCode(answer);
    }
    return false;
}

// The coin module's reports: the coin automaton's notifications.
#include <memory>

#include "rororoduz/include/CCHSAutomaton.h"
#include "rororoduz/include/CRororoduzAutomaton.h"
#include "rororoduz/include/CRororoduzPeriph.h"
#include "rororoduz/include/RororoduzAutomatonTable.h"
#include "Services/Inta/CashCodes.h"

void CRororoduzPeriph::OnCHSAutomatonNotification(AutomatonNotification* notification) {
    constexpr const char* function = "OnCHSAutomatonNotification";
    Log(function, "Begin", __FILE__, __LINE__);
    if (notification == nullptr) return;
    // The pieces map is ours from here on; the payment automaton takes copies.
    const std::unique_ptr<RororoduzPieceMap> pieces(std::exchange(notification->pieces, nullptr));
    CRororoduzAutomaton* const automaton = m_pRororoduzAutomaton;
    const bool succeeded = (notification->result & 0xFF) != 0;
    const std::uint32_t failure = succeeded ? 0 : 1;
    constexpr std::uint32_t coins = CRororoduzAutomaton::kDeviceCoins;
    switch (notification->code) {
        case 0:
            Log(function, "Transaction start result", __FILE__, __LINE__);
            if (automaton) automaton->SendCommandResult(coins, CRororoduzAutomaton::kResultStart, failure);
            break;
        case 1:
            Log(function, "Transaction end result", __FILE__, __LINE__);
            if (automaton) automaton->SendCommandResult(coins, CRororoduzAutomaton::kResultEnd, failure);
            break;
        case 2:
            Log(function, "Transaction encash result", __FILE__, __LINE__);
            if (automaton) automaton->SendEncashResult(coins, failure, notification->value);
            break;
        case 3:
            Log(function, "Transaction refund result", __FILE__, __LINE__);
            if (automaton) automaton->SendRefundResult(coins, failure, notification->value, pieces.get());
            break;
        case 4:
            Log(function, "Transaction prepare refund result", __FILE__, __LINE__);
            if (automaton) automaton->SendPrepareRefundResult(coins, failure, notification->value, pieces.get());
            break;
        case 5:
            Log(function, "Transaction payback result", __FILE__, __LINE__);
            if (automaton) automaton->SendPaybackResult(coins, failure, notification->value, pieces.get());
            break;
        case 7: {
            Log(function, "Transaction Coin Insertion", __FILE__, __LINE__);
            const std::uint32_t value = notification->result;
            if (!rororoduzautomatons::IsRecyclerReplenishment(m_pCHSAutomaton)) {
                if (automaton) automaton->SendMoneyInserted(coins, value, true);
                break;
            }
            // An agent fills the recyclers: the coin is an addition, not a payment.
            const auto amount = static_cast<std::int32_t>(value);
            platform::RecursiveGuard lock(m_csCounters);
            IncrementVariable("GLOBAL_AMOUNT", amount);
            IncrementVariable("COIN_INSERTION", 1);
            IncrementVariable("AVL_COIN_INSERTION", 1);
            IncrementVariable("MNT_COIN_INSERTION", 1);
            IncrementVariable("AMOUNT_COIN_INSERTION", amount);
            IncrementVariable("AGENT_ADDED_AMOUNT", amount);
            break;
        }
        case 9:
            Log(function, "count coin drums result", __FILE__, __LINE__);
            RaiseReturnEvent(succeeded ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED,
                             cash::CMD_COUNT_COIN_DRUMS, notification->drumCounts,
                             static_cast<std::int32_t>(sizeof notification->drumCounts));
            m_hEventCoinDrumsCounted.Set();
            break;
        case 10: {
            Log(function, "Drums filling stop result", __FILE__, __LINE__);
            const auto status = static_cast<std::uint16_t>(notification->result & 0xFFFF);
            const std::uint8_t payload[4] = {static_cast<std::uint8_t>(status & 0xFF),
                                             static_cast<std::uint8_t>(status >> 8), 0, 0};
            RaiseReturnEvent(status == 0 ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED,
                             cash::CMD_DRUMS_FILLING, payload, sizeof payload);
            m_hEventDrumsFillingStopped.Set();
            break;
        }
        case 11:
            Log(function, "open acceptort result", __FILE__, __LINE__);
            RaiseAutoEvent(cash::EVT_PAYMENT_STARTED, cash::CMD_DRUMS_FILLING, nullptr, 0);
            m_hEventCoinAcceptorOpened.Set();
            break;
        default:
            break;
    }
    Log(function, "End", __FILE__, __LINE__);
}

// The coin module operations: thin calls into the coin module unit, and the
// unit's host side of its bookkeeping (the stores' counts, the coin box's
// encash into the till, the recyclers' coin values).
#include <cstdlib>
#include <string>

#include "platform/Format.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"

namespace {

// The coin box counts: the first coin type (10) is type 1, the second (5) type 0.
constexpr std::int32_t kFirstType = 1;
constexpr std::int32_t kSecondType = 0;

// The entry at `type`; 0 outside the list.
std::int32_t At(const std::vector<std::int32_t>& list, std::int32_t type) {
    // The sign is tested before the cast; a negative type would otherwise become a huge index.
    return type >= 0 && static_cast<std::size_t>(type) < list.size() ? list[static_cast<std::size_t>(type)] : 0;
}

}  // namespace

bool CRororoduzPeriph::RealModeCoinOpen(bool filling) { return m_pCoin->Open(filling); }

bool CRororoduzPeriph::SendCoinAcceptorOpen() { return m_pCoin->OpenAcceptor(); }

bool CRororoduzPeriph::RealModeCoinClose() { return m_pCoin->Close(); }

bool CRororoduzPeriph::RealModeCoinPayBack(std::uint32_t* amount, std::map<std::uint32_t, std::uint32_t>* pieces) {
    return m_pCoin->PayBack(amount, pieces);
}

bool CRororoduzPeriph::RealModeCoinSequestreGiveBack() { return false; }

bool CRororoduzPeriph::RealModeCoinEncash(std::uint32_t* amount) { return m_pCoin->Encash(amount); }

bool CRororoduzPeriph::RealModeCoinRefund(const std::uint32_t (&coins)[2], std::uint32_t* amount,
                                          std::map<std::uint32_t, std::uint32_t>* pieces) {
    return m_pCoin->Refund(coins, amount, pieces);
}

// The parameter is ignored: the whole module is asked each time.
bool CRororoduzPeriph::RefreshCoinModuleStatus(std::uint32_t) { return m_pCoin->RefreshStatus(); }

// ---- The coin module unit's host ----

std::optional<bool> CRororoduzPeriph::UnitHost::OpenCoinEntry() { return m_periph.m_pDioBoard->OpenCoinEntry(); }

bool CRororoduzPeriph::UnitHost::CloseCoinEntry() { return m_periph.m_pDioBoard->CloseCoinEntry(); }

// Entries 0 and 1 of the answer are the recyclers, 2 and 3 the change hoppers. A hopper that is
// taken out keeps its last count and its alarms.
void CRororoduzPeriph::UnitHost::TakeStoreCounts(const CHSEvent& answer) {
    const CRororoduzBoxes& boxes = m_periph.m_Boxes;
    for (int i = 0; i < 2; ++i) {
        if (boxes.Vault(i)) boxes.Vault(i)->SetNbItem(answer.hopper[i].coinCount, false);
    }
    for (int i = 0; i < 2; ++i) {
        CHopperFidiciary* hopper = boxes.Hopper(i);
        if (!hopper || answer.hopper[2 + i].removed) continue;
        hopper->SetNbItem(answer.hopper[2 + i].coinCount, false);
        hopper->UpdateAlarms();
    }
}

void CRororoduzPeriph::UnitHost::UpdateRecyclerValue() { m_periph.UpdateRecyclerValue(); }

std::uint32_t CRororoduzPeriph::UnitHost::StoreCoinValue(int store) {
    // The store number is an index into the recyclers, 0 or 1, not one of the four entries of the
    // module's answer.
    return static_cast<std::uint32_t>(m_periph.BoxCoinValue(m_periph.m_Boxes.Vault(static_cast<std::size_t>(store))));
}

// The coin box holds N coins of a type; the till's counter the S known before.
// The counts and the amount are saved together.
void CRororoduzPeriph::UnitHost::BookCoinBoxEncash(const CHSEvent& answer, std::uint32_t* amount) {
    // The module gives whole counts, while the saved variables take differences. With 25 coins of
    // type 1 in the box and 20 known to the till, 5 are added, and at a coin value of 10 they make
    // 50 encashed.
    static constexpr const char* kName = "RealModeCoinEncash";
    CRororoduzPeriph& p = m_periph;
    std::int32_t encashed = 0;
    std::vector<VariableDelta> deltas;
    const auto book = [&](std::int32_t boxCount, const CRecyclerHopper* recycler, std::int32_t type, bool trace) {
        // A count of 0 books nothing for this type.
        if (boxCount == 0) return;
        const std::int32_t recyclerType = recycler ? recycler->GetItemType() : type;
        const std::string counter = platform::Format("TILL_TYPE_%i_COINS", recyclerType);
        std::string text;
        p.GetVariableText(counter, &text);
        auto stored = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
        // Nothing is saved until the end, so the variable still holds its old value if the first
        // call queued a change to the same counter. The queued change is added here: 20 stored and
        // 5 pending are compared as 25, and the same coins are not booked twice.
        for (const VariableDelta& pending : deltas) {
            if (pending.key == counter) stored += pending.delta;
        }
        if (trace) p.Log(kName, platform::Format("NbOneDoller[%d]Original[%d]", boxCount, stored), __FILE__, __LINE__);
        // Negative when the box holds fewer coins than the till knew, which lowers the counter and
        // the sum.
        const std::int32_t added = boxCount - stored;
        deltas.push_back({platform::Format("TILL_TYPE_%i_COINS", type), added});
        p.AddTillCoins(added, p.CoinWeight(type));
        // A type outside the currency's list has the value 0 and adds nothing to the amount.
        encashed += added * At(p.m_Currency.m_Coins, type);
    };
    // The box's first count belongs to recycler 0 and type 1, the second to recycler 1 and type 0.
    // Swapping the types would value the coins with each other's coin value.
    book(answer.boxCoinCount[0], p.m_Boxes.Vault(0), kFirstType, true);
    book(answer.boxCoinCount[1], p.m_Boxes.Vault(1), kSecondType, false);
    // Without an amount pointer the coin counts are still saved, but COIN_TILL_AMOUNT is left
    // alone.
    if (amount) {
        if (encashed < 0) {
            p.Log(kName, platform::Format("Coin box counted %d less than the till: 0 encashed", -encashed), __FILE__,
                  __LINE__);
        }
        *amount = encashed > 0 ? static_cast<std::uint32_t>(encashed) : 0;
        // The variable takes the signed sum while the caller gets no less than 0: for -30 the
        // caller sees 0 and COIN_TILL_AMOUNT goes down by 30.
        deltas.push_back({"COIN_TILL_AMOUNT", encashed});
    }
    // The save comes before the recyclers are resynchronised, so that step starts from the new
    // till counts.
    p.IncrementVariables(deltas);
    p.ResynchroniseRecyclers(answer);
}

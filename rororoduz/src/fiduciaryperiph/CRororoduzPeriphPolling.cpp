// The main thread's polling pass: the coin change module, the banknote
// recycler, the bill dispenser, the tag reader and the input/output board,
// only while no payment runs; their alarms follow what they answer.
#include <algorithm>
#include <iterator>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzAutomatonTable.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"

namespace {

// One polling pass asks the cash devices for their state and turns the answers into alarms, refund
// checks and box counts. PollDevices calls the device methods one after another while the payment
// automaton is idle, then refreshes the out-of-service and coin alarms whether it was idle or not.
// The alarm state is the memory between passes: an alarm is set only when it is not already set.
// The coin module has the longest path, where a good status updates the vault and hopper counts
// and one kind of error leads to RecoverCoinModule.
constexpr const char* kFunction = "ThreadGlobalFid";

}  // namespace

void CRororoduzPeriph::PollDevices() {
    Log(kFunction, "Polling Start", __FILE__, __LINE__);
    if (rororoduzautomatons::IsIdle(m_pRororoduzAutomaton.get())) {
        Log(kFunction, "Thread free.. Send polling to hardware..", __FILE__, __LINE__);
        PollCoinModule();
        PollBanknoteRecycler();
        PollBillDispenser();
        PollTagReader();
        PollDioBoard();
    }
    // These two stand outside the idle test, so the alarms stay current during a payment, when no
    // device is asked.
    UpdateOutOfServiceAlarm();
    UpdateCoinAlarms();
    Log(kFunction, "Polling End", __FILE__, __LINE__);
    if (m_PollTick) m_PollTick();
}

void CRororoduzPeriph::PollCoinModule() {
    // Without a driver, while polling is suspended, during a recycler replenishment or with the
    // acceptors open, no status is sent, and the alarms and counts keep their last values.
    if (!m_pCoin->HasDriver() || IsDevicePollSuspended() ||
        rororoduzautomatons::IsRecyclerReplenishment(m_pCHSAutomaton.get()) || m_bAcceptorsOpen) {
        return;
    }
    const CHSCommandOutcome polled = m_pCoin->SendStatus();
    // Silence counts as disconnected, not as out of service, and the counts stay as they were.
    if (!polled.Answered()) {
        if (!GetAlarmState("ALARM_COIN_DISCONNECTED")) SetAlarm("ALARM_COIN_DISCONNECTED");
        return;
    }
    // The first answer after a silence clears the alarm before the refund checks run, so they run
    // on the new alarm state.
    if (GetAlarmState("ALARM_COIN_DISCONNECTED")) {
        ClearAlarm("ALARM_COIN_DISCONNECTED");
        IsCoinRefundIsPossible();
        IsRefundPossible();
        ClearCHSErrorCode();
    }
    const CHSEvent status = *polled.answer;
    if (!polled.IsOk()) {
        std::uint32_t report = 0;
        m_pCoin->GetMachineInfo(&report);
        // The two high bytes of the report choose the way on: 0x14110000 gives third 0x11 and
        // fourth 0x14, which leads to recovery. A report left at zero matches neither and takes
        // the out-of-service branch.
        const std::uint8_t third = static_cast<std::uint8_t>(report >> 16);
        const std::uint8_t fourth = static_cast<std::uint8_t>(report >> 24);
        if (third == 0x11 && (fourth == 0x14 || fourth == 0x15)) {
            RecoverCoinModule();
        } else if (!GetAlarmState("ALARM_COIN_OUTOFSERVICE")) {
            Log(kFunction, "CHS Dead", __FILE__, __LINE__);
            SetAlarm("ALARM_COIN_OUTOFSERVICE");
            RaiseCHSErrorCode(status);
        }
        // A failed status is no source for counts, so after either branch they wait for a later
        // pass, even when the recovery worked.
        return;
    }

    Log(kFunction, "CHS Normal", __FILE__, __LINE__);
    NoteStep(RororoduzStep::CoinModuleAnswered);
    // An OK answer alone does not put the module back in service: a machineFlag3 other than zero
    // sets the alarm or keeps it. The counts below are taken in both cases.
    if (status.machineFlag3 == 0) {
        if (GetAlarmState("ALARM_COIN_OUTOFSERVICE")) {
            ClearAlarm("ALARM_COIN_OUTOFSERVICE");
            IsCoinRefundIsPossible();
            IsRefundPossible();
            ClearCHSErrorCode();
        }
    } else if (!GetAlarmState("ALARM_COIN_OUTOFSERVICE")) {
        SetAlarm("ALARM_COIN_OUTOFSERVICE");
        Log(kFunction, "CHS Machine can not use", __FILE__, __LINE__);
    }

    bool changed = false;
    for (int i = 0; i < 2; ++i) {
        const CHSStoreEntry& entry = status.hopper[i];
        CRecyclerHopper* recycler = m_Boxes.Vault(i);
        // Entries 0 and 1 belong to the vaults. A missing vault, a removed store or an equal count
        // is skipped, so changed stays false when nothing moved.
        if (!recycler || entry.removed != 0 || entry.coinCount == recycler->GetNbItem()) continue;
        recycler->SetNbItem(entry.coinCount, false);
        changed = true;
    }
    for (int i = 0; i < 2; ++i) {
        // Hopper 0 reads entry 2 and hopper 1 reads entry 3. Unlike the vaults, a hopper gets its
        // count and its alarm update on each pass, even when the count is the same.
        const CHSStoreEntry& entry = status.hopper[i + 2];
        CHopperFidiciary* hopper = m_Boxes.Hopper(i);
        if (!hopper || entry.removed != 0) continue;
        if (entry.coinCount != hopper->GetNbItem()) changed = true;
        hopper->SetNbItem(entry.coinCount, false);
        hopper->UpdateAlarms();
    }
    // Both loops share this flag, so the total and the change alarms are worked out once, after
    // the last count is stored.
    if (changed) {
        Log(kFunction, "CHS Value Change Counting", __FILE__, __LINE__);
        UpdateRecyclerValue();
        RefreshChangeAlarms();
    }
}

// Error 0x11 with 0x14 or 0x15: initialise the module again and resend its settings.
void CRororoduzPeriph::RecoverCoinModule() {
    // Returns true only when this call set the alarm. The caller raises the error code on that
    // result, so a module that stays dead does not raise it again with each recovery.
    const auto dead = [this] {
        if (GetAlarmState("ALARM_COIN_OUTOFSERVICE")) return false;
        Log(kFunction, "CHS Dead", __FILE__, __LINE__);
        SetAlarm("ALARM_COIN_OUTOFSERVICE");
        return true;
    };
    if (const CHSCommandOutcome init = m_pCoin->SendInit(1); init.Answered()) {
        if (init.answer->type == CHS_EVENT_INIT && init.IsOk()) {
            // An accepted init is not taken as proof: a new status must confirm it. The
            // out-of-service alarm is not cleared here but by the next good poll.
            const CHSCommandOutcome polled = m_pCoin->SendStatus();
            if (!polled.Answered()) {
                dead();
            } else if (!polled.IsOk() && dead()) {
                RaiseCHSErrorCode(*polled.answer);
            }
        } else {
            dead();
        }
    }
    CHSEvent answer;
    SendCoinModuleParameters(answer);
}

void CRororoduzPeriph::PollBanknoteRecycler() {
    if (!m_Settings.bnaAvailable || !m_pNotes->HasRecycler() || IsDevicePollSuspended() || m_bAcceptorsOpen) return;
    // A start that failed is tried again on each pass until it succeeds once; the flag then stops
    // further attempts.
    if (!m_bBnaStarted && m_pNotes->BNA_Start()) m_bBnaStarted = true;
    Log(kFunction, "BNA start polling", __FILE__, __LINE__);
    m_pNotes->BNA_GetSystemStatus();
}

void CRororoduzPeriph::PollBillDispenser() {
    if (!m_pNotes->HasDispenser()) return;
    Log(kFunction, "BN dispenser start polling", __FILE__, __LINE__);
    if (!m_pNotes->IsDispenserConnected()) {
        Log(kFunction, "BN Dispenser is disconnected", __FILE__, __LINE__);
        if (!GetAlarmState("ALARM_BNDISPENSER_DISCONNECTED")) SetAlarm("ALARM_BNDISPENSER_DISCONNECTED");
        // While the dispenser is disconnected this check runs on each pass, not just when the
        // alarm is first set.
        IsBillRefundIsPossible();
        return;
    }
    Log(kFunction, "BN dispenser is connected", __FILE__, __LINE__);
    if (GetAlarmState("ALARM_BNDISPENSER_DISCONNECTED")) {
        ClearAlarm("ALARM_BNDISPENSER_DISCONNECTED");
        // Runs once per reconnection, as the alarm cleared above guards it, and before the refund
        // check.
        m_pNotes->Reinitialize();
        IsBillRefundIsPossible();
    }
    // The refund check runs when notes appear in the pool and when they are gone, not on the
    // passes between.
    if (m_pNotes->IsMediaInPool()) {
        Log(kFunction, "BN Dispenser something in Pool", __FILE__, __LINE__);
        if (!GetAlarmState("ALARM_BNDISPENSER_POOLMEDIA")) {
            SetAlarm("ALARM_BNDISPENSER_POOLMEDIA");
            IsBillRefundIsPossible();
        }
    } else if (GetAlarmState("ALARM_BNDISPENSER_POOLMEDIA")) {
        ClearAlarm("ALARM_BNDISPENSER_POOLMEDIA");
        IsBillRefundIsPossible();
    }
    static constexpr const char* kDenominationAlarms[2] = {"ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1",
                                                           "ALARM_BILL_DISPENSE_NOTE_DENOMINATION_2"};
    for (int cassette = 0; cassette < 2; ++cassette) {
        F56CommandResult result;
        m_pNotes->GetCommandResult(&result);
        std::uint8_t configured[4] = {};
        m_pNotes->GetCassetteDenominations(cassette, &configured[0], &configured[1], &configured[2], &configured[3]);
        const F56CassetteStatus& status = cassette == 0 ? result.status1 : result.status2;
        const std::uint8_t reported[4] = {status.denominationA, status.denominationB, status.denominationC,
                                          status.denominationD};
        // All four codes must agree for the alarm to be cleared. With 1, 2, 3, 4 reported and 1,
        // 2, 3, 5 configured, it stays as it is.
        if (std::equal(std::begin(reported), std::end(reported), std::begin(configured))) {
            ClearAlarm(kDenominationAlarms[cassette]);
        }
    }
}

void CRororoduzPeriph::PollTagReader() {
    if (!m_pTagControl) return;
    if (m_pTagControl->CheckConnection()) {
        if (GetAlarmState("ALARM_TAGCONTROL_DISCONNECTED")) ClearAlarm("ALARM_TAGCONTROL_DISCONNECTED");
        return;
    }
    Log(kFunction, "Tag Card is disconnected", __FILE__, __LINE__);
    if (!GetAlarmState("ALARM_TAGCONTROL_DISCONNECTED")) SetAlarm("ALARM_TAGCONTROL_DISCONNECTED");
}

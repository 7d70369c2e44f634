// The settlement of the money after a transaction: escrow, encash, payback,
// refund and prepared refund.
#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/chsautomaton/CCHSAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryautomaton/IFidAutoResp.h"
#include "rororoduz/src/fiduciaryautomaton/RororoduzAutomatonEvents.h"
#include "rororoduz/src/qrcodeautomaton/CQRCODEAutomaton.h"

// ---- Notifications of the settlement ----

void CRororoduzAutomaton::NotifyPayback() {
    // Copies the payback totals and both piece maps into the notification in one pass, so they
    // belong together. The maps exist only from StartPayback until the end of the payback, hence
    // the null checks, and callers must reset them after this call, not before. With 500 inserted
    // and 500 returned it reports Result 1, Amount 500, Extra 500.
    NotifyFromState(FidAutoN_PaybackResult, [this](FidAutoNotification& n) {
        n.Result = m_bPaybackOk ? 1 : 0;
        n.Amount = m_ulPaidBack;
        n.Extra = m_ulToPayBack;
        if (m_pCoinPaybackPieces) n.CoinsPaidBack = *m_pCoinPaybackPieces;
        if (m_pBanknotePaybackPieces) n.NotesPaidBack = *m_pBanknotePaybackPieces;
    });
}

// Serves both kinds of refund; the code tells them apart. Amount carries what is still owed, not
// what was given out: a request of 700 with 500 delivered reports 200.
void CRororoduzAutomaton::NotifyRefund(std::uint32_t code) {
    NotifyFromState(code, [this](FidAutoNotification& n) {
        n.Result = m_bCoinRefundOk ? 1 : 0;
        n.Amount = m_ulRemainingRefund;
        n.RefundedMoney = m_RefundedPieces;
    });
}

// ---- Idle with money ----

void CRororoduzAutomaton::TreatIDLEWithMoneyState(const EventView& event) {
    // Chooses the settlement of money that is already held. Requests for encash, payback and
    // refund start device work and move the state on; anything unknown is traced and dropped, so
    // the money stays where it is.
    Trace("TreatIDLEWithMoneyState - Begin", __LINE__);
    if (event.IsRequest(kRequestEncash)) {
        Trace("TreatIDLEWithMoneyState - Encash", __LINE__);
        StartEncash("TreatIDLEWithMoneyState");
    } else if (event.IsRequest(kRequestPayback)) {
        Trace("TreatIDLEWithMoneyState - Payback", __LINE__);
        StartPayback("TreatIDLEWithMoneyState");
    } else if (event.IsRequest(kRequestRefund)) {
        Trace("TreatIDLEWithMoneyState - Refund", __LINE__);
        StartRefund(event.request, false, "TreatIDLEWithMoneyState",
                    "IDLE_WITH_MONEY State- Refund process - Remaining Amount to refund");
    } else if (event.IsRequest(kRequestPrepareRefund)) {
        Trace("TreatIDLEState - PrepareRefund", __LINE__);
        StartRefund(event.request, true, "TreatIDLEState", "IDLE State- Refund process - Remaining Amount to refund");
    } else if (event.IsRequest(kRequestChange)) {
        TraceF(__LINE__, "TreatTransactionRunningState - m_TransactionAmount = %u, Amout received from event = %u ",
               m_TransactionAmount.load(), event.request.amount);
        Trace("TreatTransactionRunningState - Transaction parameter result", __LINE__);
        // No transaction is running here, so the new amount is only traced and answered with
        // result 0; m_TransactionAmount and the state keep their values.
        Notify(FidAutoN_ChangeTransactionParamResult, 0);
    } else {
        Trace("TreatIDLEWithMoneyState - Not Treat", __LINE__);
    }
}

// ---- Encash ----

void CRororoduzAutomaton::StartEncash(const char* state) {
    // The three money flags double as the list of devices whose answer is awaited. A flag stays
    // set once its command is posted, and TreatEncashState clears it when the result comes. If
    // coins and notes hold money and the notes command cannot be posted, only the coins are
    // awaited, and the final result is 0 even when they succeed.
    m_bEncashError = false;
    m_ulEncashTotal = 0;
    // A device that cannot be asked holds its money: counted as an encash error.
    if (m_bCoinMoney) {
        TraceF(__LINE__, "%s - Send Encash to CHS", state);
        // A null automaton and a refused command are handled alike. The flag must be dropped in
        // both cases, or the encash state would wait for an answer that cannot come.
        if (!(m_pCHSAutomaton && m_pCHSAutomaton->SendCommand(CCHSAutomaton::kEncash))) {
            m_bCoinMoney = false;
            m_bEncashError = true;
        }
    }
    if (m_bBanknoteMoney) {
        TraceF(__LINE__, "%s - Send Encash to BNA", state);
        if (!(m_pBNAAutomaton && m_pBNAAutomaton->SendCommand(CBNAAutomaton::kEncash))) {
            m_bBanknoteMoney = false;
            m_bEncashError = true;
        }
    }
    if (m_bQrMoney) {
        TraceF(__LINE__, "%s - Send Encash to QRCODE", state);
        if (!(m_pQRCODEAutomaton && m_pQRCODEAutomaton->SendCommand(kRequestEncash))) {
            m_bQrMoney = false;
            m_bEncashError = true;
        }
    }
    // Reached when no device held money, which gives result 1 with total 0, or when every command
    // failed to post, which gives result 0 with total 0.
    if (!m_bCoinMoney && !m_bBanknoteMoney && !m_bQrMoney) {
        // Nothing to wait for: the encash is answered with the totals as they stand.
        Notify(FidAutoN_EncashResult, m_bEncashError ? 0 : 1, m_ulEncashTotal);
        ClearInsertedPieces();
        TraceF(__LINE__, "%s - m_CurrentState = RORORODUZ_AUTO_IDLE", state);
        SetState(RORORODUZ_AUTO_IDLE);
        return;
    }
    TraceF(__LINE__, "%s - m_CurrentState = RORORODUZ_AUTO_ENCASH", state);
    SetState(RORORODUZ_AUTO_ENCASH);
}

// Collects one result per asked device and answers once, after the last. Coins reporting 300
// without error and notes reporting 2000 with an error give a total of 2300 and result 0.
void CRororoduzAutomaton::TreatEncashState(const EventView& event) {
    Trace("TreatEncashState - Begin", __LINE__);
    if (event.IsRequest(kRequestChange)) {
        AnswerChangeRefused("TreatEncashState");
        return;
    }
    if (!event.IsResult(kResultEncash)) {
        Trace("TreatEncashState - Not Treat", __LINE__);
        return;
    }
    if (event.result.error != 0) m_bEncashError = true;
    // The amount is added even when the result carries an error, so a partial encash still counts
    // in the total.
    m_ulEncashTotal += event.result.amount;
    // A null pointer means the device has no flag here; the awaited devices then stay as they are.
    if (bool* money = DeviceFlag(event.result.device, m_bCoinMoney, m_bBanknoteMoney, m_bQrMoney)) *money = false;
    if (m_bCoinMoney || m_bBanknoteMoney || m_bQrMoney) {
        Trace("TreatEncashState - Encash result", __LINE__);
        return;
    }
    Notify(FidAutoN_EncashResult, m_bEncashError ? 0 : 1, m_ulEncashTotal);
    ClearInsertedPieces();
    Trace("TreatEncashState - m_CurrentState = RORORODUZ_AUTO_IDLE", __LINE__);
    SetState(RORORODUZ_AUTO_IDLE);
}

// ---- Payback ----

void CRororoduzAutomaton::StartPayback(const char* state) {
    // Starts from fresh totals and empty maps, so nothing of an earlier payback leaks into this
    // one. The target is the whole inserted amount, taken before any device is asked.
    m_bPaybackOk = true;
    m_pCoinPaybackPieces = std::make_unique<RororoduzPieceMap>();
    m_pBanknotePaybackPieces = std::make_unique<RororoduzPieceMap>();
    m_ulToPayBack = m_ulAmountInserted.load();
    m_ulPaidBack = 0;
    // QR-code money is never paid back.
    if (m_bCoinMoney) {
        TraceF(__LINE__, "%s - Send Payback to CHS", state);
        // Unlike in the encash, a refused command sets no error flag. The shortfall shows in the
        // amounts instead: with 700 inserted, 200 of it in coins that cannot be asked, at most 500
        // comes back and the comparison fails.
        if (!(m_pCHSAutomaton && m_pCHSAutomaton->SendCommand(CCHSAutomaton::kPayback))) m_bCoinMoney = false;
    }
    if (m_bBanknoteMoney) {
        TraceF(__LINE__, "%s - Send Payback to BNA", state);
        if (!(m_pBNAAutomaton && m_pBNAAutomaton->SendCommand(CBNAAutomaton::kPayback))) m_bBanknoteMoney = false;
    }
    // Nothing has been paid back at this point, so the comparison below holds only if the inserted
    // amount is zero too.
    if (!m_bCoinMoney && !m_bBanknoteMoney) {
        // No cash to give back: answered at once with the totals as they stand.
        m_bPaybackOk = m_ulPaidBack == m_ulAmountInserted.load();
        NotifyPayback();
        m_pCoinPaybackPieces.reset();
        m_pBanknotePaybackPieces.reset();
        ClearInsertedPieces();
        TraceF(__LINE__, "%s - m_CurrentState = RORORODUZ_AUTO_IDLE", state);
        SetState(RORORODUZ_AUTO_IDLE);
        return;
    }
    TraceF(__LINE__, "%s - m_CurrentState = RORORODUZ_AUTO_PAYBACK", state);
    SetState(RORORODUZ_AUTO_PAYBACK);
}

void CRororoduzAutomaton::OnPaybackEnded(const Result& result, const RororoduzPieceMap* pieces) {
    // Every device other than the coins is booked as notes, so the caller must let through only
    // those two.
    const bool coins = result.device == kDeviceCoins;
    (coins ? m_bCoinMoney : m_bBanknoteMoney) = false;
    m_ulPaidBack += result.amount;
    RororoduzPieceMap* target = coins ? m_pCoinPaybackPieces.get() : m_pBanknotePaybackPieces.get();
    if (target != nullptr && pieces != nullptr) {
        // Counts are added per piece value, and a value not yet in the map starts at zero. Two
        // reports of 2 and 1 pieces of the same value give 3.
        for (const auto& [value, count] : *pieces) (*target)[value] += count;
    }
    TraceF(__LINE__, coins ? "OnPaybackEnded - FPT_CHS[%d][%d][%u]" : "OnPaybackEnded - [%d][%d][%u]", m_bCoinMoney,
           m_bBanknoteMoney, m_ulPaidBack);
    if (result.error != 0) {
        Trace("OnPaybackEnded - m_bABanknoteIsInside", __LINE__);
        m_bPaybackOk = false;
    }
}

void CRororoduzAutomaton::TreatPaybackState(const EventView& event) {
    Trace("TreatPaybackState - Begin", __LINE__);
    if (event.IsRequest(kRequestChange)) {
        AnswerChangeRefused("TreatPaybackState");
        return;
    }
    // Hopper and QR-code results are dropped here, because OnPaybackEnded would book them as
    // notes.
    if (!event.IsResult(kResultPayback) ||
        (event.result.device != kDeviceCoins && event.result.device != kDeviceNotes)) {
        return;
    }
    OnPaybackEnded(event.result, &event.result.pieces);
    if (m_bCoinMoney || m_bBanknoteMoney) {
        Trace("TreatPaybackState - Payback result", __LINE__);  // the other device's answer is still out
        return;
    }
    Trace("TreatPaybackState - IDLE Payback result", __LINE__);
    m_bPaybackOk = m_ulPaidBack == m_ulAmountInserted.load();
    NotifyPayback();
    m_pCoinPaybackPieces.reset();
    m_pBanknotePaybackPieces.reset();
    ClearInsertedPieces();
    Trace("TreatPaybackState - m_CurrentState = RORORODUZ_AUTO_IDLE", __LINE__);
    SetState(RORORODUZ_AUTO_IDLE);
}

// ---- Refund and prepared refund ----

void CRororoduzAutomaton::StartRefund(const Request& request, bool prepare, const char* state,
                                      const char* remainingText) {
    // Both refund kinds run through here; prepare picks the state, the device command and the
    // closing event. Nothing is notified from this method: TreatRefundStates does that when the
    // closing event arrives.
    m_RefundedPieces.clear();
    m_ulRemainingRefund = request.amount;
    TraceF(__LINE__, "%s = %u", remainingText, m_ulRemainingRefund);
    m_bCoinRefundOk = true;
    m_bBanknoteRefundOk = true;
    // A device that takes no part counts as done from the start, so only the involved ones are
    // awaited.
    m_bCoinRefundDone = request.coinsInvolved == 0;
    m_bBanknoteRefundDone = request.notesInvolved == 0;
    // Results and the closing event are treated only in the matching refund state; the
    // idle-with-money handler would drop them.
    SetState(prepare ? RORORODUZ_AUTO_PREPARE_REFUND : RORORODUZ_AUTO_REFUND);
    TraceF(
        __LINE__,
        prepare ? "%s - m_CurrentState = RORORODUZ_AUTO_PREPARE_REFUND" : "%s - m_CurrentState = RORORODUZ_AUTO_REFUND",
        state);
    const char* verb = prepare ? "SendPrepareRefund" : "SendRefund";
    // A device that cannot be asked has done its part, without success.
    if (request.coinsInvolved) {
        TraceF(__LINE__, "%s - %s on CHS", state, verb);
        const bool posted = m_pCHSAutomaton && (prepare ? m_pCHSAutomaton->SendPrepareRefund(request.coinParameter)
                                                        : m_pCHSAutomaton->SendRefund(request.coinParameter));
        // Marking the device as done keeps the refund from waiting for it. If the coins cannot be
        // asked but the notes can, the note result alone completes the refund.
        if (!posted) {
            m_bCoinRefundDone = true;
            m_bCoinRefundOk = false;
        }
    }
    if (request.notesInvolved) {
        TraceF(__LINE__, "%s - %s on BNA", state, verb);
        const bool posted = m_pBNAAutomaton && (prepare ? m_pBNAAutomaton->SendPrepareRefund(request.noteParameter)
                                                        : m_pBNAAutomaton->SendRefund(request.noteParameter));
        if (!posted) {
            m_bBanknoteRefundDone = true;
            m_bBanknoteRefundOk = false;
        }
    }
    const std::uint32_t finished = prepare ? kMachinePrepareDone : kMachineRefundDone;
    // Both done flags are already true in this case, so it is tested first; otherwise
    // m_bCoinRefundOk would stay true for a refund that no device carried out.
    if (!request.coinsInvolved && !request.notesInvolved) {
        TraceF(__LINE__, "%s - No periph available for refund", state);
        m_bCoinRefundOk = false;
        SendRororoduzMachineEvent(finished, false);
    } else if (m_bCoinRefundDone && m_bBanknoteRefundDone) {
        // No involved device could be asked, so no result will arrive to close the refund. Posting
        // the event here sends this case down the same closing path as a normal one.
        SendRororoduzMachineEvent(finished, false);
    }
}

// Books one device's answer: its success, the amount still owed and the pieces given. Of 700
// asked, a coin result of 200 leaves 500 and a note result of 500 then leaves 0.
void CRororoduzAutomaton::OnRefundResult(const Result& result, const RororoduzPieceMap* pieces, bool prepare) {
    bool completes = false;
    if (result.device == kDeviceCoins) {
        m_bCoinRefundOk = result.error == 0;
        // True only for the first result of this device. A repeated one still changes the amount
        // and the pieces but cannot post a second closing event.
        completes = !m_bCoinRefundDone;
        m_bCoinRefundDone = true;
    } else if (result.device == kDeviceNotes) {
        m_bBanknoteRefundOk = result.error == 0;
        completes = !m_bBanknoteRefundDone;
        m_bBanknoteRefundDone = true;
    }
    // More given than asked leaves nothing to refund, never a wrapped amount.
    m_ulRemainingRefund = result.amount >= m_ulRemainingRefund ? 0 : m_ulRemainingRefund - result.amount;
    if (pieces != nullptr) {
        // Coins and notes share this one map, so equal values from both devices are summed.
        for (const auto& [value, count] : *pieces) m_RefundedPieces[value] += count;
    }
    if (completes && m_bCoinRefundDone && m_bBanknoteRefundDone) {
        SendRororoduzMachineEvent(prepare ? kMachinePrepareDone : kMachineRefundDone, true);
    }
}

void CRororoduzAutomaton::TreatRefundState(const EventView& event) {
    Trace("TreatRefundState - Begin", __LINE__);
    TreatRefundStates(event, false);
}

void CRororoduzAutomaton::TreatPrepareRefundState(const EventView& event) {
    Trace("TreatPrepareRefundState - Begin", __LINE__);
    TreatRefundStates(event, true);
}

// Works in two steps: device results are only booked, and the closing event posted after the last
// of them brings the notification and the state change. The prepare flag selects the matching
// codes, so a result of the other refund kind ends as not treated.
void CRororoduzAutomaton::TreatRefundStates(const EventView& event, bool prepare) {
    const char* const state = prepare ? "TreatPrepareRefundState" : "TreatRefundState";
    if (event.IsResult(prepare ? kResultPrepareRefund : kResultRefund)) {
        TraceF(__LINE__, "%s - Refund result", state);
        OnRefundResult(event.result, &event.result.pieces, prepare);
    } else if (event.IsMachine(prepare ? kMachinePrepareDone : kMachineRefundDone)) {
        NotifyRefund(prepare ? FidAutoN_PrepareRefundResult : FidAutoN_RefundResult);
        TraceF(__LINE__,
               prepare ? "%s - m_CurrentState = RORORODUZ_AUTO_IDLE_WITH_MONEY"
                       : "%s - m_CurrentState = RORORODUZ_AUTO_IDLE",
               state);
        // A prepared refund returns to the state with money, where encash, payback or refund can
        // still be requested; a plain refund ends the settlement.
        SetState(prepare ? RORORODUZ_AUTO_IDLE_WITH_MONEY : RORORODUZ_AUTO_IDLE);
    } else if (event.IsRequest(kRequestChange)) {
        AnswerChangeRefused(state);
    } else {
        TraceF(__LINE__, "%s - Not treat", state);
    }
}

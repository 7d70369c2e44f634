// The banknote operations: the recycler's cash-in as thin calls into the note unit
// (open, close, encash, payback, give-back), and the note change paid from the
// bill dispenser's two cassettes.
#include <set>
#include <string>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Set when the bill count gets no answer at all; an answer that carries an error goes to
// RaiseF56ErrorCode instead.
constexpr const char* kDispenserDisconnected = "ALARM_HOPPERDISPENSER_DISCONNECTED";
constexpr const char* kTrashBoxFull = "ALARM_BNDISPENSER_TRASHBOXFULL";
// Raised on a cassette's own box, not through SetAlarm, so one cassette can be out of service
// while the other is not.
constexpr const char* kOutOfService = "ALARM_OUTOFSERVICE";

std::string NoteCounts(const F56CommandResult& r) {
    return platform::Format("NB_1[%d] NB_2[%d] NB1_Reject[%d] NB2_Reject[%d]", r.dispensed1, r.dispensed2, r.rejected1,
                            r.rejected2);
}

}  // namespace

// The flag is ignored; the note unit's own result is the answer.
bool CRororoduzPeriph::RealModebanknoteOpen(bool) { return m_pNotes->Open(); }

bool CRororoduzPeriph::RealModebanknoteClose() { return m_pNotes->Close(); }

bool CRororoduzPeriph::RealModebanknoteEncash(std::uint32_t* amount) { return m_pNotes->Encash(amount); }

// The second argument is ignored: how much goes back is left to the note unit, which reports
// through the pointer.
bool CRororoduzPeriph::RealModebanknotePayBack(std::uint32_t* amount, std::uint32_t) {
    return m_pNotes->PayBack(amount);
}

bool CRororoduzPeriph::RealModebanknoteSequestreGiveBack() { return m_pNotes->SequestreGiveBack(); }

// ---- The note unit's host ----

void CRororoduzPeriph::UnitHost::SetBanknoteLight(bool on) { m_periph.m_pDioBoard->SetBanknoteLight(on); }

void CRororoduzPeriph::UnitHost::UpdateBnaOOSAlarm() { m_periph.UpdateBnaOOSAlarm(); }

// Pays note change in two device steps: the bill count takes notes from the cassettes, the eject
// hands them out. The amount and pieces are reported only after a good eject, while the cassette
// counts follow the bill count whatever the eject did. Either output pointer may be null.
bool CRororoduzPeriph::RealModebanknoteRefund(const std::uint32_t (&notes)[2], std::uint32_t* amount,
                                              std::map<std::uint32_t, std::uint32_t>* pieces) {
    static constexpr const char* kName = "RealModebanknoteRefund";
    Log(kName, "Begin", __FILE__, __LINE__);
    bool result = true;
    // Set to 0 before any device step, so a failed eject reports nothing paid. The pieces are not
    // cleared; this refund adds to what the map holds.
    if (amount) *amount = 0;
    const auto cassettes = m_Boxes.BNDispensers();
    // For faults not tied to one cassette. An absent cassette is skipped.
    const auto bothOutOfService = [&] {
        for (int i = 0; i < 2; ++i) {
            if (cassettes[i]) cassettes[i]->RaiseAlarm(kOutOfService);
        }
    };

    // The dispense record; all 0 when no dispense ran.
    F56CommandResult dispense;
    // With no notes asked the count is skipped but the eject below still runs, so notes prepared
    // earlier can go out on their own.
    if (notes[0] != 0 || notes[1] != 0) {
        const F56CommandOutcome counted = m_pNotes->DispenserCommand([&](IBNA_F56& f56) {
            return f56.SendBillCount(static_cast<int>(notes[0]), static_cast<int>(notes[1]),
                                     m_Settings.retryBillDispense, m_Settings.retryBillDispense,
                                     m_Settings.f56PickRetry, m_Settings.f56PickRetry);
        });
        if (counted.answer) {
            // Kept also when the command failed: notes may have left the cassettes before the
            // error, and the amount and counts below need them.
            dispense = *counted.answer;
            if (!counted.IsOk()) {
                result = false;
                if (dispense.dispensed1 != 0 || dispense.dispensed2 != 0) {
                    bothOutOfService();
                    Log(kName, "Error " + NoteCounts(dispense), __FILE__, __LINE__);
                }
                RaiseF56ErrorCode(dispense);
            }
        } else {
            bothOutOfService();
            SetAlarm(kDispenserDisconnected);
        }
    }
    const std::int32_t delivered[2] = {dispense.dispensed1, dispense.dispensed2};
    const std::int32_t rejected[2] = {dispense.rejected1, dispense.rejected2};

    // The notes go out, with those an earlier prepare counted out.
    const F56CommandOutcome ejected = m_pNotes->DispenserCommand([](IBNA_F56& f56) { return f56.SendEjectBack(); });
    if (ejected.answer) {
        const F56CommandResult eject = *ejected.answer;
        if (ejected.IsOk()) {
            // Stays 0 for an absent cassette or without a recycler, so that cassette adds nothing
            // to the amount.
            std::uint32_t noteValue[2] = {};
            for (int i = 0; i < 2; ++i) {
                if (m_pNotes->HasRecycler() && cassettes[i])
                    noteValue[i] = m_pNotes->GetNoteValue(cassettes[i]->GetItemType());
            }
            // Example: 2 notes of 50, 1 note of 100 and a prepared amount of 100 give 100 + 100 +
            // 100 = 300.
            if (amount) {
                *amount = static_cast<std::uint32_t>(delivered[0]) * noteValue[0] +
                          static_cast<std::uint32_t>(delivered[1]) * noteValue[1] +
                          m_Payment.Get(&Pay::notePreparedAmount);
                Log(kName, platform::Format("RefundAmount[%d]", *amount), __FILE__, __LINE__);
            }
            if (pieces) {
                // Two cassettes of one value take the prepared notes of that value once.
                for (const std::uint32_t value : std::set<std::uint32_t>{noteValue[0], noteValue[1]}) {
                    // Example: both cassettes hold 50, they delivered 2 and 1, and 1 note of 50
                    // was prepared. The set holds 50 once and the count is 4; a pass for each
                    // cassette would add the prepared note twice.
                    std::uint32_t given = 0;
                    for (int i = 0; i < 2; ++i) {
                        if (noteValue[i] == value) given += static_cast<std::uint32_t>(delivered[i]);
                    }
                    const auto prepared = m_Payment.Get(&Pay::noteRefundPieces);
                    if (const auto it = prepared.find(value); it != prepared.end()) given += it->second;
                    // Adds to an entry the caller may already have, and makes no entry for a value
                    // of which nothing was given.
                    if (given != 0) (*pieces)[value] += given;
                }
                Log(kName, NoteCounts(dispense), __FILE__, __LINE__);
            }
        } else {
            m_pNotes->SetReady(1);
            // Notes counted out but not handed over put both cassettes out of service. With
            // nothing delivered, the error code alone is raised.
            if (delivered[0] != 0 || delivered[1] != 0) {
                bothOutOfService();
                Log("RealModebanknoteRefund SendEjectBack Resulte Error", "Error " + NoteCounts(dispense), __FILE__,
                    __LINE__);
            }
            // The eject's own record: the dispense's may be positive and report nothing.
            RaiseF56ErrorCode(eject);
        }
    }

    // Rejected notes went to the trash box.
    CountRejectedNotes(rejected, true);
    std::int32_t trash = 0;
    // The sign is tested before the cast, as a negative count would become a huge unsigned number
    // and raise the alarm. The variable is read after the rejected notes are counted, so this
    // refund's own rejects are included.
    if (GetVariable("CURRENT_TRASH_BILLS", &trash) == INTA_RESULT_OK && trash >= 0 &&
        static_cast<std::uint32_t>(trash) >= m_Settings.bdMaxTrash && !GetAlarmState(kTrashBoxFull)) {
        SetAlarm(kTrashBoxFull);
    }

    for (int i = 0; i < 2; ++i) {
        if (!cassettes[i]) continue;
        // Rejected notes have left the cassette as well: 100 notes with 3 delivered and 1 rejected
        // leave 96. A count that would fall below zero is stored as 0.
        std::int32_t left = cassettes[i]->GetNbItem() - (delivered[i] + rejected[i]);
        if (left < 0) {
            Log(kName, platform::Format("Cassette %d counted %d notes: kept at 0", i + 1, left), __FILE__, __LINE__);
            left = 0;
        }
        cassettes[i]->SetNbItem(left, false);
    }
    // A separate pass, so both counts are stored before either cassette's alarms are worked out
    // from them.
    for (int i = 0; i < 2; ++i) {
        if (cassettes[i]) cassettes[i]->UpdateAlarms();
    }
    // Comes after the new counts and alarms, so it works on the state this refund leaves behind.
    IsBillRefundIsPossible();
    // A short delivery marks only the cassette concerned: 3 asked and 2 delivered raises its
    // alarm. It follows UpdateAlarms, so this alarm is the method's last word on the cassette.
    for (int i = 0; i < 2; ++i) {
        if (cassettes[i] && static_cast<std::int32_t>(notes[i]) > delivered[i]) cassettes[i]->RaiseAlarm(kOutOfService);
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

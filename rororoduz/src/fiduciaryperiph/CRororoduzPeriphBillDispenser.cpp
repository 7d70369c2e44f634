// The peripheral's side of the bill dispenser: its box events become box
// insertions and extractions, denomination alarms and events for the host; its
// error codes go to the host as event 3501; its maintenance commands (a
// one-note test dispense, a reset, the version, a firmware download) and the
// cassette geometry reload when a box is put into service.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Turns what the bill dispenser reports into box state, alarms, counters and host events. Box
// events enter OnBNDispenserResp, which sets the position's sensor and hands accepted boxes to
// TreatHopperState. Commands run as lambdas through m_pNotes->DispenserCommand, whose outcome
// tells a missing answer from a negative one. LoadBillHopperConfig and the reset share
// TakeInitAnswer, while the test dispense books its counts through CountRejectedNotes and
// CountDownCassettes. Alarms must be updated before ClearF56ErrorCode is called, because it sends
// nothing while a blocking alarm is still set.
constexpr std::uint32_t kBillDispenserDevice = 3;
constexpr std::int32_t kTrashBoxPosition = 9;

// Indexed by the numeric value of the event, so the names must stand in the order of the
// enumerators.
constexpr const char* kEventNames[] = {
    "E_BND_EVENT_INSERTION_HOPPER0",  "E_BND_EVENT_INSERTION_HOPPER1",  "E_BND_EVENT_EXTRACTION_HOPPER0",
    "E_BND_EVENT_EXTRACTION_HOPPER1", "E_BND_EVENT_INSERTION_TRASHBOX", "E_BND_EVENT_EXTRACTION_TRASHBOX",
    "E_BND_EVENT_FIRMWARE_DOWNLAOD",
};
// Indexed by cassette, 0 or 1. The alarm is also the memory of a wrong cassette: insertion sets
// it, and extraction reads it to know that the box leaving was not accepted.
constexpr const char* kDenominationAlarms[2] = {"ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1",
                                                "ALARM_BILL_DISPENSE_NOTE_DENOMINATION_2"};
// Indexed by cassette. A test dispense that rejects notes sets the alarm, and taking the cassette
// out clears it.
constexpr const char* kRejectAlarms[2] = {"ALARM_BILL_DISPENSE_REJECT_NOTE_1", "ALARM_BILL_DISPENSE_REJECT_NOTE_2"};

// Cassette 1 is box position 6, cassette 2 position 7.
constexpr std::int32_t CassettePosition(int cassette) { return 6 + cassette; }

}  // namespace

// ---- Entry points ----

std::uint32_t CRororoduzPeriph::BillDisp_Maint_Dispense(std::uint32_t cassette) {
    return PassAcceptorCommand(__func__, cash::CMD_BILLDISP_DISPENSE, &cassette);
}

std::uint32_t CRororoduzPeriph::BillDisp_Maint_Reset() {
    return PassAcceptorCommand(__func__, cash::CMD_BILLDISP_RESET, nullptr);
}

std::uint32_t CRororoduzPeriph::BillDisp_GetVersion() {
    return PassAcceptorCommand(__func__, cash::CMD_BILLDISP_VERSION, nullptr);
}

const std::uint8_t* CRororoduzPeriph::GetVersionAllBna() { return m_VersionData.bna; }

// Always 1, the contract's answer; a refused request is only traced (the driver
// traces why), and no progress event follows it.
std::uint32_t CRororoduzPeriph::SendFirmwareDownload(const void* request) {
    Log(__func__, "Begin", __FILE__, __LINE__);
    bool accepted = false;
    // The null test comes first because the request is later cast to bytes and passed on without a
    // length.
    if (!m_pNotes->HasDispenser() || !request) {
        Log(__func__, "No bill dispenser or no request", __FILE__, __LINE__);
    } else if (!IsRororoduzAutomatonIdle()) {
        Log(__func__, "Refused: a payment runs", __FILE__, __LINE__);
    } else {
        accepted = m_pNotes->StartFirmwareDownload(static_cast<const std::uint8_t*>(request));
        Log(__func__, accepted ? "Download requested" : "Download refused", __FILE__, __LINE__);
    }
    Log(__func__, "End", __FILE__, __LINE__);
    return 1;
}

// ---- Driver events ----

void CRororoduzPeriph::OnBNDispenserResp(EBNDispenserEvent event) {
    constexpr const char* kFunction = "OnBNDispenserResp";
    // The bound keeps an event value past the table from being used as an index. Such a value
    // matches no case of the switch either, so it has no effect.
    if (event < std::size(kEventNames)) Log(kFunction, kEventNames[event], __FILE__, __LINE__);
    // A null id means that no identifier is given, which differs from a pointer to 0. Sensor 0
    // stands for a box in place and 1 for a box taken out.
    const auto setSensor = [this](std::int32_t position, std::uint8_t sensor, const std::uint32_t* id) {
        m_pDioBoard->UpdateBoxSensor(position, sensor, id ? std::optional<std::uint32_t>(*id) : std::nullopt);
    };
    switch (event) {
        case E_BND_EVENT_INSERTION_HOPPER0:
        case E_BND_EVENT_INSERTION_HOPPER1: {
            const int cassette = event == E_BND_EVENT_INSERTION_HOPPER0 ? 0 : 1;
            const std::int32_t position = CassettePosition(cassette);
            // The sensor is reported before the cassette is checked, so the position shows a box
            // even when there is no dispenser or the cassette is refused. The identifier follows
            // once the denominations match.
            setSensor(position, 0, nullptr);
            if (!m_pNotes->HasDispenser()) return;
            F56CommandResult result;
            m_pNotes->GetCommandResult(&result);
            std::uint8_t configured[4] = {};
            m_pNotes->GetCassetteDenominations(cassette, &configured[0], &configured[1], &configured[2],
                                               &configured[3]);
            const F56CassetteStatus& status = cassette == 0 ? result.status1 : result.status2;
            const std::uint8_t reported[4] = {status.denominationA, status.denominationB, status.denominationC,
                                              status.denominationD};
            // All four denominations must agree, each in its own place: 1, 2, 3, 4 against 1, 2,
            // 4, 3 is a mismatch.
            if (std::equal(std::begin(reported), std::end(reported), std::begin(configured))) {
                const std::uint32_t id = GetInsertedHopperID(position, true);
                setSensor(position, 0, &id);
                // The final 0 is the sensor state "in place", so TreatHopperState takes this as an
                // insertion, provided the box was marked extracted until now.
                TreatHopperState(m_Boxes.BNDispenser(cassette), id, 0);
            } else {
                // A wrong cassette does not reach TreatHopperState, so the box object keeps its
                // state and no insertion is started for it. The alarm set here steers the later
                // extraction.
                SetAlarm(kDenominationAlarms[cassette]);
                RaiseAutoEvent(cash::EVT_F56_HOPPER_REMOVED,
                               cassette == 0 ? cash::CMD_F56_HOPPER1 : cash::CMD_F56_HOPPER2, nullptr, 0);
            }
            return;
        }
        case E_BND_EVENT_EXTRACTION_HOPPER0:
        case E_BND_EVENT_EXTRACTION_HOPPER1: {
            const int cassette = event == E_BND_EVENT_EXTRACTION_HOPPER0 ? 0 : 1;
            const std::int32_t position = CassettePosition(cassette);
            setSensor(position, 1, nullptr);
            // Without the alarm, the cassette that leaves is the accepted one and its box is
            // extracted. With it, the cassette was refused at insertion, so there is no box to
            // extract: the alarm is cleared and the host is told.
            if (!GetAlarmState(kDenominationAlarms[cassette])) {
                const std::uint32_t none = 0;
                // The address of a zero is passed on purpose: it states identifier 0, where a null
                // pointer would give none.
                setSensor(position, 1, &none);
                TreatHopperState(m_Boxes.BNDispenser(cassette), 0, 1);
            } else {
                Log(kFunction, "Remove Wrong Box", __FILE__, __LINE__);
                ClearAlarm(kDenominationAlarms[cassette]);
                RaiseAutoEvent(cash::EVT_F56_HOPPER_REMOVED, cash::CMD_F56_HOPPER_REMOVE, nullptr, 0);
            }
            // Runs for an accepted and a wrong cassette alike, since the reject alarm does not
            // depend on the denomination check.
            if (QueryAlarmState(kRejectAlarms[cassette]) && m_pDMAlarm) {
                m_pDMAlarm->ClearAlarm(m_PackageName, m_ComponentName, kRejectAlarms[cassette]);
            }
            return;
        }
        case E_BND_EVENT_INSERTION_TRASHBOX: {
            // The trash box has no denominations to compare, so its tag is read at once. The
            // sensor is still reported first, because the read may take several attempts.
            setSensor(kTrashBoxPosition, 0, nullptr);
            const std::uint32_t id = GetInsertedHopperID(kTrashBoxPosition, true);
            setSensor(kTrashBoxPosition, 0, &id);
            TreatHopperState(m_Boxes.BillTrash(), id, 0);
            // These three counts describe the trash box now in place and restart with it. The
            // TOTAL_ variables raised in CountRejectedNotes are left alone and run on across
            // boxes.
            for (const char* name : {"CURRENT_TRASH_BILLS", "TRASH_BILLS_0", "TRASH_BILLS_1"}) SetVariable(name, 0);
            return;
        }
        case E_BND_EVENT_EXTRACTION_TRASHBOX: {
            const std::uint32_t none = 0;
            setSensor(kTrashBoxPosition, 1, &none);
            TreatHopperState(m_Boxes.BillTrash(), 0, 1);
            // The full alarm goes before the refund check, so that the check runs on the new
            // state.
            if (GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL")) ClearAlarm("ALARM_BNDISPENSER_TRASHBOXFULL");
            IsBillRefundIsPossible();
            return;
        }
        case E_BND_EVENT_FIRMWARE_DOWNLAOD: {
            // Without a dispenser the host still gets the report, with progress 0.
            const std::int32_t progress = m_pNotes->HasDispenser() ? m_pNotes->GetDownloadProgress() : 0;
            RaiseAutoEvent(cash::EVT_FIRMWARE_REPORT, cash::CMD_FIRMWARE_DOWNLOAD, &progress, sizeof progress);
            return;
        }
    }
}

bool CRororoduzPeriph::IsBNDispenserConnected() {
    constexpr const char* kFunction = "IsBNDispenserConnected";
    // The answer comes from the alarm state alone; no command is sent to the device.
    if (GetAlarmState("ALARM_BNDISPENSER_DISCONNECTED")) {
        Log(kFunction, "BN dispenser is disconnected", __FILE__, __LINE__);
        return false;
    }
    Log(kFunction, "BN dispenser is connected", __FILE__, __LINE__);
    return true;
}

// ---- Init of the cassettes ----

// The init outcome's effect on ALARM_BNDISPENSER_INIT_FAIL and the error code; true when positive.
static bool TakeInitAnswer(CRororoduzPeriph& periph, const F56CommandOutcome& outcome) {
    if (outcome.IsOk()) {
        // The alarm must be cleared before ClearF56ErrorCode, which returns without an event while
        // ALARM_BNDISPENSER_INIT_FAIL is set. The refund check runs just when the alarm changes.
        if (periph.GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL")) {
            periph.ClearAlarm("ALARM_BNDISPENSER_INIT_FAIL");
            periph.IsBillRefundIsPossible();
        }
        periph.ClearF56ErrorCode();
        return true;
    }
    if (!periph.GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL")) {
        periph.SetAlarm("ALARM_BNDISPENSER_INIT_FAIL");
        periph.IsBillRefundIsPossible();
    }
    // Without an answer there is no error code to pass on, so the alarm is the sole sign of the
    // failure.
    if (outcome.answer) periph.RaiseF56ErrorCode(*outcome.answer);
    return false;
}

void CRororoduzPeriph::LoadBillHopperConfig() {
    constexpr const char* kFunction = "LoadBillHopperConfig";
    if (!m_pNotes->HasDispenser()) return;
    Log(kFunction, "Begin", __FILE__, __LINE__);
    // A cassette counts as in service when its box exists and is not extracted. The two flags tell
    // ReadBillHopperCassettes which cassettes are concerned.
    const auto inService = [](const CHopperFidiciary* box) { return box && !box->IsExtracted(); };
    const CassetteInitRecord cassettes =
        ReadBillHopperCassettes(inService(m_Boxes.BNDispenser(0)), inService(m_Boxes.BNDispenser(1)));
    (void)TakeInitAnswer(
        *this, m_pNotes->DispenserCommand([&](IBNA_F56& f56) { return f56.SendInitWithCassettes(&cassettes); }));
    Log(kFunction, "End", __FILE__, __LINE__);
}

std::uint32_t CRororoduzPeriph::TreatBillDisp_Maint_Reset() {
    constexpr const char* kFunction = "TreatBillDisp_Maint_Reset";
    Log(kFunction, "Begin", __FILE__, __LINE__);
    if (!m_pNotes->HasDispenser()) {
        CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_BILLDISP_RESET, nullptr, 0);
        Log(kFunction, "End", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    // The cassettes present as the last answer saw them.
    F56CommandResult last;
    m_pNotes->GetCommandResult(&last);
    // With both cassettes present the plain init is sent and the empty record stays unused.
    // Otherwise the init carries a record: with cassette 1 present and cassette 2 absent, it is
    // read with true and false.
    const bool both = last.status1.present != 0 && last.status2.present != 0;
    const CassetteInitRecord cassettes =
        both ? CassetteInitRecord{} : ReadBillHopperCassettes(last.status1.present != 0, last.status2.present != 0);
    const F56CommandOutcome init = m_pNotes->DispenserCommand(
        [&](IBNA_F56& f56) { return both ? f56.SendInit() : f56.SendInitWithCassettes(&cassettes); });
    // Any answer, even a negative one, lifts the out-of-service alarm of both boxes; without an
    // answer the alarms stay. This has to precede TakeInitAnswer, whose ClearF56ErrorCode is held
    // back by these same alarms.
    if (init.answer) {
        for (CHopperFidiciary* box : m_Boxes.BNDispensers()) {
            if (box) box->ClearAlarm("ALARM_OUTOFSERVICE");
        }
        IsBillRefundIsPossible();
    }
    const bool positive = TakeInitAnswer(*this, init);
    CStaticCommonBase::RaiseReturnEvent(positive ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED,
                                        cash::CMD_BILLDISP_RESET, nullptr, 0);
    Log(kFunction, "End", __FILE__, __LINE__);
    return positive ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
}

// ---- Test dispense ----

std::uint32_t CRororoduzPeriph::TreatBillDisp_Maint_Dispense(std::uint32_t cassette) {
    constexpr const char* kFunction = "TreatBillDisp_Maint_Dispense";
    Log(kFunction, "Begin", __FILE__, __LINE__);
    // One note is asked from one cassette: 0 gives {1, 0}, and any other value gives {0, 1}.
    const int wanted[2] = {cassette == 0 ? 1 : 0, cassette == 0 ? 0 : 1};
    // Raises the failure event and yields the matching return code, so each failing path must call
    // it once and return its result.
    const auto fail = [&] {
        CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_BILLDISP_DISPENSE, nullptr, 0);
        Log(kFunction, "End", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    };
    if (!m_pNotes->HasDispenser()) return fail();
    const F56CommandOutcome counted = m_pNotes->DispenserCommand([&](IBNA_F56& f56) {
        return f56.SendBillCount(wanted[0], wanted[1], m_Settings.retryBillDispense, m_Settings.retryBillDispense,
                                 m_Settings.f56PickRetry, m_Settings.f56PickRetry);
    });
    // Without an answer no counts are known, so the cassettes, trash counters and alarms stay
    // untouched.
    if (!counted.answer) return fail();
    const F56CommandResult count = *counted.answer;
    // The counts are taken from a negative answer too, because notes may have moved before the
    // dispenser failed. They are booked below whatever the outcome.
    const int dispensed[2] = {count.dispensed1, count.dispensed2};
    const int rejected[2] = {count.rejected1, count.rejected2};
    const auto boxes = m_Boxes.BNDispensers();

    bool failed = false;
    std::uint32_t amount = 0;
    // The notes are ejected after a positive count and not otherwise. The amount is worked out
    // when both commands succeeded; in the other cases it stays 0 and the dispense is marked
    // failed.
    if (!counted.IsOk()) {
        failed = true;
        Log(kFunction, "TreatBillDisp_Maint_Dispense - SendBillCount FAILURE!!", __FILE__, __LINE__);
    } else if (const F56CommandOutcome eject =
                   m_pNotes->DispenserCommand([](IBNA_F56& f56) { return f56.SendEjectBack(); });
               !eject.answer) {
        // The notes may still lie in the pool: not a success.
        failed = true;
        Log(kFunction, "TreatBillDisp_Maint_Dispense - SendEjectBack not answered", __FILE__, __LINE__);
    } else {
        if (!eject.IsOk()) {
            failed = true;
            Log(kFunction, "TreatBillDisp_Maint_Dispense - SendEjectBack FAILURE!!", __FILE__, __LINE__);
        } else {
            for (int i = 0; i < 2; ++i) {
                // A missing box gives type -1 and adds nothing. Note values come from the
                // recycler, so without one the amount stays 0. With {1, 0} dispensed and a note
                // value of 500, the amount is 500.
                const std::int32_t type = boxes[i] ? boxes[i]->GetItemType() : -1;
                if (m_pNotes->HasRecycler() && type >= 0)
                    amount += static_cast<std::uint32_t>(dispensed[i]) * m_pNotes->GetNoteValue(type);
            }
            Log(kFunction, platform::Format("RefundAmount[%d]", amount), __FILE__, __LINE__);
            Log(kFunction, platform::Format("NB_1[%d] NB_2[%d]", dispensed[0], dispensed[1]), __FILE__, __LINE__);
        }
    }

    // Booking comes before the failure exit further down, so that the counts follow the notes even
    // when the eject failed.
    CountRejectedNotes(rejected, true);
    CountDownCassettes(dispensed, rejected, kFunction, __FILE__, __LINE__);
    IsBillRefundIsPossible();
    for (int i = 0; i < 2; ++i) {
        if (!boxes[i]) continue;
        // A cassette that gave fewer notes than asked, such as 0 for 1, goes out of service.
        // ClearF56ErrorCode comes after the alarm is lifted and still sends nothing if the other
        // cassette has its alarm set.
        if (wanted[i] > dispensed[i]) {
            boxes[i]->RaiseAlarm("ALARM_OUTOFSERVICE");
        } else {
            boxes[i]->ClearAlarm("ALARM_OUTOFSERVICE");
            ClearF56ErrorCode();
        }
    }
    for (int i = 0; i < 2; ++i) {
        // The alarm is raised once and not repeated while it is already set.
        if (rejected[i] > 0 && !QueryAlarmState(kRejectAlarms[i]) && m_pDMAlarm) {
            m_pDMAlarm->SetAlarm(m_PackageName, m_ComponentName, kRejectAlarms[i]);
        }
    }
    // Checked a second time because the cassette alarms have changed since the first check.
    IsBillRefundIsPossible();
    if (failed) return fail();

    cash::RororoduzTestDispense record;
    record.amount = amount;
    record.notesCassette1 = static_cast<std::uint32_t>(dispensed[0]);
    record.notesCassette2 = static_cast<std::uint32_t>(dispensed[1]);
    // A missing box is reported to the host as type 0, unlike the -1 used for the amount above.
    record.itemTypeCassette1 = static_cast<std::uint32_t>(boxes[0] ? boxes[0]->GetItemType() : 0);
    record.itemTypeCassette2 = static_cast<std::uint32_t>(boxes[1] ? boxes[1]->GetItemType() : 0);
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_BILLDISP_DISPENSE, &record, sizeof record);
    Log(kFunction, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// ---- Cassette counts after a bill count ----

void CRororoduzPeriph::CountRejectedNotes(const std::int32_t (&rejected)[2], bool skipZero) {
    const auto cassettes = m_Boxes.BNDispensers();
    std::int32_t value[2] = {};
    // A missing cassette gets value 0, so its rejects count as notes but add no money.
    for (int i = 0; i < 2; ++i) value[i] = cassettes[i] ? cassettes[i]->GetCoinValue() : 0;
    // Saved together.
    std::vector<VariableDelta> deltas;
    // With skipZero, unchanged variables are left out of the update; without it all six are
    // listed, even with a delta of 0.
    const auto add = [&](const char* name, std::int32_t delta) {
        if (delta != 0 || !skipZero) deltas.push_back({name, delta});
    };
    // Rejects {2, 1} with values {500, 1000} add 2 and 1 to the note counts, 2000 to the total
    // value, 3 to the current count, and 1000 to each cassette's value.
    add("TRASH_BILLS_0", rejected[0]);
    add("TRASH_BILLS_1", rejected[1]);
    add("TOTAL_TRASH_BILLS", rejected[0] * value[0] + rejected[1] * value[1]);
    add("CURRENT_TRASH_BILLS", rejected[0] + rejected[1]);
    add("TOTAL_TRASH_BILLS_0_VALUE", rejected[0] * value[0]);
    add("TOTAL_TRASH_BILLS_1_VALUE", rejected[1] * value[1]);
    IncrementVariables(deltas);
}

void CRororoduzPeriph::CountDownCassettes(const std::int32_t (&dispensed)[2], const std::int32_t (&rejected)[2],
                                          const char* function, const char* sourceFile, std::int32_t sourceLine) {
    const auto cassettes = m_Boxes.BNDispensers();
    for (int i = 0; i < 2; ++i) {
        if (!cassettes[i]) continue;
        // Rejected notes have left the cassette as well, so both counts are taken off: 10 notes
        // with 3 dispensed and 1 rejected leave 6. Starting from 2 notes the result is -2, which
        // is traced and stored as 0.
        std::int32_t left = cassettes[i]->GetNbItem() - (dispensed[i] + rejected[i]);
        if (left < 0) {
            Log(function, platform::Format("Cassette %d counted %d notes: kept at 0", i + 1, left), sourceFile,
                sourceLine);
            left = 0;
        }
        cassettes[i]->SetNbItem(left, false);
        // Comes after SetNbItem so that the alarms are judged on the new count.
        cassettes[i]->UpdateAlarms();
    }
}

// ---- Version and error codes ----

std::uint32_t CRororoduzPeriph::TreatBillDisp_GetVersion() {
    // Zero-filled and copied up to 15 characters, so the text always ends with a zero; a version
    // of 20 characters is cut to its first 15. Without a dispenser the host gets an empty text and
    // still a completion OK.
    char text[16] = {};
    if (m_pNotes->HasDispenser()) {
        const std::string version = m_pNotes->GetDispenserVersion();
        std::memcpy(text, version.data(), std::min(version.size(), sizeof text - 1));
    }
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_BILLDISP_VERSION, text, sizeof text);
    return INTA_RESULT_OK;
}

void CRororoduzPeriph::RaiseF56ErrorCode(F56CommandResult result) {
    constexpr const char* kFunction = "RaiseF56ErrorCode";
    Log(kFunction,
        platform::Format("F56Event[%d]CmdResult[%d]ErrorList[%d]Error[%02X][%02X]", result.kind, result.positive,
                         result.errorCode, result.errorCodeHigh, result.errorCodeLow),
        __FILE__, __LINE__);
    // A positive result is traced and raises no event, so callers may pass any answer.
    if (result.positive != 0) {
        Log(kFunction, "No Error", __FILE__, __LINE__);
        return;
    }
    cash::RororoduzDeviceError record;
    record.device = kBillDispenserDevice;
    record.raised = 1;
    // The two code bytes become four hex digits: 0x0A and 0x03 give "0A03". When the dispenser did
    // not answer there is no code, and the text is not filled in.
    if (result.errorCode != F56_ERROR_NO_ANSWER) {
        const std::string text = platform::Format("%02X%02X", result.errorCodeHigh, result.errorCodeLow);
        std::memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text - 1));
    }
    RaiseAutoEvent(cash::EVT_DEVICE_ERROR, cash::CMD_DEVICE_ERROR, &record, sizeof record);
}

void CRororoduzPeriph::ClearF56ErrorCode() {
    const auto outOfService = [](CHopperFidiciary* box) { return box && box->IsAlarmSet("ALARM_OUTOFSERVICE"); };
    // Both cassettes and the init share one device error at the host, so it is not withdrawn while
    // any of the three alarms is still set.
    if (outOfService(m_Boxes.BNDispenser(0)) || outOfService(m_Boxes.BNDispenser(1)) ||
        GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL")) {
        Log("ClearF56ErrorCode", "Alarm still There", __FILE__, __LINE__);
        return;
    }
    // Same event as in RaiseF56ErrorCode, but raised and text are left as the record initialises
    // them.
    cash::RororoduzDeviceError record;
    record.device = kBillDispenserDevice;
    RaiseAutoEvent(cash::EVT_DEVICE_ERROR, cash::CMD_DEVICE_ERROR, &record, sizeof record);
}

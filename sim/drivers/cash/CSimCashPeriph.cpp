/*
 * Plays the master peripheral of the cash library. Methods log their call through Call or a helper
 * built around it and return its result, where the value passed after the name is the answer as
 * long as no script sets another. Longer commands are queued and raise their events when the work
 * runs; simple ones answer within the call. Payment commands work on m_payment, while versions,
 * doors and scripted answers come from m_state. InsertMoney and MoveDoor are the way in for
 * simulated money and door sensors, and raise the matching events.
 */
#include "sim/drivers/cash/CSimCashPeriph.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadBuilder.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"

using namespace cash;

namespace {

// Fills the rest of the target with zeros and cuts a source that is too long: 3 bytes into an
// array of 8 leave 5 zeros. A source that fills the array has no zero after it.
template <std::size_t N>
void CopyInto(std::uint8_t (&target)[N], const std::vector<std::uint8_t>& source) {
    std::memset(target, 0, N);
    std::memcpy(target, source.data(), std::min(N, source.size()));
}
}  // namespace

CSimCashPeriph::CSimCashPeriph(CSimCashState& state, CSimCashThreads& threads, std::string component)
    : CSimCashPeripheral(state, std::move(component), cash::kPeripheralTypes, true), m_threads(threads) {
    // Done here so that the GetVersionAll methods have contents before the first
    // SendGetVersionAll.
    StoreVersions();
}

// The event type is looked up when the work runs, not when it is queued, so a completion set while
// commands are held still takes effect. A type of 0 raises nothing, which leaves the host waiting.
void CSimCashPeriph::Complete(const char* name, std::uint32_t command) {
    const std::uint32_t eventType = m_state.Completion(name);
    if (eventType != 0) RaiseReturn(command, eventType);
}

// Now raises the event before the caller returns, Later hands it to the event worker, and any
// other value sends no event.
void CSimCashPeriph::Answer(ESimAnswer how, std::uint32_t command, std::uint32_t event,
                            std::vector<std::uint8_t> data) {
    if (how == ESimAnswer::Now) {
        RaiseAuto(command, event, data.data(), static_cast<std::uint32_t>(data.size()));
    } else if (how == ESimAnswer::Later) {
        // The lambda owns the data, because the caller's vector is gone by the time it runs.
        m_threads.Events().Post([this, command, event, data = std::move(data)] {
            RaiseAuto(command, event, data.data(), static_cast<std::uint32_t>(data.size()));
        });
    }
}

// Copies the version texts from the settings into member arrays. Later changes to the settings
// don't show until this runs again.
void CSimCashPeriph::StoreVersions() {
    const CSimCashState::Settings settings = m_state.GetSettings();
    CopyInto(m_chsVersion, settings.chsVersion);
    CopyInto(m_bnaVersion, settings.bnaVersion);
    CopyInto(m_billDispenserVersion, settings.billDispenserVersion);
}

// In the commands below the string is the operation name that scripts and completions refer to,
// and the CMD code is what the event carries. The two need not match: BNA_Maint_CashInRollback is
// reported under CMD_BNA_RETURN.
std::uint32_t CSimCashPeriph::BNA_Maint_Reset() { return Queued("BNA_Maint_Reset", CMD_BNA_RESET); }
std::uint32_t CSimCashPeriph::BNA_Maint_CashInStart() { return Queued("BNA_Maint_CashInStart", CMD_BNA_CASHIN_START); }
std::uint32_t CSimCashPeriph::BNA_Maint_CashInEnd() { return Queued("BNA_Maint_CashInEnd", CMD_BNA_CASHIN_END); }
std::uint32_t CSimCashPeriph::BNA_Maint_CashIn() { return Queued("BNA_Maint_CashIn", CMD_BNA_CASHIN); }
std::uint32_t CSimCashPeriph::BNA_Maint_Cancel() { return Queued("BNA_Maint_Cancel", CMD_BNA_CANCEL); }
std::uint32_t CSimCashPeriph::BNA_Maint_Retract() { return Queued("BNA_Maint_Retract", CMD_BNA_RETRACT); }
std::uint32_t CSimCashPeriph::BNA_Maint_CashInRollback() { return Queued("BNA_Maint_CashInRollback", CMD_BNA_RETURN); }
// Only logged and answered; no event follows, as with the other methods that use Call alone.
std::uint32_t CSimCashPeriph::BNA_Initializing() { return Call("BNA_Initializing", 0); }
std::uint32_t CSimCashPeriph::BNA_GetVersion() { return AtOnce("BNA_GetVersion", CMD_BNA_VERSION); }
std::uint32_t CSimCashPeriph::BillDisp_Maint_Dispense(std::uint32_t amount) {
    return Queued("BillDisp_Maint_Dispense", CMD_BILLDISP_DISPENSE, amount);
}
std::uint32_t CSimCashPeriph::BillDisp_Maint_Reset() { return Queued("BillDisp_Maint_Reset", CMD_BILLDISP_RESET); }
std::uint32_t CSimCashPeriph::BillDisp_GetVersion() { return AtOnce("BillDisp_GetVersion", CMD_BILLDISP_VERSION); }
std::uint32_t CSimCashPeriph::DIO_GetVersion() { return AtOnce("DIO_GetVersion", CMD_DIO_VERSION); }
std::uint32_t CSimCashPeriph::TagController_GetVersion() {
    return AtOnce("TagController_GetVersion", CMD_TAG_CONTROLLER_VERSION);
}
std::uint32_t CSimCashPeriph::Initialization() { return Call("Initialization", 0); }
std::uint32_t CSimCashPeriph::AcceptExtraction() { return Call("AcceptExtraction", 0); }
// Only the amount takes part in the work. The timeout and mode are passed along with the call, and
// no timer is started here.
std::uint32_t CSimCashPeriph::AcceptPayment(std::uint32_t amount, std::uint32_t timeoutSeconds, std::uint32_t mode) {
    return QueuedWork(
        "AcceptPayment",
        [this, amount] {
            // Opened before the events go out, so that money inserted in response to them finds a
            // payment that accepts it.
            m_payment.Start(amount);
            Complete("AcceptPayment", CMD_ACCEPT_PAYMENT);
            RaiseAuto(CMD_ACCEPT_PAYMENT, EVT_PAYMENT_STARTED);
        },
        amount, timeoutSeconds, mode);
}
std::uint32_t CSimCashPeriph::QrCodePaymentDone(std::uint32_t amount) { return Call("QrCodePaymentDone", 0, amount); }
std::uint32_t CSimCashPeriph::DenyExtraction() { return Call("DenyExtraction", 0); }
std::uint32_t CSimCashPeriph::DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) {
    const std::uint32_t result = AtOnce("DenyPayment", CMD_DENY_PAYMENT, amount, timeoutSeconds);
    // Only an accepted call stops the payment; after a scripted refusal it goes on taking money.
    // What was inserted stays for Encash or PayBack.
    if (result == 0) m_payment.Deny();
    return result;
}
std::uint32_t CSimCashPeriph::Encash() {
    return QueuedWork("Encash", [this] {
        // Empties the payment and returns its sum, so a second Encash without new money reports 0.
        const std::uint32_t kept = m_payment.Encash();
        // The amount is sent before the completion, the reverse of AcceptPayment, where the
        // completion comes first.
        RaiseAuto(CMD_ENCASH, EVT_ENCASHED, &kept, sizeof(kept));
        Complete("Encash", CMD_ENCASH);
    });
}
std::uint32_t CSimCashPeriph::PayBack() {
    return QueuedWork("PayBack", [this] {
        // Lists the items inserted since the payment started. Without any, the report still goes
        // out with sums of 0 and an empty list.
        const std::vector<std::uint8_t> report = m_payment.PayBack();
        RaiseAuto(CMD_PAYBACK, EVT_PAYBACK_REPORT, report.data(), static_cast<std::uint32_t>(report.size()));
        Complete("PayBack", CMD_PAYBACK);
    });
}
std::uint32_t CSimCashPeriph::Refund(std::uint32_t amount) {
    return QueuedWork(
        "Refund",
        [this, amount] {
            // The setting is read when the work runs, so a change made while the command waits
            // counts. The running payment isn't touched.
            const auto report = CSimCashPayment::Refund(amount, m_state.GetSettings().refundPossible);
            RaiseAuto(CMD_REFUND, EVT_REFUND_REPORT, report.data(), static_cast<std::uint32_t>(report.size()));
            Complete("Refund", CMD_REFUND);
        },
        amount);
}

// Returns false and raises nothing while no payment accepts money.
bool CSimCashPeriph::InsertMoney(cash::EMoneyKind kind, std::uint32_t value) {
    // The refund setting also serves as the report's statement on whether change is possible.
    const auto insertion = m_payment.Insert(kind, value, m_state.GetSettings().refundPossible);
    if (!insertion) return false;
    RaiseAuto(CMD_ACCEPT_PAYMENT, EVT_MONEY_INSERTED, &insertion->record, sizeof(insertion->record));
    // Only the item that reaches the price carries a report. At a price of 200, the first coin of
    // 100 raises one event and the second raises two, the insertion before the end.
    if (insertion->report) {
        RaiseAuto(CMD_ACCEPT_PAYMENT, EVT_TRANSACTION_END, insertion->report->data(),
                  static_cast<std::uint32_t>(insertion->report->size()));
    }
    return true;
}

bool CSimCashPeriph::MoveDoor(std::uint32_t door, std::uint32_t event) {
    // The range test relies on the four door events having consecutive codes from opened to
    // locked.
    if (door >= RororoduzDoorsStatus::kDoors || event < EVT_DOOR_OPENED || event > EVT_DOOR_LOCKED) return false;
    // Reading, changing and storing the doors happen within one Change, so the other doors keep
    // their state.
    m_state.Change([&](CSimCashState::Settings& s) {
        RororoduzDoorsStatus doors;
        // Copies no more than both sides hold; stored data that is shorter leaves the remaining
        // fields as they were constructed.
        std::memcpy(&doors, s.doorsData.data(), std::min(sizeof(doors), s.doorsData.size()));
        RororoduzDoorEntry& entry = doors.doors[door];
        // Open and locked are separate flags: opening a door doesn't unlock it, and unlocking
        // doesn't open it.
        if (event == EVT_DOOR_OPENED || event == EVT_DOOR_CLOSED) entry.open = event == EVT_DOOR_OPENED ? 1 : 0;
        if (event == EVT_DOOR_UNLOCKED || event == EVT_DOOR_LOCKED) entry.locked = event == EVT_DOOR_LOCKED ? 1 : 0;
        // The count grows to cover the door and never shrinks: moving door 2 when 1 is listed
        // makes it 3.
        doors.count = std::max<std::uint32_t>(doors.count, door + 1);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&doors);
        s.doorsData.assign(bytes, bytes + sizeof(doors));
    });
    // Raised after the change, so a host that asks for the doors on this event gets the new
    // position.
    RaiseAuto(CMD_DOOR_SENSOR, event, &door, sizeof(door));
    return true;
}
std::uint32_t CSimCashPeriph::SuperviseHoppers(bool on) { return Queued("SuperviseHoppers", CMD_SUPERVISE, on); }
std::uint32_t CSimCashPeriph::ResetMaintenanceCounters(std::string counterName) {
    return AtOnce("ResetMaintenanceCounters", CMD_RESET_MAINTENANCE_COUNTERS, counterName);
}

std::uint32_t CSimCashPeriph::GetElementState() {
    const std::uint32_t result = Call("GetElementState", 0);
    if (result == 0) {
        const CSimCashState::Settings settings = m_state.GetSettings();
        // Whether and when the state is sent depends on the settings. No return event is raised
        // here, so with neither Now nor Later the host gets only the result.
        Answer(settings.elementStateAnswer, CMD_ELEMENT_STATE, EVT_ELEMENT_STATE, settings.elementStateData);
    }
    return result;
}

std::uint32_t CSimCashPeriph::SetMaintenanceMode(bool on) {
    const std::uint32_t result = Call("SetMaintenanceMode", 0, on);
    if (result == 0) {
        // Kept only when the call is accepted; SendIntrusionState reports this flag.
        m_maintenanceMode = on;
        // Raised with a fixed success type, so a completion set for this operation has no
        // influence on it.
        RaiseReturn(CMD_BOX_MAINTENANCE_MODE, INTA_EVENT_SUCCESS);
    }
    return result;
}

void CSimCashPeriph::ClearAlarmRefundFailed() { Call("ClearAlarmRefundFailed", 0); }

std::uint32_t CSimCashPeriph::IsMoneyReturnPossible(std::uint32_t amount, bool* possible) {
    const std::uint32_t result = Call("IsMoneyReturnPossible", 0, amount);
    // On a failed call the caller's variable keeps its old value.
    if (result == 0 && possible != nullptr) *possible = m_state.GetSettings().refundPossible;
    return result;
}

std::uint32_t CSimCashPeriph::updateGlobalAmountCounter() { return Call("updateGlobalAmountCounter", 0); }
std::uint32_t CSimCashPeriph::CountCoinDrums() { return Queued("CountCoinDrums", CMD_COUNT_COIN_DRUMS); }
std::uint32_t CSimCashPeriph::DrumsFilling() { return Queued("DrumsFilling", CMD_DRUMS_FILLING); }
std::uint32_t CSimCashPeriph::StopDrumsFilling() { return Queued("StopDrumsFilling", CMD_STOP_DRUMS_FILLING); }
std::uint32_t CSimCashPeriph::ReservedOperation(std::uint32_t value) { return Call("ReservedOperation", 0, value); }
std::uint32_t CSimCashPeriph::GetPaymentMeans(std::uint32_t value) {
    // The completion, then the report of the payment means (no lists), as the cash library sends them.
    return QueuedWork(
        "GetPaymentMeans",
        [this] {
            Complete("GetPaymentMeans", CMD_GET_PAYMENT_MEANS);
            RaiseAuto(CMD_GET_PAYMENT_MEANS, EVT_PAYMENT_MEANS);
        },
        value);
}
void CSimCashPeriph::AcceptorAutoTest(std::uint32_t value) { Call("AcceptorAutoTest", 0, value); }
std::uint32_t CSimCashPeriph::GetPeripheralModuleStatus(std::uint32_t module) {
    // Only modules 1 and 2 exist here; any other number is answered with a failure code and no
    // event.
    if (module != 1 && module != 2) return Call("GetPeripheralModuleStatus", INTA_RESULT_PERIPHERAL_FAILURE, module);
    const std::uint32_t result = Call("GetPeripheralModuleStatus", 0, module);
    if (result != 0) return result;
    const std::uint32_t eventType = m_state.Completion("GetPeripheralModuleStatus");
    const std::optional<std::string> code = m_state.ModuleStatus(module);
    // With a completion of 0 the call succeeds but stays without an event, even if a status text
    // is set.
    if (eventType == 0) return result;
    // Without a status text the event goes out bare, with no payload.
    if (!code) {
        RaiseReturn(CMD_GET_MODULE_STATUS, eventType);
        return result;
    }
    RororoduzModuleStatus status;
    status.module = module;
    CPayloadBuilder builder(status);
    builder.SetText(offsetof(RororoduzModuleStatus, status), *code);
    // The builder owns the bytes, so it has to live until the event is raised.
    RaiseReturn(CMD_GET_MODULE_STATUS, eventType, builder.Data(), builder.Size());
    return result;
}
std::uint32_t CSimCashPeriph::TestCoinAcceptor() { return Queued("TestCoinAcceptor", CMD_TEST_COIN); }
std::uint32_t CSimCashPeriph::OpenCoinAcceptor() { return Queued("OpenCoinAcceptor", CMD_OPEN_COIN_ACCEPTOR); }
std::uint32_t CSimCashPeriph::TestBNAcceptor() { return Queued("TestBNAcceptor", CMD_TEST_BNA); }
std::uint32_t CSimCashPeriph::MaintenanceCloseEscrow(bool reopenAcceptor) {
    return Queued("MaintenanceCloseEscrow", CMD_CLOSE_ESCROW, reopenAcceptor);
}
std::uint32_t CSimCashPeriph::MaintenanceCloseAcceptor() {
    return Queued("MaintenanceCloseAcceptor", CMD_CLOSE_ACCEPTOR);
}
std::uint32_t CSimCashPeriph::MoneyatOutlet(bool reopenAcceptor) {
    return Queued("MoneyatOutlet", CMD_MONEY_AT_OUTLET, reopenAcceptor);
}
std::uint32_t CSimCashPeriph::Intake() { return Queued("Intake", CMD_INTAKE); }
std::uint32_t CSimCashPeriph::ResetRecycler(bool resetRecycler1, bool resetRecycler2) {
    return Call("ResetRecycler", 0, resetRecycler1, resetRecycler2);
}
std::uint32_t CSimCashPeriph::GetRororoduzHopperIDs(std::uint32_t (*ids)[10]) {
    if (ids != nullptr) {
        // Slots 0 to 9 get 1000 to 1009. They are filled before the call is answered, so a
        // scripted failure still leaves them set.
        for (std::uint32_t i = 0; i < 10; ++i) (*ids)[i] = 1000 + i;
    }
    return Call("GetRororoduzHopperIDs", 0);
}
std::uint32_t CSimCashPeriph::GetRororoduzHopperID(std::uint32_t index, std::uint32_t* id) {
    // Same numbering as the list above: index 3 gives 1003.
    if (id != nullptr) *id = 1000 + index;
    return Call("GetRororoduzHopperID", 0, index);
}
std::uint32_t CSimCashPeriph::TestDioFunction(std::uint32_t output, bool on) {
    // Outputs 0 to 4 answer 1 and others 0, the opposite sense of StartDIOSignal, where 0 stands
    // for the same range.
    return Call("TestDioFunction", output <= 4 ? 1u : 0u, output, on);
}
// False by default; a script with a non-zero result makes it true.
bool CSimCashPeriph::GetPassengerDetection() { return Call("GetPassengerDetection", 0) != 0; }
void CSimCashPeriph::GetDioInputs(std::uint8_t (*inputs)[8]) {
    // The parameter points to a whole array, so sizeof gives its 8 bytes and not the size of a
    // pointer.
    if (inputs != nullptr) std::memset(*inputs, 0, sizeof(*inputs));
    Call("GetDioInputs", 0);
}
void CSimCashPeriph::SetDioOutputFlag(bool on) { Call("SetDioOutputFlag", 0, on); }
void CSimCashPeriph::UpdateFakeAlarm(std::string alarmName, bool on) { Call("UpdateFakeAlarm", 0, alarmName, on); }
std::uint32_t CSimCashPeriph::SingleFuncReInit() { return Queued("SingleFuncReInit", CMD_SINGLEFUNC_REINIT); }
std::uint32_t CSimCashPeriph::SingleFuncCloseEscrow() {
    return Queued("SingleFuncCloseEscrow", CMD_SINGLEFUNC_CLOSE_ESCROW);
}
std::uint32_t CSimCashPeriph::SingleFuncPayBack() { return Queued("SingleFuncPayBack", CMD_SINGLEFUNC_PAY_BACK); }
std::uint32_t CSimCashPeriph::SingleFuncEnCash(std::uint32_t value) {
    return Queued("SingleFuncEnCash", CMD_SINGLEFUNC_EN_CASH, value);
}
std::uint32_t CSimCashPeriph::SingleFuncGetVersionNumber() {
    return Queued("SingleFuncGetVersionNumber", CMD_SINGLEFUNC_GET_VERSION);
}
// The pointer leads into this object: the caller must not free it, and the bytes change when
// StoreVersions runs. The two getters below work the same way.
const std::uint8_t* CSimCashPeriph::GetVersionAllBna() {
    Call("GetVersionAllBna", 0);
    return m_bnaVersion;
}
const std::uint8_t* CSimCashPeriph::GetVersionAllBillDisp() {
    Call("GetVersionAllBillDisp", 0);
    return m_billDispenserVersion;
}
const std::uint8_t* CSimCashPeriph::GetVersionAllChs() {
    Call("GetVersionAllChs", 0);
    return m_chsVersion;
}
std::uint32_t CSimCashPeriph::UpdateBNRFrmw(const char* firmwarePath) {
    // A null path is logged as an empty string, since std::string can't be built from null.
    return Call("UpdateBNRFrmw", 0, std::string(firmwarePath != nullptr ? firmwarePath : ""));
}
std::uint32_t CSimCashPeriph::PrepareRefund(std::uint32_t amount) {
    return Queued("PrepareRefund", CMD_PREPARE_REFUND, amount);
}
std::uint32_t CSimCashPeriph::ReleaseRefundMoney() { return Queued("ReleaseRefundMoney", CMD_RELEASE_REFUND); }
// Its escrow is empty at every start: nothing is reported, nothing to settle.
std::uint32_t CSimCashPeriph::SettleStartEscrow(bool payBack) { return Call("SettleStartEscrow", 0, payBack); }
std::uint32_t CSimCashPeriph::CHSTxnFinish() { return Call("CHSTxnFinish", 0); }
// Answers 1 by default and never reads the request.
std::uint32_t CSimCashPeriph::SendFirmwareDownload(const void* /*request*/) { return Call("SendFirmwareDownload", 1); }
std::uint32_t CSimCashPeriph::SendGetVersionAll() {
    const std::uint32_t result = Call("SendGetVersionAll", 0);
    if (result != 0) return result;
    // The arrays are refreshed when the command worker gets to it, so until then the getters show
    // the old versions. No event tells that it is done.
    return m_threads.Queue([this] { StoreVersions(); });
}
void CSimCashPeriph::SetDisablePolling(bool disabled) { Call("SetDisablePolling", 0, disabled); }

std::uint32_t CSimCashPeriph::StartSoundSignal(std::int32_t duration, std::int32_t signal, std::int32_t sound) {
    return Call("StartSoundSignal", 0, duration, signal, sound);
}
std::uint32_t CSimCashPeriph::StopSignal(std::int32_t value) { return Call("StopSignal", 0, value); }
std::uint32_t CSimCashPeriph::StartDIOSignal(std::uint32_t output, std::uint32_t flag) {
    // Outputs 0 to 4 succeed; from 5 on the failure code is returned.
    return Call("StartDIOSignal", output <= 4 ? 0u : INTA_RESULT_PERIPHERAL_FAILURE, output, flag);
}
std::uint32_t CSimCashPeriph::AcceptOpenning(std::uint32_t door) {
    // Only door 0 can be answered. Other doors get an error code through Call, so no completion is
    // raised for them. DenyOpenning keeps the same rule.
    if (door != 0) return Call("AcceptOpenning", INTA_RESULT_INSTANCE_EXISTS, door);
    return AtOnce("AcceptOpenning", CMD_ACCEPT_OPENING, door);
}
std::uint32_t CSimCashPeriph::DenyOpenning(std::uint32_t door) {
    if (door != 0) return Call("DenyOpenning", INTA_RESULT_INSTANCE_EXISTS, door);
    return AtOnce("DenyOpenning", CMD_DENY_OPENING, door);
}
std::uint32_t CSimCashPeriph::GetDoorsStatus() {
    const std::uint32_t result = Call("GetDoorsStatus", 0);
    if (result == 0) {
        // The success event goes first; the doors themselves follow in a second event, at the time
        // the settings choose or not at all.
        RaiseReturn(CMD_GET_DOORS_STATUS, INTA_EVENT_SUCCESS);
        const CSimCashState::Settings settings = m_state.GetSettings();
        Answer(settings.doorsAnswer, CMD_GET_DOORS_STATUS, EVT_DOORS_STATUS, settings.doorsData);
    }
    return result;
}
std::uint32_t CSimCashPeriph::SendIntrusionState() {
    const std::uint32_t result = Call("SendIntrusionState", 0);
    // One byte, 1 in maintenance mode as last set by an accepted SetMaintenanceMode, otherwise 0.
    const std::uint8_t mode = m_maintenanceMode ? 1 : 0;
    if (result == 0) RaiseAuto(CMD_INTRUSION_STATE, EVT_INTRUSION_STATE, &mode, sizeof(mode));
    return result;
}
std::uint32_t CSimCashPeriph::SwitchScreen(std::uint32_t value) { return Call("SwitchScreen", 0, value); }
std::uint32_t CSimCashPeriph::StartCountIntrusion() { return Call("StartCountIntrusion", 0); }

// Start and stop of the cash peripheral: configuration, automatons, each
// device in its fixed order, the boxes, the main thread and the alarm cache.
// A device that fails is traced (and alarmed where it must be); start goes on.
#include <thread>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CoinCounterValues.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzAutomatonTable.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzBoxTable.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Brings the cash peripheral up and down. Start loads the settings, builds the automatons, starts
// the devices and boxes in a fixed order, and only then launches the main thread; a device that
// fails does not end it. The order matters, as later steps use earlier ones: the alarm cache is
// filled before device steps ask it, and the boxes start before the bill dispenser asks which are
// present. Coins found in the escrow at start are kept in m_startEscrowHeld until
// TreatSettleStartEscrow pays them back or encashes them. Stop waits for the short-lived threads
// and then stops boxes until one fails.
constexpr const char* kStart = "CRororoduzPeriph::Start";
constexpr const char* kPeriph = "CRororoduzPeriph";
constexpr const char* kParameterSetting = "SendParameterSetting";

template <typename Box>
std::uint32_t StartBox(Box* box, IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    ICmdPeripheral* peripheral = rororoduzboxes::Peripheral(box);
    // A box without a peripheral counts as started, so it causes no failure trace.
    return peripheral ? peripheral->Start(returnEvent, autoEvent) : INTA_RESULT_OK;
}

template <typename Box>
std::uint32_t StopBox(Box* box) {
    ICmdPeripheral* peripheral = rororoduzboxes::Peripheral(box);
    // Likewise a box without a peripheral counts as stopped and does not end Stop early.
    return peripheral ? peripheral->Stop() : INTA_RESULT_OK;
}

// The value of the coins a close of the acceptor finds in the escrow.
std::uint32_t EscrowValue(const CHSEvent& closed) {
    using namespace rororoduzcoins;
    // Going through 16 unsigned bits first keeps a negative count from being widened with its
    // sign: -1 counts as 65535, not as 4294967295.
    const auto count = [&closed](int counter) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(closed.coinInsert[counter]));
    };
    // Two one-dollar coins and one fifty-cent coin give 2 * kOneDollarValue + kFiftyCentValue.
    return count(kOneDollar) * kOneDollarValue + count(kFiftyCent) * kFiftyCentValue;
}

}  // namespace

std::uint32_t CRororoduzPeriph::Start(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    Log("Start function ", "Begin", __FILE__, __LINE__);
    // Returns before the sinks, settings or automatons are touched, so a repeated call does not
    // disturb a running peripheral.
    if (m_bStarted) return INTA_RESULT_ALREADY_STARTED;

    m_Currency.LoadConfig(m_pDMConfig, m_pDMLog, true, m_PackageName, m_ComponentName);
    // Must come before StartCoinModule, which can already raise an event for coins left in the
    // escrow.
    SetEventSinks(returnEvent, autoEvent);
    m_bOutOfServiceMemo = false;
    m_bStartTransactionResult = false;
    m_Settings.updateGlobalAmount = false;
    if (LoadConfig() != INTA_RESULT_OK)
        Log("Start function ", "Settings out of range: the values LoadConfig traced are used in their place", __FILE__,
            __LINE__);
    // Drops an answer signalled earlier, so a later wait does not end on it.
    m_hEventAutomatonAnswer.Reset();

    namespace automatons = rororoduzautomatons;
    m_pRororoduzAutomaton.reset();  // a second start: the payment automaton goes before those it drives
    // These four are made first because the payment automaton receives plain pointers to them.
    // They must live as long as it does.
    m_pCHSAutomaton = automatons::MakeCHSAutomaton(this);
    m_pBNAAutomaton = automatons::MakeBNAAutomaton(this);
    m_pQRCODEAutomaton = automatons::MakeQRCODEAutomaton(this);
    m_pRororoduzCardAutomaton = automatons::MakeCardAutomaton(this);
    m_pRororoduzAutomaton = automatons::MakeRororoduzAutomaton(
        this, m_pCHSAutomaton.get(), m_pBNAAutomaton.get(), m_pQRCODEAutomaton.get(), m_pRororoduzCardAutomaton.get());
    automatons::Start(m_pRororoduzAutomaton.get());

    // Fills the cache before the device steps below, which decide by GetAlarmState whether to set
    // or clear an alarm.
    InitializeCachedAlarmStates();
    ReadTransactionLimits();
    StartTagReader();
    StartBanknoteRecycler();
    StartCoinModule();
    UpdateCoinAlarms();

    // A failed load is only traced here; a successful one clears an alarm left from before.
    if (!LoadDioLibrary()) {
        Log(kStart, "DIO board Load failure", __FILE__, __LINE__);
    } else if (GetAlarmState("ALARM_IO8_DISCONNECTED")) {
        ClearAlarm("ALARM_IO8_DISCONNECTED");
    }

    // Must come before StartBillDispenser, which asks the dispenser boxes and the bill trash
    // whether they are extracted.
    StartBoxes(returnEvent, autoEvent);
    StartBillDispenser();
    ReadRetryBillDispense();

    UpdateBnaOOSAlarm();
    RefreshChangeAlarms();

    // Launched after the devices and boxes, so its work does not overlap their start. The thread
    // uses this object, which must outlive it. m_hThreadGlobal must hold no joinable thread at
    // this point, because assigning over one ends the program.
    m_hThreadGlobal = std::thread([this] { ThreadGlobalFid(); });

    Log(kPeriph, "InitializeCachedAlarmStates - Start", __FILE__, __LINE__);
    // The cache is loaded a second time because the device and box starts above may have changed
    // alarms since the first load.
    InitializeCachedAlarmStates();
    Log(kPeriph, "InitializeCachedAlarmStates - End", __FILE__, __LINE__);

    m_bStartFinished = true;
    return INTA_RESULT_OK;
}

void CRororoduzPeriph::StartTagReader() {
    const RororoduzPortSettings card = ReadCardPortSettings();
    // A missing or failing reader is only traced here; its alarm comes from PollTagReader.
    if (!m_pTagControl || !m_pTagControl->Start(card.port, static_cast<std::int32_t>(card.baudRate))) {
        Log(kStart, "TagReader start failure", __FILE__, __LINE__);
    } else {
        Log(kPeriph, "Tag controler start end", __FILE__, __LINE__);
    }
}

void CRororoduzPeriph::StartBanknoteRecycler() {
    if (m_Settings.bnaAvailable) {
        if (!m_pNotes->HasRecycler() || !m_pNotes->BNA_Start()) {
            Log(kStart, "BNA start failure", __FILE__, __LINE__);
            SetAlarm("ALARM_BNA_DISCONNECTED");
            // With the flag false, PollBanknoteRecycler tries the start again on its passes. The
            // return leaves the alarms below as they are.
            m_bBnaStarted = false;
            return;
        }
        m_bBnaStarted = true;
    }
    // Reached after a good start and also when the recycler is configured as not available, so old
    // box alarms go in both cases.
    if (m_Boxes.BankNotes()) {
        for (const char* alarm : {"ALARM_JAM_INPUT", "ALARM_FULL", "ALARM_ALMOST_FULL", "ALARM_EXTRACTED"}) {
            m_Boxes.BankNotes()->ClearAlarm(alarm);
        }
    }
    // While ALARM_SYNTH_BNA_DISABLE is set, the out-of-service alarm is kept even though the
    // recycler started.
    if (!GetAlarmState("ALARM_SYNTH_BNA_DISABLE")) ClearAlarm("ALARM_BNA_OUTOFSERVICE");
}

void CRororoduzPeriph::StartCoinModule() {
    const RororoduzPortSettings coin = ReadCoinPortSettings();
    // Done before the driver test, so the value is refreshed even when the coin module does not
    // start.
    UpdateRecyclerValue();
    if (!m_pCoin->HasDriver() || !m_pCoin->Start(coin.port, coin.baudRate)) {
        Log(kStart, "CHS start failure", __FILE__, __LINE__);
        return;
    }
    // Leaves the module time between its start and the first command.
    std::this_thread::sleep_for(m_Timings.coinModuleStartDelay);
    const CHSCommandOutcome init = m_pCoin->SendInit(1);
    CHSEvent answer = init.Record(CHS_EVENT_INIT);
    if (!init.Answered()) {
        // No answer means disconnected, and there is no error code to raise. An answer that is not
        // OK means out of service and brings its code.
        SetAlarm("ALARM_COIN_DISCONNECTED");
    } else if (!init.IsOk()) {
        SetAlarm("ALARM_COIN_OUTOFSERVICE");
        RaiseCHSErrorCode(answer);
    }
    // Sent even after a failed init. It overwrites answer, so the init's error code has to be
    // raised before this line.
    SendCoinModuleParameters(answer);
    // An acceptor left open before a power cut takes no coin of the next sale.
    if (init.Answered()) {
        const CHSCommandOutcome close = m_pCoin->SendCloseAccepter();
        // The acceptor is marked closed only when the module confirmed it.
        if (close.IsOk()) m_pCoin->SetAcceptorOpen(false);
        Log(kStart, close.IsOk() ? "Coin acceptor closed" : "Coin acceptor close failed", __FILE__, __LINE__);
        // The coin counts arrive in the close answer, so without a successful close there is no
        // amount to report.
        if (close.IsOk()) ReportEscrowAtStart(close.Record(CHS_EVENT_CLOSE_ACCEPTER));
    }
}

// Coins a power cut left in the escrow stay there until the host, which knows
// whether their sale delivered, asks for them back or into the coin box.
void CRororoduzPeriph::ReportEscrowAtStart(const CHSEvent& closed) {
    cash::RororoduzStartEscrow held;
    held.held = EscrowValue(closed);
    // Stored before the zero test, so an empty escrow also wipes the amount of an earlier start.
    // The event is raised only when there is something to settle.
    m_startEscrowHeld = held.held;
    if (held.held == 0) return;
    Log(kStart, platform::Format("Escrow of %u left at start", held.held), __FILE__, __LINE__);
    RaiseAutoEvent(cash::EVT_ESCROW_HELD, cash::CMD_START_ESCROW, &held, sizeof held);
}

std::uint32_t CRororoduzPeriph::SettleStartEscrow(bool payBack) {
    // The choice travels as one word: 1 pays back, 0 keeps the coins.
    const std::uint32_t word = payBack ? 1 : 0;
    return PassAcceptorCommand(__func__, cash::CMD_START_ESCROW, &word);
}

// The escrow the start reported goes back when asked and the module gives it, else to the
// coin box; the host hears which, with the amount, also when nothing was left.
std::uint32_t CRororoduzPeriph::TreatSettleStartEscrow(bool payBack) {
    cash::RororoduzStartEscrow settled;
    // Takes the amount and leaves 0 in a single step, so a second settlement finds nothing and
    // cannot pay the same coins twice.
    settled.held = m_startEscrowHeld.exchange(0);
    // What it holds now: a maintenance move since the start may have emptied it.
    if (settled.held != 0) {
        // A successful close replaces the stored amount with the present one, which may be 0,
        // hence the second test below. If the close fails, the amount from the start stands.
        if (const CHSCommandOutcome close = m_pCoin->SendCloseAccepter(); close.IsOk())
            settled.held = EscrowValue(close.Record(CHS_EVENT_CLOSE_ACCEPTER));
    }
    if (settled.held != 0) {
        CHSEvent answer;
        // payBack is tested first, so no cancel is sent when the host wants to keep the coins.
        // With 300 held, an accepted cancel sets returned to 300; otherwise encashed becomes 300.
        if (payBack &&
            SendCoinCommand([](IESM2500& module) { return module.SendCancelPay(); }, CHS_EVENT_CANCEL_PAY, answer)
                .IsOk()) {
            settled.returned = settled.held;
            Log(kStart, platform::Format("Escrow of %u paid back", settled.held), __FILE__, __LINE__);
        } else {
            // Reached when the host keeps the coins and also when the module did not carry out the
            // refund.
            std::uint32_t encashed = 0;
            (void)RealModeCoinEncash(&encashed);
            settled.encashed = settled.held;
            Log(kStart,
                platform::Format("Escrow of %u %s: encashed %u", settled.held, payBack ? "not paid back" : "kept",
                                 encashed),
                __FILE__, __LINE__);
        }
    }
    RaiseAutoEvent(cash::EVT_ESCROW_SETTLED, cash::CMD_START_ESCROW, &settled, sizeof settled);
    return INTA_RESULT_OK;
}

// The five coin module settings; the answer lands in `answer`.
void CRororoduzPeriph::SendCoinModuleParameters(CHSEvent& answer) {
    const CHSCommandOutcome set = m_pCoin->SendParameterSetting(
        m_Settings.oneDollarLimit, m_Settings.fiftyCentLimit, m_Settings.oneDollarRefundLimit,
        m_Settings.fiftyCentRefundLimit, m_Settings.isFullCollection ? 1 : 0);
    // Written before the tests, so the caller's answer is replaced whatever the outcome.
    answer = set.Record(CHS_EVENT_SET_PARAMETER);
    if (!set.Answered()) {
        Log(kParameterSetting, "Failed", __FILE__, __LINE__);
        return;
    }
    // Only a module that answered can give an error code, which is why silence returned above
    // without one.
    if (!set.IsOk()) {
        Log(kParameterSetting, "Failed", __FILE__, __LINE__);
        RaiseCHSErrorCode(answer);
        return;
    }
    Log(kParameterSetting,
        platform::Format("Success[%d][%d][%d][%d][%d]", m_Settings.oneDollarLimit, m_Settings.fiftyCentLimit,
                         m_Settings.oneDollarRefundLimit, m_Settings.fiftyCentRefundLimit,
                         m_Settings.isFullCollection ? 1 : 0),
        __FILE__, __LINE__);
}

void CRororoduzPeriph::StartBoxes(IReturnEvent* returnEvent, IAutoEvent* autoEvent) {
    {
        // The inner braces release the lock before the boxes start, so a report that needs
        // m_csBoxReports during their start does not wait for the whole loop.
        const std::lock_guard lock(m_csBoxReports);
        m_ReportedBoxes.clear();
    }
    // Takes auto* because the box types differ. A failing box is traced and the next one still
    // starts.
    const auto start = [&](auto* box, const char* failure) {
        if (StartBox(box, returnEvent, autoEvent) != INTA_RESULT_OK) Log(kStart, failure, __FILE__, __LINE__);
    };
    start(m_Boxes.Till(), "Coin hopper start failure");
    start(m_Boxes.BankNotes(), "BNA hopper start failure");
    for (CHopperFidiciary* box : m_Boxes.Hoppers()) start(box, "m_Boxes.Hoppers() start failure");
    for (CRecyclerHopper* box : m_Boxes.Vaults()) start(box, "Recycler start failure");
    for (CHopperFidiciary* box : m_Boxes.BNDispensers()) start(box, "Banknotes dispenser hoppers start failure");
    StartBox(m_Boxes.BillTrash(), returnEvent, autoEvent);
}

void CRororoduzPeriph::StartBillDispenser() {
    const RororoduzPortSettings dispenser = ReadBillDispenserPortSettings();
    // A box that is missing and one that is extracted both count as 0, so the dispenser is told
    // only of boxes really in place.
    const auto present = [](const CHopperBase* box) -> std::uint8_t { return box && !box->IsExtracted() ? 1 : 0; };
    const std::uint8_t cassette0 = present(m_Boxes.BNDispenser(0));
    const std::uint8_t cassette1 = present(m_Boxes.BNDispenser(1));
    const std::uint8_t trash = present(m_Boxes.BillTrash());
    // No dispenser and a failed start end the same way: the disconnected alarm is set once, and no
    // init is sent.
    if (!m_pNotes->HasDispenser() ||
        !m_pNotes->StartDispenser(dispenser.port, dispenser.baudRate, cassette0, cassette1, trash)) {
        Log(kStart, "Bill Dispenser start failure", __FILE__, __LINE__);
        if (!GetAlarmState("ALARM_BNDISPENSER_DISCONNECTED")) SetAlarm("ALARM_BNDISPENSER_DISCONNECTED");
        return;
    }
    Log(kPeriph, "Bill Dispenser start end", __FILE__, __LINE__);
    // The dispenser keeps working with this object from here on, so it has to be told before the
    // init below runs.
    m_pNotes->SetDispenserPeriph(this);
    F56CommandResult result;
    m_pNotes->GetCommandResult(&result);

    // With both cassettes present a plain init is enough. If only status1 reports one,
    // ReadBillHopperCassettes(true, false) fills entry 0 from "BillHopper_0", entry 1 stays zero,
    // and the init carries that record.
    const bool plainInit = result.status1.present != 0 && result.status2.present != 0;
    const CassetteInitRecord cassettes =
        plainInit ? CassetteInitRecord{}
                  : ReadBillHopperCassettes(result.status1.present != 0, result.status2.present != 0);
    const F56CommandOutcome init = m_pNotes->DispenserCommand(
        [&](IBNA_F56& f56) { return plainInit ? f56.SendInit() : f56.SendInitWithCassettes(&cassettes); });
    // The alarm and its refund check happen only on the change, so an alarm still standing from
    // before is not raised twice.
    const auto failed = [&] {
        if (plainInit) Log(kPeriph, "Bill Dispenser init failed", __FILE__, __LINE__);
        if (!GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL")) {
            SetAlarm("ALARM_BNDISPENSER_INIT_FAIL");
            IsBillRefundIsPossible();
        }
    };
    if (!init.IsOk()) {
        failed();
        // Without an answer there is no error code to read, so the alarm alone marks the failure.
        if (init.answer) RaiseF56ErrorCode(*init.answer);
        return;
    }
    // The alarm is cleared first, so the refund check runs on the state after a good init.
    if (GetAlarmState("ALARM_BNDISPENSER_INIT_FAIL")) {
        ClearAlarm("ALARM_BNDISPENSER_INIT_FAIL");
        IsBillRefundIsPossible();
    }
    ClearF56ErrorCode();
}

std::uint32_t CRororoduzPeriph::Stop() {
    // Traces the reason and supplies the return value. The first box that fails ends Stop, so
    // boxes later in the order are not stopped by that call.
    const auto fail = [this](const char* text) {
        Log("CRororoduzPeriph::Stop", text, __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    };
    // Joined before the boxes stop, so none of these threads is still at work on a box while it
    // goes down.
    JoinShortLivedThreads();
    // The coin module driver has nothing to stop.
    if (StopBox(m_Boxes.Till()) != INTA_RESULT_OK) return fail("Coin hopper Stop failure");
    if (StopBox(m_Boxes.BankNotes()) != INTA_RESULT_OK) return fail("BNA hopper Stop failure");
    // From the till to the dispenser boxes, the order is the one StartBoxes uses.
    for (CHopperFidiciary* box : m_Boxes.Hoppers()) {
        if (StopBox(box) != INTA_RESULT_OK) return fail("Hopper Stop failure");
    }
    for (CRecyclerHopper* box : m_Boxes.Vaults()) {
        if (StopBox(box) != INTA_RESULT_OK) return fail("Recycler Stop failure");
    }
    for (CHopperFidiciary* box : m_Boxes.BNDispensers()) {
        if (StopBox(box) != INTA_RESULT_OK) return fail("Banknotes dispenser hoppers Stop failure");
    }
    return INTA_RESULT_OK;
}

// The coin dump (state 27), the checkout of a shift (states 120 and 217, the
// print key-in's entry) and the abnormal transactions screen (212): the
// automaton's operations over the coin dump and checkout units, and the
// adapters that give those units the cash service, the token dispenser, the
// screens, the receipts and the histories.
#include <cstring>
#include <memory>
#include <optional>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/checkout/CheckoutScreenLinks.h"
#include "Appli/src/maintenance/checkout/CoinDump.h"
#include "Appli/src/maintenance/checkout/MaintenanceCashOperations.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/CHistories.h"
#include "Data/IFinancialCounter.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/CCheckoutSections.h"
#include "Services/maintenancereceipt/CDumpMoreStatus.h"
#include "Services/maintenancereceipt/CRecyclerSections.h"

namespace {

// Timer function for a dump that runs outside the checkout state.
constexpr int kDumpFunction = 37;
constexpr std::int16_t kCoinSelectorAlarm = 7;
constexpr std::uint32_t kCheckoutVault = 5;
constexpr std::int32_t kManualCheckout = 23;

}  // namespace

// The units and the adapters between them and their ports.
struct MaintenanceCashOperations final : ICoinDumpCash,
                                         ICoinDumpScreens,
                                         ICoinDumpHost,
                                         ICheckoutDevices,
                                         ICheckoutScreens,
                                         ICheckoutBookings {
    // The host and commandInProgress pointers are dereferenced here, so both must be set; the
    // other ports may be null, and the adapters below test for that. Without a cash service the
    // coin dump receives a null cash port instead of this object.
    explicit MaintenanceCashOperations(const MaintenanceCashPorts& ports)
        : p(ports),
          host(*ports.host),
          coinDump(p.cash != nullptr ? this : nullptr, p.counters, this, *this),
          checkout(*this, *this, *this, p.counters, *p.commandInProgress) {}

    // A missing alarm manager or a failed read counts as no alarm; only a successful read with a
    // non-zero value counts as one.
    bool Alarm(std::int16_t alarm) const {
        SAlarmRecord record{};
        return p.alarms != nullptr && p.alarms->GetAlarmState(RORORODUZ_COMP, alarm, record) == 0 && record.value != 0;
    }
    // The lambda captures the action by reference and moves it into the printer, which works
    // because the host runs it before PrintReceipt returns. If the host has no printer, the lambda
    // does not run and the action is destroyed on return.
    void PrintAction(std::unique_ptr<IAction> action) {
        if (!action) return;
        host.PrintReceipt([&action](CMaintenanceReceiptPrinter& printer) {
            printer.PushAction(std::move(action));
            return true;
        });
    }

    // ICoinDumpCash.
    int MoveIntoBox(int interfaceNumber, std::uint32_t entry, std::uint32_t coins) override {
        // Without its service the call answers 7, as ReinitChangeModule and DumpTokens do, so the
        // caller gets a non-zero code.
        return p.cash != nullptr ? p.cash->MoveIntoBox(interfaceNumber, entry, coins) : 7;
    }
    void RefreshHopperInformation() override {
        if (p.cash != nullptr) (void)p.cash->RefreshHopperInformation();
    }
    bool VaultContent(int vault, std::int32_t& coinValue, std::int32_t& coinCount) override {
        RororoduzVaultContent content;
        // On failure the two outputs keep the caller's values, so they may be used only after
        // true.
        if (p.maintenanceCash == nullptr || p.maintenanceCash->GetVaultContent(vault, &content) != 0) return false;
        coinValue = content.unitValue;
        coinCount = content.coinCount;
        return true;
    }
    int ReinitChangeModule() override { return p.maintenanceCash != nullptr ? p.maintenanceCash->ReinitCHS() : 7; }
    bool CoinSelectorAlarm() override { return Alarm(kCoinSelectorAlarm); }

    // ICoinDumpScreens.
    void ShowCoinDump(int count1, int count2, int count3, int count4, int mode, int entry) override {
        if (p.screens != nullptr) (void)p.screens->DisplayCoinDump(count1, count2, count3, count4, mode, entry);
    }
    void SendGrid(const MMIMaintGridMsg& grid) override {
        if (p.screens != nullptr) (void)p.screens->SendMaintGridMsg(&grid);
    }
    void PostStartOfDump() override { host.PostScreenEvent(E_DUMP_COIN_DRUM); }

    // ICoinDumpHost.
    void TraceLine(int level, const std::string& text) override { host.Trace(level, text); }
    void RelaunchAgentTimer() override {
        // The same coin dump unit serves the dump screen and the checkout, so the automaton's
        // state at the time of the call decides which timer function is relaunched.
        host.RelaunchAgentTimer(host.State() == STATE_MAINTENANCE_CHECKOUT ? CheckoutQueue::kTimerFunction
                                                                           : kDumpFunction);
    }
    void DisarmAgentTimer() override { host.DisarmAgentTimer(); }
    void ReportCoins(int position, std::int32_t count) override { host.ReportDumpedCoins(position, count); }
    void PrintDumpMore(const DumpMoreReceipt& receipt) override {
        DumpMoreValues values;
        values.recycler = receipt.vault;
        values.dumpListValue = receipt.dumpMore;
        // The face value counters follow one another by vault number, so the vault is the offset
        // from the first.
        values.counterIndex = CoinDump::kFaceValueCounter + receipt.vault;
        values.dumpList = receipt.counts;
        values.report = receipt.report;
        PrintAction(std::make_unique<CDumpMoreStatus>(values));
    }
    void RecalculateGlobalAmount() override { host.RecalculateGlobalAmount(); }

    // ICheckoutDevices.
    bool CoinDumpAllowed() override {
        // An answer of 0 means allowed; a missing service or another code refuses the dump.
        return p.maintenanceCash != nullptr && p.maintenanceCash->IsAllowtoDump(kCheckoutVault) == 0;
    }
    bool BoxOutAlarm(std::int16_t alarm) override { return Alarm(alarm); }
    // True means that the extraction was handed to the automaton, not that the box has come out:
    // AcceptBoxExtraction gives no result to pass on.
    bool ReleaseBox(int box) override {
        if (p.cash == nullptr) return false;
        host.AcceptBoxExtraction(box);
        return true;
    }
    // Runs on the coin dump unit of this same object, whose error the checkout then reads through
    // CoinDumpError.
    bool StartCoinDump() override { return coinDump.StartCheckoutDump(); }
    bool CoinDumpError() override { return coinDump.Error(); }
    bool HasTokenDispenser() override { return p.tokenDispenser != nullptr; }
    int DumpTokens() override { return p.tokenDispenser != nullptr ? p.tokenDispenser->DumpAll() : 7; }
    void ResetTokenTrash() override {
        if (p.tokenDispenser != nullptr) (void)p.tokenDispenser->ResetTrashBin();
    }

    // ICheckoutScreens.
    void ShowCheckout(int mode, const std::int32_t* block) override {
        // Stands in for a null block, so the screen is given a valid pointer for the length of the
        // call.
        const CheckoutQueue::Block none{};
        if (p.screens != nullptr) (void)p.screens->DisplayCheckoutScreen(mode, block != nullptr ? block : none.data());
    }
    void ShowResult(int kind, bool coinError, bool tokenError) override {
        if (p.screens != nullptr) (void)p.screens->DisplayCheckoutResult(kind, coinError, tokenError);
    }

    // ICheckoutBookings.
    std::int64_t Now() override { return static_cast<std::int64_t>(platform::NowSeconds()); }
    std::int32_t AgentId() override { return host.AgentId(); }
    std::map<std::int32_t, std::int64_t> CheckoutRegisters() override {
        std::map<std::int32_t, std::int64_t> registers;
        // A failed read may have filled part of the map, so it is cleared: the caller gets either
        // the whole group or an empty map, as it does without a financial counter.
        if (p.financialCounter != nullptr &&
            !p.financialCounter->GetGroupRegisterValues(CCheckoutTotalsSection::kCheckoutGroup, registers))
            registers.clear();
        return registers;
    }
    void AddToHistory(const CheckoutHistoryRecord& record) override {
        if (p.histories != nullptr) p.histories->Checkouts().Add(record);
    }
    void PrintTrashReset(std::int32_t countBefore) override {
        auto action = std::make_unique<CRestTokenTrashAction>();
        action->SetCountBeforeReset(countBefore);
        PrintAction(std::move(action));
    }
    void PrintCheckout() override {
        host.PrintReceipt([](CMaintenanceReceiptPrinter& printer) {
            // Any answer other than kMade makes the host drop the receipt before it is built or
            // printed.
            return printer.AddAction(MAINT_ACTION_CHECKOUT_PRINT) == CMaintenanceReceiptPrinter::kMade;
        });
    }
    void CloseLogFiles() override {
        if (p.centralProxy != nullptr) (void)p.centralProxy->ComputeLogFiles(kManualCheckout, 0);
    }

    // Members are initialised in declaration order, whatever the order in the constructor's list.
    // The ports and the host must stay above the two units, because the units' arguments are read
    // from the ports and the units can call back into this object.
    const MaintenanceCashPorts p;
    IMaintenanceCashHost& host;
    CoinDump coinDump;
    CheckoutQueue checkout;
};

// Defined here, where the struct is complete; elsewhere an owning pointer can manage with a
// forward declaration.
void MaintenanceCashOperationsDeleter::operator()(MaintenanceCashOperations* operations) const { delete operations; }

// The automaton's side of the coin dump and the checkout.
class CMaintenanceAutomaton::CashOperationsLinks final : public IMaintenanceCashHost {
public:
    explicit CashOperationsLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void Trace(int level, const std::string& text) override { m_automaton.Line(level, text); }
    int State() override { return m_automaton.m_state; }
    void RelaunchAgentTimer(int function) override { m_automaton.RelaunchTimer(function); }
    void DisarmAgentTimer() override { m_automaton.DisarmPassiveTimer(); }
    void PostScreenEvent(std::int16_t code) override { (void)m_automaton.PostScreenEvent(code); }
    void ReportDumpedCoins(int recycler, std::int32_t count) override {
        // The bridge is looked up at each report, so one that was replaced or removed in the
        // meantime is respected. The dump's position is passed on as the recycler number.
        if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->ReportEvent111(recycler, count);
    }
    void PrintReceipt(const std::function<bool(CMaintenanceReceiptPrinter&)>& fill) override {
        CMaintenanceReceiptPrinter* const printer = m_automaton.m_pMaintenanceReceiptPrinter.get();
        if (printer == nullptr) return;
        // Clears what an earlier receipt left in the shared printer. The fill then decides: when
        // it returns false, nothing is built or printed.
        printer->Reset();
        if (!fill(*printer)) return;
        (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
        (void)m_automaton.PrintReceipt();
    }
    void RecalculateGlobalAmount() override { (void)m_automaton.RecalculateGlobalAmount(); }
    void AcceptBoxExtraction(int box) override { m_automaton.AcceptBoxExtraction(box); }
    std::int32_t AgentId() override { return m_automaton.CurrentAgent().agentId; }

private:
    CMaintenanceAutomaton& m_automaton;
};

void CMaintenanceAutomaton::MakeCashOperations() {
    // The old operations hold a reference to the old links, so they go first; replacing the links
    // before them would leave that reference dangling.
    m_cashOps.reset();
    m_cashLinks = std::make_unique<CashOperationsLinks>(*this);
    // The ports are copied into the operations. A service pointer that changes later in the
    // automaton is not seen there until this method runs again.
    MaintenanceCashPorts ports;
    ports.cash = m_n.cash;
    ports.maintenanceCash = m_peers.cash;
    ports.counters = m_n.maintenanceCounter;
    ports.alarms = m_n.alarmManager;
    ports.tokenDispenser = m_n.cstDispenser;
    ports.financialCounter = m_n.financialCounter;
    ports.centralProxy = m_n.centralProxy;
    ports.screens = m_pMaintenanceMmi;
    ports.histories = m_keptHistories.Get();
    ports.commandInProgress = m_devices.CommandFlag();
    ports.host = m_cashLinks.get();
    m_cashOps.reset(new MaintenanceCashOperations(ports));
}

MaintenanceCashOperations& CMaintenanceAutomaton::CashOperations() {
    // Built on first use, so the methods that go through this accessor need no null check and do
    // not depend on an earlier MakeCashOperations.
    if (!m_cashOps) MakeCashOperations();
    return *m_cashOps;
}

const CoinDump& CMaintenanceAutomaton::CoinDumpState() { return CashOperations().coinDump; }
const CheckoutQueue& CMaintenanceAutomaton::Checkout() { return CashOperations().checkout; }
// The same queue as Checkout returns, but open to changes.
CheckoutQueue& CMaintenanceAutomaton::RunningCheckout() { return CashOperations().checkout; }

void CMaintenanceAutomaton::SetCashScreenHandlers() {
    // Coin dump screen events go to a method of the automaton, while the checkout screens bring
    // their own route table.
    SetMMIStateHandler(STATE_MAINTENANCE_DUMP_COIN_DRUM, &CMaintenanceAutomaton::TreatAllMMIEvtDuringCoinDump);
    Route(m_checkoutScreens, CheckoutScreens::ScreenRoutes());
}

void CMaintenanceAutomaton::CheckoutScreenLinks::ShowCheckout() {
    // The temporary block lives until the end of the full expression, so its pointer is valid
    // during the call but not after it.
    if (m_automaton.m_pMaintenanceMmi != nullptr)
        (void)m_automaton.m_pMaintenanceMmi->DisplayCheckoutScreen(1, CheckoutQueue::Block{}.data());
}

void CMaintenanceAutomaton::CheckoutScreenLinks::ShowCheckoutHistory() {
    if (m_automaton.m_pMaintenanceMmi != nullptr) (void)m_automaton.m_pMaintenanceMmi->DisplayCheckoutHistory();
}

bool CMaintenanceAutomaton::CheckoutScreenLinks::InProgress() {
    return m_automaton.CashOperations().checkout.InProgress();
}

void CMaintenanceAutomaton::CheckoutScreenLinks::Push(int kind) { m_automaton.CashOperations().checkout.Push(kind); }

void CMaintenanceAutomaton::CheckoutScreenLinks::ClearCoinSelections() {
    m_automaton.CashOperations().coinDump.ClearSelections();
}

void CMaintenanceAutomaton::CheckoutScreenLinks::StateLine() { m_automaton.NewScreenStateLine(); }

MaintenanceStep CMaintenanceAutomaton::CheckoutScreenLinks::Escape(std::int16_t code) {
    // Translates the automaton's convention, a result code plus m_nextState, into a step.
    // m_nextState is read only with AUTOMATON_NEXT_STATE, since otherwise it may still hold an
    // earlier target.
    return m_automaton.EscapeNewScreen(code) == AUTOMATON_NEXT_STATE ? MaintenanceStep::To(m_automaton.m_nextState)
                                                                     : MaintenanceStep::Stay();
}

std::string CMaintenanceAutomaton::CheckoutScreenLinks::KeyedText(const CKIVEvent& event) {
    return m_automaton.NewScreenKeyedText(event);
}

void CMaintenanceAutomaton::CheckoutScreenLinks::RelaunchAgentTimer(int function) {
    m_automaton.RelaunchTimer(function);
}

void CMaintenanceAutomaton::CheckoutScreenLinks::SetCommandInProgress(bool running) {
    m_automaton.m_devices.SetCommandRunning(running);
}

MaintenanceStep CMaintenanceAutomaton::CheckoutScreenLinks::OpenPrintKeyIn(int function) {
    // Same translation as in Escape: the target counts only when the key-in asks for a state
    // change.
    return m_automaton.OpenPrintKeyIn(function) == AUTOMATON_NEXT_STATE ? MaintenanceStep::To(m_automaton.m_nextState)
                                                                        : MaintenanceStep::Stay();
}

void CMaintenanceAutomaton::CheckoutScreenLinks::PostScreenEvent(std::int16_t code) {
    (void)m_automaton.PostScreenEvent(code);
}

void CMaintenanceAutomaton::CheckoutScreenLinks::PrintCheckoutHistory(const CKIVEvent& event) {
    (void)m_automaton.AddCheckoutHistoryAction(event);
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

void CMaintenanceAutomaton::MakeCheckoutScreens() {
    // One object serves as display, run and host. It is made first because the screens receive its
    // raw pointer, and it must live as long as they use it.
    m_checkoutScreenLinks = std::make_unique<CheckoutScreenLinks>(*this);
    CheckoutScreenPorts ports;
    ports.display = m_checkoutScreenLinks.get();
    ports.run = m_checkoutScreenLinks.get();
    ports.host = m_checkoutScreenLinks.get();
    ports.trace = m_pTrace;
    m_checkoutScreens = std::make_unique<CheckoutScreens>(ports);
}

// The coin dump.

int CMaintenanceAutomaton::BeginDumpCoinDrum() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginDumpCoinDrum - new state = STATE_MAINTENANCE_DUMP_COIN_DRUM");
    // Set before Begin, because a timer relaunch from the unit reads the state: with the checkout
    // state still in place it would pick the checkout's function.
    m_state = STATE_MAINTENANCE_DUMP_COIN_DRUM;
    CashOperations().coinDump.Begin();
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginDumpCoinDrum - 0");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatAllMMIEvtDuringCoinDump(const CKIVEvent& event, const MMIScreenEvent& screen) {
    // The record is passed on only when the event carries its tag; otherwise the unit gets null
    // and cannot mistake the unfilled record for an answer.
    const MMIAnswerRecord* const record =
        maintevent::HasTag(event, MMICode(KIVMMI_TAG_ANSWER_RECORD)) ? &screen.record : nullptr;
    const CoinDump::ScreenAnswer answer = CashOperations().coinDump.TreatScreenEvent(screen.code, record, screen.typed);
    if (answer.showTestMenu) {
        (void)ShowMaintenanceTestPeripheralMenu();
        // Assigned after the menu call, so the unit's state stands even if that call moves the
        // state itself. This change is made directly, without the AUTOMATON_NEXT_STATE path below.
        m_state = answer.nextState;
    }
    // m_nextState is written only together with the result that makes the caller use it; in the
    // other cases its old value stays.
    if (answer.result != AUTOMATON_NEXT_STATE) return AUTOMATON_OK;
    m_nextState = answer.nextState;
    return AUTOMATON_NEXT_STATE;
}

namespace {
std::optional<RororoduzMoveIntoBoxReport> MoveReport(const CKIVEvent& event) {
    RororoduzMoveIntoBoxReport report;
    // The struct has no usable content unless the read succeeds, so a failure yields an empty
    // optional rather than a half-filled report.
    if (!maintevent::ReadExact(event, RORORODUZ_EVT_TAG_MOVEINTOBOX_REPORT, &report, sizeof report))
        return std::nullopt;
    return report;
}
}  // namespace

int CMaintenanceAutomaton::TreatAllRororoduzEvtDuringCoinDump(const CKIVEvent& event) {
    // All non-zero statuses are folded into one flag, so the unit cannot tell one code from
    // another. The report is optional, and an event without one is still passed on.
    CashOperations().coinDump.TreatCashEvent(event.GetUserType(), event.GetStatus() != 0, MoveReport(event));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::CancelCoinDump() {
    CashOperations().coinDump.Cancel();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::DisplayCoinDumpScreen() {
    CashOperations().coinDump.DisplayScreen();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::UpdateCoinDumpScreen(std::uint8_t reinit, std::int32_t reinitStatus) {
    CashOperations().coinDump.UpdateScreen(reinit != 0, reinitStatus);
    return AUTOMATON_OK;
}

// Rebuilds the global amount from the stored counters: four coin stocks, the banknote till, the
// coin till and two further coin stocks, with negative tills reset on the way. The result is 1 on
// every path, even without counters or after a failed save, so a caller learns nothing from it;
// failed saves show only in the trace.
int CMaintenanceAutomaton::RecalculateGlobalAmount() {
    Line(CTrace::kInfo, "RecalculateGlobalAmount - Begin");
    IMaintenanceCounter* const counters = m_n.maintenanceCounter;
    if (counters == nullptr) return 1;
    const auto value = [counters](int index) {
        // The read's result code is ignored; a read that leaves v alone therefore counts as 0.
        std::int64_t v = 0;
        (void)counters->GetValue64(index, v);
        return v;
    };
    const auto zero = [this, counters](int index) {
        // A failed save is traced and the calculation goes on.
        if (counters->SetValue64(index, 0, true) != IMaintenanceCounter::kOk)
            Line(CTrace::kError, AutomatonText("RecalculateGlobalAmount - counter %d not saved", index));
    };
    std::int64_t total = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int64_t coins = value(607 + i);
        // Counter 607 + i holds a number of coins and 613 + i the position of their value in the
        // table starting at 669. With 50 in counter 607, 3 in counter 613 and 20 in counter 672,
        // the first stock adds 50 * 20 = 1000. A zero or negative count adds nothing.
        if (coins > 0) total += coins * value(669 + static_cast<int>(value(613 + i)));
    }
    const std::int64_t bills = value(369);
    // A negative till is not subtracted: at -500 the total stays as it is and the till is reset,
    // along with counters 1038 and 1039. Zero needs neither step.
    if (bills > 0) {
        total += bills;
    } else if (bills < 0) {
        Line(CTrace::kWarning, AutomatonText("RecalculateGlobalAmount - BANKNOTE_TILL_AMOUNT %lld reset to 0",
                                             static_cast<long long>(bills)));
        for (const int index : {369, 1038, 1039}) zero(index);
    }
    const std::int64_t coinsAmount = value(367);
    // Same treatment as the banknotes, except that a negative amount resets this one counter
    // alone.
    if (coinsAmount > 0) {
        total += coinsAmount;
    } else if (coinsAmount < 0) {
        Line(CTrace::kWarning, AutomatonText("RecalculateGlobalAmount - COIN_TILL_AMOUNT %lld reset to 0",
                                             static_cast<long long>(coinsAmount)));
        zero(367);
    }
    for (int j = 0; j < 2; ++j) {
        // Here the sign of the product is tested, not that of the count. With 200 in counter 601,
        // 1 in counter 604 and 50 in counter 670, this adds 200 * 50 = 10000.
        const std::int64_t product = value(601 + j) * value(669 + static_cast<int>(value(604 + j)));
        if (product > 0) total += product;
    }
    // The total was summed from 0, so it replaces the stored amount; running the method twice on
    // unchanged counters gives the same figure.
    if (counters->SetValue64(557, total, true) != IMaintenanceCounter::kOk)
        Line(CTrace::kError, "RecalculateGlobalAmount - GLOBAL_AMOUNT not saved");
    return 1;
}

// The checkout.

int CMaintenanceAutomaton::BeginNewMMIMaintenancePrintCheckoutRecepit() {
    // While this state lasts, a coin dump started by the checkout relaunches the agent timer with
    // the checkout's function instead of the dump's.
    m_state = STATE_MAINTENANCE_CHECKOUT;
    m_checkoutScreens->BeginCheckout();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCheckoutHistory() {
    m_state = STATE_MAINTENANCE_CHECKOUT_HISTORY;
    m_checkoutScreens->BeginHistory();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenancePrintKeyIn() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintKeyIn");
    m_state = STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN;
    // Without a screen interface only an error line is traced: the state has already moved and the
    // result is still AUTOMATON_OK.
    if (m_pMaintenanceMmi != nullptr)
        (void)m_pMaintenanceMmi->DisplayPrintKeyIn();
    else
        Line(CTrace::kError, "m_pKIVMMI");
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenancePrintKeyIn");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::PushCheckoutAction(int kind) {
    // The checkout screens push into this same queue through their links, so actions from both
    // sides share one order of work.
    CashOperations().checkout.Push(kind);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::StartNextCheckout(int step) {
    CashOperations().checkout.StartNext(step);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::EndCheckout() {
    CashOperations().checkout.End();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::AddCheckoutHistoryAction(const CKIVEvent& event) {
    // Without the receipt actions the answer is AUTOMATON_FAILED, and the event is not looked at.
    return m_receiptActions ? m_receiptActions->AddCheckoutHistoryAction(event) : AUTOMATON_FAILED;
}

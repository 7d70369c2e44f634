// The test and reset screens of the newer menus on the automaton: the unit
// made at activation with its ports, its routes, and the ports on the test
// screens, the receipt, the containers, the central system, the add-value
// reader, the cash service and the newer screens' rules.
#include <memory>

#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/ResetScreensLinks.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "KivCore/ModeAccess.h"
#include "mmi/IAgentTestScreens.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"

namespace {
// Sent to the central system by ReportBoxRemoved as the first argument of the completion response.
constexpr std::int32_t kTrashBoxRemoved = 43;
constexpr std::uint8_t kOn = 1;
constexpr std::uint8_t kOff = 0;
}  // namespace

// Makes the unit and the links object that serves as its screens, trash, card loader and reader
// ports. The test screens go to the links object and not to the unit, so the display methods below
// are the place where their absence is handled.
void CMaintenanceAutomaton::MakeResetScreens() {
    // The unit holds plain pointers to the links object and has to go before that object is
    // replaced.
    m_resetScreens.reset();
    m_resetScreensLinks = std::make_unique<ResetScreensLinks>(*this, m_peers.testScreens);
    ResetScreensPorts ports;
    ports.screens = m_resetScreensLinks.get();
    // The board, dispenser, counters and add-value tests are passed on as held, so the unit may
    // receive a null for any service that is absent.
    ports.board = m_peers.cashTests;
    ports.tokenDispenser = m_n.cstDispenser;
    ports.counters = m_n.maintenanceCounter;
    ports.trash = m_resetScreensLinks.get();
    ports.addValueTests = m_peers.addValueTests;
    ports.cardLoader = m_resetScreensLinks.get();
    ports.reader = m_resetScreensLinks.get();
    ports.trace = m_pTrace;
    m_resetScreens = std::make_unique<ResetScreens>(ports);
}

void CMaintenanceAutomaton::SetResetScreenHandlers() { Route(m_resetScreens, ResetScreens::ScreenRoutes()); }

void CMaintenanceAutomaton::ResetScreensLinks::ShowOutputRow(std::int16_t row, bool done) {
    // Without test screens the row is dropped silently. The flag travels as a byte, 1 for done and
    // 0 for not done; the recycler rows and the token trash result follow the same two rules.
    if (m_testScreens != nullptr) (void)m_testScreens->DisplayDioTest(row, done ? kOn : kOff);
}

void CMaintenanceAutomaton::ResetScreensLinks::ShowRecyclerRow(std::int16_t row, bool done) {
    if (m_testScreens != nullptr) (void)m_testScreens->DisplayResetRecycler(row, done ? kOn : kOff);
}

void CMaintenanceAutomaton::ResetScreensLinks::ShowTokenTrashReset(bool done) {
    if (m_testScreens != nullptr) (void)m_testScreens->DisplayResetTokenTrashResult(done ? kOn : kOff);
}

void CMaintenanceAutomaton::ResetScreensLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

// Prints a receipt that holds the trash box reset alone. The steps depend on their order: Reset
// clears the way for a new receipt, the action is added, and only then is the receipt built and
// printed. The unit gets no answer, whether or not paper comes out.
void CMaintenanceAutomaton::ResetScreensLinks::PrintReset() {
    CMaintenanceReceiptPrinter* const printer = m_automaton.m_pMaintenanceReceiptPrinter.get();
    if (printer == nullptr) return;
    printer->Reset();
    // If the action is refused, building and printing are skipped, so no receipt without its
    // action is printed. The printer has already been reset by then.
    if (printer->AddAction(MAINT_ACTION_TRASH_BOX_RESET) != 0) return;
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

void CMaintenanceAutomaton::ResetScreensLinks::ForgetBoxTag() { m_automaton.m_tokenContainers->ForgetTrashBoxTag(); }

void CMaintenanceAutomaton::ResetScreensLinks::ReportBoxRemoved() {
    if (ICentralProxyKIV* const central = m_automaton.m_n.centralProxy)
        (void)central->setCompletionResponse(kTrashBoxRemoved, 1);
}

void CMaintenanceAutomaton::ResetScreensLinks::StopReader() {
    if (IApplicationAddValue* const reader = m_automaton.m_n.addValueReader) reader->StopPollingAddValue();
}

void CMaintenanceAutomaton::ResetScreensLinks::EjectCard() {
    if (IApplicationAddValue* const reader = m_automaton.m_n.addValueReader) (void)reader->EjectAddValueCard();
}

// The service's switch is a negative one: passing false lifts the disabling, so polling runs
// again.
void CMaintenanceAutomaton::ResetScreensLinks::ResumeCashPolling() {
    if (IApplicationCash* const cash = m_automaton.m_n.cash) cash->Rororoduz_SetDisablePolling(false);
}

void CMaintenanceAutomaton::ResetScreensLinks::WriteStateLine() { m_automaton.NewScreenStateLine(); }

std::string CMaintenanceAutomaton::ResetScreensLinks::KeyedText(const CKIVEvent& event) {
    return m_automaton.NewScreenKeyedText(event);
}

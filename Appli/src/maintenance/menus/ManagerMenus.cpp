/*
 * Runs the manager menus from one table of rows, each giving a state its function range, caption
 * and timer. Entering a menu maps the granted functions to keyed positions, and a later key is
 * turned back into a function through that same map. The function then either acts at once,
 * leaving the menu shown, or is looked up as a change of state. Escape runs the menu's closing
 * action before going to the parent. A pending flag for the change module, a return state and the
 * dispenser's version text are kept between events.
 */
#include "Appli/src/maintenance/menus/ManagerMenus.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

struct MenuRow {
    int state;
    const char* entry;
    const char* builder;
    int caption;
    int first;
    int last;
    int timer;
};

// The rows come from the list in the header; the entry and builder names are turned into strings
// for the trace lines, so renaming them there changes the trace.
constexpr MenuRow kMenus[] = {
#define KIV_MAINTENANCE_MENU_ROW(state, entry, builder, caption, first, last, timer) \
    {state, #entry, #builder, caption, first, last, timer},
    KIV_MAINTENANCE_MANAGER_MENUS(KIV_MAINTENANCE_MENU_ROW)
#undef KIV_MAINTENANCE_MENU_ROW
};

// Gives null for a state that is not a manager menu, which Enter and IsMenu rely on.
const MenuRow* FindMenu(int state) {
    for (const MenuRow& row : kMenus)
        if (row.state == state) return &row;
    return nullptr;
}

// LED board messages and the result screens of its test.
constexpr std::int32_t kLedInMaintenance = 7;  // E_LED_IN_MAINTANENCE
constexpr std::int32_t kLedTest = 8;           // E_LED_TEST
constexpr int kLedScreen = 98;
constexpr int kTdVersionScreen = 94;
constexpr int kResultDone = 1;
constexpr int kResultFailed = 2;
constexpr int kResultRunning = 3;
constexpr int kResultVersion = 6;
// One less than the eight characters of the version buffer, so the last one stays a terminating
// zero.
constexpr std::size_t kTdVersionChars = 7;
constexpr int kFirstEcuItem = 681;
constexpr int kLastEcuItem = 687;
constexpr int kTdVersionFunction = 642;
constexpr int kLedTestFunction = 761;
constexpr int kChsReinitFunction = 701;

}  // namespace

bool ManagerMenus::IsMenu(int state) { return FindMenu(state) != nullptr; }

void ManagerMenus::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// The timer is relaunched even when there are no screens; a state outside the table does nothing
// at all.
void ManagerMenus::Enter(int state) {
    const MenuRow* const menu = FindMenu(state);
    if (menu == nullptr) return;
    Line(CTrace::kDebug, AutomatonText("%s - START", menu->entry));
    Line(CTrace::kDebug, AutomatonText("%s - START", menu->builder));
    IManagerMenuScreens* const screens = m_ports.screens;
    if (screens != nullptr && screens->Available()) {
        screens->ClearMenu();
        std::int32_t position = 0;
        // Positions advance only for granted functions, so the keys stay contiguous. With the
        // range 400 to 410 and only 402 and 405 granted, key 1 gives 402 and key 2 gives 405.
        for (int function = menu->first; function <= menu->last; ++function)
            if (m_ports.rights != nullptr && m_ports.rights->Granted(function))
                screens->AddMenuFunction(++position, function);
        screens->ShowFunctionMenu(menu->caption);
    }
    Line(CTrace::kDebug, AutomatonText("%s - END", menu->builder));
    if (m_ports.timer != nullptr) m_ports.timer->Relaunch(menu->timer);
    Line(CTrace::kDebug, AutomatonText("%s - END - %d", menu->entry, 0));
}

// Needs a devices port; both callers have already tested it and the LED board.
void ManagerMenus::ShowLed(std::int32_t message, std::int32_t attribute, const char* name) {
    IManagerMenuScreens* const screens = m_ports.screens;
    // Read once, so the running screen and the result screen are either both shown or both left
    // out.
    const bool shown = screens != nullptr && screens->Available();
    if (shown) screens->ShowCommandResult(kLedScreen, kResultRunning, nullptr);
    const std::int32_t answer = m_ports.devices->ShowLedMessage(message, attribute);
    if (shown) screens->ShowCommandResult(kLedScreen, answer == 0 ? kResultDone : kResultFailed, nullptr);
    Line(CTrace::kDebug, AutomatonText("Display LED %s %s - END", name, answer == 0 ? "Success" : "failed"));
}

// Returning false lets OnScreen look for a state change, so some branches do their side work here
// and still return false.
bool ManagerMenus::ActAtOnce(int state, int function, int& refusal) {
    IManagerMenuDevices* const devices = m_ports.devices;
    IManagerMenuScreens* const screens = m_ports.screens;
    if (state == STATE_MAINTENANCE_HW_MAINTEN_MANAGER_MENU &&
        (function == newscreens::kChsMaintenanceFunction || function == newscreens::kBidMaintenanceFunction)) {
        if (devices != nullptr && devices->HasCash()) devices->ClearRefundFailedAlarm();
        return false;  // the state change follows
    }
    if (state == STATE_TD_STATUS_MANAGER_MENU && function == kTdVersionFunction) {
        if (devices == nullptr || !devices->HasTokenDispenser()) return true;
        // Any non-zero answer is a refusal: it is handed back to the caller, and the stored
        // version text keeps its earlier reading.
        if (const int result = devices->RequestTokenDispenserVersion(); result != 0) {
            Line(CTrace::kError,
                 AutomatonText("In BeginCTDispensorTest - TestFunction return error (cf arg) - %d", result));
            refusal = result;
            return true;
        }
        const std::string version = devices->TokenDispenserVersion();
        m_tdVersionText.fill('\0');
        std::memcpy(m_tdVersionText.data(), version.data(), std::min(version.size(), kTdVersionChars));
        if (screens != nullptr && screens->Available())
            screens->ShowCommandResult(kTdVersionScreen, kResultVersion, m_tdVersionText.data());
        return true;
    }
    if (state == STATE_ECU_STATUS_MANAGER_MENU && function >= kFirstEcuItem && function <= kLastEcuItem) {
        // Functions 681 to 687 become items 2 to 8; the menu's remaining functions, 688 to 690,
        // fall through to the state lookup.
        if (screens != nullptr && screens->Available()) screens->ShowEcuStatus(function - 679);
        return true;
    }
    if (state == STATE_LED_MAINTEN_MENU && function == kLedTestFunction) {
        if (devices != nullptr && devices->HasLedBoard()) ShowLed(kLedTest, 65535, "E_LED_TEST");
        return true;
    }
    // Remembers this menu as the place to return to, then lets the state change go on.
    if (((state == STATE_BID_MAINTEN_MENU && function == 714) || (state == STATE_TD_MAINTEN_MENU && function == 723)))
        m_returnState = state;
    // Choosing the re-initialisation itself clears the flag that the same key has just set, so
    // escape does not run it a second time.
    if (state == STATE_CHS_MAINTEN_MENU && function == kChsReinitFunction) m_chsReinitPending = false;
    return false;
}

// Runs before the step to the parent menu is returned; a menu without a closing action, or without
// its device, does nothing.
void ManagerMenus::RunEscapeAction(int state) {
    IManagerMenuDevices* const devices = m_ports.devices;
    if (devices == nullptr) return;
    if (state == STATE_BNR_MAINTEN_MENU && devices->HasCash()) {
        devices->RollBackBanknotes();
    } else if (state == STATE_CHS_MAINTEN_MENU && devices->HasCash() && m_chsReinitPending) {
        Line(CTrace::kInfo, "Call CHS_SingleFunc_ReInit");
        devices->ReinitialiseChangeModule();
        // Cleared after the call so that a later escape without a new key does not repeat it.
        m_chsReinitPending = false;
    } else if (state == STATE_LED_MAINTEN_MENU && devices->HasLedBoard()) {
        ShowLed(kLedInMaintenance, 255, "E_LED_IN_MAINTANENCE");
    }
}

std::span<const ScreenRoute<ManagerMenus>> ManagerMenus::ScreenRoutes() {
    // Built once on the first call and never changed afterwards, so the returned span stays valid.
    static const std::vector<ScreenRoute<ManagerMenus>> kRoutes = [] {
        std::vector<ScreenRoute<ManagerMenus>> routes;
        for (int state = STATE_MAINTENANCE_NEWMMI_TEST_DIO; state < kMaintenanceStateCount; ++state)
            if (newscreens::IsManagerMenu(state))
                routes.push_back({static_cast<EMaintenanceState>(state), &ManagerMenus::OnMenuScreen});
        return routes;
    }();
    return kRoutes;
}

// Works on a copy of the event whose typed text is replaced for keys only. Without a text port the
// text already parsed is used. A refusal overrides the step: the state stays and the refusal
// becomes the result.
ScreenAnswer ManagerMenus::OnMenuScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    MMIScreenEvent keyed = screen;
    if (m_ports.text != nullptr) {
        m_ports.text->StateLine(screen.state);
        if (IsKey(screen)) keyed.typed = m_ports.text->KeyedText(event, screen.state);
    }
    const ManagerMenuAnswer answer = OnScreen(screen.state, keyed);
    if (answer.refusal != 0) return {MaintenanceStep::Stay(), answer.refusal};
    return {answer.step};
}

ManagerMenuAnswer ManagerMenus::OnScreen(int state, const MMIScreenEvent& screen) {
    if (screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        // The LED menu's closing message goes before its trace.
        if (state != STATE_LED_MAINTEN_MENU)
            Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        RunEscapeAction(state);
        if (state == STATE_LED_MAINTEN_MENU)
            Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
        return {MaintenanceStep::To(newscreens::EscapeParent(state))};
    }
    if (screen.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return {};
    IManagerMenuScreens* const screens = m_ports.screens;
    if (screens == nullptr || !screens->Available()) return {};
    // Set before the position is looked up, so even a key with no function behind it leaves a
    // re-initialisation pending for escape.
    if (state == STATE_CHS_MAINTEN_MENU) m_chsReinitPending = true;
    const int function = screens->MenuFunction(KeyedNumber(screen.typed));
    ManagerMenuAnswer answer;
    // The refusal, if there is one, is already in the answer, which is returned with its default
    // step.
    if (function == -1 || ActAtOnce(state, function, answer.refusal)) return answer;
    const int next = newscreens::MenuChoice(state, function);
    if (next != newscreens::kNone) answer.step = MaintenanceStep::To(next);
    return answer;
}

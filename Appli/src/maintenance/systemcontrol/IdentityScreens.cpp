/*
 * Draws the screens of the machine's identities and turns each of their events into the next
 * maintenance step, while one FirstInitialisation object, shared by both screen families, checks
 * and applies the values. A classic record is applied within its own event, once the agent's right
 * is granted. The newer screens instead gather values one by one in that object's pending set,
 * which Confirm then applies together. Entry methods show a screen and relaunch the agent timer;
 * event handlers only answer with a step. A null screens, timer or trace port is skipped, but a
 * null host refuses every right.
 */
#include "Appli/src/maintenance/systemcontrol/IdentityScreens.h"

#include <iterator>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// Taken from FirstInitialisation, so that the right checked here and the function given to the
// timer stay the same numbers the change itself uses.
constexpr int kFirstInitFunction = FirstInitialisation::kFirstInitFunction;
constexpr int kIdentificationFunction = FirstInitialisation::kIdentificationFunction;
// The first initialisation's menu: the function of positions 1 to 4.
constexpr std::int32_t kFirstInitMenu[] = {213, 214, 215, 216};
// The 12-bit equipment number of a machine identifier.
constexpr std::uint32_t kEquipmentNumberMask = 0x0FFF;

using Field = FirstInitialisation::Field;

// The entry's name and the screen of each value.
const char* EntryName(Field field) {
    // There is no default label: the empty name below is reached only by a value outside the three
    // enumerators.
    switch (field) {
        case Field::kLogicalId:
            return "NewMMIFirstInitSetLogicalID";
        case Field::kDeviceId:
            return "NewMMIFirstInitSetDeviceID";
        case Field::kUdpPort:
            return "NewMMIFirstInitSetUdpPort";
    }
    return "";
}

}  // namespace

// The four newer states share one handler, which tells them apart by `screen.state`. The
// confirmation has no route because it is an entry, run through Confirm, and waits for no event.
std::span<const ScreenRoute<IdentityScreens>> IdentityScreens::ScreenRoutes() {
    // Static storage keeps the table alive after the return; the span only points into it.
    static constexpr ScreenRoute<IdentityScreens> kRoutes[] = {
        {STATE_MAINTENANCE_FIRST_INIT, &IdentityScreens::OnClassicScreen},
        {STATE_MAINTENANCE_KIV_IDENTIFICATION, &IdentityScreens::OnIdentificationScreen},
        {STATE_MAINTENANCE_NEWMMI_FIRST_INIT, &IdentityScreens::OnNewScreen},
        {STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID, &IdentityScreens::OnNewScreen},
        {STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID, &IdentityScreens::OnNewScreen},
        {STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT, &IdentityScreens::OnNewScreen},
    };
    return kRoutes;
}

void IdentityScreens::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void IdentityScreens::RelaunchTimer(int function) {
    if (m_ports.timer != nullptr) m_ports.timer->Relaunch(function);
}

// Fails closed: without a host no right can be asked for, so the answer is no and nothing is
// changed.
bool IdentityScreens::Granted(int function, const char* what) {
    return m_ports.host != nullptr && m_ports.host->Granted(function, what);
}

void IdentityScreens::ShowManagementMenu() {
    if (m_ports.host != nullptr) m_ports.host->ShowManagementMenu();
}

// ----------------------------------------------------------------- classic screens

void IdentityScreens::BeginClassic() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginFirstInit - new state = STATE_MAINTENANCE_FIRST_INIT");
    // Without message communication the form offers the bounds with no current port.
    const MachineIdentity current = m_firstInit.Current();
    if (!current.hasMsgCom) Line(CTrace::kWarning, "In BeginFirstInit() - no message communication, no UDP port");
    // Keeps the low 12 bits, so the form's number lies between 0 and 4095 and fits the four padded
    // digits: a machine id of 0x12345 gives 0x345, sent as "0837". The cast to unsigned comes
    // first so that the mask works on plain bits even for a negative id.
    const auto equipmentNumber = static_cast<int>(static_cast<std::uint32_t>(current.machineId) & kEquipmentNumberMask);
    const FirstInitialisation::PortBounds& bounds = m_ports.bounds;
    Line(CTrace::kDebug,
         AutomatonText("In BeginFirstInit() - Sending UDP bounds [%d-%d], UDP port=%d, DeviceID=%d, LogicalID=%d",
                       bounds.min, bounds.max, current.udpPort, current.machineId, current.logicalId));
    if (m_ports.screens != nullptr)
        m_ports.screens->SendClassicForm(AutomatonText("%.4d", equipmentNumber), current.udpPort, bounds);
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginFirstInit");
}

MaintenanceStep IdentityScreens::OnClassicScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_INFORMATION_REQ:
            // The right is checked before the record is handed on, so a refused agent changes
            // nothing.
            if (!Granted(kFirstInitFunction, "STATE_MAINTENANCE_FIRST_INIT")) return MaintenanceStep::Stay();
            return m_firstInit.OnClassicRequest(screen);
        case E_PERIPH:
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        case E_INFORMATION_MSG:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_FIRST_INIT. Acquitement for E_INFORMATION_MSG command");
            return MaintenanceStep::Stay();
        // Asks for this same state by To, where the acknowledgement above merely stays.
        case E_INFO_ACTION_RETURN:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_FIRST_INIT. E_INFO_ACTION_RETURN command");
            return MaintenanceStep::To(STATE_MAINTENANCE_FIRST_INIT);
        default:
            Line(CTrace::kWarning,
                 AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_FIRST_INIT. Unknown evtUserType (cf arg) - %d",
                               static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

MaintenanceStep IdentityScreens::OnIdentificationScreen(const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_VALIDATE: {
            if (!Granted(kIdentificationFunction, "STATE_MAINTENANCE_KIV_IDENTIFICATION"))
                return MaintenanceStep::Stay();
            // A refused identification stays on its screen. The menu is therefore shown only when
            // the step moves; showing it regardless would leave the menu on display with the state
            // still on the identification.
            const MaintenanceStep step = m_firstInit.OnIdentification(screen);
            if (step.Moves()) ShowManagementMenu();
            return step;
        }
        // Needs no right, since leaving changes no identity.
        case E_CANCEL:
            ShowManagementMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_INFORMATION_MSG:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_KIV_IDENTIFICATION. Acquitement for E_INFORMATION_MSG command");
            return MaintenanceStep::Stay();
        case E_INFO_ACTION_RETURN:
            return MaintenanceStep::To(STATE_MAINTENANCE_KIV_IDENTIFICATION);
        default:
            Line(CTrace::kWarning,
                 AutomatonText(
                     "TreatAllMMIAll - STATE_MAINTENANCE_KIV_IDENTIFICATION. Unknown evtUserType (cf arg) - %d",
                     static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

// ----------------------------------------------------------------- newer screens

void IdentityScreens::BeginMenu() {
    Line(CTrace::kDebug, "NewMMIFirstInit - START");
    // Both the local positions and the bridge's map start empty. Without this, a second entry
    // would append 1 to 4 again to the positions of the first.
    m_menu.clear();
    IIdentityScreens* const screens = m_ports.screens;
    if (screens != nullptr) screens->ClearMenu();
    std::int32_t position = 0;
    for (const std::int32_t function : kFirstInitMenu) {
        // Positions count from 1: function 213 gets 1 and 216 gets 4. They are recorded even
        // without screens, so Menu() still answers.
        m_menu.push_back(++position);
        if (screens != nullptr) screens->AddMenuFunction(position, function);
    }
    // Comes after the loop, when each position shown already has its function in the bridge's map.
    if (screens != nullptr) screens->ShowMenu(m_menu);
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kDebug, "NewMMIFirstInit - END");
}

void IdentityScreens::BeginValue(Field field) {
    const std::string entry = EntryName(field);
    Line(CTrace::kDebug, entry + " - START");
    if (m_ports.screens != nullptr) {
        const MachineIdentity current = m_firstInit.Current();
        // Pending values survive a change of screen, so an agent who comes back sees what was
        // keyed before; kNone (-1) tells the screen that nothing was.
        const FirstInitialisation::Pending& pending = m_firstInit.PendingValues();
        switch (field) {
            case Field::kLogicalId:
                m_ports.screens->ShowValue(field, current.logicalId, pending.logicalId);
                break;
            case Field::kDeviceId:
                m_ports.screens->ShowValue(field, current.deviceId, pending.deviceId);
                break;
            case Field::kUdpPort:
                m_ports.screens->ShowValue(field, current.udpPort, pending.udpPort);
                break;
        }
    }
    RelaunchTimer(kFirstInitFunction);
    Line(CTrace::kDebug, entry + " - END");
}

MaintenanceStep IdentityScreens::Confirm() {
    Line(CTrace::kDebug, "NewMMIFirstInitConfirm - START");
    if (!Granted(kFirstInitFunction, "STATE_MAINTENANCE_NEWMMI_FIRST_INIT_CONFIRM")) {
        // The pending values are not touched on this path, so they can still be confirmed later by
        // an agent who holds the right.
        if (m_ports.screens != nullptr) m_ports.screens->ShowError(kFirstInitFunction);
        return MaintenanceStep::Stay();
    }
    const MaintenanceStep step = m_firstInit.Confirm();
    Line(CTrace::kDebug, "NewMMIFirstInitConfirm - END");
    return step;
}

// Serves the menu and the three value screens. Keys other than a keyboard entry or escape leave
// the state as it is.
MaintenanceStep IdentityScreens::OnNewScreen(const MMIScreenEvent& screen) {
    const int state = screen.state;
    const bool key = screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    const bool escape = screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
    if (state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT) {
        // Leaving the menu does not clear the pending values.
        if (escape) return MaintenanceStep::To(STATE_MAINTENANCE_LOCAL_CONFIG_MENU);
        if (!key) return MaintenanceStep::Stay();
        // The keyed number is a position, not a function; the map filled by BeginMenu translates
        // it. Without screens there is no map, which counts as no function.
        const std::int32_t function = m_ports.screens != nullptr
                                          ? m_ports.screens->MenuFunction(KeyedNumber(screen.typed))
                                          : FirstInitialisation::kNone;
        if (function == FirstInitialisation::kNone) {
            Line(CTrace::kError, AutomatonText("Error for send the event - %d", function));
            return MaintenanceStep::Stay();
        }
        // The index in the menu is also the distance from the first value state, so the menu's
        // order must match the consecutive states 102 to 105. Position 3 gives function 215 at
        // index 2, hence state 104, the UDP port; position 4 gives 105, the confirmation.
        // Reordering either list would open the wrong screen.
        for (std::size_t i = 0; i < std::size(kFirstInitMenu); ++i)
            if (kFirstInitMenu[i] == function)
                return MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID + static_cast<int>(i));
        return MaintenanceStep::Stay();
    }
    if (key) {
        // The number is kept without a bounds check here. The state selects the field, and at most
        // one of the three tests holds.
        const std::int32_t typed = KeyedNumber(screen.typed);
        if (state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_LOGICAL_ID) m_firstInit.Keep(Field::kLogicalId, typed);
        if (state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_DEVICE_ID) m_firstInit.Keep(Field::kDeviceId, typed);
        if (state == STATE_MAINTENANCE_NEWMMI_FIRST_INIT_SET_UDP_PORT) m_firstInit.Keep(Field::kUdpPort, typed);
        return MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT);
    }
    // Escape on a value screen drops what was being typed; a value kept earlier stays pending.
    if (escape) return MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_FIRST_INIT);
    return MaintenanceStep::Stay();
}

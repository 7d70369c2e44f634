/*
 * Runs the light test and the peripheral test, each from an entry that shows its screen and arms
 * the agent's timer to a handler that takes the agent's answers. The light test works out five
 * lights from the unavailability flags, switches the one the agent picks and puts the recorded
 * states back on the way to the test menu. The peripheral test builds its grid row by row, and
 * PeripheralRowValue keeps state words for rows 0 to 2 so that OnPeripheralScreen can tell when to
 * draw again. BeginLightTest has to come before OnLightScreen and RestoreLights, which work on the
 * lights it records.
 */
#include "Appli/src/maintenance/devicetests/DeviceTests.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {
constexpr std::int32_t kLightTestCommand = 190;
constexpr std::int32_t kRowLabelSet = 5;
constexpr std::int32_t kRowValueSet = 6;
// Stands in for PeripheralRowValue, whose own results run from 0 to 5, so a faulty row cannot be
// mistaken for one of them.
constexpr std::int32_t kFaultIcon = 6;
// Each of these two alarms shows twice in the grid: when active it gives row 4 or 5 the icon 1 and
// puts the fault icon in row 9 or 10.
constexpr std::int16_t kTokenHopper1Empty = 50;
constexpr std::int16_t kTokenHopper2Empty = 51;
constexpr int kCounterTokens1 = 140;
constexpr int kCounterTokens2 = 141;

// Bit 0 alone marks the fault: 0x401 is faulty, 0x400 is not.
bool Faulty(std::uint32_t word) { return (word & 1u) != 0; }
}  // namespace

std::span<const ScreenRoute<DeviceTests>> DeviceTests::ScreenRoutes() {
    static constexpr ScreenRoute<DeviceTests> kRoutes[] = {
        {STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST, &DeviceTests::OnLightScreen},
        {STATE_MAINTENANCE_PERIPHERAL_TEST, &DeviceTests::OnPeripheralScreen},
    };
    // The span only points at the table, which is static so that it outlives the call.
    return kRoutes;
}

void DeviceTests::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void DeviceTests::RelaunchAgentTimer(int function) {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(function);
}

bool DeviceTests::ReadElementState(IPeripheralTestSources::ElementWords& words) {
    return m_ports.sources != nullptr && m_ports.sources->ReadElementState(words);
}

bool DeviceTests::AlarmActive(std::int16_t component, std::int16_t alarm) {
    return m_ports.sources != nullptr && m_ports.sources->AlarmActive(component, alarm);
}

// Without sources the count is 0, which a hopper takes as not full and a box as empty.
std::uint32_t DeviceTests::Counter(int index) {
    return m_ports.sources != nullptr ? m_ports.sources->Counter(index) : 0;
}

bool DeviceTests::TakeReaderWarning() {
    // A detected card holds the warning back without using it up; BeginReaderTest clears both
    // flags for the next test.
    if (m_readerWarned || m_cardDetected) return false;
    m_readerWarned = true;
    return true;
}

MaintenanceStep DeviceTests::BackToTestMenu() {
    if (m_ports.screens != nullptr) m_ports.screens->ShowTestMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

void DeviceTests::BeginLightTest() {
    Trace(CTrace::kInfo,
          "Begin of CMaintenanceAutomaton::BeginLightIlluminationTest - new state = "
          "STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST");
    const std::uint8_t* const flags = m_ports.host != nullptr ? m_ports.host->UnavailabilityFlags() : nullptr;
    // Checked before anything is recorded or settled, so a refused start leaves the automaton's
    // state and the recorded lights as they were.
    if (m_ports.indicators == nullptr || flags == nullptr) {
        Trace(CTrace::kError,
              "BeginLightIlluminationTest(): current state STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST. problem with "
              "servitude");
        return;
    }
    // The starting states are worked out here, not read back from the indicators. Light 16, for
    // instance, is on only with flag 7 set and flag 6 clear.
    const struct {
        std::int32_t id;
        bool on;
        const char* text;
    } lights[5] = {
        {13, false, "In BeginLightIlluminationTest() : State In Service "},
        {14, true, "In BeginLightIlluminationTest() : State Out Service "},
        {17, flags[8] != 0, "In BeginLightIlluminationTest() : State No Change "},
        {16, flags[7] != 0 && flags[6] == 0, "In BeginLightIlluminationTest() : State Coin Only "},
        {18, false, "In BeginLightIlluminationTest() : State Tray light "},
    };
    // Both copies start equal. m_lights then follows the agent's presses, while m_lightStates
    // stays untouched for RestoreLights.
    for (std::size_t i = 0; i < m_lights.size(); ++i) {
        m_lights[i] = {lights[i].id, lights[i].on ? 1 : 0};
        m_lightStates[i] = m_lights[i].state;
        Trace(CTrace::kInfo, lights[i].text);
    }
    if (m_ports.host != nullptr) m_ports.host->Settle(STATE_MAINTENANCE_LIGH_ILLUMINATION_TEST);
    if (m_ports.screens != nullptr) m_ports.screens->SendTestCommand(kLightTestCommand, kLightFunction, 0, {});
    RelaunchAgentTimer(kLightFunction);
    Trace(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginLightIlluminationTest");
}

// Sends the recorded state of all five lights, switched or not, and goes on to the next one when a
// signal fails.
void DeviceTests::RestoreLights(const char* failure) {
    if (m_ports.indicators == nullptr) return;
    for (std::size_t i = 0; i < m_lights.size(); ++i)
        if (m_ports.indicators->StartSignal(m_lights[i].id, m_lightStates[i]) != 0) Trace(CTrace::kError, failure);
}

MaintenanceStep DeviceTests::OnLightScreen(const MMIScreenEvent& screen) {
    RelaunchAgentTimer(kLightFunction);
    switch (screen.code) {
        case E_TEST_LIGTH_ILLUMINATION: {
            const std::int32_t light = screen.record.number;
            // The screen counts lights from 1: number 3 is index 2, the light with id 17. A number
            // outside 1 to 5 switches nothing, but the states are still sent below.
            if (light >= 1 && light <= static_cast<std::int32_t>(m_lights.size())) {
                Light& shown = m_lights[static_cast<std::size_t>(light - 1)];
                shown.state = shown.state == 0 ? 1 : 0;
                if (m_ports.indicators != nullptr && m_ports.indicators->StartSignal(shown.id, shown.state) != 0)
                    Trace(CTrace::kError, "TreatAllMMIAll - synchrone part of StartSignal failed");
            }
            const auto& l = m_lights;
            if (m_ports.screens != nullptr)
                m_ports.screens->SendTestCommand(E_FUNCTION_DISPLAY, kLightFunction, 0,
                                                 {l[0].state, l[1].state, l[2].state, l[3].state, l[4].state});
            return MaintenanceStep::Stay();
        }
        case E_FUNCTION_DISPLAY:
            return MaintenanceStep::Stay();
        case E_TEST_PERIPH:
            // The lights go back before the step to the menu, as this handler is routed for the
            // light test's state only.
            RestoreLights("TreatAllMMIAll - synchrone part of StartSignal failed");
            return BackToTestMenu();
        default:
            Trace(CTrace::kError, AutomatonText("TreatAllMMIAll - %s. UnHandled evtUserType (cf arg) - %d",
                                                "STATE_MAINTENANCE_TOP_PANEL_TEST", static_cast<int>(screen.code)));
            return MaintenanceStep::Stay();
    }
}

void DeviceTests::ShowPeripheralTest() {
    MaintenanceGrid grid(kPeripheralGrid);
    const auto row = [&](int number, bool fault) {
        grid.AddIcon(kRowLabelSet, number);
        // A faulty row skips PeripheralRowValue and with it the refresh of a kept word. Rows 0, 1
        // and 2 are drawn with false, so they go through it.
        grid.AddIcon(kRowValueSet, fault ? kFaultIcon : PeripheralRowValue(number));
    };
    IPeripheralTestSources::ElementWords w{};
    // When the state cannot be read the cash rows are left out, and the grid is still sent with
    // the token rows, if there are some.
    if (ReadElementState(w)) {
        row(0, false);
        row(6, Faulty(w[4]) || Faulty(w[7]) || Faulty(w[8]) || Faulty(w[9]) || Faulty(w[10]));
        row(1, false);
        row(8, Faulty(w[9]));
        row(3, Faulty(w[10]));
        if (w[5] != 0) {
            row(2, false);
            row(7, Faulty(w[6]));
        } else {
            Trace(CTrace::kInfo,
                  AutomatonText("In ShowMaintenancePeripheralTest() - BNA absent or not define %u", w[5]));
        }
    }
    if (m_ports.sources != nullptr && m_ports.sources->HasTokenDispenser()) {
        row(4, false);
        row(9, AlarmActive(CST_DISPENSER_COMP, kTokenHopper1Empty));
        row(5, false);
        row(10, AlarmActive(CST_DISPENSER_COMP, kTokenHopper2Empty));
    }
    if (m_ports.screens != nullptr) m_ports.screens->SendGrid(grid.Record());
    RelaunchAgentTimer(kPeripheralGrid);
}

MaintenanceStep DeviceTests::OnPeripheralScreen(const MMIScreenEvent& screen) {
    Trace(CTrace::kDebug, "TreatAllMMIAll - tags ");
    // A pressed button only gives the agent more time. Other codes leave the timer alone unless
    // they lead to a new drawing, which relaunches it.
    if (screen.code == E_BUTTON_SELECTED) {
        RelaunchAgentTimer(kPeripheralGrid);
        return MaintenanceStep::Stay();
    }
    if (screen.code == E_TEST_PERIPH) return BackToTestMenu();
    IPeripheralTestSources::ElementWords w{};
    if (!ReadElementState(w)) return MaintenanceStep::Stay();
    // A bit of a kept word that is clear now.
    const auto lost = [](std::int32_t kept, std::uint32_t now) {
        // Only bits that went away count: kept 0x401 against 0x400 now is a loss, kept 0x400
        // against 0x401 is not.
        return (static_cast<std::uint32_t>(kept) & ~now) != 0;
    };
    const auto& kept = m_keptElementWords;
    // The second kept word has to have lost a bit against both word 14 and word 15, so one of them
    // still holding its bits prevents the redraw. Drawing again refreshes the kept words of the
    // rows it shows.
    if (lost(kept[0], w[13]) || (lost(kept[1], w[14]) && lost(kept[1], w[15])) || lost(kept[2], w[6]))
        ShowPeripheralTest();
    return MaintenanceStep::Stay();
}

// Reads the element state again on each call, so drawing one grid reads it several times and a row
// may be newer than the fault words tested for it. For rows 0 to 2 a good read also replaces the
// kept word, so calling this changes what OnPeripheralScreen compares with.
int DeviceTests::PeripheralRowValue(int row) {
    IPeripheralTestSources::ElementWords w{};
    const bool read = ReadElementState(w);
    const auto cashAlarm = [this](std::int16_t alarm) { return AlarmActive(RORORODUZ_COMP, alarm); };
    const auto tokenAlarm = [this](std::int16_t alarm) { return AlarmActive(CST_DISPENSER_COMP, alarm); };
    // A coin hopper: faulty, full, or by its alarms.
    const auto hopper = [&](std::size_t word, int count, std::int16_t first, std::int16_t second) {
        if (!read || Faulty(w[word])) return 5;
        // The count goes before the alarms: 2000 gives 2 even with an alarm active, while 1999
        // without alarms gives 3.
        if (Counter(count) >= 2000) return 2;
        return cashAlarm(first) ? 5 : cashAlarm(second) ? 4 : 3;
    };
    // A box: faulty or empty, else by its alarms.
    const auto box = [&](std::size_t word, int count, std::int16_t first, std::int16_t second) {
        // A counter that cannot be read comes back as 0, so it shows the same icon as an empty
        // box.
        if (!read || Faulty(w[word]) || Counter(count) == 0) return 5;
        return cashAlarm(first) ? 2 : cashAlarm(second) ? 3 : 4;
    };
    const auto tokens = [&](std::int16_t first, std::int16_t second, int count) {
        // Here the alarms win over the count. Without them 2499 gives 3 and 2500 gives 2; the
        // element state plays no part.
        if (tokenAlarm(first)) return 5;
        if (tokenAlarm(second)) return 4;
        return Counter(count) > 2499 ? 2 : 3;
    };
    switch (row) {
        case 0:
            if (!read) return 1;
            // Kept only after a good read, so a failed one does not wipe the word to compare with.
            m_keptElementWords[0] = static_cast<std::int32_t>(w[13]);
            return (w[13] & 0x400u) != 0 ? 0 : 1;
        case 1:
            if (!read) return 1;
            // Word 15 alone is kept, although the icon is 0 only when words 14 and 15 both have
            // bit 0x400.
            m_keptElementWords[1] = static_cast<std::int32_t>(w[15]);
            return (w[14] & 0x400u) != 0 && (w[15] & 0x400u) != 0 ? 0 : 1;
        case 2:
            if (!read) return 1;
            m_keptElementWords[2] = static_cast<std::int32_t>(w[6]);
            return Faulty(w[6]) ? 1 : 0;
        case 3:
            return hopper(9, 601, 23, 20);
        case 8:
            return hopper(10, 602, 25, 22);
        case 6:
            return box(4, 367, 8, 9);
        case 7:
            return box(6, 369, 16, 17);
        case 4:
            return tokenAlarm(kTokenHopper1Empty) ? 1 : 0;
        case 5:
            return tokenAlarm(kTokenHopper2Empty) ? 1 : 0;
        case 9:
            return tokens(42, 44, kCounterTokens1);
        case 10:
            return tokens(43, 45, kCounterTokens2);
        default:
            return 0;
    }
}

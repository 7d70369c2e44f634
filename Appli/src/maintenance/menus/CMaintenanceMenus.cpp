// The agent's answers while a maintenance menu is shown, and the test mode.
#include <cstring>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMIRecords.h"

namespace {

constexpr std::int16_t kFunctionRecord = 271;
constexpr std::int16_t kMenuPosition = 534;
constexpr std::int16_t kTypedText = 535;
constexpr std::int16_t kPeripheralStates = 205;
constexpr std::int16_t kAlarmHistory = 217;
constexpr std::int16_t kTfcTestEnd = 136;
constexpr std::uint16_t kRecordTag = 0;
constexpr std::uint16_t kTextTag = 56;
constexpr std::size_t kFunctionRecordSize = sizeof(MMIAnswerRecord);
// The function field of a function record.
constexpr std::size_t kRecordFunction = 12;
constexpr std::size_t kPositionChars = 16;

struct Pair {
    int key;
    int value;
};

int Find(const Pair* pairs, std::size_t count, int key) {
    for (std::size_t i = 0; i < count; ++i)
        if (pairs[i].key == key) return pairs[i].value;
    return -1;
}
template <std::size_t N>
int Find(const Pair (&pairs)[N], int key) {
    return Find(pairs, N, key);
}

// User type -> next state.
constexpr Pair kDirectChoices[] = {
    {205, 3},  {206, 6},  {207, 7},  {208, 8},  {209, 9},  {217, 13}, {223, 16}, {228, 15}, {229, 14}, {232, 10},
    {236, 12}, {238, 5},  {250, 27}, {277, 34}, {290, 19}, {291, 20}, {292, 25}, {294, 22}, {295, 23}, {296, 18},
    {297, 17}, {302, 21}, {303, 28}, {305, 29}, {321, 33}, {413, 56}, {415, 67}, {418, 55}, {424, 73}, {427, 72},
    {440, 82}, {441, 84}, {442, 86}, {443, 87}, {444, 88}, {445, 89}, {446, 92}, {447, 96}, {535, 3},
};
// Function of a function record -> next state.
constexpr Pair kRecordFunctions[] = {
    {8, 88},  {9, 89},  {10, 87}, {21, 60}, {22, 71}, {25, 92}, {34, 24}, {37, 27}, {38, 26},
    {45, 69}, {47, 68}, {48, 75}, {49, 73}, {50, 70}, {72, 11}, {80, 77}, {82, 74}, {83, 76},
    {90, 82}, {91, 84}, {92, 86}, {93, 93}, {94, 94}, {95, 96}, {96, 97},
};
// Menu function -> the direct choice it is posted as.
constexpr Pair kPostedChoices[] = {
    {17, 206}, {18, 207}, {19, 208}, {20, 209}, {30, 290}, {32, 291}, {70, 232}, {71, 236}, {79, 415},
};
// Menu function -> next state.
constexpr Pair kMenuStates[] = {
    {31, 13},  {33, 16},  {34, 106}, {40, 17},  {46, 56},  {56, 121}, {57, 113}, {58, 114},  {59, 123},  {60, 122},
    {61, 211}, {62, 210}, {72, 11},  {73, 127}, {74, 128}, {75, 129}, {76, 130}, {82, 74},   {83, 76},   {84, 120},
    {85, 115}, {86, 116}, {87, 124}, {88, 125}, {89, 126}, {97, 100}, {98, 112}, {290, 131}, {291, 132},
};

const char* Acknowledgement(std::int16_t userType) {
    switch (userType) {
        case 101:
            return "E_PERIPH_STATE";
        case 103:
            return "E_TEST_PERIPH_MENU";
        case 104:
            return "E_OPERATION_DATA_MENU";
        case 105:
            return "E_KIV_MANAGEMENT_MENU";
        case 126:
            return "E_TEST_CASH_WAIT";
        case 127:
            return "E_TEST_CASH_INSERTED";
        case kTfcTestEnd:
            return "E_TEST_TFC_DISP_END";
        default:
            return nullptr;
    }
}

// The tag's text when it is at most `limit` bytes, else nothing.
bool TagText(const CKIVEvent& event, std::uint16_t tag, std::size_t limit, std::string& text) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (event.FindTag(tag, offset, length) != 0 || length > limit) return false;
    const char* data = reinterpret_cast<const char*>(event.UsedData().data() + offset);
    text.assign(data, strnlen(data, length));
    return true;
}

// A menu position: decimal digits only.
bool ParsePosition(const std::string& text, std::int32_t& position) {
    if (text.empty() || text.size() > 9) return false;
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    position = value;
    return true;
}

}  // namespace

int CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection(const CKIVEvent& event) {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection");
    const std::int16_t userType = event.GetUserType();
    int result = AUTOMATON_OK;
    const auto moveTo = [&](int state) {
        m_nextState = state;
        result = AUTOMATON_NEXT_STATE;
    };
    if (const char* acknowledged = Acknowledgement(userType)) {
        Line(CTrace::kInfo, AutomatonText("In TreatAllMMIactionInMenuSelection - acknowledge %s", acknowledged));
        if (userType == kTfcTestEnd) m_test.tfcTestEnded = true;
    } else if (const int next = Find(kDirectChoices, userType); next >= 0) {
        if (userType == kPeripheralStates) (void)RelaunchTimer(0);
        if (userType == kAlarmHistory && m_config.allowAlarmHistoryPrinting) (void)AddAlarmHistoryAction(event);
        if (userType == kTypedText) {
            std::string text;
            (void)TagText(event, kTextTag, kPositionChars, text);
            Line(CTrace::kInfo, "In TreatAllMMIactionInMenuSelection - text : " + text);
        }
        moveTo(next);
    } else if (userType == 274 || userType == 289) {
        (void)ShowMaintenanceTestPeripheralMenu();
    } else if (userType == 275) {
        (void)ShowMaintenanceOperationDataMenu();
    } else if (userType == 276) {
        (void)ShowMaintenanceKivManagementMenu();
    } else if (userType == kFunctionRecord) {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
        std::int32_t function = 0;
        // A record of another size reads as empty.
        if (event.FindTag(kRecordTag, offset, length) == 0 && length == kFunctionRecordSize)
            std::memcpy(&function, event.UsedData().data() + offset + kRecordFunction, sizeof function);
        const int next = Find(kRecordFunctions, function);
        if (next >= 0 && !RequireRight(function)) {
            Line(CTrace::kWarning,
                 AutomatonText("In TreatAllMMIactionInMenuSelection - function %d not granted to agent type %d",
                               function, m_agentType));
        } else if (next >= 0) {
            moveTo(next);
        }
    } else if (userType == kMenuPosition) {
        std::string text;
        std::int32_t position = 0;
        IMaintenanceMmi* const screens = Screens();
        // The position as text in the record tag; the user-interface bridge's keyboard puts it in the key tag.
        const bool keyed = maintevent::HasTag(event, kRecordTag) ? TagText(event, kRecordTag, kPositionChars, text)
                                                                 : TagText(event, kTextTag, kPositionChars, text);
        const std::int32_t function =
            keyed && ParsePosition(text, position) && screens != nullptr ? screens->GetMenuFunction(position) : -1;
        if (function == -1) {
            Line(CTrace::kError, "Error for send the event");
        } else if (const int choice = Find(kPostedChoices, function); choice >= 0) {
            (void)screens->PostMMIEvent(static_cast<std::uint16_t>(choice), 0, nullptr, 0);
        } else if (function == 21 || function == 22 || function == 25) {
            MMIAnswerRecord record{};
            std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + kRecordFunction, &function, sizeof function);
            (void)screens->PostMMIEvent(kFunctionRecord, kRecordTag, &record, sizeof record);
        } else if (const int next = Find(kMenuStates, function); next >= 0) {
            if (function == 31 && m_config.allowAlarmHistoryPrinting) (void)AddAlarmHistoryAction(event);
            moveTo(next);
        }
    }
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::TreatAllMMIactionInMenuSelection");
    return result;
}

int CMaintenanceAutomaton::BeginTestMode() {
    Line(CTrace::kInfo, "BeginTestMode - START");
    if (IModeAccess* const mode = GetModeAccess()) mode->SetTestMode(true);
    if (m_pSession != nullptr) m_pSession->KeepAgentSession(false);
    m_state = STATE_MAINTENANCE_TEST_MODE;
    const int result = BeginEndOfIntervention();
    Line(CTrace::kInfo, AutomatonText("BeginTestMode - END - %d", result));
    return result;
}

/*
 * Keeps a table of rights and time-outs per agent type and function, read from the ini sections
 * named after the types, and answers from it whether an agent may do something. Loading passes
 * both rights of a line through the device filter, so a right whose device is absent is stored as
 * 0 and later queries need not look at the devices. Device presence must therefore be known before
 * Load, whereas the peripheral display asks for it at each call. Queries go through Find, and an
 * unknown type or function grants nothing. Container events are mapped to a guarding function
 * first, then checked in the same table.
 */
#include "Appli/src/maintenance/identification/AgentRights.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

namespace {

// A line holds, in order, the right, the second right and two time-outs. Further fields are
// ignored.
constexpr std::size_t kRightsFields = 4;

// An event's user type; the equal value 14 of the box record tag belongs to a different numbering.
constexpr std::int16_t kContainerInserted = 14;
constexpr std::int16_t kContainerRemoved = 15;
// The cash service's box record and its largest size.
constexpr std::uint16_t kBoxRecordTag = 14;
// An upper bound for accepting the record, of which only the leading box number is read.
constexpr std::uint16_t kBoxRecordSize = 912;
constexpr std::int16_t kDispenserContainers = 201;
constexpr std::int16_t kNoFunction = -1;

// The function that guards a box; kNoFunction for the token trash box and unknown boxes.
std::int16_t BoxFunction(std::int32_t box) {
    // Several boxes share one function, so a right covers its whole group: 221 opens boxes 5 to 10
    // alike. The caller's initial -1 lands in the default.
    switch (box) {
        case 0:
            return 208;
        case 1:
            return 207;
        case 2:
        case 3:
        case 4:
        case 11:
        case 12:
        case 14:
            return 206;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            return 221;
        default:
            return kNoFunction;
    }
}

const char* Verdict(bool authorised) { return authorised ? "Authorized" : "Unauthorized"; }

// The decimal value of the leading digits (an optional sign first); 0 when there are none.
long LeadingNumber(const std::string& text) {
    // strtol stops at the first character that is no digit: "12ab" gives 12, while "ab" leaves end
    // at begin and gives 0. Values beyond the range of long come back as its limits.
    const char* const begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    return end == begin ? 0 : value;
}

// Clamps instead of wrapping where long is wider than 32 bits: 3000000000 becomes 2147483647.
int ToInt(long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

}  // namespace

// Replaces both lists. While a list is empty, its query answers false for every function.
void AgentRights::SetDisplayLists(std::vector<int> operation, std::vector<int> maintenance) {
    m_operationAgents = std::move(operation);
    m_maintenanceAgents = std::move(maintenance);
}

// Entries are added or overwritten, not cleared first: a function that the ini no longer names
// keeps its earlier rights.
void AgentRights::Load(const CIniFile& ini) {
    for (const int type : m_types) LoadType(ini, type);
}

// A type without a section gets no entry here, which the queries treat as an unknown type.
void AgentRights::LoadType(const CIniFile& ini, int agentType) {
    std::map<std::string, std::string> lines;
    if (ini.GetSection(std::to_string(agentType), lines))
        for (const auto& [key, value] : lines) {
            // A key without leading digits becomes function 0. The number is narrowed to 16 bits
            // here and stored signed below; Find narrows the same way, so 40000 is kept and looked
            // up as -25536.
            const auto function = static_cast<std::uint16_t>(LeadingNumber(key));
            std::vector<std::string> fields;
            SplitCommaList(value, fields);
            // Skipped before the table is touched, so a type with only short lines stays unknown.
            if (fields.size() < kRightsFields) continue;
            AgentFunctionRights rights;
            // Only the rights depend on the device. With "1,0,60,5" for function 206 and no cash
            // device, both rights are stored as 0 but the time-outs stay 60 and 5.
            rights.right = Filter(function, ToInt(LeadingNumber(fields[0])));
            rights.secondRight = Filter(function, ToInt(LeadingNumber(fields[1])));
            // Both time-outs are kept in seconds, as read, despite their names; TimeoutMs
            // multiplies them.
            rights.timeoutMs = ToInt(LeadingNumber(fields[2]));
            rights.testModeTimeoutMs = ToInt(LeadingNumber(fields[3]));
            // Keys that differ as text can name one function: "030" sorts before "30", so the
            // latter's line wins.
            m_rights[agentType][static_cast<std::int16_t>(function)] = rights;
        }
    Trace(CTrace::kInfo, AutomatonText("GetAgentTypeConfig - Get configuration for the agent type: %d", agentType));
}

// Stores the rights as given, without the device filter, and creates the type if it is new.
void AgentRights::Set(int agentType, std::int16_t function, const AgentFunctionRights& rights) {
    m_rights[agentType][function] = rights;
}

// Returns the right unchanged when the function's device is present or the function is not listed,
// otherwise 0. A new function tied to a device needs a case here, or it stays granted without that
// device.
int AgentRights::Filter(std::uint16_t function, int right) const {
    bool present = true;
    switch (function) {
        case 30:
        case 37:
        case 80:
        case 141:
        case 206:
        case 207:
        case 221:
            present = Present(AgentDevice::kCash);
            break;
        case 32:
        case 142:
        case 208:
            present = Present(AgentDevice::kBankNotes);
            break;
        case 34:
        case 90:
        case 201:
        case 203:
        case 210:
            present = Present(AgentDevice::kTokenDispenser);
            break;
        case 38:
        case 42:
        case 43:
        case 44:
            present = Present(AgentDevice::kFrontReader);
            break;
        case 39:
        case 101:
        case 102:
        case 103:
        case 104:
        case 105:
        case 106:
        case 107:
        case 108:
        case 110:
        case 111:
            present = Present(AgentDevice::kBankCard);
            break;
        case 40:
            present = Present(AgentDevice::kPrinter);
            break;
        case 100:
        case 109:
            // Needs both devices; losing either one removes the right.
            present = Present(AgentDevice::kBankCard) && Present(AgentDevice::kPrinter);
            break;
        case 41:
            // Function 41 loads as 0 whatever the devices.
            present = false;
            break;
        default:
            break;
    }
    return present ? right : 0;
}

// The pointer leads into the table, so a later Set or load of the same function changes what it
// shows. Null when the type or the function is unknown.
const AgentFunctionRights* AgentRights::Find(int agentType, int function) const {
    const auto type = m_rights.find(agentType);
    if (type == m_rights.end()) return nullptr;
    const auto found = type->second.find(static_cast<std::int16_t>(function));
    return found == type->second.end() ? nullptr : &found->second;
}

int AgentRights::FirstRight(int agentType, int function) const {
    const AgentFunctionRights* const rights = Find(agentType, function);
    return rights != nullptr ? rights->right : 0;
}

bool AgentRights::Grants(int agentType, int function, bool secondRight) const {
    const AgentFunctionRights* const rights = Find(agentType, function);
    // Any non-zero value grants, negative ones included.
    return rights != nullptr && (secondRight ? rights->secondRight : rights->right) != 0;
}

bool AgentRights::AllowsEither(int agentType, int function) const {
    const AgentFunctionRights* const rights = Find(agentType, function);
    return rights != nullptr && (rights->right != 0 || rights->secondRight != 0);
}

// Only the first right counts here; an agent type holding just the second one does not make the
// answer true.
bool AgentRights::AnyHolds(const std::vector<int>& types, int function) const {
    return std::any_of(types.begin(), types.end(), [&](int type) { return FirstRight(type, function) != 0; });
}

bool AgentRights::OperationAgentsHold(int function) const { return AnyHolds(m_operationAgents, function); }

bool AgentRights::MaintenanceAgentsHold(int function) const { return AnyHolds(m_maintenanceAgents, function); }

int AgentRights::TimeoutMs(int agentType, int function, bool powerCut) const {
    // Tested apart from Find so that the trace tells an unknown type from an unknown function;
    // both get the default time-out.
    if (m_rights.find(agentType) == m_rights.end()) {
        Trace(CTrace::kError, AutomatonText("GetAgentTimeout - Agent type not found: %d", agentType));
        return kDefaultTimeoutMs;
    }
    const AgentFunctionRights* const rights = Find(agentType, function);
    if (rights == nullptr) {
        Trace(CTrace::kError, AutomatonText("GetAgentTimeout - Function Type not fund: %d", function));
        return kDefaultTimeoutMs;
    }
    // Widened before multiplying, as 2147484 seconds would already exceed a 32-bit result; that
    // case is capped at 2147483647 and a negative value gives 0.
    const long long seconds = powerCut ? rights->testModeTimeoutMs : rights->timeoutMs;
    const long long ms = seconds * 1000;
    return ms > INT32_MAX ? INT32_MAX : (ms < 0 ? 0 : static_cast<int>(ms));
}

// Being hidden outweighs being present, even for 0, 1 and 7, which depend on no device. Numbers
// outside the table, such as 8 or 15, are not shown.
bool AgentRights::ShowsPeripheral(int peripheral, const std::vector<int>& hidden) const {
    bool shown = false;
    switch (peripheral) {
        case 0:
        case 1:
        case 7:
            shown = true;
            break;
        case 2:
        case 3:
        case 5:
        case 19:
            shown = Present(AgentDevice::kCash);
            break;
        case 4:
            shown = Present(AgentDevice::kBankNotes);
            break;
        case 6:
        case 17:
            shown = Present(AgentDevice::kFrontReader);
            break;
        case 9:
            shown = Present(AgentDevice::kBankCard);
            break;
        case 10:
            shown = Present(AgentDevice::kPrinter);
            break;
        case 11:
            shown = Present(AgentDevice::kTicketDispenser);
            break;
        case 12:
        case 18:
            shown = Present(AgentDevice::kCardDispenser);
            break;
        case 13:
            shown = Present(AgentDevice::kServitude);
            break;
        case 14:
            shown = Present(AgentDevice::kTokenDispenser);
            break;
        case 16:
            shown = Present(AgentDevice::kBackReader);
            break;
        case 20:
            shown = Present(AgentDevice::kLedBoard);
            break;
        case 21:
            shown = Present(AgentDevice::kAddValueReader);
            break;
        default:
            return false;
    }
    if (std::find(hidden.begin(), hidden.end(), peripheral) != hidden.end()) {
        Trace(CTrace::kPrintf, "FilterPresentPeripherals - Peripheral is hidden...");
        return false;
    }
    return shown;
}

// Starts from refusal, and only a known source with a container event and a non-zero right turns
// it round. The agent must be logged in or the maintenance resuming.
bool AgentRights::AuthorisesContainer(const CKIVEvent& event, int agentType, bool agentLogin, bool resuming) const {
    Trace(CTrace::kDebug, AutomatonText("IsOperationAuthorized - START - Agent login [%s], Maintenance mode [%s]",
                                        agentLogin ? "TRUE" : "FALSE", resuming ? "TRUE" : "FALSE"));
    bool authorised = false;
    const std::int16_t userType = event.GetUserType();
    const bool container = userType == kContainerInserted || userType == kContainerRemoved;
    // Any other user type also reads "Extraction", but the text is used only in branches where
    // container holds.
    const char* action = userType == kContainerInserted ? "Insertion" : "Extraction";
    // Either right is enough, for insertion and extraction alike.
    const auto allowed = [&](std::int16_t function) { return AllowsEither(agentType, function); };
    if (!agentLogin && !resuming) {
        authorised = false;
    } else if (event.GetSource() == RORORODUZ_COMP && container) {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
        // Stays -1 unless the record has between 4 and 912 bytes; its first four are then copied
        // in the machine's own byte order, which avoids an unaligned read.
        std::int32_t box = -1;
        // Without its box record the event names no box: never taken as box 0.
        if (event.FindTag(kBoxRecordTag, offset, length) == 0 && length >= sizeof box && length <= kBoxRecordSize)
            std::memcpy(&box, event.UsedData().data() + offset, sizeof box);
        const std::int16_t function = BoxFunction(box);
        if (function != kNoFunction) {
            authorised = allowed(function);
            Trace(CTrace::kDebug,
                  AutomatonText("IsOperationAuthorized - Hopper [%d] - %s %s", box, action, Verdict(authorised)));
        } else {
            Trace(CTrace::kDebug,
                  AutomatonText("IsOperationAuthorized - Requested Hopper NOT FOUND! - Hopper [%d] - %s %s", box,
                                action, Verdict(authorised)));
        }
    } else if (event.GetSource() == CST_DISPENSER_COMP && container) {
        // No box record is read: one function guards every container of both dispensers. Load
        // zeroes its rights when the token dispenser is absent, which then refuses them all.
        authorised = allowed(kDispenserContainers);
        Trace(CTrace::kDebug,
              AutomatonText("IsOperationAuthorized - CST_DISPENSER - Hopper %s %s", action, Verdict(authorised)));
    } else if (event.GetSource() == CSC_DISPENSER_COMP && container) {
        authorised = allowed(kDispenserContainers);
        Trace(CTrace::kDebug,
              AutomatonText("IsOperationAuthorized - CSC_DISPENSER - Hopper %s %s", action, Verdict(authorised)));
    } else {
        // Also reached by a known source whose user type is neither insertion nor removal.
        Trace(CTrace::kDebug, AutomatonText("IsOperationAuthorized - Neither Insertion/Extraction of Rororoduz or "
                                            "CST_Dispenser event - SourceID[%d] UserType[%d] - Simply Unauthorized",
                                            static_cast<int>(event.GetSource()), static_cast<int>(userType)));
    }
    Trace(CTrace::kDebug, AutomatonText("IsOperationAuthorized - END - [%s]", Verdict(authorised)));
    return authorised;
}

bool AgentRights::Present(AgentDevice device) const {
    // Without the devices port nothing counts as present, so a load then stores 0 for every right
    // tied to a device.
    return m_ports.devices != nullptr && m_ports.devices->Present(device);
}

void AgentRights::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

/*
 * Checks a paper ticket's status, reject code and black list entry, looks up an agent ticket in
 * the agent list, and lays out the bytes to be signed for passenger and agent tickets. The ticket
 * is read from the context's field slots, and failed status and reject checks end in TP_Refuse,
 * while the list lookups return a result. HlTkt_IsAgentInWhiteList must run before
 * HlTkt_FoundAgent and HlTkt_AgentAuthorizedHere, which use the entry it leaves in g_foundAgent.
 */
#include "TpDll/tpef/TpPaperTicket.h"

#include <algorithm>
#include <cstring>

#include "Data/XdrParameterRecords.h"
#include "TpDll/tpef/TpControls.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldAccess.h"
#include "TpDll/tpef/TpSerialKeySearch.h"
#include "TpDll/tpef/TpTransactionOps.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr unsigned kMacBuffer = 30;
constexpr unsigned kStations = 256;

// Points into the agent list of the context and owns nothing, so it must not be used after that
// list is replaced or freed.
const AgentEntry* g_foundAgent = nullptr;

TpgContext& Ctx() { return *TP_Context(); }

void UnknownEquipment(unsigned type, std::uint8_t abort) {
    SIM_Trace("hlticket", __LINE__, "\n# ERROR : EquipmentType unknown (%d)\n", type);
    TP_Refuse(40, abort);
}

// Order value of an agent: the number, plus 65536 for agent type 1.
std::uint32_t Order(std::uint16_t number, std::uint8_t type) { return number + (type == 1 ? 65536u : 0u); }

// Appends values with the lowest byte first and moves on by the bytes written: 0x123456 in 3 bytes
// becomes 56 34 12.
struct Writer {
    std::uint8_t* at;
    void Put(std::uint32_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

// The signed bytes both kinds of ticket begin with: serial, manufacturer code, product, issue and first days.
Writer MacHead(std::uint8_t* buffer) {
    // Clears all 30 bytes, so the caller's buffer must have that size although at most 23 are
    // used.
    std::memset(buffer, 0, kMacBuffer);
    Writer w{buffer};
    w.Put(TP_Field(F_ManufacturerSerialNumber), 3);
    w.Put(TP_Field(F_ManufacturerCode_HI), 4);
    w.Put(TP_Field(F_FareProductType), 2);
    w.Put(TP_Field(F_CSCIssueDate), 2);
    w.Put(TP_Field(F_FirstPossibleUtilizationDate), 2);
    return w;
}

}  // namespace

void HlTkt_CheckStatus(std::uint8_t abort) {
    const std::uint32_t status = TP_Field(F_CSCIssueStatus) & 0xFF;
    switch (Ctx().EquipmentType) {
        case 6:
            // Equipment type 6 lets through status 1 and anything above 5; type 8 below refuses
            // only 3 and 5.
            if (status == 0 || (status >= 2 && status <= 5)) {
                SIM_Trace("hlticket", __LINE__, "\n# ERROR : Incorrect P-CST Status (%u) : Go to the VOG\n", status);
                TP_Refuse(119, abort);
            }
            return;
        case 8:
            if (status == 3 || status == 5) {
                SIM_Trace("hlticket", __LINE__, "\n# ERROR : Incorrect P-CST Status (%u) : Go to the BIM\n", status);
                TP_Refuse(119, abort);
            }
            return;
        default:
            UnknownEquipment(Ctx().EquipmentType, abort);
            return;
    }
}

void HlTkt_CheckRejectCode() {
    TpgContext& c = Ctx();
    if (c.EquipmentType != 6) {
        UnknownEquipment(c.EquipmentType, kTpAbort);
        return;
    }
    switch (TP_Field(F_RejectCode) & 0xFF) {
        case 0:
            return;
        case 35:
            TP_SetCardAction(1, 255);
            SIM_Trace("hlticket", __LINE__, "\n# ERROR : Ticket BlackListed !!!)\n");
            TP_Refuse(35, kTpAbort);
            return;
        case 161:
            TP_SetCardAction(1, 255);
            SIM_Trace("hlticket", __LINE__, "\n# ERROR : Too Early Exit in same station !!!)\n");
            TP_Refuse(161, kTpAbort);
            return;
        case 162:
            if (c.EntryGate != 1) TP_Refuse(162, kTpAbort);
            // The counter restarts once the next step would pass 7: 5 with a divisor of 3 gives 8
            // and resets it, while 4 gives 7 and leaves it.
            if ((TP_Field(F_OccurenceControl) & 0xFF) + TP_ExitControlDivisor(TP_WorkArea()->CurrentFareProduct) > 7)
                TP_SetField(F_OccurenceControl, 0);
            TP_SetField(F_RejectCode, 0);
            return;
        case 170:
            // The reject code stays on the ticket even when the gate accepts it, unlike code 162,
            // which is cleared.
            if (c.EntryGate == 0) TP_Refuse(170, kTpAbort);
            return;
        default:
            TP_SetField(F_RejectCode, 0);
            return;
    }
}

bool HlTkt_IsEntered() { return (TP_Field(F_EntryExit) & 0x1) != 0; }
// The exact opposite of HlTkt_IsEntered, so a ticket is always in one of the two states.
bool HlTkt_IsExited() { return !HlTkt_IsEntered(); }

bool HlTkt_FindInBlackList() {
    TpgContext& c = Ctx();
    // Cleared first so that a miss does not leave the code of an earlier ticket behind.
    c.ListCode = 0;
    const auto code = TP_FindSerialKey(c.CscBlackList, TpSerialMedium::PaperTicket, TP_CardSerialKey());
    if (code) c.ListCode = *code;
    return code.has_value();
}

bool HlTkt_IsAgentInWhiteList() {
    // Reset before any early return, so a failed search cannot leave the previous agent
    // authorised.
    g_foundAgent = nullptr;
    const AgentList* list = Ctx().AgentList;
    if (list == nullptr || list->Agents.items == nullptr) return false;
    // The entries are the decoded array's; the record's leading value is no count (the central
    // system's lists leave it 0).
    const std::size_t count = list->Agents.count;
    // Type 1 agents sort behind all others: number 5 has order 5, but 65541 with type 1.
    const std::uint32_t key =
        Order(static_cast<std::uint16_t>(TP_Field(F_AgentNumber)), static_cast<std::uint8_t>(TP_Field(F_AgentType)));
    const auto pin = static_cast<std::uint16_t>(TP_Field(F_PINCode));
    std::size_t low = 0;
    std::size_t high = count;
    // Binary search over the half-open range from low to high. The list must be sorted by this
    // order and then by Password; otherwise existing entries can be missed. The PIN is part of the
    // key, so a wrong PIN gives the same result as an unknown agent.
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const AgentEntry& e = list->Agents.items[mid];
        const std::uint32_t order = Order(e.AgentId, e.AgentType);
        const std::uint16_t entryPin = e.Password;
        if (order == key && entryPin == pin) {
            g_foundAgent = &e;
            return true;
        }
        if (key < order || (key == order && pin < entryPin)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return false;
}

const AgentEntry* HlTkt_FoundAgent() { return g_foundAgent; }

bool HlTkt_AgentAuthorizedHere() {
    if (g_foundAgent == nullptr) return false;
    const unsigned station = Ctx().StationCode2;
    if (station >= kStations) return false;
    const std::uint16_t word = g_foundAgent->StationBits[station / 16];
    // Station 0 is the highest bit of word 0: station 18 falls in word 1, bit 13.
    return ((word >> (15 - station % 16)) & 1u) != 0;
}

void HlTkt_PassengerMacData(std::uint8_t* buffer, std::uint16_t* length) {
    // The head takes 13 bytes and the fields below 10 more, which makes the length of 23. Their
    // order and widths are part of the signed data, so changing either changes the MAC.
    Writer w = MacHead(buffer);
    w.Put(TP_Field(F_UtilizationTime), 2);
    w.Put(TP_Field(F_Entry), 1);
    w.Put(TP_Field(F_Exit), 1);
    w.Put(TP_Field(F_LastPossibleUtilizationDate), 2);
    w.Put(TP_Field(F_Duration), 2);
    w.Put(TP_Field(F_CurrentUsedNumberOfJourneys), 1);
    w.Put(TP_Field(F_FareFixedPrice), 1);
    *length = 23;
}

void HlTkt_AgentMacData(std::uint8_t* buffer, std::uint16_t* length) {
    // The same 13-byte head followed by 9 bytes of agent data, 22 in all; here the last possible
    // day comes directly after the head.
    Writer w = MacHead(buffer);
    w.Put(TP_Field(F_LastPossibleUtilizationDate), 2);
    w.Put(TP_Field(F_AgentNumber), 2);
    w.Put(TP_Field(F_PINCode), 2);
    w.Put(TP_Field(F_AgentType), 1);
    w.Put(TP_Field(F_CurrentUsedNumberOfJourneys), 1);
    w.Put(TP_Field(F_TestEntryExit), 1);
    *length = 22;
}

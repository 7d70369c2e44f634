/*
 * Turns logons, token-container changes and cash-box changes into records and status messages for
 * the central proxy. A record method has an equipmentevent builder fill the record with the
 * agent's data and the current time, then sends it through SendEquipmentEvent; several add a
 * history entry with that same time. Status messages go through SendStatus and leave no history.
 * Device events are checked and unpacked first, and the box-change method writes its history
 * before it sends the record.
 */
#include "Appli/src/maintenance/reports/EquipmentEventReports.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/CHistories.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "Services/cash/RororoduzHopperInfo.h"

namespace {

// The token dispenser's container data: its serial number at byte 84, its quantity at byte 92.
constexpr std::uint16_t kContainerDataTag = 23;
// ContainerData accepts a block of exactly this length, which keeps both two-byte reads inside it:
// the later one covers bytes 92 and 93.
constexpr std::size_t kContainerDataBytes = 100;
constexpr std::size_t kContainerSerialOffset = 84;
constexpr std::size_t kContainerQuantityOffset = 92;
constexpr std::int16_t kContainerExtracted = 15;

// Status-message codes for SendStatus. The record kinds 106 and 107 in LogUD_OnRororoduzChange are
// a separate numbering for hoppers, so the two must not be merged.
constexpr std::int32_t kTokenContainerStock = 106;
constexpr std::int32_t kTokenContainerDump = 107;
constexpr std::int32_t kTokenContainerStockSet = 109;
constexpr std::int32_t kTokenDispenserRemoval = 110;

// Face values in the maintenance counters: coins from 669, notes from 685, by type.
constexpr int kCoinFaceValues = 669;
constexpr int kNoteFaceValues = 685;
// Types run from 0 to 14, so coin reads end at counter 683 and cannot reach the notes, which take
// 685 to 699.
constexpr std::int32_t kTypes = 15;
constexpr std::int32_t kNotes = 2;
constexpr std::size_t kPairs = 5;

constexpr int kBillBox = 0;
constexpr int kCoinBox = 1;
constexpr int kFirstHopper = 2;
constexpr int kLastHopper = 4;
constexpr int kFirstDrum = 5;
constexpr int kLastDrum = 10;
constexpr int kFirstCassette = 11;
constexpr int kLastCassette = 12;
constexpr int kBillTrashBox = 14;
// The face value of a hopper's coins (boxes 2 to 4) and of a cassette's notes (boxes 11, 12).
constexpr int kHopperFaceValues = 705;
// Both bases are added to the box number itself, not to a position within the group: hopper 2
// reads counter 707 and cassette 11 reads counter 994.
constexpr int kCassetteFaceValues = 983;

std::string TagText(std::span<const std::uint8_t, 16> tag) {
    std::string text;
    for (const std::uint8_t byte : tag) text += AutomatonText(" %02X", byte);
    return text;
}

}  // namespace

void CHistoriesEventWriter::AddEvent(const EventHistoryRecord& record) {
    if (m_histories != nullptr) m_histories->Events().AddEvent(record, nullptr);
}

// The source and the history are held by reference, the proxy and the trace by plain pointer. None
// is owned, so they must outlive this object.
CEquipmentEventReports::CEquipmentEventReports(ICentralProxyKIV* proxy, IEquipmentEventSource& source,
                                               IEventHistoryWriter& history, IAutomatonTrace* trace, Clock now)
    : m_proxy(proxy), m_source(source), m_history(history), m_trace(trace), m_now(std::move(now)) {}

std::uint32_t CEquipmentEventReports::Now() const {
    return m_now ? m_now() : static_cast<std::uint32_t>(platform::NowSeconds());
}

void CEquipmentEventReports::Line(int level, const std::string& text) const {
    if (m_trace != nullptr) m_trace->Line(level, text);
}

// The source is asked anew for each record, so a record names the agent logged on when it is
// built. The agent number is cut to 16 bits, the other values to 8.
EquipmentEventAgent CEquipmentEventReports::Agent() {
    EquipmentEventAgent agent;
    agent.agentId = static_cast<std::uint16_t>(m_source.AgentId());
    agent.agentType = static_cast<std::uint8_t>(m_source.AgentType());
    agent.station = static_cast<std::uint8_t>(m_source.StationId());
    agent.serviceProvider = static_cast<std::uint8_t>(m_source.ServiceProviderId());
    return agent;
}

void CEquipmentEventReports::AddHistory(std::int32_t kind, std::uint32_t time, std::int32_t boxSerialNumber) {
    EventHistoryRecord entry;
    entry.agentId = m_source.AgentId();
    entry.eventTime = static_cast<std::int32_t>(time);
    entry.eventKind = kind;
    entry.boxSerialNumber = boxSerialNumber;
    m_history.AddEvent(entry);
}

// The proxy gets the address of the caller's own record, not a copy, so a caller can read
// Tx.RecordNumber back afterwards.
int CEquipmentEventReports::SendEquipmentEvent(STransactionReport& record) {
    return m_proxy != nullptr ? m_proxy->setTransactionEvent(&record) : 0;
}

int CEquipmentEventReports::TreatLogon() {
    Line(CTrace::kInfo, "TreatLogon Begin");
    // One reading serves both the record and the history entry; two could fall in different
    // seconds.
    const std::uint32_t now = Now();
    const std::array<std::uint32_t, 2> card = m_source.AgentCard();
    // The card information holds the serial number least significant half first.
    STransactionReport record = equipmentevent::LogonRecord(card[1], card[0], Agent(), now);
    const int result = SendEquipmentEvent(record);
    AddHistory(equipmentevent::kAgentLogon, now);
    Line(CTrace::kInfo, "TreatLogon End");
    return result;
}

// The agent is read from the source during this call, so it must come while the profile still
// holds the agent who is leaving.
int CEquipmentEventReports::TreatLogout() {
    Line(CTrace::kInfo, "TreatLogout Begin");
    const std::uint32_t now = Now();
    STransactionReport record = equipmentevent::LogoutRecord(Agent(), now);
    const int result = SendEquipmentEvent(record);
    AddHistory(equipmentevent::kAgentLogout, now);
    Line(CTrace::kInfo, "TreatLogout End");
    return result;
}

int CEquipmentEventReports::ReportTokenContainerInsertion(std::uint16_t serialNumber, std::uint16_t quantity,
                                                          int& recordNumber) {
    const std::uint32_t now = Now();
    STransactionReport record = equipmentevent::TokenContainerRecord(
        equipmentevent::kTokenContainerInserted, serialNumber, quantity, Agent(), m_source.IsAgentSessionOpen(), now);
    (void)SendEquipmentEvent(record);
    // Read after the send, because the number is given on the proxy's side; without a proxy it is
    // what the builder left there.
    recordNumber = static_cast<int>(std::uint32_t{record.Tx.RecordNumber});
    AddHistory(equipmentevent::kTokenContainerInserted, now);
    return 0;
}

// Both outputs are written only when every check passes; on false they keep the caller's values.
bool CEquipmentEventReports::ContainerData(const CKIVEvent& event, std::uint16_t& serialNumber,
                                           std::uint16_t& quantity) {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    // The order matters: the length means something only once FindTag has answered 0, its success
    // value.
    if (event.GetSource() != CST_DISPENSER_COMP || event.GetUserType() != kContainerExtracted ||
        event.FindTag(kContainerDataTag, offset, length) != 0 || length != kContainerDataBytes)
        return false;
    std::array<std::uint8_t, kContainerDataBytes> data{};
    if (event.GetData(kContainerDataTag, data.data(), data.size()) != 0) return false;
    std::memcpy(&serialNumber, data.data() + kContainerSerialOffset, sizeof serialNumber);
    std::memcpy(&quantity, data.data() + kContainerQuantityOffset, sizeof quantity);
    return true;
}

// An event that fails ContainerData sends nothing, writes no history entry and leaves recordNumber
// as it was. Otherwise the proxy's answer is returned, unlike for an insertion.
int CEquipmentEventReports::ReportTokenContainerExtraction(const CKIVEvent& event, int& recordNumber) {
    std::uint16_t serialNumber = 0;
    std::uint16_t quantity = 0;
    if (!ContainerData(event, serialNumber, quantity)) return kNotSent;
    const std::uint32_t now = Now();
    STransactionReport record = equipmentevent::TokenContainerRecord(
        equipmentevent::kTokenContainerExtracted, serialNumber, quantity, Agent(), m_source.IsAgentSessionOpen(), now);
    const int result = SendEquipmentEvent(record);
    recordNumber = static_cast<int>(std::uint32_t{record.Tx.RecordNumber});
    AddHistory(equipmentevent::kTokenContainerExtracted, now);
    return result;
}

// The session is reported as open whatever the source says, both values are cut to 16 bits, and no
// history entry is written. The proxy's answer is dropped, so the result is 0 in every case.
int CEquipmentEventReports::ReportTokenEvent(int first, int second, int& recordNumber) {
    STransactionReport record =
        equipmentevent::TokenContainerRecord(equipmentevent::kTokenEvent, static_cast<std::uint16_t>(first),
                                             static_cast<std::uint16_t>(second), Agent(), true, Now());
    (void)SendEquipmentEvent(record);
    recordNumber = static_cast<int>(std::uint32_t{record.Tx.RecordNumber});
    return 0;
}

int CEquipmentEventReports::ReportEvent111(int storeIndex, std::int32_t coins) {
    STransactionReport record =
        equipmentevent::CoinStoreDumpRecord(storeIndex, static_cast<std::uint16_t>(coins), Agent(), Now());
    return SendEquipmentEvent(record);
}

// The block stays empty unless source, user type, tag and exact length all match, and that
// emptiness is what marks a failure further down. The record is sent in both cases.
int CEquipmentEventReports::GetFromTag(const CKIVEvent& event) {
    std::vector<std::uint8_t> block;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    if (event.GetSource() == RORORODUZ_COMP && event.GetUserType() == RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END &&
        event.FindTag(RORORODUZ_EVT_TAG_REPLENISHMENT, offset, length) == 0 &&
        length == equipmentevent::kReplenishmentBlockBytes) {
        block.resize(equipmentevent::kReplenishmentBlockBytes);
        if (event.GetData(RORORODUZ_EVT_TAG_REPLENISHMENT, block.data(), block.size()) != 0) block.clear();
    }
    if (block.empty())
        Line(CTrace::kError, AutomatonText("Can't get from tag the values ! - %d \n", event.GetUserType()));
    else
        Line(CTrace::kInfo, AutomatonText("GetFromTag %d \n", event.GetUserType()));
    STransactionReport record = equipmentevent::ReplenishmentRecord(block, Agent(), Now());
    return SendEquipmentEvent(record);
}

// The code goes out twice, as the tag index in the record and as the proxy's argument. The record
// is freed on return, so the proxy can use it only during the call.
int CEquipmentEventReports::SendStatus(std::int32_t code, std::int32_t value, std::uint16_t first,
                                       std::uint16_t second) {
    if (m_proxy == nullptr) return kNotSent;
    auto record = std::make_unique<RStatusEvent>();
    record->tagIndex = code;
    record->value = value;
    record->tokenContainer[0] = first;
    record->tokenContainer[1] = second;
    return m_proxy->setStatusChangeEvent(code, record.get());
}

// The result 5 has two causes here: an event that is not a container extraction, or no proxy.
int CEquipmentEventReports::SendTokenContainerData(const CKIVEvent& event) {
    std::uint16_t serialNumber = 0;
    std::uint16_t quantity = 0;
    if (!ContainerData(event, serialNumber, quantity)) return kNotSent;
    return SendStatus(kTokenContainerStock, 0, serialNumber, quantity);
}

int CEquipmentEventReports::SendTokenContainerMessage109(std::uint16_t serialNumber, std::uint16_t quantity) {
    return SendStatus(kTokenContainerStockSet, 0, serialNumber, quantity);
}

int CEquipmentEventReports::SendTokenContainerMessage107(int first, int second) {
    return SendStatus(kTokenContainerDump, 0, static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(second));
}

int CEquipmentEventReports::SendTokenContainerMessage110() { return SendStatus(kTokenDispenserRemoval, 0, 0, 0); }

// The codes follow no formula, so a new box needs its own case. A box without one, such as 4 or 9,
// gets 199 and its message is still sent.
std::int32_t CEquipmentEventReports::BoxStatusCode(int box) {
    switch (box) {
        case 0:
            return 78;
        case 1:
            return 24;
        case 2:
            return 34;
        case 3:
            return 40;
        case 5:
            return 45;
        case 6:
            return 51;
        case 7:
            return 57;
        case 8:
            return 63;
        default:
            return 199;
    }
}

void CEquipmentEventReports::LogEV_OnRororoduzChange(int box, bool insertion) {
    Line(CTrace::kInfo,
         AutomatonText("LogEV_OnRororoduzChange - Hopper[%d] Action[%s]", box, insertion ? "Insertion" : "Extraction"));
    // Without this return, SendStatus would answer 5 and the trace below would report it as the
    // answer of a proxy that does not exist.
    if (m_proxy == nullptr) return;
    // The value is 0 for an insertion and 1 for an extraction: taking out box 3 sends code 40 with
    // value 1.
    const int result = SendStatus(BoxStatusCode(box), insertion ? 0 : 1, 0, 0);
    if (result != 0)
        Line(CTrace::kError, AutomatonText("LogEV_OnRororoduzChange - the central proxy answered %d", result));
}

// The box number and the direction choose the record kind, which then decides how the pairs and
// the amount are filled in. The bill trash box leaves the kind at 0 and gets only a history entry.
void CEquipmentEventReports::LogUD_OnRororoduzChange(const RororoduzHopperInfo& box, bool insertion,
                                                     std::span<const std::uint8_t, 16> tag) {
    const int number = box.boxId;
    // The extraction kind comes first: inserting the coin box picks 101 from the pair 100, 101.
    const auto pick = [insertion](int out, int in) { return static_cast<std::uint8_t>(insertion ? in : out); };
    std::uint8_t kind = 0;
    std::int32_t historyKind = 0;
    if (number == kBillBox)
        kind = pick(102, 103);
    else if (number == kCoinBox)
        kind = pick(100, 101);
    else if (number >= kFirstHopper && number <= kLastHopper)
        kind = pick(106, 107);
    else if (number >= kFirstDrum && number <= kLastDrum)
        kind = pick(104, 105);
    else if (number >= kFirstCassette && number <= kLastCassette)
        kind = pick(116, 117);
    else if (number == kBillTrashBox)
        historyKind = insertion ? 119 : 118;
    else {
        Line(CTrace::kInfo, AutomatonText("LogUD_OnRororoduzChange - Unknown Hopper[%d], no need to LogUD", number));
        return;
    }
    if (kind != 0) historyKind = kind;
    const std::uint32_t now = Now();
    const bool notes = kind == 102 || kind == 103;
    const bool hopper = kind == 106 || kind == 107;
    const bool cassette = kind == 116 || kind == 117;
    std::array<TxItem, kPairs> pairs{};
    std::int32_t amount = box.totalAmount;
    if (kind != 0) {
        if (notes)
            Line(CTrace::kInfo, AutomatonText("PrepareLogDataForNotes - notetags %s\n", TagText(tag).c_str()));
        else
            Line(CTrace::kInfo, "PrepareLogDataForCoins - TAG : \"" + TagText(tag) + "\"");
        // Here the first half is the type number; in the pairs made from the contents below it is
        // the face value.
        const TxItem held{static_cast<std::uint16_t>(box.itemType), static_cast<std::uint16_t>(box.itemNumber)};
        // A cassette keeps this pair, as the loop is skipped for it. A hopper loses it to the
        // first content entry, if there is one.
        if (hopper || cassette) pairs[0] = held;
        if (!cassette) {
            // A negative count becomes 0 before the cast, which would otherwise turn it into a
            // huge size. The other limits keep the index inside both arrays: 8 contents fill at
            // most 5 pairs.
            const std::size_t count = std::min<std::size_t>(
                {kPairs, static_cast<std::size_t>(std::max(box.contentCount, 0)), RororoduzHopperInfo::kContents});
            const int faceValues = box.itemKind == kNotes ? kNoteFaceValues : kCoinFaceValues;
            for (std::size_t k = 0; k < count; ++k) {
                const RororoduzContent& entry = box.contents[k];
                // Coin type 3 reads counter 672 and note type 3 counter 688. A type outside 0 to
                // 14 gives face value 0, but the pair still carries its count.
                const std::int32_t face =
                    entry.type >= 0 && entry.type < kTypes ? m_source.Counter(faceValues + entry.type) : 0;
                pairs[k] = TxItem{static_cast<std::uint16_t>(face), static_cast<std::uint16_t>(entry.count)};
                if (!notes)
                    Line(CTrace::kDebug,
                         AutomatonText("PrepareLogDataForCoins - Coin Type And Number In Hopper[%d].uiContentType = "
                                       "%d (facial value = %d)",
                                       number, entry.type, face));
            }
        }
        // An inserted hopper or cassette has its total multiplied by a face value: for hopper 3, a
        // total of 200 with counter 708 at 50 gives 10000. An unreadable counter gives 0.
        // Extractions keep the total as it came.
        if (kind == 107) {
            amount *= m_source.Counter(kHopperFaceValues + number);
            // Put back because the loop may have overwritten it.
            pairs[0] = held;
        } else if (kind == 117) {
            amount *= m_source.Counter(kCassetteFaceValues + number);
            pairs[0] = held;
        }
    }
    // Written ahead of the send and without regard to its outcome; the trash box relies on this
    // line, as it gets no record.
    AddHistory(historyKind, now, static_cast<std::int32_t>(box.serialNumber));
    const std::uint32_t serial = box.serialNumber;
    std::string text;
    // Kinds 118 and 119 match no case, so the text stays empty and no line is traced for them.
    switch (historyKind) {
        case 101:
            text = AutomatonText("TX_COIN_BOX_IN : Hopper=%d SN=%u Amount=%d", number, serial, amount);
            break;
        case 100:
            text = AutomatonText("TX_COIN_BOX_OUT : Hopper=%d SN=%u Amount=%d", number, serial, amount);
            break;
        case 103:
            text = AutomatonText("TX_NOTE_BOX_IN : Hopper=%d SN=%u Amount=%d", number, serial, amount);
            break;
        case 102:
            text = AutomatonText("TX_NOTE_BOX_OUT : Hopper=%d SN=%u Amount=%d", number, serial, amount);
            break;
        case 107:
            text = AutomatonText(
                "TX_HOPPER_IN : Hopper=%d SN=%u Amount=%d CoinType[ForHopperOnly]=%d Nb Coins[ForHopperOnly]=%d",
                number, serial, amount, box.itemType, box.itemNumber);
            break;
        case 106:
            text = AutomatonText("TX_HOPPER_OUT : Hopper=%d  SN=%u  Amount=%d", number, serial, amount);
            break;
        case 104:
        case 105:
            text = AutomatonText("%s : Hopper=%d Amount=%d",
                                 historyKind == 105 ? "TX_COIN_DRUM_IN" : "TX_COIN_DRUM_OUT", number, amount);
            break;
        case 117:
            text = AutomatonText(
                "TX_OPER_BILLHOPPER_IN : Hopper=%d SN=%u Amount=%d CoinType[ForHopperOnly]=%d Nb "
                "Coins[ForHopperOnly]=%d",
                number, serial, amount, box.itemType, box.itemNumber);
            break;
        case 116:
            text = AutomatonText("TX_OPER_BILLHOPPER_OUT : Hopper=%d  SN=%u  Amount=%d", number, serial, amount);
            break;
        default:
            break;
    }
    if (!text.empty()) Line(CTrace::kInfo, "LogUD_OnRororoduzChange - " + text);
    if (kind == 0) return;
    STransactionReport record = equipmentevent::BoxChangeRecord(kind, Agent(), serial, amount, pairs, tag, now);
    (void)SendEquipmentEvent(record);
}

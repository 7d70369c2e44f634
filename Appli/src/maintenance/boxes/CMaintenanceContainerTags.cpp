// The container tags of the maintenance bridge: their dump in the traces,
// the amount and data written back on a tag, the automatic update of a tag
// and the token-dispenser variant of an insertion.
#include <ctime>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IMaintenanceBoxCash.h"

namespace {

// Added to a box number, this gives the alarm that a skipped update clears, so box 3 gives alarm
// 13.
constexpr int kFailureOffset = 10;
// Maintenance counters of the boxes' amounts, coins and coin types.
constexpr int kCoinBoxAmount = 367;
constexpr int kBankNoteBoxAmount = 369;
// Base of a run of counters indexed by coin type: a type counter holding 2 leads to counter 671,
// which holds the value of one coin.
constexpr int kFacialValues = 669;

// Each byte is written with a leading space, so 0A and FF become " 0A FF". DumpTag relies on that
// space after its colon.
std::string HexBytes(const ContainerTag& tag) {
    std::string text;
    for (std::uint8_t byte : tag.bytes) text += AutomatonText(" %02X", byte);
    return text;
}

}  // namespace

// Computes the amount of a box from the maintenance counters. Boxes 0, 1 and 9 to 12 have a
// counter that already holds the amount. Boxes 2 to 8 multiply a coin count by the value of the
// coin type. Box numbers outside these ranges give 0.
std::int64_t CMaintenanceAutomaton_specific::GetAmountFromAR(int box) const {
    const auto product = [this](int coins, int typeCounter) {
        // The count is widened before the multiplication, so the product is formed in 64 bits and
        // a large total does not overflow an int.
        return static_cast<std::int64_t>(Counter(coins)) * Counter(kFacialValues + Counter(typeCounter));
    };
    if (box == 0) return Counter(kBankNoteBoxAmount);
    if (box == 1) return Counter(kCoinBoxAmount);
    // Box 3 takes its coins from counter 602 and its coin type from counter 605. With 200 coins of
    // a type worth 50 the amount is 10000.
    if (box >= 2 && box <= 4) return product(599 + box, 602 + box);
    // Box 5 uses counters 607 and 613, and box 8 uses 610 and 616.
    if (box >= 5 && box <= 8) return product(602 + box, 608 + box);
    if (box == 9 || box == 10) return Counter(131 + box);
    if (box == 11 || box == 12) return Counter(306 + box);
    return 0;
}

void CMaintenanceAutomaton_specific::DumpTag(int level, const std::string& title, int box,
                                             const ContainerTag& tag) const {
    const auto line = [&](const std::string& data) {
        Line(level, AutomatonText("%s[%d] \"%s\"", title.c_str(), box, data.c_str()));
    };
    line(AutomatonText("%s %d :", GetBoxName(box).c_str(), box) + HexBytes(tag));
    line(AutomatonText("BoxTypeAndCoinType=%02X,BoxType=%d,CoinType=%d,EquipmentType=%d", tag.BoxAndCoinType(),
                       tag.BoxType(), tag.CoinType(), tag.EquipmentType()));
    line(AutomatonText("StationId=%d,EquipmentLogicalId=%d,Amount=%d", tag.StationId(), tag.EquipmentLogicalId(),
                       static_cast<int>(tag.Amount())));
    const std::time_t written = static_cast<std::time_t>(tag.DateTime());
    // Zeroed because the result of the conversion is ignored: a time that cannot be converted is
    // then traced as 0/1/1900 and not as random memory.
    std::tm local{};
    (void)localtime_r(&written, &local);
    line(AutomatonText("DateTime=%d/%d/%d-%d:%d:%d,OperatorId=%d,SecurityStamp=%d", local.tm_mday, local.tm_mon + 1,
                       local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, tag.OperatorId(),
                       tag.SecurityStamp()));
}

// Changes the tag in place, so the fields not set here keep what the caller passed in. The return
// value is that of the signature alone, and a false result means the tag must not be written.
bool CMaintenanceAutomaton_specific::GetDataToWriteOnTag(int box, ContainerTag& tag) {
    Line(CTrace::kInfo, "GetDataToWriteOnTag - START");
    IModeAccess* const mode = GetModeAccess();
    const std::int32_t equipmentType = m_links.equipmentTypes[0] != nullptr ? *m_links.equipmentTypes[0] : 0;
    tag.SetOrigin(equipmentType, mode != nullptr ? mode->GetStationId() : 0,
                  mode != nullptr ? mode->GetLogicalId() : 0);
    const std::int64_t amount = GetAmountFromAR(box);
    // Three bytes hold at most 16777215. A larger amount does not stop the update: the warning
    // gives both the counted amount and the one the tag now carries.
    if (!tag.SetAmount(amount))
        Line(CTrace::kWarning, AutomatonText("GetDataToWriteOnTag - amount %lld of hopper %d is beyond the tag's "
                                             "three bytes, %d written",
                                             static_cast<long long>(amount), box, static_cast<int>(tag.Amount())));
    tag.SetDateTime(static_cast<std::uint32_t>(Now()));
    // With no session open the operator already on the tag is kept.
    if (IsSessionOpen()) tag.SetOperatorId(static_cast<std::uint16_t>(m_source.AgentId()));
    // For these boxes the counter wins over the identifier on the tag. A difference is traced and
    // corrected, but never refuses the tag.
    if (box >= 9 && box <= 12) {
        const auto identifier = static_cast<std::uint16_t>(Counter(box <= 10 ? 144 : 319));
        if (tag.ContainerId() != identifier) {
            Line(CTrace::kWarning, AutomatonText("for information Token [%d] SN-Tag[%d] SN-AR[%d] is different", box,
                                                 tag.ContainerId(), identifier));
            tag.SetContainerId(identifier);
        }
        Line(CTrace::kInfo, AutomatonText("for information Get Token [%d] SN[%d]", box, identifier));
    }
    // A signer supplied through the ports replaces the built-in one. CheckHopperSecurity makes the
    // same choice, so tags are checked by the signer that signed them.
    ITagSigner& signer = m_ports.signer != nullptr ? *m_ports.signer : m_agentSigner;
    // Signing comes after every field is set. A field changed below this line would not be covered
    // by the signature.
    const bool signedTag = signer.SignTag(tag.bytes.data());
    if (!signedTag) Line(CTrace::kError, "GetDataToWriteOnTag - Failed to sign tag");
    Line(CTrace::kInfo, "GetDataToWriteOnTag - END");
    return signedTag;
}

// Sends the stored image of the box, not an argument, so StoreTagImage must run first. The outcome
// arrives later in ContinueHopperAction. The action's state stays at the read state, and only
// m_awaited tells that a write is now expected.
void CMaintenanceAutomaton_specific::WriteImageOnTag(const HopperActionKey& key) {
    const int box = key.box;
    m_awaited = EAwaited::kWrite;
    if (m_pCash != nullptr && m_pCash->WriteTag(box, m_specific->tags[static_cast<std::size_t>(box)].data(),
                                                static_cast<std::uint32_t>(ContainerTag::kSize)) == 0)
        return;
    // A refused command brings no result, so the wait is withdrawn before the error handling moves
    // the queue on.
    m_awaited = EAwaited::kNothing;
    Line(CTrace::kError, "WriteTag error or m_pRororoduz null!");
    ManageHopperError(key, GetHopperAlarm(box), "ContinueHopperAction - Write command failed");
}

// Second step of an automatic update, once the tag has been read. It prepares a new content, signs
// it, stores it as the box's image and starts the write. Each path must either start a write or
// end the action, otherwise the queue stays blocked behind it.
void CMaintenanceAutomaton_specific::ContinueAutomaticUpdate(const HopperActionKey& key, const ContainerTag& read,
                                                             bool door) {
    const int box = key.box;
    Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - ACTION_AUTOMATIC_UPDATE : Hopper[%d] BoxCoinType[%d]",
                                      box, read.CoinType()));
    const RororoduzHopperInfo info = BoxInformation(box);
    ITagSigner& signer = m_ports.signer != nullptr ? *m_ports.signer : m_agentSigner;
    if (info.autoInsertion != 0 && door) {
        // A box put back with the doors closed gets the amount the cash service counted.
        ContainerTag image = TagImage(box);
        IModeAccess* const mode = GetModeAccess();
        image.SetOrigin(m_links.equipmentTypes[0] != nullptr ? *m_links.equipmentTypes[0] : 0,
                        mode != nullptr ? mode->GetStationId() : 0, mode != nullptr ? mode->GetLogicalId() : 0);
        if (!image.SetAmount(info.totalAmount))
            Line(CTrace::kWarning, AutomatonText("ContinueHopperAction - amount %d of hopper %d clamped on the tag",
                                                 static_cast<int>(info.totalAmount), box));
        image.SetDateTime(static_cast<std::uint32_t>(Now()));
        if (IsSessionOpen()) image.SetOperatorId(static_cast<std::uint16_t>(m_source.AgentId()));
        // The stored image is replaced only after a successful signature, so a failure here leaves
        // the former one in place.
        if (!signer.SignTag(image.bytes.data())) {
            Line(CTrace::kError, "GetDataToWriteOnTag - Failed to sign tag");
            ManageHopperError(key, GetHopperAlarm(box), "ContinueHopperAction - tag not signed, not written");
            return;
        }
        StoreTagImage(box, image);
        WriteImageOnTag(key);
        return;
    }
    // The tag as read is stored first. If signing fails or the write is skipped below, the image
    // still matches what the box carries.
    StoreTagImage(box, read);
    ContainerTag next = read;
    if (!GetDataToWriteOnTag(box, next)) {
        // An unsigned tag would fail every later check: it is not written.
        ManageHopperError(key, GetHopperAlarm(box), "ContinueHopperAction - tag not signed, not written");
        return;
    }
    // Box 0 is always rewritten: neither m_writeTag nor the comparison below applies to it.
    if (box == 0) {
        Line(CTrace::kInfo, "ContinueHopperAction - Update Context for BNA");
        DumpTag(CTrace::kInfo, "ContinueHopperAction - TAG info in Context: ", box, read);
        DumpTag(CTrace::kInfo, "ContinueHopperAction - TAG info to be written to Context: ", box, next);
        StoreTagImage(box, next);
        Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - Write data from context to BNA Hopper[%d] TAG", box));
        DumpTag(CTrace::kInfo, "ContinueHopperAction - Data to be written on BNA Hopper TAG: ", box, next);
        WriteImageOnTag(key);
        return;
    }
    // The end of the range is excluded, so 1 and 7 compare the six bytes 1 to 6 at the same places
    // in both tags.
    const auto sameRange = [&](std::size_t from, std::size_t to) {
        return std::equal(next.bytes.begin() + static_cast<long>(from), next.bytes.begin() + static_cast<long>(to),
                          read.bytes.begin() + static_cast<long>(from));
    };
    // Only bytes 1 to 6 and 11 to 12 count. A difference elsewhere, in the signature for instance,
    // does not prevent the write.
    const bool same = sameRange(1, 7) && sameRange(11, 13);
    bool write = true;
    if (m_writeTag) {
        Line(CTrace::kInfo,
             AutomatonText("ContinueHopperAction - WriteTag value is %d (in Maintenance.ini) then writeTag Ok", 1));
    } else {
        write = same;
        Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - WriteTag value is %d (in Maintenance.ini) then "
                                          "writeTag depends to conditions ( result is %d)",
                                          0, same ? 1 : 0));
    }
    // A skipped write ends the action as finished, not as failed. No write result will come to do
    // so, hence the erasure and the start of the next action here.
    if (!write) {
        Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - Write Tag Operation is skipped on hopper[%d]", box));
        SetAlarm(box + kFailureOffset, false);
        EraseAction(key);
        StartNextHopperAction();
        return;
    }
    StoreTagImage(box, next);
    Line(CTrace::kInfo, AutomatonText("ContinueHopperAction - Update tag informtaion in context for hopper[%d]", box));
    DumpTag(CTrace::kInfo, "ContinueHopperAction - Data To Write On TAG", box, next);
    WriteImageOnTag(key);
}

// The token hoppers and the token trash box.
int CMaintenanceAutomaton_specific::RecordTDHopperInsertion(const MaintenanceBoxRecord& bytes) {
    const RororoduzHopperInfo record = Record(bytes);
    // An invalid box is ignored and still answered with 0, so the return value does not tell
    // whether anything was queued.
    if (!ValidBox(record.boxId)) return 0;
    (void)RecordHopperAction(record.boxId, ACTION_INSERTION, &record);
    StartNextHopperAction();
    return 0;
}

// Hands over the tag and key time kept by ContinueInsertion for a token box. Both are zero after a
// cancellation.
int CMaintenanceAutomaton_specific::GetTDHopperEntry(MaintenanceBoxEntry& tag, int& time) {
    tag = m_tdTag;
    time = static_cast<int>(m_tdTagTime);
    return 0;
}

// Drops the insertions and automatic updates of the box but leaves its tag tests queued. It does
// not start the next action.
int CMaintenanceAutomaton_specific::CancelTDHopperAction(int box) {
    if (!ValidBox(box)) return 0;
    (void)CancelHopperActionsOfType(box, ACTION_INSERTION);
    (void)CancelHopperActionsOfType(box, ACTION_AUTOMATIC_UPDATE);
    // One tag is kept for all the token boxes, so cancelling any valid box clears it.
    m_tdTag.fill(0);
    m_tdTagTime = 0;
    return 0;
}

int CMaintenanceAutomaton_specific::CancelTDHopperActions() {
    for (int box : {9, 10, 13}) (void)CancelTDHopperAction(box);
    return 0;
}

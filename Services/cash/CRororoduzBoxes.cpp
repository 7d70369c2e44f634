// The cash boxes: their tags, their records kept in step with the maintenance
// counters, the booking of an agent's box exchange, and the answers about a
// box (name, content, face values) for the other components.
#include <cstring>
#include <utility>
#include <vector>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "platform/Format.h"
#include "platform/PrivateProfile.h"
#include "Services/cash/CRororoduz.h"
#include "Services/cash/RororoduzKeyTables.h"
#include "Services/Inta/CashSettingsFile.h"
#include "Services/Inta/ICmdHopper.h"

namespace {

// Keeps a record for each cash box id from 0 to 14 and answers questions about the boxes.
// RefreshHopperInformation copies maintenance counters into the records held in the saved context,
// and GetHopperInformation hands out copies of them. GetInformation and GetVaultContent bypass
// those records and read the counters directly. Exchanges flow the other way:
// UpdateBoxExchangeCounters books amounts into the counters. Amounts rest on the face-value
// counters that UpdateFacialValuesAuditRegister fills from the settings file, so it has to run
// before totals are worked out. m_lock guards the records and the map of extracted hoppers, and
// m_tagWriteLock guards the single tag buffer.
constexpr const char* kComponentName = "Rororoduz";
constexpr const char* kCashSection = cash::kSettingsSection;
constexpr std::size_t kTagLength = 16;
// GetInformation takes box 0 as present only while this alarm reads 0, and box 1 only while alarm
// 63 does.
constexpr std::int16_t ALARM_BANKNOTES_EXTRACTED = 62;
constexpr std::int16_t ALARM_TILL_EXTRACTED = 63;

// The position is the box id, so the order must not change. Ids 11 and 12 have no name, and their
// null entries make GetBoxName fall back to its unknown text.
constexpr const char* kBoxNames[] = {"BANK_NOTE_TILL", "COIN_TILL", "HOPPER_1", "HOPPER_2",     "HOPPER_3",
                                     "VAULT_1",        "VAULT_2",   "VAULT_3",  "VAULT_4",      "VAULT_5",
                                     "VAULT_6",        nullptr,     nullptr,    "TD_TRASH_BOX", "BD_TRASH_BOX"};

// Each byte gives a space and two upper-case digits, so 0A FF comes out with a leading space as "
// 0A FF".
std::string HexDump(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += platform::Format(" %02X", bytes[i]);
    return text;
}

// The result code of GetValue64 is dropped. A read that leaves the variable alone therefore counts
// as 0 and cannot be told from a counter that really holds 0.
std::int64_t Value(const IMaintenanceCounter& counters, int index) {
    std::int64_t value = 0;
    counters.GetValue64(index, value);
    return value;
}

// Keeps the low 32 bits only: a counter holding 4294967297 comes back as 1.
std::int32_t Value32(const IMaintenanceCounter& counters, int index) {
    return static_cast<std::int32_t>(Value(counters, index));
}

}  // namespace

std::string CRororoduz::GetBoxName(int boxId) {
    if (boxId >= 0 && boxId < kBoxes && kBoxNames[boxId] != nullptr) return kBoxNames[boxId];
    return "U N K N O W N !!!";
}

// Box 0 gives 2, boxes 1 to 10 give 1 and other ids give 0. The 1 and 2 agree with the coin and
// bill kinds that GetMoneyFacialValue accepts.
std::int32_t CRororoduz::GetBoxItemKind(int boxId) {
    if (boxId == 0) return 2;
    return boxId >= 1 && boxId <= 10 ? 1 : 0;
}

// Only starts the read: the return value tells how the hopper took the command, and no tag bytes
// are handed back here.
int CRororoduz::ReadTag(int boxId, std::int16_t requester) {
    const int result = CServiceBase::kRefused;
    // Set before the command goes out, so the requester is already in place whenever the tag data
    // arrives. It is also replaced when the call then ends refused for want of a hopper.
    m_tagReadRequester = requester;
    const std::string name = GetBoxName(boxId);
    ICmdHopper* hopper = Hopper(boxId);
    if (hopper == nullptr) {
        TraceError(platform::Format("In ReadTag() of %s - Internal pointer is NULL", name.c_str()), 0);
        // The requester learns at once that no tag data will come.
        PostServiceEvent(AUTO_EVENT, RORORODUZ_EVT_USERTYPE_READ_TAG, 0);
        return result;
    }
    TraceInfo(platform::Format("SM--ReadTag() of %s ", name.c_str()), 0);
    TraceDebug("ReadTag() - begin", 5);
    int calls = 0;
    const std::uint32_t answer = CallWithRetry(
        ERetry::R3, [hopper] { return hopper->ReadTag(); }, nullptr, calls);
    // The count includes the final try, so three calls are traced as two busy answers.
    if (calls > 1) {
        TraceWarning(platform::Format("In ReadTag() of %s - ReadTag was busy %dx times", name.c_str(), calls - 1), 0);
    }
    return Code(InterpretIntaResult(answer, "ReadTag Command on " + name));
}

// Checks the hopper, the pointer and the length before touching the shared tag record, so a
// refused call leaves the record as it was. Accepted lengths run from 1 to 16 bytes.
int CRororoduz::WriteTag(int boxId, const void* data, std::uint32_t length) {
    const int result = CServiceBase::kRefused;
    const std::string name = GetBoxName(boxId);
    ICmdHopper* hopper = Hopper(boxId);
    if (hopper == nullptr) {
        TraceError(platform::Format("WriteTag - %s - Internal pointer is NULL", name.c_str()), 0);
        return result;
    }
    if (data == nullptr) {
        TraceError(platform::Format("WriteTag - %s - Rcv data pointer is NULL", name.c_str()), 0);
        return result;
    }
    if (length == 0 || length > kTagLength) {
        TraceError(platform::Format("WriteTag - %s - Rcv data length '%d' isn't correct,the expected maximum is '%d'",
                                    name.c_str(), static_cast<int>(length), static_cast<int>(kTagLength)),
                   0);
        return result;
    }
    TraceInfo(platform::Format("WriteTag - %s ", name.c_str()), 0);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    TraceDebug(
        "WriteTag - data to write = \n\t\t\t WriteTag - we will write ****************************************\n\t\t\t" +
            HexDump(bytes, length) + "\n\t\t\t******************************************",
        0);
    // One record serves every write: the writes run one at a time.
    std::lock_guard serialise(m_tagWriteLock);
    // Clears the whole content area first, because the record outlives the call: a 4-byte write
    // after a 16-byte one would otherwise still carry the older bytes 5 to 16. Bytes ahead of the
    // content offset are left alone.
    std::memset(reinterpret_cast<std::uint8_t*>(&m_tagData) + cash::kTagContentOffset, 0, cash::kTagContentLength);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&m_tagData) + cash::kTagContentOffset, bytes, length);
    int calls = 0;
    // The hopper gets a pointer to the shared record on each try, so the lock must stay held until
    // the last retry is over. Releasing it sooner would let another write change the bytes between
    // tries.
    const std::uint32_t answer = CallWithRetry(
        ERetry::R3, [this, hopper] { return hopper->WriteTag(&m_tagData); }, nullptr, calls);
    if (calls > 1) {
        TraceWarning(platform::Format("WriteTag - %s - WriteTag was busy %dx times", name.c_str(), calls - 1), 0);
    }
    return Code(InterpretIntaResult(answer, "WriteTag - Command on " + name));
}

// Brings the records into step with the counters, box by box, and then saves the context. Ids and
// some item kinds are set even for a box that is skipped; the other fields of a skipped box keep
// their last values.
int CRororoduz::RefreshHopperInformation() {
    TraceDebug("for debuging begin update the hopper information", 0);
    IMaintenanceCounter* counters = Counters();
    std::lock_guard lock(m_lock);
    // Decides whether a box may be overwritten from the counters. A box marked extracted by
    // SetHopperExtractionState is frozen, and so is one with automatic insertion set, unless the
    // caller waives that test. It also covers missing counters, so it must be asked before
    // counters is dereferenced.
    auto usable = [this, counters](int id, bool testInsertion) {
        return counters != nullptr && m_context.boxExtracted[id] != 1 &&
               (!testInsertion || m_context.boxes[id].autoInsertion != 1);
    };
    // Fills a till record from two parallel blocks of sixteen counters, one with counts and one
    // with face values. With 3 pieces of type 0 worth 50 and 2 of type 1 worth 100, the total is
    // 150 + 200 = 350.
    auto fillTill = [&](int id, int serialIndex, int countIndex, int valueIndex, const char* line) {
        RororoduzHopperInfo& box = m_context.boxes[id];
        TraceDebug(line, 0);
        box.serialNumber = static_cast<std::uint32_t>(Value(*counters, serialIndex));
        std::int64_t amount = 0;
        for (int j = 0; j < 16; ++j) {
            const std::int32_t count = Value32(*counters, countIndex + j);
            box.contents[j] = {j, count};
            box.denominationCounts[j] = count;
            TraceDebug(platform::Format("for debuging the update data for AR ID %d value %d ", j, count), 0);
            // The product is widened to 64 bits before the sum; only the finished total is
            // narrowed to the 32-bit field.
            amount += std::int64_t{count} * Value(*counters, valueIndex + j);
        }
        box.contentCount = 16;
        box.totalAmount = static_cast<std::int32_t>(amount);
    };
    for (int id = 0; id < kBoxes; ++id) {
        RororoduzHopperInfo& box = m_context.boxes[id];
        switch (id) {
            case 0:
                box.boxId = 0;
                box.itemKind = 2;
                if (usable(0, true)) {
                    fillTill(0, 368, 386, 685,
                             "for debuging begin update the hopper information RORORODUZ_BANK_NOTE_TILL");
                }
                break;
            case 1:
                box.boxId = 1;
                box.itemKind = 1;
                // The coin till is the one box here refreshed even when its automatic insertion
                // flag is set.
                if (usable(1, false)) {
                    fillTill(1, 366, 370, 669, "for debuging begin update the hopper information RORORODUZ_COIN_TILL");
                }
                break;
            case 2:
            case 3: {
                box.boxId = id;
                box.itemKind = 1;
                if (!usable(id, true)) break;
                const int k = id - 2;
                TraceDebug(k == 0 ? "for debuging begin update the hopper information RORORODUZ_HOPPER_0"
                                  : "for debuging begin update the hopper information RORORODUZ_HOPPER_1",
                           0);
                box.serialNumber = static_cast<std::uint32_t>(Value(*counters, 402 + k));
                box.itemNumber = Value32(*counters, 601 + k);
                // A lookup in two steps: counter 604 + k holds the coin type, which then selects
                // the face value from the block at 669. For box 3, k is 1; if counter 605 holds 4,
                // the value comes from counter 673.
                box.unitValue = Value32(*counters, 669 + Value32(*counters, 604 + k));
                box.totalAmount = box.itemNumber * box.unitValue;
                break;
            }
            case 9:
            case 10: {
                box.boxId = id;
                if (!usable(id, true)) break;
                const int k = id - 9;
                TraceDebug(k == 0 ? "for debuging begin update the hopper information RORORODUZ_VAULT_4"
                                  : "for debuging begin update the hopper information RORORODUZ_VAULT_5",
                           0);
                box.serialNumber = static_cast<std::uint32_t>(Value(*counters, 457 + k));
                // For boxes 9 and 10 the amount is taken ready-made from counter 140 or 141, not
                // multiplied out from pieces and a unit value.
                box.totalAmount = Value32(*counters, 140 + k);
                box.vault = Value32(*counters, 175 + k);
                break;
            }
            // The remaining ids have no counters read here, so their records stay as stored.
            default:
                break;
        }
    }
    // Saved once after the loop and still under the lock, so the stored context matches one
    // complete pass over the boxes.
    m_pContext->Save();
    return 0;
}

// Returns 0 whether or not a record was copied, so the result alone does not tell the caller that
// its record was filled.
int CRororoduz::GetHopperInformation(RororoduzHopperInfo* record, int boxId) {
    TraceDebug("for debuging get the hopper information", boxId);
    // Ids outside 0 to 14 have no record: nothing is copied.
    if (record == nullptr || boxId < 0 || boxId >= kBoxes) return 0;
    // Keeps the copy from mixing old and new fields while a refresh is running.
    std::lock_guard lock(m_lock);
    *record = m_context.boxes[boxId];
    return 0;
}

// The extracted flag does more than inform: while it is 1, RefreshHopperInformation leaves the
// box's counter-fed fields alone, and clearing it lets the next refresh update them again. The
// change is saved before the lock is released, and the trace is written afterwards.
void CRororoduz::SetHopperExtractionState(int boxId, bool extracted, bool automatic) {
    if (boxId < 0 || boxId >= kBoxes) return;
    {
        std::lock_guard lock(m_lock);
        m_context.boxExtracted[boxId] = extracted ? 1 : 0;
        m_context.boxes[boxId].autoExtraction = automatic ? 1 : 0;
        m_pContext->Save();
    }
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     "for information set the hopper index %d extraction true/false %d AutoExtraction %d", boxId,
                     extracted ? 1 : 0, automatic ? 1 : 0);
    }
}

// While this flag is 1, a refresh skips the counters of the box, except for the coin till, which
// does not test it.
void CRororoduz::SetHopperAutoInsertion(int boxId, bool automatic) {
    if (boxId < 0 || boxId >= kBoxes) return;
    {
        std::lock_guard lock(m_lock);
        m_context.boxes[boxId].autoInsertion = automatic ? 1 : 0;
        m_pContext->Save();
    }
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     "for information set the hopper index %d isAutoInsertion true/false %d", boxId, automatic ? 1 : 0);
    }
}

// Counter 568 adds up insertions, 569 extractions, and 567 holds their sum; hoppers and vaults
// also go into 623 and 624. With 568 at 1000 and 569 at 400, extracting 250 gives 569 = 650 and
// 567 = 1650. Without counters the bookings are skipped, but an extracted hopper is still
// remembered.
void CRororoduz::UpdateBoxExchangeCounters(const RororoduzHopperInfo& record, std::int16_t userType) {
    IMaintenanceCounter* counters = Counters();
    // The reported amount is what gets booked, not the totalAmount kept by the refresh.
    const std::int64_t amount = record.reportAmount;
    const bool extraction = userType == RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION;
    const bool insertion = userType == RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION;
    auto add = [counters](int index, std::int64_t value) {
        if (counters != nullptr) counters->Add64(index, value, true);
    };
    // Works the sum out afresh from both parts, so it must run after the add that belongs to the
    // same exchange.
    auto total = [counters] {
        if (counters != nullptr) counters->SetValue64(567, Value(*counters, 568) + Value(*counters, 569), true);
    };
    const int id = record.boxId;
    if (id == 0 || id == 1) {
        if (extraction) {
            add(569, amount);
            const bool coins = id == 1;
            TraceDebug(platform::Format(coins ? "--- : Extraction Till loop 0 to %d types"
                                              : "--- : Extraction NoteTill loop on 0 to %d types",
                                        record.contentCount),
                       0);
            // Holds the loop inside the contents array when contentCount is negative or too large.
            const int entries = std::clamp<int>(record.contentCount, 0, RororoduzHopperInfo::kContents);
            for (int i = 0; i < entries; ++i) {
                const RororoduzContent& content = record.contents[i];
                TraceDebug(platform::Format(coins ? "- : In %d,there are %d coins of type %d"
                                                  : "- : In %d,there are %d notes of type %d",
                                            i, content.count, content.type),
                           0);
                // Each kind has sixteen counters, coins 637 to 652 and notes 653 to 668. A type
                // outside 0 to 15 would land in a neighbouring range, for example coin type 16 in
                // the first note counter.
                if (content.type < 0 || content.type > 15) {
                    TraceWarning(coins ? "CRororoduz - Coin Type unknown received...:"
                                       : "CRororoduz - Note Type unknown received...:",
                                 content.type);
                } else if (counters != nullptr) {
                    // Sets the count instead of adding to it: note type 3 replaces counter 656,
                    // and if a type appears twice the later entry stands.
                    counters->SetValue64((coins ? 637 : 653) + content.type, content.count, true);
                }
            }
            TraceDebug(coins ? "--- : End coin till extraction" : "--- : End Note till extraction", 0);
        } else if (insertion) {
            add(568, amount);
        }
        total();
    } else if (id >= 2 && id <= 4) {
        if (extraction) {
            {
                std::lock_guard lock(m_lock);
                // Keyed by serial number, so extracting a hopper with the same serial again
                // replaces its earlier record. ClearHopperMap empties the map.
                m_extractedBoxes[record.serialNumber] = record;
            }
            add(569, amount);
            total();
            add(624, amount);
        } else if (insertion) {
            add(568, amount);
            total();
            add(623, amount);
        }
    } else if (id >= 5 && id <= 10) {
        // For boxes 5 to 10 any event other than an insertion is booked as an extraction, whereas
        // hoppers 2 to 4 book nothing unless the event is one of the two.
        if (insertion) {
            add(568, amount);
            total();
            add(623, amount);
        } else {
            add(569, amount);
            total();
            add(624, amount);
        }
    }
}

void CRororoduz::ClearHopperMap() {
    {
        std::lock_guard lock(m_lock);
        m_extractedBoxes.clear();
    }
    TraceDebug("End of ClearHopperMap ( )", 0);
}

// Copies face values from the settings file into counters: coins to 669 to 684, notes to 685 to
// 700, and one value for each of the six vaults to 701 to 706. The refresh and GetInformation
// multiply by or report these, so they see a changed setting only after this has run.
void CRororoduz::UpdateFacialValuesAuditRegister() {
    IMaintenanceCounter* counters = Counters();
    if (counters == nullptr) {
        TraceError("In UpdateFacialValuesAuditRegister(),Can't execute command,m_pMaintenanceCounter is NULL ", 0);
        return;
    }
    // The result code can be ignored because an index above 15 sets the value to 0. A type of -1
    // turns into 4294967295 as unsigned and so also gives 0.
    auto faceValue = [this](std::uint32_t kind, std::int64_t index) {
        std::uint32_t value = 0;
        GetMoneyFacialValue(kind, static_cast<std::uint32_t>(index), &value);
        return static_cast<std::int64_t>(value);
    };
    // All sixteen values of each kind: the box records read the sixteenth too.
    std::vector<std::pair<int, std::int64_t>> values;
    for (int i = 0; i < 16; ++i) {
        values.emplace_back(669 + i, faceValue(1, i));
        values.emplace_back(685 + i, faceValue(2, i));
    }
    // Each vault's coin type is read from 613 + v and its value goes to 701 + v. If counter 615
    // holds 5, counter 703 receives the value of Cnf_Coin_Val5.
    for (int v = 0; v < 6; ++v) values.emplace_back(701 + v, faceValue(1, Value(*counters, 613 + v)));
    // One save of the counters for the whole set, not one a value.
    for (std::size_t i = 0; i < values.size(); ++i)
        counters->SetValue64(values[i].first, values[i].second, i + 1 == values.size());
}

// Clears the record first, so it stays in that cleared state when the counters or the alarm
// manager are missing, a till is absent or the id is above 10.
void CRororoduz::GetInformation(int boxId, RororoduzBoxInformation* record) {
    if (record == nullptr) return;
    *record = RororoduzBoxInformation{};
    IMaintenanceCounter* counters = Counters();
    auto* alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    if (counters == nullptr || alarms == nullptr) return;
    // With step set, entry i is type i and reads consecutive counters; for notes, entry 3 takes
    // its value from 688 and its pieces from 389. Without step there is a single entry whose type
    // is itself read from a counter. Values and pieces are narrowed to 16 bits.
    auto fill = [&](int entries, int typeIndex, int valueIndex, int piecesIndex, bool step) {
        record->present = 1;
        record->entries = static_cast<std::uint16_t>(entries);
        for (int i = 0; i < entries; ++i) {
            const int offset = step ? i : 0;
            record->types[i] =
                step ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(Value(*counters, typeIndex));
            record->unitValues[i] = static_cast<std::uint16_t>(Value(*counters, valueIndex + offset));
            record->pieces[i] = static_cast<std::uint16_t>(Value(*counters, piecesIndex + offset));
        }
    };
    // A failed alarm query counts as absent, so a till is reported only when its state is known
    // and clear.
    auto tillPresent = [alarms](std::int16_t alarm) {
        SAlarmRecord state;
        return alarms->GetAlarmState(RORORODUZ_COMP, alarm, state) == 0 && state.value == 0;
    };
    if (boxId == 0 || boxId == 1) {
        const bool notes = boxId == 0;
        if (!tillPresent(notes ? ALARM_BANKNOTES_EXTRACTED : ALARM_TILL_EXTRACTED)) {
            TraceDebug("Coin box absent : all values set to 0", 0);
        } else {
            fill(5, 0, notes ? 685 : 669, notes ? 386 : 370, true);
            // The amount has its own counter and is not summed from the five entries above.
            record->amount = Value32(*counters, notes ? 369 : 367);
        }
    } else if (boxId >= 2 && boxId <= 4) {
        const int k = boxId - 2;
        fill(1, 604 + k, 707 + k, 601 + k, false);
        // Widened before multiplying, since two 16-bit values would be promoted to int and 65535 *
        // 65535 does not fit there, while it does fit in 32 unsigned bits.
        record->amount = std::uint32_t{record->unitValues[0]} * record->pieces[0];
    } else if (boxId >= 5 && boxId <= 10) {
        const int v = boxId - 5;
        fill(1, 613 + v, 701 + v, 607 + v, false);
        record->amount = std::uint32_t{record->unitValues[0]} * record->pieces[0];
    }
    TraceInfo("End GetInformation (hopperId is in arg)", boxId);
}

// Box 5 is looked up as Rororoduz_VaultHopper0 and box 10 as Rororoduz_VaultHopper5. The unit
// value is worked out even if the counters could not be read, so the record is partly filled on
// failure.
int CRororoduz::GetVaultContent(int boxId, RororoduzVaultContent* record) {
    if (record == nullptr) return CServiceBase::kRefused;
    record->boxId = boxId;
    std::string component = "Rororoduz_";
    if (boxId >= 5 && boxId <= 10) component += "VaultHopper" + std::to_string(boxId - 5);
    const auto typeIndex = rororoduz::CounterIndex(component, "TypeOfCoins");
    const auto numberIndex = rororoduz::CounterIndex(component, "NumberOfCoins");
    int result = CServiceBase::kNotImplemented;
    // Stays 0 unless both reads succeed, which makes the amount 0 on failure. The coinType field
    // then keeps what the caller put in it, and the face value is looked up for that type.
    std::int32_t number = 0;
    if (typeIndex && numberIndex) {
        std::int64_t type = 0;
        std::int64_t count = 0;
        // In forced mode both numbers come from the file, with 0 for a missing key, and the result
        // is always done.
        if (m_bForceVariable) {
            type = platform::GetPrivateProfileInt(component, "TypeOfCoins", 0, m_forcedVariableFile);
            count = platform::GetPrivateProfileInt(component, "NumberOfCoins", 0, m_forcedVariableFile);
            result = CServiceBase::kDone;
        } else {
            std::uint64_t read = 0;
            result = InternalIntaCounterGet("PERIPHERAL", component, "TypeOfCoins", *typeIndex, &read);
            type = static_cast<std::int64_t>(read);
            // The count is read only after the type succeeded, so result holds the first failure.
            if (result == 0) {
                result = InternalIntaCounterGet("PERIPHERAL", component, "NumberOfCoins", *numberIndex, &read);
                count = static_cast<std::int64_t>(read);
            }
        }
        if (result == 0) {
            record->coinType = static_cast<std::int32_t>(type);
            record->coinCount = static_cast<std::int32_t>(count);
            number = record->coinCount;
        }
    }
    const std::string key = "Cnf_Coin_Val" + std::to_string(record->coinType);
    int unitValue = 0;
    // The range test comes first, so a type outside 0 to 15 never opens the settings file and
    // keeps a unit value of 0.
    if (record->coinType >= 0 && record->coinType <= 15 &&
        CIniFile(cash::kSettingsName).GetIntKey(kCashSection, key, unitValue, 0)) {
        if (CTrace* trace = GetTrace()) {
            trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Value of Coin %s is %d", key.c_str(),
                         unitValue);
        }
    } else if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Load failed for %s From .ini.", key.c_str());
    }
    record->unitValue = unitValue;
    // For example, 12 coins of unit value 100 give 1200.
    record->amount = number * unitValue;
    return result;
}

// Kind 1 reads the coin keys and kind 2 the bill keys, so kind 2 with index 3 reads Cnf_Bill_Val3.
// A wrong kind leaves the output untouched, while an index above 15 sets it to 0; both are
// refused.
int CRororoduz::GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t* value) {
    if (value == nullptr || (kind != 1 && kind != 2)) return CServiceBase::kRefused;
    if (index > 15) {
        *value = 0;
        return CServiceBase::kRefused;
    }
    // The result of GetIntKey is not looked at, so a done answer with value 0 does not prove that
    // the key exists.
    int read = 0;
    CIniFile(cash::kSettingsName)
        .GetIntKey(kCashSection, platform::Format("%s%u", kind == 1 ? "Cnf_Coin_Val" : "Cnf_Bill_Val", index), read, 0);
    *value = static_cast<std::uint32_t>(read);
    return CServiceBase::kDone;
}

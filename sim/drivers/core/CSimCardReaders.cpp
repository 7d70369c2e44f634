/*
 * Simulates three card devices by the same pattern. A command goes through Call, whose result the
 * caller gets at once; where that is 0, some commands also schedule a callback that later raises
 * the completion event with the event type it is given. Control is the test's side: it changes the
 * model's card or answers and raises events on the instance's worker. The card state of the reader
 * and of the add-value module is shared between these paths and guarded by m_lock, which is
 * released before events are raised because handlers may call back into the device.
 */
#include "sim/drivers/core/CSimCardReaders.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Services/Inta/DispenserPayloads.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "sim/drivers/core/CSimInstance.h"
#include "sim/drivers/core/SimHex.h"

namespace {

constexpr std::uint32_t kSerialNumber = 0x78563412;  // the chip's byte order
constexpr std::size_t kDefaultBlockSize = 16;
const std::vector<std::uint8_t> kUnknownCommand{0x6D, 0x00};
const std::vector<std::uint8_t> kDone{0x90, 0x00};

// The record of a command: the hex of words[index], or `size` bytes counting up from 1.
std::vector<std::uint8_t> Record(const std::vector<std::string>& words, std::size_t index, std::size_t size) {
    // Given hex is taken at its own length, so a test can make a record shorter or longer than the
    // default. The counted bytes wrap at 256: index 254 holds 255, index 255 holds 0, and index
    // 256 holds 1 again.
    if (words.size() > index) return simhex::Bytes(words[index]);
    std::vector<std::uint8_t> record(size);
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<std::uint8_t>(i + 1);
    return record;
}

std::string Bool(std::uint8_t on) { return on ? "1" : "0"; }

}  // namespace

// --- The contactless reader.

bool CSimReader::Control(const std::vector<std::string>& words, std::string& answer) {
    if (words.size() >= 3 && words[0] == "apdu") {
        std::lock_guard lock(m_lock);
        m_answers[simhex::Bytes(words[1])] = simhex::Bytes(words[2]);
        answer = "OK";
        return true;
    }
    if (words.size() < 2 || words[0] != "card" || (words[1] != "place" && words[1] != "remove")) return false;
    const bool place = words[1] == "place";
    const std::vector<std::uint8_t> record =
        place ? Record(words, 2, kReaderCardRecordSize) : std::vector<std::uint8_t>{};
    // The state changes before the event, so a handler that asks IsCardPresent on detection
    // already sees the card. The defaulted arguments also drop the script and responder of an
    // earlier medium.
    SetMedium(place);
    std::uint32_t result = 0;
    Instance().Worker().Run(
        [&] { result = RaiseAuto(EXEC_PRW_DETECT, place ? PRW_EVT_CARD_DETECTED : PRW_EVT_CARD_REMOVED, record); });
    answer = "OK " + std::to_string(result);
    return true;
}

// An absent medium takes its script and responder with it, whatever the caller passes, so no later
// command is answered by a medium that has gone. The blocks and the "apdu" table stay.
void CSimReader::SetMedium(bool present, Script script, Responder responder) {
    std::lock_guard lock(m_lock);
    m_card = present;
    m_mediumAnswers = present ? std::move(script) : Script{};
    m_responder = present ? std::move(responder) : Responder{};
}

std::uint32_t CSimReader::ReadMfrcSerialNumber(std::uint32_t* serialNumber) {
    const std::uint32_t result = Call("ReadMfrcSerialNumber");
    if (result == 0 && serialNumber) *serialNumber = kSerialNumber;
    return result;
}

// The state is reported twice: at once through the pointer and later in the event. Both use the
// value copied under the lock, so the event tells the state at the call even if the card has moved
// since.
std::uint32_t CSimReader::IsCardPresent(std::uint8_t* present) {
    const std::uint32_t result = Call("IsCardPresent");
    if (result != 0) return result;
    std::uint8_t card = 0;
    {
        std::lock_guard lock(m_lock);
        card = m_card ? 1 : 0;
    }
    if (present) *present = card;
    Schedule("IsCardPresent",
             [this, card](std::uint32_t eventType) { RaiseReturn(EXEC_PRW_ISCARDPRESENT, eventType, {card}); });
    return result;
}

// Completes with an automatic event, where ReadBlock and SmartIso use RaiseReturn.
std::uint32_t CSimReader::StopDetection() {
    const std::uint32_t result = Call("StopDetection");
    if (result == 0)
        Schedule("StopDetection", [this](std::uint32_t eventType) { RaiseAuto(EXEC_PRW_CANCELDETECT, eventType, {}); });
    return result;
}

// Serves reading and writing alike: the event carries the track's stored block, or 16 zero bytes
// for a track that has none. The data is built now and captured by value, so a later write does
// not alter a pending event.
void CSimReader::CompleteBlock(std::uint32_t xfsCommand, const char* slot, std::uint32_t track) {
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard lock(m_lock);
        auto it = m_blocks.find(track);
        bytes = it == m_blocks.end() ? std::vector<std::uint8_t>(kDefaultBlockSize, 0) : it->second;
    }
    if (xfsCommand == EXEC_PRW_READBLOCK &&
        (Instance().Name() == "TfcDispenser" || Instance().Name() == "CtDispenser")) {
        // A ticket dispenser's reader reports its blocks in the dispenser's read report.
        dispenser::BlockReadReport report;
        report.present[0] = 1;
        report.blocks[0].track = static_cast<std::int32_t>(track);
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), dispenser::kBlockSize), report.blocks[0].data);
        std::vector<std::uint8_t> data(sizeof report);
        std::memcpy(data.data(), &report, sizeof report);
        Schedule(slot, [this, xfsCommand, data](std::uint32_t eventType) { RaiseReturn(xfsCommand, eventType, data); });
        return;
    }
    SReaderBlockRecord record;
    // The block follows the record directly, so its offset is the record's size. A 16-byte block
    // gives lengthWord 16 and event data of sizeof record + 16 bytes.
    record.dataOffset = sizeof record;
    record.lengthWord = static_cast<std::uint32_t>(bytes.size());
    record.track = track;
    std::vector<std::uint8_t> data(sizeof record);
    std::memcpy(data.data(), &record, sizeof record);
    data.insert(data.end(), bytes.begin(), bytes.end());
    Schedule(slot, [this, xfsCommand, data](std::uint32_t eventType) { RaiseReturn(xfsCommand, eventType, data); });
}

// The buffer is not filled here; the block arrives in the completion event. The pointer shows only
// in the call text, such as "buffer 3" or "null 3" for track 3.
std::uint32_t CSimReader::ReadBlock(std::uint8_t* buffer, std::uint32_t track) {
    const std::uint32_t result = Call("ReadBlock", std::string(buffer ? "buffer " : "null ") + std::to_string(track));
    if (result == 0) CompleteBlock(EXEC_PRW_READBLOCK, "ReadBlock", track);
    return result;
}

std::uint32_t CSimReader::WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) {
    const std::string bytes = data ? simhex::Text(data, length) : "null";
    const std::uint32_t result = Call("WriteBlock", bytes + " " + std::to_string(length) + " " + std::to_string(track));
    if (result != 0) return result;
    // Stored before CompleteBlock looks the track up, so the event carries the new bytes. Without
    // data the track keeps its old block, which the event then reports.
    if (data) {
        std::lock_guard lock(m_lock);
        m_blocks[track].assign(data, data + length);
    }
    CompleteBlock(EXEC_PRW_WRITEBLOCK, "WriteBlock", track);
    return result;
}

std::uint32_t CSimReader::StartSupervision() { return Call("StartSupervision"); }
std::uint32_t CSimReader::StopSupervision() { return Call("StopSupervision"); }

// Sources are tried in order: the medium's script, its responder, the "apdu" table, then the fixed
// answers. The first two count only while a card is present. When card comes back false, SmartIso
// ignores the returned bytes.
std::vector<std::uint8_t> CSimReader::Answer(std::uint32_t channel, const std::vector<std::uint8_t>& command,
                                             bool& card) {
    Responder responder;
    {
        std::lock_guard lock(m_lock);
        // The reader's own commands need no card.
        card = m_card || channel == PRW_CHANNEL_READER_MAC;
        if (auto it = m_mediumAnswers.find(command); m_card && it != m_mediumAnswers.end()) return it->second;
        // Copied so that it can be called after the lock is released; a responder that calls
        // SetMedium would otherwise deadlock on the non-recursive mutex.
        if (m_card) responder = m_responder;
    }
    // The medium answers outside the reader's lock.
    if (responder) {
        // No value means an unknown command and falls through to the table. An empty answer clears
        // card, so that SmartIso reports a failure as if no card were there.
        if (std::optional<std::vector<std::uint8_t>> reply = responder(command)) {
            card = !reply->empty();
            return *reply;
        }
    }
    std::lock_guard lock(m_lock);
    if (auto it = m_answers.find(command); it != m_answers.end()) return it->second;
    if (channel != PRW_CHANNEL_READER_MAC) return kUnknownCommand;
    // The result command gives four bytes of the MAC before the status word.
    if (command.size() >= 2 && command[1] == 0xA6) return {0x4D, 0x41, 0x43, 0x21, 0x90, 0x00};
    return kDone;
}

// The reply is worked out during the call but written through answerLength and answer in the
// callback, so the caller must keep both valid until the completion event. *answerLength is the
// buffer's capacity going in and the full reply length coming out: with capacity 2 and a 6-byte
// reply, 2 bytes are copied, the length becomes 6 and the event carries all 6.
std::uint32_t CSimReader::SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                                   std::uint16_t* answerLength, std::uint8_t* answer) {
    const std::vector<std::uint8_t> bytes =
        command ? std::vector<std::uint8_t>(command, command + commandLength) : std::vector<std::uint8_t>{};
    const std::uint32_t result =
        Call("SmartIso", std::to_string(channel) + " " + simhex::Text(bytes.data(), bytes.size()));
    if (result != 0) return result;
    bool card = false;
    const std::vector<std::uint8_t> reply = Answer(channel, bytes, card);
    Schedule("SmartIso", [this, reply, card, answerLength, answer](std::uint32_t eventType) {
        // A missing card turns even a scripted success into a failure, while a scripted failure
        // with a card keeps its own event type. Either way the caller's buffer and length stay
        // untouched.
        if (!card || eventType != INTA_EVENT_SUCCESS || !answerLength) {
            RaiseReturn(EXEC_PRW_SMART, card ? eventType : INTA_EVENT_FAILURE, {});
            return;
        }
        // Never past the capacity; the length tells the whole answer.
        const std::size_t written = std::min<std::size_t>(reply.size(), *answerLength);
        if (answer) std::copy_n(reply.begin(), written, answer);
        *answerLength = static_cast<std::uint16_t>(reply.size());
        RaiseReturn(EXEC_PRW_SMART, eventType, reply);
    });
    return result;
}

std::uint32_t CSimReader::ForceCheckCard() { return Call("ForceCheckCard"); }
std::uint32_t CSimReader::GetTirovandInformation(void*, void*) { return Call("GetTirovandInformation"); }
std::uint32_t CSimReader::TirovandAddValue(void*, void*) { return Call("TirovandAddValue"); }

std::uint32_t CSimReader::TirovandSignOn(STirovandSignOnRequest* request, STirovandReply* answer) {
    const std::uint32_t result =
        Call("TirovandSignOn", request ? request->messageType + " " + std::to_string(request->processingCode) + " " +
                                             request->localDate + " " + request->traceNumber
                                       : "null");
    if (result == 0 && answer) answer->text = "00";
    return result;
}

std::uint32_t CSimReader::TirovandCheckOut(STirovandCheckOutRequest* request, STirovandReply* answer) {
    const std::uint32_t result = Call(
        "TirovandCheckOut", request ? request->messageType + " " + std::to_string(request->processingCode) : "null");
    if (result == 0 && answer) answer->text = "00";
    return result;
}

std::uint32_t CSimReader::ReCheckCard() { return Call("ReCheckCard"); }

std::uint32_t CSimReader::GetSamID() {
    const std::uint32_t result = Call("GetSamID");
    if (result == 0)
        Complete("GetSamID", EXEC_PRW_GETSAMID, {'S', 'I', 'M', 'S', 'A', 'M', '0', '0', '0', '0', '0', '1'});
    return result;
}

std::uint32_t CSimReader::GetFirmwareVersion() {
    const std::uint32_t result = Call("GetFirmwareVersion");
    if (result == 0)
        Schedule("GetFirmwareVersion", [this](std::uint32_t eventType) {
            RaiseReturn(EXEC_PRW_GETFWVERSION, eventType, {'S', 'I', 'M', '1', '.', '0', '0', 0});
        });
    return result;
}

// --- The add-value module.

bool CSimAddValue::Control(const std::vector<std::string>& words, std::string& answer) {
    if (words.size() < 2 || words[0] != "card") return false;
    if (words[1] == "show") {
        // The card as it is now, after the writes.
        std::lock_guard lock(m_lock);
        answer = "OK " + simhex::Text(m_card.data(), m_card.size());
        return true;
    }
    std::uint32_t eventType = 0;
    std::vector<std::uint8_t> data;
    if (words[1] == "place") {
        eventType = INTA_EVENT_SUCCESS;
        data = Record(words, 2, kAddValueCardRecordSize);
        std::lock_guard lock(m_lock);
        m_card = data;
    } else if (words[1] == "remove") {
        eventType = EVENT_ADDVALUE_CARD_MISSING;
        std::lock_guard lock(m_lock);
        m_card.clear();
    } else if (words[1] == "error") {
        eventType = EVENT_ADDVALUE_CARD_ERROR;
        data = Record(words, 2, 4);
    } else {
        return false;
    }
    std::uint32_t result = 0;
    // The lock guards above ended with their branches. That matters because a handler may call
    // AddValue, which takes m_lock.
    Instance().Worker().Run([&] { result = RaiseAuto(EXEC_ADDVALUE_CARD_PRESENT, eventType, data); });
    answer = "OK " + std::to_string(result);
    return true;
}

std::uint32_t CSimAddValue::AddValue(const AddValueRequest* request) {
    const std::uint32_t result = Call("AddValue", request ? "request" : "null");
    if (result != 0) return result;
    std::vector<std::uint8_t> card;
    {
        std::lock_guard lock(m_lock);
        card = m_card.empty() ? Record({}, 0, kAddValueCardRecordSize) : m_card;
    }
    // The request is the card's record with the amount to add: the card takes it onto its balance.
    std::vector<std::uint8_t> written = card;
    // The request's bytes are copied during the call and the balance inside the copy is replaced:
    // 100 with 50 to add is stored as 150. Without a request the card is written back unchanged.
    if (request != nullptr) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(request);
        written.assign(bytes, bytes + sizeof(AddValueRequest));
        const AddValueCardRecord& asked = request->record;
        const std::int64_t balance = static_cast<std::int64_t>(asked.balance) + asked.amountToAdd;
        const auto stored = static_cast<std::int32_t>(balance);
        // The offset is counted from the start of the request, so record must remain the first
        // member of AddValueRequest.
        std::memcpy(written.data() + offsetof(AddValueCardRecord, balance), &stored, sizeof stored);
    }
    // The card changes only when the completion comes with success. Any other event type leaves
    // m_card alone and reports the card as it was read at the call.
    Schedule("AddValue", [this, card, written](std::uint32_t eventType) {
        const bool done = eventType == INTA_EVENT_SUCCESS;
        if (done) {
            std::lock_guard lock(m_lock);
            m_card = written;
        }
        RaiseReturn(EXEC_ADDVALUE_CARD_ADDVALUE, eventType, done ? written : card);
    });
    return result;
}

std::uint32_t CSimAddValue::EjectAddValueCard() {
    const std::uint32_t result = Call("EjectAddValueCard");
    if (result == 0) Complete("EjectAddValueCard", EXEC_ADDVALUE_CARD_EJECT);
    return result;
}

std::uint32_t CSimAddValue::ReadMfrcSerialNumber(std::uint32_t* serialNumber) {
    const std::uint32_t result = Call("ReadMfrcSerialNumber");
    if (result == 0 && serialNumber) *serialNumber = kSerialNumber;
    return result;
}

std::uint32_t CSimAddValue::StartPollingAddValue() { return Call("StartPollingAddValue"); }
std::uint32_t CSimAddValue::StopPollingAddValue() { return Call("StopPollingAddValue"); }

namespace {
// The count comes first, so one empty line, "1|", differs from no lines, "0"; the lines A and B
// give "2|A|B".
std::string Lines(const std::vector<std::string>& lines) {
    std::string text = std::to_string(lines.size());
    for (const std::string& line : lines) text += "|" + line;
    return text;
}
}  // namespace

std::uint32_t CSimAddValue::PrintReceiptLines(const std::vector<std::string>& lines) {
    return Call("PrintReceiptLines", Lines(lines));
}
std::uint32_t CSimAddValue::PrinterTest(const std::vector<std::string>& lines) {
    return Call("PrinterTest", Lines(lines));
}
std::uint32_t CSimAddValue::SetReaderIdentity(const char* identity) {
    return Call("SetReaderIdentity", identity ? identity : "null");
}
std::uint32_t CSimAddValue::SetLoaderTestMode(std::uint8_t on) { return Call("SetLoaderTestMode", Bool(on)); }
std::uint32_t CSimAddValue::SetDioTestOutput(std::uint8_t on) { return Call("SetDioTestOutput", Bool(on)); }

// --- The bank-card terminal.

bool CSimCreditCard::Control(const std::vector<std::string>& words, std::string& answer) {
    if (words.size() < 3 || words[0] != "result") return false;
    // Base 0 reads the prefix: "0x10" is 16, "10" is 10 and "010" is 8. Text that is no number
    // makes stoul throw before an event is raised.
    const auto command = static_cast<std::uint32_t>(std::stoul(words[1], nullptr, 0));
    const auto eventType = static_cast<std::uint32_t>(std::stoul(words[2], nullptr, 0));
    const std::vector<std::uint8_t> data = Record(words, 3, kCreditCardResultSize);
    std::uint32_t result = 0;
    Instance().Worker().Run([&] { result = RaiseReturn(command, eventType, data); });
    answer = "OK " + std::to_string(result);
    return true;
}

std::uint32_t CSimCreditCard::AbortTransaction() { return Call("AbortTransaction"); }
std::uint32_t CSimCreditCard::PrintResult(std::uint8_t value1, std::uint16_t value2) {
    return Call("PrintResult", std::to_string(value1) + " " + std::to_string(value2));
}
std::uint32_t CSimCreditCard::ReprintLastReceipt() { return Call("ReprintLastReceipt"); }
std::uint32_t CSimCreditCard::DisplayWindowCommand(std::uint8_t value) {
    return Call("DisplayWindowCommand", std::to_string(value));
}
std::uint32_t CSimCreditCard::EchoSignals(std::uint8_t value) { return Call("EchoSignals", std::to_string(value)); }

// Both day commands complete with the same command code, so the event does not tell start from
// end; the slot keeps their results and scripts apart.
std::uint32_t CSimCreditCard::BusinessDay(const char* slot) {
    const std::uint32_t result = Call(slot);
    if (result == 0)
        Schedule(slot, [this](std::uint32_t eventType) {
            RaiseReturn(EXEC_CC_115, eventType, Record({}, 0, kCreditCardResultSize));
        });
    return result;
}

std::uint32_t CSimCreditCard::StartOfBusinessDay() { return BusinessDay("StartOfBusinessDay"); }
std::uint32_t CSimCreditCard::EndOfBusinessDay() { return BusinessDay("EndOfBusinessDay"); }

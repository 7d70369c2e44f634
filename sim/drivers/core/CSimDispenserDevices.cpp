/*
 * Simulates a card dispenser, its token variant and their hoppers. Each driver call goes through
 * Call first, and only a zero result leads to a later completion or a change of tokens. In the
 * token dispenser a token moves from a hopper's stack to the reader in Distribute and leaves it
 * through Withdraw, with m_tokenContainer telling whether one is there. m_tokenLock guards that
 * state and is released before events are raised. With holding switched on, m_pending carries the
 * distribution from Distribute to the eject or keep that settles it.
 */
#include "sim/drivers/core/CSimDispenserDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/Utf16.h"
#include "Services/Inta/DispenserPayloads.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "sim/drivers/core/CSimCardReaders.h"
#include "sim/drivers/core/CSimInstance.h"
#include "sim/drivers/core/SimHex.h"
#include "sim/drivers/core/SimWords.h"

namespace {

// Joins the values with single spaces for the call's argument text: {2, 0, 1} gives "2 0 1".
std::string Numbers(std::initializer_list<long long> values) {
    std::string text;
    for (const long long value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

template <class Record>
std::vector<std::uint8_t> Bytes(const Record& record) {
    // Copies the record as it lies in memory, in the host's byte order and with any padding, so
    // Record must be trivially copyable. An array works too: two 32-bit numbers give 8 bytes.
    std::vector<std::uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// Pads to eight digits, so 5 becomes "0x00000005"; these ten characters and the closing zero fit
// the buffer.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The end of a distribution (703/1905).
struct DistributeDone {
    std::uint32_t asked = 0;
    std::uint32_t distributed = 0;
    std::uint32_t failed = 0;
    std::uint8_t reserved[16] = {};
};
// Three 32-bit counts and 16 reserved bytes make 28 bytes; the struct is sent as raw memory, so a
// changed field would change the payload.
static_assert(sizeof(DistributeDone) == dispenser::kDistributeDoneSize);

// A container and a count: the distribution and trash reports.
struct ContainerReport {
    std::uint32_t container = 0;
    std::uint32_t count = 0;
};
static_assert(sizeof(ContainerReport) == dispenser::kDistributeReportSize);

// The detection data of a token without its own: 140 bytes counting up from 1.
std::vector<std::uint8_t> DefaultDetection() {
    std::vector<std::uint8_t> data(dispenser::kDetectionDataSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    return data;
}

// The `made`th blank token: the pages given, with `made` added to the last four bytes of the
// serial number (bytes 4 to 7), so that each token has its own.
CSimToken::Pages BlankToken(CSimToken::Pages pages, std::uint32_t made) {
    std::uint32_t serial = 0;
    // The serial number is read with its highest byte first and written back from byte 7 down to
    // byte 4. With 00 00 00 ff and `made` 1 the result is 00 00 01 00; past ff ff ff ff it wraps
    // to zero.
    for (std::size_t i = 4; i < 8; ++i) serial = (serial << 8) | pages[i];
    serial += made;
    for (std::size_t i = 8; i-- > 4;) {
        pages[i] = static_cast<std::uint8_t>(serial & 0xffu);
        serial >>= 8;
    }
    return pages;
}

}  // namespace

// --- The card dispenser.

CSimCardDispenser::CSimCardDispenser(CSimInstance& instance, int index, std::uint32_t typeCode, std::string name)
    : CSimPeripheral(instance, index, typeCode, std::move(name)) {}

std::uint32_t CSimCardDispenser::AcceptExtraction() { return Call("AcceptExtraction"); }
std::uint32_t CSimCardDispenser::DenyExtraction() { return Call("DenyExtraction"); }
std::uint32_t CSimCardDispenser::CardDispenserReserved2() { return Call("CardDispenserReserved2"); }

std::uint32_t CSimCardDispenser::DistributeMedia(std::uint32_t quantity, std::uint32_t mediaType,
                                                 std::uint32_t destination) {
    const std::uint32_t result = Call("DistributeMedia", Numbers({quantity, mediaType, destination}));
    // A refused call gets no completion; its nonzero result is all the caller receives.
    if (result == 0) Complete("DistributeMedia", dispenser::EXEC_CD_DISTRIBUTE);
    return result;
}

std::uint32_t CSimCardDispenser::CardDispenserReserved4() { return Call("CardDispenserReserved4"); }

std::uint32_t CSimCardDispenser::PrepareCard(std::uint32_t mediaType) {
    const std::uint32_t result = Call("PrepareCard", Numbers({mediaType}));
    if (result == 0) Complete("PrepareCard", dispenser::EXEC_CD_PREPARECARD);
    return result;
}

std::uint32_t CSimCardDispenser::TicketPurchasing(std::uint32_t mode,
                                                  std::vector<ICMDREADERWRITER_WRITEBLOCKDATA>* tracks,
                                                  std::uint32_t value, TicketImageRecord* image, std::uint32_t value5,
                                                  std::uint32_t value6) {
    // Builds one line of text from all arguments. Mode 1, track 2 with the three bytes 0a 0b 0c,
    // value 0, no image and the last values 5 and 6 give "1 track 2 3 0a0b0c 0 5 6".
    std::string arguments = Numbers({mode});
    if (tracks != nullptr) {
        for (const auto& track : *tracks) {
            arguments += " track " + Numbers({track.Track(), track.Length()}) + " ";
            // A track without data still shows its number and length, only without hex digits.
            for (std::int32_t i = 0; i < track.Length() && track.Data() != nullptr; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", track.Data()[i]);
                arguments += hex;
            }
        }
    }
    arguments += " " + Numbers({value});
    if (image != nullptr)
        arguments += " image " + platform::ToUtf8(image->imageFile) + " " +
                     Numbers({image->x, image->y, image->width, image->height});
    arguments += " " + Numbers({value5, value6});
    const std::uint32_t result = Call("TicketPurchasing", arguments);
    if (result == 0) Complete("TicketPurchasing", dispenser::EXEC_CD_TICKETPURCHASING);
    return result;
}

std::uint32_t CSimCardDispenser::CardDispenserReserved7() { return Call("CardDispenserReserved7"); }
std::uint32_t CSimCardDispenser::CardDispenserReserved8() { return Call("CardDispenserReserved8"); }
std::uint32_t CSimCardDispenser::CardDispenserReserved9() { return Call("CardDispenserReserved9"); }

std::uint32_t CSimCardDispenser::EjectMedia() {
    const std::uint32_t result = Call("EjectMedia");
    if (result == 0) Complete("EjectMedia", EXEC_PRW_EJECTCARD);
    return result;
}

std::uint32_t CSimCardDispenser::TrashCard() { return Call("TrashCard"); }

std::uint32_t CSimCardDispenser::KeepCard() {
    const std::uint32_t result = Call("KeepCard");
    if (result == 0) Complete("KeepCard", EXEC_PRW_KEEPCARD);
    return result;
}

std::uint32_t CSimCardDispenser::DropToCustomer() { return Call("DropToCustomer"); }
std::uint32_t CSimCardDispenser::StartTDPolling() { return Call("StartTDPolling"); }
std::uint32_t CSimCardDispenser::StopTDPolling() { return Call("StopTDPolling"); }
std::uint32_t CSimCardDispenser::CardDispenserReserved16() { return Call("CardDispenserReserved16"); }
std::uint32_t CSimCardDispenser::ResetTrashBin() { return Call("ResetTrashBin"); }
std::uint32_t CSimCardDispenser::RaiseCSCAlarm() { return Call("RaiseCSCAlarm"); }

std::uint32_t CSimCardDispenser::DumpAll() {
    const std::uint32_t result = Call("DumpAll");
    if (result == 0) Complete("DumpAll", dispenser::EXEC_CD_DUMPALL);
    return result;
}

std::uint32_t CSimCardDispenser::IntaInitialization() { return Call("IntaInitialization"); }

std::uint32_t CSimCardDispenser::SendGetVersion() {
    const std::uint32_t result = Call("SendGetVersion");
    const std::vector<std::string> versions = Instance().Versions();
    std::lock_guard guard(m_textLock);
    // The text is stored whatever the call's result was, and is empty when the instance has no
    // versions.
    m_versionText = versions.empty() ? std::string() : versions.front();
    return result;
}

const char* CSimCardDispenser::GetVersionText() {
    Call("GetVersionText");
    std::lock_guard guard(m_textLock);
    // The pointer leads into m_versionText, so it holds only until the next SendGetVersion assigns
    // a new text.
    return m_versionText.c_str();
}

std::uint32_t CSimCardDispenser::SendStartFirmwareDownload(std::string path) {
    return Call("SendStartFirmwareDownload", path);
}

// --- The token dispenser.

bool CSimTokenDispenser::Control(const std::vector<std::string>& words, std::string& answer) {
    if (words.size() >= 4 && words[0] == "token" && words[1] == "apdu") {
        std::lock_guard guard(m_tokenLock);
        // The command bytes are the key, so a repeated command replaces its earlier answer. A
        // token already under the reader keeps the copy of the script it got in Distribute.
        m_script[simhex::Bytes(words[2])] = simhex::Bytes(words[3]);
        answer = "OK";
        return true;
    }
    if (words.size() >= 2 && words[0] == "token" && words[1] == "pages") {
        std::lock_guard guard(m_tokenLock);
        if (words.size() == 2) {
            answer = "OK " + m_token->PagesText();
            return true;
        }
        // The hex may be split over several words; they are joined before parsing.
        std::string hex;
        for (std::size_t i = 2; i < words.size(); ++i) hex += words[i];
        // On failure the template for the next tokens and their count stay as they were.
        if (!m_token->SetPages(hex)) return false;
        m_nextPages = m_token->GetPages();
        // Counting restarts at 0, so the first token distributed after this carries exactly these
        // pages, the second a serial number one higher.
        m_tokensMade = 0;
        answer = "OK";
        return true;
    }
    if (words.size() == 3 && words[0] == "token" && words[1] == "tear") {
        std::lock_guard guard(m_tokenLock);
        m_token->Tear(simwords::Number(words[2]));
        answer = "OK";
        return true;
    }
    if (words.size() == 2 && words[0] == "token" && words[1] == "hold") {
        std::lock_guard guard(m_tokenLock);
        m_holdDistribution = true;
        answer = "OK";
        return true;
    }
    if (words.size() >= 3 && words[0] == "token" && words[1] == "data") {
        std::lock_guard guard(m_tokenLock);
        m_detection = simhex::Bytes(words[2]);
        answer = "OK";
        return true;
    }
    // Words that match none of the token commands go on to the base class.
    return CSimCardDispenser::Control(words, answer);
}

// The first reader in the instance's device order is used; null when there is none, which
// Distribute treats as a failed distribution.
CSimReader* CSimTokenDispenser::Reader() const {
    for (CSimPeripheral* device : Instance().Devices())
        if (auto* reader = dynamic_cast<CSimReader*>(device)) return reader;
    return nullptr;
}

// A hopper's position in this list is the container number used in the reports, so the order of
// the devices matters.
std::vector<CSimDispenserHopper*> CSimTokenDispenser::Hoppers() const {
    std::vector<CSimDispenserHopper*> hoppers;
    for (CSimPeripheral* device : Instance().Devices())
        if (auto* hopper = dynamic_cast<CSimDispenserHopper*>(device)) hoppers.push_back(hopper);
    return hoppers;
}

std::uint32_t CSimTokenDispenser::DistributeMedia(std::uint32_t quantity, std::uint32_t mediaType,
                                                  std::uint32_t destination) {
    const std::uint32_t result = Call("DistributeMedia", Numbers({quantity, mediaType, destination}));
    // Schedule is used instead of Complete because Distribute raises the whole series of events
    // itself, the completion last.
    if (result == 0)
        Schedule("DistributeMedia", [this, quantity](std::uint32_t eventType) { Distribute(quantity, eventType); });
    return result;
}

// Works in two stages: under the lock it claims a token and copies what the reader needs, then
// without the lock it hands the token over and raises the events. The mutex is not recursive, so a
// handler calling DropToCustomer on the same thread would deadlock if the events were raised under
// it.
void CSimTokenDispenser::Distribute(std::uint32_t quantity, std::uint32_t eventType) {
    CSimReader* reader = Reader();
    std::optional<std::uint32_t> container;
    CSimReader::Script script;
    std::vector<std::uint8_t> detection;
    std::shared_ptr<CSimToken> token;
    bool held = false;
    {
        std::lock_guard guard(m_tokenLock);
        // One token at a time: the reader holds one.
        if (eventType == INTA_EVENT_SUCCESS && quantity > 0 && reader && !m_tokenContainer) {
            const std::vector<CSimDispenserHopper*> hoppers = Hoppers();
            // Take both tests and removes: an empty hopper gives 0 and the search goes on. With
            // stacks of 0 and 5 the container is 1 and 4 tokens remain there.
            for (std::uint32_t i = 0; i < hoppers.size() && !container; ++i)
                if (hoppers[i]->Take(1) == 1) container = i;
        }
        if (container) {
            // Marks the reader as occupied; until Withdraw clears this, another distribution fails
            // without taking a token from a hopper.
            m_tokenContainer = container;
            m_token = std::make_shared<CSimToken>(m_tear);
            m_token->SetPages(BlankToken(m_nextPages, m_tokensMade++));
            // Stored before the detection is raised, so that an eject or keep started in answer to
            // it finds the distribution waiting.
            if (m_holdDistribution) m_pending = PendingDistribution{quantity, eventType};
            held = m_holdDistribution;
        }
        token = m_token;
        script = m_script;
        detection = m_detection.empty() ? DefaultDetection() : m_detection;
    }
    if (container) {
        // The medium must be in place before the detection, since a handler may read the token at
        // once. The lambda owns a share of the token, which keeps it alive even after m_token is
        // replaced.
        reader->SetMedium(true, std::move(script),
                          [token](const std::vector<std::uint8_t>& command) { return token->Answer(command); });
        reader->RaiseAuto(EXEC_PRW_DETECT, dispenser::RW_EVT_CARD_DETECTED, detection);
    }
    // `held` is set only when a token came, so a distribution without one ends at once even when
    // holding is on.
    if (!held) FinishDistribution(quantity, container, eventType);
}

void CSimTokenDispenser::FinishDistribution(std::uint32_t quantity, std::optional<std::uint32_t> container,
                                            std::uint32_t eventType) {
    DistributeDone done;
    done.asked = quantity;
    // At most one token comes per distribution, whatever was asked: a quantity of 3 ends with 1
    // distributed and 2 failed, or with 0 and 3 when no token came.
    done.distributed = container ? 1 : 0;
    done.failed = quantity - done.distributed;
    if (container) {
        RaiseAuto(dispenser::EXEC_CD_DISTRIBUTE, dispenser::CD_EVT_CODING_REPORT, Bytes(std::uint32_t{1}));
        RaiseAuto(dispenser::EXEC_CD_DISTRIBUTE, dispenser::CD_EVT_DISTRIBUTE_REPORT,
                  Bytes(ContainerReport{*container, 1}));
    }
    RaiseAuto(dispenser::EXEC_CD_DISTRIBUTE, dispenser::CD_EVT_DISTRIBUTE_DONE, Bytes(done));
    RaiseReturn(dispenser::EXEC_CD_DISTRIBUTE, container ? eventType : INTA_EVENT_FAILURE,
                std::vector<std::uint8_t>(4, 0));
}

std::optional<std::uint32_t> CSimTokenDispenser::Withdraw() {
    std::optional<std::uint32_t> container;
    {
        std::lock_guard guard(m_tokenLock);
        // Reading and clearing are one step under the lock, so of two removals at the same time
        // only one gets the container and the other gets none.
        container = std::exchange(m_tokenContainer, std::nullopt);
    }
    // The reader is told after the lock is released. m_token is left alone, so its pages can still
    // be shown by "token pages".
    if (CSimReader* reader = Reader(); container && reader) reader->SetMedium(false);
    return container;
}

void CSimTokenDispenser::CompleteRemoval(const char* slot, std::uint32_t xfsCommand) {
    Schedule(slot, [this, xfsCommand](std::uint32_t eventType) {
        // Only a successful removal moves the token. With another event type it stays under the
        // reader, and the completion below reports a failure with 0.
        const std::optional<std::uint32_t> container =
            eventType == INTA_EVENT_SUCCESS ? Withdraw() : std::optional<std::uint32_t>{};
        RaiseReturn(xfsCommand, container ? eventType : INTA_EVENT_FAILURE, Bytes(std::uint32_t{container ? 1u : 0u}));
        std::optional<PendingDistribution> pending;
        // A removal that took no token leaves the held distribution waiting for the next eject or
        // keep.
        if (container) {
            std::lock_guard guard(m_tokenLock);
            pending = std::exchange(m_pending, std::nullopt);
        }
        if (!pending) return;
        // A held distribution ends with the eject; a kept token goes to the trash and the next one comes.
        if (xfsCommand == EXEC_PRW_EJECTCARD) {
            // The container comes from Withdraw, as the hopper gave up its token back in
            // Distribute.
            FinishDistribution(pending->quantity, container, pending->eventType);
        } else {
            RaiseAuto(EXEC_PRW_EJECTCARD, dispenser::CD_EVT_TRASH_REPORT, Bytes(ContainerReport{*container, 1}));
            // Withdraw has already freed the reader, without which this would fail. As holding
            // stays on, the next token is held again: two keeps and an eject use three tokens, but
            // the distribution reports one.
            Distribute(pending->quantity, pending->eventType);
        }
    });
}

std::uint32_t CSimTokenDispenser::EjectMedia() {
    const std::uint32_t result = Call("EjectMedia");
    if (result == 0) CompleteRemoval("EjectMedia", EXEC_PRW_EJECTCARD);
    return result;
}

std::uint32_t CSimTokenDispenser::KeepCard() {
    const std::uint32_t result = Call("KeepCard");
    if (result == 0) CompleteRemoval("KeepCard", EXEC_PRW_KEEPCARD);
    return result;
}

std::uint32_t CSimTokenDispenser::TrashCard() {
    const std::uint32_t result = Call("TrashCard");
    if (result == 0)
        Schedule("TrashCard", [this](std::uint32_t) {
            if (const std::optional<std::uint32_t> container = Withdraw())
                RaiseAuto(EXEC_PRW_EJECTCARD, dispenser::CD_EVT_TRASH_REPORT, Bytes(ContainerReport{*container, 1}));
        });
    return result;
}

std::uint32_t CSimTokenDispenser::DropToCustomer() {
    const std::uint32_t result = Call("DropToCustomer");
    // The token goes within the call itself, with nothing scheduled and no event raised by the
    // dispenser.
    if (result == 0) Withdraw();
    return result;
}

std::uint32_t CSimTokenDispenser::DumpAll() {
    const std::uint32_t result = Call("DumpAll");
    if (result != 0) return result;
    // The payload has two fixed places, in the order of Hoppers. Stacks of 100 and 40 give 100 and
    // 40; a missing hopper counts 0, and a third one keeps its tokens.
    std::uint32_t dumped[2] = {};
    const std::vector<CSimDispenserHopper*> hoppers = Hoppers();
    // The stacks are emptied now, before the completion that carries the counts.
    for (std::size_t i = 0; i < hoppers.size() && i < 2; ++i)
        dumped[i] = hoppers[i]->Take(std::numeric_limits<std::uint32_t>::max());
    Complete("DumpAll", dispenser::EXEC_CD_DUMPALL, Bytes(dumped));
    return result;
}

// --- A hopper.

bool CSimDispenserHopper::Control(const std::vector<std::string>& words, std::string& answer) {
    // Needs at least one word, as the first is read without a check.
    const std::string& verb = words[0];
    auto number = [&](std::size_t i) {
        // Base 0 lets the prefix decide: "16" and "0x10" are both 16, while "010" is 8. A missing
        // word counts as 0, and std::stoul throws on one that is no number.
        return i < words.size() ? static_cast<std::uint32_t>(std::stoul(words[i], nullptr, 0)) : 0u;
    };
    if (verb == "insert" || verb == "extract") {
        answer = "OK " + Hex(RaiseMovement(verb == "insert", number(1), number(2)));
        return true;
    }
    if (verb == "service") {
        dispenser::PutIntoServiceRecord record;
        record.hopperId = static_cast<std::uint32_t>(Index());
        record.quantity = number(1);
        // The quantity replaces the stack rather than adding to it, and does so before the event,
        // so a handler already meets the new count.
        m_tokens = record.quantity;
        std::uint32_t result = 0;
        Instance().Worker().Run(
            [&] { result = RaiseAuto(dispenser::EXEC_HP_PUTINTOSERVICE, INTA_EVENT_SUCCESS, Bytes(record)); });
        answer = "OK " + Hex(result);
        return true;
    }
    if (verb == "stack") {
        // Sets the count silently; unlike "service" it raises no event.
        m_tokens = number(1);
        answer = "OK";
        return true;
    }
    return false;
}

std::uint32_t CSimDispenserHopper::RaiseMovement(bool insertion, std::uint32_t pairs, std::uint32_t value) {
    dispenser::HopperMovementReport report;
    report.value = value;
    // Pairs beyond the report's capacity are dropped.
    report.pairCount = std::min<std::uint32_t>(pairs, dispenser::kReportPairCapacity);
    // The pairs are filled with a plain pattern: a count of 2 gives {1, 100} and {2, 200}.
    for (std::uint32_t i = 0; i < report.pairCount; ++i) report.pairs[i] = {i + 1, (i + 1) * 100};
    // The payload carries this address as raw bytes, so it means something only within this
    // process and while the hopper exists.
    report.hopper = this;
    std::uint32_t result = 0;
    Instance().Worker().Run([&] {
        result =
            RaiseAuto(EXEC_LOCK, insertion ? dispenser::HP_EVT_HOPPER_INSERTED : dispenser::HP_EVT_HOPPER_EXTRACTED,
                      Bytes(report));
    });
    return result;
}

std::uint32_t CSimDispenserHopper::Take(std::uint32_t count) {
    std::uint32_t tokens = m_tokens.load();
    std::uint32_t taken = 0;
    do {
        // A failed exchange loads the current count into `tokens`, so the share is worked out anew
        // and no token is handed out twice. Asking 5 of a stack of 3 takes 3 and leaves 0; the
        // largest 32-bit number empties any stack.
        taken = std::min(tokens, count);
    } while (!m_tokens.compare_exchange_weak(tokens, tokens - taken));
    return taken;
}

std::uint32_t CSimDispenserHopper::DistributeItem(std::uint32_t count) {
    return Call("DistributeItem", Numbers({count}));
}
std::uint32_t CSimDispenserHopper::AcceptExtraction() { return Call("AcceptExtraction"); }
std::uint32_t CSimDispenserHopper::DenyExtraction() { return Call("DenyExtraction"); }

std::uint32_t CSimDispenserHopper::PutIntoService(std::int32_t serialNumber, std::uint32_t contentType,
                                                  std::uint32_t count, std::uint32_t reserved) {
    const std::uint32_t result = Call("PutIntoService", Numbers({serialNumber, contentType, count, reserved}));
    // The stack is not changed by this call; the control commands "service" and "stack" set it.
    if (result == 0) Complete("PutIntoService", dispenser::EXEC_HP_PUTINTOSERVICE);
    return result;
}

std::uint32_t CSimDispenserHopper::MoveIntoBox(std::uint32_t vault, std::uint32_t coins) {
    return Call("MoveIntoBox", Numbers({vault, coins}));
}

std::uint32_t CSimDispenserHopper::Dump(std::uint32_t destination, std::uint32_t maxItems) {
    const std::uint32_t result = Call("Dump", Numbers({destination, maxItems}));
    // The tokens leave the stack as soon as the call is accepted, and the completion carries the
    // number really taken, which may be less than maxItems.
    if (result == 0) Complete("Dump", dispenser::EXEC_HP_DUMP, Bytes(Take(maxItems)));
    return result;
}

std::uint32_t CSimDispenserHopper::ReadTag() { return Call("ReadTag"); }
std::uint32_t CSimDispenserHopper::WriteTag(const cash::RororoduzTagData*) { return Call("WriteTag"); }

std::uint32_t CSimDispenserHopper::HopperReserved(std::uint32_t value1, std::uint32_t value2) {
    return Call("HopperReserved", Numbers({value1, value2}));
}

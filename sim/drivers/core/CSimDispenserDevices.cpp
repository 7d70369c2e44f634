#include "sim/drivers/core/CSimDispenserDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Utf16.h"
#include "Services/Inta/DispenserPayloads.h"
#include "Services/Inta/ExecCommands.h"
#include "sim/drivers/core/CSimInstance.h"

namespace {

std::string Numbers(std::initializer_list<long long> values) {
    std::string text;
    for (const long long value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

template <class Record>
std::vector<std::uint8_t> Bytes(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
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
    std::string arguments = Numbers({mode});
    if (tracks != nullptr) {
        for (const auto& track : *tracks) {
            arguments += " track " + Numbers({track.Track(), track.Length()}) + " ";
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
    if (result == 0) Complete("EjectMedia", dispenser::EXEC_PRW_EJECTCARD);
    return result;
}

std::uint32_t CSimCardDispenser::TrashCard() { return Call("TrashCard"); }

std::uint32_t CSimCardDispenser::KeepCard() {
    const std::uint32_t result = Call("KeepCard");
    if (result == 0) Complete("KeepCard", dispenser::EXEC_PRW_KEEPCARD);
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
    m_versionText = versions.empty() ? std::string() : versions.front();
    return result;
}

const char* CSimCardDispenser::GetVersionText() {
    Call("GetVersionText");
    std::lock_guard guard(m_textLock);
    return m_versionText.c_str();
}

std::uint32_t CSimCardDispenser::SendStartFirmwareDownload(std::string path) {
    return Call("SendStartFirmwareDownload", path);
}

// --- A hopper.

bool CSimDispenserHopper::Control(const std::vector<std::string>& words, std::string& answer) {
    const std::string& verb = words[0];
    auto number = [&](std::size_t i) {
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
        m_tokens = record.quantity;
        std::uint32_t result = 0;
        Instance().Worker().Run(
            [&] { result = RaiseAuto(dispenser::EXEC_HP_PUTINTOSERVICE, INTA_EVENT_SUCCESS, Bytes(record)); });
        answer = "OK " + Hex(result);
        return true;
    }
    if (verb == "stack") {
        m_tokens = number(1);
        answer = "OK";
        return true;
    }
    return false;
}

std::uint32_t CSimDispenserHopper::RaiseMovement(bool insertion, std::uint32_t pairs, std::uint32_t value) {
    dispenser::HopperMovementReport report;
    report.value = value;
    report.pairCount = std::min<std::uint32_t>(pairs, dispenser::kReportPairCapacity);
    for (std::uint32_t i = 0; i < report.pairCount; ++i) report.pairs[i] = {i + 1, (i + 1) * 100};
    report.hopper = this;
    std::uint32_t result = 0;
    Instance().Worker().Run([&] {
        result =
            RaiseAuto(EXEC_LOCK, insertion ? dispenser::HP_EVT_HOPPER_INSERTED : dispenser::HP_EVT_HOPPER_EXTRACTED,
                      Bytes(report));
    });
    return result;
}

std::uint32_t CSimDispenserHopper::DistributeItem(std::uint32_t count) {
    return Call("DistributeItem", Numbers({count}));
}
std::uint32_t CSimDispenserHopper::AcceptExtraction() { return Call("AcceptExtraction"); }
std::uint32_t CSimDispenserHopper::DenyExtraction() { return Call("DenyExtraction"); }

std::uint32_t CSimDispenserHopper::PutIntoService(std::int32_t serialNumber, std::uint32_t contentType,
                                                  std::uint32_t count, std::uint32_t reserved) {
    const std::uint32_t result = Call("PutIntoService", Numbers({serialNumber, contentType, count, reserved}));
    if (result == 0) Complete("PutIntoService", dispenser::EXEC_HP_PUTINTOSERVICE);
    return result;
}

std::uint32_t CSimDispenserHopper::MoveIntoBox(std::uint32_t vault, std::uint32_t coins) {
    return Call("MoveIntoBox", Numbers({vault, coins}));
}

std::uint32_t CSimDispenserHopper::Dump(std::uint32_t destination, std::uint32_t maxItems) {
    const std::uint32_t result = Call("Dump", Numbers({destination, maxItems}));
    if (result == 0) Complete("Dump", dispenser::EXEC_HP_DUMP);
    return result;
}

std::uint32_t CSimDispenserHopper::ReadTag() { return Call("ReadTag"); }
std::uint32_t CSimDispenserHopper::WriteTag(const cash::RororoduzTagData*) { return Call("WriteTag"); }

std::uint32_t CSimDispenserHopper::HopperReserved(std::uint32_t value1, std::uint32_t value2) {
    return Call("HopperReserved", Numbers({value1, value2}));
}

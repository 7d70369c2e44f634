#pragma once
// Models of a media dispenser library's devices: the card dispenser (the
// master) and its hoppers. Every call is logged and answered by its script;
// commands complete with their codes as the script says. Control commands
// of a hopper ("device <p> ..."):
//   insert <pairs>            hopper inserted: EXEC_LOCK/2002 with a movement report
//   extract <pairs> <value>   hopper taken out: EXEC_LOCK/2001
//   service <quantity>        hopper put into service: 804 with its record
//   stack <count>             the tokens in the hopper's stack
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Services/Inta/ICmdCardDispenser.h"
#include "Services/Inta/ICmdHopper.h"
#include "sim/drivers/core/CSimPeripheral.h"

class CSimCardDispenser : public CSimPeripheral, public ICmdCardDispenser {
public:
    CSimCardDispenser(CSimInstance& instance, int index, std::uint32_t typeCode, std::string name);

    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t CardDispenserReserved2() override;
    std::uint32_t DistributeMedia(std::uint32_t quantity, std::uint32_t mediaType, std::uint32_t destination) override;
    std::uint32_t CardDispenserReserved4() override;
    std::uint32_t PrepareCard(std::uint32_t mediaType) override;
    std::uint32_t TicketPurchasing(std::uint32_t mode, std::vector<ICMDREADERWRITER_WRITEBLOCKDATA>* tracks,
                                   std::uint32_t value, TicketImageRecord* image, std::uint32_t value5,
                                   std::uint32_t value6) override;
    std::uint32_t CardDispenserReserved7() override;
    std::uint32_t CardDispenserReserved8() override;
    std::uint32_t CardDispenserReserved9() override;
    std::uint32_t EjectMedia() override;
    std::uint32_t TrashCard() override;
    std::uint32_t KeepCard() override;
    std::uint32_t DropToCustomer() override;
    std::uint32_t StartTDPolling() override;
    std::uint32_t StopTDPolling() override;
    std::uint32_t CardDispenserReserved16() override;
    std::uint32_t ResetTrashBin() override;
    std::uint32_t RaiseCSCAlarm() override;
    std::uint32_t DumpAll() override;
    std::uint32_t IntaInitialization() override;
    std::uint32_t SendGetVersion() override;
    const char* GetVersionText() override;
    std::uint32_t SendStartFirmwareDownload(std::string path) override;

private:
    std::mutex m_textLock;
    std::string m_versionText;
};

class CSimDispenserHopper : public CSimPeripheral, public ICmdHopper {
public:
    using CSimPeripheral::CSimPeripheral;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

    std::uint32_t DistributeItem(std::uint32_t count) override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                 std::uint32_t reserved) override;
    std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) override;
    std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;
    std::uint32_t HopperReserved(std::uint32_t value1, std::uint32_t value2) override;

    std::uint32_t Tokens() const { return m_tokens.load(); }

private:
    // Raises a hopper movement report on the simulator's thread.
    std::uint32_t RaiseMovement(bool insertion, std::uint32_t pairs, std::uint32_t value);

    std::atomic<std::uint32_t> m_tokens{100};
};

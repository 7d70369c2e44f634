#pragma once
// A media dispenser (ECMDTYPE_CARDDISPENSER), the master peripheral of a
// dispenser library. Every slot answers at once with a driver result; the
// commands that complete do so with a return event of their command code.
#include <cstdint>
#include <string>
#include <vector>

#include "Services/Inta/CardDispenserRecords.h"
#include "Services/Inta/ICmdPeripheral.h"

class ICmdCardDispenser : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t AcceptExtraction() = 0;
    virtual std::uint32_t DenyExtraction() = 0;
    virtual std::uint32_t CardDispenserReserved2() = 0;
    // 703, with the automatic events of 703 during the distribution.
    virtual std::uint32_t DistributeMedia(std::uint32_t quantity, std::uint32_t mediaType,
                                          std::uint32_t destination) = 0;
    virtual std::uint32_t CardDispenserReserved4() = 0;
    // 704.
    virtual std::uint32_t PrepareCard(std::uint32_t mediaType) = 0;
    // 706. The library reads both records and the image during the call.
    virtual std::uint32_t TicketPurchasing(std::uint32_t mode, std::vector<ICMDREADERWRITER_WRITEBLOCKDATA>* tracks,
                                           std::uint32_t value, TicketImageRecord* image, std::uint32_t value5,
                                           std::uint32_t value6) = 0;
    virtual std::uint32_t CardDispenserReserved7() = 0;
    virtual std::uint32_t CardDispenserReserved8() = 0;
    virtual std::uint32_t CardDispenserReserved9() = 0;
    // 303.
    virtual std::uint32_t EjectMedia() = 0;
    virtual std::uint32_t TrashCard() = 0;
    // 304.
    virtual std::uint32_t KeepCard() = 0;
    virtual std::uint32_t DropToCustomer() = 0;
    virtual std::uint32_t StartTDPolling() = 0;
    virtual std::uint32_t StopTDPolling() = 0;
    virtual std::uint32_t CardDispenserReserved16() = 0;
    virtual std::uint32_t ResetTrashBin() = 0;
    virtual std::uint32_t RaiseCSCAlarm() = 0;
    // 809.
    virtual std::uint32_t DumpAll() = 0;
    virtual std::uint32_t IntaInitialization() = 0;
    // No completion: the text is read at once through GetVersionText.
    virtual std::uint32_t SendGetVersion() = 0;
    // The library's version text (terminated), or null.
    virtual const char* GetVersionText() = 0;
    virtual std::uint32_t SendStartFirmwareDownload(std::string path) = 0;
};

#pragma once
// What the rest of the program asks of a media dispenser service. Most
// operations hand one command to the dispenser's library and return at
// once: 0 means the library took it, and its end comes as a return event of
// the dispenser (tag 14 names the operation). Results: 0 done, 3 the library
// refused, failed or stayed busy, 5 where an operation says so, 7 the device
// interface is missing or the service is not started.
#include <cstdint>
#include <string>

// A test distribution of the token dispenser.
struct DispenserTestRequest {
    std::int32_t firstContainer = 0;   // tokens taken from the first container
    std::int32_t secondContainer = 0;  // tokens taken from the second container
    std::int32_t reserved = 0;
    std::int32_t destination = 0;  // 1 or -1
};
static_assert(sizeof(DispenserTestRequest) == 16);

class IDispenser {
public:
    virtual ~IDispenser() = default;

    virtual int AcceptExtraction() = 0;
    virtual int DenyExtraction() = 0;
    // Token dispenser only; 0, 3 or 5.
    virtual int PrepareCard(std::int32_t mediaType) = 0;
    // 0 or 5.
    virtual int TestDispenser(const DispenserTestRequest* request) = 0;
    virtual int DistributeMedia(std::int32_t quantity, std::int32_t mediaType, std::int32_t destination) = 0;
    // 0 or 3.
    virtual int FillHopper(std::int32_t hopperNumber, std::int32_t mediaType, std::int32_t quantity,
                           std::int32_t containerIndex) = 0;
    virtual int TestFunction(std::int32_t test, std::int32_t argument, std::int32_t size) = 0;
    // Sends nothing: the detection events come unasked.
    virtual int RwDetect(std::int32_t duration) = 0;
    virtual int RwEjectMedia() = 0;
    virtual int RwKeepCard() = 0;
    virtual int TrashCard() { return 0; }
    virtual int RaiseCSCAlarm() { return 0; }
    virtual bool IsSimulationMode() = 0;
    virtual int Dump(std::int32_t containerIndex, std::int32_t destination, std::int32_t maxTokens) = 0;
    // 0, 3 or 5.
    virtual int CancelAsyncCommand(std::int32_t containerIndex) = 0;
    virtual int ReplaceDispenser() = 0;
    // Always 0.
    virtual int ResetRetainedCounters() = 0;
    // 0 or 5.
    virtual int SetHopperContent(bool secondHopper, std::int32_t serialNumber, std::int32_t quantity) = 0;
    virtual bool IsCardPrepared() = 0;
    virtual int RwDropToCustomer() = 0;
    virtual int StartTDPolling() = 0;
    virtual int StopTDPolling() = 0;
    virtual int DumpAll() = 0;
    virtual int ResetTrashBin() { return 0; }
    // The alarm manager's result.
    virtual int RaiseTrashBoxExtractionAlarm(std::int32_t /*state*/) { return 0; }
    virtual int IntaInitialization() { return 0; }
    virtual int SendGetVersion() { return 0; }
    // At most 7 characters.
    virtual std::string GetVersionText() { return {}; }
    virtual int SendStartFirmwareDownload(std::string /*path*/) { return 0; }
    // 0 with the reader's 8 firmware bytes, 5 before they arrived.
    virtual int GetRwFirmwareVersion(std::uint8_t* /*buffer*/) { return 0; }
};

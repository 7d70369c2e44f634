#pragma once
// What the rest of the program asks of a media dispenser service. Most
// operations hand one command to the dispenser's library and return at
// once: 0 means the library took it, and its end comes as a return event of
// the dispenser (tag 14 names the operation). The block read and write and
// the card command wait for their own completion. Results: 0 done, 3 the
// library refused, failed or stayed busy, 5 where an operation says so, 7
// the device interface is missing or the service is not started.
#include <cstdint>
#include <string>

class ICmdReaderWriter;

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
    // `record` (null for none) is read by the library during the call.
    virtual int TestFunction(std::int32_t test, const void* record, std::int32_t size) = 0;
    // Sends nothing: the detection events come unasked.
    virtual int RwDetect(std::int32_t duration) = 0;
    virtual int RwAbortDetection() = 0;
    virtual int RwEjectMedia() = 0;
    virtual int RwKeepCard() = 0;
    // Wait for their completion; the read copies at most 260 bytes.
    virtual int RwReadBlock(std::uint8_t* buffer, std::int32_t length, std::int32_t track) = 0;
    virtual int RwWriteBlock(const std::uint8_t* data, std::int32_t length, std::int32_t track) = 0;
    virtual int RwIsCardPresent() = 0;
    // Null before the start.
    virtual ICmdReaderWriter* GetReaderWriter() = 0;
    virtual int PrintText(std::u16string text, std::int32_t x, std::int32_t y) = 0;
    virtual int DrawImage(std::u16string imageFile, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height) = 0;
    virtual int TrashCard() { return 0; }
    virtual int RaiseCSCAlarm() { return 0; }
    virtual int StartSupervision() = 0;
    virtual int StopSupervision() = 0;
    // One card command, waited for. `answerLength` holds the answer buffer's
    // capacity on entry and the answer's length on return.
    virtual int SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                         std::uint16_t* answerLength, std::uint8_t* answer) = 0;
    // Prints and encodes a ticket in one command; null track data sends an empty track.
    virtual int TicketPurchasing(std::int32_t mode, const std::uint8_t* track1, std::int32_t track1Length,
                                 const std::uint8_t* track2, std::int32_t track2Length, std::u16string imageFile,
                                 std::int32_t imageWidth, std::int32_t imageHeight) = 0;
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
    virtual int GetSamID() { return 0; }
    virtual int GetFirmwareVersion() { return 0; }
    virtual int SendGetVersion() { return 0; }
    // At most 7 characters.
    virtual std::string GetVersionText() { return {}; }
    virtual int SendStartFirmwareDownload(std::string /*path*/) { return 0; }
    // 0 with the reader's 8 firmware bytes, 5 before they arrived.
    virtual int GetRwFirmwareVersion(std::uint8_t* /*buffer*/) { return 0; }
};

#pragma once
// The service of a contactless smart-card reader/writer: the front reader
// (15, "FrontCscReader") and the back reader (16, "BackCscReader"). Offers
// card presence, block read and write, card commands (SmartIso), the reader's
// MAC commands, supervision, the reader chip's serial number and the card
// scheme's sign-on and check-out, synchronously on the caller's thread. The
// library's completions and events become events of the service; its alarm
// and counter keys, alarms and maintenance counters. Owns no thread.
//
// Command results: 0 done, 3 the library refused or failed, 7 no reader or not started.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "Services/cscreader/IApplicationReader.h"
#include "Services/framework/IDeviceTest.h"

#include "KivCore/IModePeripherals.h"
#include "platform/RecursiveLock.h"
#include "Services/framework/CConnectedTime.h"
#include "Services/framework/CServiceBase.h"
#include "Services/framework/CSmartIsoExchange.h"
#include "Services/framework/ICardReader.h"
#include "Services/framework/IReaderWriterSource.h"

class CKIVEvent;
class ICmdReaderWriter;

class CCSCReader : public CServiceBase,
                   public IModeFrontReader,
                   public ICscReader,
                   public IApplicationReader,
                   public IDeviceTest,
                   public ICardPresence,
                   public IReaderWriterSource {
public:
    static constexpr std::string_view kFrontName = "FrontCscReader";
    static constexpr std::string_view kBackName = "BackCscReader";
    static constexpr std::string_view kSection = "COMP_CSCREADER";
    static constexpr std::chrono::milliseconds kSmartIsoTimeout{6000};
    static constexpr std::uint16_t kMacAnswerCapacity = 255;

    explicit CCSCReader(EComponentId id = FRONT_READER_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CCSCReader() override;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    ICmdReaderWriter* GetReaderWriter() const override { return m_pCscRW.load(); }

    int StartDetection() override;
    int StopDetection();
    // The presence follows as user type 5.
    int IsCardPresent() override;
    int ReadBlock(std::uint8_t* data, std::uint32_t length, std::uint32_t track);
    int WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) override;
    // `answerLength` holds the answer buffer's capacity on entry; the answer
    // and its length are written only for a good answer that fits.
    int SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                 std::uint16_t* answerLength, std::uint8_t* answer) override;
    int StartSupervision() override;
    int StopSupervision() override;
    int ForceCheckCard() override;
    int TestPeripheral() override;
    void ReadMfrcSerialNumber() override;
    bool IsSimulated() const override;

    // The card scheme; 0 without calling the library in simulation.
    int TirovandSignOn(STirovandSignOnRequest& request, STirovandReply& reply) override;
    int TirovandCheckOut(STirovandCheckOutRequest& request, STirovandReply& reply) override;
    int GetTirovandInformation(void* request, void* answer);
    int TirovandAddValue(void* request, void* answer);
    int ReCheckCard();

    // The reader's MAC commands (channel 5); true when answered with 90 00.
    bool CmdReaderMacStepStart(std::uint8_t p1, std::uint8_t p2, std::uint8_t length, const std::uint8_t (&block)[8],
                               const std::uint8_t* data);
    bool CmdReaderMacStepContinue(std::uint8_t p1, std::uint8_t p2, std::uint8_t length, const std::uint8_t* data);
    bool CmdReaderMacStepResult(std::uint8_t p1, std::uint8_t (&result)[4]);
    bool CmdReaderMacStepVerify(std::uint8_t p1, std::uint8_t unused, std::uint8_t p2, const std::uint8_t (&mac)[4]);
    // The array forms.
    bool MacstepStart(std::uint8_t p1, std::uint8_t p2, std::span<const std::uint8_t> block,
                      std::span<const std::uint8_t> data);
    bool MacstepContinue(std::uint8_t p1, std::uint8_t p2, std::span<const std::uint8_t> data);
    bool MacstepResult(std::uint8_t p1, std::vector<std::uint8_t>& result);
    // The MAC of an 8-byte block, and of a 4-byte value (followed by four zero bytes).
    bool ComputeBlockMac(const std::uint8_t (&block)[8], std::uint8_t (&mac)[4]);
    bool ComputeValueMac(const std::uint8_t (&value)[4], std::uint8_t (&mac)[4]);
    // The 16-byte record of two values: the first value's MAC in bytes 0 to 3,
    // the second's in 4 to 7, zeros up to byte 14, and byte 15 the exclusive
    // or of bytes 0 to 14.
    bool BuildMacRecord(const std::uint8_t (&first)[4], const std::uint8_t (&second)[4], std::uint8_t (&record)[16]);
    // Loads the two reader keys of the settings ("MacKey1", "MacKey2", 12 hex
    // digits each); 3 without them, nothing sent.
    int LoadReaderKeys();

    // INTA operations.
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;

    // For tests: a shorter answer wait.
    void SetSmartIsoTimeout(std::chrono::milliseconds timeout) { m_smartIsoTimeout = timeout; }
    // For benchmarks: the pause before each card command ("SmartIso_SleepDuration").
    void SetSmartIsoPause(std::chrono::milliseconds pause) { m_smartIsoPauseMs = static_cast<int>(pause.count()); }
    bool IsDetectionNeeded() const { return m_detectionNeeded.load(); }
    int GetStartResult() const { return m_startResult.load(); }

private:
    struct Counters {
        int cardsDetected, readWriteFailures, disconnections, serialNumber;
    };
    void LoadConfig();
    // The reader when a command may go on, else null (traced with the operation's name).
    ICmdReaderWriter* UsableReader(const char* operation);
    // A library result as a command result, traced with `text` and the reason.
    int Interpret(std::uint32_t driverResult, std::string_view text);
    // The library's alarm keys; the disconnection also closes and opens the connected time.
    AlarmTable Alarms();
    // One MAC command: sent under the command lock, answered with 90 00.
    bool SendMacCommand(const std::vector<std::uint8_t>& command, std::vector<std::uint8_t>& answer);
    bool Simulated() const { return m_simulation.load(); }
    // A scheme operation: the common checks, 0 in simulation, else the library's call.
    template <class Call>
    int Scheme(const char* operation, Call&& call);

    const Counters m_counters;
    const CConnectedTime m_connectedTime{803, 810};
    std::atomic<ICmdReaderWriter*> m_pCscRW{nullptr};
    std::string m_dllPath;
    std::atomic<bool> m_simulation{false};
    std::atomic<std::uint8_t> m_cardPresent{0};
    std::atomic<int> m_startResult{kNotStarted};
    std::atomic<bool> m_detectionNeeded{true};
    std::atomic<bool> m_lockResult{false};
    std::chrono::milliseconds m_smartIsoTimeout = kSmartIsoTimeout;
    std::atomic<int> m_smartIsoPauseMs{0};
    std::atomic<std::int32_t> m_simulatedSerial{0};
    int m_cancelDetectTimeoutMs = 10000;
    std::string m_macKeys[2];

    platform::RankedMutex m_exchangeLock{platform::locks::kCardReaderExchange};  // one card command at a time
    platform::RankedMutex m_commandLock{platform::locks::kCardReaderMac};        // the MAC steps
    CSmartIsoExchange m_exchange;
};

#pragma once
// The service of a media dispenser: the token dispenser (17), the
// contactless-ticket dispenser (19) and the ticket dispenser (20). Binds to
// the dispenser's driver library, keeps its card dispenser (the master), two
// hoppers, reader/writer and printer, turns the library's events into event
// records and maps its alarm, counter and variable keys. Owns no thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KivCore/IModePeripherals.h"
#include "platform/RecursiveLock.h"
#include "Services/framework/CServiceBase.h"
#include "Services/framework/CSmartIsoExchange.h"
#include "Services/framework/IDispenser.h"
#include "Services/Inta/CardDispenserRecords.h"
#include "Services/mediadispenser/CDispenserAnswer.h"

class CKIVEvent;
class IMaintenanceCounter;
class ICmdCardDispenser;
class ICmdHopper;
class ICmdPrinter;
class ICmdReaderWriter;

class CMediaDispenser : public CServiceBase, public IDispenser, public IModeDispenser {
public:
    static constexpr std::string_view kSection = "MEDIA_DISPENSER";
    static constexpr std::chrono::milliseconds kDefaultRwWait{6000};
    static constexpr std::chrono::milliseconds kSmartIsoWait{6000};

    explicit CMediaDispenser(EComponentId componentId, SServiceLinks links = SServiceLinks::Process());
    ~CMediaDispenser() override;

    // The component name of a dispenser identifier; empty for another identifier.
    static std::string_view NameOf(EComponentId componentId);

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // INTA operations.
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            const std::string& value) override;
    int IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t value) override;
    int IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            std::string* value) override;
    int IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t* value) override;

    // IDispenser (CMediaDispenserOperations.cpp)
    int AcceptExtraction() override;
    int DenyExtraction() override;
    int PrepareCard(std::int32_t mediaType) override;
    int TestDispenser(const DispenserTestRequest* request) override;
    int DistributeMedia(std::int32_t quantity, std::int32_t mediaType, std::int32_t destination) override;
    int FillHopper(std::int32_t hopperNumber, std::int32_t mediaType, std::int32_t quantity,
                   std::int32_t containerIndex) override;
    int TestFunction(std::int32_t test, const void* record, std::int32_t size) override;
    int RwDetect(std::int32_t duration) override;
    int RwAbortDetection() override;
    int RwEjectMedia() override;
    int RwKeepCard() override;
    int RwReadBlock(std::uint8_t* buffer, std::int32_t length, std::int32_t track) override;
    int RwWriteBlock(const std::uint8_t* data, std::int32_t length, std::int32_t track) override;
    int RwIsCardPresent() override;
    ICmdReaderWriter* GetReaderWriter() override { return m_pRW.load(); }
    int PrintText(std::u16string text, std::int32_t x, std::int32_t y) override;
    int DrawImage(std::u16string imageFile, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height) override;
    int TrashCard() override;
    int RaiseCSCAlarm() override;
    int StartSupervision() override;
    int StopSupervision() override;
    int SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                 std::uint16_t* answerLength, std::uint8_t* answer) override;
    int TicketPurchasing(std::int32_t mode, const std::uint8_t* track1, std::int32_t track1Length,
                         const std::uint8_t* track2, std::int32_t track2Length, std::u16string imageFile,
                         std::int32_t imageWidth, std::int32_t imageHeight) override;
    bool IsSimulationMode() override { return m_bSimulation.load(); }
    int Dump(std::int32_t containerIndex, std::int32_t destination, std::int32_t maxTokens) override;
    int CancelAsyncCommand(std::int32_t containerIndex) override;
    int ReplaceDispenser() override;
    int ResetRetainedCounters() override;
    int SetHopperContent(bool secondHopper, std::int32_t serialNumber, std::int32_t quantity) override;
    bool IsCardPrepared() override { return m_bCardPrepared.load(); }
    int RwDropToCustomer() override;
    int StartTDPolling() override;
    int StopTDPolling() override;
    int DumpAll() override;
    int ResetTrashBin() override;
    int RaiseTrashBoxExtractionAlarm(std::int32_t state) override;
    int IntaInitialization() override;
    int GetSamID() override;
    int GetFirmwareVersion() override;
    int SendGetVersion() override;
    std::string GetVersionText() override;
    int SendStartFirmwareDownload(std::string path) override;
    int GetRwFirmwareVersion(std::uint8_t* buffer) override;
    // IModeDispenser: the 8 firmware bytes, the rest zero.
    int GetRwFirmwareVersion(std::uint8_t (&buffer)[16]) override;

    // The interpretation of a driver result: 0 stays 0 (debug line), any other gives 3 (error line).
    int CheckIntaResult(const std::string& endText, std::uint32_t driverResult);

    // 0 with the counter of the key (and, on the token dispenser, the component text), or 2 (traced).
    int FindCounter(const std::string& package, const std::string& component, const std::string& key, int& counter);

    // The result of the last Start: 0 started, 7 not started or stopped.
    int GetStartState() const { return m_startState.load(); }
    std::int32_t GetCurrentCommand() const { return m_currentCommand.load(); }
    // The reader/writer's firmware version of the last EXEC_PRW_GETFWVERSION (zeros before).
    std::array<std::uint8_t, 8> RwFirmwareVersion() const;
    // What the completions handed over: the block read or write, the card command.
    CDispenserAnswer::SAnswer RwAnswer() const { return m_rwAnswer.Read(); }
    CDispenserAnswer::SAnswer SmartIsoAnswer() const { return m_smartIsoAnswer.Read(); }
    // For tests: the wait of a card command (6000 ms).
    void SetSmartIsoWait(std::chrono::milliseconds wait) { m_smartIsoWait = wait; }

protected:
    void LoadConfig();
    IMaintenanceCounter* Counters();
    bool IsTokenDispenser() const { return GetComponentId() == CST_DISPENSER_COMP; }
    bool IsTicketDispenser() const { return GetComponentId() == TFC_DISPENSER_COMP; }
    // The library's alarm keys; the ticket dispenser counts its running time again from a reconnection.
    AlarmTable Alarms();
    // The counter of a counter or variable slot, or -1 (traced with the slot's text).
    int CounterOf(const std::string& package, const std::string& component, const std::string& key,
                  const char* slotText);
    void TraceCounterFailure(const std::string& package, const std::string& component, const std::string& key,
                             const char* slotText, int result);
    // The command frame of the operations (CMediaDispenserOperations.cpp).
    enum class ENeeds { CardDispenser, ReaderWriter, Hopper };
    enum class ERetry { Limit, Thirty, Ten, Once };
    struct SCommand {
        const char* name;  // the operation's name in its texts
        ENeeds needs = ENeeds::CardDispenser;
        bool checkStart = true;
        int failure = kNotStarted;  // the result of a failed check
        std::int32_t code = -1;     // the operation code, or -1 to keep it
        ERetry retry = ERetry::Limit;
        const char* busyWord = nullptr;     // null: no busy warning
        const char* busyName = nullptr;     // the operation named in the busy text (default `name`)
        const char* missingName = nullptr;  // the interface named when it is missing (default by `needs`)
        bool prefixName = false;            // the component name before the missing-interface text
        const void* device = nullptr;       // the interface checked
    };
    // Checks; 0 when the command may go, else the failure (traced).
    int Check(const SCommand& command);
    // Sends by the retry rule; the last driver result.
    template <class Send>
    std::uint32_t SendCommand(const SCommand& command, Send&& send);
    // Check, send and interpret with the end text ("End of <name>()" when empty).
    template <class Send>
    int RunCommand(const SCommand& command, Send&& send, std::string endText = {});

    // One callback's record and what its row says (CMediaDispenserEvents.cpp).
    struct SCallbackRow;
    void AutoRow(SCallbackRow& row);
    void ReturnRow(SCallbackRow& row);
    void HopperMovementRow(SCallbackRow& row, bool insertion);
    void ReadBlockRow(SCallbackRow& row);
    void SmartIsoCompletion(std::uint32_t eventType, const void* data, std::uint32_t dataLength);
    // Posts the record of an understood row, or traces one that is not; 0 or 2.
    int Finish(SCallbackRow& row, bool autoEvent);
    // Stamps the ticket dispenser's time counters at a good start.
    void StampStartTime();
    void AddRunningMinutes();

    std::atomic<ICmdCardDispenser*> m_pDispenser{nullptr};
    std::atomic<ICmdReaderWriter*> m_pRW{nullptr};
    std::array<std::atomic<ICmdHopper*>, 2> m_pHopper{};
    std::atomic<ICmdPrinter*> m_pPrinter{nullptr};
    std::string m_dllPath;
    std::atomic<bool> m_bSimulation{false};
    std::uint8_t m_cardPresent = 0;
    std::atomic<bool> m_bTrackPlusOne{false};
    std::chrono::milliseconds m_maxRwWait{kDefaultRwWait};
    std::atomic<int> m_startState{kNotStarted};
    TicketImageRecord m_imagePath;
    std::vector<ICMDREADERWRITER_WRITEBLOCKDATA> m_writeBlocks;
    CDispenserAnswer m_rwAnswer;        // block read (its 256 bytes) and block write
    CDispenserAnswer m_smartIsoAnswer;  // card command
    // One block operation at a time (one card command: the exchange); the
    // library reads into the service's buffers, never a caller's.
    platform::RankedMutex m_rwLock{platform::locks::kDispenserExchange};
    std::array<std::uint8_t, CDispenserAnswer::kCapacity> m_libraryReadBuffer{};
    CSmartIsoExchange m_exchange;
    std::chrono::milliseconds m_smartIsoWait{kSmartIsoWait};
    std::atomic<std::int32_t> m_currentCommand{0};
    std::atomic<bool> m_bCardPrepared{false};
    mutable platform::RankedMutex m_lock{platform::locks::kDispenserVersions};  // the version texts
    char m_versionText[8] = {};
    std::array<std::uint8_t, 8> m_rwFirmwareVersion{};
    std::atomic<IMaintenanceCounter*> m_pCounters{nullptr};
};

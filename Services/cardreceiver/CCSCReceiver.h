#pragma once
// The service of the card receiver (32): a slot that takes in a contactless
// card, with a reader of its own inside. The library runs the receiving
// sequence and reports insertion, removal and detection, which become
// automatic events of component 32; the callers hand the card back, reset
// the trash bin and exchange card commands with the card. Owns no thread.
//
// Command results: 0 done, 3 the driver refused, failed or stayed busy, 7
// the interface is missing or the service is not started.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Services/cardreceiver/IApplicationReceiver.h"
#include "Services/cardreceiver/ICardReceiverTrash.h"
#include "Services/framework/CServiceBase.h"
#include "Services/framework/CSmartIsoExchange.h"
#include "Services/framework/ICardReader.h"

class CKIVEvent;
class ICmdCardReceiver;
class ICmdReaderWriter;

class CCSCReceiver : public CServiceBase, public ICardReader, public IApplicationReceiver, public ICardReceiverTrash {
public:
    static constexpr std::string_view kComponentName = "CscReceiver";
    static constexpr std::string_view kSection = "MEDIA_RECEIVER";
    static constexpr std::chrono::milliseconds kSmartIsoWait{6000};

    explicit CCSCReceiver(EComponentId id = CSC_RECEIVER_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CCSCReceiver() override;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    int AcceptReceiveCard();
    int DenyReceiveCard();
    int ReturnReceiverCard() override;
    int TrashReceiveCard();
    int ReInitCardReceiver();
    int ResetTrashAR() override;
    // Needs only the mechanism, not the start.
    int TestFunction();
    int RwIsCardPresent();
    int StartSupervision() override;
    int StopSupervision() override;
    // One card command, waited for. `answerLength` holds the answer buffer's
    // capacity on entry and the answer's length on return.
    int SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                 std::uint16_t* answerLength, std::uint8_t* answer) override;
    // Checks only: the library ejects and keeps by itself.
    int RwEjectMedia();
    int RwKeepCard();

    // INTA operations: the alarm table; no counter or variable is known.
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

    // Always 2 (traced): the receiver has no counter or variable.
    int FindCounter(const std::string& package, const std::string& component, const std::string& key);

    int GetStartState() const { return m_startState.load(); }
    // For tests: the wait of a card command.
    void SetSmartIsoWait(std::chrono::milliseconds wait) { m_smartIsoWait = wait; }

private:
    void LoadConfig();
    // 0 when the device is there and the service started, else 7 (traced).
    int Check(const char* operation, const void* device, const char* deviceName, bool checkStart = true);
    // Calls while busy, warns about the repeats and gives the last driver result.
    template <class Call>
    std::uint32_t Send(const char* operation, const char* busyWord, int maxCalls, bool warn, Call&& call);
    // 0, or 3 traced with the words of the driver result.
    int Interpret(const std::string& endText, std::uint32_t driverResult);
    // A receiver command: check, send, interpret under "End of <operation>()".
    template <class Call>
    int ReceiverCommand(const char* operation, Call&& call);
    // The receiver's alarm keys.
    AlarmTable Alarms();
    int CounterSlot(const std::string& package, const std::string& component, const std::string& key,
                    const char* slotText);

    std::atomic<ICmdReaderWriter*> m_pRW{nullptr};
    std::atomic<ICmdCardReceiver*> m_pReceiver{nullptr};
    std::string m_dllPath;
    std::atomic<bool> m_bSimulation{false};
    std::uint8_t m_cardPresent = 0;
    std::atomic<int> m_startState{kNotStarted};
    CSmartIsoExchange m_exchange;
    std::chrono::milliseconds m_smartIsoWait{kSmartIsoWait};
};

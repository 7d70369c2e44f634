#pragma once
// The service of the bank-card payment terminal (14, "BankCardReader"):
// the terminal's commands, the start and end of the business day for the
// mode manager, and the maintenance's terminal test. The terminal's results
// and automatic events become events of the service; its alarm and counter
// names, alarm 1 and maintenance counters. Owns no thread.
//
// Command results: 0 done, 3 refused by the driver (counted), 7 no terminal or not started.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "KivCore/IModePeripherals.h"
#include "Services/framework/CConnectedTime.h"
#include "Services/framework/CServiceBase.h"
#include "Services/framework/IDeviceTest.h"

class CKIVEvent;
class ICmdCreditCard;

class CBankCardReader : public CServiceBase, public IModeBankCardReader, public IDeviceTest {
public:
    static constexpr std::string_view kComponentName = "BankCardReader";
    static constexpr std::string_view kSection = "COMP_BANKCARDREADER";
    static constexpr std::chrono::milliseconds kTestWait{6000};

    explicit CBankCardReader(EComponentId id = BANKCARD_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CBankCardReader() override;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    int StartTransaction(std::int32_t value);
    int ConfirmTransaction(std::int32_t value1, std::int32_t value2);
    int AbortTransaction();
    int PrintResult(std::uint8_t value1, std::uint16_t value2);
    int ReprintLastReceipt();
    int DisplayWindowCommand(std::uint8_t value);
    int EchoSignals(std::uint8_t value);
    int StartOfBusinessDay() override;
    int EndOfBusinessDay() override;
    // Unlock, restart and lock of the terminal: 0, or 5.
    int TestPeripheral() override;

    // INTA operations.
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;

    // The status of a returned result for the driver's event type.
    static std::int16_t ResultCode(std::uint32_t eventType);
    // For tests: a shorter wait of the terminal test.
    void SetTestWait(std::chrono::milliseconds wait) { m_testWait = wait; }
    int GetStartState() const { return m_startState.load(); }

private:
    void LoadConfig();
    ICmdCreditCard* UsableTerminal(const char* operation);
    // A driver result as a command result; refusals count in counter 598.
    int Interpret(std::uint32_t driverResult, std::string_view text);
    template <class Call>
    int Command(const char* operation, std::string_view text, Call&& call);
    int FindCounter(const std::string& package, const std::string& component, const std::string& key);
    void PostAlarmEvent(std::int16_t status) const;
    // The test event: signalled by a lock or unlock report during a test.
    void SignalTest();
    bool WaitTest();
    void ResetTest();
    std::uint32_t Retried(const std::function<std::uint32_t()>& call);

    const CConnectedTime m_connectedTime{596, 769};
    std::atomic<ICmdCreditCard*> m_pCreditCard{nullptr};
    std::string m_dllPath;
    bool m_simulation = false;
    std::atomic<int> m_startState{kNotStarted};
    std::atomic<bool> m_testing{false};
    std::atomic<bool> m_lockResult{false};
    std::chrono::milliseconds m_testWait = kTestWait;
    std::mutex m_testMutex;
    std::condition_variable m_testSignalled;
    bool m_testEvent = false;
};

#pragma once
// The service of the add-value module (33, "AddValueCscReader"): card
// polling, adding value to the card, ejecting it, the module's receipt and
// test lines, and the two switches of the maintenance tests. Card events and
// completions become events of the service; the library's alarm keys, alarms
// of component 33. Owns no thread.
//
// Results: 0 done, 3 the module refused, 7 no module or not started.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/addvalue/IApplicationAddValue.h"

#include "Services/framework/CServiceBase.h"

class CKIVEvent;
class ICmdAddValue;
struct AddValueRequest;

class AddValueCCSCReader : public CServiceBase, public IApplicationAddValue, public IAddValueReaderTests {
public:
    static constexpr std::string_view kComponentName = "AddValueCscReader";
    static constexpr std::string_view kSection = "COMP_ADDVALUECSCREADER";
    static constexpr int kPrinterTestLines = 22;

    explicit AddValueCCSCReader(EComponentId id = ADDVALUE_CSC_COMP, SServiceLinks links = SServiceLinks::Process());
    ~AddValueCCSCReader() override;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // The request is the sales' record, passed through unread.
    int AddValue(const AddValueRequest* request) override;
    int EjectAddValueCard() override;
    void StartPollingAddValue() override;
    void StopPollingAddValue() override;
    void AddValueCommand5(const std::vector<std::string>& lines) override;
    void PrinterTest() override;
    void SetAddValueOption8(std::uint8_t on) override;
    void SetAddValueOption9(std::uint8_t on) override;

    // The reader identity handed to the module at start: "%018d" of the serial number, then 20 zeros.
    static std::string ReaderIdentity(std::int32_t serialNumber);

    // INTA operations.
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;

    int GetStartState() const { return m_startState.load(); }

private:
    void LoadConfig();
    // The module when a command may go on, else null (traced with the operation's name).
    ICmdAddValue* UsableModule(const char* operation);
    int CheckIntaResult(std::uint32_t driverResult, std::string_view label);
    // The module's alarm keys.
    AlarmTable Alarms();

    std::atomic<ICmdAddValue*> m_pCscAddValue{nullptr};
    std::string m_dllPath;
    bool m_simulation = false;
    std::atomic<int> m_startState{kNotStarted};
    std::atomic<bool> m_lockResult{false};
    int m_smartIsoPauseMs = 10;
    int m_cancelDetectTimeoutMs = 10000;
    std::int32_t m_readerSerialNumber = 0;
};

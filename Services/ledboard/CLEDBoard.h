#pragma once
// The service of the LED message board: shows messages by code, or a list of
// codes, through the board's driver library. The codes and the 32-bit value
// belong to the library and the callers. Owns no thread.
//
// Display results: 0 done, 3 the driver refused or stayed busy, 7 no board or not started.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KivCore/IModePeripherals.h"
#include "Services/framework/CServiceBase.h"

class CKIVEvent;
class ICmdLedBoard;

class CLEDBoard : public CServiceBase, public IModeLedBoard {
public:
    static constexpr std::string_view kComponentName = "LedBoard";
    static constexpr std::string_view kSection = "LED_MODULE";
    static constexpr int kCommandCalls = 31;  // the first call and 30 busy retries
    static constexpr std::uint16_t kStopMessage = 99;

    explicit CLEDBoard(EComponentId id = LED_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CLEDBoard() override;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    std::int32_t DisplayLedMessage(std::uint16_t code);
    std::int32_t DisplayLedMessageList(std::vector<std::int32_t> codes, std::int32_t value) override;

    // INTA operations: the lock report and the one alarm (its table); no counter or variable is known.
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaDecCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaResetCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            const std::string& value) override;
    int IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t value) override;
    int IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            std::string* value) override;
    int IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t* value) override;

private:
    void LoadConfig();
    // The board when the display may go on, else null (traced).
    ICmdLedBoard* UsableBoard();
    // The driver result as a display result, traced under "DisplayLedMessage Command".
    std::int32_t Interpret(std::uint32_t driverResult);
    int FindCounter(const std::string& package, const std::string& component, const std::string& key);

    std::atomic<ICmdLedBoard*> m_pLedBoard{nullptr};
    std::string m_dllPath;
    bool m_simulation = false;
};

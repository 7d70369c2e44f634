#pragma once
// The service of the housekeeping devices behind one driver library: the
// power supply with its battery (the master), the air conditioning and up to
// 25 indicators (lights, pictograms, sound), lit for each operating mode from
// the settings section "param kiv mode". Owns no thread: commands run on the
// caller's thread, the library's callbacks on the library's threads.
//
// Command results: 0 done, 3 the library refused or failed, 7 no such
// device or not started; IndicUseMode also 5 (a completion did not come).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "KivCore/IModePeripherals.h"
#include "platform/Event.h"
#include "platform/RecursiveLock.h"
#include "Services/framework/CServiceBase.h"
#include "Services/framework/IDeviceTest.h"
#include "Services/servitude/IndicatorModeTable.h"
#include "Services/servitude/IServitudeTests.h"

class CKIVEvent;
class ICmdAirConditionning;
class ICmdIndicator;
class ICmdPowerSupply;
struct SPowerRecord;
struct SPowerTestRecord;
struct SPowerSupplyInfo;

class CServitude : public CServiceBase, public IModeServitude, public ITemperatureTest, public IServitudeTests {
public:
    static constexpr std::string_view kComponentName = "Servitude";
    static constexpr std::string_view kSection = "COMP_SERVITUDE";
    static constexpr int kIndicatorCount = 25;
    static constexpr int kCommandCalls = 31;  // the first call and 30 busy retries

    // Waits of the service; tests shorten them.
    struct STimings {
        std::chrono::milliseconds indicatorCompletion{500};
        std::chrono::milliseconds powerOffCompletion{10000};
    };

    explicit CServitude(EComponentId id = SERVITUDE_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CServitude() override;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // Air conditioning: completions 901, 903, 904.
    int AirCondGetTemperatureStatus() override;
    int AirCondRunHeater(std::int32_t value);
    int AirCondRunVentil(std::int32_t value);

    // Indicators 0 to 24. StartSoundSignal completes with 1101; the
    // pictogram and the stop send nothing to the library.
    int IndicStartSoundSignal(int indicator, std::int32_t duration, std::int32_t signal, std::int32_t sound) override;
    int IndicStartSignalPicto(int indicator, std::int32_t duration, std::int32_t icon, std::int32_t blinkMode,
                              std::int32_t sound) override;
    int IndicStopSignal(int indicator) override;
    // Drives the indicators from the operating mode's list; one call at a time.
    int IndicUseMode(int mode) override;

    // Power supply: completions 1202, 1203; the reads fill their output on success.
    int PowSupSwitchOn(std::int32_t value);
    int PowSupSwitchOff(std::int32_t value);
    int PowSupGetStatus(SPowerRecord& record) override;
    int PowSupGetTestStatus(SPowerTestRecord& record) override;
    int PowSupGetInfo(SPowerSupplyInfo* info) override;
    int PowSupReserved(std::int32_t value);

    // INTA operations
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;
    int IntaSetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            const std::string& value) override;
    int IntaSetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t value) override;
    int IntaGetVariableText(const std::string& package, const std::string& component, const std::string& key,
                            std::string* value) override;
    int IntaGetVariable(const std::string& package, const std::string& component, const std::string& key,
                        std::int32_t* value) override;

    void SetTimings(const STimings& timings) { m_timings = timings; }

private:
    void LoadConfig();
    void BindDevices();
    void ReleaseDevices();
    // The alarm 3 or 2 raised: the battery is switched off; the result so far.
    int SwitchOffOnAlarm();

    // The checks every command makes first; 0 when it may go on.
    int CheckStarted(const char* operation, bool haveDevice, const char* deviceText);
    ICmdIndicator* Indicator(int indicator) const;
    int CheckIndicator(const char* operation, int indicator);

    // One step of IndicUseMode: the start signal and its completion; the result.
    int StartAndWait(int indicator, std::int32_t duration, std::int32_t signal, std::int32_t sound,
                     const char* stepText);

    void Post(CKIVEvent& event);
    void TraceUnknownEvent(const char* kind, std::uint32_t xfsCommand, std::uint32_t eventType,
                           std::uint32_t dataLength);
    // The library's alarm keys.
    AlarmTable Alarms();
    int FindCounter(const std::string& package, const std::string& component, const std::string& key,
                    const char* operation);

    std::atomic<ICmdPowerSupply*> m_pPowerSupply{nullptr};
    std::array<std::atomic<ICmdIndicator*>, kIndicatorCount> m_pIndicator{};
    std::atomic<ICmdAirConditionning*> m_pAirConditioning{nullptr};
    std::string m_dllPath;
    bool m_simulation = false;
    platform::Event m_powerOffEvent;
    platform::Event m_hIndicUseMode;
    std::atomic<bool> m_modeChange{false};
    platform::RankedMutex m_modeTableLock{platform::locks::kServitudeModes};
    IndicatorModeTable m_modeTable;
    platform::RankedMutex m_useModeLock{platform::locks::kServitudeUseMode};  // one IndicUseMode at a time
    STimings m_timings;
};

#pragma once
// What the mode manager asks of the components around it while it switches
// the operating mode. Each component implements its own interface; the mode
// manager finds them in its directory, tests register recording fakes.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Appli/CentralRecords.h"
#include "Appli/ModeContext.h"
#include "Central_Proxy/IModeCentralProxy.h"
#include "Data/IParameters.h"
#include "Data/LogEventRecords.h"
#include "KivCore/CentralProxyEvents.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/Modes.h"
#include "MsgCom/IModeMsgCom.h"

class IModeApplication {
public:
    virtual ~IModeApplication() = default;
    virtual void SetNewMode(EMode mode) = 0;
    virtual void StartLogIn() = 0;
    virtual void StartAutoDumping() = 0;
    virtual void SetLoginStarted(bool started) = 0;
    virtual bool IsLoginStarted() = 0;
    virtual bool IsRebootRequested() = 0;
    virtual bool IsTransactionInProgress() = 0;
    // Set when the UPS time-out expired: the machine then powers off at its stop.
    virtual bool IsDebugStopRequested() = 0;
};

class IModeVersion {
public:
    virtual ~IModeVersion() = default;
    // 0 when the versions were checked; VERSION_CHECKED follows.
    virtual int CheckVersions() = 0;
    virtual void SetNewMode(EMode mode) = 0;
    // Starts fetching the parameter catalogue and files from the central system:
    // kDownloadStarted, kDownloadCentralNotConnected, or another failure.
    static constexpr int kDownloadStarted = 0;
    static constexpr int kDownloadCentralNotConnected = 41;
    [[nodiscard]] virtual int DownloadEODbyAgent() = 0;
    // Fills the records (the catalogue first, then each component's current
    // and future version) and their count.
    virtual void GetCurrentVersions(std::span<SVersionRecord, kVersionRecordCount> records, int& count) = 0;
    // The black list's version and its second field; 0 and 0 when there is none.
    virtual void GetBlackListVersion(std::int32_t& version, std::int32_t& second) {
        version = 0;
        second = 0;
    }
};

class IModeParameters {
public:
    virtual ~IModeParameters() = default;
    virtual int DoesFieldExist(int field, int index, int subIndex) = 0;
    virtual std::uint8_t GetNbDaysMax() = 0;
    // Start and end of the business day, seconds of the local day.
    virtual std::uint32_t GetStartBusinessDay() = 0;
    virtual std::uint32_t GetEndBusinessDay() = 0;
    // The time table of the equipment.
    virtual std::uint16_t GetTimeTableCount() = 0;
    virtual std::uint32_t GetTimeTableStartTime(int index) = 0;
    virtual std::uint8_t GetTimeTableOperationMode(int index) = 0;
    // A dictionary of the central parameters (0: the station names).
    virtual int GetProduct(int dictionary, DictionaryMap& out) = 0;
};

// The neighbours known to the mode manager; a null one is skipped.
struct ModeNeighbours {
    IModeApplication* application = nullptr;
    IModeVersion* version = nullptr;
    IModeCentralProxy* centralProxy = nullptr;
    IModeServitude* servitude = nullptr;
    IModeLedBoard* ledBoard = nullptr;
    IModeCashService* cash = nullptr;
    IModeParameters* parameters = nullptr;
    IModeFrontReader* frontReader = nullptr;
    IModeBankCardReader* bankCardReader = nullptr;
    IModeDispenser* cstDispenser = nullptr;
    IModeMsgCom* msgCom = nullptr;
};

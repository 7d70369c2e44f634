#pragma once
// What the mode manager asks of the components around it while it switches
// the operating mode. Each component implements its own interface; the mode
// manager finds them in its directory, tests register recording fakes.
#include <cstdint>
#include <string>
#include <vector>

#include "KivBase/Modes.h"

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
};

class IModeVersion {
public:
    virtual ~IModeVersion() = default;
    // 0 when the versions were checked; VERSION_CHECKED follows.
    virtual int CheckVersions() = 0;
    virtual void SetNewMode(EMode mode) = 0;
    // Fetches the parameter catalogue and files from the central system.
    virtual void DownloadEODbyAgent() = 0;
};

class IModeCentralProxy {
public:
    virtual ~IModeCentralProxy() = default;
    virtual void SetMode(EMode mode) = 0;
    // A status change of the given kind carrying one value.
    virtual int SetStatusChangeEvent(std::int32_t kind, std::int32_t value) = 0;
    virtual bool GetPendingFlag() = 0;
    virtual int ComputeLogFiles(std::int32_t criterion, std::int32_t value) = 0;
};

class IModeServitude {
public:
    virtual ~IModeServitude() = default;
    virtual int IndicStopSignal(int indicator) = 0;
};

class IModeLedBoard {
public:
    virtual ~IModeLedBoard() = default;
    virtual std::int32_t DisplayLedMessageText(const std::vector<std::int32_t>& messages, std::int32_t attribute) = 0;
};

class IModeCashService {
public:
    virtual ~IModeCashService() = default;
    virtual void SetDisablePolling(bool disabled) = 0;
};

class IModeParameters {
public:
    virtual ~IModeParameters() = default;
    virtual int DoesFieldExist(int field, int index, int subIndex) = 0;
    virtual std::uint8_t GetNbDaysMax() = 0;
    // Start and end of the business day, seconds of the local day.
    virtual std::uint32_t GetStartBusinessDay() = 0;
    virtual std::uint32_t GetEndBusinessDay() = 0;
};

// Sign-on and check-out of the outside card scheme through the front card reader.
struct STirovandSignOnRequest {
    std::string messageType = "0800";
    std::int32_t processingCode = 881999;
    std::int32_t localTimeNumber = 0;
    std::string localTime;
    std::string localDate;
    std::int32_t reserved = 0;
    std::string empty;
    std::string traceNumber = "000001";
};

struct STirovandCheckOutRequest {
    std::string messageType = "0500";
    std::int32_t processingCode = 900099;
    std::int32_t localTimeNumber = 0;
    std::string localTime;
    std::string localDate;
    std::int32_t reserved = 0;
    std::string empty;
};

struct STirovandReply {
    std::string text;
    std::int32_t values[5] = {};  // [2] T3900, [3] T3901; both 0: success
};

class IModeFrontReader {
public:
    virtual ~IModeFrontReader() = default;
    virtual int TirovandSignOn(STirovandSignOnRequest& request, STirovandReply& reply) = 0;
    virtual int TirovandCheckOut(STirovandCheckOutRequest& request, STirovandReply& reply) = 0;
};

class IModeBankCardReader {
public:
    virtual ~IModeBankCardReader() = default;
    virtual void StartOfBusinessDay() = 0;
    virtual void EndOfBusinessDay() = 0;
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
};

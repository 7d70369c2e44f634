#pragma once
// What the mode manager asks of the peripheral services it drives directly:
// declared here, below both, so the services implement them without reaching up.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Results: 0 done, 3 the driver failed, 7 indicator missing or service not started.
class IModeServitude {
public:
    virtual ~IModeServitude() = default;
    // Drives the indicators of the operating mode's list (the final mode before shutdown).
    virtual int IndicUseMode(int mode) = 0;
    virtual int IndicStartSoundSignal(int indicator, std::int32_t duration, std::int32_t signal,
                                      std::int32_t sound) = 0;
    virtual int IndicStopSignal(int indicator) = 0;
};

class IModeLedBoard {
public:
    virtual ~IModeLedBoard() = default;
    virtual std::int32_t DisplayLedMessageList(std::vector<std::int32_t> messages, std::int32_t attribute) = 0;
};

// The scheme's records, defined with the reader's interface (Services/Inta/TirovandRecords.h).
struct STirovandSignOnRequest;
struct STirovandCheckOutRequest;
struct STirovandReply;

// Sign-on and check-out of the outside card scheme through the front card reader.
// Results: 0 done, 3 the library failed, 7 no reader or not started.
class IModeFrontReader {
public:
    virtual ~IModeFrontReader() = default;
    virtual int TirovandSignOn(STirovandSignOnRequest& request, STirovandReply& reply) = 0;
    virtual int TirovandCheckOut(STirovandCheckOutRequest& request, STirovandReply& reply) = 0;
};

// The bank-card terminal's business day. Results: 0 done, 3 refused, 7 no terminal or not started.
class IModeBankCardReader {
public:
    virtual ~IModeBankCardReader() = default;
    virtual int StartOfBusinessDay() = 0;
    virtual int EndOfBusinessDay() = 0;
};

class IModeCashService {
public:
    virtual ~IModeCashService() = default;
    virtual void SetDisablePolling(bool disabled) = 0;
    // 0 when the versions of the cash devices were read.
    virtual int SendGetVersionAll() = 0;
    // The versions read, under the keys "Chs", "Bna" and "Bd"; 0, or 7 before the start.
    virtual int GetVersionAll(std::map<std::string, std::string>& versions) = 0;
    // Deletes the old low-level trace files; false when no archive folder is set.
    virtual bool CleanArchive() = 0;
};

// The CST dispenser's versions.
class IModeDispenser {
public:
    virtual ~IModeDispenser() = default;
    // 0 when the reading of the reader/writer firmware version was started.
    virtual int GetFirmwareVersion() = 0;
    // 0 with the stored reader/writer firmware version, 5 when none is stored yet.
    virtual int GetRwFirmwareVersion(std::uint8_t (&buffer)[16]) = 0;
    // 0 when the card module's version text was read and kept.
    virtual int SendGetVersion() = 0;
    virtual std::string GetVersionText() = 0;
};

#pragma once
// What the mode manager asks of the peripheral services it drives directly:
// declared here, below both, so the services implement them without reaching up.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The servitude's indicators that the mode manager drives.
namespace servitudeindicator {

inline constexpr int kCount = 25;  // indexes 0 to 24
inline constexpr int kOutOfOrderLight = 0;
// Stopped, in this order, when the machine leaves service.
inline constexpr int kLeavingServiceFirst = 17;
inline constexpr int kLeavingServiceSecond = 16;

}  // namespace servitudeindicator

class IModeServitude {
public:
    enum EResult : int {
        kOk = 0,
        kFailed = 3,    // the driver failed
        kNoAnswer = 5,  // IndicUseMode: a command was not answered in time
        kMissing = 7,   // indicator missing or service not started
    };

    virtual ~IModeServitude() = default;
    // Drives the indicators of the operating mode's list (the final mode before shutdown).
    [[nodiscard]] virtual int IndicUseMode(int mode) = 0;
    [[nodiscard]] virtual int IndicStartSoundSignal(int indicator, std::int32_t duration, std::int32_t signal,
                                                    std::int32_t sound) = 0;
    [[nodiscard]] virtual int IndicStopSignal(int indicator) = 0;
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
class IModeFrontReader {
public:
    enum EResult : int {
        kOk = 0,
        kFailed = 3,   // the library failed; the reply may be untouched
        kMissing = 7,  // no reader or not started; the reply is untouched
    };

    virtual ~IModeFrontReader() = default;
    [[nodiscard]] virtual int TirovandSignOn(STirovandSignOnRequest& request, STirovandReply& reply) = 0;
    [[nodiscard]] virtual int TirovandCheckOut(STirovandCheckOutRequest& request, STirovandReply& reply) = 0;
};

// The bank-card terminal's business day.
class IModeBankCardReader {
public:
    enum EResult : int {
        kOk = 0,
        kRefused = 3,
        kMissing = 7,  // no terminal or not started
    };

    virtual ~IModeBankCardReader() = default;
    [[nodiscard]] virtual int StartOfBusinessDay() = 0;
    [[nodiscard]] virtual int EndOfBusinessDay() = 0;
};

class IModeCashService {
public:
    enum EResult : int {
        kOk = 0,
        kNotStarted = 7,
    };

    virtual ~IModeCashService() = default;
    virtual void SetDisablePolling(bool disabled) = 0;
    // 0 when the versions of the cash devices were read.
    [[nodiscard]] virtual int SendGetVersionAll() = 0;
    // The versions read, under the keys "Chs", "Bna" and "Bd"; 0, or 7 before the start.
    [[nodiscard]] virtual int GetVersionAll(std::map<std::string, std::string>& versions) = 0;
    // Deletes the old low-level trace files; false when no archive folder is set.
    [[nodiscard]] virtual bool CleanArchive() = 0;
    // The passenger's choice of a QR-code payment for the payment on the screen.
    virtual void SetQrCodePayment(bool qrCode) = 0;
    [[nodiscard]] virtual bool IsQrCodePayment() const = 0;
    // The token sale's mark that the passenger's QR-code payment completed.
    virtual void SetQrCodePaymentDone(bool done) = 0;
    [[nodiscard]] virtual bool IsQrCodePaymentDone() const = 0;
};

// The CST dispenser's versions.
class IModeDispenser {
public:
    enum EResult : int {
        kOk = 0,
        kNoneStored = 5,  // GetRwFirmwareVersion before a version was read
    };

    virtual ~IModeDispenser() = default;
    // 0 when the reading of the reader/writer firmware version was started.
    [[nodiscard]] virtual int GetFirmwareVersion() = 0;
    // 0 with the stored reader/writer firmware version, 5 when none is stored yet.
    [[nodiscard]] virtual int GetRwFirmwareVersion(std::uint8_t (&buffer)[16]) = 0;
    // 0 when the card module's version text was read and kept.
    [[nodiscard]] virtual int SendGetVersion() = 0;
    virtual std::string GetVersionText() = 0;
};

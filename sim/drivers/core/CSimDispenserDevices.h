#pragma once
// Models of a media dispenser library's devices: the card dispenser (the
// master), its hoppers and, on "TokenDispenser", the token dispenser that
// brings tokens from its hoppers under its reader. Every call is logged and
// answered by its script; commands complete with their codes as the script
// says. Control commands of a hopper ("device <p> ..."):
//   insert <pairs>            hopper inserted: EXEC_LOCK/2002 with a movement report
//   extract <pairs> <value>   hopper taken out: EXEC_LOCK/2001
//   service <quantity>        hopper put into service: 804 with its record
//   stack <count>             the tokens in the hopper's stack
// A hopper's dump (808) and the dispenser's dump of all containers (809)
// carry the numbers of tokens taken out of the stacks.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Services/Inta/ICmdCardDispenser.h"
#include "Services/Inta/ICmdHopper.h"
#include "sim/drivers/core/CSimPeripheral.h"
#include "sim/drivers/core/CSimToken.h"

class CSimCardDispenser : public CSimPeripheral, public ICmdCardDispenser {
public:
    CSimCardDispenser(CSimInstance& instance, int index, std::uint32_t typeCode, std::string name);

    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t CardDispenserReserved2() override;
    std::uint32_t DistributeMedia(std::uint32_t quantity, std::uint32_t mediaType, std::uint32_t destination) override;
    std::uint32_t CardDispenserReserved4() override;
    std::uint32_t PrepareCard(std::uint32_t mediaType) override;
    std::uint32_t TicketPurchasing(std::uint32_t mode, std::vector<ICMDREADERWRITER_WRITEBLOCKDATA>* tracks,
                                   std::uint32_t value, TicketImageRecord* image, std::uint32_t value5,
                                   std::uint32_t value6) override;
    std::uint32_t CardDispenserReserved7() override;
    std::uint32_t CardDispenserReserved8() override;
    std::uint32_t CardDispenserReserved9() override;
    std::uint32_t EjectMedia() override;
    std::uint32_t TrashCard() override;
    std::uint32_t KeepCard() override;
    std::uint32_t DropToCustomer() override;
    std::uint32_t StartTDPolling() override;
    std::uint32_t StopTDPolling() override;
    std::uint32_t CardDispenserReserved16() override;
    std::uint32_t ResetTrashBin() override;
    std::uint32_t RaiseCSCAlarm() override;
    std::uint32_t DumpAll() override;
    std::uint32_t IntaInitialization() override;
    std::uint32_t SendGetVersion() override;
    const char* GetVersionText() override;
    std::uint32_t SendStartFirmwareDownload(std::string path) override;

private:
    std::mutex m_textLock;
    std::string m_versionText;
};

class CSimDispenserHopper;
class CSimReader;

// The token dispenser. A distribution takes a token from the first hopper
// that has one and brings it under the reader: the detection (302/1301 with
// 140 bytes, from the reader), the coding report (703/1902), the
// distribution report (703/1903: container 0 or 1, one token), the end
// (703/1905: asked, distributed, failed, 16 bytes) and the completion 703;
// with no token left, or a token already under the reader, only the end
// with the failure and a failed completion. The token under the reader
// answers card commands from the tokens' script, then the page reads and
// writes from its 16 pages (90 00). Eject (303 with its report)
// and keep (304 with its report) take it away, a drop to the customer
// silently, a trash with the trash report (303/1904: container, 4 bytes).
// Control commands of the dispenser ("device 0 ..."):
//   token apdu <command> <answer>   the tokens' answer (hex) to a card command (hex)
//   token data <hex>                the detection data of the next tokens
//   token pages [hex]               the 16 pages (64 bytes) of the token under the reader and
//                                   of the next tokens (each its own serial: the n-th token
//                                   distributed since adds n to bytes 4 to 7); without hex:
//                                   "OK" and the pages of the token under the reader (else of
//                                   the next token)
//   token tear <n>                  the next writes reach n more pages, then the token stops
//                                   answering writes until it is read again; the tear waits for
//                                   the next writes, on this token or on the next one
//   token hold                      from now on a distribution ends when its token leaves the
//                                   reader: the detection at once, the reports, the end and the
//                                   completion after the eject; a keep trashes the token (trash
//                                   report) and brings the next one
class CSimTokenDispenser : public CSimCardDispenser {
public:
    using CSimCardDispenser::CSimCardDispenser;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

    std::uint32_t DistributeMedia(std::uint32_t quantity, std::uint32_t mediaType, std::uint32_t destination) override;
    std::uint32_t EjectMedia() override;
    std::uint32_t TrashCard() override;
    std::uint32_t KeepCard() override;
    std::uint32_t DropToCustomer() override;
    std::uint32_t DumpAll() override;

private:
    void Distribute(std::uint32_t quantity, std::uint32_t eventType);
    // The reports (with a token), the end and the completion of a distribution.
    void FinishDistribution(std::uint32_t quantity, std::optional<std::uint32_t> container, std::uint32_t eventType);
    // Takes the token from under the reader; its container, none without a token.
    std::optional<std::uint32_t> Withdraw();
    // The completion of an eject or keep: the token taken away, with the report 1 (0 without a token).
    void CompleteRemoval(const char* slot, std::uint32_t xfsCommand);
    CSimReader* Reader() const;
    std::vector<CSimDispenserHopper*> Hoppers() const;

    std::mutex m_tokenLock;
    std::optional<std::uint32_t> m_tokenContainer;  // the token under the reader, by its container
    struct PendingDistribution {
        std::uint32_t quantity = 0;
        std::uint32_t eventType = 0;
    };
    bool m_holdDistribution = false;
    std::optional<PendingDistribution> m_pending;  // a held distribution whose token lies under the reader
    std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> m_script;
    std::vector<std::uint8_t> m_detection;
    CSimToken::Pages m_nextPages{};  // the pages of the next tokens, but their serial numbers
    std::uint32_t m_tokensMade = 0;  // tokens distributed since the pages were set
    // The tear armed for the next writes, shared by every token brought under the reader.
    std::shared_ptr<CSimTear> m_tear = std::make_shared<CSimTear>();
    // The token under the reader (its pages stay after it is taken away, for the control's answer).
    std::shared_ptr<CSimToken> m_token = std::make_shared<CSimToken>(m_tear);
};

class CSimDispenserHopper : public CSimPeripheral, public ICmdHopper {
public:
    using CSimPeripheral::CSimPeripheral;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

    std::uint32_t DistributeItem(std::uint32_t count) override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                 std::uint32_t reserved) override;
    std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) override;
    std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;
    std::uint32_t HopperReserved(std::uint32_t value1, std::uint32_t value2) override;

    std::uint32_t Tokens() const { return m_tokens.load(); }
    // Takes up to `count` tokens from the stack; the number taken.
    std::uint32_t Take(std::uint32_t count);

private:
    // Raises a hopper movement report on the simulator's thread.
    std::uint32_t RaiseMovement(bool insertion, std::uint32_t pairs, std::uint32_t value);

    std::atomic<std::uint32_t> m_tokens{100};
};

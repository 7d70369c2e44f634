#pragma once
// Models of the card devices: the contactless reader, the add-value module
// and the bank-card terminal. Control commands ("device <p> ..."):
//   card place [hex]          a card is presented (reader: card-detected event with the
//                             record, default 56 bytes; add-value: card event, default 585 bytes)
//   card remove               the card is taken away (card-removed event; add-value: card missing)
//   card error [hex]          add-value: an unusable card, the data as the error
//   apdu <command> <answer>   reader: the answer (hex) to a command (hex); a card command
//                             without one answers 6D 00, one without a card fails
//   result <cmd> <evt> [hex]  terminal: a returned command with the result record
//                             (default 176 bytes)
// The reader answers the MAC commands (channel 5) with 90 00, the result
// command with four bytes before it. SmartIso, AddValue, EjectAddValueCard,
// StartOfBusinessDay and EndOfBusinessDay complete as their slot's script says.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Services/Inta/ICmdAddValue.h"
#include "Services/Inta/ICmdCreditCard.h"
#include "Services/Inta/ICmdReaderWriter.h"
#include "sim/drivers/core/CSimPeripheral.h"

class CSimReader : public CSimPeripheral, public ICmdReaderWriter {
public:
    using CSimPeripheral::CSimPeripheral;

    using Script = std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>>;
    // A medium's own answer to a card command: none when it does not know the
    // command, an empty answer when it does not answer at all.
    using Responder = std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>&)>;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

    // A medium that the device around the reader brings or takes away, without
    // a detection event of the reader's own; its script, then its responder,
    // answer card commands before the reader's "apdu" table.
    void SetMedium(bool present, Script script = {}, Responder responder = {});

    std::uint32_t ReadMfrcSerialNumber(std::uint32_t* serialNumber) override;
    std::uint32_t IsCardPresent(std::uint8_t* present) override;
    std::uint32_t StopDetection() override;
    std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t track) override;
    std::uint32_t WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) override;
    std::uint32_t StartSupervision() override;
    std::uint32_t StopSupervision() override;
    std::uint32_t SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                           std::uint16_t* answerLength, std::uint8_t* answer) override;
    std::uint32_t ForceCheckCard() override;
    std::uint32_t GetTirovandInformation(void* request, void* answer) override;
    std::uint32_t TirovandAddValue(void* request, void* answer) override;
    std::uint32_t TirovandSignOn(STirovandSignOnRequest* request, STirovandReply* answer) override;
    std::uint32_t TirovandCheckOut(STirovandCheckOutRequest* request, STirovandReply* answer) override;
    std::uint32_t ReCheckCard() override;
    std::uint32_t GetSamID() override;
    std::uint32_t GetFirmwareVersion() override;

private:
    std::vector<std::uint8_t> Answer(std::uint32_t channel, const std::vector<std::uint8_t>& command, bool& card);
    void CompleteBlock(std::uint32_t xfsCommand, const char* slot, std::uint32_t track);

    std::mutex m_lock;
    bool m_card = false;
    Script m_answers;
    Script m_mediumAnswers;
    Responder m_responder;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_blocks;
};

class CSimAddValue : public CSimPeripheral, public ICmdAddValue {
public:
    using CSimPeripheral::CSimPeripheral;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

    std::uint32_t AddValue(const AddValueRequest* request) override;
    std::uint32_t EjectAddValueCard() override;
    std::uint32_t ReadMfrcSerialNumber(std::uint32_t* serialNumber) override;
    std::uint32_t StartPollingAddValue() override;
    std::uint32_t StopPollingAddValue() override;
    std::uint32_t PrintReceiptLines(const std::vector<std::string>& lines) override;
    std::uint32_t PrinterTest(const std::vector<std::string>& lines) override;
    std::uint32_t SetReaderIdentity(const char* identity) override;
    std::uint32_t SetLoaderTestMode(std::uint8_t on) override;
    std::uint32_t SetDioTestOutput(std::uint8_t on) override;

private:
    std::mutex m_lock;
    std::vector<std::uint8_t> m_card;
};

class CSimCreditCard : public CSimPeripheral, public ICmdCreditCard {
public:
    using CSimPeripheral::CSimPeripheral;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

    std::uint32_t AbortTransaction() override;
    std::uint32_t PrintResult(std::uint8_t value1, std::uint16_t value2) override;
    std::uint32_t ReprintLastReceipt() override;
    std::uint32_t DisplayWindowCommand(std::uint8_t value) override;
    std::uint32_t EchoSignals(std::uint8_t value) override;
    std::uint32_t StartOfBusinessDay() override;
    std::uint32_t EndOfBusinessDay() override;

private:
    std::uint32_t BusinessDay(const char* slot);
};

#pragma once
// Model of the card receiver's mechanism; its built-in reader is the reader
// model at the next index. Control commands ("device <p> ..."):
//   card insert [hex]   a card is taken in: EXEC_CR_CARD_INSERTED, then the
//                       reader detects it (the reader's "card place")
//   card remove         the card is taken out: the reader loses it, then EXEC_CR_CARD_REMOVED
#include <cstdint>
#include <string>
#include <vector>

#include "Services/Inta/ICmdCardReceiver.h"
#include "sim/drivers/core/CSimPeripheral.h"

class CSimCardReceiver : public CSimPeripheral, public ICmdCardReceiver {
public:
    using CSimPeripheral::CSimPeripheral;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

    std::uint32_t AcceptReceiveCard() override;
    std::uint32_t DenyReceiveCard() override;
    std::uint32_t ReturnReceiverCard() override;
    std::uint32_t TrashReceiveCard() override;
    std::uint32_t ReInitCardReceiver() override;
    std::uint32_t ResetTrashAR() override;

private:
    // The built-in reader's control command, through the instance.
    std::string Reader(const std::string& words);
};

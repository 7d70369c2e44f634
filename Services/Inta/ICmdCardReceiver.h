#pragma once
// The card receiver's mechanism (ECMDTYPE_CARDRECEIVER): a slot that takes
// in a contactless card, hands it back or drops it into its trash bin. Its
// built-in reader is the library's ICmdReaderWriter. Every slot answers at
// once with a driver result; the library reports the card's insertion and
// removal as automatic events of EXEC_CR_CARD_INSERTED and EXEC_CR_CARD_REMOVED.
#include <cstdint>

#include "Services/Inta/ICmdPeripheral.h"

constexpr std::uint32_t EXEC_CR_CARD_INSERTED = 1801;
constexpr std::uint32_t EXEC_CR_CARD_REMOVED = 1802;

class ICmdCardReceiver : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t AcceptReceiveCard() = 0;
    virtual std::uint32_t DenyReceiveCard() = 0;
    virtual std::uint32_t ReturnReceiverCard() = 0;
    virtual std::uint32_t TrashReceiveCard() = 0;
    virtual std::uint32_t ReInitCardReceiver() = 0;
    // Resets the trash bin's card count.
    virtual std::uint32_t ResetTrashAR() = 0;
};

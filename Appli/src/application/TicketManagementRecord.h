#pragma once
// The 104-byte record of the ticket-management screen of machine type 2,
// built from the application's copy of the last card-information record.
#include <array>
#include <cstdint>

#include "mmi/MMIRecords.h"
#include "TicketProcessing/TpRecords.h"

// All zero unless the card was refused; the primary block is the one of the
// two whose 32-bit value at its offset 4 is greater (the first when equal).
TicketManagementRecord BuildTicketManagementRecord(bool cardRefused, const CardInformationRecord& card,
                                                   std::uint8_t analysisValue);

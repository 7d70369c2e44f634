#pragma once
// Builds the answers of the media operations from the context after the
// library has run.
#include <cstdint>
#include <vector>

#include "TicketProcessing/TpRecords.h"

struct TpgContext;

// A packed card date (day, month, year - 1980) with a packed card time
// (second as it stands, minute, hour) as local seconds, daylight saving not in force.
std::int32_t TpCardDateToTime(std::uint32_t packedDate, std::uint32_t packedTime = 0);

AnalysisRecord BuildAnalysisRecord(const TpgContext& context);
// `reader` chooses the issue and expiry sources: 15 the front reader's media, others the contactless card.
CardInformationRecord BuildCardRecord(const TpgContext& context, std::int32_t reader);
ContractRecord BuildContractRecord(const TpgContext& context, std::int32_t reader, std::uint32_t writeResult);
// The first SpecialTicketCount entries, texts copied out of the context.
std::vector<SpecialTicket> BuildSpecialTickets(const TpgContext& context);

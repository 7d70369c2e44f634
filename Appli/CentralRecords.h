#pragma once
// Records the mode manager hands to the central proxy: the parameter version
// entries, the software version entries and the status changes.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Appli/ModeContext.h"
#include "Central_Proxy/IModeCentralProxy.h"
#include "Data/LogEventRecords.h"

// Supervision tags of the status changes the mode manager sends.
enum EStatusTag : std::int32_t {
    STATUS_TAG_MODSTA = 3,
    STATUS_TAG_DOOR = 6,
    STATUS_TAG_PWRSTA = 10,
    STATUS_TAG_TIMDIS = 14,
    STATUS_TAG_ALABNA = 133,
};

// The operating status the central system reads as the tag MODSTA.
enum EModsta : std::int32_t {
    MODSTA_IN_SERVICE = 0,
    MODSTA_AGENT_MAINTENANCE = 1,  // agent session value 1 or 2
    MODSTA_CENTRAL_PENDING = 2,    // the central proxy's pending flag
    MODSTA_STATION_CLOSED = 3,
    MODSTA_CASH_HANDLING = 4,  // agent session value 3
    MODSTA_OTHER = 5,
    MODSTA_OUT_OF_ORDER = 6,
};

// Identifiers of the software version entries.
enum ESoftwareItem : std::uint16_t {
    SOFTWARE_MAIN_PROGRAM = 801,
    SOFTWARE_ADD_VALUE_LIBRARY = 802,
    SOFTWARE_RW_FIRMWARE = 803,
    SOFTWARE_COIN_MODULE = 804,
    SOFTWARE_BANKNOTE_RECYCLER = 805,
    SOFTWARE_BILL_DISPENSER = 806,
    SOFTWARE_CARD_MODULE = 807,
};

// One entry per record whose name is not empty, in record order.
std::vector<SVersionEntry> BuildVersionEntries(std::span<const SVersionRecord> records);

// Identifier, the field 1 and the text cut to 15 characters and a zero.
SSoftwareVersionEntry MakeSoftwareVersionEntry(std::uint16_t id, std::string_view text);
std::uint16_t SoftwareVersionId(const SSoftwareVersionEntry& entry);
std::string_view SoftwareVersionText(const SSoftwareVersionEntry& entry);

// A status change all zero but its index (the kind) and its value.
RStatusEvent MakeStatusRecord(std::int32_t kind, std::int32_t value);

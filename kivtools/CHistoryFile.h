#pragma once
// A history of records of one type, kept as a primary ring file and a mirror.
#include <cstdint>
#include <type_traits>

#include "kivtools/CHistoryFileBase.h"

template <typename TRecord, std::uint32_t RecordSize = sizeof(TRecord)>
class CHistoryFile : public CHistoryFileBase {
    static_assert(std::is_trivially_copyable_v<TRecord>, "records are stored as their bytes");
    static_assert(RecordSize <= sizeof(TRecord));

public:
    CHistoryFile() : CHistoryFileBase(RecordSize) {}

    bool Add(const TRecord& record) { return AddRecord(&record, RecordSize); }
    // Age 0 is the newest record.
    bool Get(TRecord& destination, std::uint32_t age) const { return GetRecord(&destination, RecordSize, age); }
};

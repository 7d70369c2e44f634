#pragma once
// The usage-data file of an add-value sale to a card of profile 6: one XDR
// file per sale, numbered by the counter file, written in the data folder,
// copied to the archive folder and moved to the upload folder.
#include <cstdint>
#include <functional>
#include <string>

#include "Services/Inta/ICmdAddValue.h"

// Results of UsageDataFile::Write.
enum EUsageDataResult : int {
    USAGE_DATA_OK = 0,
    USAGE_DATA_BAD_NUMBER = -1,    // file number below 1, or the counter could not be kept
    USAGE_DATA_FILE_TYPE = -2,     // encoding of the file data type
    USAGE_DATA_TIME = -3,          // encoding of the creation time
    USAGE_DATA_RECORD_COUNT = -4,  // encoding of the record count
    USAGE_DATA_RECORD = -5,        // encoding of the record or the signature
    USAGE_DATA_COPY_FAILED = -6,   // the data-folder file or its archive copy could not be written
    USAGE_DATA_MOVE_FAILED = -7,   // the move to the upload folder failed
};

// What goes into the file beside the card's report block.
struct UsageDataIdentity {
    std::uint32_t logicalId = 0;
    std::uint8_t stationId = 0;
    std::uint32_t now = 0;  // seconds since 1970
};

namespace usagedata {

inline constexpr std::int32_t kMaxFileNumber = 0xFFF;
inline constexpr const char* kCounterFile = "..\\Data\\logs\\ST_UD_Num";
inline constexpr const char* kDataFolder = "..\\Data\\STUD\\";
inline constexpr const char* kArchiveFolder = "..\\Data\\Log_archive\\STUD\\";
inline constexpr const char* kUploadFolder = "..\\Exchange\\STUDUpload\\";
inline constexpr int kAttempts = 7;

// "A%03X1D.%03X" of the logical identifier and the file number.
std::string FileName(std::uint32_t logicalId, std::int32_t fileNumber);

// Takes the next number from the counter file (missing or short: counts from 0;
// past 4095: 1) and keeps it there atomically. `kept` is false when it could not be written.
std::int32_t NextFileNumber(bool& kept);

// The encoded file: header, the type-42 record of the report block, zero signature.
// A result of EUsageDataResult (0 when encoded).
int Encode(const AddValueCardRecord& card, std::int32_t fileNumber, const UsageDataIdentity& identity,
           std::string& bytes);

}  // namespace usagedata

class UsageDataFile {
public:
    using TraceLine = std::function<void(int level, const std::string& text)>;

    explicit UsageDataFile(TraceLine trace) : m_trace(std::move(trace)) {}

    // Numbers, encodes, writes, archives and moves the file; `name` gets the short name
    // once numbered. A result of EUsageDataResult.
    [[nodiscard]] int Write(const AddValueCardRecord& card, const UsageDataIdentity& identity, std::string& name);

private:
    void Line(int level, const std::string& text) const;

    TraceLine m_trace;
};

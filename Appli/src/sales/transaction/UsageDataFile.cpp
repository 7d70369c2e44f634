/*
 * Turns one add-value card record into an XDR file and leaves it in the archive and upload
 * folders. A sale first takes a number from the persistent counter; it becomes both part of the
 * file name and the record number. The record is then encoded in memory, written to the data
 * folder, written again from the same bytes to the archive, and the data file is moved to the
 * upload folder. A failure at any stage stops the later ones, and a number once taken is not given
 * back.
 */
#include "Appli/src/sales/transaction/UsageDataFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Data/XdrBasicRecords.h"
#include "Data/XdrLogRecords.h"
#include "kivtools/CTrace.h"
#include "platform/AtomicFile.h"
#include "platform/PathMap.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEncodingBuffer = 204800;
constexpr std::uint8_t kUsageTransactionType = 42;
// The field at offset 113 of the report block: "01283910" as hexadecimal pairs, then zeros.
constexpr std::size_t kReplacedFieldOffset = 113;
constexpr std::uint8_t kReplacedField[11] = {0x01, 0x28, 0x39, 0x10};
// Encode overwrites this field by name; the two checks stop the build if the record layout moves
// or resizes it.
static_assert(offsetof(TxAddValueReport, Field10) == kReplacedFieldOffset);
static_assert(sizeof(TxAddValueReport::Field10) == sizeof kReplacedField);

// The folder of a mapped file path, created when missing; false when it cannot be.
bool EnsureFolder(const fs::path& file) {
    std::error_code error;
    // The return value is ignored because it is false for a folder that already exists; the
    // is_directory test below decides.
    fs::create_directories(file.parent_path(), error);
    return fs::is_directory(file.parent_path(), error);
}

// Runs `step` up to the attempts allowed; `error` gets errno of the last failure.
template <class Step>
bool Attempt(const Step& step, int& error) {
    // The tries follow each other without a pause. When the first one succeeds, `error` keeps the
    // value it had.
    for (int attempt = 0; attempt < usagedata::kAttempts; ++attempt) {
        if (step()) return true;
        error = errno;
    }
    return false;
}

}  // namespace

namespace usagedata {

std::string FileName(std::uint32_t logicalId, std::int32_t fileNumber) {
    char name[32];
    // The widths are minimums: identifier 0x12 and number 10 give "A0121D.00A". Even two
    // eight-digit values make only 20 characters, so the buffer suffices.
    std::snprintf(name, sizeof name, "A%03X1D.%03X", logicalId, static_cast<unsigned>(fileNumber));
    return name;
}

std::int32_t NextFileNumber(bool& kept) {
    const fs::path file = platform::MapPath(kCounterFile);
    kept = EnsureFolder(file);
    // Held over the read, the increment and the write, so that two holders of the lock cannot take
    // the same number.
    platform::FolderLock lock(file.parent_path());
    std::int32_t stored = 0;
    if (const std::optional<std::string> content = platform::ReadWholeFile(file);
        content && content->size() >= sizeof stored)
        std::memcpy(&stored, content->data(), sizeof stored);
    // Computed in 64 bits so that the largest stored value cannot overflow. A stored 4095 gives
    // 4096 and wraps to 1; a stored negative value can give a number below 1, which Write refuses.
    std::int64_t next = static_cast<std::int64_t>(stored) + 1;
    if (next > kMaxFileNumber) next = 1;
    const auto number = static_cast<std::int32_t>(next);
    const std::string bytes(reinterpret_cast<const char*>(&number), sizeof number);
    // Nothing is written when the folder is absent; the number is still returned, and `kept` tells
    // the caller not to use it.
    kept = kept && platform::WriteFileAtomically(file, bytes);
    return number;
}

int Encode(const AddValueCardRecord& card, std::int32_t fileNumber, const UsageDataIdentity& identity,
           std::string& bytes) {
    UdRecord record{};
    record.DataType = kDataTypeTransaction;
    record.Tx.RecordNumber = static_cast<std::uint32_t>(fileNumber);
    record.Tx.DateTime = identity.now;
    record.Tx.LogicalId = identity.logicalId;
    record.Tx.StationId = identity.stationId;
    record.Tx.Body.TransactionType = kUsageTransactionType;
    std::memcpy(&record.Tx.Body.AddValueReport, card.reportBlock, sizeof card.reportBlock);
    // Must follow the copy of the whole report block, which would otherwise put the card's own
    // bytes back in this field.
    std::memcpy(record.Tx.Body.AddValueReport.Field10, kReplacedField, sizeof kReplacedField);
    Signature signature{};

    std::vector<char> buffer(kEncodingBuffer, 0);
    XDR xdrs{};
    // The buffer has a fixed capacity: an encoding call that would run past its end returns false
    // and ends as an error result.
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    std::uint32_t fileDataType = 1;
    std::uint32_t time = identity.now;
    std::uint32_t count = 1;
    int result = USAGE_DATA_OK;
    // The order of the calls is the order of the fields in the file. The chain stops at the first
    // failure, which selects the result.
    if (!xdr_u_int(&xdrs, &fileDataType))
        result = USAGE_DATA_FILE_TYPE;
    else if (!xdr_u_int(&xdrs, &time))
        result = USAGE_DATA_TIME;
    else if (!xdr_u_int(&xdrs, &count))
        result = USAGE_DATA_RECORD_COUNT;
    else if (!xdr_UdRecord(&xdrs, &record) || !xdr_Signature(&xdrs, &signature))
        result = USAGE_DATA_RECORD;
    // Only the encoded length is kept, not the whole buffer. The position must be read before the
    // stream is destroyed, and `bytes` stays untouched on failure.
    if (result == USAGE_DATA_OK) bytes.assign(buffer.data(), xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return result;
}

}  // namespace usagedata

void UsageDataFile::Line(int level, const std::string& text) const {
    // An empty function is accepted; the lines are then dropped.
    if (m_trace) m_trace(level, text);
}

int UsageDataFile::Write(const AddValueCardRecord& card, const UsageDataIdentity& identity, std::string& name) {
    bool kept = false;
    const std::int32_t number = usagedata::NextFileNumber(kept);
    Line(CTrace::kDebug, AutomatonText("XDR_UD_WriteFile - udFileNum[%d]", number));
    // A number that could not be kept would be handed out again and overwrite this file.
    if (number < 1 || !kept) return USAGE_DATA_BAD_NUMBER;

    name = usagedata::FileName(identity.logicalId, number);
    const std::string data = std::string(usagedata::kDataFolder) + name;
    const std::string archive = std::string(usagedata::kArchiveFolder) + name;
    const std::string upload = std::string(usagedata::kUploadFolder) + name;
    Line(CTrace::kDebug, AutomatonText("XDR_UD_WriteFile - ST card UD file: %s", data.c_str()));

    std::string bytes;
    // Encoding comes before the first access to the three folders, so a failure here leaves no
    // file behind, only a used number.
    if (const int encoded = usagedata::Encode(card, number, identity, bytes); encoded != USAGE_DATA_OK) return encoded;

    const fs::path dataPath = platform::MapPath(data);
    if (!EnsureFolder(dataPath) || !platform::WriteFileAtomically(dataPath, bytes)) {
        Line(CTrace::kError, AutomatonText("XDR_UD_WriteFile - Write Failed Error Code[%d]", errno));
        return USAGE_DATA_COPY_FAILED;
    }
    Line(CTrace::kDebug, AutomatonText("XDR_UD_WriteFile - Copy from %s to %s", data.c_str(), archive.c_str()));
    Line(CTrace::kDebug, AutomatonText("XDR_UD_WriteFile - Move from %s to %s", data.c_str(), upload.c_str()));

    const fs::path archivePath = platform::MapPath(archive);
    int error = 0;
    // Written from the bytes in memory, not read back from the data file. If all seven attempts
    // fail, the data file stays where it is and nothing reaches the upload folder.
    if (!Attempt([&] { return EnsureFolder(archivePath) && platform::WriteFileAtomically(archivePath, bytes); },
                 error)) {
        Line(CTrace::kError, AutomatonText("XDR_UD_WriteFile - CopyFile Failed Error Code[%d]", error));
        return USAGE_DATA_COPY_FAILED;
    }
    const fs::path uploadPath = platform::MapPath(upload);
    // The move comes last, so a file appears in the upload folder only once its archive copy
    // exists.
    if (!Attempt([&] { return EnsureFolder(uploadPath) && platform::MoveFileReplacing(dataPath, uploadPath); },
                 error)) {
        Line(CTrace::kError, AutomatonText("XDR_UD_WriteFile - MoveFileEx Failed Error Code[%d]", error));
        return USAGE_DATA_MOVE_FAILED;
    }
    return USAGE_DATA_OK;
}

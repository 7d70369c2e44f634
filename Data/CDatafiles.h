#pragma once
// One open log file of the central system (transactions, audit registers or
// events): an XDR image of a 16-byte header and the records, filled under its
// final name with the extension ".tmp", locked while open, and on close
// completed with a zero word and a 16-byte signature block, signed, and
// copied to its final name.
#include "kivtools/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTrace;
class IFileSigner;
struct DisFileHeader;
struct SDisRecord;

class CDatafiles {
public:
    // Source of the station identifier written into the header (low byte used).
    using StationIdSource = std::function<std::uint32_t()>;

    static constexpr std::size_t kBufferSize = 200000;
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kTrailerSize = 20;  // zero word and signature block

    // Result codes.
    static constexpr int kCreated = 1;
    static constexpr int kBadType = 2;
    static constexpr int kNotCompleted = 3;
    static constexpr int kNotCreated = 5;
    static constexpr int kNotOpened = 6;
    static constexpr int kShortWrite = 7;
    static constexpr int kCopyFailed = 9;
    static constexpr int kNotDeleted = 10;
    static constexpr int kNotRenamed = 11;

    // status: 0 existing ".tmp" file reopened, the creation's result when a
    // file was created (1 on success), 2 for a type index other than 0, 1, 2.
    // Without a signer a closed file is delivered unsigned.
    CDatafiles(std::string_view finalPath, int typeIndex, bool create, std::uint32_t& status,
               IFileSigner* signer = nullptr, StationIdSource stationId = {});
    ~CDatafiles();
    CDatafiles(const CDatafiles&) = delete;
    CDatafiles& operator=(const CDatafiles&) = delete;

    // 0 no encoder or not encoded, 1 appended after a re-creation, 2 bad type,
    // 6 file not opened, 7 short write; otherwise the creation's result.
    int AddRecord(int typeIndex, SDisRecord* record, std::uint32_t size, std::uint32_t& recordCount);
    int GetNumberRecords(std::uint32_t& count) const;
    int IncRecordCount();
    int CreateNewDataFile();
    // Non-zero when the header was rewritten and the trailer appended.
    int CloseCurrentDataFile();
    // 1 done, 3 not completed, 9 copy failed, or the re-creation's 2 or 5.
    int CloseFile(std::string_view finalPath, int closeReason);
    int DeleteCurrentFile();
    int RenameCurrentDataFile(std::string_view newFinalPath);
    // The Windows path of the open ".tmp" file.
    const std::string& GetFileName() const { return m_path; }
    bool IsOpen() const { return static_cast<bool>(m_file); }

private:
    struct Coder;

    bool OpenAndLock();
    void UnlockAndClose();
    std::uint8_t StationId() const;
    bool ReadHeader(DisFileHeader& header);
    bool WriteHeader(DisFileHeader& header);
    // Counts the whole records of a reopened file, cuts what follows them and
    // puts that count into the header.
    void RecoverRecords();
    // Moves a completed file whose copy failed out of the way of new records.
    bool SetAsideCompleted(const std::string& finalPath);
    bool RetryPending();
    // Moves a reopened file that is not a data file of this type out of the way, records and all.
    void SetAsideDamaged();

    std::uint32_t m_recordCount = 0;
    int m_typeIndex = 0;
    std::uint32_t m_dataType = 0;
    UniqueFd m_file;
    std::string m_traceId;
    std::string m_path;
    std::unique_ptr<CTrace> m_trace;
    std::vector<unsigned char> m_buffer;
    std::unique_ptr<Coder> m_coder;
    IFileSigner* m_signer = nullptr;
    StationIdSource m_stationId;
    // A completed file whose copy failed: where it waits, and its final path.
    std::string m_pendingPath;
    std::string m_pendingFinal;
    // The ".tmp" file holds a trailer and takes no more records.
    bool m_completed = false;
};

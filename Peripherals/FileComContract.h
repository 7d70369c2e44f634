#pragma once
// What the file-transfer component's callers and result events rely on: the
// request commands, the result record and the result statuses.
#include <cstddef>
#include <cstdint>

// Request commands; a result event's user type is the command of its request.
enum EFtpCommand : std::int32_t {
    FTP_PUT = 0,
    FTP_GET = 1,
    FTP_DIR = 2,
    FTP_NONE = 3,
};

// The data entry of a result event that holds the SFileComResult.
inline constexpr std::uint16_t kFileComResultTag = 1;

// Result statuses besides 0 (success) and the WinINet error codes of a failed step.
inline constexpr std::int16_t kFileComFailed = 5;         // an immediate failure; a listing that ended on an error
inline constexpr std::int16_t kFileComNoConnection = 40;  // the connection attempts are used up
inline constexpr std::int32_t kFileComBadArgument = 2;    // Put, Get, Dir: missing, empty or unsafe path

// WinINet error codes that the statuses carry.
enum EFileComError : std::int32_t {
    FILECOM_NO_MORE_FILES = 18,
    FILECOM_ERR_TIMEOUT = 12002,
    FILECOM_ERR_EXTENDED = 12003,
    FILECOM_ERR_INTERNAL = 12004,
    FILECOM_ERR_NAME_NOT_RESOLVED = 12007,
    FILECOM_ERR_INCORRECT_USER_NAME = 12013,
    FILECOM_ERR_INCORRECT_PASSWORD = 12014,
    FILECOM_ERR_LOGIN_FAILURE = 12015,
    FILECOM_ERR_OPERATION_CANCELLED = 12017,
    FILECOM_ERR_CANNOT_CONNECT = 12029,
    FILECOM_ERR_FTP_DROPPED = 12111,
};

inline constexpr std::size_t kFileComPathChars = 260;
inline constexpr std::size_t kFileComMaxNames = 50;

#pragma pack(push, 1)
struct SFileComResult {
    std::int32_t reserved = 0;
    char16_t LocalPath[kFileComPathChars] = {};
    char16_t RemotePath[kFileComPathChars] = {};
    char16_t LocalFolder[kFileComPathChars] = {};
    char16_t RemoteFolder[kFileComPathChars] = {};
    std::int32_t FileCount = 0;
    char16_t FileNames[kFileComMaxNames][kFileComPathChars] = {};
};
#pragma pack(pop)
static_assert(sizeof(SFileComResult) == 28088);
static_assert(offsetof(SFileComResult, RemotePath) == 524);
static_assert(offsetof(SFileComResult, RemoteFolder) == 1564);
static_assert(offsetof(SFileComResult, FileCount) == 2084);
static_assert(offsetof(SFileComResult, FileNames) == 2088);

// The 8-byte completion of an asynchronous step, entry 1 of the component's own STATUS_EVENT 2.
struct SFileComAsyncResult {
    std::int32_t result = 0;  // non-zero when the step succeeded
    std::int32_t error = 0;   // the WinINet error code, 0 on success
};
static_assert(sizeof(SFileComAsyncResult) == 8);

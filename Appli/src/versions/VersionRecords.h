#pragma once
// The version manager's records: the descriptor of one catalogue file, the
// work-list record of a file being fetched or checked, and the incoming
// catalogue that the catalogue reader fills.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kVersionFileTypes = 44;
inline constexpr int VERSION_ACTIVE = 0;
inline constexpr int VERSION_FUTURE = 1;
inline constexpr std::size_t kVersionPathChars = 260;
inline constexpr std::int32_t kVersionNoDate = 2147483647;
inline constexpr std::size_t kProgramCheckAreaBytes = 608;

// File types the version manager handles by number.
inline constexpr std::int32_t kFileTypeProgramList = 6;
inline constexpr std::int32_t kFileTypeBlackList = 10;
inline constexpr std::int32_t kFileTypeCatalogue = 20;

enum EVersionCategory : std::int32_t {
    kCategoryNone = -1,
    kCategoryProgramList = 1,
    kCategoryParameter = 2,
    kCategoryCatalogue = 3,
    kCategoryProgramFile = 4,
};

// Results of the version manager and its catalogue reader.
enum EVersionResult : int {
    kVersionOk = 0,
    kVersionNotExpected = 2,
    kVersionRefused = 3,
    kVersionFailed = 5,
    kVersionNoMemory = 12,
    kVersionFileMissing = 16,
    kVersionWrongInterface = 19,
    kVersionUnreadable = 23,
    kVersionFileAbsent = 25,
    kVersionSignatureRefused = 26,
    kVersionContentRefused = 28,
    kVersionTimeout = 56,
    kVersionLinkLost = 70,
};

struct EodDescriptor {
    std::int32_t fileType = -1;
    std::int32_t category = -1;
    std::int32_t version = -1;
    std::int32_t m_componentApplicationDate = kVersionNoDate;
    char16_t name[kVersionPathChars] = {};
    char16_t location[kVersionPathChars] = {};
    std::uint8_t activated = 0;

    bool HoldsVersion() const { return version != -1; }
    // Equal when type, category, version and name agree; date, location and flag do not count.
    bool SameFile(const EodDescriptor& other) const;
    std::u16string Name() const { return name; }
    std::u16string Location() const { return location; }
    void SetName(std::u16string_view text);
    void SetLocation(std::u16string_view text);
};

struct PendingFile {
    EodDescriptor descriptor;
    std::int32_t isFuture = -1;
    char16_t localFolder[kVersionPathChars] = {};
    std::int32_t retriesLeft = 2;
    std::int32_t m_errorCode = kVersionFileAbsent;
    std::uint8_t signature[16] = {};

    void SetLocalFolder(std::u16string_view text);
};

// The persistent catalogue state (context "Version" "01.01").
struct SVersionContext {
    EodDescriptor catalogue;
    EodDescriptor m_EODDescriptor[kVersionFileTypes][2];
    EodDescriptor backupSoftware;
};

// The download times (context "VersionTime" "01.00"): the 88 descriptors, then the backup.
struct SVersionTimeContext {
    std::int32_t m_EODDescriptor[kVersionFileTypes][2];
    std::int32_t backupSoftware;
};
// Natural alignment: the descriptor ends in three bytes of padding.
static_assert(sizeof(EodDescriptor) == 1060);
static_assert(sizeof(PendingFile) == 1608);
static_assert(sizeof(SVersionContext) == 90 * sizeof(EodDescriptor));
static_assert(sizeof(SVersionTimeContext) == 89 * 4);

// Copies `text` into a fixed wide field, cut to leave the terminator.
void CopyWide(char16_t (&field)[kVersionPathChars], std::u16string_view text);

// The catalogue being read, not persisted.
struct SIncomingCatalogue {
    EodDescriptor catalogue;
    EodDescriptor table[kVersionFileTypes][2];
    std::int32_t downloadTimes[kVersionFileTypes][2] = {};
    // The file last loaded by the reader (type, category, version).
    EodDescriptor lastLoaded;
    std::vector<PendingFile> workList;
    std::uint8_t programCheckArea[kProgramCheckAreaBytes] = {};

    // Resets the catalogue descriptor and every current and future descriptor.
    void ResetTable();
};

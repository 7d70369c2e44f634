#pragma once
// Two ring files of one record size, a primary and a mirror in another
// folder, kept equal: opened together, the broken or older one repaired from
// the other, every record written into both, read from the primary first.
#include <cstdint>
#include <string>
#include <string_view>

#include "kivtools/CCircularBuffer.h"

class CHistoryFileBase {
public:
    explicit CHistoryFileBase(std::uint32_t recordSize);
    CHistoryFileBase(const CHistoryFileBase&) = delete;
    CHistoryFileBase& operator=(const CHistoryFileBase&) = delete;

    // An empty folder keeps the current one (defaults "..\Data\Context" and "D:\KIV\Data").
    void SetFolders(std::string_view primaryFolder, std::string_view mirrorFolder);

    // Files "<folder>\<fileBaseName>.bin"; true when either ring is open at the end.
    bool Open(std::string_view name, std::string_view fileBaseName, std::uint32_t capacity, bool recreate);
    // True when either ring was resized.
    bool Resize(std::uint32_t capacity);
    // The larger of the two counts.
    std::uint32_t GetCount() const;

    const CCircularBuffer& Primary() const { return m_primary; }
    const CCircularBuffer& Mirror() const { return m_mirror; }

protected:
    bool AddRecord(const void* record, std::uint32_t size);
    bool GetRecord(void* destination, std::uint32_t size, std::uint32_t age) const;

private:
    std::string PathIn(const std::string& folder, std::string_view fileBaseName) const;

    CCircularBuffer m_primary;
    CCircularBuffer m_mirror;
    std::string m_primaryFolder = "..\\Data\\Context";
    std::string m_mirrorFolder = "D:\\KIV\\Data";
    std::string m_extension = ".bin";
};

#pragma once
// The trace of one component text's driver events: "D:\KIV\log\EventFwd<name>.txt",
// a header line, then one time-stamped line per event; past 20000 lines the
// file takes a time-stamped name and a new one starts. A file that cannot be
// created is skipped; the next line tries again. Not thread-safe.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"

class CEventFwdFile {
public:
    static constexpr std::uint32_t kMaxLines = 20000;
    static constexpr std::size_t kMaxLine = 511;
    static constexpr std::size_t kMaxName = 64;

    // `componentText` as the driver gave it; the file name keeps its
    // letters, digits, '_' and '-', at most 64.
    explicit CEventFwdFile(std::string_view componentText);

    void Write(std::string_view text, const platform::SystemTime& localTime);

    // "EventFwd<name>.txt" of a component text, and its rolled-over form.
    static std::string FileName(std::string_view componentText);
    static std::string RolledFileName(std::string_view componentText, const platform::SystemTime& localTime);
    static std::string SafeName(std::string_view componentText);

    std::uint32_t LineCount() const { return m_lineCount; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void StartFile(const std::string& line, const platform::SystemTime& localTime);
    void MoveAside(const platform::SystemTime& localTime) const;

    const std::string m_componentText;
    const std::string m_name;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::uint32_t m_lineCount = 0;
};

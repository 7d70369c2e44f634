#pragma once
// The core's trace file: cyclic (a fixed number of files used in turn) or
// daily (a folder per day). Paths are full paths; the working folder is never
// changed, and symbolic links are never followed when folders are cleaned.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

class TpTraceFile {
public:
    static constexpr unsigned kCyclic = 1;
    static constexpr unsigned kDaily = 2;
    static constexpr unsigned kHeaderOn = 4;
    static constexpr unsigned kConsoleOn = 8;
    static constexpr unsigned kFurtherOn = 16;

    TpTraceFile() = default;
    ~TpTraceFile();
    TpTraceFile(const TpTraceFile&) = delete;
    TpTraceFile& operator=(const TpTraceFile&) = delete;

    // `folder` is a path of the programs (mapped); `now` in seconds since 1970
    // names the daily folder. 255 on success, 0 otherwise.
    std::uint8_t Open(const char* folder, const char* name, unsigned flags, std::uint32_t size,
                      std::uint32_t countOrLife, std::int64_t now);
    void Write(const char* file, int line, const char* message);
    void Close();
    // Sends the trace for a while to `name` in the same folder and with the same
    // extension, emptied, with the console echo on and 2000000 bytes at most
    // (no roll-over); Restore puts the file, size and echo back. A file that
    // cannot be opened restores at once.
    void Redirect(const char* name);
    void Restore();
    bool IsRedirected() const { return m_saved.active; }

    bool IsOpen() const { return m_initialised; }
    const std::filesystem::path& Path() const { return m_path; }

    struct Switch {
        std::uint8_t value;
        std::uint8_t saved;
        void On() { saved = value, value = 255; }
        void Off() { saved = value, value = 0; }
        void Restore() { value = saved; }
    };
    Switch header{0, 0};
    Switch console{0, 0};
    Switch fileOutput{255, 255};

    // Path texts, at most kStackDepth.
    static constexpr unsigned kStackDepth = 9;
    std::uint8_t PushDirectory(const std::string& path);
    std::uint8_t PopDirectory(std::string& path);

private:
    void Reset();
    std::filesystem::path FilePath(unsigned number) const;
    void RollOver();

    bool m_initialised = false;
    std::FILE* m_file = nullptr;
    unsigned m_fileCount = 0;
    unsigned m_mode = 0;
    std::uint32_t m_files = 0;
    std::uint32_t m_maxSize = 1048576;
    std::filesystem::path m_folder;
    std::string m_dateFolder;
    std::string m_name;
    std::filesystem::path m_path;
    std::vector<std::string> m_stack;
    struct Saved {
        bool active = false;
        std::FILE* file = nullptr;
        std::uint32_t maxSize = 0;
        std::uint8_t console = 0;
    } m_saved;
};

// Daily folders: "Www Mmm dd yyyy", the ctime form of a day.
std::string SIM_DailyFolderName(std::int64_t seconds);
// 255 when the daily folder `name` is at least `days` old at `now`, else 0.
std::uint8_t SIM_IsDirectoryOlderThan(const char* name, unsigned days, std::int64_t now);
// 255 when the file, or the folder with all it holds, is gone; links are removed, not followed.
std::uint8_t SIM_DeleteTree(const std::filesystem::path& path);
// Deletes the daily folders of `folder` (names without an extension) at least `days` old.
std::uint8_t SIM_DeleteDirectoriesOlderThan(const std::filesystem::path& folder, unsigned days, std::int64_t now);

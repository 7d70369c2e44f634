#pragma once
// A private installation root for one benchmark run: <root>/bin exists and
// KIV_ROOT points at it; the folder is removed at the end.
#include <cstdlib>
#include <filesystem>
#include <string>

class BenchRoot {
public:
    explicit BenchRoot(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string templ = (parent / "kivbench-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        m_path = templ;
        std::filesystem::create_directories(m_path / "bin");
        setenv("KIV_ROOT", m_path.c_str(), 1);
    }
    ~BenchRoot() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(m_path, ec);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

#pragma once
// Test helpers: a private installation root per test, and waiting on a condition.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// Creates a fresh temporary folder, points KIV_ROOT at it and makes
// <root>/bin the working folder (so "..\Data\..." lands in <root>/Data).
// Removes the folder and restores the working folder on destruction.
class TestRoot {
public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::filesystem::path& Path() const { return m_root; }
    std::filesystem::path Bin() const { return m_root / "bin"; }

    // Writes `content` to root-relative `relative`, creating folders.
    std::filesystem::path WriteFile(const std::filesystem::path& relative, const std::string& content) const;
    std::string ReadFile(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_previousCwd;
};

// Polls `condition` until it holds or `timeout` passes; returns its last value.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testsupport

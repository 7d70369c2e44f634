/*
 * Gives a test its own folder tree and moves the process into it, then undoes this on destruction.
 * The working folder and KIV_ROOT belong to the whole process, so the lifetimes of two TestRoot
 * objects must not overlap.
 */
#include "tests/support/TestRoot.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// A sanitizer build runs several times slower: its waits get as many times more time.
#ifndef KIV_TEST_WAIT_SCALE
#define KIV_TEST_WAIT_SCALE 1
#endif

namespace testsupport {

namespace fs = std::filesystem;

TestRoot::TestRoot() {
    std::string templ = (fs::temp_directory_path() / "kivtest-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    m_root = templ;
    fs::create_directories(m_root / "bin");
    fs::create_directories(m_root / "Data" / "Parameters");
    m_previousCwd = fs::current_path();
    fs::current_path(m_root / "bin");
    setenv("KIV_ROOT", m_root.c_str(), 1);
}

TestRoot::~TestRoot() {
    std::error_code ec;
    // Leaves the folder before removing it; the error_code forms keep a failure here from throwing
    // out of the destructor.
    fs::current_path(m_previousCwd, ec);
    unsetenv("KIV_ROOT");
    fs::remove_all(m_root, ec);
}

fs::path TestRoot::WriteFile(const fs::path& relative, const std::string& content) const {
    const fs::path full = m_root / relative;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string TestRoot::ReadFile(const fs::path& relative) const {
    std::ifstream in(m_root / relative, std::ios::binary);
    std::ostringstream out;
    // A missing file reads as an empty string.
    out << in.rdbuf();
    return out.str();
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout * KIV_TEST_WAIT_SCALE;
    while (!condition()) {
        // Checks once more at the deadline, so a condition that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testsupport

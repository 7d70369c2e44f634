#pragma once
// A relative --benchmark_out file made absolute against the folder the program
// started in: call it first in main, before anything changes the working folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline void AnchorBenchmarkOut(int argc, char** argv) {
    static std::vector<std::string> anchored;
    anchored.reserve(static_cast<std::size_t>(argc));  // argv keeps pointers into these strings
    constexpr std::string_view kFlag = "--benchmark_out=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kFlag.size()) != kFlag) continue;
        const std::filesystem::path path(arg.substr(kFlag.size()));
        if (path.empty() || path.is_absolute()) continue;
        anchored.push_back(std::string(kFlag) + (std::filesystem::current_path() / path).string());
        argv[i] = anchored.back().data();
    }
}

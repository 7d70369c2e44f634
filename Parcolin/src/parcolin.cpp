// The log-archiving tool's program entry. It runs until its process is ended.
#include "Parcolin/CLogArchiver.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// PARCOLIN_CYCLE_MS shortens the cycle for tests; the default otherwise.
std::chrono::milliseconds CycleFromEnvironment() {
    const char* text = std::getenv("PARCOLIN_CYCLE_MS");
    if (!text) return CLogArchiver::kDefaultCycle;
    const std::string_view value(text);
    long ms = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (error != std::errc{} || end != value.data() + value.size() || ms <= 0) return CLogArchiver::kDefaultCycle;
    return std::chrono::milliseconds(ms);
}

}  // namespace

int main() {
    auto archiver = std::make_unique<CLogArchiver>(CycleFromEnvironment());
    archiver->Run();
    return 0;
}

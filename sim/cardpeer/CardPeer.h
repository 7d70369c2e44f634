#pragma once
// A card device scripted by a test: the device end of a pty that sends and
// expects the card link's bytes one step at a time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/serial/PtyEndpoint.h"

namespace sim {

class CardPeer {
public:
    static constexpr std::uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, DLE = 0x10, NAK = 0x15, ETB = 0x17;

    // Links <root>/Run/COM<n> to the peer's pty; nothing when it cannot.
    static std::unique_ptr<CardPeer> Create(const std::filesystem::path& root, int comNumber);

    // STX, block character, data, end character, BCC (XOR from the block
    // character through the end); `badBcc` flips the check.
    static std::vector<std::uint8_t> Block(char blockCharacter, const std::string& data, std::uint8_t end = ETX,
                                           bool badBcc = false);

    void Send(const std::vector<std::uint8_t>& bytes);
    // True when the next bytes are `bytes`, each within `timeout`.
    bool Expect(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // A whole block from the link (STX through its BCC), or nothing in time.
    std::optional<std::vector<std::uint8_t>> ReadBlock(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when nothing comes for `quiet`.
    bool Silent(std::chrono::milliseconds quiet);
    // What came and did not match the last Expect.
    const std::vector<std::uint8_t>& Got() const { return m_got; }

private:
    explicit CardPeer(std::unique_ptr<PtyEndpoint> endpoint) : m_endpoint(std::move(endpoint)) {}

    std::unique_ptr<PtyEndpoint> m_endpoint;
    std::vector<std::uint8_t> m_got;
};

}  // namespace sim

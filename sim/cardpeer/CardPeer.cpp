/*
 * Plays the device end of the card link for a test: it builds framed blocks, writes raw bytes to
 * the pty endpoint, and reads them back one step at a time. Nothing is answered by itself, so the
 * test sets the order of sends and reads. Each read consumes what it takes from the endpoint.
 */
#include "sim/cardpeer/CardPeer.h"

namespace sim {

namespace {

// Blocks pass 1 as `from`, which leaves STX out of the check: 'A', '1', ETX gives 0x41 ^ 0x31 ^
// 0x03 = 0x73.
std::uint8_t Bcc(const std::vector<std::uint8_t>& block, std::size_t from) {
    std::uint8_t check = 0;
    for (std::size_t i = from; i < block.size(); ++i) check = static_cast<std::uint8_t>(check ^ block[i]);
    return check;
}

}  // namespace

std::unique_ptr<CardPeer> CardPeer::Create(const std::filesystem::path& root, int comNumber) {
    auto endpoint = PtyEndpoint::Create(root, comNumber);
    if (!endpoint) return nullptr;
    return std::unique_ptr<CardPeer>(new CardPeer(std::move(endpoint)));
}

std::vector<std::uint8_t> CardPeer::Block(char blockCharacter, const std::string& data, std::uint8_t end, bool badBcc) {
    std::vector<std::uint8_t> block;
    block.reserve(data.size() + 4);
    block.push_back(STX);
    block.push_back(static_cast<std::uint8_t>(blockCharacter));
    for (char c : data) block.push_back(static_cast<std::uint8_t>(c));
    block.push_back(end);
    std::uint8_t check = Bcc(block, 1);
    if (badBcc) check ^= 0x5A;
    block.push_back(check);
    return block;
}

void CardPeer::Send(const std::vector<std::uint8_t>& bytes) { m_endpoint->Write(bytes); }

bool CardPeer::Expect(const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds timeout) {
    m_got = m_endpoint->Read(bytes.size(), timeout);
    return m_got == bytes;
}

std::optional<std::vector<std::uint8_t>> CardPeer::ReadBlock(std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> block;
    while (true) {
        const auto b = m_endpoint->ReadByte(timeout);
        if (!b) return std::nullopt;
        block.push_back(*b);
        if (block.front() != STX) return block;  // not a block: the caller looks at it
        // The size test keeps the block character from being taken for an end, while a block with
        // no data still ends at its third byte.
        if (block.size() > 2 && (*b == ETX || *b == ETB)) break;
        if (block.size() > 300) return std::nullopt;
    }
    // Read apart from the loop because the check can itself equal ETX or ETB. It is handed on
    // unverified.
    const auto bcc = m_endpoint->ReadByte(timeout);
    if (!bcc) return std::nullopt;
    block.push_back(*bcc);
    return block;
}

// A byte that breaks the silence is consumed and not kept.
bool CardPeer::Silent(std::chrono::milliseconds quiet) { return !m_endpoint->ReadByte(quiet).has_value(); }

}  // namespace sim

#pragma once
// The token under a token dispenser's reader: an Ultralight chip of 16 pages
// of 4 bytes that answers the page read and write commands
//   read:  90 02 01 02 <count> <page>...           each page gives 16 bytes (4 pages from it)
//   write: 90 02 01 03 <5 x count> (<page> <4 bytes>)...
// with 90 00 after the data. A tear armed with Tear(n) lets the next writes
// reach n more pages; then the token is pulled away: that write, and every
// write until the token is read again, gets no answer. Tokens made with one
// shared tear take it whichever of them the next writes reach.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A tear armed for the next writes: pages still to reach.
struct CSimTear {
    std::mutex lock;
    std::optional<unsigned> pages;
};

class CSimToken {
public:
    explicit CSimToken(std::shared_ptr<CSimTear> tear = std::make_shared<CSimTear>()) : m_tear(std::move(tear)) {}

    static constexpr unsigned kPages = 16;
    static constexpr unsigned kPageBytes = 4;
    using Pages = std::array<std::uint8_t, kPages * kPageBytes>;

    // 64 bytes as hex (blanks allowed); false (nothing changed) for anything else.
    bool SetPages(const std::string& hex);
    void SetPages(const Pages& pages);
    Pages GetPages() const;
    // The pages as hex, 8 digits a page, blank between pages.
    std::string PagesText() const;
    void Tear(unsigned pagesBeforeTear);

    // The answer to a card command: none for a command that is not a page read
    // or write; an empty answer when the token stops answering (torn write).
    std::optional<std::vector<std::uint8_t>> Answer(const std::vector<std::uint8_t>& command);

private:
    mutable std::mutex m_lock;
    Pages m_pages{};
    std::shared_ptr<CSimTear> m_tear;
    bool m_away = false;  // torn: writes unanswered until the next read
};

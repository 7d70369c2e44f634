#include "sim/drivers/core/CSimToken.h"

#include <algorithm>
#include <stdexcept>

#include "sim/drivers/core/SimHex.h"

namespace {

constexpr std::uint8_t kHeader[] = {0x90, 0x02, 0x01};
constexpr std::uint8_t kRead = 0x02;
constexpr std::uint8_t kWrite = 0x03;
constexpr unsigned kReadPages = 4;  // one read page gives four pages
const std::vector<std::uint8_t> kDone{0x90, 0x00};
const std::vector<std::uint8_t> kWrongLength{0x67, 0x00};
const std::vector<std::uint8_t> kBadPage{0x6A, 0x82};

bool HasHeader(const std::vector<std::uint8_t>& command) {
    return command.size() >= 5 && command[0] == kHeader[0] && command[1] == kHeader[1] && command[2] == kHeader[2];
}

}  // namespace

bool CSimToken::SetPages(const std::string& hex) {
    std::string digits;
    for (const char c : hex)
        if (c != ' ') digits += c;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = simhex::Bytes(digits);
    } catch (const std::exception&) {
        return false;
    }
    if (bytes.size() != std::tuple_size_v<Pages>) return false;
    Pages pages{};
    std::copy(bytes.begin(), bytes.end(), pages.begin());
    SetPages(pages);
    return true;
}

void CSimToken::SetPages(const Pages& pages) {
    std::lock_guard guard(m_lock);
    m_pages = pages;
}

CSimToken::Pages CSimToken::GetPages() const {
    std::lock_guard guard(m_lock);
    return m_pages;
}

std::string CSimToken::PagesText() const {
    const Pages pages = GetPages();
    std::string text;
    for (unsigned page = 0; page < kPages; ++page) {
        if (page != 0) text += ' ';
        text += simhex::Text(pages.data() + kPageBytes * page, kPageBytes);
    }
    return text;
}

void CSimToken::Tear(unsigned pagesBeforeTear) {
    std::lock_guard guard(m_tear->lock);
    m_tear->pages = pagesBeforeTear;
}

std::optional<std::vector<std::uint8_t>> CSimToken::Answer(const std::vector<std::uint8_t>& command) {
    if (!HasHeader(command) || (command[3] != kRead && command[3] != kWrite)) return std::nullopt;
    std::lock_guard guard(m_lock);
    const unsigned count = command[4];
    if (command[3] == kRead) {
        if (command.size() != 5u + count) return kWrongLength;
        m_away = false;
        std::vector<std::uint8_t> answer;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned first = command[5 + i];
            if (first >= kPages) return kBadPage;
            // As the chip does, a read past the last page wraps to page 0.
            for (unsigned p = 0; p < kReadPages; ++p) {
                const unsigned page = (first + p) % kPages;
                answer.insert(answer.end(), m_pages.begin() + kPageBytes * page,
                              m_pages.begin() + kPageBytes * (page + 1));
            }
        }
        answer.insert(answer.end(), kDone.begin(), kDone.end());
        return answer;
    }
    if (count % 5 != 0 || command.size() != 5u + count) return kWrongLength;
    for (unsigned at = 5; at < command.size(); at += 5)
        if (command[at] >= kPages) return kBadPage;
    if (m_away) return std::vector<std::uint8_t>{};
    std::lock_guard tearGuard(m_tear->lock);
    std::optional<unsigned>& tear = m_tear->pages;
    // Torn: the pages written so far stay, and no write gets an answer until the token is read again.
    const auto torn = [this, &tear] {
        tear.reset();
        m_away = true;
        return std::vector<std::uint8_t>{};
    };
    if (tear && *tear == 0) return torn();
    for (unsigned at = 5; at < command.size(); at += 5) {
        std::copy_n(command.begin() + at + 1, kPageBytes, m_pages.begin() + kPageBytes * command[at]);
        if (tear && --*tear == 0) return torn();
    }
    return kDone;
}

/*
 * Sends page writes to the reader in a fixed order and in batches. WriteToken checks the whole
 * list, has Ordered move the closing pages to the end, and hands slices to SendCommand, which
 * encodes a slice once and tries it up to three times. CleanToken takes the same path with zeroed
 * pages. The writer keeps a reference to the codec and takes the tool from it, so the codec must
 * outlive the writer.
 */
#include "TpDll/TokenWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TpDll/ITpTool.h"
#include "TpDll/TpToolTrace.h"

namespace {
constexpr unsigned kAttempts = 3;
constexpr std::uint16_t kFirstCleanPage = 4;
constexpr std::uint16_t kPages = 16;
}  // namespace

std::vector<PageWrite> TokenWriter::Ordered(const std::vector<PageWrite>& pending, const std::vector<int>& closing) {
    // Pages outside the closing list rank -1 and so sort before the closing ones, which rank by
    // position. With closing 7, 9 the pages 9, 4, 7, 5 rank 1, -1, 0, -1 and go out as 4, 5, 7, 9.
    const auto rank = [&closing](const PageWrite& page) {
        const auto at = std::find(closing.begin(), closing.end(), static_cast<int>(page.Page));
        return at == closing.end() ? -1 : static_cast<int>(at - closing.begin());
    };
    std::vector<PageWrite> ordered = pending;
    // The sort must be stable, because the ordinary pages share rank -1 and have to keep the order
    // given.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&rank](const PageWrite& a, const PageWrite& b) { return rank(a) < rank(b); });
    return ordered;
}

bool TokenWriter::Sendable(const std::vector<PageWrite>& pending) {
    return !pending.empty() &&
           std::all_of(pending.begin(), pending.end(), [](const PageWrite& page) { return page.WriteKind == 0; });
}

bool TokenWriter::WriteToken(const std::vector<PageWrite>& pending, const std::vector<int>& closing) const {
    ITpTool* tool = m_codec.Tool();
    if (pending.empty()) return false;
    // Checks the full list before the first command, so that a refused entry cannot leave the
    // token half written.
    for (const PageWrite& page : pending) {
        if (page.WriteKind != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "WriteToken - block %2d WriteType=%d", page.Page, page.WriteKind);
            TpTrace(tool, 1, text, page.WriteKind, __FILE__, __LINE__);
            return false;
        }
    }
    // The commit page and the MAC last, so that a torn write never leaves new data that reads as valid.
    const std::vector<PageWrite> ordered = Ordered(pending, closing);
    // Sixteen pages go out as 14 and then 2. A failed batch stops the loop, so later batches, and
    // the closing pages in them, are not sent; earlier ones stay written.
    for (std::size_t first = 0; first < ordered.size(); first += kPageListCapacity) {
        const auto count = static_cast<unsigned>(std::min<std::size_t>(kPageListCapacity, ordered.size() - first));
        if (!SendCommand(ordered.data() + first, count)) return false;
    }
    return true;
}

// The count must not exceed kPageListCapacity, the size of both local arrays.
bool TokenWriter::SendCommand(const PageWrite* pages, unsigned count) const {
    ITpTool* tool = m_codec.Tool();
    PageList list{};
    std::uint8_t data[kPageListCapacity][kPageBytes] = {};
    for (unsigned i = 0; i < count; ++i) {
        list.Pages[i] = pages[i].Page;
        std::memcpy(data[i], pages[i].Data, kPageBytes);
    }
    list.Count = static_cast<std::uint16_t>(count);
    ApduBuffer command{};
    if (!m_codec.EncodeWriteCommand(list, data, command)) {
        TpTrace(tool, 1, "WriteToken - Could not Encode Write Command...", 0, __FILE__, __LINE__);
        return false;
    }
    // A failed exchange and a bad status both use up an attempt. Repeating is harmless to the
    // content, since the same bytes go to the same pages.
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        ApduAnswer answer;
        if (!ExchangeApdu(tool, command, answer, "SmartISO() => Cmd = ")) {
            TpTrace(tool, 1, "Error while executing Smart ISO Cmd -->", 0, __FILE__, __LINE__);
            continue;
        }
        if (answer.Length >= 2 && answer.Data[0] == 0x90 && answer.Data[1] == 0x00) {
            TpTrace(tool, 3, "WriteToken success", 0, __FILE__, __LINE__);
            return true;
        }
        TpTrace(tool, 1, "WriteToken Failed", 0, __FILE__, __LINE__);
    }
    return false;
}

bool TokenWriter::CleanToken() const {
    std::vector<PageWrite> pages;
    // Twelve pages of write kind 0, which fit in one command.
    for (std::uint16_t page = kFirstCleanPage; page < kPages; ++page) pages.push_back(PageWrite{0, page, {}});
    return WriteToken(pages, {});
}

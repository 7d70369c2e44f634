#pragma once
// Sends token page writes to the reader: commands of at most 14 pages, the
// closing pages (the commit page, then the MAC) at the end, three attempts each.
#include <vector>

#include "TpDll/ApduCodec.h"

class TokenWriter {
public:
    explicit TokenWriter(const ApduCodec& codec) : m_codec(codec) {}

    // All or nothing up front: an empty list or a write kind other than 0 sends
    // nothing. The pages of `closing` go out last, in that order.
    [[nodiscard]] bool WriteToken(const std::vector<PageWrite>& pending, const std::vector<int>& closing) const;
    // The pages in writing order: the others as given, then those of `closing` in its order.
    static std::vector<PageWrite> Ordered(const std::vector<PageWrite>& pending, const std::vector<int>& closing);
    // A list the reader may be sent: not empty and every write kind 0.
    static bool Sendable(const std::vector<PageWrite>& pending);
    // Zeros into pages 4 to 15.
    [[nodiscard]] bool CleanToken() const;

private:
    [[nodiscard]] bool SendCommand(const PageWrite* pages, unsigned count) const;

    const ApduCodec& m_codec;
};

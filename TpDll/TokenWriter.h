#pragma once
// Sends token page writes to the reader: commands of at most 14 pages, the
// commit page in the last one, three attempts each.
#include <vector>

#include "TpDll/ApduCodec.h"

class TokenWriter {
public:
    explicit TokenWriter(const ApduCodec& codec) : m_codec(codec) {}

    // All or nothing up front: an empty list or a write kind other than 0 sends
    // nothing. `commitPage` (or -1) goes out in the last command.
    [[nodiscard]] bool WriteToken(const std::vector<PageWrite>& pending, int commitPage) const;
    // Zeros into pages 4 to 15.
    [[nodiscard]] bool CleanToken() const;

private:
    [[nodiscard]] bool SendCommand(const PageWrite* pages, unsigned count) const;

    const ApduCodec& m_codec;
};

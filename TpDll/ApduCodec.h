#pragma once
// The reader commands the automaton exchanges for token pages: one read of
// pages and one write of pages with their data, and the reader's answer.
#include <cstdint>

class ITpTool;

inline constexpr unsigned kApduDataSize = 256;
inline constexpr unsigned kPageListCapacity = 14;
inline constexpr unsigned kPageBytes = 4;

struct ApduBuffer {
    std::uint16_t Length;
    std::uint8_t Data[kApduDataSize];
};

struct PageList {
    std::uint16_t Pages[kPageListCapacity];
    std::uint16_t Count;
};

struct PageWrite {
    std::int32_t WriteKind;  // only 0, a plain write, is sent
    std::uint16_t Page;
    std::uint8_t Data[kPageBytes];
};

// A reader's answer, status bytes included, as the automaton offers room for it.
inline constexpr std::uint16_t kApduAnswerCapacity = 252;
struct ApduAnswer {
    std::uint16_t Length;
    std::uint8_t Data[kApduAnswerCapacity];
};

// One command exchanged through the tool. A failed exchange (or an answer
// longer than the room offered) is traced at level 1 as `failureText` followed
// by the command's bytes.
[[nodiscard]] bool ExchangeApdu(ITpTool* tool, const ApduBuffer& command, ApduAnswer& answer, const char* failureText);

class ApduCodec {
public:
    explicit ApduCodec(ITpTool* tool) : m_pTool(tool) {}

    // 0x90 0x02 0x01 0x02, the count, then each page's low byte.
    [[nodiscard]] bool EncodeReadCommand(const PageList& pages, ApduBuffer& out) const;
    // 0x90 0x02 0x01 0x03, 5 x count, then each page's low byte and its 4 bytes.
    [[nodiscard]] bool EncodeWriteCommand(const PageList& pages, const std::uint8_t (*data)[kPageBytes],
                                          ApduBuffer& out) const;
    // The answer without its two status bytes, when 2 < length < 255.
    [[nodiscard]] bool DecodeResponse(std::uint16_t length, const std::uint8_t* answer, ApduBuffer& out) const;

    ITpTool* Tool() const { return m_pTool; }

private:
    ITpTool* m_pTool;
};

/*
 * Assembles a table block in memory. The library's first 72 bytes are kept and followed by a
 * section of three 16-bit offsets, which lead to the object lists, the block maps and a copy of
 * the fare-product index. Descriptor packs where a field lies, ObjectList turns such entries into
 * list bytes, and TestBlock files the lists by card type and version. Offsets count from the start
 * of the table that holds them, and 0xFFFF marks an absent one.
 */
#pragma once
// A built-in table block of the tests' own: the library's fare-product index
// and the object lists and block maps given, for card types 1 and 5.
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "TpDll/tptables/TpBuiltInTables.h"

namespace tptest {

struct ObjectEntry {
    std::uint8_t field;
    std::uint32_t descriptor;
};

// block (logical), bit offset, length in bits, flags (bit 7 no-read, bit 6 value), print format.
inline std::uint32_t Descriptor(unsigned block, unsigned offset, unsigned length, unsigned print = 2,
                                bool relative = false) {
    // The parts are not masked, so offset, length and print must stay below 256 and block below
    // 128, or they spill into their neighbours. Block 4, offset 8, length 10 gives 0x04080A02.
    return (relative ? 0x80000000u : 0u) | (block << 24) | (offset << 16) | (length << 8) | print;
}

inline std::vector<std::uint8_t> ObjectList(const std::vector<ObjectEntry>& entries, std::uint8_t version = 0) {
    std::vector<std::uint8_t> list(2 + 10 * entries.size(), 0);
    list[0] = static_cast<std::uint8_t>(entries.size());
    list[1] = version;
    // A record takes 10 bytes: the field, the descriptor low byte first, then five left zero.
    // Entry 1 starts at byte 12.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        list[2 + 10 * i] = entries[i].field;
        for (unsigned b = 0; b < 4; ++b)
            list[3 + 10 * i + b] = static_cast<std::uint8_t>(entries[i].descriptor >> (8 * b));
    }
    return list;
}

class TestBlock {
public:
    using Tables = std::map<std::pair<int, unsigned>, std::vector<std::uint8_t>>;  // (card type, version)

    explicit TestBlock(const Tables& objectLists, const Tables& blockMaps = {}) {
        const std::uint8_t* library = TP_LibraryBuiltInBlock();
        const std::uint8_t* index = TP_BlockFareProductIndex(library);
        const std::size_t indexSize = TP_LibraryBuiltInBlockSize() - static_cast<std::size_t>(index - library);
        m_bytes.assign(library, library + 72);
        const std::size_t section = 72;
        m_bytes.resize(section + 6, 0);
        Put16(section, 0xFFFF);
        Put16(section + 2, 0xFFFF);
        Put16(section + 4, 0xFFFF);
        Directory(section, 0, objectLists);
        Directory(section, 1, blockMaps);
        // Set only now, because the index starts wherever the lists and maps ended.
        Put16(section + 4, static_cast<std::uint16_t>(m_bytes.size() - section));
        m_bytes.insert(m_bytes.end(), index, index + indexSize);
    }
    const std::uint8_t* Data() const { return m_bytes.data(); }

private:
    void Put16(std::size_t at, std::uint16_t v) {
        m_bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
        m_bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void Directory(std::size_t section, unsigned which, const Tables& tables) {
        if (tables.empty()) return;
        const std::size_t directory = m_bytes.size();
        Put16(section + 2 * which, static_cast<std::uint16_t>(directory - section));
        m_bytes.resize(directory + 20, 0xFF);
        for (int type : {1, 5}) {
            const std::size_t versions = m_bytes.size();
            // Card type 5 lands at byte 8 of the directory.
            Put16(directory + 2 * (type - 1), static_cast<std::uint16_t>(versions - directory));
            m_bytes.resize(versions + 32, 0xFF);
            for (unsigned v = 0; v < 16; ++v) {
                const auto found = tables.find({type, v});
                // A version without a table keeps its 0xFFFF.
                if (found == tables.end()) continue;
                Put16(versions + 2 * v, static_cast<std::uint16_t>(m_bytes.size() - versions));
                m_bytes.insert(m_bytes.end(), found->second.begin(), found->second.end());
            }
        }
    }
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace tptest

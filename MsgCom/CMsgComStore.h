#pragma once
// The message-communication component's persistent context "MsgCom" "2.00"
// (taking over a "1.00" context once) and the tag table kept in it. The
// component's lock guards it; it takes none of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CContextFile;
class CTrace;
class SupervisionTagReader;

#pragma pack(push, 1)
struct SMsgComContext {
    static constexpr int kSlots = 5000;
    static constexpr std::size_t kNameSize = 8;
    static constexpr std::size_t kVersusSize = 160;
    static constexpr std::size_t kAddressChars = 260;
    static constexpr std::size_t kOldSize = 50188;  // the "1.00" context
    char names[kSlots][kNameSize];
    std::uint8_t values[kSlots][2];
    std::uint8_t versus[kVersusSize];
    std::uint8_t reserved1[24];
    std::uint16_t udpPort;
    char16_t scIpAddress[kAddressChars];
    std::uint8_t reserved2[2];
};
#pragma pack(pop)
static_assert(sizeof(SMsgComContext) == 50708);
static_assert(offsetof(SMsgComContext, values) == 40000);
static_assert(offsetof(SMsgComContext, versus) == 50000);
static_assert(offsetof(SMsgComContext, udpPort) == 50184);
static_assert(offsetof(SMsgComContext, scIpAddress) == 50186);

class CMsgComStore {
public:
    // The table holds the tags of `dictionary`.
    CMsgComStore(CTrace& trace, const SupervisionTagReader& dictionary);
    ~CMsgComStore();
    CMsgComStore(const CMsgComStore&) = delete;
    CMsgComStore& operator=(const CMsgComStore&) = delete;

    // Clears the image, loads the context (or takes over the old one) and rebuilds the table.
    void Load();
    int Save();

    // The slot of a name: its first slot whose name begins with it (any case).
    bool FindBasicTagIndex(const char* name, int& index) const;
    // Stores a value handed for sending; true when accepted. Saves when a stored value changed.
    bool SetTag(const char* name, const std::uint8_t* value, std::uint32_t size);
    // The central system's read from the table: the VERSUS block, or a slot's two bytes.
    bool ReadVersus(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& size) const;
    bool ReadSlot(const char* name, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& size) const;

    std::uint16_t UdpPort() const { return m_image.udpPort; }
    void SetUdpPort(std::uint16_t port);
    // The stored address; empty when none.
    std::u16string ScIpAddress() const;
    void SetScIpAddress(const char16_t* address);

    const SMsgComContext& Image() const { return m_image; }

private:
    void RebuildTable();
    void RebuildIndex();

    // A filled slot's name in upper case, the index sorted by it, then by slot.
    struct IndexedName {
        std::string key;
        int slot = 0;
    };

    CTrace& m_trace;
    const SupervisionTagReader& m_dictionary;
    SMsgComContext m_image{};
    std::vector<IndexedName> m_index;
    int m_filledSlots = 0;
    std::unique_ptr<CContextFile> m_file;
};

// True when `given` equals the beginning of `listed`, compared without regard to case.
bool MsgComNameMatches(const char* given, const char* listed);

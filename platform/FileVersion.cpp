/*
 * Finds the version record in an ELF file by walking its section headers and then the notes of
 * each note section. ElfFile does the bounded reads, FindInNotes looks for a note with the right
 * name and type, and ParseDesc splits its contents into the description and the four numbers.
 * Sizes and offsets come from the file, so they are checked before use.
 */
#include "platform/FileVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kNoteName = "KIV";
constexpr std::uint32_t kNoteType = 1;
// Larger note sections are skipped, which limits the buffer allocated from a size stated in the
// file.
constexpr std::uint64_t kMaxNoteSection = 1 << 20;
// Checked before the count is multiplied by the header size, so that product cannot wrap.
constexpr std::uint64_t kMaxSections = 1 << 16;

class ElfFile {
public:
    explicit ElfFile(const std::filesystem::path& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        // For a failed open or anything but a regular file m_size stays 0, and Contains then
        // refuses every non-empty range.
        if (m_fd >= 0 && fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~ElfFile() {
        if (m_fd >= 0) close(m_fd);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    bool Contains(std::uint64_t offset, std::uint64_t size) const {
        // Subtracting avoids the wrap that offset + size could have. With a size of 100, offset 90
        // and 20 bytes, 20 <= 10 fails.
        return m_fd >= 0 && offset <= m_size && size <= m_size - offset;
    }

    // Reads exactly `size` bytes at `offset`; false when they are not all inside the file.
    bool Read(std::uint64_t offset, void* out, std::uint64_t size) const {
        if (!Contains(offset, size)) return false;
        char* p = static_cast<char*>(out);
        while (size > 0) {
            const ssize_t n = pread(m_fd, p, size, static_cast<off_t>(offset));
            // Zero here means the file shrank after its size was taken, so it counts as a failure
            // too.
            if (n <= 0) return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
};

// Accepts exactly four decimal numbers with dots between them and nothing after. "1.2.3" fails
// because a dot is expected after the 3. On failure `numbers` may already be partly filled.
bool ParseNumbers(const std::string& version, std::array<unsigned, 4>& numbers) {
    size_t pos = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (pos >= version.size() || version[pos] < '0' || version[pos] > '9') return false;
        unsigned long value = 0;
        while (pos < version.size() && version[pos] >= '0' && version[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(version[pos++] - '0');
            // Tested after every digit, so the value cannot grow far enough to overflow.
            if (value > 0xffffffffUL) return false;
        }
        numbers[i] = static_cast<unsigned>(value);
        if (i < 3) {
            if (pos >= version.size() || version[pos] != '.') return false;
            ++pos;
        }
    }
    return pos == version.size();
}

// Both strings need their terminating zero; bytes after the second one are ignored.
std::optional<FileVersion> ParseDesc(std::string_view desc) {
    const auto first = desc.find('\0');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = desc.find('\0', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    FileVersion v;
    v.description = std::string(desc.substr(0, first));
    v.version = std::string(desc.substr(first + 1, second - first - 1));
    if (!ParseNumbers(v.version, v.numbers)) return std::nullopt;
    return v;
}

// Rounds up to a multiple of `align`, which must not be 0: 13 with 4 gives 16 / 4 * 4 = 16, and 16
// stays 16.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) { return (value + align - 1) / align * align; }

// Walks the notes of one note section held in `data`.
std::optional<FileVersion> FindInNotes(const std::vector<char>& data, std::uint64_t align) {
    std::uint64_t pos = 0;
    while (pos + sizeof(Elf64_Nhdr) <= data.size()) {
        Elf64_Nhdr header;
        std::memcpy(&header, data.data() + pos, sizeof header);
        const std::uint64_t nameAt = pos + sizeof header;
        const std::uint64_t descAt = AlignUp(nameAt + header.n_namesz, align);
        const std::uint64_t next = AlignUp(descAt + header.n_descsz, align);
        // The name ends at or before descAt, so this check covers the name as well. The note sizes
        // are 32-bit and the sums 64-bit, so nothing has wrapped.
        if (descAt > data.size() || header.n_descsz > data.size() - descAt) return std::nullopt;
        const std::string_view name(data.data() + nameAt, header.n_namesz);
        // n_namesz counts the terminating zero, so "KIV" must have a size of 4.
        if (header.n_type == kNoteType && name.size() == kNoteName.size() + 1 && name.substr(0, 3) == kNoteName &&
            name.back() == '\0') {
            // A matching note with a malformed record does not end the search; the walk goes on to
            // the next note.
            if (auto v = ParseDesc(std::string_view(data.data() + descAt, header.n_descsz))) return v;
        }
        pos = next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& path) {
    const ElfFile file(path);
    Elf64_Ehdr eh;
    if (!file.Read(0, &eh, sizeof eh)) return std::nullopt;
    // The headers are copied straight into the Elf64 structs, so other classes, byte orders or
    // section header sizes cannot be read this way.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0)
        return std::nullopt;

    std::uint64_t count = eh.e_shnum;
    if (count == 0) {  // extended numbering: the count is in section 0
        Elf64_Shdr first;
        if (!file.Read(eh.e_shoff, &first, sizeof first)) return std::nullopt;
        count = first.sh_size;
    }
    // The whole table must be there: a cut file has no version.
    if (count > kMaxSections || !file.Contains(eh.e_shoff, count * sizeof(Elf64_Shdr))) return std::nullopt;

    for (std::uint64_t i = 0; i < count; ++i) {
        Elf64_Shdr sh;
        if (!file.Read(eh.e_shoff + i * sizeof sh, &sh, sizeof sh)) return std::nullopt;
        if (sh.sh_type != SHT_NOTE || sh.sh_size == 0 || sh.sh_size > kMaxNoteSection) continue;
        std::vector<char> data(sh.sh_size);
        // A note section that lies outside the file is passed over, while an unreadable section
        // header ends the search.
        if (!file.Read(sh.sh_offset, data.data(), sh.sh_size)) continue;
        if (auto v = FindInNotes(data, sh.sh_addralign == 8 ? 8 : 4)) return v;
    }
    return std::nullopt;
}

std::optional<FileVersion> OwnVersion() { return ReadFileVersion("/proc/self/exe"); }

}  // namespace platform

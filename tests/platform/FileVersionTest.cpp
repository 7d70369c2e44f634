/*
 * Checks reading a version from a note section of an ELF file: the test program's own stamp, a
 * hand-built image with a good note, and damaged images that must give no version. ElfImage starts
 * out well formed and each failing image changes one field before Build, so a wrongly accepted
 * file points at that one change. The last test cuts the running program's real image at several
 * sizes.
 */
#include "platform/FileVersion.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using testsupport::TestRoot;

namespace {

// A minimal ELF64 file: header, one note section holding one note, section header table.
struct ElfImage {
    // The explicit length keeps the terminating zero, which the note header counts as part of the
    // name: 4 bytes for three letters.
    std::string name = std::string("KIV\0", 4);
    std::string desc = std::string(
        "Main\0"
        "1.2.3.4\0",
        13);
    std::uint32_t type = 1;
    std::int64_t noteOffsetShift = 0;  // moves the section's offset
    std::uint32_t descSizeExtra = 0;   // claims more content than there is
    std::uint16_t sectionCount = 2;

    // Lays out header, note, null section header and note section header. With the defaults the
    // note has 12 bytes of header, 4 of name and 13 of description padded to 16, so 32 in all, and
    // the section table starts at 64 + 32 = 96.
    std::string Build() const {
        std::string note;
        // descSizeExtra goes only into the note's own size field. The section size below still
        // gives the bytes really present, so the two can be made to disagree.
        Elf64_Nhdr nh{static_cast<Elf64_Word>(name.size()), static_cast<Elf64_Word>(desc.size() + descSizeExtra), type};
        note.append(reinterpret_cast<const char*>(&nh), sizeof nh);
        note += name;
        // Name and description each start on a 4-byte boundary, so both are padded with zeros that
        // their size fields leave out.
        note.resize((note.size() + 3) / 4 * 4, '\0');
        note += desc;
        note.resize((note.size() + 3) / 4 * 4, '\0');

        Elf64_Ehdr eh{};
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = ELFCLASS64;
        eh.e_ident[EI_DATA] = ELFDATA2LSB;
        eh.e_ident[EI_VERSION] = EV_CURRENT;
        eh.e_type = ET_EXEC;
        eh.e_machine = EM_X86_64;
        eh.e_version = EV_CURRENT;
        eh.e_ehsize = sizeof eh;
        eh.e_shentsize = sizeof(Elf64_Shdr);
        eh.e_shnum = sectionCount;
        eh.e_shoff = sizeof eh + note.size();

        // ELF reserves section 0, so the note is section 1 and the usual count is 2. There is no
        // section name table, which leaves the section type as the way to find the note.
        Elf64_Shdr null{};
        Elf64_Shdr sh{};
        sh.sh_type = SHT_NOTE;
        // The sum is signed so that a negative shift works: -64 gives offset 0, where the ELF
        // header lies.
        sh.sh_offset = static_cast<Elf64_Off>(static_cast<std::int64_t>(sizeof eh) + noteOffsetShift);
        sh.sh_size = note.size();
        sh.sh_addralign = 4;

        std::string file(reinterpret_cast<const char*>(&eh), sizeof eh);
        file += note;
        file.append(reinterpret_cast<const char*>(&null), sizeof null);
        file.append(reinterpret_cast<const char*>(&sh), sizeof sh);
        return file;
    }
};

}  // namespace

// The expected values must match the stamp built into this test program, so both have to change
// together.
TEST(FileVersionTest, StampedProgramReadsItsOwnVersion) {
    const auto own = platform::OwnVersion();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->description, "Platform tests");
    EXPECT_EQ(own->version, "1.2.0.7");
    EXPECT_EQ(own->numbers, (std::array<unsigned, 4>{1, 2, 0, 7}));
}

TEST(FileVersionTest, WellFormedNoteIsRead) {
    TestRoot root;
    const auto path = root.WriteFile("good.bin", ElfImage{}.Build());
    const auto version = platform::ReadFileVersion(path);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->description, "Main");
    EXPECT_EQ(version->version, "1.2.3.4");
    EXPECT_EQ(version->numbers, (std::array<unsigned, 4>{1, 2, 3, 4}));
}

TEST(FileVersionTest, FilesWithoutAValidNoteHaveNoVersion) {
    TestRoot root;
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"text", "just some text, not an ELF file at all, but longer than an ELF header is......"},
        {"other note name",
         [] {
             ElfImage e;
             e.name = std::string("GNU\0", 4);
             return e.Build();
         }()},
        {"other note type",
         [] {
             ElfImage e;
             e.type = 3;
             return e.Build();
         }()},
        {"section beyond the file",
         [] {
             ElfImage e;
             // The offset becomes 64 + 1048576, far beyond a file of 224 bytes.
             e.noteOffsetShift = 1 << 20;
             return e.Build();
         }()},
        {"section before its data",
         [] {
             ElfImage e;
             e.noteOffsetShift = -64;
             return e.Build();
         }()},
        {"note larger than its section",
         [] {
             ElfImage e;
             // The claimed size is 13 + 0x7fffffff = 0x8000000c, which fits an unsigned 32-bit
             // field but would be negative if read as signed.
             e.descSizeExtra = 0x7fffffff;
             return e.Build();
         }()},
        {"too many sections",
         [] {
             ElfImage e;
             // 60000 headers of 64 bytes would need 3840000 bytes, while the file holds two
             // headers.
             e.sectionCount = 60000;
             return e.Build();
         }()},
        {"version not a.b.c.d",
         [] {
             ElfImage e;
             e.desc = std::string(
                 "Main\0"
                 "1.2.x\0",
                 11);
             return e.Build();
         }()},
        {"no terminator",
         [] {
             ElfImage e;
             // Four bytes need no padding, so no zero follows inside the section. The next zero
             // belongs to the null section header, and a reader that ran on to it would wrongly
             // accept the text.
             e.desc = "Main";
             return e.Build();
         }()},
    };
    for (const auto& c : cases) {
        const auto path = root.WriteFile("case.bin", c.content);
        EXPECT_FALSE(platform::ReadFileVersion(path).has_value()) << c.what;
    }
    EXPECT_FALSE(platform::ReadFileVersion(root.Path() / "missing").has_value());
    EXPECT_FALSE(platform::ReadFileVersion(root.Path()).has_value());  // a folder
}

TEST(FileVersionTest, TruncatedProgramHasNoVersion) {
    TestRoot root;
    std::ifstream in("/proc/self/exe", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), 4096u);
    // The sizes end inside the ELF header, right after it, at 4096 bytes, halfway and one byte
    // short. The last one counts on the section header table ending the file, where linkers
    // usually put it.
    for (const size_t size : {size_t{16}, size_t{64}, size_t{4096}, image.size() / 2, image.size() - 1}) {
        const auto path = root.WriteFile("cut.bin", image.substr(0, size));
        EXPECT_FALSE(platform::ReadFileVersion(path).has_value()) << size;
    }
}

/*
 * Fills the fixed-size fields of the version records, compares descriptors by identity and puts
 * the catalogue table back to its defaults.
 */
#include "Appli/src/versions/VersionRecords.h"

#include <algorithm>

void CopyWide(char16_t (&field)[kVersionPathChars], std::u16string_view text) {
    const std::size_t count = std::min(text.size(), kVersionPathChars - 1);
    std::copy_n(text.data(), count, field);
    // Clearing the whole tail also removes what a longer earlier text left there.
    std::fill(field + count, field + kVersionPathChars, u'\0');
}

bool EodDescriptor::SameFile(const EodDescriptor& other) const {
    return fileType == other.fileType && category == other.category && version == other.version &&
           std::u16string_view(name) == std::u16string_view(other.name);
}

void EodDescriptor::SetName(std::u16string_view text) { CopyWide(name, text); }

void EodDescriptor::SetLocation(std::u16string_view text) { CopyWide(location, text); }

void PendingFile::SetLocalFolder(std::u16string_view text) { CopyWide(localFolder, text); }

// Download times, last loaded file and work list keep their contents.
void SIncomingCatalogue::ResetTable() {
    catalogue = EodDescriptor{};
    for (auto& slot : table)
        for (EodDescriptor& descriptor : slot) descriptor = EodDescriptor{};
}

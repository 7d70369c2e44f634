/*
 * Stores the journal through a context file bound to m_image, so Load and Save copy by way of that
 * member.
 */
#include "Appli/src/sales/journal/SaleJournalContextFile.h"

#include "kivtools/CContextFile.h"

SaleJournalContextFile::SaleJournalContextFile()
    : m_file(std::make_unique<CContextFile>(kName, kVersion, &m_image, static_cast<std::uint32_t>(sizeof m_image))) {}

// Defined here because unique_ptr needs the complete CContextFile to delete it.
SaleJournalContextFile::~SaleJournalContextFile() = default;

bool SaleJournalContextFile::Load(SaleJournalImage& image) {
    m_image = {};
    if (m_file->Open(false) == 0) {
        image = m_image;
        return true;
    }
    // None yet, or none valid: an empty journal from now on.
    m_image = {};
    image = m_image;
    (void)m_file->Open(true);
    return false;
}

bool SaleJournalContextFile::Save(const SaleJournalImage& image) {
    // Opens the file when neither copy is open, as when Load was not called first.
    if (!m_file->IsPrimaryOpen() && !m_file->IsBackupOpen() && m_file->Open(true) != 0) return false;
    m_image = image;
    return m_file->Save() == 0;
}

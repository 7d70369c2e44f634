#pragma once
// The sale journal in the context folders: the image "SaleJournal" "01.02",
// each copy replaced whole and synced before the save returns.
#include <memory>

#include "Appli/src/sales/journal/SaleJournal.h"

class CContextFile;

class SaleJournalContextFile : public ISaleJournalFile {
public:
    static constexpr const char* kName = "SaleJournal";
    static constexpr const char* kVersion = "01.02";

    SaleJournalContextFile();
    ~SaleJournalContextFile() override;
    SaleJournalContextFile(const SaleJournalContextFile&) = delete;
    SaleJournalContextFile& operator=(const SaleJournalContextFile&) = delete;

    [[nodiscard]] bool Load(SaleJournalImage& image) override;
    [[nodiscard]] bool Save(const SaleJournalImage& image) override;

private:
    SaleJournalImage m_image;
    std::unique_ptr<CContextFile> m_file;
};

#include "Appli/src/sales/journal/SaleJournal.h"

#include "platform/KillPoint.h"

SaleJournal::SaleJournal(ISaleJournalFile& file) : m_file(file) {}

const SaleJournalImage& SaleJournal::Open() {
    m_image = {};
    if (!m_file.Load(m_image)) m_image = {};
    m_lastSale = m_image.sale;
    return m_image;
}

JournalWrite SaleJournal::Save(const char* step) {
    const bool saved = m_file.Save(m_image);
    platform::KillPoint("journal", step);
    return saved ? JournalWrite::kSaved : JournalWrite::kFailed;
}

JournalWrite SaleJournal::Begin(std::int32_t kind, std::int32_t price, std::int32_t requested) {
    m_image = {};
    m_image.sale = ++m_lastSale;
    if (m_image.sale == 0) m_image.sale = m_lastSale = 1;
    m_image.kind = kind;
    m_image.price = price;
    m_image.requested = requested;
    return Save("acceptance");
}

JournalWrite SaleJournal::Taken(std::int32_t amount, bool coin) {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image.inserted += amount;
    ++(coin ? m_image.coins : m_image.notes);
    return Save("money taken");
}

JournalWrite SaleJournal::Inserted(std::int32_t amount) {
    if (!InProgress()) return JournalWrite::kNoSale;
    if (m_image.inserted == amount) return JournalWrite::kSaved;
    m_image.inserted = amount;
    return Save("money taken");
}

JournalWrite SaleJournal::TokenDelivered(const SaleJournalToken& token) {
    if (!InProgress()) return JournalWrite::kNoSale;
    if (static_cast<std::size_t>(m_image.delivered) < SaleJournalImage::kMaxTokens)
        m_image.tokens[m_image.delivered] = token;
    ++m_image.delivered;
    return Save("token delivered");
}

JournalWrite SaleJournal::TokenCounted() {
    if (!InProgress() || m_image.delivered == 0) return JournalWrite::kNoSale;
    const auto last = static_cast<std::size_t>(m_image.delivered - 1);
    if (last < SaleJournalImage::kMaxTokens) m_image.tokens[last].counted = 1;
    return Save("token counted");
}

JournalWrite SaleJournal::Encashed() {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image.encashed = 1;
    return Save("encash");
}

JournalWrite SaleJournal::ChangeStarted(std::int32_t amount) {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image.changeStarted = 1;
    m_image.change = amount;
    return Save("change");
}

JournalWrite SaleJournal::Returned(std::int32_t total) {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image.returned = total;
    return Save("returned");
}

JournalWrite SaleJournal::Clear() {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image = {};
    return Save("end");
}

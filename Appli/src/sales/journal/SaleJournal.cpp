/*
 * Keeps one sale's progress in a memory image and hands the whole image to the journal file when a
 * step changes it. Open comes first, so that numbering continues from the loaded sale; Begin or
 * BeginUnjournalled starts a sale and Clear ends it. The steps between them answer kNoSale and
 * write nothing when no sale is in progress. A failed save leaves the change in memory, so the
 * next successful save carries it too.
 */
#include "Appli/src/sales/journal/SaleJournal.h"

#include "Appli/src/sales/IFareTicket.h"
#include "platform/KillPoint.h"

SaleJournal::SaleJournal(ISaleJournalFile& file) : m_file(file) {}

const SaleJournalImage& SaleJournal::Open() {
    m_image = {};
    // A failed load may have filled part of the image, so it is emptied again; the first sale is
    // then number 1.
    if (!m_file.Load(m_image)) m_image = {};
    m_lastSale = m_image.sale;
    return m_image;
}

// The step name serves the kill point and is not stored; the kill point is passed whether or not
// the save succeeded.
JournalWrite SaleJournal::Save(const char* step) {
    const bool saved = m_file.Save(m_image);
    platform::KillPoint("journal", step);
    return saved ? JournalWrite::kSaved : JournalWrite::kFailed;
}

JournalWrite SaleJournal::Begin(std::int32_t kind, std::int32_t price, std::int32_t requested) {
    m_image = {};
    m_image.sale = ++m_lastSale;
    // 0 means no sale, so when the number wraps after 4294967295 the sale takes 1.
    if (m_image.sale == 0) m_image.sale = m_lastSale = 1;
    m_image.kind = kind;
    m_image.price = price;
    m_image.requested = requested;
    return Save("acceptance");
}

JournalWrite SaleJournal::Taken(std::int32_t amount, bool coin) {
    if (!InProgress()) return JournalWrite::kNoSale;
    // Adds one piece, where Inserted replaces the total: a note of 20 and a coin of 5 make 25, and
    // Inserted(25) then writes nothing.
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

// The counted mark stays 0 here; TokenCounted or TokenCountedAt sets it later.
SaleJournalToken JournalTokenOf(const IFareTicket& ticket) {
    SaleJournalToken token;
    ticket.GetSerialNumber(token.serialLsb, token.serialMsb);
    token.transactionDate = ticket.GetTransactionDate();
    token.expiryDate = ticket.GetExpiryDate();
    token.finalPrice = ticket.GetFinalPrice();
    token.farePrice = ticket.GetFarePrice();
    token.zoneWord = ticket.GetZoneWord();
    token.productCode = ticket.GetProductCode();
    token.sequenceNumber = ticket.GetSequenceNumber();
    token.dispenserReportCode = static_cast<std::uint32_t>(ticket.GetDispenserReportCode());
    token.entryStation = static_cast<std::uint8_t>(ticket.GetEntryStation());
    token.exitStation = static_cast<std::uint8_t>(ticket.GetExitStation());
    token.testFlag = ticket.GetTestFlag() ? 1 : 0;
    return token;
}

JournalWrite SaleJournal::TokenEjecting(const SaleJournalToken& token) {
    if (!InProgress()) return JournalWrite::kNoSale;
    // The token takes the place after the delivered ones without raising the count: with 2
    // delivered it goes to tokens[2], and the ejecting mark tells recovery that it is unconfirmed.
    if (m_image.delivered >= 0 && static_cast<std::size_t>(m_image.delivered) < SaleJournalImage::kMaxTokens)
        m_image.tokens[m_image.delivered] = token;
    m_image.ejecting = 1;
    return Save("token ejecting");
}

JournalWrite SaleJournal::TokenDelivered(const SaleJournalToken& token) {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image.ejecting = 0;
    // Fills the same place as TokenEjecting. The count rises even past 16, so it can exceed the
    // tokens stored.
    if (static_cast<std::size_t>(m_image.delivered) < SaleJournalImage::kMaxTokens)
        m_image.tokens[m_image.delivered] = token;
    ++m_image.delivered;
    return Save("token delivered");
}

JournalWrite SaleJournal::TokenCounted() {
    if (!InProgress() || m_image.delivered == 0) return JournalWrite::kNoSale;
    // Marks the token just delivered, so this must run before the next TokenDelivered.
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
    // A running total, not an increment: a repeated report does not count twice.
    m_image.returned = total;
    return Save("returned");
}

JournalWrite SaleJournal::BeginUnjournalled(std::int32_t held) {
    m_image = {};
    m_image.sale = ++m_lastSale;
    if (m_image.sale == 0) m_image.sale = m_lastSale = 1;
    // Price, requested and delivered stay 0, so PlanSaleRecovery claims this money less what the
    // escrow gave back.
    m_image.inserted = held;
    return Save("unjournalled");
}

JournalWrite SaleJournal::RecoveryBegin(std::uint32_t firstRecord, std::uint32_t time) {
    if (!InProgress()) return JournalWrite::kNoSale;
    SaleJournalRecovery& recovery = m_image.recovery;
    // A later start keeps the first one's record number, from which RecoveredRecordsWritten
    // counts.
    if (recovery.started != 0) return JournalWrite::kSaved;
    recovery.started = 1;
    recovery.firstRecord = firstRecord;
    recovery.time = time;
    return Save("recovery");
}

JournalWrite SaleJournal::EscrowSettling(std::int32_t held, bool payBack) {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image.recovery.escrowPending = held;
    m_image.recovery.pendingPayBack = payBack ? 1 : 0;
    return Save("escrow settling");
}

JournalWrite SaleJournal::EscrowSettled(std::int32_t returned, std::int32_t encashed) {
    if (!InProgress()) return JournalWrite::kNoSale;
    SaleJournalRecovery& recovery = m_image.recovery;
    // Adds up over several starts: 20 returned by one and 5 by the next make 25. The pending
    // amount is cleared in the same save.
    recovery.escrowReturned += returned;
    recovery.escrowEncashed += encashed;
    recovery.escrowPending = 0;
    recovery.pendingPayBack = 0;
    return Save("escrow settled");
}

JournalWrite SaleJournal::TokenCountedAt(std::int32_t index) {
    if (!InProgress() || index < 0 || index >= m_image.delivered) return JournalWrite::kNoSale;
    if (static_cast<std::size_t>(index) < SaleJournalImage::kMaxTokens) m_image.tokens[index].counted = 1;
    return Save("token counted");
}

JournalWrite SaleJournal::RecoveryIncidentWritten() {
    if (!InProgress()) return JournalWrite::kNoSale;
    m_image.recovery.incident = 1;
    return Save("recovery incident");
}

JournalWrite SaleJournal::Clear() {
    if (!InProgress()) return JournalWrite::kNoSale;
    // m_lastSale stays, so in this run sale 7 is followed by 8.
    m_image = {};
    return Save("end");
}

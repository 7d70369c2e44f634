#pragma once
// The journal of the sale in progress: what the sale has taken, delivered,
// encashed and paid back, saved whole before each move of money or media, so
// that a start after a power cut knows what the cut left behind. Cleared when
// the sale's record is written.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// A delivered token: what its transaction record needs.
struct SaleJournalToken {
    std::uint32_t serialLsb = 0;
    std::uint32_t serialMsb = 0;
    std::uint32_t transactionDate = 0;
    std::uint32_t expiryDate = 0;
    std::int32_t finalPrice = 0;
    std::int32_t farePrice = 0;
    std::uint32_t zoneWord = 0;
    std::uint32_t productCode = 0;
    std::uint32_t sequenceNumber = 0;
    std::uint32_t dispenserReportCode = 0;
    std::uint8_t entryStation = 0;
    std::uint8_t exitStation = 0;
    std::uint8_t testFlag = 0;
    // The sale counters counted it.
    std::uint8_t counted = 0;
};

// A start recovering the sale: marked before its first write, so that a start
// after a cut during the recovery writes only what the earlier start did not.
struct SaleJournalRecovery {
    std::uint8_t started = 0;
    std::uint8_t incident = 0;
    // The escrow's move asked of the cash service: 1 back to the passenger, 0 into the box.
    std::uint8_t pendingPayBack = 0;
    std::uint8_t fill = 0;
    // The number the log gives the first recovered record.
    std::uint32_t firstRecord = 0;
    // When the recovery began: its history entries and incident carry it.
    std::uint32_t time = 0;
    // What the starts' settlements gave back and encashed from the escrow.
    std::int32_t escrowReturned = 0;
    std::int32_t escrowEncashed = 0;
    // The escrow whose move is asked and not yet answered; 0: none.
    std::int32_t escrowPending = 0;
};

struct SaleJournalImage {
    static constexpr std::size_t kMaxTokens = 16;
    // The sale's number; 0: no sale in progress.
    std::uint32_t sale = 0;
    std::int32_t kind = 0;
    std::int32_t price = 0;
    std::int32_t requested = 0;
    // Taken as the cash service reported it.
    std::int32_t inserted = 0;
    std::int32_t coins = 0;
    std::int32_t notes = 0;
    // The change asked for, and what was given back so far.
    std::int32_t change = 0;
    std::int32_t returned = 0;
    std::uint8_t encashed = 0;
    std::uint8_t changeStarted = 0;
    // The eject of the token after the delivered ones is commanded, not yet confirmed.
    std::uint8_t ejecting = 0;
    std::uint8_t fill = 0;
    std::int32_t delivered = 0;
    SaleJournalToken tokens[kMaxTokens] = {};
    SaleJournalRecovery recovery;
};
#pragma pack(pop)
static_assert(sizeof(SaleJournalToken) == 44);
static_assert(sizeof(SaleJournalRecovery) == 24);
static_assert(sizeof(SaleJournalImage) == 44 + 16 * 44 + 24);

// Where the journal is kept: one image, replaced whole.
class ISaleJournalFile {
public:
    virtual ~ISaleJournalFile() = default;
    // The saved image; false when none can be read (the image is then empty).
    [[nodiscard]] virtual bool Load(SaleJournalImage& image) = 0;
    // Replaces the saved image; false when it could not be saved.
    [[nodiscard]] virtual bool Save(const SaleJournalImage& image) = 0;
};

enum class JournalWrite { kSaved, kFailed, kNoSale };

class IFareTicket;

// What the journal keeps of a token.
[[nodiscard]] SaleJournalToken JournalTokenOf(const IFareTicket& ticket);

class SaleJournal {
public:
    explicit SaleJournal(ISaleJournalFile& file);

    // The image left by the last run (empty when none); the next sale's number follows it.
    const SaleJournalImage& Open();

    // The acceptance of a sale starts: a new sale.
    [[nodiscard]] JournalWrite Begin(std::int32_t kind, std::int32_t price, std::int32_t requested);
    // A coin or a note taken, as the cash service reported it.
    [[nodiscard]] JournalWrite Taken(std::int32_t amount, bool coin);
    // The whole inserted amount as the cash service counted it.
    [[nodiscard]] JournalWrite Inserted(std::int32_t amount);
    // The token's eject is about to be commanded: its place after the delivered ones.
    [[nodiscard]] JournalWrite TokenEjecting(const SaleJournalToken& token);
    [[nodiscard]] JournalWrite TokenDelivered(const SaleJournalToken& token);
    // The last delivered token is in the sale counters.
    [[nodiscard]] JournalWrite TokenCounted();
    [[nodiscard]] JournalWrite Encashed();
    // The change (or the payback) of `amount` asked for.
    [[nodiscard]] JournalWrite ChangeStarted(std::int32_t amount);
    // What the change (or the payback) gave back so far, as the cash service reported it.
    [[nodiscard]] JournalWrite Returned(std::int32_t total);
    // A start found `held` in the escrow and no sale journalled: a sale of that money.
    [[nodiscard]] JournalWrite BeginUnjournalled(std::int32_t held);
    // A start begins to recover the sale: its first record takes `firstRecord`. Marked once.
    [[nodiscard]] JournalWrite RecoveryBegin(std::uint32_t firstRecord, std::uint32_t time);
    // The escrow's move is about to be asked: `held` back to the passenger or into the box.
    [[nodiscard]] JournalWrite EscrowSettling(std::int32_t held, bool payBack);
    // The move answered: what went back and what was encashed adds to the earlier starts'.
    [[nodiscard]] JournalWrite EscrowSettled(std::int32_t returned, std::int32_t encashed);
    // The token `index` is in the sale counters.
    [[nodiscard]] JournalWrite TokenCountedAt(std::int32_t index);
    [[nodiscard]] JournalWrite RecoveryIncidentWritten();
    // The sale's record is written: no sale in progress.
    [[nodiscard]] JournalWrite Clear();

    bool InProgress() const { return m_image.sale != 0; }
    const SaleJournalImage& Image() const { return m_image; }

private:
    JournalWrite Save(const char* step);

    ISaleJournalFile& m_file;
    SaleJournalImage m_image;
    std::uint32_t m_lastSale = 0;
};

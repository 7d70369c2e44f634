/*
 * Defines the abstract interface through which basket lines and device slots hand out tickets, so
 * that callers need not know the concrete class. Single values pass through setters and getters,
 * while contract parameters and the issue record travel as structs. The issue record has no
 * setter: FillIssueRecord produces it from the counters and GetIssueRecord reads it. Because
 * callers depend on the order of the virtual functions, inserting or moving one requires
 * rebuilding everything that uses the interface.
 */
#pragma once
// The value record of one medium: a token of a sale or the medium lying on a
// reader. Operations in their fixed slot order.
#include <cstddef>
#include <cstdint>

// Only pointers to it appear here, so a declaration is enough.
class IMaintenanceCounter;

// The seven contract parameters carried at once.
struct FareContractParameters {
    // Four 16-bit and three 32-bit values make up the seven; all start at zero.
    std::uint16_t word[4] = {};
    std::uint32_t value[3] = {};
};

// Station, equipment kind, equipment identifier, day of the year, year parity, issue sequence number.
struct FareIssueRecord {
    // Indexed in the order given above: value[0] is the station and value[5] the issue sequence
    // number.
    std::uint32_t value[6] = {};
};

// Lies inside the normal range of identifiers: a slot whose code is 999 would give its ticket this
// same value.
inline constexpr std::uint16_t kNoTicketId = 999;

class IFareTicket {
public:
    // Must stay virtual: a caller deletes the result of Clone through an IFareTicket pointer.
    virtual ~IFareTicket() = default;
    // A FareTicketSlot writes its own code here at every reset, so an identifier set from outside
    // does not survive the next fill.
    virtual void SetTicketId(std::uint16_t id) = 0;
    virtual std::uint16_t GetTicketId() const = 0;
    // This and the device component have no setter; a slot supplies both when it constructs its
    // ticket.
    virtual std::uint16_t GetMediaKind() const = 0;
    virtual std::uint16_t GetDeviceComponent() const = 0;
    virtual void SetProductCode(std::uint32_t code) = 0;
    virtual std::uint32_t GetProductCode() const = 0;
    virtual void SetEntryStation(std::uint16_t station) = 0;
    virtual std::uint16_t GetEntryStation() const = 0;
    virtual void SetExitStation(std::uint16_t station) = 0;
    virtual std::uint16_t GetExitStation() const = 0;
    virtual void SetAuxWord1(std::uint16_t value) = 0;
    virtual std::uint16_t GetAuxWord1() const = 0;
    virtual void SetAuxWord2(std::uint16_t value) = 0;
    virtual std::uint16_t GetAuxWord2() const = 0;
    virtual void SetAuxByte1(std::uint8_t value) = 0;
    virtual std::uint8_t GetAuxByte1() const = 0;
    virtual void SetTestFlag(bool on) = 0;
    virtual bool GetTestFlag() const = 0;
    virtual void SetAuxWord3(std::uint16_t value) = 0;
    virtual std::uint16_t GetAuxWord3() const = 0;
    virtual void SetAuxFlag(std::uint8_t value) = 0;
    virtual std::uint8_t GetAuxFlag() const = 0;
    // Separate from the prices: a slot sets this and then passes the same amount to SetPrices.
    virtual void SetFareValue(std::int32_t value) = 0;
    virtual std::int32_t GetFareValue() const = 0;
    virtual void SetAuxWord4(std::uint16_t value) = 0;
    virtual std::uint16_t GetAuxWord4() const = 0;
    // The order is easy to mistake: extraC sits between fare price and final price, ahead of
    // extraA and extraB. All five share one type, so swapped arguments still compile. Only the
    // first three have getters here.
    virtual void SetPrices(std::int32_t farePrice, std::int32_t extraC, std::int32_t finalPrice, std::int32_t extraA,
                           std::int32_t extraB) = 0;
    virtual std::int32_t GetFarePrice() const = 0;
    virtual std::int32_t GetPriceExtraC() const = 0;
    virtual std::int32_t GetFinalPrice() const = 0;
    // Not the exit station setter above: a slot writes the record's stationZone here and leaves
    // the exit station alone.
    virtual void SetExStation(std::uint16_t station) = 0;
    virtual std::uint16_t GetExStation() const = 0;
    virtual void SetCardContractFlag(std::uint8_t value) = 0;
    virtual std::uint8_t GetCardContractFlag() const = 0;
    virtual void SetZoneWord(std::uint16_t value) = 0;
    virtual std::uint16_t GetZoneWord() const = 0;
    // A slot passes the record's date on with only a cast, so the value keeps the record's own
    // encoding.
    virtual void SetExpiryDate(std::uint32_t date) = 0;
    virtual std::uint32_t GetExpiryDate() const = 0;
    virtual void SetTransactionDate(std::uint32_t date) = 0;
    virtual std::uint32_t GetTransactionDate() const = 0;
    // The same field as SetCardContractFlag / GetCardContractFlag.
    virtual void SetCardContractFlag2(std::uint8_t value) = 0;
    virtual std::uint8_t GetCardContractFlag2() const = 0;
    // Takes the whole set, so changing one parameter means reading the set, altering it and
    // passing it back.
    virtual void SetContractParameters(const FareContractParameters& parameters) = 0;
    virtual void GetContractParameters(FareContractParameters& parameters) const = 0;
    virtual bool GetIssuedFlag() const = 0;
    virtual void SetIssuedFlag(bool issued) = 0;
    // Draws the next issue sequence number from `counters`; false, nothing changed, when they are null.
    [[nodiscard]] virtual bool FillIssueRecord(IMaintenanceCounter* counters) = 0;
    // Returns a reference, so copy the record if it has to outlive the ticket.
    virtual const FareIssueRecord& GetIssueRecord() const = 0;
    virtual void SetValidityValue(std::uint32_t value) = 0;
    virtual std::uint32_t GetValidityValue() const = 0;
    virtual void SetAuxByte2(std::uint8_t value) = 0;
    virtual std::uint8_t GetAuxByte2() const = 0;
    virtual void SetAuxByte3(std::uint8_t value) = 0;
    virtual std::uint8_t GetAuxByte3() const = 0;
    // A copy on the heap, owned by the caller.
    virtual IFareTicket* Clone() const = 0;
    // Has no setter in this interface, so callers can read it but not change it.
    virtual std::uint8_t GetExcludedFlag() const = 0;
    virtual void SetCardValueA(std::uint32_t value) = 0;
    virtual std::uint32_t GetCardValueA() const = 0;
    virtual void SetReplacementValue(std::uint32_t value) = 0;
    virtual std::uint32_t GetReplacementValue() const = 0;
    virtual void SetAuxLong1(std::uint32_t value) = 0;
    virtual std::uint32_t GetAuxLong1() const = 0;
    virtual void SetAuxWord5(std::uint16_t value) = 0;
    virtual std::uint16_t GetAuxWord5() const = 0;
    // Distinct from the issue sequence number, which belongs to the issue record; a slot copies
    // the card record's sequence number here.
    virtual void SetSequenceNumber(std::uint32_t value) = 0;
    virtual std::uint32_t GetSequenceNumber() const = 0;
    virtual void SetAuxLong2(std::uint32_t value) = 0;
    virtual std::uint32_t GetAuxLong2() const = 0;
    // Taken only when not null and shorter than 10 characters.
    virtual void SetLabel(const char* text) = 0;
    // min(10, capacity) bytes; false for a null buffer.
    [[nodiscard]] virtual bool GetLabel(char* buffer, std::size_t capacity) const = 0;
    // Low half first. Both halves have the same type, so the compiler does not notice a swap.
    virtual void SetSerialNumber(std::uint32_t lsb, std::uint32_t msb) = 0;
    virtual void GetSerialNumber(std::uint32_t& lsb, std::uint32_t& msb) const = 0;
    virtual void SetDispenserReportCode(std::int32_t code) = 0;
    virtual std::int32_t GetDispenserReportCode() const = 0;
    // A slot passes true for any nonzero record value, so 1 and 2 both count as blocked.
    virtual void SetBlockedFlag(bool blocked) = 0;
    virtual bool GetBlockedFlag() const = 0;
    virtual void SetIssuingStatus(std::uint32_t status) = 0;
    virtual std::uint32_t GetIssuingStatus() const = 0;
    // Wider than the 16-bit provider field of FareCardInformation: a value above 65535 would not
    // fit there.
    virtual void SetServiceProviderId(std::uint32_t id) = 0;
    virtual std::uint32_t GetServiceProviderId() const = 0;
    // A slot's Fill sets neither this nor the card words and bytes that follow.
    virtual void SetCardValueB(std::uint32_t value) = 0;
    virtual std::uint32_t GetCardValueB() const = 0;
    virtual void SetCardWord1(std::uint16_t value) = 0;
    virtual std::uint16_t GetCardWord1() const = 0;
    virtual void SetCardWord2(std::uint16_t value) = 0;
    virtual std::uint16_t GetCardWord2() const = 0;
    virtual void SetCardWord3(std::uint16_t value) = 0;
    virtual std::uint16_t GetCardWord3() const = 0;
    virtual void SetCardWord4(std::uint16_t value) = 0;
    virtual std::uint16_t GetCardWord4() const = 0;
    virtual void SetCardByte1(std::uint8_t value) = 0;
    virtual std::uint8_t GetCardByte1() const = 0;
    virtual void SetCardByte2(std::uint8_t value) = 0;
    virtual std::uint8_t GetCardByte2() const = 0;
};

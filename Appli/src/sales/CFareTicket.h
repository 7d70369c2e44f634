/*
 * Keeps the data of one ticket, from its sale settings to the values read back from the card,
 * behind the IFareTicket interface. CFareProduct copies a model into its list, builds card
 * requests from the copies and writes the card's answer into them. Apart from the label, the
 * setters store what they are given without checks and leave related fields alone, so a caller
 * that changes one value has to keep the others in step. The issued flag links the ticket to the
 * product's search for the next one to deliver.
 */
#pragma once
// The value record of one medium; copied by value, every field included.
#include <cstdint>

#include "Appli/src/sales/IFareTicket.h"

// Media kinds: a token of a sale, a medium held by a fare-ticket slot.
inline constexpr std::uint16_t kMediaKindSaleToken = 1;
inline constexpr std::uint16_t kMediaKindSlot = 4;

// The media kind and device component have no setter; after construction only assignment from
// another ticket replaces them.
class CFareTicket : public IFareTicket {
public:
    // With no default constructor, a container cannot create blank tickets; CFareProduct fills its
    // vector by copying a model.
    CFareTicket(std::uint16_t mediaKind, std::uint16_t deviceComponent)
        : m_mediaKind(mediaKind), m_deviceComponent(deviceComponent) {}
    // A copy takes over the identifier, issued flag and issue record too. Copies of an issued
    // model would therefore be skipped by LocateFirstUnissued.
    CFareTicket(const CFareTicket&) = default;
    CFareTicket& operator=(const CFareTicket&) = default;
    ~CFareTicket() override = default;

    // Identifiers come from CFareProduct::AssignTicketIds, and several tickets of a product can
    // hold the same one.
    void SetTicketId(std::uint16_t id) override { m_ticketId = id; }
    std::uint16_t GetTicketId() const override { return m_ticketId; }
    std::uint16_t GetMediaKind() const override { return m_mediaKind; }
    std::uint16_t GetDeviceComponent() const override { return m_deviceComponent; }
    // A change here does not turn a product into a return product, since CFareProduct reads the
    // model's code once, in its constructor.
    void SetProductCode(std::uint32_t code) override { m_productCode = code; }
    std::uint32_t GetProductCode() const override { return m_productCode; }
    void SetEntryStation(std::uint16_t station) override { m_entryStation = station; }
    std::uint16_t GetEntryStation() const override { return m_entryStation; }
    void SetExitStation(std::uint16_t station) override { m_exitStation = station; }
    std::uint16_t GetExitStation() const override { return m_exitStation; }
    void SetAuxWord1(std::uint16_t value) override { m_auxWord1 = value; }
    std::uint16_t GetAuxWord1() const override { return m_auxWord1; }
    void SetAuxWord2(std::uint16_t value) override { m_auxWord2 = value; }
    std::uint16_t GetAuxWord2() const override { return m_auxWord2; }
    void SetAuxByte1(std::uint8_t value) override { m_auxByte1 = value; }
    std::uint8_t GetAuxByte1() const override { return m_auxByte1; }
    // Separate from IsTestMode: the create-card request takes its test mark from the machine's
    // mode, not from this flag.
    void SetTestFlag(bool on) override { m_testFlag = on; }
    bool GetTestFlag() const override { return m_testFlag; }
    void SetAuxWord3(std::uint16_t value) override { m_auxWord3 = value; }
    std::uint16_t GetAuxWord3() const override { return m_auxWord3; }
    void SetAuxFlag(std::uint8_t value) override { m_auxFlag = value; }
    std::uint8_t GetAuxFlag() const override { return m_auxFlag; }
    // This value is independent of the fare price; SetPrices does not touch it.
    void SetFareValue(std::int32_t value) override { m_fareValue = value; }
    std::int32_t GetFareValue() const override { return m_fareValue; }
    void SetAuxWord4(std::uint16_t value) override { m_auxWord4 = value; }
    std::uint16_t GetAuxWord4() const override { return m_auxWord4; }
    // The order is fare, C, final, A, B. All five share one type, so swapped arguments still
    // compile.
    void SetPrices(std::int32_t farePrice, std::int32_t extraC, std::int32_t finalPrice, std::int32_t extraA,
                   std::int32_t extraB) override;
    std::int32_t GetFarePrice() const override { return m_farePrice; }
    std::int32_t GetPriceExtraC() const override { return m_priceExtraC; }
    std::int32_t GetFinalPrice() const override { return m_finalPrice; }
    void SetExStation(std::uint16_t station) override { m_exStation = station; }
    std::uint16_t GetExStation() const override { return m_exStation; }
    // Any value other than 0 makes CFareProduct refuse to build a create-card request for the
    // ticket.
    void SetCardContractFlag(std::uint8_t value) override { m_cardContractFlag = value; }
    std::uint8_t GetCardContractFlag() const override { return m_cardContractFlag; }
    void SetZoneWord(std::uint16_t value) override { m_zoneWord = value; }
    std::uint16_t GetZoneWord() const override { return m_zoneWord; }
    void SetExpiryDate(std::uint32_t date) override { m_expiryDate = date; }
    std::uint32_t GetExpiryDate() const override { return m_expiryDate; }
    void SetTransactionDate(std::uint32_t date) override { m_transactionDate = date; }
    std::uint32_t GetTransactionDate() const override { return m_transactionDate; }
    // This pair and the one without the 2 share a single member, so a write through either is seen
    // by both.
    void SetCardContractFlag2(std::uint8_t value) override { m_cardContractFlag = value; }
    std::uint8_t GetCardContractFlag2() const override { return m_cardContractFlag; }
    void SetContractParameters(const FareContractParameters& parameters) override { m_contract = parameters; }
    void GetContractParameters(FareContractParameters& parameters) const override { parameters = m_contract; }
    bool GetIssuedFlag() const override { return m_issuedFlag; }
    // True takes the ticket out of LocateFirstUnissued's search, false puts it back.
    void SetIssuedFlag(bool issued) override { m_issuedFlag = issued; }
    [[nodiscard]] bool FillIssueRecord(IMaintenanceCounter* counters) override;
    // The reference points into the ticket, so it shows later refills and must not outlive the
    // ticket.
    const FareIssueRecord& GetIssueRecord() const override { return m_issueRecord; }
    // After a contract result this holds the duration read from the card.
    void SetValidityValue(std::uint32_t value) override { m_validityValue = value; }
    std::uint32_t GetValidityValue() const override { return m_validityValue; }
    void SetAuxByte2(std::uint8_t value) override { m_auxByte2 = value; }
    std::uint8_t GetAuxByte2() const override { return m_auxByte2; }
    void SetAuxByte3(std::uint8_t value) override { m_auxByte3 = value; }
    std::uint8_t GetAuxByte3() const override { return m_auxByte3; }
    // The caller owns the new object and must delete it.
    IFareTicket* Clone() const override { return new CFareTicket(*this); }
    std::uint8_t GetExcludedFlag() const override { return m_excludedFlag; }
    void SetCardValueA(std::uint32_t value) override { m_cardValueA = value; }
    std::uint32_t GetCardValueA() const override { return m_cardValueA; }
    // The create-card request sends only the low 8 bits as its reject code, so the value has to
    // stay within 0 to 255 to arrive whole; 300 would go out as 44.
    void SetReplacementValue(std::uint32_t value) override { m_replacementValue = value; }
    std::uint32_t GetReplacementValue() const override { return m_replacementValue; }
    void SetAuxLong1(std::uint32_t value) override { m_auxLong1 = value; }
    std::uint32_t GetAuxLong1() const override { return m_auxLong1; }
    void SetAuxWord5(std::uint16_t value) override { m_auxWord5 = value; }
    std::uint16_t GetAuxWord5() const override { return m_auxWord5; }
    void SetSequenceNumber(std::uint32_t value) override { m_sequenceNumber = value; }
    std::uint32_t GetSequenceNumber() const override { return m_sequenceNumber; }
    void SetAuxLong2(std::uint32_t value) override { m_auxLong2 = value; }
    std::uint32_t GetAuxLong2() const override { return m_auxLong2; }
    void SetLabel(const char* text) override;
    [[nodiscard]] bool GetLabel(char* buffer, std::size_t capacity) const override;
    // Both halves are set in one call, so the number cannot mix the halves of two cards.
    void SetSerialNumber(std::uint32_t lsb, std::uint32_t msb) override {
        m_serialLsb = lsb;
        m_serialMsb = msb;
    }
    void GetSerialNumber(std::uint32_t& lsb, std::uint32_t& msb) const override {
        lsb = m_serialLsb;
        msb = m_serialMsb;
    }
    void SetDispenserReportCode(std::int32_t code) override { m_dispenserReportCode = code; }
    std::int32_t GetDispenserReportCode() const override { return m_dispenserReportCode; }
    void SetBlockedFlag(bool blocked) override { m_blockedFlag = blocked; }
    bool GetBlockedFlag() const override { return m_blockedFlag; }
    void SetIssuingStatus(std::uint32_t status) override { m_issuingStatus = status; }
    std::uint32_t GetIssuingStatus() const override { return m_issuingStatus; }
    void SetServiceProviderId(std::uint32_t id) override { m_serviceProviderId = id; }
    std::uint32_t GetServiceProviderId() const override { return m_serviceProviderId; }
    // ApplyContractResult stores the card's used journeys here.
    void SetCardValueB(std::uint32_t value) override { m_cardValueB = value; }
    std::uint32_t GetCardValueB() const override { return m_cardValueB; }
    // Words 1 to 3 receive the card's first-use date and word 4 its 16-bit final price.
    void SetCardWord1(std::uint16_t value) override { m_cardWord[0] = value; }
    std::uint16_t GetCardWord1() const override { return m_cardWord[0]; }
    void SetCardWord2(std::uint16_t value) override { m_cardWord[1] = value; }
    std::uint16_t GetCardWord2() const override { return m_cardWord[1]; }
    void SetCardWord3(std::uint16_t value) override { m_cardWord[2] = value; }
    std::uint16_t GetCardWord3() const override { return m_cardWord[2]; }
    void SetCardWord4(std::uint16_t value) override { m_cardWord[3] = value; }
    std::uint16_t GetCardWord4() const override { return m_cardWord[3]; }
    // The two bytes take the entry and exit stations found on the card, apart from the stations
    // set for the sale, which stay as they were.
    void SetCardByte1(std::uint8_t value) override { m_cardByte[0] = value; }
    std::uint8_t GetCardByte1() const override { return m_cardByte[0]; }
    void SetCardByte2(std::uint8_t value) override { m_cardByte[1] = value; }
    std::uint8_t GetCardByte2() const override { return m_cardByte[1]; }

    // The accessors from here on are not overrides, so callers need a CFareTicket rather than the
    // interface.
    void SetOperatorCode(std::uint16_t code) { m_operatorCode = code; }
    void SetEquipmentType(std::uint16_t type) { m_equipmentType = type; }
    void SetEquipmentId(std::uint32_t id) { m_equipmentId = id; }
    // ApplyContractResult gives this the same date as the transaction date.
    void SetContractDate(std::uint32_t date) { m_contractDate = date; }
    std::uint16_t GetOperatorCode() const { return m_operatorCode; }
    std::uint16_t GetEquipmentType() const { return m_equipmentType; }
    std::uint32_t GetEquipmentId() const { return m_equipmentId; }
    std::uint32_t GetContractDate() const { return m_contractDate; }
    std::int32_t GetPriceExtraA() const { return m_priceExtraA; }
    std::int32_t GetPriceExtraB() const { return m_priceExtraB; }
    // The mode manager's test mode, whatever the ticket holds.
    static bool IsTestMode();

    // Room for nine characters and the terminating zero.
    static constexpr std::size_t kLabelSize = 10;

private:
    // This member and m_deviceComponent have no initialiser because the one constructor that takes
    // values sets both.
    std::uint16_t m_mediaKind;
    std::uint32_t m_productCode = 0;
    std::uint16_t m_entryStation = 0;
    std::uint16_t m_exitStation = 0;
    std::uint16_t m_auxWord1 = 0;
    std::uint16_t m_auxWord2 = 0;
    std::uint8_t m_auxByte1 = 0;
    bool m_testFlag = false;
    std::int32_t m_fareValue = 0;
    std::uint16_t m_auxWord3 = 0;
    // Starts at 1, unlike the other aux fields, so a caller that wants 0 has to set it.
    std::uint8_t m_auxFlag = 1;
    std::uint16_t m_auxWord4 = 0;
    std::uint16_t m_deviceComponent;
    std::uint16_t m_exStation = 0;
    std::uint16_t m_operatorCode = 0;
    std::uint16_t m_equipmentType = 0;
    std::uint32_t m_equipmentId = 0;
    std::uint32_t m_contractDate = 0;
    std::uint8_t m_auxByte2 = 0;
    std::uint8_t m_auxByte3 = 0;
    // Zero could not stand for "none" here, as AssignTicketIds hands out identifiers from 0
    // upwards.
    std::uint16_t m_ticketId = kNoTicketId;
    std::uint8_t m_excludedFlag = 0;
    std::uint32_t m_cardValueA = 0;
    std::uint32_t m_validityValue = 0;
    std::uint32_t m_cardValueB = 0;
    std::uint8_t m_cardContractFlag = 0;
    FareContractParameters m_contract;
    std::uint16_t m_zoneWord = 0;
    // Of the five prices, the fare and final ones feed the card request. ApplyContractResult sets
    // the three extras to 0 whenever it replaces the prices.
    std::int32_t m_farePrice = 0;
    std::int32_t m_priceExtraA = 0;
    std::int32_t m_priceExtraB = 0;
    std::int32_t m_priceExtraC = 0;
    std::int32_t m_finalPrice = 0;
    // False from the start, so a new ticket counts as still to be delivered.
    bool m_issuedFlag = false;
    std::uint32_t m_expiryDate = 0;
    std::uint32_t m_transactionDate = 0;
    std::uint32_t m_replacementValue = 0;
    // FillIssueRecord writes, by position: 0 the station, 1 the value 3 for equipment kind 2 and
    // otherwise 1, 2 the low 16 bits of the machine id, 3 the day of the year, 4 the year's parity
    // mark, 5 the sequence number.
    FareIssueRecord m_issueRecord;
    std::uint32_t m_auxLong1 = 0;
    std::uint16_t m_auxWord5 = 0;
    std::uint32_t m_sequenceNumber = 0;
    std::uint32_t m_auxLong2 = 0;
    // Zero-filled, so GetLabel gives an empty string until a label is set.
    char m_label[kLabelSize] = {};
    std::uint32_t m_serialLsb = 0;
    std::uint32_t m_serialMsb = 0;
    // A stored code of 0 cannot be told from no report at all.
    std::int32_t m_dispenserReportCode = 0;
    bool m_blockedFlag = false;
    std::uint32_t m_issuingStatus = 0;
    std::uint32_t m_serviceProviderId = 0;
    // Indexes are one below the accessor numbers: SetCardWord4 writes element 3.
    std::uint16_t m_cardWord[4] = {};
    std::uint8_t m_cardByte[2] = {};
};

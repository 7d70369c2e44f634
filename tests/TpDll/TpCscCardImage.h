#pragma once
// A contactless card laid out by the library's own encoder: the fields of a
// product's layout written into a 64-block image with their checksums, value
// blocks and allocation tables. Runs on the bound context (after a command).
#include <array>
#include <cstdint>
#include <cstring>
#include <map>

#include "tests/TpDll/TpCardHarness.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpBlockMap.h"
#include "TpDll/tpef/TpChecksums.h"
#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpObjectList.h"
#include "TpDll/tpval/TpCore.h"

namespace tptest {

inline constexpr const char* kCscFare =
    "grid=10,20,30,11,21,12 products=10,12,90,311 group.311=7:0:0 options.311=1/8/SJT";
inline constexpr std::uint8_t kCscSector = 7;  // the application sector: blocks 28 to 31

using CscFields = std::map<std::uint8_t, std::uint32_t>;

// The fields of a card of `product` holding `value` (both copies), FAT 1 newer than FAT 2.
inline CscFields CscCardFields(std::uint8_t product, std::uint32_t value) {
    return {{F_FareProductType, product},
            {F_ManufacturerSerialNumber, 0x01020304},
            {F_AID11, (2u << 8) | kCscSector},
            {F_IssueCompanyNumber, 2},
            {F_CSCIssueStatus, 1},
            {F_MaxDeductedValuePerTransaction, 1000},
            {F_MainElectronicValue, value},
            {F_MainElectronicValueBackup, value},
            {F_FAT1_SequenceNumber, 5},
            {F_FAT2_SequenceNumber, 4},
            {F_CSCTransactionSequenceNumber, 41},
            {F_URT_TransactionEquipmentNumber, 0x00385678},
            {F_TransactionDateAndTime, 0}};
}

inline void CscSetValueBlock(std::array<std::uint8_t, kTpBlockBytes>& block, std::uint32_t value,
                             std::uint8_t address) {
    for (unsigned i = 0; i < 4; ++i) {
        block[i] = block[8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        block[4 + i] = static_cast<std::uint8_t>(~block[i]);
    }
    block[12] = block[14] = address;
    block[13] = block[15] = static_cast<std::uint8_t>(~address);
}

// Encodes the fields through the layout of their product (made current) into the WriteImage.
inline void CscEncodeCard(const CscFields& fields) {
    TpgContext& c = *TP_Context();
    MediaWorkArea& a = *TP_WorkArea();
    c.CardType = 1;
    const auto product = static_cast<std::uint16_t>(fields.at(F_FareProductType));
    (void)TP_SelectFareProduct(product);
    TP_SelectObjectList(product);
    TP_SelectBlockMap(product);
    TP_ResetEntryStates();
    TP_ClearEntryOfField();
    TP_IndexObjectList();
    a.ApplicationSector = kCscSector;
    a.CurrentFat = 1;
    std::memset(c.FieldValue, 0, sizeof c.FieldValue);
    std::memset(c.WriteImage, 0, sizeof c.WriteImage);
    for (const auto& [field, value] : fields) c.FieldValue[field] = static_cast<std::int32_t>(value);
    const auto* list = static_cast<const std::uint8_t*>(a.ObjectList);
    const auto encode = [&](bool checksums) {
        for (unsigned e = 0; e < TP_ObjectListCount(list); ++e) {
            const std::uint8_t f = TP_ObjectEntryField(list, e);
            const bool checksum = f == F_ChecksumSerialNumber || f == F_AID1_Checksum || f == F_AID2_Checksum ||
                                  f == F_CID_Checksum || f == F_GSP_Checksum || f == F_CPD_Checksum ||
                                  f == F_FAT1_Checksum || f == F_FAT2_Checksum;
            const TpDescriptor d{TP_ObjectEntryDescriptor(list, e)};
            if (checksum != checksums || d.ValueField() ||
                (f >= F_UTR_TransactionNumberLSBToWR && f <= F_UTR_TransactionEquipmentNumberToWR))
                continue;
            const auto logical = static_cast<std::uint8_t>(d.Block() + (d.Relative() ? TP_CurrentBlockMap()[0] : 0));
            const std::uint8_t physical = TP_ResolveBlock(logical, nullptr, nullptr);
            (void)TP_EncodeFieldAt(physical, static_cast<std::uint8_t>(e), static_cast<std::uint32_t>(c.FieldValue[f]));
        }
    };
    encode(false);
    const auto& w = c.WriteImage;
    c.FieldValue[F_ChecksumSerialNumber] = TP_Lrc(w[0], 4);
    c.FieldValue[F_AID1_Checksum] = TP_Checksum16(w[1] + 2, 14);
    c.FieldValue[F_AID2_Checksum] = TP_Checksum16(w[2] + 2, 14);
    c.FieldValue[F_CID_Checksum] = TP_Lrc(w[4], 15);
    c.FieldValue[F_GSP_Checksum] = TP_Lrc(w[5], 15);
    c.FieldValue[F_CPD_Checksum] = TP_Lrc(w[6], 15);
    c.FieldValue[F_FAT1_Checksum] = TP_Lrc(w[24], 15);
    c.FieldValue[F_FAT2_Checksum] = TP_Lrc(w[25], 15);
    encode(true);
}

// The card of the encoded WriteImage with its two value blocks.
inline CardHarness CscCardOfWriteImage(const CscFields& fields) {
    CardHarness card("");
    const TpgContext& c = *TP_Context();
    for (unsigned b = 0; b < kTpImageBlocks; ++b) std::memcpy(card.Card()[b].data(), c.WriteImage[b], kTpBlockBytes);
    CscSetValueBlock(card.Card()[8], fields.at(F_MainElectronicValue), 8);
    CscSetValueBlock(card.Card()[9], fields.at(F_MainElectronicValueBackup), 9);
    return card;
}

// A fresh transaction on the context: nothing read, nothing planned.
inline void CscForget(TpgContext& c) {
    for (BlockState& s : c.BlockStates) s = BlockState{};
    std::memset(c.ReadImage, 0, sizeof c.ReadImage);
    std::memset(c.WriteImage, 0, sizeof c.WriteImage);
    std::memset(c.FieldValue, 0, sizeof c.FieldValue);
    c.ReadStep = 1;
    c.StepProcess = 0;
    c.Result = 0;
    c.RefuseCode = 0;
    c.TPCtxOut_FareProductType = 0;
}

// Runs `command` as the automaton does: 22 exchanges the planned writes and
// reads, 23 and 12 call again; the writes planned at the end are exchanged too.
// The command's last result; false in `complete` when the card was torn away.
inline std::uint16_t CscDrive(CardHarness& card, TpgContext& c, std::uint16_t command, bool* complete = nullptr) {
    std::uint16_t result = PROCESS_NOK;
    bool whole = true;
    c.Command = command;
    for (int call = 0; call < 64; ++call) {
        result = TP_Run(&c);
        if (result == CSC_BLOC_TO_RD_OR_WR) {
            whole = card.ExecuteWrites(c) && whole;
            card.ExecuteReads(c);
            if (!whole) break;
            continue;
        }
        if (result == CSC_BLOC_TO_GO_ON || result == FIELD_DATA_TO_INPUT) continue;
        if (result == COMMAND_OK || result == PROCESS_OK) whole = card.ExecuteWrites(c) && whole;
        break;
    }
    if (complete != nullptr) *complete = whole;
    return result;
}

}  // namespace tptest

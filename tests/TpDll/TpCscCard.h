#pragma once
// A contactless card laid out by the library's own encoder: the fields of a
// product's layout written into a 64-block image with their checksums, value
// blocks and allocation tables, and a driver that runs a media command as the
// automaton does, block exchange by block exchange, on a CardHarness.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/TpDll/TpCardHarness.h"
#include "tests/TpDll/TpCoreFixture.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpBlockMap.h"
#include "TpDll/tpef/TpChecksums.h"
#include "TpDll/tpef/TpCodec.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tpef/TpObjectList.h"

namespace tptest {

inline constexpr const char* kCscFare =
    "grid=10,20,30,11,21,12 products=10,12,90,311 group.311=7:0:0 options.311=1/8/SJT";
inline constexpr std::uint8_t kCscSector = 7;  // the application sector: blocks 28 to 31

class CscCardFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_card.Bind(Ctx());
        ASSERT_EQ(Run(16), COMMAND_OK);
        TP_ResetCommandEntries();
    }

    // The fields of a card of `product` holding `value` (both copies), FAT 1 newer than FAT 2.
    std::map<std::uint8_t, std::uint32_t> Fields(std::uint8_t product, std::uint32_t value) {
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

    // The card image of the fields, encoded through the product's layout.
    CardHarness Build(const std::map<std::uint8_t, std::uint32_t>& fields) {
        static const std::map<std::uint8_t, std::uint32_t>* current = nullptr;
        current = &fields;
        Ctx().CardType = 1;
        EXPECT_EQ(SelectLayout(1, static_cast<std::uint16_t>(fields.at(F_FareProductType))), COMMAND_OK);
        EXPECT_EQ(Within([] { Encode(*current); }), COMMAND_OK);
        CardHarness card("");
        for (unsigned b = 0; b < kTpImageBlocks; ++b)
            std::memcpy(card.Card()[b].data(), Ctx().WriteImage[b], kTpBlockBytes);
        for (const auto& [field, block] :
             {std::pair{F_MainElectronicValue, 8u}, std::pair{F_MainElectronicValueBackup, 9u}})
            SetValueBlock(card.Card()[block], fields.at(field), static_cast<std::uint8_t>(block));
        Forget();
        TP_ResetCommandEntries();  // command 7 is the sale again
        return card;
    }

    static void SetValueBlock(std::array<std::uint8_t, kTpBlockBytes>& block, std::uint32_t value,
                              std::uint8_t address) {
        for (unsigned i = 0; i < 4; ++i) {
            block[i] = block[8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
            block[4 + i] = static_cast<std::uint8_t>(~block[i]);
        }
        block[12] = block[14] = address;
        block[13] = block[15] = static_cast<std::uint8_t>(~address);
    }

    // A fresh transaction: nothing read, nothing planned.
    void Forget() {
        for (BlockState& s : Ctx().BlockStates) s = BlockState{};
        std::memset(Ctx().ReadImage, 0, sizeof Ctx().ReadImage);
        std::memset(Ctx().WriteImage, 0, sizeof Ctx().WriteImage);
        std::memset(Ctx().FieldValue, 0, sizeof Ctx().FieldValue);
        Ctx().ReadStep = 1;
        Ctx().StepProcess = 0;
        Ctx().Result = 0;
        Ctx().RefuseCode = 0;
        Ctx().TPCtxOut_FareProductType = 0;
    }

    // Runs `command` as the automaton does: 22 exchanges the planned writes and
    // reads, 23 and 12 call again; the writes planned at the end are exchanged too.
    // The command's last result; false in `complete` when the card was torn away.
    std::uint16_t Drive(CardHarness& card, std::uint16_t command, bool* complete = nullptr) {
        std::uint16_t result = PROCESS_NOK;
        bool whole = true;
        for (int call = 0; call < 64; ++call) {
            result = Run(command);
            if (result == CSC_BLOC_TO_RD_OR_WR) {
                whole = card.ExecuteWrites(Ctx()) && whole;
                card.ExecuteReads(Ctx());
                if (!whole) break;
                continue;
            }
            if (result == CSC_BLOC_TO_GO_ON || result == FIELD_DATA_TO_INPUT) continue;
            if (result == COMMAND_OK || result == PROCESS_OK) whole = card.ExecuteWrites(Ctx()) && whole;
            break;
        }
        if (complete != nullptr) *complete = whole;
        return result;
    }
    // A read (17) from its first step.
    std::uint16_t Read(CardHarness& card, std::uint16_t command = 17) {
        Forget();
        return Drive(card, command);
    }

    ParamRecords m_card{kDefaultOverall, kCscFare};

private:
    static void Encode(const std::map<std::uint8_t, std::uint32_t>& fields) {
        TpgContext& c = *TP_Context();
        MediaWorkArea& a = *TP_WorkArea();
        a.ApplicationSector = kCscSector;
        a.CurrentFat = 1;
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
                const std::uint8_t logical =
                    static_cast<std::uint8_t>(d.Block() + (d.Relative() ? TP_CurrentBlockMap()[0] : 0));
                const std::uint8_t physical = TP_ResolveBlock(logical, nullptr, nullptr);
                (void)TP_EncodeFieldAt(physical, static_cast<std::uint8_t>(e),
                                       static_cast<std::uint32_t>(c.FieldValue[f]));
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
};

}  // namespace tptest

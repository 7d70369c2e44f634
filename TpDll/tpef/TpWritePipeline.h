#pragma once
// The card write preparation: marked fields become block writes in an order
// that keeps the card consistent if it is pulled away at any moment (new data
// to the copy that is not current, the allocation table last), the FAT copies,
// the value-block operations and the snapshot of the last transaction.
#include <cstdint>

void TP_PrepareCardWrite();
// A write can be prepared: a current object list, and a current FAT copy when the layout has FAT copies.
bool TP_CardWritable();
void TP_PlanFatAndValueWrites();
void TP_EncodeModifiedFields();
std::uint8_t TP_PlanBlockWrite(std::uint8_t logical, std::uint8_t field, bool valueBlock, std::int32_t kind);
void TP_DetectFatAndValueChange(bool& valueChanged, bool& hasFat);
void TP_CommitFat();
void TP_RequestBlockWrite(std::uint8_t block, bool valueBlock, std::int32_t kind, std::uint8_t keyBlock,
                          std::uint8_t access);
void TP_RequestBlockCopy(std::uint8_t source, std::uint8_t target, std::int32_t pass, std::uint8_t keyBlock,
                         std::uint8_t access);
// Makes a valid FAT copy current (the newest first with preferNewest); false when none.
bool TP_SelectFat(bool preferNewest);
bool TP_FatValid(std::uint8_t n);
bool TP_BothFatsValid();
std::uint8_t TP_OtherFat(std::uint8_t n);
void TP_WriteFatCopy(std::uint8_t n, std::int32_t pass);
void TP_InvalidateOtherFat();
void TP_SelectFatAndInvalidateOther(bool preferNewest, std::int32_t pass);
void TP_TakeSnapshot();
std::uint32_t TP_SnapshotValue();
// What the last transaction's snapshot tells, compared with the card as just read.
std::uint32_t TP_SnapshotField(std::uint8_t field);
void TP_PlanUndoWrites();
bool TP_SameCard();
bool TP_LastWriteReached();
bool TP_SnapshotValuesWritten();
bool TP_SnapshotSectorWritten();
// After a read: schedules the repair of the electronic value when its two copies differ. 0 or 1.
std::uint16_t TP_CheckElectronicValue(std::uint16_t mode);

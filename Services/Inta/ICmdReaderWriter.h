#pragma once
// Contactless smart-card reader/writer (ECMDTYPE_READERWRITER), one for each
// reader instance of a reader, dispenser or card receiver library. Commands
// answer an EIntaResult at once; those that complete later report through
// IReturnEvent with the codes of ReaderCodes.h (event type 1 success).
#include <cstdint>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "Services/Inta/ReaderCodes.h"
#include "Services/Inta/TirovandRecords.h"

class ICmdReaderWriter : public virtual ICmdPeripheral {
public:
    // Filled on return, in the reader chip's byte order.
    virtual std::uint32_t ReadMfrcSerialNumber(std::uint32_t* serialNumber) = 0;
    // Completion EXEC_PRW_ISCARDPRESENT with 1 byte (1 present); the byte is also written to `present`.
    virtual std::uint32_t IsCardPresent(std::uint8_t* present) = 0;
    virtual std::uint32_t ReaderWriterReserved2() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Followed by the automatic event EXEC_PRW_CANCELDETECT.
    virtual std::uint32_t StopDetection() = 0;
    virtual std::uint32_t ReaderWriterReserved4() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t ReaderWriterReserved5() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t ReaderWriterReserved6() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Completion EXEC_PRW_READBLOCK with the block record.
    virtual std::uint32_t ReadBlock(std::uint8_t* buffer, std::uint32_t track) = 0;
    // Completion EXEC_PRW_WRITEBLOCK with the block record.
    virtual std::uint32_t WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) = 0;
    virtual std::uint32_t ReaderWriterReserved9() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t ReaderWriterReserved10() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t StartSupervision() = 0;
    virtual std::uint32_t StopSupervision() = 0;
    // Channel 0 card commands, 5 the reader's MAC commands. `answerLength`
    // holds the answer buffer's capacity on entry; the library writes the
    // answer and its length there, then reports EXEC_PRW_SMART with the
    // answer's bytes as data. Both buffers stay the caller's until then.
    virtual std::uint32_t SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                                   std::uint16_t* answerLength, std::uint8_t* answer) = 0;
    virtual std::uint32_t ForceCheckCard() = 0;
    virtual std::uint32_t ReaderWriterReserved15() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // The records of these two belong to the library.
    virtual std::uint32_t GetTirovandInformation(void* request, void* answer) = 0;
    virtual std::uint32_t TirovandAddValue(void* request, void* answer) = 0;
    // Synchronous: the answer is filled on return.
    virtual std::uint32_t TirovandSignOn(STirovandSignOnRequest* request, STirovandReply* answer) = 0;
    virtual std::uint32_t TirovandCheckOut(STirovandCheckOutRequest* request, STirovandReply* answer) = 0;
    virtual std::uint32_t ReCheckCard() = 0;
    // Completion EXEC_PRW_GETSAMID with the secure module's identifier.
    virtual std::uint32_t GetSamID() = 0;
    // Completion EXEC_PRW_GETFWVERSION with 8 bytes.
    virtual std::uint32_t GetFirmwareVersion() = 0;
};

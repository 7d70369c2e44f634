// The dispenser's reader/writer and printer operations: detection, presence,
// supervision, block read and write, card commands, the ticket purchase.
#include <algorithm>
#include <cstring>
#include <string>

#include "kivtools/CTrace.h"
#include "platform/Utf16.h"
#include "Services/Inta/DispenserCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdCardDispenser.h"
#include "Services/Inta/ICmdPrinter.h"
#include "Services/Inta/ICmdReaderWriter.h"
#include "Services/mediadispenser/CMediaDispenser.h"
#include "Services/mediadispenser/CMediaDispenserFrame.h"

using namespace dispenser;

namespace {

// Bounds how many bytes RwReadBlock copies out of an answer.
constexpr std::size_t kAnswerCapacity = CDispenserAnswer::kCapacity;

// Builds the closing text of a block command. It tells only whether the pointer is null, not the
// block's contents, and the track is the caller's number, before the shift the library sees: a
// read of 16 bytes on track 0 gives "End of RwReadBlock() pData=NotNull length=16 track=0".
std::string BlockEndText(const char* name, const void* data, std::int32_t length, std::int32_t track) {
    return std::string("End of ") + name + "() pData=" + (data != nullptr ? "NotNull" : "NULL") +
           " length=" + std::to_string(length) + " track=" + std::to_string(track);
}

}  // namespace

// Reads m_pRW once and gives the same pointer to the command and to the lambda, so the device
// named in the command is the one called even if the member changes in between. The other commands
// here that go to the reader do the same.
int CMediaDispenser::RwAbortDetection() {
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"RwAbortDetection", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "CancelDetect"};
    command.device = reader;
    return RunCommand(command, [reader] { return reader->StopDetection(); });
}

// Goes through Check and SendCommand itself instead of RunCommand, because the closing text
// depends on the answer and can be built only after the call. The presence is left in
// m_cardPresent and in that text; the code passed on to CheckIntaResult is the command's own.
int CMediaDispenser::RwIsCardPresent() {
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"RwIsCardPresent", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "IsCardPresent"};
    command.device = reader;
    if (const int failed = Check(command); failed != kDone) return failed;
    std::uint8_t present = 0;
    const std::uint32_t result = SendCommand(command, [this, reader, &present] {
        // Cleared within the lambda, so a call that writes nothing counts as "no card" and not as
        // the previous answer.
        m_cardPresent = 0;
        const std::uint32_t answer = reader->IsCardPresent(&m_cardPresent);
        // The closing text uses this copy, so a later change of the member cannot alter what is
        // reported for this call.
        present = m_cardPresent;
        return answer;
    });
    return CheckIntaResult(
        std::string("End of RwIsCardPresent()") + (present != 0 ? " send arg = true" : " send arg = false"), result);
}

int CMediaDispenser::StartSupervision() {
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"StartSupervision", ENeeds::ReaderWriter, true, kNotStarted, -1,
                     ERetry::Limit,      "StartSupervision"};
    command.device = reader;
    return RunCommand(command, [reader] { return reader->StartSupervision(); });
}

int CMediaDispenser::StopSupervision() {
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"StopSupervision", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "StopSupervision"};
    command.device = reader;
    return RunCommand(command, [reader] { return reader->StopSupervision(); });
}

int CMediaDispenser::GetSamID() {
    CTrace& trace = *GetTrace();
    trace.Info("Begin of GetSamID", 0, __FILE__, __LINE__);
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"GetSamID", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "GetSamID"};
    command.device = reader;
    const int result = RunCommand(command, [reader] { return reader->GetSamID(); });
    // The result is held back until after this line, so the end is traced for a failed command as
    // well.
    trace.Info("End of GetSamID", 0, __FILE__, __LINE__);
    return result;
}

int CMediaDispenser::GetFirmwareVersion() {
    CTrace& trace = *GetTrace();
    trace.Info("Begin of GetFirmwareVersion", 0, __FILE__, __LINE__);
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"GetFirmwareVersion", ENeeds::ReaderWriter, true, kNotStarted, -1,
                     ERetry::Limit,        "GetFirmwareVersion"};
    command.device = reader;
    const int result = RunCommand(command, [reader] { return reader->GetFirmwareVersion(); });
    trace.Info("End of GetFirmwareVersion", 0, __FILE__, __LINE__);
    return result;
}

// Fills the caller's 16 bytes from the overload that takes a pointer. That overload gets no size,
// so it must stay within the 8 bytes of the local array.
int CMediaDispenser::GetRwFirmwareVersion(std::uint8_t (&buffer)[16]) {
    std::uint8_t firmware[8] = {};
    const int result = GetRwFirmwareVersion(static_cast<std::uint8_t*>(firmware));
    // A failure leaves the caller's buffer as it was.
    if (result != kDone) return result;
    // The firmware takes bytes 0 to 7; bytes 8 to 15 stay zero, so nothing old is left behind on
    // success.
    std::fill(std::begin(buffer), std::end(buffer), 0);
    std::memcpy(buffer, firmware, sizeof firmware);
    return kDone;
}

// --- Blocks.

int CMediaDispenser::RwReadBlock(std::uint8_t* buffer, std::int32_t length, std::int32_t track) {
    // Works in two stages: ReadBlock starts the transfer, then the outcome and the bytes are taken
    // from m_rwAnswer. Only a start that gave INTA_RESULT_OK is waited for; another code goes
    // straight to CheckIntaResult.
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"RwReadBlock", ENeeds::ReaderWriter, true, kNotStarted, CMD_RW, ERetry::Limit, "ReadBlock"};
    command.device = reader;
    if (const int failed = Check(command); failed != kDone) return failed;
    // Held from arming until the answer has been read. Reads and writes share the one m_rwAnswer,
    // so a second command in between would re-arm it and the two answers could be confused.
    std::lock_guard one(m_rwLock);
    // Must come before the send: the answer may arrive before SendCommand has returned, and arming
    // afterwards could lose it.
    m_rwAnswer.Arm(true);
    // The caller's tracks count from a lower base than the library's: track 0 goes out as 1 when
    // m_bTrackPlusOne is set and as 2 when it is not.
    const std::int32_t libraryTrack = track + (m_bTrackPlusOne.load() ? 1 : 2);
    std::uint32_t result = SendCommand(command, [this, reader, libraryTrack] {
        // The library is given the member buffer, not the caller's, so a transfer that finishes
        // after the wait has run out does not write into memory the caller may have released.
        return reader->ReadBlock(m_libraryReadBuffer.data(), static_cast<std::uint32_t>(libraryTrack));
    });
    if (result == INTA_RESULT_OK) {
        // Running out of time is reported as a peripheral failure, and the caller's buffer is not
        // written.
        if (!m_rwAnswer.Wait(m_maxRwWait)) {
            result = INTA_RESULT_PERIPHERAL_FAILURE;
            GetTrace()->Error("TFC Write Answer timed out, command is cancelled !", kNotStarted, __FILE__, __LINE__);
        } else {
            const CDispenserAnswer::SAnswer answer = m_rwAnswer.Read();
            // A zero or negative length copies nothing, and a length above kAnswerCapacity is cut
            // to it, leaving the rest of the caller's buffer unchanged. The number copied is not
            // reported back.
            const std::size_t copied =
                std::min<std::size_t>(length > 0 ? static_cast<std::size_t>(length) : 0, kAnswerCapacity);
            // The bytes are copied before the answer's ok flag is looked at, so the buffer may
            // have changed even when the call reports a failure. A null buffer is allowed and only
            // skips the copy.
            if (buffer != nullptr) std::copy_n(answer.bytes.begin(), copied, buffer);
            result = answer.ok ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
        }
    }
    return CheckIntaResult(BlockEndText("RwReadBlock", buffer, length, track), result);
}

int CMediaDispenser::RwWriteBlock(const std::uint8_t* data, std::int32_t length, std::int32_t track) {
    // Follows the same lock, arm, send and wait order as RwReadBlock, for the same reasons, but
    // needs only the ok flag of the answer.
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand command{"RwWriteBlock", ENeeds::ReaderWriter, true, kNotStarted, CMD_RW, ERetry::Limit, "WriteBlock"};
    command.device = reader;
    if (const int failed = Check(command); failed != kDone) return failed;
    std::lock_guard one(m_rwLock);
    m_rwAnswer.Arm(true);
    const std::int32_t libraryTrack = track + (m_bTrackPlusOne.load() ? 1 : 2);
    GetTrace()->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                      "In CMediaDispenser::RwWriteBlock() - Writing block on track:'%d'", libraryTrack);
    std::uint32_t result = SendCommand(command, [reader, data, length, libraryTrack] {
        // A negative length is sent as 0; converted directly, -1 would become 4294967295.
        return reader->WriteBlock(data, static_cast<std::uint32_t>(std::max<std::int32_t>(length, 0)),
                                  static_cast<std::uint32_t>(libraryTrack));
    });
    if (result == INTA_RESULT_OK) {
        if (!m_rwAnswer.Wait(m_maxRwWait)) {
            result = INTA_RESULT_PERIPHERAL_FAILURE;
            GetTrace()->Error("TFC Write Answer timed out, command is cancelled !", kNotStarted, __FILE__, __LINE__);
        } else {
            result = m_rwAnswer.Read().ok ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE;
        }
    }
    return CheckIntaResult(BlockEndText("RwWriteBlock", data, length, track), result);
}

// --- Card commands.

int CMediaDispenser::SmartIso(std::uint32_t channel, std::uint16_t commandLength, const std::uint8_t* command,
                              std::uint16_t* answerLength, std::uint8_t* answer) {
    // Sends a card command through m_exchange, which supplies the buffers the library works on. It
    // arms m_smartIsoAnswer, an answer apart from the m_rwAnswer of the block commands, and does
    // not take m_rwLock.
    ICmdReaderWriter* reader = m_pRW.load();
    SCommand frame{"SmartIso", ENeeds::ReaderWriter, true, kNotStarted, CMD_RW, ERetry::Limit, "SmartIso"};
    frame.missingName = "m_pCscRW";
    frame.device = reader;
    if (const int failed = Check(frame); failed != kDone) return failed;
    CTrace& trace = *GetTrace();
    // answerLength is tested first because the last condition reads through it. A null command is
    // accepted only with length 0, and a null answer only when *answerLength is 0 on entry; a null
    // command with length 5, for instance, returns kDriverFailed before anything is armed or sent.
    if (answerLength == nullptr || (command == nullptr && commandLength != 0) ||
        (answer == nullptr && *answerLength != 0)) {
        trace.Error("In SmartIso(), bad buffers", kDriverFailed, __FILE__, __LINE__);
        return kDriverFailed;
    }
    // Armed ahead of Run, since the command is sent from within Run's callback.
    m_smartIsoAnswer.Arm(true);
    const std::uint32_t result = m_exchange.Run(
        trace, command, commandLength, answerLength, answer, m_smartIsoWait, [&](CSmartIsoExchange::Buffers& buffers) {
            // The library gets the exchange's command, length and answer buffers instead of the
            // caller's pointers. Both lambdas capture locals by reference, so they must not be
            // kept beyond this call.
            return SendCommand(frame, [&] {
                return reader->SmartIso(channel, commandLength, buffers.command.data(), &buffers.answerLength,
                                        buffers.answer.data());
            });
        });
    // Success returns at once; only other codes go through CheckIntaResult with this text.
    return result == INTA_RESULT_OK ? kDone : CheckIntaResult("SmartIso Command", result);
}

// --- The ticket dispenser's printing.

int CMediaDispenser::TicketPurchasing(std::int32_t mode, const std::uint8_t* track1, std::int32_t track1Length,
                                      const std::uint8_t* track2, std::int32_t track2Length, std::u16string imageFile,
                                      std::int32_t imageWidth, std::int32_t imageHeight) {
    CTrace& trace = *GetTrace();
    trace.Debug("------> Start of TicketPurchasing()", 0, __FILE__, __LINE__);
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"TicketPurchasing", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "WriteBlock"};
    command.device = m_pRW.load();
    if (const int failed = Check(command); failed != kDone) return failed;
    // The lock also guards m_imagePath and m_writeBlocks, which are filled below and handed to the
    // library by address. A second purchase running at the same time would overwrite them.
    std::lock_guard one(m_rwLock);
    // Has to be made before the next line moves imageFile away; it serves the trace only.
    const std::string imageText = platform::ToUtf8(imageFile);
    m_imagePath = TicketImageRecord{std::move(imageFile), 0, 0, imageWidth, imageHeight};
    // Read once, so both tracks are numbered by the same rule.
    const bool plusOne = m_bTrackPlusOne.load();
    // A track without data goes as an empty record.
    auto fill = [](ICMDREADERWRITER_WRITEBLOCKDATA& record, std::int32_t track, const std::uint8_t* data,
                   std::int32_t length) {
        record.SetTrack(track);
        record.SetData(data, data != nullptr ? length : 0);
        record.ClearFlags();
    };
    // The same shift as for blocks, applied to tracks 0 and 1: they go out as 1 and 2 with
    // m_bTrackPlusOne set, otherwise as 2 and 3.
    fill(m_writeBlocks[0], plusOne ? 1 : 2, track1, track1Length);
    fill(m_writeBlocks[1], plusOne ? 2 : 3, track2, track2Length);
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                "In TicketPurchasing() - Calling INTA::TicketPurchasing on tracks= %d, %d, data length= %d, %d, image "
                "path= %s",
                m_writeBlocks[0].Track(), m_writeBlocks[1].Track(), m_writeBlocks[0].Length(),
                m_writeBlocks[1].Length(), imageText);
    // Unlike the block commands, no m_rwAnswer is armed or awaited here, so the result is that of
    // the call itself.
    const std::uint32_t result = SendCommand(command, [this, device, mode] {
        return device->TicketPurchasing(static_cast<std::uint32_t>(mode), &m_writeBlocks, 1, &m_imagePath, 0, 0);
    });
    return CheckIntaResult("------> End of TicketPurchasing()", result);
}

int CMediaDispenser::PrintText(std::u16string text, std::int32_t x, std::int32_t y) {
    ICmdPrinter* printer = m_pPrinter.load();
    SCommand command{"PrintText", ENeeds::ReaderWriter, false, kNotStarted, -1, ERetry::Limit, "PrintText"};
    command.device = printer;
    // Converted ahead of the command because both the call and the closing text need it. The
    // lambda holds it by reference, which is valid as long as RunCommand calls it before
    // returning.
    const std::string utf8 = platform::ToUtf8(text);
    return RunCommand(
        command, [printer, &utf8, x, y] { return printer->PrintText(utf8, x, y); },
        "End of PrintText() Text=" + utf8 + " uiX=" + std::to_string(x) + " uiY=" + std::to_string(y));
}

// The closing text is put together before the command runs, so it can show only the arguments, not
// an outcome.
int CMediaDispenser::DrawImage(std::u16string imageFile, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height) {
    ICmdPrinter* printer = m_pPrinter.load();
    SCommand command{"DrawImage", ENeeds::ReaderWriter, false, kNotStarted, -1, ERetry::Limit, "DrawImage"};
    command.device = printer;
    const std::string file = platform::ToUtf8(imageFile);
    return RunCommand(
        command,
        [printer, &file, x, y, width, height] {
            // Positions and sizes go out as unsigned numbers, so callers must not pass negative
            // ones: -1 would reach the library as 4294967295 while the closing text shows -1.
            return printer->DrawImage(file, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        },
        "End of DrawImage() Image File=" + file + " uiX=" + std::to_string(x) + " uiY=" + std::to_string(y) +
            " uiW=" + std::to_string(width) + " uiH=" + std::to_string(height));
}

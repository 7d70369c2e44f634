// Box tags: the host reads and writes a box's tag by its box position. The
// coin module knows its two change hoppers, the recycler its cash box, the tag
// reader every other position. Results come back as completions 806 and 807.
#include <algorithm>
#include <cstring>

#include "platform/Format.h"
#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/include/ITagControl.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Reads or writes one box tag per call and reports through a completion event as well as a return
// value. ReadTag stores the identifier it obtains as the box's sensor id, and WriteTag puts the
// stored id at the head of the block it sends, so a write depends on the id last stored for that
// position. Both hold a DevicePollSuspension until they return, which includes raising the
// completion. The two differ on failure: ReadTag still returns INTA_RESULT_OK, while WriteTag
// returns INTA_RESULT_PERIPHERAL_FAILURE.
bool IsCoinModulePosition(std::int32_t position) { return position == 1 || position == 2; }

constexpr std::int32_t kRecyclerPosition = 5;

}  // namespace

// Each branch sets read only once it has stored a sensor id, and the common tail turns that flag
// into one completion. Only the tag reader's branch writes into the block; the other two change
// just the stored id.
std::uint32_t CRororoduzPeriph::ReadTag(std::int32_t position) {
    static constexpr const char* kName = "ReadTag";
    Log(kName, "Begin", __FILE__, __LINE__);
    DevicePollSuspension suspension(*this);
    cash::RororoduzTagData block;
    bool read = false;

    if (IsCoinModulePosition(position)) {
        if (m_pCoin->HasDriver()) {
            if (const CHSCommandOutcome id = m_pCoin->SendGetHopperID(static_cast<std::uint16_t>(position));
                id.Answered()) {
                const CHSEvent answer = *id.answer;
                if (id.IsOk()) {
                    Log(kName, "Store the HopperId", __FILE__, __LINE__);
                    SetBoxSensorId(position, answer.hopperId);
                    read = true;
                } else {
                    Log(kName, "return Error CHS Error", __FILE__, __LINE__);
                    // The module answered with an error, so its code goes out first; read stays
                    // false and the failed completion follows below.
                    RaiseCHSErrorCode(answer);
                }
            } else {
                Log(kName, "return Error CMD Failed", __FILE__, __LINE__);
            }
        } else {
            Log(kName, "return Error CMD Failed", __FILE__, __LINE__);
        }
    } else if (position == kRecyclerPosition) {
        if (m_pNotes->HasRecycler()) {
            Log(kName, "Store the HopperId", __FILE__, __LINE__);
            SetBoxSensorId(position, static_cast<std::uint32_t>(m_pNotes->QueryCashUnit()));
            read = true;
        }
    } else if (std::optional<STagEvent> tagEvent; position >= 0 && position < kBoxPositions && m_pTagControl &&
                                                  (tagEvent = m_pTagControl->SendReadTag(position, true).answer)) {
        // The conditions above run left to right: the range is checked before the position is
        // sent, and the reader's pointer before it is used. Reaching this line means an answer
        // arrived, which is not yet a success.
        Log(kName, platform::FormatN(255, "l_tagEvent.TagEvent[%d]", static_cast<int>(tagEvent->TagEvent)), __FILE__,
            __LINE__);
        if (tagEvent->Result == TAG_RESULT_SUCCESS) {
            Log(kName, "TAG_RESULT_SUCCESS", __FILE__, __LINE__);
            std::uint32_t serial = 0;
            // The first four bytes are the serial in the host's own byte order; memcpy avoids an
            // unaligned access. On a little-endian host the bytes 01 02 03 00 give 197121.
            std::memcpy(&serial, tagEvent->Data, sizeof serial);
            SetBoxSensorId(position, serial);
            // The content as the tag reader laid it out, unconverted.
            std::memcpy(reinterpret_cast<std::uint8_t*>(&block) + cash::kTagContentOffset, tagEvent->Data + 4,
                        cash::kTagContentLength);
            read = true;
        } else {
            Log(kName, "ERROR", __FILE__, __LINE__);
        }
    }

    if (!read) {
        Log(kName, "return Error", __FILE__, __LINE__);
        // The return value does not show the failure, so a caller has to look at this completion.
        RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_READ_TAG, nullptr, 0);
        return INTA_RESULT_OK;
    }
    Log(kName, "Prepare the buffer to send to Application", __FILE__, __LINE__);
    Log(kName, "Send Return event to Application", __FILE__, __LINE__);
    RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_READ_TAG, &block, static_cast<std::int32_t>(sizeof block));
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::WriteTag(std::int32_t position, const std::uint8_t* data, std::int32_t length) {
    static constexpr const char* kName = "WriteTag";
    Log(kName, "Start", __FILE__, __LINE__);
    DevicePollSuspension suspension(*this);
    // Zeroed first, so content shorter than the tag's content area is padded with zeros.
    std::uint8_t block[sizeof(cash::RororoduzTagData)] = {};

    Log(kName, "Copy the hopper Id to the buffer", __FILE__, __LINE__);
    const std::uint32_t serial = GetBoxSensor(position).id;
    std::memcpy(block, &serial, sizeof serial);
    Log(kName, "Copy the KIV tag information to the buffer", __FILE__, __LINE__);
    // A null pointer gives 0 and a length above kTagContentLength is cut to it. The max must come
    // before the cast: a length of -1 becomes 0, whereas cast directly it would turn into a huge
    // value and a full content length would be read from data.
    const std::size_t copied =
        data ? std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), cash::kTagContentLength) : 0;
    if (copied > 0) std::memcpy(block + cash::kTagContentOffset, data, copied);

    // The coin module's hoppers and the recycler's box carry no tag of the
    // reader: nothing is written (the reader's channel 5 is a token box).
    if (IsCoinModulePosition(position) || position == kRecyclerPosition) {
        RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_WRITE_TAG, nullptr, 0);
        return INTA_RESULT_OK;
    }
    const bool known = position >= 0 && position < kBoxPositions;
    // The block goes out at its full size, padding included, however few bytes the host supplied.
    if (known && m_pTagControl && m_pTagControl->SendWriteTag(position, block, static_cast<int>(sizeof block)).IsOk()) {
        Log(kName, "TAG_RESULT_SUCCESS", __FILE__, __LINE__);
        RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_WRITE_TAG, nullptr, 0);
        return INTA_RESULT_OK;
    }
    Log(kName, "return Error", __FILE__, __LINE__);
    RaiseReturnEvent(cash::EVT_COMPLETION_FAILED, cash::CMD_WRITE_TAG, nullptr, 0);
    return INTA_RESULT_PERIPHERAL_FAILURE;
}

// Only traces and ignores its argument. The tag answers used above come back as the outcomes of
// SendReadTag and SendWriteTag.
void CRororoduzPeriph::OnTagResponse(const STagEvent*) {
    Log("OnTagResponse", "QALM use the IO8 board.. No AutoEvent, this function shall never been called", __FILE__,
        __LINE__);
}

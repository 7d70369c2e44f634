// Box insertion and extraction: the identifier of the box now at a position,
// the box of a position, and the turn of a sensor change into the box's own
// extraction or insertion. The boxes answer through ITreatHopper.
#include <algorithm>
#include <cstring>

#include "platform/Format.h"
#include "platform/Pause.h"
#include "rororoduz/include/IBNA6.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/include/ITagControl.h"
#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"

namespace {

// Reads the identifier of the box at a position and turns sensor changes into the box's own
// Extract or Insert. GetInsertedHopperID picks the source by position: the coin driver, the note
// recycler or the tag reader. TreatHopperState compares the sensor with the box's state and acts
// when they differ. It also records which boxes have reported before, so that one found in place
// at the start is not booked as inserted; m_csBoxReports guards those lists.
bool IsTokenBoxPosition(std::int32_t position) { return position == 0 || position == 3 || position == 8; }

}  // namespace

// Returns the identifier, 0 when the attempts gave none, or -1 when position 5 has no recycler to
// ask. On insertion it makes up to three attempts, otherwise one.
std::int32_t CRororoduzPeriph::GetInsertedHopperID(std::int32_t position, bool onInsertion) {
    static constexpr const char* kName = "GetInsertedHopperID";
    Log(kName, "Start", __FILE__, __LINE__);
    Log(kName,
        platform::FormatN(255, "ReadTag info for RFID = %d, GetInfo on Insertion process = %d", position,
                          onInsertion ? 1 : 0),
        __FILE__, __LINE__);
    std::int32_t result = -1;
    for (int attempts = onInsertion ? 3 : 1; attempts > 0; --attempts) {
        // The result starts at -1, so the first attempt runs without a pause; three failed
        // attempts pause twice.
        if (result == 0) platform::Pause(m_Timings.boxIdRetry, "GetInsertedHopperID retry");
        if (position == 1 || position == 2) {
            result = 0;
            if (m_pCoin->HasDriver()) {
                // An answer that is not OK is also raised as a coin error, on each attempt that
                // gets one. A command without an answer is just traced.
                if (const CHSCommandOutcome id = m_pCoin->SendGetHopperID(static_cast<std::uint16_t>(position));
                    id.Answered()) {
                    const CHSEvent answer = *id.answer;
                    if (id.IsOk()) {
                        result = static_cast<std::int32_t>(answer.hopperId);
                        Log(kName,
                            platform::FormatN(255, "TAG_RESULT_SUCCESS - Tag Serial Number for Hopper: %d:%ld",
                                              position, static_cast<long>(result)),
                            __FILE__, __LINE__);
                    } else {
                        Log("ReadTag", "return Error CHS Error-", __FILE__, __LINE__);
                        RaiseCHSErrorCode(answer);
                    }
                } else {
                    Log("ReadTag", "return Error CHS Command- ", __FILE__, __LINE__);
                }
            }
        } else if (position == 5) {
            // Without a recycler driver the result stays as it was: -1 at once.
            if (m_pNotes->HasRecycler()) {
                result = m_pNotes->QueryCashUnit();
                Log(kName,
                    platform::FormatN(255, "TAG_RESULT_SUCCESS - Tag Serial Number for Hopper: %d:%ld", position,
                                      static_cast<long>(result)),
                    __FILE__, __LINE__);
            }
        } else {
            result = 0;
            // An unknown position or a missing tag reader counts as a failed read: the result is 0
            // and the remaining attempts still run.
            const bool known = position >= 0 && position < kBoxPositions;
            const std::optional<STagEvent> tagEvent =
                known && m_pTagControl ? m_pTagControl->SendReadTag(position, true).answer : std::nullopt;
            if (tagEvent) {
                if (tagEvent->Result == TAG_RESULT_SUCCESS) {
                    Log(kName, "TAG_RESULT_SUCCESS", __FILE__, __LINE__);
                    std::uint32_t serial = 0;
                    // The serial is the first four data bytes, taken in the machine's own byte
                    // order.
                    std::memcpy(&serial, tagEvent->Data, sizeof serial);
                    result = static_cast<std::int32_t>(serial);
                    // The content follows the four serial bytes, so content byte 13 is Data[17].
                    // Bytes 0x01 and 0x2C give 1 * 256 + 44 = 300, which replaces the serial.
                    if (IsTokenBoxPosition(position)) {
                        // A token box is named by content bytes 13 and 14, big-endian.
                        result = (tagEvent->Data[17] << 8) | tagEvent->Data[18];
                        Log(kName, platform::FormatN(255, "TD[%d]Index[%d]", position, result), __FILE__, __LINE__);
                    }
                } else {
                    Log(kName, "ERROR", __FILE__, __LINE__);
                }
            }
        }
        // The -1 of a missing recycler ends the loop as well, since waiting would not help; 0
        // alone leads to a retry.
        if (result != 0) break;
    }
    return result;
}

void CRororoduzPeriph::TreatHopperState(CHopperBase* box, std::int32_t tagHopperId, bool sensor) {
    static constexpr const char* kName = "ThreatHopperState";
    if (!box) return;
    bool firstReport = false;
    {
        const std::lock_guard lock(m_csBoxReports);
        // The box is remembered at its first report, whatever that report leads to, so firstReport
        // is true once per box.
        if (std::find(m_ReportedBoxes.begin(), m_ReportedBoxes.end(), box) == m_ReportedBoxes.end()) {
            m_ReportedBoxes.push_back(box);
            firstReport = true;
        }
    }
    Log("TreatHopperState",
        platform::FormatN(255, "l_CurrentTagId: %ld,  TempHopperId: %ld,  Sensor: %d",
                          static_cast<long>(box->GetHopperID()), static_cast<long>(tagHopperId), sensor ? 1 : 0),
        __FILE__, __LINE__);
    // Sensor true means the box is out. Nothing happens when sensor and box state agree, so a
    // repeated report does not extract or insert twice.
    if (!box->IsExtracted() && sensor) {
        Log(kName, "Detect Extraction", __FILE__, __LINE__);
        box->Extract();
    } else if (box->IsExtracted() && !sensor) {
        Log(kName, "Detect Insertion", __FILE__, __LINE__);
        // In place since the start means a first report with neither a tag identifier nor a stored
        // one. A first report with tag 1234 is booked as a normal insertion.
        const bool inPlace = firstReport && tagHopperId == 0 && box->GetHopperID() == 0;
        if (inPlace) {
            Log(kName, "Box in place since the start: no insertion booked", __FILE__, __LINE__);
            const std::lock_guard lock(m_csBoxReports);
            // Must be listed before Insert, because TreatInsertion looks here to decide whether to
            // count. The lock ends with this block, as TreatInsertion takes it too.
            m_BoxesInPlace.push_back(box);
        }
        box->Insert(tagHopperId, -1, -1);
        if (inPlace) {
            const std::lock_guard lock(m_csBoxReports);
            // Taken off the list again so that a later insertion of the same box is counted.
            std::erase(m_BoxesInPlace, box);
        }
    }
}

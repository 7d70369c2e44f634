// The banknote recycler's maintenance: reset, the maintenance cash-in and its
// notes, cancel, retract and rollback, initialisation, version and firmware.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Format.h"
#include "platform/PathMap.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"

namespace {

namespace fs = std::filesystem;

// Runs the banknote recycler's maintenance in two halves: the entry points hand a command code to
// TreatExecuteCmd, and the handlers drive m_pNotes and answer with a return event that carries the
// same code. They share the note count in m_Payment, which grows with each escrow report and
// returns to zero when a cash-in ends, is rolled back or reaches the box. Initialisation and the
// firmware update skip the command path and work directly on the caller's thread, so they first
// test whether the recycler is busy.
constexpr const char* kEncashFail = "ALARM_BNA_ENCASH_FAIL";
// The note that brings the count to this number triggers the rollback, so at most 14 notes are
// reported as escrow.
constexpr std::uint32_t kMaintNoteLimit = 15;
// Room for 15 characters and a closing zero.
constexpr std::size_t kVersionField = 16;
constexpr const char* kVersionIni = "..\\Data\\Parameters\\Version.ini";

std::uint32_t Result(bool ok) { return ok ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE; }
// Anything but INTA_RESULT_OK, a busy result included, becomes a failed completion.
std::int32_t Completion(std::uint32_t result) {
    return result == INTA_RESULT_OK ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED;
}

// Size and SHA-256 of the open file; nullopt when it cannot be read.
std::optional<std::pair<std::uintmax_t, std::string>> Digest(int fd) {
    // Reads from the descriptor's current position to the end and leaves closing it to the caller.
    // The context is freed at the single exit below, so a new early return after this point would
    // leak it.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return std::nullopt;
    std::optional<std::pair<std::uintmax_t, std::string>> out;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1) {
        std::uintmax_t size = 0;
        unsigned char buffer[8192];
        ssize_t n = 0;
        bool ok = true;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            size += static_cast<std::uintmax_t>(n);
            // Once an update fails, ok stays false. The loop still reads to the end, but no digest
            // comes out.
            ok = ok && EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(n)) == 1;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // A read that ends with 0 reached the end of the file, while -1 is an error. Testing n
        // keeps the digest of a half-read file from being returned.
        if (n == 0 && ok && EVP_DigestFinal_ex(context, digest, &length) == 1) {
            std::string hex;
            // Two digits for each byte, with a leading zero: 0x0a gives "0a", and the 32 bytes of
            // SHA-256 give 64 characters.
            for (unsigned int i = 0; i < length; ++i) hex += platform::Format("%02x", digest[i]);
            out.emplace(size, hex);
        }
    }
    EVP_MD_CTX_free(context);
    return out;
}

}  // namespace

// ---- Entry points of the command family ----

std::uint32_t CRororoduzPeriph::RecyclerMaintenanceCommand(const char* name, std::uint32_t commandCode) {
    Log(name, "Begin", __FILE__, __LINE__);
    // The command carries no payload, and its result goes back to the caller unchanged; the name
    // serves the trace only.
    const std::uint32_t result = TreatExecuteCmd(commandCode, nullptr, 0);
    Log(name, "End", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::BNA_Maint_Reset() {
    return RecyclerMaintenanceCommand("BNA_Maint_Reset", cash::CMD_BNA_RESET);
}
std::uint32_t CRororoduzPeriph::BNA_Maint_CashInStart() {
    return RecyclerMaintenanceCommand("BNA_Maint_CashInStart", cash::CMD_BNA_CASHIN_START);
}
std::uint32_t CRororoduzPeriph::BNA_Maint_CashInEnd() {
    return RecyclerMaintenanceCommand("BNA_Maint_CashInEnd", cash::CMD_BNA_CASHIN_END);
}
std::uint32_t CRororoduzPeriph::BNA_Maint_CashIn() {
    return RecyclerMaintenanceCommand("BNA_Maint_CashIn", cash::CMD_BNA_CASHIN);
}
std::uint32_t CRororoduzPeriph::BNA_Maint_Cancel() {
    return RecyclerMaintenanceCommand("BNA_Maint_Cancel", cash::CMD_BNA_CANCEL);
}
std::uint32_t CRororoduzPeriph::BNA_Maint_Retract() {
    return RecyclerMaintenanceCommand("BNA_Maint_Retract", cash::CMD_BNA_RETRACT);
}
std::uint32_t CRororoduzPeriph::BNA_Maint_CashInRollback() {
    return RecyclerMaintenanceCommand("BNA_Maint_CashInRollback", cash::CMD_BNA_RETURN);
}
std::uint32_t CRororoduzPeriph::BNA_GetVersion() {
    return RecyclerMaintenanceCommand("BNA_GetVersion", cash::CMD_BNA_VERSION);
}

// ---- Handlers on the main thread ----

std::uint32_t CRororoduzPeriph::FinishRecyclerCommand(const char* name, std::uint32_t commandCode, bool ok,
                                                      const void* data, std::int32_t length) {
    // The return value and the event's completion both come from the same ok, so the caller and
    // the listener cannot be told different things.
    const std::uint32_t result = Result(ok);
    CStaticCommonBase::RaiseReturnEvent(Completion(result), static_cast<std::int32_t>(commandCode), data, length);
    Log(name, "End", __FILE__, __LINE__);
    return result;
}

std::uint32_t CRororoduzPeriph::TreatBNA_Maint_Reset() {
    static constexpr const char* kName = "TreatBNA_Maint_Reset";
    Log(kName, "Begin", __FILE__, __LINE__);
    // Without a recycler ok stays false and the command still ends in FinishRecyclerCommand, so
    // the host gets a failed completion instead of silence. The other handlers that finish there
    // do the same.
    bool ok = false;
    if (m_pNotes->HasRecycler()) {
        ok = m_pNotes->BNA_Reset().IsOk();
        // The encash alarm goes only after a reset that worked; a failed one leaves it standing.
        if (ok && GetAlarmState(kEncashFail)) ClearAlarm(kEncashFail);
    }
    return FinishRecyclerCommand(kName, cash::CMD_BNA_RESET, ok, nullptr, 0);
}

std::uint32_t CRororoduzPeriph::TreatBNA_Maint_CashInStart() {
    static constexpr const char* kName = "TreatBNA_Maint_CashInStart";
    Log(kName, "Begin", __FILE__, __LINE__);
    bool ok = false;
    if (m_pNotes->HasRecycler()) {
        // Comes before the start, so the cash-in opens with the denominations already enabled.
        m_pNotes->EnableAllDenominations();
        ok = m_pNotes->Maint_CashInStart().IsOk();
    }
    return FinishRecyclerCommand(kName, cash::CMD_BNA_CASHIN_START, ok, nullptr, 0);
}

std::uint32_t CRororoduzPeriph::TreatBNA_Maint_CashInEnd() {
    static constexpr const char* kName = "TreatBNA_Maint_CashInEnd";
    Log(kName, "Begin", __FILE__, __LINE__);
    std::int32_t escrowed = 0;
    bool ok = false;
    if (m_pNotes->HasRecycler()) {
        // Taken before the cash-in ends, so the event carries the total as it stood at that
        // moment. It is sent with a failed end too, and is 0 without a recycler.
        escrowed = m_pNotes->GetTotalAmount();
        ok = m_pNotes->Maint_CashInEnd().IsOk();
        // A failed end leaves the count alone, so the notes already counted still weigh against
        // the limit.
        if (ok) m_Payment.Set(&Pay::txNoteCount, 0);
    }
    return FinishRecyclerCommand(kName, cash::CMD_BNA_CASHIN_END, ok, &escrowed, sizeof escrowed);
}

std::uint32_t CRororoduzPeriph::TreatBNA_Maint_CashIn() {
    static constexpr const char* kName = "TreatBNA_Maint_CashIn";
    Log(kName, "Begin", __FILE__, __LINE__);
    // The && keeps Maint_CashIn from being called without a recycler. The light follows the
    // result, so it comes on only when the cash-in was accepted.
    const bool ok = m_pNotes->HasRecycler() && m_pNotes->Maint_CashIn();
    if (ok) m_pDioBoard->SetBanknoteLight(true);
    return FinishRecyclerCommand(kName, cash::CMD_BNA_CASHIN, ok, nullptr, 0);
}

std::uint32_t CRororoduzPeriph::TreatBNA_Maint_Cancel() {
    static constexpr const char* kName = "TreatBNA_Maint_Cancel";
    Log(kName, "Begin", __FILE__, __LINE__);
    const bool ok = m_pNotes->HasRecycler() && m_pNotes->Maint_Cancel();
    // A cancel that fails leaves the light as it was.
    if (ok) m_pDioBoard->SetBanknoteLight(false);
    return FinishRecyclerCommand(kName, cash::CMD_BNA_CANCEL, ok, nullptr, 0);
}

std::uint32_t CRororoduzPeriph::TreatBNA_Maint_Retrack() {
    static constexpr const char* kName = "TreatBNA_Maint_Retrack";
    Log(kName, "Begin", __FILE__, __LINE__);
    const bool ok = m_pNotes->HasRecycler() && m_pNotes->Maint_Retrack();
    return FinishRecyclerCommand(kName, cash::CMD_BNA_RETRACT, ok, nullptr, 0);
}

std::uint32_t CRororoduzPeriph::TreatBNA_Maint_CashInRollback() {
    static constexpr const char* kName = "TreatBNA_Maint_CashInRollback";
    Log(kName, "Begin", __FILE__, __LINE__);
    const bool ok = m_pNotes->HasRecycler() && m_pNotes->Maint_CashInRollback();
    if (ok) m_Payment.Set(&Pay::txNoteCount, 0);
    const std::uint32_t result = FinishRecyclerCommand(kName, cash::CMD_BNA_RETURN, ok, nullptr, 0);
    // Sent after the return event and only on success: an escrow event of 0 tells the host that
    // the amount it last heard no longer holds.
    if (ok) {
        const std::int32_t empty = 0;
        CStaticCommonBase::RaiseAutoEvent(cash::EVT_ESCROW, cash::CMD_SINGLEFUNC_ESCROW, &empty, sizeof empty);
    }
    return result;
}

std::uint32_t CRororoduzPeriph::TreatBNA_GetVersion() {
    static constexpr const char* kName = "TreatBNA_GetVersion";
    Log(kName, "Begin", __FILE__, __LINE__);
    char text[kVersionField] = {};
    if (m_pNotes->HasRecycler()) {
        const std::string version = m_pNotes->GetRecyclerVersion();
        // At most 15 bytes are copied into the zeroed field, so the last byte stays zero: a
        // version of 20 characters is cut to its first 15.
        std::memcpy(text, version.data(), std::min(version.size(), kVersionField - 1));
    }
    // The whole 16-byte field is sent, whatever the length of the text. Without a recycler it is
    // all zeros and the completion is still OK.
    CStaticCommonBase::RaiseReturnEvent(cash::EVT_COMPLETION_OK, cash::CMD_BNA_VERSION, text, sizeof text);
    Log(kName, "End", __FILE__, __LINE__);
    return INTA_RESULT_OK;
}

// ---- The recycler's maintenance reports ----

void CRororoduzPeriph::OnBnaMaintEscrowResp(std::uint32_t) {
    // Counting and reading happen in one Update call, so the test below sees the number that this
    // note produced.
    const std::uint32_t notes = m_Payment.Update([](Pay& p) { return ++p.txNoteCount; });
    // Note 14 is still reported as escrow. Note 15 starts the rollback and returns, with no escrow
    // event of its own; the rollback's handler sends the amount of 0 and resets the count.
    if (notes >= kMaintNoteLimit) {
        Log("OnBnaMaintEscrowResp bna escrow full", "So we return the bills to the Agent.. ", __FILE__, __LINE__);
        BNA_Maint_CashInRollback();
        return;
    }
    const std::int32_t escrowed = m_pNotes->HasRecycler() ? m_pNotes->GetTotalAmount() : 0;
    CStaticCommonBase::RaiseAutoEvent(cash::EVT_ESCROW, cash::CMD_SINGLEFUNC_ESCROW, &escrowed, sizeof escrowed);
}

void CRororoduzPeriph::OnBnaMaintBoxResp(std::uint32_t amount, std::uint32_t, const std::uint32_t* noteCounts) {
    static constexpr const char* kName = "OnBnaMaintBoxResp";
    Log(kName, "In", __FILE__, __LINE__);
    m_Payment.Set(&Pay::txNoteCount, 0);
    // The till's amount is kept in tenths, as a payment books it; the type counts go with it.
    std::vector<VariableDelta> deltas{{"BANKNOTES_ENCASHED", static_cast<std::int32_t>(amount)},
                                      {"BANKNOTE_TILL_AMOUNT", static_cast<std::int32_t>(amount * 10)}};
    // An amount of 50 books 50 under BANKNOTES_ENCASHED and 500 under BANKNOTE_TILL_AMOUNT. The
    // list is moved away here and must not be read afterwards.
    SaveBanknoteEncash(std::move(deltas), noteCounts);
    Log(kName, "End", __FILE__, __LINE__);
}

// ---- On the caller's thread ----

std::uint32_t CRororoduzPeriph::BNA_Initializing() {
    static constexpr const char* kName = "BNA_Initializing";
    Log(kName, "Start", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (m_pNotes->HasRecycler()) {
        // Tested before anything is touched, so a running command or payment keeps its light and
        // its note count.
        if (m_pNotes->IsRecyclerBusy()) {
            Log(kName, "Refused: a recycler command or a payment runs", __FILE__, __LINE__);
            Log(kName, "End", __FILE__, __LINE__);
            return INTA_RESULT_BUSY;
        }
        result = Result(m_pNotes->Initializing().IsOk());
        // A command or payment may begin between the first test and the call. A failure with the
        // recycler now busy is therefore reported as busy, not as a fault of the device.
        if (result != INTA_RESULT_OK && m_pNotes->IsRecyclerBusy()) result = INTA_RESULT_BUSY;
        // The light and the count are reset after a failure as well as after a success; only a
        // busy recycler leaves them, since they then belong to whatever is running.
        if (result != INTA_RESULT_BUSY) {
            m_pDioBoard->SetBanknoteLight(false);
            m_Payment.Set(&Pay::txNoteCount, 0);
        }
    }
    Log(kName, "End", __FILE__, __LINE__);
    return result;
}

std::optional<std::string> CRororoduzPeriph::CheckedRecyclerFirmware(const char* firmwarePath) {
    static constexpr const char* kName = "UpdateBNRFrmw";
    // Traces the reason and gives the empty result in one step, so each check below can end the
    // method with a single return.
    const auto refuse = [&](const std::string& why) -> std::optional<std::string> {
        Log(kName, "Firmware refused: " + why, __FILE__, __LINE__);
        return std::nullopt;
    };
    if (!firmwarePath || !*firmwarePath) return refuse("empty path");
    const std::string folderSetting = ReadPrivateProfileString("Firmware", "BNR Firmware Path", "", kVersionIni);
    if (folderSetting.empty()) return refuse("no firmware folder configured");
    std::error_code error;
    // canonical needs an existing path and resolves links and "..". Folder and file are both
    // resolved before they are compared, so a link inside the folder that points elsewhere is
    // judged by its target.
    const fs::path folder = fs::canonical(platform::MapPath(folderSetting), error);
    if (error) return refuse("firmware folder " + folderSetting + " not found");
    const fs::path path = fs::canonical(platform::MapPath(firmwarePath), error);
    if (error) return refuse(std::string(firmwarePath) + " not found");
    if (!platform::LiesInside(path, folder)) return refuse(path.string() + " outside " + folder.string());
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, O_NOFOLLOW refuses a link
    // as the last part of the path, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse(path.string() + " cannot be opened");
    struct stat st {};
    std::optional<std::pair<std::uintmax_t, std::string>> digest;
    // The checks collect their reason here instead of returning, so the descriptor is closed on
    // each path.
    std::string why;
    // Asked of the open descriptor, not of the path, so the answer concerns the very file that
    // Digest reads.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // Mode 0644 passes, while 0664 and 0646 end here.
        why = "writable by group or others";
    } else if (!(digest = Digest(fd))) {
        why = "cannot be read";
    }
    ::close(fd);
    if (!why.empty()) return refuse(path.string() + " " + why);
    // An empty reason means that Digest gave a value, so reading through digest is valid from here
    // on.
    Log(kName,
        platform::Format("Firmware %s, %llu bytes, SHA-256 %s", path.c_str(),
                         static_cast<unsigned long long>(digest->first), digest->second.c_str()),
        __FILE__, __LINE__);
    // Returns the resolved path, not the caller's text, so UpdateFirmware gets it with links and
    // relative parts already settled.
    return path.string();
}

std::uint32_t CRororoduzPeriph::UpdateBNRFrmw(const char* firmwarePath) {
    Log("TempLog", "IN", __FILE__, __LINE__);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (m_pNotes->HasRecycler()) {
        // Asked before the file is checked, so a busy recycler costs no reading or hashing. A
        // refused file leaves the result at peripheral failure.
        if (m_pNotes->IsRecyclerBusy()) {
            Log("UpdateBNRFrmw", "Refused: a recycler command or a payment runs", __FILE__, __LINE__);
            result = INTA_RESULT_BUSY;
        } else if (const std::optional<std::string> path = CheckedRecyclerFirmware(firmwarePath); path) {
            result = Result(m_pNotes->UpdateFirmware(path->c_str()).IsOk());
            // As in BNA_Initializing, a failure with the recycler now busy counts as busy.
            if (result != INTA_RESULT_OK && m_pNotes->IsRecyclerBusy()) result = INTA_RESULT_BUSY;
        }
    }
    Log("UpdateBNRFrmw", "OUT", __FILE__, __LINE__);
    return result;
}

// ---- Stored versions (slots 57 to 59) ----

const std::uint8_t* CRororoduzPeriph::GetVersionAllChs() { return m_VersionData.chs; }
// Gives a pointer into m_VersionData, not a copy: the caller must not free it and sees later
// changes through it.
const std::uint8_t* CRororoduzPeriph::GetVersionAllBillDisp() { return m_VersionData.billDisp; }

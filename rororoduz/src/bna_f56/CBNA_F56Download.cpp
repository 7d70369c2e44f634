// The bill dispenser's firmware download: a checked request wakes the
// download thread, which holds the command lock for the whole download and
// sends the file in blocks of 1214 bytes, then the end and the program reset,
// reporting its progress to the owner after each answered step. The first
// step that is refused, NAKed, unanswered or answered negatively ends it:
// no block is ever skipped.
#include <cstring>
#include <mutex>

#include "platform/Format.h"
#include "platform/PathMap.h"
#include "rororoduz/src/bna_f56/CBNA_F56.h"
#include "rororoduz/src/bna_f56/F56DownloadFrames.h"
#include "rororoduz/src/bna_f56/F56FirmwareFile.h"
#include "rororoduz/src/IRororoduzDriverOwner.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashSettingsFile.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* kParameterFile = cash::kSettingsFile;
constexpr std::uint32_t kKindBlock = 7;
constexpr std::uint32_t kKindEnd = 8;
constexpr std::uint32_t kKindReset = 9;

// The end and the program reset count as two steps more than the blocks, and the fraction is cut
// off, not rounded. A file of one block reports 1/3 as 33 after the block and 2/3 as 66 after the
// end; 100 is left to the reset.
std::int32_t Percent(std::size_t done, std::size_t blocks) {
    return static_cast<std::int32_t>(static_cast<double>(done) / static_cast<double>(blocks + 2) * 100.0);
}

}  // namespace

// The caller must pass at least 128 readable bytes, because the pointer is turned into a span of
// that fixed size. True means that the path was accepted and the thread was signalled; how the
// download itself goes shows in the progress reported later.
bool CBNA_F56::StartFirmwareDownload(const std::uint8_t* request) {
    if (!request) return false;
    IRororoduzDriverOwner* periph = m_pPeriph;
    // Without an owner there is nobody to ask, so the idle test is skipped and the request goes
    // on.
    if (periph && !periph->IsRororoduzAutomatonIdle()) {
        Trace("StartFirmwareDownload - refused: a payment runs");
        return false;
    }
    const std::filesystem::path folder =
        platform::MapPath(ReadPrivateProfileString("BankNote_Dispenser", "FileToLoadPath", "", kParameterFile));
    std::string reason;
    const auto path = ResolveF56FirmwarePath(std::span<const std::uint8_t, kF56RequestSize>(request, kF56RequestSize),
                                             folder, reason);
    if (!path) {
        Trace("StartFirmwareDownload - refused: " + reason);
        return false;
    }
    {
        // The path is stored before the event is set, so the woken thread finds it in place. The
        // lock covers just the assignment, because DownloadFirmware copies the same string on the
        // other thread.
        std::lock_guard lock(m_downloadLock);
        m_downloadPath = *path;
    }
    Trace("StartFirmwareDownload - " + path->string());
    m_downloadRequest.Set();
    return true;
}

// Waits for either event and runs one download per wake-up. Index 0 is the stop event, so the
// order of the array matters; a wait that ends in another way than signalled also ends the thread.
// A stop set during a download is seen here once DownloadFirmware has returned.
void CBNA_F56::DownloadThread() {
    platform::Event* events[] = {&m_downloadStop, &m_downloadRequest};
    while (true) {
        const platform::WaitOutcome outcome = platform::WaitForMultiple(events, false);
        if (outcome.status != platform::WaitStatus::Signalled || outcome.index == 0) return;
        DownloadFirmware();
    }
}

// Sends one step and turns its two kinds of failure into one false: Run did not succeed, or the
// answer arrived but was not positive. The error bytes are traced for the second kind.
bool CBNA_F56::SendDownloadStep(const Frame& command, std::span<const std::uint8_t> data) {
    if (!Run(command, data)) return false;
    F56CommandResult result;
    GetCommandResult(&result);
    if (result.positive == 0) {
        Trace(platform::Format("Download step 0x%02X answered negatively [%02X][%02X]", command.code,
                               result.errorCodeHigh, result.errorCodeLow));
        return false;
    }
    return true;
}

bool CBNA_F56::DownloadFirmware() {
    // Reset before the file is read, so a download refused early leaves 0 and not the last value
    // of the previous one.
    m_downloadProgress = 0;
    std::filesystem::path path;
    {
        std::lock_guard lock(m_downloadLock);
        path = m_downloadPath;
    }
    std::string reason;
    std::optional<F56FirmwareImage> image = ReadF56FirmwareFile(path, reason);
    if (!image) {
        Trace("DownloadFirmware - refused: " + reason);
        return false;
    }
    Trace(platform::Format("DownloadFirmware - file [%s] size [%u] SHA-256 [%s]", image->path.string(),
                           static_cast<unsigned>(image->bytes.size()), image->sha256));

    std::vector<std::uint8_t>& bytes = image->bytes;
    // Rounds up to whole blocks: 3000 bytes give (3000 + 1213) / 1214 = 3 blocks, the last of 3000
    // - 2428 = 572 bytes, while 2428 bytes give 2 full blocks. The minimum file size keeps blocks
    // at 1 or more, so the subtraction below cannot wrap.
    const std::size_t blocks = (bytes.size() + kF56BlockSize - 1) / kF56BlockSize;
    const std::size_t lastSize = bytes.size() - (blocks - 1) * kF56BlockSize;
    // lastSize has to be computed before this line, since the padding changes size(). The zeros
    // fill the buffer to a whole block but are not sent, because the last part is cut to lastSize.
    bytes.resize(blocks * kF56BlockSize, 0);
    F56FirmwareHeader header{};
    std::memcpy(header.data(), bytes.data() + kF56HeaderOffset, header.size());

    std::unique_lock lock(m_csCommand, std::defer_lock);
    // The wait for the lock is bounded. Once taken, it stays with this function until any return
    // below, so no other holder of m_csCommand can put a command between two blocks.
    if (!lock.try_lock_for(m_options.downloadLockWait)) {
        Trace("DownloadFirmware - the command lock could not be had");
        return false;
    }
    const milliseconds wait = WaitOf(milliseconds(20000));
    // The progress is stored before the owner is called, so a callback that reads it sees the new
    // value. The call runs on the download thread with the command lock held, and the next step
    // waits for its return.
    const auto announce = [this](std::int32_t progress) {
        m_downloadProgress = progress;
        if (m_pOwner) m_pOwner->OnBNDispenserResp(E_BND_EVENT_FIRMWARE_DOWNLAOD);
    };

    const Frame block{kF56DownloadBlock,
                      kKindBlock,
                      wait,
                      false,
                      "Start Send Download",
                      "Failed to Send Download",
                      "Failed to Send Download DisConnected"};
    // Blocks are numbered from 1, as the frames carry them, hence the i - 1 in the offset: block 2
    // starts at byte 1214.
    for (std::size_t i = 1; i <= blocks; ++i) {
        const std::size_t size = i == blocks ? lastSize : kF56BlockSize;
        const std::span<const std::uint8_t> part(bytes.data() + (i - 1) * kF56BlockSize, size);
        const bool sent = SendDownloadStep(block, F56DownloadBlockData(static_cast<int>(i), header, part));
        Trace("SendDownload Result [0]");
        if (!sent) return false;
        Trace(platform::Format("Send Block: %d / %d", static_cast<int>(i), static_cast<int>(blocks)));
        announce(Percent(i, blocks));
    }

    const Frame end{kF56DownloadEnd,
                    kKindEnd,
                    wait,
                    false,
                    "Start Send Download End",
                    "Failed to Send Download End",
                    "Failed to Send Download End DisConnected"};
    // Takes the plain block count; F56DownloadEndData adds the 1 itself.
    const bool ended = SendDownloadStep(end, F56DownloadEndData(static_cast<int>(blocks), header));
    Trace("SendDownloadEnd Result [0]");
    if (!ended) return false;
    Trace(platform::Format("Send Load end: %d / %d", static_cast<int>(blocks + 1), static_cast<int>(blocks)));
    announce(Percent(blocks + 1, blocks));

    const Frame reset{kF56ProgramReset,
                      kKindReset,
                      wait,
                      false,
                      "Start Send Program Reset",
                      "Failed to Send Program Reset",
                      "Failed to Send Program Reset DisConnected"};
    // The clock is read here, after the end was accepted, so the time sent is not older by the
    // length of the download.
    const bool restarted = SendDownloadStep(reset, F56ProgramResetData(platform::LocalTimeNow()));
    if (restarted) {
        Trace("Send Program Reset");
        announce(100);
    }
    Trace(platform::Format("SendProgramReset Result [%d]", restarted ? 1 : 0));
    return restarted;
}

/*
 * Stands in for a token reader by moving pages between the context's images and a file on disk.
 * One call creates the file if needed, writes one page if asked, then serves the reads still
 * pending in BlockStates. The write comes first, so a pending read of the same page sees the new
 * bytes. The answer depends on getting the file name and on the write step, while the outcome of a
 * read shows in the page's BlockState.
 */
#include "TpDll/TokenSimulationFile.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/PathMap.h"
#include "TpDll/ITpTool.h"
#include "TpDll/TpCodes.h"
#include "TpDll/TpgContext.h"
#include "TpDll/TpToolTrace.h"

namespace {

constexpr unsigned kPages = 16;
constexpr unsigned kPageBytes = 4;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::filesystem::path& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

}  // namespace

bool TokenSimulationFile::ReadOrWrite(TpgContext& context, unsigned page, bool write) const {
    char name[kTpSimulationNameSize] = {};
    if (m_pTool == nullptr || !m_pTool->GetSimulationFileName(name)) return false;
    // Forces a terminator, so that a name filling the whole buffer still ends inside it.
    name[kTpSimulationNameSize - 1] = 0;
    const std::filesystem::path path = platform::MapPath(name);
    bool ok = true;

    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing or empty file becomes a blank token of 16 * 4 = 64 zero bytes, but just for the
    // Ultralight card type; other types get a trace.
    if (error || size == 0) {
        if (context.CardType == kTpCardUltralight) {
            const std::uint8_t zeros[kPages * kPageBytes] = {};
            File file = Open(path, "wb");
            if (file) std::fwrite(zeros, 1, sizeof zeros, file.get());
        } else {
            TpTrace(m_pTool, 1, "ReadOrWriteTokenBlocSimul - cardType undefined", context.CardType, __FILE__, __LINE__);
        }
    }

    if (write) {
        // Mode r+b keeps the other pages, where wb would truncate the file. Page 5, for example,
        // starts at byte 20.
        File file = Open(path, "r+b");
        if (!file || page >= kPages || std::fseek(file.get(), static_cast<long>(kPageBytes * page), SEEK_SET) != 0 ||
            std::fwrite(context.WriteImage[page], 1, kPageBytes, file.get()) != kPageBytes) {
            ok = false;
            TpTrace(m_pTool, 1, "ReadOrWriteTokenBlocSimul - simulation of reading failure", 0, __FILE__, __LINE__);
        }
    }

    // The handle used for writing closed at the end of its block, which flushed its data before
    // this open.
    File file = Open(path, "rb");
    if (!file) {
        TpTrace(m_pTool, 1, "ReadOrWriteTokenBlocSimul - simulation of reading failure", 0, __FILE__, __LINE__);
    } else {
        for (unsigned d = 0; d < kPages; ++d) {
            BlockState& state = context.BlockStates[d];
            if (state.ReadRequest != 1 || state.ReadStatus != 0) continue;
            std::uint8_t bytes[kPageBytes];
            if (std::fseek(file.get(), static_cast<long>(kPageBytes * d), SEEK_SET) != 0 ||
                std::fread(bytes, 1, kPageBytes, file.get()) != kPageBytes) {
                // A short read ends the loop; this page and the later ones keep their request
                // pending.
                break;
            }
            for (unsigned i = 0; i < kPageBytes; ++i) context.ReadImage[d][i] = bytes[i];
            state.ReadRequest = 0;
            state.ReadStatus = 1;
            TpTrace(m_pTool, 4, "In ReadOrWriteTokenBlocSimul() - --------> Nb Blocks' chuncks Read : ",
                    static_cast<std::int32_t>(d), __FILE__, __LINE__);
        }
    }
    TpTrace(m_pTool, 4, "ReadOrWriteTokenBlocSimul - end", ok ? 1 : 0, __FILE__, __LINE__);
    return ok;
}

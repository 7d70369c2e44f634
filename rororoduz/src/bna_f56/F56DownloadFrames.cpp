/*
 * Builds the command data for the three steps of a firmware download. Each builder writes its
 * parameters as ASCII text, adds the raw header and block bytes where the step has them, and
 * passes the result to DownloadData, which puts the class, code and count in front and the end
 * byte behind. Nothing is kept between calls, and sizes and numbers are taken as given, so the
 * caller must keep them in range.
 */
#include "rororoduz/src/bna_f56/F56DownloadFrames.h"

#include <string_view>

#include "platform/Format.h"
#include "rororoduz/src/bna_f56/F56Frame.h"

namespace {

std::vector<std::uint8_t> DownloadData(std::uint8_t code, const std::vector<std::uint8_t>& parameters) {
    const std::size_t count = parameters.size();
    // Sized once and filled by index (g++ 12 takes a growing insert for an out-of-bounds copy).
    std::vector<std::uint8_t> data(count + 7);
    data[0] = 0x60;
    data[1] = code;
    data[2] = 0xFF;
    // A full block has 28 + 1214 = 1242 parameter bytes, 0x04DA, sent as 00 04 DA; one count byte
    // could not hold that.
    data[3] = static_cast<std::uint8_t>(count >> 16);
    data[4] = static_cast<std::uint8_t>(count >> 8);
    data[5] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) data[6 + i] = parameters[i];
    data[6 + count] = kF56End;
    return data;
}

void Append(std::vector<std::uint8_t>& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

std::vector<std::uint8_t> F56DownloadBlockData(int number, const F56FirmwareHeader& header,
                                               std::span<const std::uint8_t> block) {
    std::vector<std::uint8_t> parameters;
    // The 28 bytes are 8 of fixed text, 4 of length, 4 of number and 12 of header.
    parameters.reserve(block.size() + 28);
    Append(parameters, "01LD00H0");
    // The added 16 covers the number's 4 digits and the 12 header bytes that precede the block:
    // 1214 bytes give 1230, written as 04CE.
    Append(parameters, platform::Format("%04X", static_cast<unsigned>(block.size() + 16)));
    Append(parameters, platform::Format("%04d", number));
    parameters.insert(parameters.end(), header.begin(), header.end());
    parameters.insert(parameters.end(), block.begin(), block.end());
    return DownloadData(kF56DownloadBlock, parameters);
}

std::vector<std::uint8_t> F56DownloadEndData(int blocks, const F56FirmwareHeader& header) {
    std::vector<std::uint8_t> parameters;
    Append(parameters, "01LE00H00010");
    // The end takes the number after the last block, so 3 blocks give 0004.
    Append(parameters, platform::Format("%04d", blocks + 1));
    parameters.insert(parameters.end(), header.begin(), header.end());
    return DownloadData(kF56DownloadEnd, parameters);
}

std::vector<std::uint8_t> F56ProgramResetData(const platform::SystemTime& local) {
    std::vector<std::uint8_t> parameters;
    Append(parameters, "01RT00I2000E");
    // Zero padding keeps the width fixed, 8 digits here and 6 below, whatever the month or hour.
    Append(parameters, platform::Format("%04d%02d%02d", local.wYear, local.wMonth, local.wDay));
    Append(parameters, platform::Format("%02d%02d%02d", local.wHour, local.wMinute, local.wSecond));
    return DownloadData(kF56ProgramReset, parameters);
}

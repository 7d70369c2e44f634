/*
 * Loads a parameter file into memory and decodes it from XDR into the caller's record. Both public
 * loaders share one template and differ just in record type and decode function. The file bytes
 * live only during the call.
 */
#include "TpDll/TpParameterFiles.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Data/XdrParameterRecords.h"
#include "platform/PathMap.h"

namespace {

constexpr std::size_t kMaxFileBytes = 500000;

std::vector<char> ReadStart(const char* path) {
    std::vector<char> bytes;
    if (path == nullptr) return bytes;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(platform::MapPath(path).c_str(), "rb"),
                                                         std::fclose);
    if (!file) return bytes;
    bytes.resize(kMaxFileBytes);
    bytes.resize(std::fread(bytes.data(), 1, kMaxFileBytes, file.get()));
    return bytes;
}

template <typename Record>
int Load(Record* record, const char* path, bool_t (*decode)(XDR*, Record*)) {
    if (record == nullptr) return 0;
    // The XDR decoder allocates where a pointer is null and otherwise writes through it, so the
    // record must start zeroed. Memory owned by an earlier load must be released before the call,
    // as this erases its pointers.
    std::memset(static_cast<void*>(record), 0, sizeof(Record));
    std::vector<char> bytes = ReadStart(path);
    if (bytes.empty()) return 0;
    XDR stream;
    xdrmem_create(&stream, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
    const bool decoded = decode(&stream, record) != 0;
    xdr_destroy(&stream);
    if (!decoded) {
        // A decode that fails midway may have allocated some fields; free them before the pointers
        // are cleared.
        xdr_free(reinterpret_cast<xdrproc_t>(decode), reinterpret_cast<char*>(record));
        std::memset(static_cast<void*>(record), 0, sizeof(Record));
        return 0;
    }
    return static_cast<int>(bytes.size());
}

}  // namespace

int TpLoadOverallParametersFile(OverallParamFile* record, const char* path) {
    return Load(record, path, xdr_OverallParamFile);
}

int TpLoadEodFile(EodFile* record, const char* path) { return Load(record, path, xdr_EodFile); }

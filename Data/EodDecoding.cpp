/*
 * Turns the bytes of a central parameter file into the record structure of its type, and frees
 * such records again. DecodeEodImage checks the arguments, runs the XDR routine for the type, then
 * checks the length consumed and the entry kinds. The type switches here must agree on which
 * structure belongs to which type, since records travel as void pointers.
 */
#include "Data/EodDecoding.h"

#include <cstring>

#include "Data/XdrParameterRecords.h"

namespace {

constexpr int kFailure = 5;

// Entry kind an EOD file of the type must hold.
std::uint32_t ExpectedEodDataType(int type) {
    switch (type) {
        case 1:
            return kEodAgentList;
        case 5:
            return kEodFareParameters;
        case 6:
        case 7:
            return kEodBlackList;
        default:
            return 0;
    }
}

// Only types 1, 5, 6 and 7 share the EodFile layout and need this check; the others pass at once.
// A file with no entries passes too.
bool EntriesMatch(int type, const void* record) {
    if (type == 1 || type == 5 || type == 6 || type == 7) {
        const auto* file = static_cast<const EodFile*>(record);
        for (std::uint32_t i = 0; i < file->Entries.count; ++i) {
            if (file->Entries.items[i].DataType != ExpectedEodDataType(type)) return false;
        }
    }
    return true;
}

template <typename T>
bool Run(bool_t (*routine)(XDR*, T*), void* record, XDR* xdrs) {
    // The cast is unchecked, so the routine must be the one for the structure that the record
    // really points to.
    return routine(xdrs, static_cast<T*>(record)) != 0;
}

bool DecodeWith(int type, void* record, XDR* xdrs) {
    switch (type) {
        case 1:
        case 5:
        case 6:
        case 7:
            return Run(xdr_EodFile, record, xdrs);
        case 2:
            return Run(xdr_EqpParamFile, record, xdrs);
        case 3:
        case 4:
            return Run(xdr_ProgramListFile, record, xdrs);
        case 8:
            return Run(xdr_OverallParamFile, record, xdrs);
        default:
            return false;
    }
}

}  // namespace

// The caller's record size is compared with this, so a new type needs a case here as well as in
// DecodeWith and ReleaseEodRecord.
std::size_t EodRecordSize(int type) {
    switch (type) {
        case 1:
        case 5:
        case 6:
        case 7:
            return sizeof(EodFile);
        case 2:
            return sizeof(EqpParamFile);
        case 3:
        case 4:
            return sizeof(ProgramListFile);
        case 8:
            return sizeof(OverallParamFile);
        default:
            return 0;
    }
}

void ReleaseEodRecord(int type, void* record) {
    if (!record) return;
    switch (type) {
        case 1:
        case 5:
        case 6:
        case 7:
            XdrRelease(xdr_EodFile, static_cast<EodFile*>(record));
            break;
        case 2:
            XdrRelease(xdr_EqpParamFile, static_cast<EqpParamFile*>(record));
            break;
        case 3:
        case 4:
            XdrRelease(xdr_ProgramListFile, static_cast<ProgramListFile*>(record));
            break;
        case 8:
            XdrRelease(xdr_OverallParamFile, static_cast<OverallParamFile*>(record));
            break;
        default:
            break;
    }
}

int DecodeEodImage(int type, void* record, std::size_t recordSize, const std::uint8_t* image, std::size_t imageSize) {
    const std::size_t expected = EodRecordSize(type);
    // The XDR stream takes a 32-bit length. Without the upper limit, an image of 0x100000000 bytes
    // would be cut to length 0 by the cast below.
    if (!record || !image || expected == 0 || recordSize != expected || imageSize > 0xFFFFFFFFu) return kFailure;
    // XDR decoding allocates storage where it finds a null pointer and writes through a non-null
    // one, so leftover bytes in the record would be taken for buffers.
    std::memset(record, 0, recordSize);
    XDR xdrs;
    xdrmem_create(&xdrs, const_cast<char*>(reinterpret_cast<const char*>(image)), static_cast<u_int>(imageSize),
                  XDR_DECODE);
    bool ok = DecodeWith(type, record, &xdrs);
    // A file is one record: trailing bytes mean it is not a file of this type.
    if (ok && xdr_getpos(&xdrs) != imageSize) ok = false;
    // The stream position has to be read before this call ends the use of the stream.
    xdr_destroy(&xdrs);
    if (ok && !EntriesMatch(type, record)) ok = false;
    if (!ok) {
        // A decode that stops halfway may already have allocated parts of the record, so these are
        // freed first. Clearing afterwards leaves no pointers to freed memory in the caller's
        // record.
        ReleaseEodRecord(type, record);
        std::memset(record, 0, recordSize);
        return kFailure;
    }
    return 0;
}

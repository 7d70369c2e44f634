#pragma once
// Encoding and decoding helpers of the XDR tests.
#include "Data/XdrCoding.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace xdrtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KIV_XDR_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes `value`; empty when the routine fails.
template <typename T>
Bytes Encode(bool_t (*routine)(XDR*, T*), T& value, std::size_t capacity = 1 << 16) {
    Bytes buffer(capacity);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(buffer.data()), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    const bool ok = routine(&xdrs, &value);
    buffer.resize(ok ? xdr_getpos(&xdrs) : 0);
    xdr_destroy(&xdrs);
    return buffer;
}

// Decodes one record from `bytes` at `*offset` (advanced past it on success).
template <typename T>
bool Decode(bool_t (*routine)(XDR*, T*), T& value, const Bytes& bytes, std::size_t* offset = nullptr) {
    const std::size_t start = offset ? *offset : 0;
    XDR xdrs;
    xdrmem_create(&xdrs, const_cast<char*>(reinterpret_cast<const char*>(bytes.data() + start)),
                  static_cast<u_int>(bytes.size() - start), XDR_DECODE);
    const bool ok = routine(&xdrs, &value) != 0;
    if (ok && offset) {
        *offset += xdr_getpos(&xdrs);
    }
    xdr_destroy(&xdrs);
    return ok;
}

// Big-endian units as bytes.
inline Bytes Units(std::initializer_list<uint32_t> units) {
    Bytes out;
    for (uint32_t u : units) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(u >> shift));
        }
    }
    return out;
}

}  // namespace xdrtest

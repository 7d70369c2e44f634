#pragma once
// printf-style formatting with run-time checked arguments.
//
//   platform::Format("%-21s %I64u %S", name, count, wideText)
//
// The format string is always a literal of ours, never outside text. Arguments
// are integers of any width (and enums), floating point, narrow texts
// (const char*, std::string, std::string_view; UTF-8), wide texts (const
// char16_t*, std::u16string, std::u16string_view; converted to UTF-8) and
// pointers (%p). Directives: flags "-+ #0", width and precision (digits or
// '*'), length "hh h l ll L I I32 I64 z j t w" and conversions
// d i u o x X c C s S f F e E g G a A p %.
//   - The length only widens: a value is never cut to fewer bits than its own
//     type has ("%d" of a 64-bit value prints all of it); %u/%x of a negative
//     value print its two's complement in max(its width, the length's width).
//   - %s, %S, %ls, %ws all take a narrow or a wide text. Width and precision
//     of a text count characters (code points); a null text prints "(null)".
//   - %c takes an integer: a char prints as that byte, other values as a
//     Unicode code point.
//   - %p prints 16 upper-case hex digits; %n is refused.
// A missing argument prints "<missing %..>", one of the wrong kind "<bad %..>"
// (with the directive as written); extra arguments are ignored. The optional
// maximum length cuts the result (in bytes, at a character boundary).
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Utf16.h"

namespace platform {

class FormatArg {
public:
    enum class Kind : std::uint8_t { None, Signed, Unsigned, Double, Narrow, Wide, Pointer };

    constexpr FormatArg() noexcept = default;
    template <std::integral T>
    constexpr FormatArg(T v) noexcept
        : m_kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned),
          m_bits(static_cast<std::uint8_t>(sizeof(T) * 8)) {
        if constexpr (std::is_signed_v<T>)
            m_int = v;
        else
            m_uint = v;
    }
    template <typename E>
    requires std::is_enum_v<E>
    constexpr FormatArg(E v) noexcept : FormatArg(static_cast<std::underlying_type_t<E>>(v)) {}
    template <std::floating_point T>
    constexpr FormatArg(T v) noexcept : m_kind(Kind::Double), m_double(static_cast<double>(v)) {}
    FormatArg(const char* s) noexcept
        : m_kind(Kind::Narrow), m_narrow(s), m_size(s ? std::char_traits<char>::length(s) : 0) {}
    FormatArg(const std::string& s) noexcept : m_kind(Kind::Narrow), m_narrow(s.data()), m_size(s.size()) {}
    FormatArg(std::string_view s) noexcept
        : m_kind(Kind::Narrow), m_narrow(s.data() ? s.data() : ""), m_size(s.size()) {}
    FormatArg(const char16_t* s) noexcept
        : m_kind(Kind::Wide), m_wide(s), m_size(s ? std::char_traits<char16_t>::length(s) : 0) {}
    FormatArg(const std::u16string& s) noexcept : m_kind(Kind::Wide), m_wide(s.data()), m_size(s.size()) {}
    FormatArg(std::u16string_view s) noexcept
        : m_kind(Kind::Wide), m_wide(s.data() ? s.data() : u""), m_size(s.size()) {}
    FormatArg(const void* p) noexcept : m_kind(Kind::Pointer), m_pointer(p) {}
    FormatArg(std::nullptr_t) noexcept : m_kind(Kind::Pointer), m_pointer(nullptr) {}

    Kind GetKind() const { return m_kind; }
    unsigned Bits() const { return m_bits; }
    long long Int() const { return m_int; }
    unsigned long long UInt() const { return m_uint; }
    double Double() const { return m_double; }
    const char* Narrow() const { return m_narrow; }  // may be null
    const char16_t* Wide() const { return m_wide; }  // may be null
    std::size_t Size() const { return m_size; }
    const void* Pointer() const { return m_pointer; }

private:
    Kind m_kind = Kind::None;
    std::uint8_t m_bits = 0;
    union {
        long long m_int = 0;
        unsigned long long m_uint;
        double m_double;
        const char* m_narrow;
        const char16_t* m_wide;
        const void* m_pointer;
    };
    std::size_t m_size = 0;
};

inline constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// The engine behind the templates below.
std::string FormatArgs(std::string_view format, std::span<const FormatArg> args, std::size_t maxLength = kNoLimit);
// Appends to `out` (at most maxLength bytes of new text).
void AppendFormatArgs(std::string& out, std::string_view format, std::span<const FormatArg> args,
                      std::size_t maxLength = kNoLimit);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatArgs(format, list);
}

// At most maxLength bytes.
template <typename... Args>
std::string FormatN(std::size_t maxLength, std::string_view format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatArgs(format, list, maxLength);
}

// The same, as UTF-16; the format may be narrow or wide.
std::u16string FormatArgsW(std::u16string_view format, std::span<const FormatArg> args,
                           std::size_t maxUnits = kNoLimit);

template <typename... Args>
std::u16string FormatW(std::string_view format, const Args&... args) {
    return ToUtf16(Format(format, args...));
}
template <typename... Args>
std::u16string FormatW(std::u16string_view format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatArgsW(format, list);
}

// At most maxUnits UTF-16 units (a surrogate pair is never split).
template <typename... Args>
std::u16string FormatWN(std::size_t maxUnits, std::u16string_view format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatArgsW(format, list, maxUnits);
}

}  // namespace platform

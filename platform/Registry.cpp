/*
 * Turns a key path into a folder and a value operation into a pass over that folder's text file.
 * Every public call resolves its path anew through KeyFolder and keeps nothing in memory
 * afterwards, so the disk is the shared state. Reads parse the whole file without a lock and rely
 * on WriteValues replacing it in one step. SetValue and DeleteValue hold a FolderLock from before
 * the read until after the write, so that one writer's change is not lost under another's.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/NoCase.h"
#include "platform/PathMap.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace platform::registry {

namespace fs = std::filesystem;

namespace {

// The leading dot keeps this file apart from sub-keys: SplitKeyPath refuses a component that
// starts with '.', and EnumSubKeys skips such names.
constexpr const char* kValuesFile = ".values";

// Cuts the path at backslashes, so "HKLM\SOFTWARE\A\" gives SOFTWARE and A. An empty path, or the
// root name alone, gives an empty list, which stands for the store's root; nullopt means an
// invalid path.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view keyPath) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= keyPath.size()) {
        const std::size_t stop = std::min(keyPath.find('\\', i), keyPath.size());
        const std::string_view part = keyPath.substr(i, stop - i);
        i = stop + 1;
        if (part.empty()) continue;
        // These would let a component mean something other than one folder: ".." climbs out of its
        // parent, a '/' makes several folders of it, and a NUL cuts the name short in the system
        // call.
        if (part.front() == '.' || part.find('/') != std::string_view::npos ||
            part.find('\0') != std::string_view::npos)
            return std::nullopt;
        parts.emplace_back(part);
    }
    if (!parts.empty() && (EqualsNoCase(parts.front(), "HKEY_LOCAL_MACHINE") || EqualsNoCase(parts.front(), "HKLM")))
        parts.erase(parts.begin());
    return parts;
}

fs::path StoreRoot() { return InstallRoot() / "Registry"; }

// The key's folder with existing components matched ignoring case.
std::optional<fs::path> KeyFolder(std::string_view keyPath) {
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return std::nullopt;
    fs::path folder = StoreRoot();
    // Once a component is missing, nothing below it can exist, so the rest is appended as written
    // without searching. A new key thus sits under its parents' stored spelling: with SOFTWARE on
    // disk, "software\New" becomes SOFTWARE/New.
    bool existing = true;
    for (const std::string& part : *parts) {
        if (existing) {
            if (auto match = MatchNameNoCase(folder, part)) {
                folder /= *match;
                continue;
            }
            existing = false;
        }
        folder /= part;
    }
    return folder;
}

bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Encodes the characters that would break the line format. '%' is escaped so that Unescape can
// tell an escape from plain text, and '=' just in names, because the first '=' ends the name:
// "a=b" becomes "a%3Db" as a name but stays as it is as data.
std::string Escape(std::string_view s, bool isName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        if (c == '%' || c == '\r' || c == '\n' || (isName && c == '=')) {
            out += '%';
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view s) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the '%'. Without two hex digits after it the '%' is kept as
        // plain text, so "50%" reads back as "50%" rather than failing the line.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::vector<Value> ReadValues(const fs::path& folder) {
    std::vector<Value> values;
    const auto content = ReadWholeFile(folder / kValuesFile);
    if (!content) return values;
    std::string_view text = *content;
    while (!text.empty()) {
        const auto stop = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, stop);
        text.remove_prefix(std::min(stop + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const auto space = line.find(' ');
        // The search for '=' starts at the space after the type, and the name may hold spaces
        // itself: "sz My Name=a=b" gives the name "My Name" and the data "a=b".
        const auto eq = line.find('=', space == std::string_view::npos ? 0 : space);
        if (space == std::string_view::npos || eq == std::string_view::npos) continue;
        Value v;
        const std::string_view type = line.substr(0, space);
        const std::string_view data = line.substr(eq + 1);
        v.name = Unescape(line.substr(space + 1, eq - space - 1));
        if (type == "sz") {
            v.type = ValueType::String;
            v.text = Unescape(data);
        } else if (type == "dword") {
            v.type = ValueType::Dword;
            const auto [ptr, ec] = std::from_chars(data.data(), data.data() + data.size(), v.dword);
            // The number must fill the whole field: "12x", a sign, or a value above 4294967295
            // drops the line instead of giving a partial result.
            if (ec != std::errc() || ptr != data.data() + data.size()) continue;
        } else {
            continue;
        }
        values.push_back(std::move(v));
    }
    return values;
}

// The file is rebuilt from the list alone, so comments and lines that ReadValues skipped do not
// survive a change.
bool WriteValues(const fs::path& folder, const std::vector<Value>& values) {
    std::string out = "# registry key values: <type> <name>=<data>\n";
    for (const Value& v : values) {
        if (v.type == ValueType::String)
            out += "sz " + Escape(v.name, true) + "=" + Escape(v.text, false) + "\n";
        else
            out += "dword " + Escape(v.name, true) + "=" + std::to_string(v.dword) + "\n";
    }
    return WriteFileAtomically(folder / kValuesFile, out);
}

bool SetValue(std::string_view keyPath, Value value) {
    const auto folder = KeyFolder(keyPath);
    if (!folder || !IsFolder(*folder)) return false;
    const FolderLock lock(*folder);
    std::vector<Value> values = ReadValues(*folder);
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return EqualsNoCase(v.name, value.name); });
    if (it != values.end()) {
        // The stored spelling wins: setting "PATH" where "Path" exists keeps "Path", and its place
        // in the file.
        value.name = it->name;
        *it = std::move(value);
    } else {
        values.push_back(std::move(value));
    }
    return WriteValues(*folder, values);
}

}  // namespace

bool CreateKey(std::string_view keyPath, bool* existed) {
    if (existed) *existed = false;
    const auto folder = KeyFolder(keyPath);
    if (!folder) return false;
    if (IsFolder(*folder)) {
        if (existed) *existed = true;
        return true;
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (!IsFolder(*folder)) return false;
    const FolderLock lock(*folder);
    // Checked under the lock: another process creating the same key may already have stored values
    // in it, which writing an empty list would wipe out.
    if (!fs::exists(*folder / kValuesFile, ec)) return WriteValues(*folder, {});
    return true;
}

bool KeyExists(std::string_view keyPath) {
    const auto folder = KeyFolder(keyPath);
    return folder && IsFolder(*folder);
}

bool DeleteKey(std::string_view keyPath) {
    const auto parts = SplitKeyPath(keyPath);
    if (!parts || parts->empty()) return false;  // never the store's root
    const auto folder = KeyFolder(keyPath);
    if (!folder || !IsFolder(*folder)) return false;
    if (!EnumSubKeys(keyPath).empty()) return false;
    std::error_code ec;
    // fs::remove deletes a folder only when it is empty, so the values file has to go first.
    fs::remove(*folder / kValuesFile, ec);
    return fs::remove(*folder, ec);
}

std::vector<std::string> EnumSubKeys(std::string_view keyPath) {
    std::vector<std::string> names;
    const auto folder = KeyFolder(keyPath);
    if (!folder) return names;
    std::error_code ec;
    // The error_code forms end the loop on a failed open or step without throwing, so a missing
    // key gives an empty list.
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code statEc;
        if (name.front() != '.' && it->is_directory(statEc)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return CompareNoCase(a, b) < 0; });
    return names;
}

bool SetString(std::string_view keyPath, std::string_view name, std::string_view text) {
    Value v;
    v.name = name;
    v.type = ValueType::String;
    v.text = text;
    return SetValue(keyPath, std::move(v));
}

bool SetDword(std::string_view keyPath, std::string_view name, std::uint32_t value) {
    Value v;
    v.name = name;
    v.type = ValueType::Dword;
    v.dword = value;
    return SetValue(keyPath, std::move(v));
}

std::optional<Value> GetValue(std::string_view keyPath, std::string_view name) {
    const auto folder = KeyFolder(keyPath);
    if (!folder) return std::nullopt;
    for (Value& v : ReadValues(*folder))
        if (EqualsNoCase(v.name, name)) return std::move(v);
    return std::nullopt;
}

std::optional<std::string> GetString(std::string_view keyPath, std::string_view name) {
    auto v = GetValue(keyPath, name);
    if (!v || v->type != ValueType::String) return std::nullopt;
    return std::move(v->text);
}

std::optional<std::uint32_t> GetDword(std::string_view keyPath, std::string_view name) {
    const auto v = GetValue(keyPath, name);
    if (!v || v->type != ValueType::Dword) return std::nullopt;
    return v->dword;
}

bool DeleteValue(std::string_view keyPath, std::string_view name) {
    const auto folder = KeyFolder(keyPath);
    if (!folder || !IsFolder(*folder)) return false;
    const FolderLock lock(*folder);
    std::vector<Value> values = ReadValues(*folder);
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return EqualsNoCase(v.name, name); });
    // Leaving before the write keeps the file untouched when there is nothing to delete.
    if (it == values.end()) return false;
    values.erase(it);
    return WriteValues(*folder, values);
}

std::vector<Value> EnumValues(std::string_view keyPath) {
    const auto folder = KeyFolder(keyPath);
    if (!folder) return {};
    return ReadValues(*folder);
}

}  // namespace platform::registry

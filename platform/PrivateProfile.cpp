/*
 * Reads and edits ini files in the manner of the Windows private profile functions. A call that
 * gets as far as the file maps its path and loads it afresh into an IniDocument, which decodes the
 * bytes to UTF-8 and indexes the lines; nothing is kept between calls. Reads look up the first
 * matching section and copy out what they need before the document goes. Writes take the folder
 * lock before loading, let Edited splice a new text from the old one, and write it back in the
 * encoding the file had, so lines outside the change keep their form.
 */
#include "platform/PrivateProfile.h"

#include "platform/AtomicFile.h"
#include "platform/NoCase.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

#include <climits>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// Line ends are not in the set because Parse cuts them off before it trims.
constexpr std::string_view kBlanks = " \t\v\f";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 to UTF-8 where half a surrogate pair becomes its own three-byte form
// (ED A0..BF xx, which valid UTF-8 never holds), so that the file's lines
// that a write does not touch come back unit for unit.
std::string WideToText(std::u16string_view wide) {
    // segment marks the first unit not yet converted. A complete pair is stepped over and stays in
    // the segment for ToUtf8; only a lone half ends the segment and is written by hand. For
    // example 0xD800 becomes ED A0 80.
    std::string text;
    std::size_t segment = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t u = wide[i];
        if (IsHighSurrogate(u) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            ++i;
            continue;
        }
        if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) continue;
        text += ToUtf8(wide.substr(segment, i - segment));
        text += static_cast<char>(0xE0 | (u >> 12));
        text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (u & 0x3F));
        segment = i + 1;
    }
    return text + ToUtf8(wide.substr(segment));
}

// The inverse of WideToText: ED A0 80 gives 0xD000 | (0x20 << 6) | 0 = 0xD800. The text between
// such forms goes through ToUtf16 in one piece.
std::u16string TextToWide(std::string_view text) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::u16string wide;
    std::size_t segment = 0;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        // The second byte decides: ordinary characters that start with ED end at U+D7FF (ED 9F
        // BF), so A0 to BF can only be half a pair.
        if (b(i) != 0xED || b(i + 1) < 0xA0 || b(i + 1) > 0xBF || (b(i + 2) & 0xC0) != 0x80) continue;
        wide += ToUtf16(text.substr(segment, i - segment));
        wide += static_cast<char16_t>(0xD000 | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F));
        segment = i + 3;
        // Together with the loop's own step this passes the three bytes just consumed.
        i += 2;
    }
    return wide + ToUtf16(text.substr(segment));
}

// Lines lie end to end: the end of one is the begin of the next, and together they cover the whole
// text. Edited relies on this when it cuts and joins by offset.
struct Line {
    enum class Kind { Blank, Comment, Section, Entry };
    Kind kind = Kind::Blank;
    std::size_t begin = 0;   // offset of the line in the text
    std::size_t end = 0;     // offset after the line's end of line
    std::string_view name;   // section name or key (trimmed)
    std::string_view value;  // value (trimmed), entries only
    bool hasEquals = false;
};

// One ini file, decoded to UTF-8, split into lines that point into `text`.
class IniDocument {
public:
    // Lines hold views into the text: the object is neither copied nor moved.
    explicit IniDocument(const fs::path& path) {
        auto raw = ReadWholeFile(path);
        // Without file contents the document stays empty, with UTF-8 and "\r\n" as defaults. Reads
        // then find nothing, and a write starts a new file in that form.
        if (!raw) return;
        m_exists = true;
        Decode(*raw);
        Parse();
    }
    // A document of `text`, as a file of that encoding would hold it.
    IniDocument(std::string text, Encoding encoding) : m_encoding(encoding), m_text(std::move(text)) {
        m_exists = true;
        Parse();
    }
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    bool Exists() const { return m_exists; }
    const std::vector<Line>& Lines() const { return m_lines; }
    const std::string& Text() const { return m_text; }

    // Index range [first, last) of the entry lines of the first matching section; nothing if absent.
    std::optional<std::pair<std::size_t, std::size_t>> FindSection(std::string_view section) const {
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].kind != Line::Kind::Section || !EqualsNoCase(m_lines[i].name, section)) continue;
            // The header itself is left out of the range, so it is always line first - 1, which
            // Edited uses. A section without lines gives first == last. A later section of the
            // same name is not looked at.
            std::size_t j = i + 1;
            while (j < m_lines.size() && m_lines[j].kind != Line::Kind::Section) ++j;
            return std::make_pair(i + 1, j);
        }
        return std::nullopt;
    }

    // The first of several equal keys wins. The pointer and the views in the line are valid only
    // while the document lives.
    const Line* FindKey(std::string_view section, std::string_view key) const {
        const auto range = FindSection(section);
        if (!range) return nullptr;
        for (std::size_t i = range->first; i < range->second; ++i)
            if (m_lines[i].kind == Line::Kind::Entry && EqualsNoCase(m_lines[i].name, key)) return &m_lines[i];
        return nullptr;
    }

    std::string_view Eol() const { return m_eol; }
    Encoding GetEncoding() const { return m_encoding; }

    // Puts back the byte order mark that Decode took off, so a file keeps its encoding across an
    // edit. The text passed in must be UTF-8 without a mark.
    std::string Encode(std::string_view text) const {
        switch (m_encoding) {
            case Encoding::Utf8:
                return std::string(text);
            case Encoding::Utf8Bom:
                return "\xEF\xBB\xBF" + std::string(text);
            case Encoding::Utf16Le:
            case Encoding::Utf16Be: {
                const std::u16string wide = TextToWide(text);
                std::string out = m_encoding == Encoding::Utf16Le ? "\xFF\xFE" : "\xFE\xFF";
                out.reserve(2 + wide.size() * 2);
                for (const char16_t u : wide) {
                    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
                    if (m_encoding == Encoding::Utf16Le) {
                        out += lo;
                        out += hi;
                    } else {
                        out += hi;
                        out += lo;
                    }
                }
                return out;
            }
        }
        return std::string(text);
    }

private:
    // The encoding is told by the byte order mark alone. A file without one is taken as UTF-8 and
    // its bytes are kept as they are, valid or not, so they can be written back unchanged.
    void Decode(const std::string& raw) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
        if (raw.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
            const bool le = b(0) == 0xFF;
            m_encoding = le ? Encoding::Utf16Le : Encoding::Utf16Be;
            std::u16string wide;
            wide.reserve(raw.size() / 2);
            // Starts behind the mark and takes whole units only; an odd byte at the end is
            // dropped.
            for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
                wide += static_cast<char16_t>(le ? (b(i) | (b(i + 1) << 8)) : ((b(i) << 8) | b(i + 1)));
            m_text = WideToText(wide);
        } else if (raw.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
            m_encoding = Encoding::Utf8Bom;
            m_text = raw.substr(3);
        } else {
            m_encoding = Encoding::Utf8;
            m_text = raw;
        }
    }

    // Must run after m_text has its final contents, since the names, the values and m_eol are
    // views into it.
    void Parse() {
        const std::string_view text = m_text;
        bool eolSeen = false;
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t stop = text.find_first_of("\r\n", pos);
            std::size_t next = stop;
            if (stop == std::string_view::npos) {
                stop = next = text.size();
            } else {
                // "\r\n" counts as one line end, and a lone '\r' or '\n' also ends a line.
                next = (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? stop + 2 : stop + 1;
                if (!eolSeen) {
                    // The first line end found sets the style for lines that Edited adds. A text
                    // without one keeps the "\r\n" default.
                    m_eol = text.substr(stop, next - stop);
                    eolSeen = true;
                }
            }
            Line line;
            line.begin = pos;
            line.end = next;
            const std::string_view body = Trim(text.substr(pos, stop - pos));
            if (body.empty()) {
                line.kind = Line::Kind::Blank;
            } else if (body[0] == ';') {
                line.kind = Line::Kind::Comment;
            } else if (body[0] == '[') {
                line.kind = Line::Kind::Section;
                // The last ']' closes the name, so "[a]b]" is the section "a]b". With no ']' at
                // all, the rest of the line is the name.
                const auto close = body.rfind(']');
                line.name =
                    Trim(close == std::string_view::npos || close == 0 ? body.substr(1) : body.substr(1, close - 1));
            } else {
                line.kind = Line::Kind::Entry;
                // The first '=' splits the line, so "a=b=c" is the key "a" with the value "b=c". A
                // ';' further along is no comment here: "a=1 ; x" has the value "1 ; x". A line
                // without '=' is still an entry, with a key and an empty value.
                const auto eq = body.find('=');
                line.hasEquals = eq != std::string_view::npos;
                line.name = Trim(body.substr(0, eq));
                if (line.hasEquals) line.value = Trim(body.substr(eq + 1));
            }
            m_lines.push_back(line);
            pos = next;
        }
    }

    bool m_exists = false;
    Encoding m_encoding = Encoding::Utf8;
    std::string m_text;
    std::string_view m_eol = "\r\n";
    std::vector<Line> m_lines;
};

// Takes off one matching pair only. A lone quote or a mixed pair stays part of the value.
std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Reads a sign and the digits up to the first other character: "12abc" gives 12, "-5" gives -5 and
// "abc" gives 0.
int ParseLeadingInt(std::string_view s) {
    s = Trim(s);
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Holding v just above UINT_MAX keeps the multiplication from overflowing, however many
        // digits follow.
        if (v > static_cast<long long>(UINT_MAX)) v = static_cast<long long>(UINT_MAX) + 1;  // saturate
    }
    if (negative) v = -v;
    // Windows keeps the low 32 bits of what it parsed.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

constexpr char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::string_view file) {
    const IniDocument doc(MapPath(file));
    // A key that is present with an empty value returns an empty string, not the default.
    if (const Line* line = doc.FindKey(section, key)) return std::string(StripQuotes(line->value));
    // A default loses its trailing spaces, but tabs and leading spaces stay. One made of spaces
    // alone becomes empty.
    const auto last = defaultValue.find_last_not_of(' ');
    return std::string(last == std::string_view::npos ? std::string_view{} : defaultValue.substr(0, last + 1));
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue, std::string_view file) {
    const IniDocument doc(MapPath(file));
    const Line* line = doc.FindKey(section, key);
    if (!line) return defaultValue;
    const std::string_view value = StripQuotes(line->value);
    // Unlike the string lookup, an empty value, or an empty pair of quotes, gives the default
    // here. Text that does not start with a number gives 0 instead.
    if (value.empty()) return defaultValue;
    return ParseLeadingInt(value);
}

std::vector<std::string> GetPrivateProfileSection(std::string_view section, std::string_view file) {
    std::vector<std::string> entries;
    const IniDocument doc(MapPath(file));
    const auto range = doc.FindSection(section);
    if (!range) return entries;
    // Entries are rebuilt from the trimmed parts, so "a = 1" comes back as "a=1". Quotes stay on,
    // repeated keys are all listed, and blank and comment lines are left out.
    for (std::size_t i = range->first; i < range->second; ++i) {
        const Line& line = doc.Lines()[i];
        if (line.kind != Line::Kind::Entry) continue;
        std::string entry(line.name);
        if (line.hasEquals) {
            entry += '=';
            entry += line.value;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> GetPrivateProfileKeys(std::string_view section, std::string_view file) {
    std::vector<std::string> keys;
    const IniDocument doc(MapPath(file));
    const auto range = doc.FindSection(section);
    // An absent section and one without entries both give an empty list.
    if (!range) return keys;
    for (std::size_t i = range->first; i < range->second; ++i)
        if (doc.Lines()[i].kind == Line::Kind::Entry) keys.emplace_back(doc.Lines()[i].name);
    return keys;
}

std::vector<std::string> GetPrivateProfileSectionNames(std::string_view file) {
    std::vector<std::string> names;
    const IniDocument doc(MapPath(file));
    for (const Line& line : doc.Lines()) {
        if (line.kind != Line::Kind::Section) continue;
        bool seen = false;
        // Sections that differ only by case are listed once, in the spelling that comes first.
        // This agrees with FindSection, which reaches only the first of them.
        for (const std::string& n : names) seen = seen || EqualsNoCase(n, line.name);
        if (!seen) names.emplace_back(line.name);
    }
    return names;
}

bool GetPrivateProfileStruct(std::string_view section, std::string_view key, std::span<std::uint8_t> out,
                             std::string_view file) {
    const IniDocument doc(MapPath(file));
    const Line* line = doc.FindKey(section, key);
    if (!line) return false;
    const std::string_view hex = line->value;
    // Two digits per byte and two more for the checksum: a 4-byte out needs exactly 10 digits.
    // This test also keeps the indexing below within the string.
    if (hex.size() != out.size() * 2 + 2) return false;
    std::vector<std::uint8_t> bytes(out.size() + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    std::uint8_t sum = 0;
    // The checksum is the sum of the data bytes modulo 256: FF and 02 add up to 0x101, so the last
    // byte must be 01.
    for (std::size_t i = 0; i < out.size(); ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    if (sum != bytes.back()) return false;
    // Copied only after the digits and the checksum have passed, so out is untouched when the
    // result is false.
    std::copy(bytes.begin(), bytes.end() - 1, out.begin());
    return true;
}

namespace {

// Refuses names and values that would not read back as written: a line break would start a new
// line in the file, and a key "a=b" would be found again as the key "a". A missing key or value is
// accepted, as it asks for a deletion.
bool ValidNames(std::string_view section, std::optional<std::string_view> key, std::optional<std::string_view> value) {
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
    if (key && (HasLineBreak(*key) || key->find('=') != std::string_view::npos || Trim(*key).empty())) return false;
    return !(value && HasLineBreak(*value));
}

// The document's text with the one change made; nothing when the change leaves it as it is.
std::optional<std::string> Edited(const IniDocument& doc, std::string_view section, std::optional<std::string_view> key,
                                  std::optional<std::string_view> value) {
    // All views here point into doc, which is not changed; each branch builds its result in
    // updated from pieces of the old text.
    const std::string_view text = doc.Text();
    const std::string_view eol = doc.Eol();
    const auto& lines = doc.Lines();
    const auto range = doc.FindSection(section);

    std::string updated;
    if (!key) {  // delete the section: its header and every line up to the next section
        if (!range) return std::nullopt;
        // Line first - 1 is the section's header, so the cut starts there. When no section
        // follows, nothing is appended after it.
        updated.append(text.substr(0, lines[range->first - 1].begin));
        if (range->second < lines.size()) updated.append(text.substr(lines[range->second].begin));
    } else if (!value) {  // delete the key (every copy of it in that section)
        if (!range) return std::nullopt;
        // copied is the offset up to which the old text has been dealt with. At a match, the text
        // before it is appended and the offset moves past the line, its line end included.
        std::size_t copied = 0;
        bool removed = false;
        for (std::size_t i = range->first; i < range->second; ++i) {
            const Line& line = lines[i];
            if (line.kind != Line::Kind::Entry || !EqualsNoCase(line.name, *key)) continue;
            updated.append(text.substr(copied, line.begin - copied));
            copied = line.end;
            removed = true;
        }
        if (!removed) return std::nullopt;
        updated.append(text.substr(copied));
    } else if (const Line* line = doc.FindKey(section, *key)) {  // replace the value, keep the key as written
        const std::string_view lineText = text.substr(line->begin, line->end - line->begin);
        // The old line end is carried over, or left off if the last line had none. Indentation and
        // the blanks around '=' are not: "  a = 1" set to 2 becomes "a=2".
        const auto bodyEnd = lineText.find_first_of("\r\n");
        updated.append(text.substr(0, line->begin));
        updated.append(line->name);
        updated += '=';
        updated.append(*value);
        if (bodyEnd != std::string_view::npos) updated.append(lineText.substr(bodyEnd));
        updated.append(text.substr(line->end));
    } else {
        const std::string entry = std::string(*key) + "=" + std::string(*value);
        if (range) {  // after the section's last non-blank line
            // Starts at the header, so a section with nothing but blank lines gets the entry right
            // below it. Otherwise blank lines before the next section stay behind the new entry:
            // after "x=1", "", "[b]" the entry goes between "x=1" and the blank line.
            std::size_t after = range->first - 1;
            for (std::size_t i = range->first; i < range->second; ++i)
                if (lines[i].kind != Line::Kind::Blank) after = i;
            const Line& prev = lines[after];
            // Only the last line of the file can lack a line end. Without one added first, the
            // entry would run on in that same line.
            const bool prevHasEol = prev.end > prev.begin && (text[prev.end - 1] == '\n' || text[prev.end - 1] == '\r');
            updated.append(text.substr(0, prev.end));
            if (!prevHasEol) updated.append(eol);
            updated.append(entry);
            updated.append(eol);
            updated.append(text.substr(prev.end));
        } else {  // a new section at the end, after a blank line
            updated.append(text);
            // Two separate steps: the first ends an unfinished last line, the second adds the
            // blank line unless the text already ends with one. "x=1" without a line end becomes
            // "x=1", a blank line, then "[s]". An empty file starts directly with the header.
            if (!text.empty() && text.back() != '\n' && text.back() != '\r') updated.append(eol);
            if (!lines.empty() && lines.back().kind != Line::Kind::Blank) updated.append(eol);
            updated += '[';
            updated.append(section);
            updated += ']';
            updated.append(eol);
            updated.append(entry);
            updated.append(eol);
        }
    }
    return updated;
}

// A bare file name has no parent path, and the lock needs a folder to work on, so the working
// folder stands for it.
fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

}  // namespace

// Without a key the whole section is deleted and value is ignored; with a key but no value, the
// key is deleted.
bool WritePrivateProfileString(std::optional<std::string_view> section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view file) {
    if (!section) return true;  // Windows: flush of the profile cache, nothing to do
    if (!ValidNames(*section, key, value)) return false;
    const fs::path path = MapPath(file);
    // Taken before the file is read and held until after the write. Reading first would let an
    // edit be based on a text that another holder of the lock has since replaced.
    const FolderLock lock(FolderOf(path));
    const IniDocument doc(path);
    const std::optional<std::string> updated = Edited(doc, *section, key, value);
    // Deleting something that is not there succeeds without a write, so it does not create a
    // missing file.
    if (!updated) return true;
    return WriteFileAtomically(path, doc.Encode(*updated));
}

bool WritePrivateProfileStrings(std::string_view section, std::span<const ProfileEntry> entries,
                                std::string_view file) {
    if (entries.empty()) return true;
    // All entries are checked before the file is touched, so one bad entry leaves the file as it
    // was.
    for (const ProfileEntry& entry : entries)
        if (!ValidNames(section, std::string_view(entry.key), std::string_view(entry.value))) return false;
    const fs::path path = MapPath(file);
    const FolderLock lock(FolderOf(path));
    const IniDocument original(path);
    std::string text = original.Text();
    for (const ProfileEntry& entry : entries) {
        // Each edit shifts the offsets, so the text is parsed again for the next entry. That also
        // lets a later entry see the earlier ones: a repeated key is replaced, not added twice.
        // The document holds its own copy, so text can be reassigned while doc is alive.
        const IniDocument doc(text, original.GetEncoding());
        if (std::optional<std::string> updated = Edited(doc, section, entry.key, entry.value))
            text = std::move(*updated);
    }
    // One write covers the whole batch, so the file is not replaced once per entry.
    return WriteFileAtomically(path, original.Encode(text));
}

// Writes the form GetPrivateProfileStruct expects: 01 and FF add up to 0x100, the checksum keeps
// 00, and the value is "01FF00". Empty data gives "00".
bool WritePrivateProfileStruct(std::string_view section, std::string_view key, std::span<const std::uint8_t> data,
                               std::string_view file) {
    std::string hex;
    hex.reserve(data.size() * 2 + 2);
    std::uint8_t sum = 0;
    for (const std::uint8_t b : data) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0xF];
        sum = static_cast<std::uint8_t>(sum + b);
    }
    hex += kHex[sum >> 4];
    hex += kHex[sum & 0xF];
    return WritePrivateProfileString(section, key, std::string_view(hex), file);
}

}  // namespace platform

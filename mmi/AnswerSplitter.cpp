#include "mmi/AnswerSplitter.h"

#include <cctype>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the markup item that opens at `at` ("<?...?>", "<!--...-->", "<![CDATA[...]]>",
// "<!...>" or a tag, quotes honoured), one past its last character; npos while it is incomplete.
std::size_t ItemEnd(const std::string& s, std::size_t at) {
    auto closing = [&](std::string_view end) {
        const std::size_t found = s.find(end, at + 2);
        return found == std::string::npos ? found : found + end.size();
    };
    if (s.compare(at, 2, "<?") == 0) return closing("?>");
    if (s.compare(at, 4, "<!--") == 0) return closing("-->");
    if (s.compare(at, 9, "<![CDATA[") == 0) return closing("]]>");
    char quote = 0;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

std::string TagName(const std::string& s, std::size_t at) {
    std::size_t i = at + 1;
    if (i < s.size() && s[i] == '/') ++i;
    const std::size_t begin = i;
    while (i < s.size() && !IsBlank(s[i]) && s[i] != '/' && s[i] != '>') ++i;
    return s.substr(begin, i - begin);
}

}  // namespace

bool CAnswerSplitter::Feed(std::string_view bytes, std::vector<std::string>& answers) {
    m_pending.append(bytes);
    Split(answers);
    if (m_pending.size() <= kMaxPending) return true;
    m_pending.clear();
    return false;
}

void CAnswerSplitter::Split(std::vector<std::string>& answers) {
    const std::string& s = m_pending;
    std::size_t pos = 0;
    auto take = [&](std::size_t from, std::size_t to) {
        answers.push_back(s.substr(from, to - from));
        pos = to;
    };
    while (true) {
        while (pos < s.size() && IsBlank(s[pos])) ++pos;
        if (pos >= s.size()) break;
        if (s[pos] != '<') {
            const std::size_t next = s.find('<', pos);
            take(pos, next == std::string::npos ? s.size() : next);
            continue;
        }
        // One answer: items up to the end of its first top-level element.
        const std::size_t start = pos;
        std::string root;
        int depth = 0;
        bool complete = false;
        std::size_t i = start;
        while (!complete) {
            const std::size_t lt = s.find('<', i);
            if (lt == std::string::npos) break;
            const std::size_t end = ItemEnd(s, lt);
            if (end == std::string::npos) break;
            const bool special = s[lt + 1] == '?' || s[lt + 1] == '!';
            const bool closing = s[lt + 1] == '/';
            const bool empty = !special && !closing && s[end - 2] == '/';
            if (special) {
                // A declaration inside an element starts the next answer: the one before was cut.
                if (depth > 0 && s.compare(lt, 5, "<?xml") == 0) {
                    take(start, lt);
                    break;
                }
            } else if (closing) {
                if (--depth <= 0) complete = true;
            } else {
                const std::string name = TagName(s, lt);
                // The root's name again inside it: the one before was cut. Answers nest only panels.
                if (depth > 0 && name == root && name != "Panel") {
                    take(start, lt);
                    break;
                }
                if (depth == 0) root = name;
                if (empty) {
                    if (depth == 0) complete = true;
                } else {
                    ++depth;
                }
            }
            i = end;
            if (complete) take(start, end);
        }
        if (pos == start) break;  // incomplete: wait for more
    }
    m_pending.erase(0, pos);
}

/*
 * Splits an unframed XML stream with a state machine that keeps its mode between reads. Feed first
 * settles by time what earlier reads left pending, then appends the new bytes and gives each to
 * Step, which follows tags, quotes, comments and CDATA. NameRead and TagClosed track the root name
 * and the nesting depth, and Complete or Cut hands an answer on. The stored positions are indices
 * into m_pending, so they must move together whenever its front is removed.
 */
#include "mmi/AnswerSplitter.h"

namespace {

constexpr std::string_view kComment = "<!--";
constexpr std::string_view kCdata = "<![CDATA[";
constexpr std::string_view kDeclaration = "<?xml";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Any byte from 0x80 up is accepted, so UTF-8 names pass without being decoded.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

// True when the read opens a new element or declaration after its leading blanks.
bool OpensMarkup(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && IsBlank(bytes[i])) ++i;
    // Closing tags and comments do not count, as they may well continue the pending answer; a lone
    // '<' at the end of the read is not enough either.
    return i + 1 < bytes.size() && bytes[i] == '<' && (IsNameStart(bytes[i + 1]) || bytes[i + 1] == '?');
}

}  // namespace

CAnswerSplitter::CAnswerSplitter() : CAnswerSplitter(Options{}) {}

CAnswerSplitter::CAnswerSplitter(Options options) : m_options(std::move(options)) {}

CAnswerSplitter::EFeed CAnswerSplitter::Feed(std::string_view bytes, std::vector<std::string>& answers) {
    m_now = m_options.clock ? m_options.clock() : std::chrono::steady_clock::now();
    EFeed result = EFeed::Ok;
    if (m_mode != EMode::Idle) {
        // Age counts from the read in which the answer began, so later reads do not extend it:
        // begun at 0 s and continued at 4 s, it is dropped by a read at 5 s. This test comes
        // first, so an expired answer is dropped even when the read opens new markup.
        if (m_now - m_answerTime >= m_options.pendingTimeout) {
            m_pending.clear();
            Reset();
            result = EFeed::TimedOut;
        } else if (m_now - m_lastRead >= m_options.readGap && OpensMarkup(bytes)) {
            Cut(m_pending.size(), answers);
            m_pending.clear();
            Reset();
        }
    }
    m_lastRead = m_now;

    // Scanning resumes at the first new byte, since the mode and positions already describe the
    // older ones.
    const std::size_t from = m_pending.size();
    m_pending.append(bytes);
    for (std::size_t i = from; i < m_pending.size(); ++i)
        while (!Step(i, answers)) {
        }
    if (m_mode == EMode::Text) {
        // Text outside any element goes on as it comes.
        answers.push_back(m_pending.substr(m_answerStart));
        Reset();
    }
    if (m_mode == EMode::Idle) {
        m_pending.clear();
    } else {
        // Handed-on bytes go and the positions move down by the same amount: with the answer at
        // 100 and the item at 140, the item ends up at 40.
        m_pending.erase(0, m_answerStart);
        m_itemStart = m_itemStart > m_answerStart ? m_itemStart - m_answerStart : 0;
        m_nameStart = m_nameStart > m_answerStart ? m_nameStart - m_answerStart : 0;
        m_answerStart = 0;
        // Tested after whole answers have been removed, so a large read of many short answers
        // passes; only the unfinished rest counts, and exactly 65536 bytes are still kept.
        if (m_pending.size() > kMaxPending) {
            m_pending.clear();
            Reset();
            result = EFeed::TooLong;
        }
    }
    return result;
}

// Leaves m_pending and the times alone; Feed removes the bytes itself.
void CAnswerSplitter::Reset() {
    m_mode = EMode::Idle;
    m_answerStart = m_itemStart = m_nameStart = 0;
    m_closing = false;
    m_quote = 0;
    m_depth = 0;
    m_root.clear();
}

void CAnswerSplitter::Cut(std::size_t end, std::vector<std::string>& answers) {
    if (end > m_answerStart) answers.push_back(m_pending.substr(m_answerStart, end - m_answerStart));
    // Unlike Complete, this keeps the mode and the item position, because the item being scanned
    // already belongs to the next answer.
    m_answerStart = end;
    m_answerTime = m_now;
    m_depth = 0;
    m_root.clear();
}

void CAnswerSplitter::Complete(std::size_t end, std::vector<std::string>& answers) {
    answers.push_back(m_pending.substr(m_answerStart, end - m_answerStart));
    Reset();
}

void CAnswerSplitter::NameRead(std::size_t end, std::vector<std::string>& answers) {
    // Closing names are not compared with opening ones; a closing tag only lowers the depth.
    if (m_closing) return;
    const std::string_view name(m_pending.data() + m_nameStart, end - m_nameStart);
    // The root's name again inside it: the one before was cut. Answers nest only panels.
    if (m_depth > 0 && name == m_root && name != "Panel") Cut(m_itemStart, answers);
    // Also true right after a cut, which sets the depth to 0. For <A><B><A> the part <A><B> is
    // handed on and the second A becomes the new root.
    if (m_depth == 0) m_root = name;
}

void CAnswerSplitter::TagClosed(std::size_t i, std::vector<std::string>& answers) {
    // Set before Complete can run, since Complete returns the mode to Idle and that must stand.
    m_mode = EMode::Markup;
    if (m_closing) {
        // A stray closing tag takes the depth to -1 and is handed on as an answer of its own.
        if (--m_depth <= 0) Complete(i + 1, answers);
    } else if (m_pending[i - 1] == '/') {
        // A self-closed root is a whole answer; deeper down such a tag leaves the depth as it is.
        if (m_depth == 0) Complete(i + 1, answers);
    } else {
        ++m_depth;
    }
}

bool CAnswerSplitter::Step(std::size_t i, std::vector<std::string>& answers) {
    ++m_scanned;
    const char c = m_pending[i];
    switch (m_mode) {
        case EMode::Idle:
            if (IsBlank(c)) return true;
            m_answerStart = i;
            m_answerTime = m_now;
            m_mode = c == '<' ? EMode::Open : EMode::Text;
            m_itemStart = i;
            return true;
        case EMode::Text:
            if (c != '<') return true;
            answers.push_back(m_pending.substr(m_answerStart, i - m_answerStart));
            Reset();
            // The '<' is looked at again in Idle mode, where it starts the next answer.
            return false;
        case EMode::Markup:
            if (c == '<') {
                m_itemStart = i;
                m_mode = EMode::Open;
            }
            return true;
        case EMode::Open:
            if (c == '?') {
                m_mode = EMode::Pi;
            } else if (c == '!') {
                m_mode = EMode::Bang;
            } else if (c == '/' || IsNameStart(c)) {
                m_closing = c == '/';
                m_nameStart = m_closing ? i + 1 : i;
                m_mode = EMode::Name;
            } else {
                // Not markup: text when it opened the answer, else content of the element.
                m_mode = m_depth == 0 && m_itemStart == m_answerStart && m_root.empty() ? EMode::Text : EMode::Markup;
                // The text 3 < 4 therefore comes out in two pieces, "3 " and "< 4".
                return false;
            }
            return true;
        case EMode::Name:
            if (!IsBlank(c) && c != '/' && c != '>') return true;
            NameRead(i, answers);
            m_mode = EMode::Tag;
            // The byte that ended the name is looked at again as part of the tag, so a '>'
            // directly after the name still closes it.
            return false;
        case EMode::Tag:
        case EMode::Decl:
            // Inside quotes a '>' is plain content, and only the same quote character ends the
            // value.
            if (m_quote) {
                if (c == m_quote) m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '>') {
                if (m_mode == EMode::Tag)
                    TagClosed(i, answers);
                else
                    m_mode = EMode::Markup;
            }
            return true;
        case EMode::Pi:
            // A declaration inside an element starts the next answer: the one before was cut.
            if (i == m_itemStart + kDeclaration.size() - 1 && m_depth > 0 &&
                m_pending.compare(m_itemStart, kDeclaration.size(), kDeclaration) == 0)
                Cut(m_itemStart, answers);
            // The distance of 3 stops the opening question mark from also serving as the closing
            // one: <?> stays open.
            if (c == '>' && i >= m_itemStart + 3 && m_pending[i - 1] == '?') m_mode = EMode::Markup;
            return true;
        case EMode::Bang: {
            // Everything since the '<' is compared, and the mode holds while it could still become
            // either opener; <!D fits neither and turns into a declaration.
            const std::string_view seen(m_pending.data() + m_itemStart, i + 1 - m_itemStart);
            if (seen == kComment) {
                m_mode = EMode::Comment;
            } else if (seen == kCdata) {
                m_mode = EMode::Cdata;
            } else if (kComment.substr(0, seen.size()) != seen && kCdata.substr(0, seen.size()) != seen) {
                m_mode = EMode::Decl;
                return false;
            }
            return true;
        }
        case EMode::Comment:
            // Position 6 is the '>' of <!---->, the shortest comment, so the opening dashes cannot
            // close it.
            if (c == '>' && i >= m_itemStart + 6 && m_pending[i - 1] == '-' && m_pending[i - 2] == '-')
                m_mode = EMode::Markup;
            return true;
        case EMode::Cdata:
            // Position 11 is the '>' of an empty CDATA section: nine opening characters, then the
            // three closing ones.
            if (c == '>' && i >= m_itemStart + 11 && m_pending[i - 1] == ']' && m_pending[i - 2] == ']')
                m_mode = EMode::Markup;
            return true;
    }
    return true;
}

#pragma once
// Cuts the answer stream of the user-interface program, which carries no
// framing, into whole answers: each complete top-level XML element (with the
// declaration or comments ahead of it) is one answer, so answers joined in one
// read or split over several are handed on whole. Text outside any element
// is handed on as it comes, and fails to parse there.
// A cut or malformed answer does not hold back the ones after it: a new root
// element or declaration that opens a read after a pause cuts the pending
// answer there (the cut part goes on as it is), and a pending answer older
// than its time-out is dropped at the next read. Each byte is looked at once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CAnswerSplitter {
public:
    static constexpr std::size_t kMaxPending = 64 * 1024;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        // A read this long after the one before may start a new answer.
        std::chrono::milliseconds readGap{500};
        // A pending answer this old is dropped at the next read.
        std::chrono::milliseconds pendingTimeout{5000};
        // Empty: the steady clock.
        Clock clock;
    };

    enum class EFeed {
        Ok,
        TooLong,   // the pending answer passed kMaxPending; dropped
        TimedOut,  // the pending answer was older than its time-out; dropped before this read
    };

    CAnswerSplitter();
    explicit CAnswerSplitter(Options options);

    // Appends `bytes` and moves every answer now complete to `answers`.
    [[nodiscard]] EFeed Feed(std::string_view bytes, std::vector<std::string>& answers);

    // The bytes held for an answer not yet complete.
    std::size_t Pending() const { return m_pending.size(); }
    // Scanning steps taken since construction: the work done.
    std::size_t Scanned() const { return m_scanned; }

private:
    enum class EMode { Idle, Text, Markup, Open, Name, Tag, Pi, Bang, Comment, Cdata, Decl };

    // One step at position i; false when the byte is to be looked at again in the new mode.
    bool Step(std::size_t i, std::vector<std::string>& answers);
    void NameRead(std::size_t end, std::vector<std::string>& answers);
    void TagClosed(std::size_t i, std::vector<std::string>& answers);
    // Hands on the answer up to `end` (exclusive); a new answer starts there.
    void Cut(std::size_t end, std::vector<std::string>& answers);
    void Complete(std::size_t end, std::vector<std::string>& answers);
    void Reset();

    const Options m_options;
    std::string m_pending;  // from the start of the answer (or text) under way
    std::size_t m_scanned = 0;
    EMode m_mode = EMode::Idle;
    std::size_t m_answerStart = 0;
    std::size_t m_itemStart = 0;  // the '<' of the markup item under way
    std::size_t m_nameStart = 0;
    bool m_closing = false;
    char m_quote = 0;
    int m_depth = 0;
    std::string m_root;
    std::chrono::steady_clock::time_point m_now{};
    std::chrono::steady_clock::time_point m_answerTime{};
    std::chrono::steady_clock::time_point m_lastRead{};
};

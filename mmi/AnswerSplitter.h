#pragma once
// Cuts the answer stream of the user-interface program, which carries no
// framing, into whole answers: each complete top-level XML element (with the
// declaration or comments ahead of it) is one answer, so answers joined in one
// read or split over several are handed on whole. Text outside any element
// is handed on as it comes, and fails to parse there.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CAnswerSplitter {
public:
    static constexpr std::size_t kMaxPending = 64 * 1024;

    // Appends `bytes` and moves every answer now complete to `answers`.
    // False when the pending part passed kMaxPending without a complete
    // element; it is then dropped.
    [[nodiscard]] bool Feed(std::string_view bytes, std::vector<std::string>& answers);

    std::size_t Pending() const { return m_pending.size(); }

private:
    // Takes the answers that begin at the front of the pending text; the rest stays.
    void Split(std::vector<std::string>& answers);

    std::string m_pending;
};

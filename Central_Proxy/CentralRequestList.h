#pragma once
// The central system's pending file requests ("UPCURD", "SDATAF"), in arrival
// order: each keeps the names of its files not yet uploaded and answers its
// completion once the last one is gone.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct RCentralRequest {
    std::int32_t number = 0;
    std::vector<std::u16string> fileNames;  // names without folder, at most 259 characters
    std::int32_t result = 2;                // 2 until one of its files is uploaded, then 1
    std::int32_t completionCommand = 0;     // 2 "UPCURD", 1 "SDATAF"
};

class CCentralRequestList {
public:
    static constexpr std::int32_t kLastNumber = 50000;
    static constexpr std::size_t kComparedChars = 12;

    // A request with the next number (1 to 50000, then 1 again), result 2.
    [[nodiscard]] RCentralRequest Create(std::int32_t completionCommand);
    void Append(RCentralRequest request);

    // What an upload event did to the list.
    struct SUpload {
        bool matched = false;
        std::int32_t number = 0;
        // Set when the matched request has no file left: it left the list.
        std::optional<RCentralRequest> completed;
    };
    // Removes the first file, in request order, whose first 12 characters equal
    // those of `fileName`; a successful upload makes its request's result 1.
    SUpload Uploaded(const std::u16string& fileName, bool succeeded);

    const std::deque<RCentralRequest>& Requests() const { return m_requests; }

private:
    std::deque<RCentralRequest> m_requests;
    std::int32_t m_nextNumber = 1;
};

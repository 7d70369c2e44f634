/*
 * Numbers pending file requests and strikes off their files as uploads end, handing a request back
 * once its last file is gone.
 */
#include "Central_Proxy/CentralRequestList.h"

#include <algorithm>

RCentralRequest CCentralRequestList::Create(std::int32_t completionCommand) {
    RCentralRequest request;
    request.number = m_nextNumber;
    request.completionCommand = completionCommand;
    // Number 50000 is followed by 1, so 0 is not issued.
    m_nextNumber = m_nextNumber >= kLastNumber ? 1 : m_nextNumber + 1;
    return request;
}

void CCentralRequestList::Append(RCentralRequest request) { m_requests.push_back(std::move(request)); }

CCentralRequestList::SUpload CCentralRequestList::Uploaded(const std::u16string& fileName, bool succeeded) {
    SUpload upload;
    const std::u16string key = fileName.substr(0, kComparedChars);
    for (auto request = m_requests.begin(); request != m_requests.end(); ++request) {
        auto& names = request->fileNames;
        const auto file = std::find_if(names.begin(), names.end(), [&](const std::u16string& name) {
            return name.substr(0, kComparedChars) == key;
        });
        if (file == names.end()) continue;
        // A failed upload also removes the name; only the result differs.
        names.erase(file);
        upload.matched = true;
        upload.number = request->number;
        if (succeeded) request->result = 1;
        if (names.empty()) {
            // Move the request out before erase destroys its element.
            upload.completed = std::move(*request);
            m_requests.erase(request);
        }
        // Erasing invalidates the iterator, so the loop must not advance it.
        break;
    }
    return upload;
}

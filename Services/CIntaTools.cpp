/*
 * Parks objects in a static list that only grows, so the returned plain pointer stays valid until
 * static destruction.
 */
#include "Services/CIntaTools.h"

#include <mutex>
#include <vector>

CIntaTools* CIntaTools::KeepForProcess(std::unique_ptr<CIntaTools> tools) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<CIntaTools>> kept;
    std::lock_guard<std::mutex> guard(lock);
    kept.push_back(std::move(tools));
    return kept.back().get();
}

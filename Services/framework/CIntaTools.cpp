#include "Services/framework/CIntaTools.h"

#include <mutex>
#include <vector>

CIntaTools* CIntaTools::KeepForProcess(std::unique_ptr<CIntaTools> tools) {
    // Never destroyed: a library's threads may still call into the sets while
    // the process's static objects are torn down at exit.
    static std::mutex& lock = *new std::mutex;
    static auto& kept = *new std::vector<std::unique_ptr<CIntaTools>>;
    std::lock_guard<std::mutex> guard(lock);
    kept.push_back(std::move(tools));
    return kept.back().get();
}

#pragma once
// Reads ZIP archives with tools independent of minizip: python3's zipfile
// and Info-ZIP's unzip.
#include <filesystem>
#include <string>
#include <vector>

namespace zipinspect {

struct Entry {
    std::string name;
    int method = -1;  // 8 = deflate
};

struct Listing {
    bool readable = false;  // opened and every CRC checked
    std::vector<Entry> entries;
};

// python3 zipfile: opens the archive, tests every entry, lists them.
Listing PythonList(const std::filesystem::path& archive);

// `unzip -tq`: true when the archive tests clean.
bool UnzipTests(const std::filesystem::path& archive);

// `unzip -p`: the entry's bytes.
std::string UnzipEntry(const std::filesystem::path& archive, const std::string& entry);

}  // namespace zipinspect

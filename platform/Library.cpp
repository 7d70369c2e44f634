/*
 * Turns a library name into a file path, opens it with dlopen and looks up symbols in it. The
 * object owns one handle, and a null handle stands for nothing loaded, so a move, Release or a
 * failed load leaves the destructor nothing to close. Failures leave their text in the error
 * string.
 */
#include "platform/Library.h"

#include "platform/PathMap.h"

#include <dlfcn.h>
#include <cctype>
#include <utility>

namespace platform {

namespace {

bool EndsWithDll(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'd' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'l' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'l';
}

bool LooksWindows(std::string_view path) {
    return path.find('\\') != std::string_view::npos ||
           (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

std::string DlError(const char* fallback) {
    // dlerror gives null when no error is pending, and a std::string must not be built from null.
    const char* text = dlerror();
    return text ? text : fallback;
}

}  // namespace

Library::~Library() { Unload(); }

Library::Library(Library&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_path(std::move(other.m_path)),
      m_error(std::move(other.m_error)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool Library::Load(std::string_view name) {
    Unload();
    m_error.clear();
    // Tested before the Windows form, so C:\bin\Foo.DLL goes to MapLibraryName, not MapPath.
    if (EndsWithDll(name))
        m_path = MapLibraryName(name).string();
    else if (LooksWindows(name))
        m_path = MapPath(name).string();
    else
        m_path = std::string(name);
    // Drops an older pending error, so the text read after a failure belongs to this dlopen.
    dlerror();
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) m_error = DlError("cannot load library");
    return m_handle != nullptr;
}

void Library::Unload() {
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
}

void Library::Release() { m_handle = nullptr; }

void* Library::RawSymbol(const char* name) const {
    if (!m_handle) {
        m_error = "library not loaded";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(m_handle, name);
    if (!symbol) m_error = DlError("symbol not found");
    return symbol;
}

}  // namespace platform

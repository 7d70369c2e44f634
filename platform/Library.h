#pragma once
// A shared library loaded at run time; unloaded when the object goes away.
//   "Name.dll"        -> MapLibraryName: libName.so (or Name.so) in the program folder
//   a Windows path    -> MapPath
//   any other text    -> given to dlopen as it is
#include <string>
#include <string_view>

namespace platform {

class Library {
public:
    Library() = default;
    ~Library();
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads with every symbol bound now, kept local. Unloads a previous one first.
    // False on failure, with the reason in Error().
    bool Load(std::string_view name);
    void Unload();
    // Keeps the library loaded for the life of the process and forgets it.
    void Release();

    bool IsLoaded() const { return m_handle != nullptr; }
    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }

    // The symbol as T (a function or object pointer type); nullptr when absent.
    template <class T>
    T Symbol(const char* name) const {
        return reinterpret_cast<T>(RawSymbol(name));
    }

private:
    void* RawSymbol(const char* name) const;

    void* m_handle = nullptr;
    std::string m_path;
    mutable std::string m_error;
};

}  // namespace platform

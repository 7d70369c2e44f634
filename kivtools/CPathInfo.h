#pragma once
// Splits a path into its directory, file name, base name and extension at a
// separator character (the backslash in every use).
#include <string>
#include <string_view>

class CPathInfo {
public:
    // `maxLength` is the size in characters of the scratch buffer the file
    // name is taken into: a longer file name is cut to maxLength - 1.
    CPathInfo(std::string_view path, int maxLength, char separator = '\\');
    virtual ~CPathInfo() = default;

    // The whole path when it ends with the separator, else the path up to and
    // including its last separator; empty without one.
    std::string Directory() const;
    // The text after the directory; empty when the directory is the whole path.
    std::string FileName() const;
    // The file name up to its last point (all of it without one).
    std::string BaseName() const;
    // The text after the file name's last point; empty without one.
    std::string Extension() const;

    // Each copies its part into `buffer`, at most capacity - 1 bytes (never
    // splitting a UTF-8 character) and a terminating zero; nothing happens
    // when the buffer is null or the capacity is not positive.
    void GetDirectory(char* buffer, int capacity) const;
    void GetFileName(char* buffer, int capacity) const;
    void GetBaseName(char* buffer, int capacity) const;
    void GetExtension(char* buffer, int capacity) const;

private:
    std::string m_path;
    int m_maxLength;
    char m_separator;
};

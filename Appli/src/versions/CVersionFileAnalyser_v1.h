/*
 * Declares a version-file reader driven through IVersionFileAnalyser that keeps its path, raw
 * bytes, decoded structures and category map as members between calls. Callers take the outcome
 * through the const accessors. The host and the trace are held by reference, so both must outlive
 * the reader.
 */
#pragma once
// The catalogue reader of format 0: catalogues (XDR McfFile) and
// equipment-program lists (XDR ProgramListFile), validated entry by entry.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Appli/src/versions/IVersionFileAnalyser.h"

class CIniFile;
struct McfFile;
struct ProgramListFile;

struct CategoryInfo {
    // -1 marks file type and category as not set yet; present starts at 0.
    std::int32_t fileType = -1;
    std::int32_t category = -1;
    std::uint8_t present = 0;
};

class CVersionFileAnalyser_v1 : public IVersionFileAnalyser {
public:
    CVersionFileAnalyser_v1(const CIniFile& settings, IVersionReaderHost& host);
    ~CVersionFileAnalyser_v1() override;
    // A memberwise copy would hold the same raw m_mcf and m_programs pointers as the original.
    CVersionFileAnalyser_v1(const CVersionFileAnalyser_v1&) = delete;
    CVersionFileAnalyser_v1& operator=(const CVersionFileAnalyser_v1&) = delete;

    int Activate() override;
    [[nodiscard]] int LoadFileContent(const std::u16string& path) override;
    [[nodiscard]] int CheckFilePresence(const std::u16string& path) override;

    std::int32_t Category() const { return m_category; }
    // Returns the live map, not a copy: the reference is valid only while the reader exists.
    const std::map<std::u16string, CategoryInfo>& Categories() const { return m_categories; }

private:
    void FindCategory();
    void FillDescriptor();
    int DecodeMCFXDRData();
    int DecodeCatalogue();
    int ReadMCF();
    int ReadEqtProg();
    int CheckEntry(int index, EodDescriptor& descriptor, std::int32_t& versionType);
    void ReleaseDecoded();

    IVersionReaderHost& m_host;
    CTrace& m_trace;
    std::u16string m_path;
    std::vector<char> m_buffer;
    std::map<std::u16string, CategoryInfo> m_categories;
    McfFile* m_mcf;
    ProgramListFile* m_programs;
    std::int32_t m_category = -1;
};

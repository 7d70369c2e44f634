#pragma once
// The catalogue reader: recognises a downloaded file by its name, decodes
// catalogues and equipment-program lists and writes them into the version
// manager's incoming catalogue.
#include <cstdint>
#include <string>

#include "Appli/src/versions/VersionRecords.h"
#include "kivtools/FileNameRules.h"

class CTrace;

class IVersionFileAnalyser {
public:
    virtual ~IVersionFileAnalyser() = default;
    virtual int Activate() = 0;
    // Reads a downloaded file (a Windows path); a result of EVersionResult.
    [[nodiscard]] virtual int LoadFileContent(const std::u16string& path) = 0;
    // 0 when the file is present with data, else 28.
    [[nodiscard]] virtual int CheckFilePresence(const std::u16string& path) = 0;
};

// What the reader reaches of the version manager it works for.
class IVersionReaderHost {
public:
    virtual ~IVersionReaderHost() = default;
    virtual CTrace& ReaderTrace() = 0;
    virtual SIncomingCatalogue& Incoming() = 0;
    virtual void SetCatalogueName(const std::u16string& name) = 0;
    virtual std::u16string CatalogueName() const = 0;
    // The folder on the central FTP server from which parameter files come.
    virtual std::u16string EodFolder() const = 0;
    // The version of the program list being handled.
    virtual std::int32_t CurrentFileVersion() const = 0;
    // 25 absent, 16 empty, 0 present with data.
    virtual int CheckFilePresence(const std::u16string& path) = 0;
};

#pragma once
// The generated label and sound files that the user-interface program reads:
// per language a labels document (categories, fixed labels, stations,
// saleable tokens, special tickets, the version line) and a sound document
// (where the voice-guidance and key-sound files lie and their numbers),
// written once at activation, saved as UTF-8 files that are replaced whole.
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Data/IParameters.h"
#include "mmi/MMISettings.h"

class CTrace;
class IFareParamInfo;
class ITicketFares;
class TiXmlDocument;
class TiXmlElement;

using XmlDocuments = std::map<int, std::unique_ptr<TiXmlDocument>>;

// The dictionaries and the language list of the parameters component.
class IMMIDictionaries {
public:
    virtual ~IMMIDictionaries() = default;
    // 0 when the dictionary of `type` was copied into `out`.
    virtual int GetProduct(int type, DictionaryMap& out) = 0;
    virtual std::list<int> GetLanguageList() = 0;
};

// What the files are made of; null members are absent components.
struct SGeneratedSources {
    IMMIDictionaries* parameters = nullptr;
    ITicketFares* tickets = nullptr;
    IFareParamInfo* fareParams = nullptr;
    std::string fileVersion;  // the main program's file version
};

class CGeneratedXml {
public:
    CGeneratedXml(CTrace& trace, const SMMISettings& settings, XmlDocuments& labels, XmlDocuments& sounds,
                  SGeneratedSources sources);

    // WriteGeneratedFile, then SaveGeneratedXml when it succeeded; 0 or 1.
    int CreateGeneratedXml(const std::map<int, std::string>& labelPaths, const std::map<int, std::string>& soundPaths);
    int WriteGeneratedFile();
    int SaveGeneratedXml(const std::map<int, std::string>& labelPaths, const std::map<int, std::string>& soundPaths);

    int WriteCategoriesNameBlock();
    int WriteAllFixedLabels();
    int WriteFixedLabels(int type);
    int WriteStationList();
    int WriteGeneratedLabels(int dictionary, const char* elementName);
    int WriteSoundLabels();
    int WriteSaleableTokens();
    int WriteSaleableSpecialTicket();
    int WriteApplicationAndFareParameterVersion();

    // Sound number -> file name of the last sound document written.
    const std::map<int, std::string>& SoundNames() const { return m_soundNames; }

private:
    // Runs `write`(language, root) for each document in language order; a document
    // without a root is traced with `error` and `value` (or its language). False then.
    template <class Write>
    bool ForEachRoot(XmlDocuments& documents, const char* error, int value, Write write);
    // The fixed-labels section of a language; null for one without.
    const std::map<std::string, std::string>* FixedLabelsOf(int language) const;
    std::string BlockName(const std::string& block) const;
    // A new element named `name`, the root's last child; null for a name that is not an XML name.
    static TiXmlElement* AppendChild(TiXmlElement& parent, const std::string& name);

    CTrace& m_trace;
    const SMMISettings& m_settings;
    XmlDocuments& m_labels;
    XmlDocuments& m_sounds;
    const SGeneratedSources m_sources;
    std::map<int, std::string> m_soundNames;
};

// Where a generated file of a language lies: the folder setting, "ZUB_", the
// language's name and `suffix`, with no separator added after the folder.
std::string GeneratedFileName(const std::string& location, const std::string& languageName, const char* suffix);

// The text of the "App And FareParam" label: used as a format only when it holds
// one "%s" followed by one "%d" (and "%%"); any other text is taken as it is.
std::string VersionLabelText(const std::string& format, const std::string& version, int fareParam);

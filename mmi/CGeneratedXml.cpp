/*
 * Builds one label document and one sound document per language in memory with TinyXML, then saves
 * them to disk. CreateGeneratedXml runs the whole job: WriteGeneratedFile resets the documents to
 * a bare root and calls the block writers in a fixed order, and SaveGeneratedXml writes the
 * results out when that answered 0. The writers reach the documents through ForEachRoot and add
 * elements with AppendChild, taking their texts from the settings and the source components. An
 * answer of 1 from a writer ends the run before anything is saved, while an absent dictionary or
 * ticket component merely leaves its block out.
 */
#include "mmi/CGeneratedXml.h"

#include <tinyxml.h>

#include <cctype>
#include <list>
#include <utility>

#include "KivCore/IApplicationInfo.h"
#include "KivCore/ITicketFares.h"
#include "kivtools/CTrace.h"
#include "platform/AtomicFile.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace {

// Dictionary numbers as GetProduct takes them; the error traces show them too when a dictionary
// cannot be had.
constexpr int kStationDictionary = 0;
constexpr int kVoiceDictionary = 14;
constexpr int kKeySoundDictionary = 15;
// Label keys are tried from 0 to 511, so a fixed label numbered 512 or higher is not picked up.
constexpr int kFixedLabelKeys = 512;
constexpr const char* kSoundRoot = "UserGeneratedSoundFiles";
// The value of a missing root's trace: the document's language.
constexpr int kTheLanguage = -1;

// The number goes into the attribute name and the text is a key into the blocksName settings: if
// "Station Name Block" were set to Stations, the categories element would get id17="Stations". A
// block without a setting gets no attribute.
const std::pair<int, const char*> kCategoryBlocks[] = {
    {1, "Function Name Block"},
    {2, "Family Name Block"},
    {3, "Product Name Block"},
    {4, "Reduction Name Block"},
    {5, "Alphabetic Filter Name Block"},
    {8, "Nb Medias Name Block"},
    {12, "Other Products Name Block"},
    {13, "Validity Name Block"},
    {14, "Class Name Block"},
    {15, "Group Name Block"},
    {17, "Station Name Block"},
    {24, "Values Name Block"},
    {55, "Special Ticket List"},
    {310, "Nb Adult Medias Name Block"},
    {311, "Nb Discount Medias Name Block"},
};

// Ties a label type to the settings key of its element name and to the start of its label keys.
struct FixedLabelType {
    int type;
    const char* block;
    const char* prefix;
};
// The prefixes end in a space because the number follows directly: type 3 with number 12 looks up
// "Vocal Help 12".
const FixedLabelType kFixedLabelTypes[] = {
    {1, "On Line Help Name Block", "On Line Help "},
    {2, "Contextual Help Name Block", "Contextual Help "},
    {3, "Vocal Help Name Block", "Vocal Help "},
    {4, "Selection Area Name Block", "Selection Area "},
    {5, "Alphabetic Filter Name Block", "Alphabetic Filter "},
    {8, "Nb Medias Name Block", "Nb Medias "},
    {310, "Nb Adult Medias Name Block", "Nb Adult Medias "},
    {311, "Nb Discount Medias Name Block", "Nb Discount Medias "},
};

// Fixed-labels sections by language: English, French, German, Dutch, Chinese.
const std::pair<int, int> kFixedLabelLanguages[] = {{2, 0}, {992, 1}, {993, 2}, {991, 3}, {1, 4}};

// The bytes of a multi-byte UTF-8 character are 0x80 or higher and pass without further check, so
// non-ASCII names are accepted. The argument is unsigned because isalpha is undefined for negative
// values other than EOF.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }

// TinyXML prints an element name as it stands, so a name with a space or a leading digit would
// give a file that is not well-formed XML. An empty name fails too, which is how a block missing
// from the settings is caught.
bool IsXmlName(const std::string& name) {
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name)
        if (!IsNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// A settings value by key; ini keys match without regard to case.
std::string Lookup(const std::map<std::string, std::string>& section, const std::string& key) {
    if (const auto found = section.find(key); found != section.end()) return found->second;
    // Reached only when no key matches exactly. The scan follows the map's order, so of two keys
    // that differ only in case the first in that order wins.
    for (const auto& [name, value] : section) {
        if (name.size() != key.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same =
                std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(key[i]));
        if (same) return value;
    }
    return {};
}

// An XML attribute name may not begin with a digit, hence the prefix: number 7 gives id7. TinyXML
// keeps one attribute per name, so a repeated number replaces the earlier value.
void SetId(TiXmlElement& element, long long number, const std::string& value) {
    element.SetAttribute(("id" + std::to_string(number)).c_str(), value.c_str());
}

// The text of `entry` for `language`, or nothing.
const std::u16string* TextFor(const std::map<int, std::u16string>& entry, int language) {
    const auto found = entry.find(language);
    return found == entry.end() ? nullptr : &found->second;
}

// The printer escapes markup characters in attribute values, so the writers can store their texts
// unescaped.
std::string PrintDocument(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    document.Accept(&printer);
    return printer.Str();
}

}  // namespace

std::string GeneratedFileName(const std::string& location, const std::string& languageName, const char* suffix) {
    return location + "ZUB_" + languageName + suffix;
}

// Walks the text by hand, since printf on a settings text is undefined for a conversion without a
// matching argument. "V%s P%d" with version 2.1 and number 15 gives "V2.1 P15"; "P%d V%s" comes
// back unchanged, because %d is accepted only after %s.
std::string VersionLabelText(const std::string& format, const std::string& version, int fareParam) {
    std::string text;
    int strings = 0;
    int numbers = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            text += format[i];
            continue;
        }
        // A percent sign at the very end gives a null character here, which matches no case and
        // returns the text unchanged.
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        ++i;
        if (next == '%') {
            text += '%';
        } else if (next == 's' && strings == 0 && numbers == 0) {
            ++strings;
            text += version;
        } else if (next == 'd' && strings == 1 && numbers == 0) {
            ++numbers;
            text += std::to_string(fareParam);
        } else {
            return format;  // not the expected format: plain text
        }
    }
    // Both conversions must have been seen: a text with %s alone comes back with its %s still in
    // it, and "100%%" keeps both percent signs.
    return strings == 1 && numbers == 1 ? text : format;
}

// Goes on after a document without a root, so one broken language does not keep the others from
// being filled. The map's pointers are dereferenced unchecked and must not be null.
template <class Write>
bool CGeneratedXml::ForEachRoot(XmlDocuments& documents, const char* error, int value, Write write) {
    bool rooted = true;
    for (auto& [language, document] : documents) {
        if (TiXmlElement* root = document->RootElement()) {
            write(language, *root);
        } else {
            m_trace.Error(error, value == kTheLanguage ? language : value, __FILE__, __LINE__);
            rooted = false;
        }
    }
    return rooted;
}

CGeneratedXml::CGeneratedXml(CTrace& trace, const SMMISettings& settings, XmlDocuments& labels, XmlDocuments& sounds,
                             SGeneratedSources sources)
    : m_trace(trace), m_settings(settings), m_labels(labels), m_sounds(sounds), m_sources(std::move(sources)) {}

// Language 992, for example, gives section 1, and an id outside the table gives null. The pointer
// leads into m_settings and is valid only as long as that section is.
const std::map<std::string, std::string>* CGeneratedXml::FixedLabelsOf(int language) const {
    for (const auto& [id, index] : kFixedLabelLanguages)
        if (id == language) return &m_settings.fixedLabels[index];
    return nullptr;
}

// A block without a setting gives an empty name, which AppendChild refuses.
std::string CGeneratedXml::BlockName(const std::string& block) const { return Lookup(m_settings.blocksName, block); }

TiXmlElement* CGeneratedXml::AppendChild(TiXmlElement& parent, const std::string& name) {
    if (!IsXmlName(name)) return nullptr;
    auto* element = new TiXmlElement(name);
    // The parent takes ownership and deletes the element along with itself, so callers must not
    // delete the pointer they get.
    parent.LinkEndChild(element);
    return element;
}

// When writing fails the save is skipped, so files from an earlier run stay on disk as they are.
int CGeneratedXml::CreateGeneratedXml(const std::map<int, std::string>& labelPaths,
                                      const std::map<int, std::string>& soundPaths) {
    int result = WriteGeneratedFile();
    if (result != 0) {
        m_trace.Error("In CreateGeneratedXml( void ), error when writing files", result, __FILE__, __LINE__);
    } else {
        result = SaveGeneratedXml(labelPaths, soundPaths);
        if (result != 0)
            m_trace.Error("In CreateGeneratedXml( void ), error when saving files", result, __FILE__, __LINE__);
    }
    m_trace.Printf("CreateGeneratedXml - End ", result, __FILE__, __LINE__);
    return result;
}

int CGeneratedXml::WriteGeneratedFile() {
    // Clearing drops what an earlier run appended. The root name comes from the settings; if no
    // root results from it, the first writer reports that and answers 1.
    for (auto& [language, document] : m_labels) {
        document->Clear();
        const std::string text = "<?xml version='1.0' encoding='UTF-8' ?>\n<" + m_settings.rootName + "/>";
        document->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (document->Error() || !document->RootElement())
            m_trace.Error("In WriteGeneratedFile( void ), error when loading initial XML GeneratedLabel file", language,
                          __FILE__, __LINE__);
    }
    // The sound documents have a fixed root name and so do not depend on the rootName setting.
    for (auto& [language, document] : m_sounds) {
        document->Clear();
        const std::string text = std::string("<?xml version='1.0' encoding='UTF-8' ?>\n<") + kSoundRoot + "/>";
        document->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (document->Error() || !document->RootElement())
            m_trace.Error("In WriteGeneratedFile( void ), error when loading initial XML GeneratedSound file", language,
                          __FILE__, __LINE__);
    }
    using Writer = int (CGeneratedXml::*)();
    int result = 0;
    // AppendChild adds at the end, so this order is also the order of the blocks in the files. An
    // answer of 1 leaves the loop, and the writers after it do not run.
    for (const Writer writer :
         {&CGeneratedXml::WriteCategoriesNameBlock, &CGeneratedXml::WriteAllFixedLabels,
          &CGeneratedXml::WriteStationList, &CGeneratedXml::WriteSoundLabels, &CGeneratedXml::WriteSaleableTokens,
          &CGeneratedXml::WriteSaleableSpecialTicket, &CGeneratedXml::WriteApplicationAndFareParameterVersion}) {
        result = (this->*writer)();
        if (result == 1) break;
    }
    return result;
}

int CGeneratedXml::WriteCategoriesNameBlock() {
    m_trace.Debug("WriteCategoriesNameBlock - START", 0, __FILE__, __LINE__);
    int result = 0;
    if (!ForEachRoot(m_labels, "In WriteCategoriesNameBlock( void ), error when reading the root element", kTheLanguage,
                     [&](int language, TiXmlElement& root) {
                         // The element's name is itself a setting. Without a usable one the answer
                         // is 1, which stops WriteGeneratedFile and with it the save.
                         TiXmlElement* element = AppendChild(root, BlockName("Categories Name Block"));
                         if (!element) {
                             m_trace.Error("In WriteCategoriesNameBlock( void ), error when creating the node",
                                           language, __FILE__, __LINE__);
                             result = 1;
                             return;
                         }
                         for (const auto& [number, block] : kCategoryBlocks)
                             if (const std::string value = BlockName(block); !value.empty())
                                 SetId(*element, number, value);
                     }))
        result = 1;
    m_trace.Debug("WriteCategoriesNameBlock - END", 0, __FILE__, __LINE__);
    return result;
}

int CGeneratedXml::WriteAllFixedLabels() {
    int result = 0;
    for (const FixedLabelType& type : kFixedLabelTypes) result = WriteFixedLabels(type.type);
    return result;
}

int CGeneratedXml::WriteFixedLabels(int type) {
    const FixedLabelType* found = nullptr;
    for (const FixedLabelType& candidate : kFixedLabelTypes)
        if (candidate.type == type) found = &candidate;
    // An unknown type changes nothing and counts as success.
    if (!found) return 0;
    int result = 0;
    if (!ForEachRoot(m_labels, "In WriteFixedLabels( pDoc, fixedLabelsType ), error when reading the root element",
                     type, [&](int language, TiXmlElement& root) {
                         TiXmlElement* element = AppendChild(root, BlockName(found->block));
                         if (!element) {
                             m_trace.Error("In WriteFixedLabels( pDoc, fixedLabelsType ), error when creating", type,
                                           __FILE__, __LINE__);
                             return;
                         }
                         // A language without a section keeps the empty element. Gaps in the
                         // numbering are allowed: an absent label simply gets no attribute.
                         const auto* labels = FixedLabelsOf(language);
                         for (int i = 0; labels && i < kFixedLabelKeys; ++i)
                             if (const std::string value = Lookup(*labels, found->prefix + std::to_string(i));
                                 !value.empty())
                                 SetId(*element, i, value);
                     }))
        result = 1;
    return result;
}

int CGeneratedXml::WriteStationList() {
    WriteGeneratedLabels(kStationDictionary, "StationList");
    return 0;
}

int CGeneratedXml::WriteGeneratedLabels(int dictionary, const char* elementName) {
    DictionaryMap entries;
    // Without the dictionary there is nothing to write, but the answer stays 0, so the remaining
    // blocks are still written and saved.
    if (!m_sources.parameters || m_sources.parameters->GetProduct(dictionary, entries) != 0) {
        m_trace.Error("In WriteGeneratedLabels( void ), error when we get dictionary of type ", dictionary, __FILE__,
                      __LINE__);
        return 0;
    }
    int result = 0;
    if (!ForEachRoot(m_labels, "In WriteGeneratedLabels( void ), error when reading the root element", dictionary,
                     [&](int language, TiXmlElement& root) {
                         TiXmlElement* element = AppendChild(root, elementName);
                         // An entry with no text in the document's language is left out. Numbers
                         // of dictionary 4 are written one higher, so its entry 3 becomes id4.
                         for (const auto& [number, texts] : entries)
                             if (const std::u16string* text = TextFor(texts, language))
                                 SetId(*element, dictionary == 4 ? number + 1 : number, platform::ToUtf8(*text));
                     }))
        result = 1;
    return result;
}

int CGeneratedXml::WriteSoundLabels() {
    DictionaryMap voices;
    DictionaryMap keys;
    // Both dictionaries are fetched before a document is touched: if either is missing, the sound
    // documents keep their bare root. Getting through the loop also means that parameters is not
    // null, which the GetLanguageList call relies on.
    for (const auto& [type, out] :
         {std::pair<int, DictionaryMap*>{kVoiceDictionary, &voices}, {kKeySoundDictionary, &keys}}) {
        if (!m_sources.parameters || m_sources.parameters->GetProduct(type, *out) != 0) {
            m_trace.Error("In WriteSoundLabels( void ), error when we get dictionary of type ", type, __FILE__,
                          __LINE__);
            return 0;
        }
    }
    const std::list<int> languageList = m_sources.parameters->GetLanguageList();
    int result = 0;
    if (!ForEachRoot(m_sounds, "In WriteSoundLabels( void ), error when reading the root element", kTheLanguage,
                     [&](int language, TiXmlElement& root) {
                         const std::string path =
                             m_settings.voiceGuidancePath.empty()
                                 ? std::string()
                                 : m_settings.voiceGuidancePath + "\\" + std::to_string(language) + "\\";
                         // The literal names used here are valid XML names, so AppendChild cannot
                         // answer null and its result is used unchecked.
                         TiXmlElement* voiceHelp = AppendChild(root, "VoiceHelp");
                         AppendChild(*voiceHelp, "UseVocalHelp")
                             ->SetAttribute("IsUsed", m_settings.useVoiceGuidance ? "1" : "0");
                         AppendChild(*voiceHelp, "DirectoryPath")->SetAttribute("path", path.c_str());
                         TiXmlElement* voiceFiles = AppendChild(*voiceHelp, "Filenames");
                         // The voice loop covers the whole language list and not the document's
                         // own language, so the names are collected anew for each document and the
                         // last one's set remains.
                         m_soundNames.clear();
                         for (const int other : languageList) {
                             for (const auto& [number, names] : voices) {
                                 const std::u16string* name = TextFor(names, other);
                                 if (!name) return;
                                 // Each language gets its own range of numbers: with an offset of
                                 // 1000, sound 7 is id7 for language 1 and id1007 for language 2.
                                 // The product is taken in 64 bits, since a high language id times
                                 // the offset can exceed an int.
                                 const long long id =
                                     number + static_cast<long long>(other - 1) * m_settings.languageOffset;
                                 SetId(*voiceFiles, id, platform::ToUtf8(*name));
                                 m_soundNames[static_cast<int>(id)] = platform::ToUtf8(*name);
                             }
                         }
                         TiXmlElement* key = AppendChild(root, "Key");
                         AppendChild(*key, "UseSoundKey")->SetAttribute("IsUsed", "1");
                         AppendChild(*key, "DirectoryPath")->SetAttribute("path", path.c_str());
                         TiXmlElement* keyFiles = AppendChild(*key, "Filenames");
                         // Unlike the voice files, the key sounds are written for the document's
                         // language alone and under their plain numbers.
                         for (const auto& [number, names] : keys)
                             if (const std::u16string* name = TextFor(names, language))
                                 SetId(*keyFiles, number, platform::ToUtf8(*name));
                     }))
        result = 1;
    return result;
}

int CGeneratedXml::WriteSaleableTokens() {
    m_trace.Debug("WriteSaleableTokens - START", 0, __FILE__, __LINE__);
    std::list<std::int32_t> tokens;
    if (m_sources.tickets) m_sources.tickets->GetSaleableTokens(tokens);
    // With no tokens there is no ProductList element. A token serves as both number and value:
    // token 12 becomes id12="12".
    if (!tokens.empty())
        ForEachRoot(m_labels, "WriteSaleableTokens - error when reading the root element", kTheLanguage,
                    [&](int, TiXmlElement& root) {
                        TiXmlElement* element = AppendChild(root, "ProductList");
                        for (const std::int32_t token : tokens) SetId(*element, token, std::to_string(token));
                    });
    m_trace.Debug("WriteSaleableTokens - END", 0, __FILE__, __LINE__);
    return 0;
}

int CGeneratedXml::WriteSaleableSpecialTicket() {
    m_trace.Debug("WriteSaleableSpecialTicket - START", 0, __FILE__, __LINE__);
    std::list<SSpecialTicketName> tickets;
    if (m_sources.tickets) m_sources.tickets->GetSpecialTicketList(tickets);
    if (!tickets.empty())
        ForEachRoot(m_labels, "WriteSaleableSpecialTicket - error when reading the root element", kTheLanguage,
                    [&](int language, TiXmlElement& root) {
                        TiXmlElement* element = AppendChild(root, "SpecialTicketList");
                        // Language 1 takes the first name and the other languages take the second.
                        for (const SSpecialTicketName& ticket : tickets)
                            SetId(*element, ticket.code, language == 1 ? ticket.firstName : ticket.secondName);
                    });
    m_trace.Debug("WriteSaleableSpecialTicket - END", 0, __FILE__, __LINE__);
    return 0;
}

int CGeneratedXml::WriteApplicationAndFareParameterVersion() {
    m_trace.Debug("WriteApplicationAndFareParameterVersion - START", 0, __FILE__, __LINE__);
    int fareParam = 0;
    // Zero is used when the component is absent or gives no number, so the version line can still
    // be written.
    if (m_sources.fareParams && !m_sources.fareParams->GetFareParamInfo(fareParam)) fareParam = 0;
    ForEachRoot(m_labels, "In WriteApplicationAndFareParameterVersion( void ), error when reading the root element",
                kTheLanguage, [&](int language, TiXmlElement& root) {
                    TiXmlElement* element = AppendChild(root, BlockName("Application and FareParam Version Block"));
                    if (!element) {
                        m_trace.Error(
                            "In WriteApplicationAndFareParameterVersion( pDoc, fixedLabelsType ), error when creating",
                            language, __FILE__, __LINE__);
                        return;
                    }
                    // The element is already appended at this point; a language without a section
                    // or without the format keeps it with no id1.
                    const auto* labels = FixedLabelsOf(language);
                    const std::string format = labels ? Lookup(*labels, "App And FareParam") : std::string();
                    if (!format.empty())
                        element->SetAttribute("id1",
                                              VersionLabelText(format, m_sources.fileVersion, fareParam).c_str());
                });
    m_trace.Debug("WriteApplicationAndFareParameterVersion - END", 0, __FILE__, __LINE__);
    return 0;
}

int CGeneratedXml::SaveGeneratedXml(const std::map<int, std::string>& labelPaths,
                                    const std::map<int, std::string>& soundPaths) {
    m_trace.Debug("SaveGeneratedXml - START", 0, __FILE__, __LINE__);
    for (const auto& [paths, documents] : {std::pair{&labelPaths, &m_labels}, std::pair{&soundPaths, &m_sounds}}) {
        // The path map leads: a document without a path is not written, and a path without a
        // document is traced and passed over. One failed file does not stop the others.
        for (const auto& [language, path] : *paths) {
            const auto found = documents->find(language);
            if (found == documents->end() || !found->second) {
                m_trace.Error("SaveGeneratedXml - Error: XmlDOM not found", language, __FILE__, __LINE__);
                continue;
            }
            // Replaced whole, so the user-interface program never reads half a file.
            if (!platform::WriteFileAtomically(platform::MapPath(path), PrintDocument(*found->second)))
                m_trace.Error("SaveGeneratedXml - Error: XmlDOM not saved", language, __FILE__, __LINE__);
        }
    }
    m_trace.Debug("SaveGeneratedXml - END", 0, __FILE__, __LINE__);
    return 0;
}

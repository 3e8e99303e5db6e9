#pragma once

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"

namespace kz {

class Settings;
class XMLDocument;
class XMLNode;
class XMLParser;

// Reads an XML configuration file once and fills Settings objects from its sections. On top of
// plain XML it understands three conventions:
// - "include" elements directly under the root (or under the root of an included file) pull in
//   the root element of another file, named relative to the main file's folder;
// - a "config" attribute limits an element to one configuration name (or "all");
// - list sub-sections are written as repeated elements or as one element whose children are the
//   instances, and a "desc" attribute or the element's name may select an indexed instance.
// Problems are reported on stderr and by the results; nothing is fatal.
class XMLConfigLoader : public ConfigLoader {
public:
    // Include files may include others; these bound the nesting and the total so that a file
    // that includes itself (directly or through others) cannot recurse for ever.
    static constexpr int kMaxIncludeDepth = 8;
    static constexpr int kMaxIncludedDocuments = 256;

    XMLConfigLoader() = default;
    ~XMLConfigLoader() override;

    XMLConfigLoader(const XMLConfigLoader&) = delete;
    XMLConfigLoader& operator=(const XMLConfigLoader&) = delete;

    // Reads the file through the file manager and resolves its includes; true when the document
    // was read and has a root element. A second call first drops what the first one read.
    bool load(const String& path);

    bool loadSettings(const String& section, Settings* settings) override;
    bool loadRootSettings(Settings* settings) override;
    void* enterSection(const String& section) override;
    void* rewind() override;

    XMLNode* enterSectionNode(const String& section) { return static_cast<XMLNode*>(enterSection(section)); }
    XMLNode* getCurrent() { return m_current; }
    XMLDocument* getDocument() { return m_document; }
    // The main file's folder with its final "/", or empty.
    const String& getDirectory() const { return m_directory; }
    int getIncludedCount() const { return m_included.getCount(); }

private:
    void release();
    // Appends the roots of the files that the includes under owner's root name; depth is the
    // include nesting of owner (0 for the main file).
    void resolveIncludes(XMLDocument* owner, int depth);
    bool acceptsConfig(const XMLNode* element) const;
    void fill(XMLNode* node, Settings* settings);
    // Sets each attribute of element as an entry of key when the Settings take it, else as a
    // value key of the attribute's name.
    static void setEntriesFromAttributes(Settings* settings, const String& key, const XMLNode* element);
    static Settings* createInstance(Settings* settings, const String& list, const XMLNode* element);

    XMLDocument* m_document = nullptr;
    XMLParser* m_parser = nullptr;
    String m_directory;
    XMLNode* m_current = nullptr;
    List<XMLDocument*> m_included;
};

} // namespace kz

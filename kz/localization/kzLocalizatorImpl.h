#pragma once

#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/localization/kzLocalizator.h"

#include <cstdint>
#include <shared_mutex>

namespace kz::localization {

class DefaultVariableStore;

// The localizator over XML language files: base path + language name + "/" + file name.
//
// Look-ups come from every thread. They share the table's lock; a look-up of a missing id takes
// the exclusive side to insert its placeholder, and loading, adding and unloading take it too, so
// the placeholder is the same object for every caller until the next unload.
class LocalizatorImpl : public Localizator {
public:
    // Encodings of loadLanguageFile; kEncodingDetect reads the byte-order mark.
    static constexpr int32_t kEncodingDetect = -1;
    static constexpr int32_t kEncodingSingleByte = 0;
    static constexpr int32_t kEncodingUtf8 = 1;
    static constexpr int32_t kEncodingUtf16 = 2;
    // Bytes of the read-ahead block in front of a language file.
    static constexpr int kReadAheadSize = 8096;
    // Largest UTF-16 language file accepted; such files are transcoded in memory.
    static constexpr uint32_t kMaxUtf16FileSize = 32u << 20;

    explicit LocalizatorImpl(int32_t language);
    ~LocalizatorImpl() override;
    LocalizatorImpl(const LocalizatorImpl&) = delete;
    LocalizatorImpl& operator=(const LocalizatorImpl&) = delete;

    bool reserved(int32_t first, int32_t second, void* third, void* fourth) override;
    bool setLanguage(int32_t language, int32_t ignored = 0) override;
    bool setBasePath(const String& path) override;
    int32_t getLanguage() override;
    void setVariableStore(VariableStore* store) override;
    void unload() override;
    const String& getString(const char* id) override;
    const String& getString(const StringBase& id) override;
    String formatString(const StringBase& id, const String& first, const String& second) override;
    String formatString(const StringBase& id, const String& first) override;
    String getExpandedString(const StringBase& id) override;
    bool hasString(const char* id) override;
    bool hasString(const StringBase& id) override;
    virtual String getLanguageName();

    // Remembers the file for later language changes, then loads it for the current language.
    bool addLanguageFile(const String& file);
    // Loads one file through the file manager; encoding kEncodingDetect or 0-2.
    bool loadLanguageFile(const StringBase& path, int32_t encoding);
    // Null text: false. The table takes the text (allocated with new, or getEmptyText()).
    bool addString(const StringBase& id, String* text);
    String expandVariables(const StringBase& text);

    // The one text that stands for an entry without text; never deleted.
    static String* getEmptyText();

    int getStringCount();
    const List<String>& getFiles() const { return m_files; }

private:
    using Table = BucketHashMap<uint32_t, String*>;

    // The caller holds the write side.
    bool addStringLocked(const StringBase& id, String* text);
    void unloadLocked();
    const String& lookUp(const char* id);
    bool contains(const char* id);
    String buildPath(const StringBase& file) const;

    List<String> m_files;
    int32_t m_language;
    String m_basePath;
    String m_missingPrefix;
    [[maybe_unused]] uint32_t m_reserved = 0;
    Table* m_table = nullptr;
    VariableStore* m_variableStore = nullptr;
    // The default store this object created; deleted with it.
    DefaultVariableStore* m_defaultStore = nullptr;
    // A look-up takes the shared side without a system call, which keeps it within a few hash
    // probes of an unlocked table.
    std::shared_mutex m_lock;
};

} // namespace kz::localization

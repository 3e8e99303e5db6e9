#pragma once

#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/localization/kzLocalizator.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kz::localization {

class DefaultVariableStore;

// The localizator over XML language files: base path + language name + "/" + file name.
//
// Look-ups come from every thread and take no lock: they read a published copy of the table,
// which is never changed once published, and name it in their thread's reader slot while they do.
// Loading, adding and unloading change the table itself under the writers' lock and mark the copy
// stale; the first look-up after that publishes a new copy, and a replaced copy is freed once no
// reader slot names it. A look-up that misses the copy takes the writers' lock and looks in the
// table itself, where a missing id gets its placeholder, the same object for every caller until
// the next unload.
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

    // The caller holds m_writeLock.
    bool addStringLocked(const StringBase& id, String* text);
    void unloadLocked();
    // Publishes a copy of the table when it changed since the last copy.
    void publishLocked();
    // Replaces the published copy; the one it replaces is freed once no look-up reads it.
    void replacePublished(const Table* copy);
    // The text of the id's hash in the published copy; null when the copy does not hold it or
    // cannot be read without the writers' lock (it is stale, or this thread has no reader slot).
    // Sets noTable when there is no table at all.
    String* findPublished(uint32_t key, bool& noTable);
    // The look-up of an id the published copy does not hold, under m_writeLock.
    const String& lookUpLocked(const char* id, uint32_t key);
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
    // Serialises every change of m_table and the look-ups that miss the published copy.
    std::mutex m_writeLock;
    // The copy look-ups read; null when there is no table or no copy of it yet.
    std::atomic<const Table*> m_published{nullptr};
    // Set when m_table changed after the published copy was made.
    std::atomic<bool> m_stale{false};
    // Replaced copies that a look-up may still be reading.
    DynamicArray<const Table*> m_retired;
};

} // namespace kz::localization

/*
 * Turns key names into hashed keys and passes reads and writes to the settings object of the
 * system's profile manager. Manager, settings and profile are looked up again for each access, so
 * nothing here goes stale when the active profile changes. The raw and integer forms run through
 * withKey, which holds the lock; the 64-bit forms pack their value into eight bytes and use the
 * raw forms. Writes change the current profile's keys, and a later commit has the manager save
 * them.
 */
#include "Source/metagame/tProfileStore.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/system/kzSystem.h"
#include "kz/thread/kzMutex.h"

using kz::system::IProfileSettings;
using kz::system::Profile;
using kz::system::ProfileManager;

namespace {

// Runs the access with the store and the name's key under the lock; false without a store or a
// profile.
template <typename Access>
bool withKey(kz::thread::Mutex* lock, const char* name, Profile* profile, Access access)
{
    // Taken before the settings are looked up and held until the access has run, so lookup and
    // access are one step for other users of this store.
    kz::thread::LockGuard guard(lock);
    IProfileSettings* settings = ProfileStore::getSettings();
    if (settings == nullptr || profile == nullptr)
        return false;
    // The settings take the key by address; this local lives just long enough for the call.
    const uint32_t key = ProfileStore::keyOf(name);
    access(*settings, &key);
    return true;
}

} // namespace

// Recursive, because a section that holds getLock() calls read and write, which lock again on the
// same thread.
ProfileStore::ProfileStore() : m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)) {}

ProfileStore::~ProfileStore()
{
    delete m_lock;
}

ProfileManager* ProfileStore::getManager()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

IProfileSettings* ProfileStore::getSettings()
{
    ProfileManager* manager = getManager();
    return manager != nullptr ? manager->getSettings() : nullptr;
}

Profile* ProfileStore::getCurrentProfile()
{
    ProfileManager* manager = getManager();
    return manager != nullptr ? manager->getActiveProfile() : nullptr;
}

uint32_t ProfileStore::getCurrentUserIndex()
{
    ProfileManager* manager = getManager();
    return manager != nullptr ? manager->getActiveProfileIndex() : kNoUser;
}

Profile* ProfileStore::getProfile(uint32_t user)
{
    // 253 is a marker and not a real index, so it is resolved before the manager is asked.
    if (user == kCurrentUser)
        return getCurrentProfile();
    ProfileManager* manager = getManager();
    return manager != nullptr ? manager->getProfile(user) : nullptr;
}

uint32_t ProfileStore::keyOf(const char* name)
{
    return kz::hashString(name);
}

bool ProfileStore::read(const char* name, void* out, Profile* profile) const
{
    return withKey(m_lock, name, profile, [out, profile](IProfileSettings& settings, const uint32_t* key) {
        settings.read(key, out, profile);
    });
}

bool ProfileStore::readInt(const char* name, uint32_t& value, Profile* profile) const
{
    return withKey(m_lock, name, profile, [&value, profile](IProfileSettings& settings, const uint32_t* key) {
        // Assigned only inside the access, so a failed lookup leaves the caller's value as it was.
        value = settings.readInt(key, profile);
    });
}

bool ProfileStore::readU64(const char* name, uint64_t& value, Profile* profile) const
{
    // Zeroed so that bytes the settings don't fill count as 0 in the value.
    uint8_t bytes[8] = {};
    if (!read(name, bytes, profile))
        return false;
    value = kz::ByteReader(bytes, sizeof(bytes)).u64();
    return true;
}

bool ProfileStore::write(const char* name, const void* data)
{
    Profile* profile = getCurrentProfile();
    // A null profile needs no test here: withKey returns false for it before the access runs.
    return withKey(m_lock, name, profile, [data, profile](IProfileSettings& settings, const uint32_t* key) {
        settings.write(key, data, profile);
    });
}

bool ProfileStore::writeInt(const char* name, uint32_t value)
{
    Profile* profile = getCurrentProfile();
    return withKey(m_lock, name, profile, [value, profile](IProfileSettings& settings, const uint32_t* key) {
        settings.writeInt(key, value, profile);
    });
}

bool ProfileStore::writeU64(const char* name, uint64_t value)
{
    uint8_t bytes[8];
    kz::ByteWriter(bytes, sizeof(bytes)).u64(value);
    return write(name, bytes);
}

void ProfileStore::readDefault(const char* name, void* out)
{
    IProfileSettings* settings = getSettings();
    if (settings == nullptr)
        return;
    const uint32_t key = keyOf(name);
    settings->readDefault(&key, out);
}

uint32_t ProfileStore::getDefaultInt(const char* name)
{
    IProfileSettings* settings = getSettings();
    if (settings == nullptr)
        return 0;
    const uint32_t key = keyOf(name);
    return static_cast<uint32_t>(settings->getDefaultValue(&key));
}

void ProfileStore::commit(uint32_t userIndex)
{
    // The same lock as the writes, so the save waits for a write in progress.
    kz::thread::LockGuard guard(m_lock);
    if (ProfileManager* manager = getManager())
        manager->saveProfile(userIndex);
}

void ProfileStore::resetToDefaults()
{
    kz::thread::LockGuard guard(m_lock);
    IProfileSettings* settings = getSettings();
    Profile* profile = getCurrentProfile();
    if (settings != nullptr && profile != nullptr)
        settings->resetToDefaults(profile);
}

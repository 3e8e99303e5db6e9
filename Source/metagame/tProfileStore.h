#pragma once

#include <cstdint>

namespace kz::system {
class IProfileSettings;
class Profile;
class ProfileManager;
} // namespace kz::system
namespace kz::thread {
class Mutex;
}

// The profile sections' way into the profile store of the system's profile manager. Keys are
// named; a key of up to 4 bytes holds an unsigned integer, a longer one raw bytes. One lock guards
// every read, write and commit, so a commit made on one thread never copies a key that another
// thread is half-way through writing. Without a profile manager or a current profile, reads give
// nothing and writes are skipped.
class ProfileStore {
public:
    // The user index of the current profile in calls that take one.
    static constexpr uint32_t kCurrentUser = 253;
    // getCurrentUserIndex without a profile manager.
    static constexpr uint32_t kNoUser = 254;

    ProfileStore();
    ~ProfileStore();

    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    static kz::system::ProfileManager* getManager();
    static kz::system::IProfileSettings* getSettings();
    static kz::system::Profile* getCurrentProfile();
    static uint32_t getCurrentUserIndex();
    // The current profile for kCurrentUser, else that user's profile.
    static kz::system::Profile* getProfile(uint32_t user);
    static uint32_t keyOf(const char* name);

    // False (out untouched) without the profile.
    bool read(const char* name, void* out, kz::system::Profile* profile) const;
    bool readInt(const char* name, uint32_t& value, kz::system::Profile* profile) const;
    bool readU64(const char* name, uint64_t& value, kz::system::Profile* profile) const;
    // With the current profile; false without one.
    bool write(const char* name, const void* data);
    bool writeInt(const char* name, uint32_t value);
    bool writeU64(const char* name, uint64_t value);

    // The registered defaults (bytes as long as the key); nothing for a key not registered.
    static void readDefault(const char* name, void* out);
    static uint32_t getDefaultInt(const char* name);

    // Commits the user's block to storage.
    void commit(uint32_t userIndex);
    // Every key of the current profile back to its registered default (nothing without one).
    void resetToDefaults();

    // The lock itself, for a section whose own state must change under it (recursive).
    kz::thread::Mutex* getLock() const { return m_lock; }

private:
    kz::thread::Mutex* m_lock;
};

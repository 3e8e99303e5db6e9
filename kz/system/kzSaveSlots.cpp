/*
 * Keeps numbered save slots in memory and in one file each, headed by a magic, the data's length
 * and its hash. A slot is read from disk the first time it is needed; later reads come from
 * memory, and a successful write replaces that copy. A file that fails its checks is ignored and
 * marked damaged, and the next write to the slot moves it aside before new contents take its
 * place. With saving off, writes change the memory copy only.
 */
#include "kz/system/kzSaveSlots.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManagerImpl.h"
#include "platform/os/osFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kz::system {

namespace {

const char kMagic[4] = {'Z', 'V', 'S', 'L'};

// Makes every folder of the path; true when the last one exists afterwards.
bool makeFolders(const String& path)
{
    String partial;
    const char* text = path.getData();
    for (int i = 0; i <= path.getLength(); ++i) {
        // The loop runs on to the terminating zero, which closes the last folder, and skips a
        // leading slash. "/a/b" creates "/a" at index 2 and "/a/b" at index 4.
        if ((text[i] == '/' || text[i] == 0) && i > 0) {
            // left() keeps the character at its index: the folder ends before the separator.
            partial = path.left(i - 1);
            platform::os::createDirectory(partial.getData());
        }
    }
    // The results of createDirectory are ignored, since a folder may exist already; opening the
    // last one decides.
    platform::os::DirectoryReader reader;
    return reader.open(path.getData(), true);
}

bool canOpen(const String& path)
{
    std::FILE* file = std::fopen(path.getData(), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

SaveSlots::SaveSlots(const String& folder) : m_folder(folder.isEmpty() ? getDefaultFolder() : folder) {}

SaveSlots::~SaveSlots()
{
    for (Slot& slot : m_slots)
        delete[] slot.m_data;
}

String SaveSlots::getDefaultFolder()
{
    String folder = file::FileManagerImpl::getDocumentsFolder();
    if (!folder.isEmpty())
        folder.append("/Halvorn/Zorvan Quellion Brimmel Edition/Saves");
    return folder;
}

// An empty path means that the slot has no file: loadFromDisk then leaves it empty and writeFile
// fails.
String SaveSlots::getSlotPath(uint32_t slot) const
{
    String path;
    if (slot >= kSlotCount || m_folder.isEmpty())
        return path;
    path.format("%s/slot%u.sav", m_folder.getData(), slot);
    return path;
}

// 32-bit FNV-1a. The result is stored in the files, so a changed hash would make every existing
// slot file count as damaged.
uint32_t SaveSlots::hashData(const uint8_t* data, uint32_t length)
{
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < length; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

void SaveSlots::loadFromDisk(uint32_t index)
{
    Slot& slot = m_slots[index];
    // Set before anything can fail, so a missing or damaged file is not read again at each
    // look-up.
    slot.m_loaded = true;
    const String path = getSlotPath(index);
    if (path.isEmpty())
        return;
    // A write killed before its rename left its temporary beside the slot file, which holds the
    // earlier contents whole.
    if (file::isSavingEnabled() && platform::os::removeStaleTemporary(path.getData()))
        KZ_LOG_WARNING("Save slot %u: removed the temporary of an unfinished write\n", index);
    std::FILE* file = std::fopen(path.getData(), "rb");
    if (file == nullptr)
        return;
    uint8_t header[kHeaderSize];
    const size_t got = std::fread(header, 1, kHeaderSize, file);
    const char* problem = nullptr;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    ByteReader fields(header, kHeaderSize);
    if (got != kHeaderSize || !fields.match(kMagic, 4)) {
        problem = "not a save slot file";
    } else {
        length = fields.u32();
        const uint32_t storedHash = fields.u32();
        // Checked before the allocation, so a corrupt length cannot ask for a huge buffer.
        if (length > kMaxSlotSize) {
            problem = "length out of range";
        } else {
            data = new uint8_t[length > 0 ? length : 1];
            // One byte more is requested after the data; getting it means the file goes on past
            // its stated length.
            uint8_t extra = 0;
            if (std::fread(data, 1, length, file) != length)
                problem = "file shorter than its length";
            else if (std::fread(&extra, 1, 1, file) != 0)
                problem = "file longer than its length";
            else if (hashData(data, length) != storedHash)
                problem = "contents do not match their hash";
        }
    }
    std::fclose(file);
    if (problem != nullptr) {
        // Still null when the header was already refused, which delete[] accepts.
        delete[] data;
        KZ_LOG_ERROR("Save slot %u ('%s') ignored: %s\n", index, path.getData(), problem);
        slot.m_damaged = true;
        return;
    }
    slot.m_data = data;
    slot.m_length = length;
}

bool SaveSlots::getLoadedSlot(uint32_t slot, const uint8_t*& data, uint32_t& length)
{
    if (slot >= kSlotCount)
        return false;
    if (!m_slots[slot].m_loaded)
        loadFromDisk(slot);
    // Missing, damaged and zero-length slots all answer false. The returned pointer still belongs
    // to the slot and is valid until a write replaces the contents.
    const Slot& entry = m_slots[slot];
    if (entry.m_data == nullptr || entry.m_length == 0)
        return false;
    data = entry.m_data;
    length = entry.m_length;
    return true;
}

// True lets the caller replace the slot file; false stops the write, so damaged contents that
// could not be moved are not overwritten.
bool SaveSlots::keepDamagedFile(uint32_t slot)
{
    // A slot never read may hold a damaged file too: it is checked before it is replaced.
    if (!m_slots[slot].m_loaded)
        loadFromDisk(slot);
    if (!m_slots[slot].m_damaged)
        return true;
    const String path = getSlotPath(slot);
    String kept;
    kept.format("%s.damaged", path.getData());
    // An earlier kept copy makes way, so only the latest damaged file of a slot remains.
    platform::os::deleteFile(kept.getData());
    if (!platform::os::renameFile(path.getData(), kept.getData())) {
        if (!canOpen(path)) {
            // Gone since it was read: nothing is left to keep.
            m_slots[slot].m_damaged = false;
            return true;
        }
        KZ_LOG_ERROR("Save slot %u: could not keep the damaged file as '%s'\n", slot, kept.getData());
        return false;
    }
    KZ_LOG_WARNING("Save slot %u: damaged file kept as '%s'\n", slot, kept.getData());
    m_slots[slot].m_damaged = false;
    return true;
}

bool SaveSlots::writeFile(uint32_t slot, const uint8_t* data, uint32_t length)
{
    const String path = getSlotPath(slot);
    if (path.isEmpty() || !makeFolders(m_folder) || !keepDamagedFile(slot))
        return false;
    // Header and data go into one buffer, so replaceFile receives the complete file in a single
    // call. The fields must stay in the order in which loadFromDisk reads them.
    std::vector<uint8_t> bytes(kHeaderSize + static_cast<size_t>(length));
    ByteWriter(bytes.data(), kHeaderSize).bytes(kMagic, 4).u32(length).u32(hashData(data, length));
    if (length > 0)
        std::memcpy(bytes.data() + kHeaderSize, data, length);
    return platform::os::replaceFile(path.getData(), bytes.data(), bytes.size());
}

bool SaveSlots::writeSlot(uint32_t slot, const void* data, uint32_t length, Listener* listener)
{
    bool succeeded = false;
    if (slot >= kSlotCount || length > kMaxSlotSize || (data == nullptr && length > 0)) {
        KZ_LOG_ERROR("Refused write of %u bytes to save slot %u\n", length, slot);
    } else {
        // The copy is made first: the caller may change its block as soon as this returns.
        uint8_t* copy = new uint8_t[length > 0 ? length : 1];
        if (length > 0)
            std::memcpy(copy, data, length);
        // With saving off the slot keeps the data for this session and the disk is left alone,
        // without a message: the program said at start that nothing is saved.
        const bool saving = file::isSavingEnabled();
        // With saving off this stays false although the slot takes the data, so the caller and the
        // listener learn that nothing reached the disk.
        succeeded = saving && writeFile(slot, copy, length);
        if (succeeded || !saving) {
            Slot& entry = m_slots[slot];
            // Freed only after the copy was made, so the caller may pass the very pointer that
            // getLoadedSlot returned.
            delete[] entry.m_data;
            entry.m_data = copy;
            entry.m_length = length;
            // Keeps a later look-up from reading the disk over the new contents if the slot was
            // never loaded.
            entry.m_loaded = true;
        } else {
            // The slot keeps its earlier contents after a failed write.
            delete[] copy;
            KZ_LOG_ERROR("Could not write save slot %u to '%s'\n", slot, getSlotPath(slot).getData());
        }
    }
    // Called before the return and for refused writes as well, so each call with a listener gets
    // exactly one report.
    if (listener != nullptr)
        listener->onSlotWritten(slot, succeeded);
    return succeeded;
}

} // namespace kz::system

#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

// The records the back-end content tasks share with their callers, and the keys they use on the
// back end's content and user-storage services.
namespace Pallastre {

// A calendar date and time in the shape the game's menus print (16-bit fields).
struct PalDateTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// What the tasks learn of one shared track. Fields the tasks do not touch belong to the caller.
struct PalUGCDownloadedMetaData {
    uint64_t contentId = 0;
    uint64_t callerValue = 0;
    uint64_t contentIdCopy = 0;
    // The owner's principal id (high half 0).
    uint64_t creator = 0;
    // From the metadata blob: 0 below version 4, untouched when the blob has fewer than 2 bytes.
    uint64_t scoreFormats = 0;
    int32_t callerWords[2] = {};
    // Derived by the sharing manager from the flags.
    int32_t mode = 0;
    // Game-type and difficulty bits.
    uint32_t flags = 0;
    kz::String name;
    kz::String secondName;
    int32_t tags[4] = {};
    int32_t metadataBlobSize = 0;
    // The caller's buffer for the blob's bytes (null: not copied) and its size: a blob that does not
    // fit is not copied.
    uint8_t* metadataBlobBuffer = nullptr;
    uint32_t metadataBlobCapacity = 0;
    // From the metadata blob, version 4 on.
    kz::String description;
    kz::String creatorName;
    PalDateTime creationDate;
    // Stars: (rating property - 1) / 20 + 1.
    int32_t rating = 0;
    int32_t ratingCount = 0;
    int32_t downloads = 0;
    uint8_t blobKind = 0;
    uint8_t blobVersion = 0;
    // The track's world and two further online flag bytes (the second is the banned flag); the
    // tasks leave them 0.
    uint8_t worldId = 0;
    uint8_t flagByte1 = 0;
    uint8_t flagByte2 = 0;
    // Kept by the sharing manager.
    uint8_t difficulty = 0;
    // Feed items only: the feed's index.
    int32_t feedId = 0;
};

// The caller's transfer record of a track's blobs: the track file (0), a second blob (1), the
// screenshot (2) and one more that the tasks do not use (3).
struct UGCBlobSet {
    static constexpr uint32_t kBlobCount = 4;
    static constexpr uint32_t kTrackFile = 0;
    static constexpr uint32_t kSecondBlob = 1;
    static constexpr uint32_t kScreenshot = 2;

    uint8_t count = 0;
    void* blobs[kBlobCount] = {};
    int32_t sizes[kBlobCount] = {};
};

// Property ids of the content service.
enum PropertyId : uint32_t {
    PropertyCreator = 2,
    PropertyCreated = 4,
    PropertyName = 8,
    PropertySecondName = 9,
    PropertyFlags = 10,
    PropertyTag1 = 11,
    PropertyTag4 = 14,
    PropertyDownloads = 15,
    PropertyRating = 16,
    PropertyRatingCount = 17,
};

// User-storage keys of a track's blobs.
enum UserStorageKey : uint32_t {
    ContentTypeReplay = 0x80000002u,
    ContentTypeTrackFile = 0x80000003u,
    ContentTypeScreenshot = 0x80000004u,
    UserStorageQueryId = 1,
    SearchPropertyPlayer = 2,
    SearchPropertyContentId = 101,
};

// The metadata blob's version from which it carries a description and the score formats.
constexpr uint8_t kBlobVersionWithText = 4;

} // namespace Pallastre

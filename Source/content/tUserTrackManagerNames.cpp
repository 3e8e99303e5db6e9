/*
 * Turns the facts about a user track or object group into a container folder name and back.
 * NameReader walks a name from left to right, and the read functions chain its calls with &&, so
 * the first field that does not fit ends the attempt. parseTrackName tries three forms from newest
 * to oldest, while a group name has one. A change to a format written here must be matched in its
 * reader and in recogniseContainer, which goes by length and suffix alone.
 */
#include "Source/content/tUserTrackManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileDevice.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// A name read field by field, each with exactly the digits its format writes; no sign, space or
// prefix is taken.
class NameReader {
public:
    explicit NameReader(const char* text) : m_text(text) {}

    // Reads exactly the given number of hex digits, highest first: "1f" gives 1, then 1 * 16 + 15
    // = 31. Sixteen digits fill the 64 bits. After a failure the position and the partly built
    // value stay as they are, so each attempt at a form makes a new reader.
    bool hex(int digits, uint64_t& value)
    {
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const int digit = kz::hexDigitValue(m_text[m_position]);
            if (digit < 0)
                return false;
            value = (value << 4) | static_cast<uint64_t>(digit);
            ++m_position;
        }
        return true;
    }
    // One to three decimal digits of a value that fits 8 bits.
    bool byteDecimal(uint8_t& value)
    {
        int number = 0;
        int digits = 0;
        // The loop stops after three digits and the test below looks at the next character, so
        // "1234" fails although 123 would fit, and "256" fails on its range.
        while (m_text[m_position] >= '0' && m_text[m_position] <= '9' && digits < 3) {
            number = number * 10 + (m_text[m_position] - '0');
            ++m_position;
            ++digits;
        }
        if (digits == 0 || number > 255 || (m_text[m_position] >= '0' && m_text[m_position] <= '9'))
            return false;
        value = static_cast<uint8_t>(number);
        return true;
    }
    bool literal(const char* text)
    {
        const size_t length = std::strlen(text);
        if (std::strncmp(m_text + m_position, text, length) != 0)
            return false;
        m_position += length;
        return true;
    }
    bool atEnd() const { return m_text[m_position] == 0; }

private:
    const char* m_text;
    size_t m_position = 0;
};

struct TrackNameFields {
    uint64_t creatorId = 0;
    uint64_t creationTime = 0;
    uint64_t world = 0;
    uint8_t difficulty = 0;
    uint8_t type = 0;
    uint64_t onlineId = 0;
};

constexpr int kCreatorDigits = 16;
constexpr int kTimeDigits = 8;
constexpr int kOnlineIdDigits = 13;

// "<creator><time><world><difficulty>-<type>-<online id>", the form written.
bool readCurrentForm(const char* name, TrackNameFields& out)
{
    NameReader in(name);
    // With one digit each for difficulty and type, this form has 16 + 8 + 1 + 1 + 1 + 1 + 1 + 13 =
    // 42 characters. The worldless form also comes to 42; the character at offset 24 tells them
    // apart, a hex digit here and a dash there.
    return in.hex(kCreatorDigits, out.creatorId) && in.hex(kTimeDigits, out.creationTime) && in.hex(1, out.world) &&
           in.byteDecimal(out.difficulty) && in.literal("-") && in.byteDecimal(out.type) && in.literal("-") &&
           in.hex(kOnlineIdDigits, out.onlineId) && in.atEnd();
}

// "<creator><time>-<difficulty>-<type>-<online id>", written before tracks had a world digit.
bool readWorldlessForm(const char* name, TrackNameFields& out)
{
    NameReader in(name);
    return in.hex(kCreatorDigits, out.creatorId) && in.hex(kTimeDigits, out.creationTime) && in.literal("-") &&
           in.byteDecimal(out.difficulty) && in.literal("-") && in.byteDecimal(out.type) && in.literal("-") &&
           in.hex(kOnlineIdDigits, out.onlineId) && in.atEnd();
}

// "<creator><time>-<difficulty>-<type>.x", the oldest form, from before tracks were shared.
bool readOldestForm(const char* name, TrackNameFields& out)
{
    NameReader in(name);
    return in.hex(kCreatorDigits, out.creatorId) && in.hex(kTimeDigits, out.creationTime) && in.literal("-") &&
           in.byteDecimal(out.difficulty) && in.literal("-") && in.byteDecimal(out.type) && in.literal(".x") &&
           in.atEnd();
}

const char* folderNameOf(kz::file::FileDevice* container)
{
    return container != nullptr ? container->getFolderName().getData() : "";
}

} // namespace

UserTrackManager::CreatorStamp UserTrackManager::makeCreatorStamp()
{
    CreatorStamp stamp;
    kz::system::System* system = kz::system::System::getInstance();
    // Without an active profile the stamp keeps its default creator id and still gets the time.
    if (system != nullptr && system->m_profileManager != nullptr)
        if (const kz::system::Profile* profile = system->m_profileManager->getActiveProfile())
            stamp.creatorId = profile->getId();
    stamp.creationTime = static_cast<uint32_t>(GameUtils::getCurrentTimeSeconds());
    return stamp;
}

kz::String UserTrackManager::generateSystemFileName(const UserTrackInfo& info)
{
    char name[96];
    // The hex fields are padded with zeros to a fixed width, but %d is not limited: a difficulty
    // of 10 would make the name one character longer. isRecognisableTrack gives the ranges that
    // keep the length constant.
    std::snprintf(name, sizeof(name), "%016" PRIx64 "%08x%01x%d-%d-%013" PRIx64, info.creatorId, info.creationTime,
                  static_cast<unsigned>(info.world), static_cast<int>(info.difficulty), static_cast<int>(info.type),
                  info.onlineId);
    return kz::String(name);
}

bool UserTrackManager::isRecognisableTrack(const UserTrackInfo& info)
{
    // Each limit is what one field of the name can hold: one hex digit for the world, one decimal
    // digit each for difficulty and type, and thirteen hex digits, or 52 bits, for the online id.
    return info.world <= 15 && info.difficulty <= 9 && info.type <= 9 && info.onlineId < (uint64_t{1} << 52);
}

bool UserTrackManager::isRecognisableObjectGroup(const UserObjectGroupInfo& info)
{
    return info.kind <= 9;
}

bool UserTrackManager::parseTrackName(const char* name, UserTrackInfo& info)
{
    TrackNameFields fields;
    bool parsed = readCurrentForm(name, fields);
    if (!parsed) {
        // Each attempt starts from zeros, so nothing read by a failed form is left over, and a
        // form without a world or online id yields 0 for it.
        fields = TrackNameFields();
        parsed = readWorldlessForm(name, fields);
    }
    if (!parsed) {
        fields = TrackNameFields();
        parsed = readOldestForm(name, fields);
        if (parsed)
            KZ_LOG_INFO("Parse file, old \n");
    }
    if (!parsed) {
        // Only the creator and time are cleared; the other fields keep what the caller had in
        // them.
        info.creatorId = 0;
        info.creationTime = 0;
        KZ_LOG_INFO("Parse file, invalid \n");
        KZ_LOG_WARNING("Invalid track filename\n");
        return false;
    }
    info.creatorId = fields.creatorId;
    info.creationTime = static_cast<uint32_t>(fields.creationTime);
    info.world = static_cast<uint8_t>(fields.world);
    info.difficulty = fields.difficulty;
    info.type = fields.type;
    info.onlineId = fields.onlineId;
    return true;
}

bool UserTrackManager::parseUserTrackInfoFromSystemFileName(UserTrackInfo& info)
{
    return parseTrackName(folderNameOf(info.container), info);
}

kz::String UserTrackManager::generateObjectGroupSystemFileName(const UserObjectGroupInfo& info)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%016" PRIx64 "%08x-%d.o", info.creatorId, info.creationTime,
                  static_cast<int>(info.kind));
    return kz::String(name);
}

bool UserTrackManager::parseObjectGroupName(const char* name, UserObjectGroupInfo& info)
{
    NameReader in(name);
    // The fields are read into locals, so that the kind in info changes only once the whole name
    // has matched.
    uint64_t creator = 0;
    uint64_t time = 0;
    uint8_t kind = 0;
    if (!(in.hex(kCreatorDigits, creator) && in.hex(kTimeDigits, time) && in.literal("-") && in.byteDecimal(kind) &&
          in.literal(".o") && in.atEnd())) {
        info.creatorId = 0;
        info.creationTime = 0;
        KZ_LOG_WARNING("Invalid object group filename\n");
        return false;
    }
    info.creatorId = creator;
    info.creationTime = static_cast<uint32_t>(time);
    info.kind = kind;
    return true;
}

bool UserTrackManager::parseUserObjectGroupInfoFromSystemFileName(UserObjectGroupInfo& info)
{
    return parseObjectGroupName(folderNameOf(info.container), info);
}

UserTrackManager::ContainerKind UserTrackManager::recogniseContainer(const char* name)
{
    const size_t length = std::strlen(name);
    // The length alone decides here and no character is looked at; parseTrackName does the full
    // check.
    if (length == kTrackNameLength)
        return ContainerTrack;
    // The suffix starts at offset 28, after 24 hex digits, a dash, one digit, a dash and one
    // digit. The length is tested first, which keeps the offset inside the name.
    if (length == kOldTrackNameLength && std::strcmp(name + 28, ".x") == 0)
        return ContainerTrack;
    if (length == kObjectGroupNameLength && std::strcmp(name + 26, ".o") == 0)
        return ContainerObjectGroup;
    return ContainerNone;
}

/*
 * Fills the online feed table and the kill switch from an XML document, or from a copy built into
 * the program when the file yields no document or no root. loadData walks the root's children
 * once: readFeeds turns enabled enum and feed elements into entries and notes where the enum ones
 * sit, and readTrackList uses those places to attach track ids to the feed that shares the
 * element's name. Because there is one pass, a track list is matched only against feeds that come
 * before it in the document.
 */
#include "Source/stats/tTMSUGC.h"

#include "Source/stats/tTMSValues.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFileManager.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>
#include <memory>

namespace {

// The index attributes do not follow the document's order: the fourth entry carries index 6 and
// the seventh index 3. Entries are stored in document order, so feeds[3].index is 6 after this
// text is loaded.
constexpr char kTmsFailsafeDocument[] =
    "<UGC>\n"
    "  <killswitch value=\"false\"/>\n"
    "  <online_feeds>\n"
    "    <enum name=\"FEED_NAME_FENWARD_PICKS\" index=\"0\" gfx=\"fenward_picks\" enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_MOST_DOWNLOADED_WEEK\" index=\"1\" gfx=\"high_downloaded\" time=\"7\" "
    "sort=\"HIGH_DOWNLOAD\" gameType=\"ALL\" enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_HIGHEST_RATED_WEEK\" index=\"2\" gfx=\"high_rated\" time=\"7\" sort=\"HIGH_RATING\" "
    "gameType=\"ALL\" enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_HIGHEST_RATED_ZORVAN\" index=\"6\" gfx=\"zorvan\" time=\"0\" sort=\"HIGH_RATING\" "
    "gameType=\"ZORVAN\" enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_HIGHEST_RATED_SKILLGAME\" index=\"7\" gfx=\"skillgame\" time=\"0\" "
    "sort=\"HIGH_RATING\" gameType=\"SKILLGAME\" enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_HIGHEST_RATED_SUPERCROSS\" index=\"8\" gfx=\"supercross\" time=\"0\" "
    "sort=\"HIGH_RATING\" gameType=\"SUPERCROSS\" enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_NEW_ZORVAN\" index=\"3\" gfx=\"zorvan\" time=\"0\" sort=\"DATE\" gameType=\"ZORVAN\" "
    "enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_NEW_SKILLGAME\" index=\"4\" gfx=\"skillgame\" time=\"0\" sort=\"DATE\" "
    "gameType=\"SKILLGAME\" enabled=\"true\"/>\n"
    "    <feed name=\"FEED_NAME_NEW_SUPERCROSS\" index=\"5\" gfx=\"supercross\" time=\"0\" sort=\"DATE\" "
    "gameType=\"SUPERCROSS\" enabled=\"true\"/>\n"
    "  </online_feeds>\n"
    "  <FEED_NAME_FENWARD_PICKS/>\n"
    "</UGC>\n";

// The failsafe document, read through the memory drive.
std::unique_ptr<kz::XMLDocument> openTmsFailsafe()
{
    const kz::String path = kz::file::registerMemoryBlock(const_cast<char*>(kTmsFailsafeDocument),
                                                          static_cast<int>(std::strlen(kTmsFailsafeDocument)));
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument(path));
    // The block is unregistered only after openDocument has returned, because the parser reaches
    // the text through this path.
    kz::file::unregisterMemoryBlock(path);
    return document;
}

bool hasTmsRoot(const std::unique_ptr<kz::XMLDocument>& document)
{
    return document != nullptr && document->getRoot() != nullptr;
}

// The match is exact, and whatever is not one of the two words compared here, a missing attribute
// included, sorts by rating.
int32_t tmsFeedSort(const char* text)
{
    if (std::strcmp(text, "DATE") == 0)
        return TMSUGCFeed::SortDate;
    if (std::strcmp(text, "HIGH_DOWNLOAD") == 0)
        return TMSUGCFeed::SortHighDownload;
    return TMSUGCFeed::SortHighRating;
}

// An unknown or missing word gives GameListed. The enum element of the failsafe document has no
// gameType attribute and gets its value, 6, this way.
int32_t tmsFeedGameType(const char* text)
{
    if (std::strcmp(text, "ZORVAN") == 0)
        return TMSUGCFeed::GameZorvan;
    if (std::strcmp(text, "SUPERCROSS") == 0)
        return TMSUGCFeed::GameSupercross;
    if (std::strcmp(text, "SKILLGAME") == 0)
        return TMSUGCFeed::GameSkillGame;
    if (std::strcmp(text, "ALL") == 0)
        return TMSUGCFeed::GameAll;
    return TMSUGCFeed::GameListed;
}

} // namespace

// The localised name with every carriage return removed; the key itself without a localisation.
kz::String TMSUGC::localisedName(const kz::String& key)
{
    kz::String text = key;
    if (auto* localizator = kz::getService<kz::localization::Localizator>())
        text = kz::localization::shownText(localizator, key.getData());
    kz::String kept;
    for (const char* p = text.getData(); p != nullptr && *p != '\0'; ++p)
        if (*p != '\r')
            kept.append(*p);
    return kept;
}

const char* TMSUGC::failsafeText() { return kTmsFailsafeDocument; }

void TMSUGC::loadData(const char* path)
{
    // Only the feed table starts afresh. killSwitch keeps its earlier value when the document has
    // no killswitch element, and loaded is written only after a complete walk.
    feeds.clear();
    feeds.reserve(kReservedFeeds);
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument(path));
    if (document == nullptr) {
        KZ_LOG_INFO("Failed to download TMS document. Using failsafe version instead.\n");
        document = openTmsFailsafe();
    } else if (document->getRoot() == nullptr) {
        KZ_LOG_INFO("Loaded TMS file, but could not open it.\nNOTE: THIS SHOULD _NEVER_ HAPPEN.\n");
        document = openTmsFailsafe();
        if (!hasTmsRoot(document)) {
            KZ_LOG_INFO("Absolute fatal fail with TMS handling. Unable to do anything.\n");
            return;
        }
        KZ_LOG_INFO("Managed to recover from TMS problems.\n");
    }
    // Needed for the first branch above, which opens the failsafe document without checking it.
    if (!hasTmsRoot(document)) {
        KZ_LOG_INFO("Absolute fatal fail with TMS handling. Unable to do anything.\n");
        return;
    }
    // The enumerated feeds seen so far, by their place in feeds.
    kz::DynamicArray<int> enumerated;
    const kz::XMLNode* root = document->getRoot();
    for (const kz::XMLNode* child = root->getFirstChild(); child != nullptr; child = root->getNextChild()) {
        // A killswitch element without a value attribute turns the switch on, since truthValue
        // reads the empty text as true.
        if (child->getName() == "killswitch")
            killSwitch = tms_values::truthValue(tms_values::attributeText(*child, "value")) ? 1 : 0;
        else if (child->getName() == "online_feeds")
            readFeeds(*child, enumerated);
        else
            readTrackList(*child, enumerated);
    }
    loaded = 1;
}

void TMSUGC::readFeeds(const kz::XMLNode& list, kz::DynamicArray<int>& enumerated)
{
    KZ_LOG_INFO("Parsing custom online feeds \n");
    for (const kz::XMLNode* child = list.getFirstChild(); child != nullptr; child = list.getNextChild()) {
        const bool isEnum = child->getName() == "enum";
        // An entry without an enabled attribute counts as enabled. A disabled enum is skipped
        // before it is noted in enumerated, so its track list later finds no feed and is dropped.
        if ((!isEnum && child->getName() != "feed") ||
            !tms_values::truthValue(tms_values::attributeText(*child, "enabled")))
            continue;
        TMSUGCFeed feed;
        feed.gfx = tms_values::attributeText(*child, "gfx");
        feed.name = tms_values::attributeText(*child, "name");
        feed.index = kz::parseInt(tms_values::attributeText(*child, "index"));
        feed.enumerated = isEnum ? 1 : 0;
        feed.displayName = localisedName(feed.name);
        feed.time = kz::parseInt(tms_values::attributeText(*child, "time"));
        feed.sort = tmsFeedSort(tms_values::attributeText(*child, "sort"));
        feed.gameType = tmsFeedGameType(tms_values::attributeText(*child, "gameType"));
        if (isEnum) {
            KZ_LOG_INFO("Enum parsed, name: %s, displayName: %s, index: %d, sort: %d, gameType: %d\n",
                        feed.name.getData(), feed.displayName.getData(), feed.index, feed.sort, feed.gameType);
            // The count before the append is the place this feed is about to take: with 3 feeds
            // stored it becomes feeds[3]. A place stays right when the array grows and moves its
            // elements, where a pointer would not.
            enumerated.pushBack(feeds.getCount());
        } else {
            KZ_LOG_INFO("Feed parsed, name: %s, displayName: %s, index: %d sort: %d, gameType: %d\n",
                        feed.name.getData(), feed.displayName.getData(), feed.index, feed.sort, feed.gameType);
        }
        feeds.pushBack(std::move(feed));
    }
}

void TMSUGC::readTrackList(const kz::XMLNode& element, const kz::DynamicArray<int>& enumerated)
{
    KZ_LOG_INFO("Looking for enumerated feed \"%s\"\n", element.getName().getData());
    // An element that matches no enum feed has no effect. The first match ends the search, so of
    // two enum feeds with one name only the earlier gets tracks, and a repeated element appends to
    // that same feed.
    for (int place : enumerated) {
        TMSUGCFeed& feed = feeds[place];
        if (feed.name != element.getName())
            continue;
        KZ_LOG_INFO("Found :)\n");
        for (const kz::XMLNode* track = element.getFirstChild(); track != nullptr; track = element.getNextChild()) {
            if (track->getName() != "track")
                continue;
            // The cast keeps the bit pattern, so ids above the signed range survive:
            // 0xFFFFFFFFFFFFFFFF is parsed as -1 and stored as 18446744073709551615. A malformed
            // id such as 12x reads as 0 and is still appended.
            const auto id = static_cast<uint64_t>(tms_values::parseInt64(tms_values::attributeText(*track, "id")));
            feed.trackIds.pushBack(id);
            KZ_LOG_INFO("%s: %llu \n", feed.name.getData(), static_cast<unsigned long long>(id));
        }
        return;
    }
}

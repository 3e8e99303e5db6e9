// The garage menus' functions: the scene's previews, camera and bike choice (queued, they run
// between frames and only while the garage state is current), buying, equipping and colouring
// gear in the profile (at once, on the Menu thread), and the lists of rider slots and items, bikes,
// part categories, part slots and parts with their statuses.

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStateGarage.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cstdlib>
#include <iterator>
#include <string>

namespace garage_menu {

// Items listed with the reward text instead of a status of their own.
constexpr uint16_t kRewardRiderItems[] = {58, 65};
// The bike getBikesForGarage lists as owned whatever the player's licence, with the reward text as
// its description.
constexpr uint16_t kRewardBike = 4;
// The value activeItem starts with. It is the largest 16-bit number, and the list functions
// replace it with an index once they meet the equipped item.
constexpr int32_t kNoActiveItem = 65535;
// Not a slot holding a single part: the preview takes the part ID as that of a whole set, and the
// camera frames the whole bike.
constexpr uint8_t kBikePartSetSlot = 20;

// These numbers go to the menus as the "status" member, so a changed value here also changes what
// the menus see.
enum Status : int32_t { StatusLocked = 0, StatusTooExpensive = 1, StatusForSale = 2, StatusOwned = 3 };

// Null without a game. The callers test the result before they look anything up.
GearInfoManager* gearInfos()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pGearInfoManager : nullptr;
}

// The current state when it is the garage; otherwise null, with the log line.
GameStateGarage* garageState()
{
    GameBase* game = GameBase::getInstance();
    GameState* state = game != nullptr ? game->m_pGameState : nullptr;
    // The type is checked before the cast below, which does no checking itself; on any other state
    // the returned pointer would refer to the wrong class.
    if (state == nullptr || state->getTypeId() != GameState::TypeGarage) {
        KZ_LOG_INFO("Game State is not GARAGE!\n");
        return nullptr;
    }
    return static_cast<GameStateGarage*>(state);
}

// ---- Named steps of services not in the game yet ----

// The purchase record: the item, 1 for a bike part or 0 for rider gear, and the price.
void recordItemBought(uint16_t id, int32_t kind, uint32_t price)
{
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatPurchase(id, kind, static_cast<int32_t>(price));
}

// The equip record carries the item alone.
void recordItemEquipped(uint16_t id, int32_t /*kind*/)
{
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatEquip(id);
}

// The colour record carries the colour alone.
void recordItemColored(int32_t value, int32_t /*kind*/)
{
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatColor(value);
}

// The usage tracking's "TX_SPEND" tag: the price, the item's category and its name.
void trackSpending(uint32_t price, const kz::String& slotName, const kz::String& itemName)
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendSpend(static_cast<int32_t>(price), slotName, itemName);
}

// A gear item that a platform reward unlocks, once the reward is bought.
bool isRewardUnlocked(uint16_t id)
{
    return VelbyWrapper::rewardOwned(id);
}

// ---- Values ----

// {r, g, b} of 0-255 numbers, each truncated.
uint16_t menuColorToRGB565(const gameswf::as_value& color)
{
    // The mask wraps and does not clamp: 255 stays 255, but 256 becomes 0 and 300 becomes 44. It
    // keeps a too large component from spilling into its neighbours when the three are packed.
    return GameUtils::packRGB565(menuInteger(menuMember(color, "r")) & 0xFF, menuInteger(menuMember(color, "g")) & 0xFF,
                                 menuInteger(menuMember(color, "b")) & 0xFF);
}

// The form used for the previews, where the scene wants floats; the profile gets menuColorToRGB565
// instead. A component of 255 gives 1.0 and 51 gives 0.2. There is no mask here, so a number above
// 255 gives more than 1. Alpha is fixed at 1.
kz::Color menuColorToFloats(const gameswf::as_value& color)
{
    return kz::Color(static_cast<float>(menuInteger(menuMember(color, "r"))) / 255.0f,
                     static_cast<float>(menuInteger(menuMember(color, "g"))) / 255.0f,
                     static_cast<float>(menuInteger(menuMember(color, "b"))) / 255.0f, 1.0f);
}

// Turns a stored colour back into the {r, g, b} object the menus use. Null when the object could
// not be made, so a caller that needs one has to test for it.
gameswf::as_object* colorObject(uint16_t packed, bool lowestRedOne)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return nullptr;
    const GameUtils::Rgb rgb = GameUtils::colorFromRGB565(packed);
    // The cast cuts the fraction off: 0.5 gives 127.5 and so 127. Together with the 16-bit packing
    // this means a colour need not come back exactly as it was set.
    int red = static_cast<int>(rgb.r * 255.0f);
    // Raises a red of 0 to 1 when asked. getBikePartColor asks for it, so black reaches the menu
    // as {1, 0, 0}; getRiderGearColor does not.
    if (lowestRedOne && red == 0)
        red = 1;
    object->set_member("r", gameswf::as_value(red));
    object->set_member("g", gameswf::as_value(static_cast<int>(rgb.g * 255.0f)));
    object->set_member("b", gameswf::as_value(static_cast<int>(rgb.b * 255.0f)));
    return object;
}

// A decimal text, or hexadecimal after "0x"; any other character makes the whole text 0.
int32_t partIdOfText(const std::string& text)
{
    if (text.empty())
        return 0;
    // More than two characters are required, so a bare "0x" is taken as decimal, stops at the x
    // and gives 0.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    const long value = std::strtol(begin, &end, hex ? 16 : 10);
    // The number counts only if strtol used at least one digit and stopped at the end of the text.
    // "0x1F" gives 31 and "12" gives 12, while "12a" gives 0.
    return end != nullptr && *end == '\0' && end != begin ? static_cast<int32_t>(value) : 0;
}

bool isRewardRiderItem(uint16_t id)
{
    for (uint16_t reward : kRewardRiderItems)
        if (reward == id)
            return true;
    return false;
}

std::string localized(const kz::String& id)
{
    // The text is copied into a std::string before the statement ends, so the caller holds no
    // pointer into the localiser's result.
    return GameModeRace::localize(id.getData()).getData();
}

// The localised id + "_DESC" when the localiser has it, else empty.
std::string description(const kz::String& id)
{
    auto* localizator = kz::getService<kz::localization::Localizator>();
    const std::string key = std::string(id.getData()) + "_DESC";
    // The localiser is asked whether it has the text before fetching it, so an item without a
    // description shows nothing and not whatever a failed lookup would return.
    if (localizator == nullptr || !localizator->hasString(key.c_str()))
        return std::string();
    return localizator->getString(key.c_str()).getData();
}

// What the requirement and price checks compare against. The zeros stand when there is no profile,
// so only items that ask for nothing pass then. Money is 64 bits wide and signed, so comparing it
// with an unsigned price needs no wrapping conversion.
struct PlayerStanding {
    int32_t points = 0;
    int32_t licence = 0;
    int64_t money = 0;
};

// The list functions take this once, before their loop, so all entries of one list are judged by
// the same points, licence and money.
PlayerStanding playerStanding()
{
    PlayerStanding standing;
    if (const MedalManager* medals = PlayerProfileData::gameMedals()) {
        standing.points = medals->m_medalPoints;
        standing.licence = medals->m_licence;
    }
    if (const MoneyHandler* money = PlayerProfileData::gameMoney())
        standing.money = money->m_money;
    return standing;
}

// Both limits are inclusive: with licence 2, an item that asks for 2 passes and one that asks for
// 3 does not. Rider gear and bike parts share this check.
bool meetsRequirements(const GearItemInfo& item, const PlayerStanding& standing)
{
    return standing.points >= item.medalreq && standing.licence >= item.lisencereq;
}

// Ownership is tested first, so an owned item does not turn too expensive when the money runs low.
// Having exactly the price is enough: with 500, an item at 500 is for sale and one at 501 is too
// expensive. Requirements are not looked at here; the callers do that beforehand.
int32_t saleStatus(const GearItemInfo& item, const PlayerStanding& standing, bool owned)
{
    if (owned)
        return StatusOwned;
    return standing.money < static_cast<int64_t>(item.price) ? StatusTooExpensive : StatusForSale;
}

// Rider items of the makeover, and platform rewards not yet unlocked, are not offered.
bool isListedRiderItem(const RiderGearInfo& item)
{
    return !item.makeover && (!item.velbyreward || isRewardUnlocked(item.id));
}

// An item the player has not been shown, marked shown now.
bool takeNew(UserGearHandler& gear, uint16_t id)
{
    // Asking changes the profile: the first call for an item answers true and the next false. Call
    // it only when the answer is really going to the menu, or the player misses the mark.
    if (gear.isGearSeen(id))
        return false;
    gear.setGearSeen(id, true);
    return true;
}

void set(gameswf::as_object& object, const char* name, const gameswf::as_value& value)
{
    object.set_member(name, value);
}

void setText(gameswf::as_object& object, const char* name, const std::string& text)
{
    object.set_member(name, gameswf::as_value(text));
}

// The four members the entries of gear lists have in common. The icon goes out as it is, while the
// name is a localisation ID that is translated here and also serves to find the description. The
// number is an item, slot or category key, depending on the list.
void setHead(gameswf::as_object& entry, const kz::String& icon, int id, const kz::String& name)
{
    setText(entry, "icon", icon.getData());
    set(entry, "id", gameswf::as_value(id));
    setText(entry, "name", localized(name));
    setText(entry, "description", description(name));
}

std::string priceText(uint32_t price)
{
    return GameUtils::formatMoney(price, true).getData();
}

// ---- Queued: the scene ----

// The argument the menu passes to a one-argument function: the last one.
const gameswf::as_value& lastArgument(const MenuCallArguments& call)
{
    // A call without arguments asks for argument 0 and leaves it to get() to answer for a missing
    // one.
    return call.get(call.count > 0 ? call.count - 1 : 0);
}

void setGarageType(const MenuCallArguments& call)
{
    // Queued calls run later than they were made, and the garage may have been left by then.
    // garageState then returns null and the call does nothing beyond the log line; the other
    // queued functions here rely on the same test.
    if (GameStateGarage* garage = garageState())
        garage->setGarageType(static_cast<int8_t>(menuInteger(lastArgument(call))));
}

void setGarageCameraStatus(const MenuCallArguments& call)
{
    if (GameStateGarage* garage = garageState())
        garage->setCameraControlEnabled(lastArgument(call).to_bool());
}

void selectBike(const MenuCallArguments& call)
{
    // Two names in the table of queued functions lead here, one for the garage and one for the
    // bike selector. The ID is cut to 8 bits.
    if (GameStateGarage* garage = garageState())
        garage->selectBike(static_cast<uint8_t>(menuInteger(lastArgument(call))));
}

void revertGarageRiderGear(const MenuCallArguments&)
{
    if (GameStateGarage* garage = garageState()) {
        // Gear first, then colours, the same order as in equipRiderGear. revertGarageRiderColors
        // does the second half alone, for when only the colours are to go back.
        garage->loadRiderGear();
        garage->loadRiderColors();
    }
}

void revertGarageRiderColors(const MenuCallArguments&)
{
    if (GameStateGarage* garage = garageState())
        garage->loadRiderColors();
}

void revertGarageBikePartColors(const MenuCallArguments&)
{
    if (GameStateGarage* garage = garageState())
        garage->loadBikeColors();
}

void setGarageCameraTargetToRiderGear(const MenuCallArguments& call)
{
    GameStateGarage* garage = garageState();
    if (garage == nullptr)
        return;
    const int32_t slot = menuInteger(call.get(0));
    // A negative slot or the outfit slot concerns the whole rider, so the camera frames all of
    // him; the other slots get a view of their own.
    if (slot < 0 || slot == UserGearHandler::kOutfitSlot)
        garage->focusCameraOnRider();
    else
        garage->focusCameraToRiderGearSlotId(static_cast<uint8_t>(slot));
}

void setGarageCameraTargetToBikePart(const MenuCallArguments& call)
{
    GameStateGarage* garage = garageState();
    if (garage == nullptr)
        return;
    const int8_t slot = static_cast<int8_t>(menuInteger(lastArgument(call)));
    if (slot == kBikePartSetSlot)
        garage->focusCameraOnBike();
    else
        garage->focusCameraToBikePartSlotId(static_cast<uint8_t>(slot));
}

// Shows an item on the rider without changing the profile. The slot is argument 0 and the item
// argument 1, read from the front and not through lastArgument.
void setPreviewRiderGear(const MenuCallArguments& call)
{
    GameStateGarage* garage = garageState();
    if (garage == nullptr)
        return;
    const int32_t slot = menuInteger(call.get(0));
    const auto item = static_cast<uint16_t>(menuInteger(call.get(1)));
    // Restoring comes first, so that an earlier preview is cleared before the new one goes on;
    // afterwards it could undo the new one too. For the outfit slot the item is a set, and item 0
    // leaves the rider as he is, with no restore either.
    if (slot != UserGearHandler::kOutfitSlot) {
        garage->restoreRiderGear();
        garage->setRiderGear(static_cast<uint32_t>(slot), item);
    } else if (item != 0) {
        garage->restoreRiderGear();
        garage->applyRiderGearSet(item);
    }
}

// The bike's counterpart of setPreviewRiderGear, with one difference: previewing a single part
// does not put the rest of the bike back as a matter of course.
void setPreviewBikePart(const MenuCallArguments& call)
{
    GameStateGarage* garage = garageState();
    if (garage == nullptr)
        return;
    const auto slot = static_cast<uint8_t>(menuInteger(call.get(0)));
    const auto part = static_cast<uint16_t>(menuInteger(call.get(1)));
    if (slot != kBikePartSetSlot) {
        // The parts are restored only if this slot belongs to the set now shown, so a single part
        // is not mixed into a previewed set. Otherwise parts previewed in other slots stay on.
        if (garage->isPartInActiveSet(slot))
            garage->restoreBikeParts();
        garage->setBikePart(slot, part);
    } else if (part != 0) {
        // A set spans several slots, so the bike is put back first and the set then goes onto the
        // restored parts. Part 0 reaches neither step and changes nothing.
        garage->restoreBikeParts();
        garage->applyBikePartSet(part);
    }
}

void restoreBikePart(const MenuCallArguments& call)
{
    // The slot is argument 1; argument 0 is not read.
    if (GameStateGarage* garage = garageState())
        garage->restoreBikePart(static_cast<uint8_t>(menuInteger(call.get(1))));
}

void setBikePartPreviewColor(const MenuCallArguments& call)
{
    GameStateGarage* garage = garageState();
    if (garage == nullptr)
        return;
    // All six arguments are read by position, with the colour object at 4. The profile's
    // setBikePartColor has its colour at 5 and a further value at 6, so the two argument lists are
    // not interchangeable.
    garage->setBikePartColor(static_cast<uint8_t>(menuInteger(call.get(0))),
                             static_cast<uint8_t>(menuInteger(call.get(1))),
                             static_cast<uint8_t>(menuInteger(call.get(2))),
                             static_cast<uint16_t>(menuInteger(call.get(3))), menuColorToFloats(call.get(4)),
                             static_cast<uint8_t>(menuInteger(call.get(5))));
}

// Every entry of the array is read, however many there are.
void setRiderGearPreviewColor(const MenuCallArguments& call)
{
    GameStateGarage* garage = garageState();
    if (garage == nullptr)
        return;
    // Everything is gathered into one preview and handed over in a single call at the end. If
    // argument 1 is not an array, the preview still goes out, with a slot and no entries.
    GameStateGarage::ColorPreview preview;
    preview.slot = static_cast<uint8_t>(menuInteger(call.get(0)));
    if (gameswf::as_array* entries = menuArray(call.get(1))) {
        for (int i = 0; i < entries->size(); ++i) {
            const gameswf::as_value& entry = entries->at(i);
            kz::DynamicArray<int32_t> parts;
            // The part IDs come as text, decimal or hexadecimal; getRiderGearColor sends them in
            // the decimal form. Without an array the list of parts stays empty, but the entry is
            // still added.
            if (gameswf::as_array* ids = menuArray(menuMember(entry, "partId")))
                for (int k = 0; k < ids->size(); ++k)
                    parts.pushBack(partIdOfText(ids->at(k).to_string()));
            // The two lists run in parallel: entry i is coloured with colour i. Both are pushed on
            // each pass, even for an entry without parts, or the later colours would move to the
            // wrong parts.
            preview.entries.pushBack(parts);
            preview.colors.pushBack(menuColorToFloats(menuMember(entry, "color")));
        }
    }
    garage->setRiderGearColor(preview);
}

// ---- Direct: the profile ----

void buyRiderGear(const gameswf::fn_call& call)
{
    // The item ID is argument 0 and the slot argument 1, the reverse of equipRiderGear. The price
    // is taken from the item's description and not from the menu.
    const GearInfoManager* infos = gearInfos();
    UserGearHandler* gear = PlayerProfileData::gameGear();
    MoneyHandler* money = PlayerProfileData::gameMoney();
    const auto id = static_cast<uint16_t>(menuInteger(call.arg(0)));
    const auto slot = static_cast<uint8_t>(menuInteger(call.arg(1)));
    const RiderGearInfo* item = infos != nullptr ? infos->getRiderGearInfo(id, slot) : nullptr;
    // Everything needed is found before anything changes, so an unknown item or a missing profile
    // leaves both money and gear as they were.
    if (item == nullptr || gear == nullptr || money == nullptr)
        return;
    money->spendMoney(static_cast<int32_t>(item->price));
    gear->setGearOwned(id, true);
    recordItemBought(id, 0, item->price);
    // The slot's description is wanted only for its name in the usage tracking. A missing one
    // gives an empty name and does not stop the purchase, which is already done.
    const RiderGearSlot* record = infos->getRiderGearSlot(slot);
    trackSpending(item->price, record != nullptr ? record->name : kz::String(), item->name);
}

// Arguments are the bike, the slot and the part, in that order. The steps match buyRiderGear, with
// the lookups depending on the bike as well.
void buyBikePart(const gameswf::fn_call& call)
{
    const GearInfoManager* infos = gearInfos();
    UserGearHandler* gear = PlayerProfileData::gameGear();
    MoneyHandler* money = PlayerProfileData::gameMoney();
    const auto bike = static_cast<uint8_t>(menuInteger(call.arg(0)));
    const auto slot = static_cast<uint8_t>(menuInteger(call.arg(1)));
    const auto id = static_cast<uint16_t>(menuInteger(call.arg(2)));
    if (infos == nullptr || gear == nullptr || money == nullptr)
        return;
    // The lookup wants the slot's index on this bike and not the slot ID the menu sends, hence the
    // translation in between. Passing the ID directly could find the wrong part or none.
    const BikePartInfo* part = infos->getBikePartInfo(id, infos->getBikePartSlotIndex(bike, slot), bike);
    if (part == nullptr)
        return;
    money->spendMoney(static_cast<int32_t>(part->price));
    gear->setGearOwned(id, true);
    // The 1 marks a bike part in the purchase record; buyRiderGear passes 0.
    recordItemBought(id, 1, part->price);
    kz::String slotName;
    infos->getBikePartSlotName(bike, slot, slotName);
    trackSpending(part->price, slotName, part->name);
}

// The profile changes in any state; the garage's rider takes the colours only in the garage.
void equipRiderGear(const gameswf::fn_call& call)
{
    // Slot first, then item, the other way round from buyRiderGear.
    UserGearHandler* gear = PlayerProfileData::gameGear();
    const auto slot = static_cast<uint8_t>(menuInteger(call.arg(0)));
    const auto id = static_cast<uint16_t>(menuInteger(call.arg(1)));
    if (gear == nullptr)
        return;
    gear->setActiveRiderGear(slot, id);
    recordItemEquipped(id, 0);
    if (GameStateGarage* garage = garageState())
        garage->loadRiderColors();
}

// Changes the profile and the equip record only. Unlike equipRiderGear, it does not touch the
// garage scene.
void equipBikePart(const gameswf::fn_call& call)
{
    UserGearHandler* gear = PlayerProfileData::gameGear();
    const auto id = static_cast<uint16_t>(menuInteger(call.arg(2)));
    if (gear == nullptr)
        return;
    gear->equipBikePart(static_cast<uint8_t>(menuInteger(call.arg(0))), static_cast<uint8_t>(menuInteger(call.arg(1))),
                        id);
    recordItemEquipped(id, 1);
}

// The buying, equipping and colouring functions here change the profile in memory and do not save
// it themselves; this call is what asks for the progress to be saved.
void saveGarage(const gameswf::fn_call&)
{
    if (PlayerProfileData* profile = PlayerProfileData::gameProfile())
        profile->saveProgress();
}

// Takes an array of {slotId, color} entries and writes each colour to the profile. Each entry
// names its own slot, so one call can colour several. Argument 0 is not read, and without an array
// nothing changes.
void setRiderGearColor(const gameswf::fn_call& call)
{
    UserGearHandler* gear = PlayerProfileData::gameGear();
    gameswf::as_array* entries = menuArray(call.arg(1));
    if (gear == nullptr || entries == nullptr)
        return;
    for (int i = 0; i < entries->size(); ++i) {
        const gameswf::as_value& entry = entries->at(i);
        const int32_t slot = menuInteger(menuMember(entry, "slotId"));
        // The colour is stored packed into 16 bits. The last argument, 0, is the same one
        // getRiderGearColor passes when it reads the colour back.
        gear->setRiderGearColor(menuColorToRGB565(menuMember(entry, "color")), slot, 0);
        recordItemColored(slot, 0);
    }
}

// Lists the parts of the equipped item that can be coloured, with their current colours, in the
// shape setRiderGearPreviewColor reads: the partId texts and the color object.
void getRiderGearColor(const gameswf::fn_call& call)
{
    gameswf::as_array* entries = newMenuArray();
    if (entries == nullptr)
        return;
    // Set before the checks, so the early returns below still leave the menu with an array, empty
    // or partly filled.
    call.result->set_object(entries);
    const GearInfoManager* infos = gearInfos();
    UserGearHandler* gear = PlayerProfileData::gameGear();
    if (infos == nullptr || gear == nullptr)
        return;
    const auto slot = static_cast<uint8_t>(menuInteger(call.arg(0)));
    // The outfit slot without an outfit has no item and so no colour parts.
    const uint16_t id = gear->getActiveRiderGearForSlot(slot);
    const RiderGearInfo* item = id != 0 ? infos->getRiderGearInfo(id, slot) : nullptr;
    if (item == nullptr)
        return;
    // A colour part names its own slot, which need not be the slot asked for. The colour is
    // therefore looked up by the part's slot, and that slot is sent along for setRiderGearColor to
    // use.
    for (const RiderGearColorPart& part : item->colorParts) {
        gameswf::as_object* entry = newMenuObject();
        gameswf::as_array* ids = newMenuArray();
        if (entry == nullptr || ids == nullptr)
            return;
        // Sent as decimal text, so piece 12 goes out as "12" and partIdOfText turns it back into
        // 12.
        for (int32_t piece : part.parts)
            ids->push(gameswf::as_value(std::to_string(piece)));
        set(*entry, "partId", gameswf::as_value(ids));
        set(*entry, "slotId", gameswf::as_value(static_cast<int>(part.slot)));
        set(*entry, "color", gameswf::as_value(colorObject(gear->getRiderGearColor(part.slot, 0), false)));
        entries->push(gameswf::as_value(entry));
    }
}

// Stores a colour in the profile, for as much of the bike as the mode in argument 0 says. Mode and
// bike are required in any case, and further arguments depending on the mode.
void setBikePartColor(const gameswf::fn_call& call)
{
    UserGearHandler* gear = PlayerProfileData::gameGear();
    if (gear == nullptr || call.arg(0).is_undefined() || call.arg(1).is_undefined())
        return;
    const auto mode = static_cast<uint8_t>(menuInteger(call.arg(0)));
    // Mode 0 needs nothing more, mode 1 also needs argument 2, the category, and from mode 2 on
    // argument 3, the slot, must be there. A call that lacks what its mode needs is dropped before
    // the profile is touched.
    if ((mode == 1 && call.arg(2).is_undefined()) || (mode >= 2 && call.arg(3).is_undefined()))
        return;
    const auto bike = static_cast<uint8_t>(menuInteger(call.arg(1)));
    const auto category = static_cast<uint16_t>(menuInteger(call.arg(2)));
    const auto slot = static_cast<uint8_t>(menuInteger(call.arg(3)));
    // The colour object is argument 5 and argument 4 is not read. Keep this in mind when comparing
    // with setBikePartPreviewColor, where the colour is argument 4.
    gear->setBikePartColor(mode, bike, static_cast<uint8_t>(category), slot, 0, menuColorToRGB565(call.arg(5)),
                           menuInteger(call.arg(6)));
    // Packs three numbers into one: the bike from bit 16 up, the mode in bits 8 to 15 and the slot
    // in the low 8 bits. Bike 2, mode 1, slot 5 gives 131072 + 256 + 5 = 131333. The shifts bind
    // tighter than the |, so no brackets are needed.
    recordItemColored(static_cast<int32_t>(bike) << 16 | static_cast<int32_t>(mode) << 8 | slot, 1);
}

// Without a profile, or if the colour object cannot be made, the result is left unset.
void getBikePartColor(const gameswf::fn_call& call)
{
    const UserGearHandler* gear = PlayerProfileData::gameGear();
    if (gear == nullptr)
        return;
    const uint16_t color = gear->getBikePartColor(menuInteger(call.arg(0)), static_cast<uint8_t>(menuInteger(call.arg(1))),
                                                  menuInteger(call.arg(2)));
    if (gameswf::as_object* object = colorObject(color, true))
        call.result->set_object(object);
}

void garageHasNewItems(const gameswf::fn_call& call)
{
    UserGearHandler* gear = PlayerProfileData::gameGear();
    call.result->set_bool(gear != nullptr && gear->hasNewItems());
}

void printUserGear(const gameswf::fn_call& call)
{
    call.result->set_bool(true);
}

// ---- Direct: the lists ----

// The answer of a list function: an array, or for items {list, activeItem} (activeItem counts
// every description of the slot, listed or not, and is 65535 while the equipped one is not among
// them), set as the result before anything is listed; false, after that, without descriptions or
// a profile.
struct GearList {
    gameswf::as_array* array = nullptr;
    // Stays null for the plain array lists; only the item lists, begun with items set to true, may
    // use it.
    gameswf::as_object* result = nullptr;
    const GearInfoManager* infos = nullptr;
    UserGearHandler* gear = nullptr;

    void push(gameswf::as_object* entry) { array->push(gameswf::as_value(entry)); }
};

// Every list function that uses GearList starts here and returns at once on false. The menu then
// still has an empty list, unless creating the objects themselves failed.
bool beginList(const gameswf::fn_call& call, GearList& list, bool items)
{
    list.array = newMenuArray();
    if (list.array == nullptr)
        return false;
    if (items) {
        list.result = newMenuObject();
        if (list.result == nullptr)
            return false;
        set(*list.result, "list", gameswf::as_value(list.array));
        set(*list.result, "activeItem", gameswf::as_value(kNoActiveItem));
        call.result->set_object(list.result);
    } else {
        call.result->set_object(list.array);
    }
    list.infos = gearInfos();
    list.gear = PlayerProfileData::gameGear();
    // On true both pointers are valid, and the callers use them without testing again.
    return list.infos != nullptr && list.gear != nullptr;
}

// Lists the rider's slots, leaving out those with nothing to offer. An entry stands for a slot and
// not an item, so status and active are fixed values; isNew and colorizable depend on the profile.
void getRiderGearSlots(const gameswf::fn_call& call)
{
    GearList list;
    if (!beginList(call, list, false))
        return;
    const GearInfoManager* infos = list.infos;
    UserGearHandler* gear = list.gear;
    for (int32_t slot = 0; slot < UserGearHandler::kRiderSlots; ++slot) {
        const RiderGearSlot* record = infos->getRiderGearSlot(slot);
        if (record == nullptr)
            continue;
        // One item that may be listed is enough. A slot whose items are all for the makeover, or
        // platform rewards still locked, would open an empty list and is skipped.
        bool listed = false;
        for (const RiderGearInfo* item : record->items)
            listed = listed || (item != nullptr && isListedRiderItem(*item));
        if (!listed)
            continue;
        // ID 0 means that nothing is equipped, so no description is looked up. The slot then
        // counts as not colorizable, as it does when the equipped item has no colour parts.
        const uint16_t active = gear->getActiveRiderGearForSlot(slot);
        const RiderGearInfo* activeItem = active != 0 ? infos->getRiderGearInfo(active, slot) : nullptr;
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        setHead(*entry, record->icon, slot, record->name);
        set(*entry, "isNew", gameswf::as_value(gear->riderSlotHasNewItems(slot)));
        set(*entry, "status", gameswf::as_value(static_cast<int>(StatusOwned)));
        set(*entry, "active", gameswf::as_value(false));
        set(*entry, "colorizable", gameswf::as_value(activeItem != nullptr && activeItem->colorParts.getCount() > 0));
        setText(*entry, "bindName", record->bindname.getData());
        list.push(entry);
    }
}

// Lists the items of one slot with price, status and requirements. Building the list also marks
// new items as seen, so a second call straight after the first no longer reports them as new.
void getRiderGearsForSlot(const gameswf::fn_call& call)
{
    GearList list;
    if (!beginList(call, list, true))
        return;
    const GearInfoManager* infos = list.infos;
    UserGearHandler* gear = list.gear;
    gameswf::as_object* result = list.result;
    const auto slot = static_cast<uint8_t>(menuInteger(call.arg(0)));
    const uint16_t active = gear->getActiveRiderGearForSlot(slot);
    kz::DynamicArray<const RiderGearInfo*> items;
    infos->getRiderGearInfosForSlot(slot, items);
    const PlayerStanding standing = playerStanding();
    // k runs over all descriptions, including the skipped ones, and becomes activeItem. With three
    // descriptions of which the first is hidden and the third equipped, the array holds two
    // entries and activeItem is 2, not 1.
    for (int32_t k = 0; k < items.getCount(); ++k) {
        const RiderGearInfo* item = items[k];
        if (item == nullptr || !isListedRiderItem(*item))
            continue;
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        setHead(*entry, item->icon, item->id, item->name);
        setText(*entry, "price", priceText(item->price));
        // Members such as this one and "brennock" are added only when they apply; the other
        // entries simply lack them.
        if (item->price == 0)
            set(*entry, "notEquip", gameswf::as_value(true));
        const bool reward = isRewardRiderItem(item->id);
        if (reward)
            set(*entry, "brennock", gameswf::as_value(true));
        const bool owned = gear->isGearOwned(item->id);
        // Reward and platform-reward items need neither points nor licence. The descriptions carry
        // no privilege keys, so no item is privileged.
        const bool free = reward || item->velbyreward;
        const bool allowed = free || meetsRequirements(*item, standing);
        // Reward items keep this value whatever the profile says. For the rest, take an item that
        // asks for licence 3 and a player with licence 2: it is 3 if he owns it and 0 if not. Once
        // he has licence 3, an item not owned becomes 1 or 2 depending on his money.
        int32_t status = StatusOwned;
        if (!free)
            status = allowed ? saleStatus(*item, standing, owned) : (owned ? StatusOwned : StatusLocked);
        set(*entry, "status", gameswf::as_value(static_cast<int>(status)));
        // The && matters: takeNew runs only for an allowed item, so a locked one is not marked as
        // seen and can still appear as new once the player reaches its requirements.
        if (!reward)
            set(*entry, "isNew", gameswf::as_value(allowed && takeNew(*gear, item->id)));
        set(*entry, "pointRequirement", gameswf::as_value(static_cast<int>(item->medalreq)));
        set(*entry, "licenseRequirement", gameswf::as_value(static_cast<int>(item->lisencereq)));
        // Only the equipped item is reported as colorizable, since getRiderGearColor works on the
        // equipped item too.
        const bool isActive = item->id == active;
        set(*entry, "active", gameswf::as_value(isActive));
        set(*entry, "colorizable", gameswf::as_value(isActive && item->colorParts.getCount() > 0));
        if (isActive)
            set(*result, "activeItem", gameswf::as_value(static_cast<int>(k)));
        list.push(entry);
    }
}

// Lists the bikes in the manager's sorted order. It does not go through beginList because it needs
// no gear descriptions and also works without a profile's gear.
void getBikesForGarage(const gameswf::fn_call& call)
{
    gameswf::as_array* list = newMenuArray();
    if (list == nullptr)
        return;
    call.result->set_object(list);
    GameBase* game = GameBase::getInstance();
    const BikeInfoManager* bikes = game != nullptr ? game->m_pBikeInfoManager : nullptr;
    UserGearHandler* gear = PlayerProfileData::gameGear();
    // Only the bike information is indispensable. A null gear handler is allowed and merely makes
    // isNew false further down.
    if (bikes == nullptr)
        return;
    kz::DynamicArray<BikeInfo*> sorted;
    bikes->getSortedBikeInfos(sorted);
    const PlayerStanding standing = playerStanding();
    for (const BikeInfo* bike : sorted) {
        if (bike == nullptr)
            continue;
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        const bool reward = bike->m_id == kRewardBike;
        // A bike opens at its own licence: with licence 2, a bike that asks for 2 is owned and one
        // that asks for 3 is locked. Bikes have no price here, so those are the only two statuses.
        const bool locked = !reward && standing.licence < bike->m_licence;
        setText(*entry, "icon", bike->m_icon.getData());
        set(*entry, "id", gameswf::as_value(static_cast<int>(bike->m_id)));
        // The name is sent as the bike information holds it, whereas setHead translates the names
        // of gear.
        setText(*entry, "name", bike->m_name.getData());
        if (reward)
            set(*entry, "brennock", gameswf::as_value(true));
        setText(*entry, "description", reward ? localized("BRENNOCK_REWARD_TEXT1_UNLOCKED") : std::string());
        set(*entry, "status", gameswf::as_value(static_cast<int>(locked ? StatusLocked : StatusOwned)));
        set(*entry, "isNew", gameswf::as_value(!locked && gear != nullptr && gear->bikeHasNewParts(bike->m_id)));
        set(*entry, "active", gameswf::as_value(false));
        set(*entry, "colorizable", gameswf::as_value(true));
        set(*entry, "licenseRequirement", gameswf::as_value(static_cast<int>(bike->m_licence)));
        list->push(gameswf::as_value(entry));
    }
}

// Lists the part categories of one bike. Each category's slots are searched for the parts that fit
// this bike, and the findings are combined into a single entry.
void getBikePartCategoriesForBike(const gameswf::fn_call& call)
{
    GearList list;
    if (!beginList(call, list, false))
        return;
    const GearInfoManager* infos = list.infos;
    UserGearHandler* gear = list.gear;
    const auto bike = static_cast<uint8_t>(menuInteger(call.arg(0)));
    kz::DynamicArray<uint8_t> keys;
    infos->getBikePartCategoriesForBike(bike, keys);
    for (uint8_t key : keys) {
        const BikePartCategory* category = infos->getBikePartCategory(key);
        if (category == nullptr)
            continue;
        // Both flags gather over all slots of the category. A part outside the makeover makes the
        // category listed, while any part with a colour layout, makeover or not, makes it
        // colorizable.
        bool listed = false;
        bool colorizable = false;
        for (const BikePartSlot* slot : category->slots) {
            if (slot == nullptr)
                continue;
            kz::DynamicArray<const BikePartInfo*> parts;
            infos->getBikePartInfosForSlot(bike, slot->id, parts);
            for (const BikePartInfo* part : parts) {
                listed = listed || (part != nullptr && !part->makeover);
                colorizable = colorizable || (part != nullptr && part->colorLayout.getCount() > 0);
            }
        }
        if (!listed)
            continue;
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        setHead(*entry, category->icon, key, category->name);
        set(*entry, "isNew", gameswf::as_value(gear->categoryHasNewParts(bike, key)));
        set(*entry, "status", gameswf::as_value(static_cast<int>(StatusOwned)));
        set(*entry, "active", gameswf::as_value(false));
        set(*entry, "colorizable", gameswf::as_value(colorizable));
        list.push(entry);
    }
}

// Lists the slots of one category, given the bike in argument 0 and the category key in argument
// 1. A slot appears if there is a choice of parts or if the equipped part can be coloured.
void getBikePartSlotsForBikeCategory(const gameswf::fn_call& call)
{
    GearList list;
    if (!beginList(call, list, false))
        return;
    const GearInfoManager* infos = list.infos;
    UserGearHandler* gear = list.gear;
    const auto bike = static_cast<uint8_t>(menuInteger(call.arg(0)));
    const auto key = static_cast<uint8_t>(menuInteger(call.arg(1)));
    for (const BikePartSlot* slot : infos->getBikePartSlotsForCategory(key)) {
        if (slot == nullptr)
            continue;
        kz::DynamicArray<const BikePartInfo*> parts;
        infos->getBikePartInfosForSlot(bike, slot->id, parts);
        // The slots belong to the category and not to the bike, so a slot may have no part for
        // this bike; it is left out.
        if (parts.getCount() == 0)
            continue;
        const uint16_t active = gear->getActiveBikePartForSlotId(bike, slot->id);
        const BikePartInfo* activePart =
            infos->getBikePartInfo(active, infos->getBikePartSlotIndex(bike, slot->id), bike);
        // Looks at the equipped part alone, unlike the category list, which looks at all parts. A
        // category can therefore be colorizable while a slot in it is not.
        const bool colorizable = activePart != nullptr && activePart->colorLayout.getCount() > 0;
        // A single part that takes no colour offers nothing.
        if (parts.getCount() == 1 && !colorizable)
            continue;
        // What is left has several parts or a colorizable one. The "wrench" member tells them
        // apart: it is true with two parts or more, and false when the slot is here only for its
        // colour.
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        setHead(*entry, slot->icon, slot->id, slot->name);
        setText(*entry, "bindName", slot->bindname.getData());
        set(*entry, "isNew", gameswf::as_value(gear->bikeSlotHasNewParts(bike, slot->id)));
        set(*entry, "status", gameswf::as_value(static_cast<int>(StatusOwned)));
        set(*entry, "active", gameswf::as_value(false));
        set(*entry, "colorizable", gameswf::as_value(colorizable));
        set(*entry, "wrench", gameswf::as_value(parts.getCount() > 1));
        list.push(entry);
    }
}

// The bike's counterpart of getRiderGearsForSlot, with the same activeItem index and the same
// marking of new items as seen. Parts have no reward exceptions, so the requirements apply to each
// of them.
void getBikePartInfosForSlot(const gameswf::fn_call& call)
{
    GearList list;
    if (!beginList(call, list, true))
        return;
    const GearInfoManager* infos = list.infos;
    UserGearHandler* gear = list.gear;
    gameswf::as_object* result = list.result;
    const auto bike = static_cast<uint8_t>(menuInteger(call.arg(0)));
    const auto slot = static_cast<uint8_t>(menuInteger(call.arg(1)));
    const uint16_t active = gear->getActiveBikePartForSlotId(bike, slot);
    kz::DynamicArray<const BikePartInfo*> parts;
    infos->getBikePartInfosForSlot(bike, slot, parts);
    const PlayerStanding standing = playerStanding();
    // As with rider gear, k also counts the makeover parts that are skipped, so activeItem is a
    // position among the descriptions and not in the array.
    for (int32_t k = 0; k < parts.getCount(); ++k) {
        const BikePartInfo* part = parts[k];
        if (part == nullptr || part->makeover)
            continue;
        gameswf::as_object* entry = newMenuObject();
        if (entry == nullptr)
            return;
        setHead(*entry, part->icon, part->id, part->name);
        setText(*entry, "price", priceText(part->price));
        // Unlike rider gear, a part the player owns stays locked below its requirements.
        const bool allowed = meetsRequirements(*part, standing);
        // With licence 1, a part that asks for licence 2 gives 0 even if owned. From licence 2 on
        // it gives 3 if owned, otherwise 2 when the money covers the price and 1 when it does not.
        const int32_t status = allowed ? saleStatus(*part, standing, gear->isGearOwned(part->id)) : StatusLocked;
        set(*entry, "status", gameswf::as_value(static_cast<int>(status)));
        set(*entry, "pointRequirement", gameswf::as_value(static_cast<int>(part->medalreq)));
        set(*entry, "licenseRequirement", gameswf::as_value(static_cast<int>(part->lisencereq)));
        set(*entry, "isNew", gameswf::as_value(allowed && takeNew(*gear, part->id)));
        // As in the rider list, colorizable is reported for the equipped part only.
        const bool isActive = part->id == active;
        set(*entry, "active", gameswf::as_value(isActive));
        set(*entry, "colorizable", gameswf::as_value(isActive && part->colorLayout.getCount() > 0));
        if (isActive)
            set(*result, "activeItem", gameswf::as_value(static_cast<int>(k)));
        list.push(entry);
    }
}

} // namespace garage_menu

namespace gm = garage_menu;

// The functions the menus call directly. They work on the profile or fill in a result, so they run
// within the menu's own call. Anything that changes the previewed scene belongs in the queued
// table below.
const MenuNativeBinding kGarageNatives[] = {
    {"buyRiderGear", gm::buyRiderGear},
    {"buyBikePart", gm::buyBikePart},
    {"equipRiderGear", gm::equipRiderGear},
    {"equipBikePart", gm::equipBikePart},
    {"saveGarage", gm::saveGarage},
    {"setRiderGearColor", gm::setRiderGearColor},
    {"getRiderGearColor", gm::getRiderGearColor},
    {"setBikePartColor", gm::setBikePartColor},
    {"getBikePartColor", gm::getBikePartColor},
    {"garageHasNewItems", gm::garageHasNewItems},
    {"printUserGear", gm::printUserGear},
    {"getRiderGearSlots", gm::getRiderGearSlots},
    {"getRiderGearsForSlot", gm::getRiderGearsForSlot},
    {"getBikesForGarage", gm::getBikesForGarage},
    {"getBikePartCategoriesForBike", gm::getBikePartCategoriesForBike},
    {"getBikePartSlotsForBikeCategory", gm::getBikePartSlotsForBikeCategory},
    {"getBikePartInfosForSlot", gm::getBikePartInfosForSlot},
};
const uint32_t kGarageNativeCount = static_cast<uint32_t>(std::size(kGarageNatives));

// The functions that change the scene. They take MenuCallArguments, cannot answer the menu, and
// find the garage through garageState when their turn comes.
const MenuDelayedBinding kGarageDelayed[] = {
    {"setGarageType", gm::setGarageType},
    {"setGarageCameraStatus", gm::setGarageCameraStatus},
    {"garageSetSelectedBike", gm::selectBike},
    {"bikeSelectorSetSelectedBike", gm::selectBike},
    {"revertGarageRiderGear", gm::revertGarageRiderGear},
    {"revertGarageRiderColors", gm::revertGarageRiderColors},
    {"revertGarageBikePartColors", gm::revertGarageBikePartColors},
    {"setGarageCameraTargetToRiderGear", gm::setGarageCameraTargetToRiderGear},
    {"setGarageCameraTargetToBikePart", gm::setGarageCameraTargetToBikePart},
    {"setPreviewRiderGear", gm::setPreviewRiderGear},
    {"setPreviewBikePart", gm::setPreviewBikePart},
    {"restoreBikePart", gm::restoreBikePart},
    {"setBikePartPreviewColor", gm::setBikePartPreviewColor},
    {"setRiderGearPreviewColor", gm::setRiderGearPreviewColor},
};
const uint32_t kGarageDelayedCount = static_cast<uint32_t>(std::size(kGarageDelayed));

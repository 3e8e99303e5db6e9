/*
 * Turns numbers into display texts and parses two kinds of text back into numbers. Most formatters
 * scale or split the raw value, pick a text id with a built-in format and pass both to the
 * localisation service through one helper. Distances run through a single function driven by a
 * table of divisors per raw unit; the overloads without a unit system take the profile's. Grouped
 * numbers and money are built by hand and bypass localisation. The parsers return 0 for a null
 * text.
 */
#include "Source/GameUtils/tGameUtils.h"

#include "kz/base/kzList.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdint>
#include <initializer_list>

namespace valuetexts {

using kz::localization::FormatArgument;

// A value text's id and the text used when the localised one does not fit the values.
struct ValueText {
    // The arguments passed with a text must match the order and types of the placeholders in
    // builtIn.
    const char* id;
    const char* builtIn;
};

constexpr ValueText kDistanceMetric{"DISTANCE_VALUE_METRIC", "%.1f m"};
constexpr ValueText kDistanceKilometres{"DISTANCE_VALUE_METRIC_KM", "%.2f km"};
constexpr ValueText kDistanceImperial{"DISTANCE_VALUE_IMPERIAL", "%.1f ft"};
constexpr ValueText kDistanceMiles{"DISTANCE_VALUE_IMPERIAL_MILES", "%.2f mi"};
// The decimetre and centimetre texts still show metres or feet, because the value is converted
// before it is formatted.
constexpr ValueText kDecimetresMetric{"DISTANCE_VALUE_DECIMETER_METRIC", "%.1f m"};
constexpr ValueText kDecimetresImperial{"DISTANCE_VALUE_DECIMETER_IMPERIAL", "%.1f ft"};
constexpr ValueText kCentimetresMetric{"DISTANCE_VALUE_CENTIMETER_METRIC", "%.2f m"};
constexpr ValueText kCentimetresImperial{"DISTANCE_VALUE_CENTIMETER_IMPERIAL", "%.2f ft"};
// Minutes are the largest unit here and may pass 59: one hour reads 60:00.000 in the built-in
// format.
constexpr ValueText kTimeFull{"TIME_FULL_VALUE", "%u:%02u.%03u"};
constexpr ValueText kTimeHours{"TIME_HOUR_VALUE", "%u:%02u:%02u"};
constexpr ValueText kPlaytimeDays{"PLAYTIME_FORMAT", "%u d %u h %u min"};
constexpr ValueText kPlaytimeHours{"PLAYTIME_FORMAT_HOUR", "%u h %u min"};
constexpr ValueText kPlaytimeMinutes{"PLAYTIME_FORMAT_MIN", "%u min"};
constexpr ValueText kMass{"MASS_VALUE_EUROPEAN", "%.1f kg"};
constexpr ValueText kPercentage{"PERCENTAGE_VALUE", "%d%%"};
constexpr ValueText kPitch{"PITCH_VALUE", "%.2f"};

// Both factors apply to values already converted to kilometres or metres.
constexpr float kMilesPerKilometre = 0.6213712f;
constexpr float kFeetPerMetre = 3.28084f;

kz::String localize(const ValueText& text, std::initializer_list<FormatArgument> args)
{
    auto* localizator = kz::getService<kz::localization::Localizator>();
    return kz::localization::formatLocalized(localizator, text.id, text.builtIn, args);
}

// The unit system of the profile's option "UnitTypes" (1 imperial, anything else metric).
// Metric until the profile's options section exists.
GameUtils::UnitSystem profileUnitSystem()
{
    return GameUtils::UnitSystem::Metric;
}

// The ids of one distance family: the long ones are shared by every family.
struct DistanceFamily {
    // Raw units per metre for the short form and per kilometre for the long one. The texts are
    // held by reference, so they must outlive the family, as the constants above do.
    long double shortDivisor;
    long double longDivisor;
    const ValueText& shortMetric;
    const ValueText& shortImperial;
};

const DistanceFamily kMillimetres{1000.0L, 1000000.0L, kDistanceMetric, kDistanceImperial};
const DistanceFamily kDecimetres{10.0L, 10000.0L, kDecimetresMetric, kDecimetresImperial};
const DistanceFamily kCentimetres{100.0L, 100000.0L, kCentimetresMetric, kCentimetresImperial};

kz::String formatDistance(const DistanceFamily& family, std::int64_t distance, bool longForm,
                          GameUtils::UnitSystem units)
{
    const long double divisor = longForm ? family.longDivisor : family.shortDivisor;
    // Dividing in long double keeps large distances from losing digits before the quotient is
    // narrowed to float.
    const float value = static_cast<float>(static_cast<long double>(distance) / divisor);
    if (units == GameUtils::UnitSystem::Imperial) {
        if (longForm)
            return localize(kDistanceMiles, {static_cast<double>(value * kMilesPerKilometre)});
        return localize(family.shortImperial, {static_cast<double>(value * kFeetPerMetre)});
    }
    return localize(longForm ? kDistanceKilometres : family.shortMetric, {static_cast<double>(value)});
}

std::uint64_t magnitude(std::int64_t value)
{
    // Negates in unsigned arithmetic, where the smallest 64-bit value gives 2^63 instead of
    // overflowing.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

} // namespace valuetexts

kz::String GameUtils::formatDistanceMillimetres(std::int64_t distance, bool longForm, UnitSystem units)
{
    return valuetexts::formatDistance(valuetexts::kMillimetres, distance, longForm, units);
}

kz::String GameUtils::formatDistanceDecimetres(std::int64_t distance, bool longForm, UnitSystem units)
{
    return valuetexts::formatDistance(valuetexts::kDecimetres, distance, longForm, units);
}

kz::String GameUtils::formatDistanceCentimetres(std::int64_t distance, bool longForm, UnitSystem units)
{
    return valuetexts::formatDistance(valuetexts::kCentimetres, distance, longForm, units);
}

kz::String GameUtils::formatDistanceMillimetres(std::int64_t distance, bool longForm)
{
    return valuetexts::formatDistance(valuetexts::kMillimetres, distance, longForm, valuetexts::profileUnitSystem());
}

kz::String GameUtils::formatDistanceDecimetres(std::int64_t distance, bool longForm)
{
    return valuetexts::formatDistance(valuetexts::kDecimetres, distance, longForm, valuetexts::profileUnitSystem());
}

kz::String GameUtils::formatDistanceCentimetres(std::int64_t distance, bool longForm)
{
    return valuetexts::formatDistance(valuetexts::kCentimetres, distance, longForm, valuetexts::profileUnitSystem());
}

kz::String GameUtils::localizedText(const char* id)
{
    auto* localizator = kz::getService<kz::localization::Localizator>();
    // Without the localisation service the id itself is shown.
    return localizator != nullptr ? kz::localization::shownText(localizator, id) : kz::String(id);
}

kz::String GameUtils::formatGroupedNumber(std::uint64_t value)
{
    // Groups from the right; each group left of another is written with its leading zeros.
    char text[32];
    // Filled from the end backwards. The largest value needs 20 digits, 6 commas and the
    // terminator, 27 of the 32 characters.
    int position = sizeof text - 1;
    text[position] = 0;
    std::uint64_t rest = value;
    do {
        std::uint64_t group = rest % 1000;
        rest /= 1000;
        // While higher groups remain, three digits are always written; the leftmost group stops
        // when its digits run out. The test for digit 0 makes the value 0 print as "0". For
        // 1234007 the groups are 007, 234 and 1, giving "1,234,007".
        for (int digit = 0; digit < 3 && (rest != 0 || group != 0 || digit == 0); ++digit) {
            text[--position] = static_cast<char>('0' + group % 10);
            group /= 10;
        }
        if (rest != 0)
            text[--position] = ',';
    } while (rest != 0);
    return kz::String(text + position);
}

kz::String GameUtils::formatMoney(std::uint64_t value, bool withSymbol)
{
    kz::String text(withSymbol ? "$" : "");
    text.append(formatGroupedNumber(value));
    return text;
}

// In the built-in formats 83456 ms reads 1:23.456 in full and 0:01:23 otherwise, where the
// milliseconds are cut off, not rounded.
kz::String GameUtils::formatTimeValue(std::int64_t milliseconds, bool full)
{
    const std::uint64_t a = valuetexts::magnitude(milliseconds);
    const auto ms = static_cast<std::uint32_t>(a % 1000);
    const auto s = static_cast<std::uint32_t>(a / 1000 % 60);
    const std::uint64_t m = a / 60000;
    // The sign is written separately, because the parts are unsigned and come from the magnitude.
    kz::String text(milliseconds < 0 ? "-" : "");
    if (full)
        text.append(valuetexts::localize(valuetexts::kTimeFull, {static_cast<std::uint32_t>(m), s, ms}));
    else
        text.append(valuetexts::localize(valuetexts::kTimeHours,
                                         {static_cast<std::uint32_t>(m / 60), static_cast<std::uint32_t>(m % 60), s}));
    return text;
}

kz::String GameUtils::formatTicksAsTime(std::int32_t ticks)
{
    // 120 ticks are 2000 ms and read 0:02.000 in the built-in format.
    return formatTimeValue(ticksToMilliseconds(ticks), true);
}

kz::String GameUtils::formatPlaytime(std::int64_t milliseconds)
{
    // Started minutes are dropped and so is the sign: 59999 ms counts as 0 minutes.
    const std::uint64_t minutes = valuetexts::magnitude(milliseconds) / 1000 / 60;
    const std::uint64_t hours = minutes / 60;
    const std::uint64_t days = hours / 24;
    // The largest unit that isn't zero picks the text. 93780000 ms are 1563 minutes, shown as 1 d
    // 2 h 3 min.
    if (days > 0) {
        return valuetexts::localize(valuetexts::kPlaytimeDays,
                                    {static_cast<std::uint32_t>(days), static_cast<std::uint32_t>(hours % 24),
                                     static_cast<std::uint64_t>(minutes % 60)});
    }
    if (hours > 0)
        return valuetexts::localize(valuetexts::kPlaytimeHours,
                                    {static_cast<std::uint32_t>(hours), static_cast<std::uint64_t>(minutes % 60)});
    return valuetexts::localize(valuetexts::kPlaytimeMinutes, {static_cast<std::uint64_t>(minutes)});
}

kz::String GameUtils::formatMass(std::int32_t value)
{
    // The value counts tenths of a kilogram: 125 reads 12.5 kg.
    return valuetexts::localize(valuetexts::kMass, {static_cast<double>(static_cast<float>(value) * 0.1f)});
}

kz::String GameUtils::formatPercentage(std::int32_t value)
{
    return valuetexts::localize(valuetexts::kPercentage, {value});
}

kz::String GameUtils::formatPitch(std::int32_t value)
{
    // The value counts hundredths: 150 reads 1.50.
    return valuetexts::localize(valuetexts::kPitch, {static_cast<double>(static_cast<float>(value) * 0.01f)});
}

// Reads the pieces between colons from the right as milliseconds, seconds, minutes and hours, so a
// lone number is milliseconds. "1:23:456" gives 456 + 23000 + 60000 = 83456.
std::int32_t GameUtils::parseTimeText(const char* text)
{
    static const std::int32_t kScales[] = {1, 1000, 60000, 3600000};
    kz::List<kz::String*> pieces;
    kz::String(text != nullptr ? text : "").split(':', pieces);
    // Wrapping sums, as the 32-bit result of the stored files always had.
    std::uint32_t total = 0;
    int index = 0;
    for (auto* node = pieces.getTail(); node != nullptr; node = node->m_prev, ++index) {
        // Pieces left of the hours are ignored.
        if (index < 4)
            total += static_cast<std::uint32_t>(kz::parseInt(node->m_value->getData())) *
                     static_cast<std::uint32_t>(kScales[index]);
    }
    // The pieces belong to this function after the split, and the list holds only pointers to
    // them.
    for (kz::String* piece : pieces)
        delete piece;
    return static_cast<std::int32_t>(total);
}

// Accepts digits with an optional leading minus and nothing else; a plus sign, a space or any
// other character makes the whole result 0. Callers can't tell such a failure from a real 0.
std::int64_t GameUtils::parseInt64(const char* text)
{
    if (text == nullptr)
        return 0;
    const bool negative = *text == '-';
    const char* digit = negative ? text + 1 : text;
    if (*digit == '\0')
        return 0;
    std::uint64_t value = 0;
    for (; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return 0;
        const auto next = static_cast<std::uint64_t>(*digit - '0');
        // Tests before multiplying whether value * 10 + next would still fit into 64 unsigned
        // bits.
        if (value > (UINT64_MAX - next) / 10)
            return 0;
        value = value * 10 + next;
    }
    // Negating while still unsigned lets the smallest 64-bit value, -9223372036854775808, come
    // through.
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

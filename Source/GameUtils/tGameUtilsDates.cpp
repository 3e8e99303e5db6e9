#include "Source/GameUtils/tGameUtils.h"

#include "kz/system/kzSystem.h"
#include "kz/system/kzWindowsLocaleHandler.h"
#include "platform/os/osTime.h"

#include <cstdio>
#include <cstring>

namespace datetexts {

// Searched in order. Language 351 (rows 8, 30 and 31) is not what the locale handler reports for
// Portuguese (352); those rows only match a handler that reports 351.
constexpr GameUtils::DateFormat kDateFormats[] = {
    {126, 35, "dd/MM/yyyy"}, {126, 0, "dd/MM/yyyy"},  {126, 36, "M/d/yyyy"},   {366, 37, "dd.MM.yyyy"},
    {366, 0, "dd.MM.yyyy"},  {126, 1, "d/MM/yyyy"},   {159, 2, "dd.MM.yyyy"},  {144, 3, "d/MM/yyyy"},
    {351, 4, "d/M/yyyy"},    {126, 5, "dd/MM/yyyy"},  {144, 5, "yyyy-MM-dd"},  {412, 6, "dd-MM-yyyy"},
    {412, 8, "dd/MM/yyyy"},  {144, 12, "dd/MM/yyyy"}, {144, 0, "dd/MM/yyyy"},  {159, 13, "dd.MM.yyyy"},
    {159, 0, "dd.MM.yyyy"},  {84, 7, "yyyy/M/d"},     {84, 0, "yyyy/M/d"},     {126, 18, "dd/MM/yyyy"},
    {210, 19, "dd/MM/yyyy"}, {210, 0, "dd/MM/yyyy"},  {211, 20, "yyyy/MM/dd"}, {211, 0, "yyyy/MM/dd"},
    {242, 21, "yyyy-MM-dd"}, {242, 0, "yyyy-MM-dd"},  {412, 22, "dd/MM/yyyy"}, {126, 24, "d/MM/yyyy"},
    {350, 26, "yyyy-MM-dd"}, {350, 0, "yyyy-MM-dd"},  {351, 27, "dd-MM-yyyy"}, {351, 0, "dd-MM-yyyy"},
    {126, 30, "yyyy/MM/dd"}, {412, 31, "dd/MM/yyyy"}, {412, 0, "dd/MM/yyyy"},  {210, 33, "dd.MM.yyyy"},
    {144, 33, "dd.MM.yyyy"}, {159, 33, "dd.MM.yyyy"}, {83, 34, "yyyy/M/d"},    {83, 0, "yyyy/M/d"},
};
static_assert(sizeof kDateFormats / sizeof kDateFormats[0] == 40);

// Seconds from the file-time origin (1601-01-01) to 1970-01-01.
constexpr std::int64_t kUnixEpochFileSeconds = 11'644'473'600ll;

// The language and region of the System's locale handler. Without a System (tools, tests) a
// handler of our own answers the same from the process locale.
void systemLocale(std::int32_t& language, std::int32_t& region)
{
    kz::system::System* system = kz::system::System::getInstance();
    if (system != nullptr && system->m_localeHandler != nullptr) {
        language = system->m_localeHandler->getSystemLanguage();
        region = system->m_localeHandler->getCountry();
        return;
    }
    kz::system::WindowsLocaleHandler handler;
    language = handler.getSystemLanguage();
    region = handler.getCountry();
}

// The pattern's fields, longest first where one is the start of another: "dd" and "MM" are
// two-digit fields, "d" and "M" plain numbers, "yyyy" the year. Each field takes its value where it
// stands in the pattern.
enum DateField { FieldDay, FieldMonth, FieldYear };
struct DateToken {
    const char* token;
    const char* format;
    DateField field;
};
constexpr DateToken kDateTokens[] = {
    {"dd", "%02u", FieldDay}, {"d", "%u", FieldDay},     {"MM", "%02u", FieldMonth},
    {"M", "%u", FieldMonth},  {"yyyy", "%u", FieldYear},
};

kz::String fillDatePattern(const char* pattern, unsigned day, unsigned month, unsigned year)
{
    const unsigned values[] = {day, month, year};
    char text[64];
    std::size_t length = 0;
    for (const char* p = pattern; *p != 0 && length + 8 < sizeof text;) {
        const DateToken* match = nullptr;
        for (const DateToken& token : kDateTokens) {
            if (std::strncmp(p, token.token, std::strlen(token.token)) == 0) {
                match = &token;
                break;
            }
        }
        if (match == nullptr) {
            text[length++] = *p++;
            continue;
        }
        length += static_cast<std::size_t>(
            std::snprintf(text + length, sizeof text - length, match->format, values[match->field]));
        p += std::strlen(match->token);
    }
    text[length] = 0;
    return kz::String(text);
}

} // namespace datetexts

GameUtils::DateFormat GameUtils::getDateFormat(std::int32_t language, std::int32_t region)
{
    for (const DateFormat& row : datetexts::kDateFormats)
        if (row.language == language && row.region == region)
            return row;
    return datetexts::kDateFormats[0];
}

kz::String GameUtils::formatDate(const SystemTime& utc)
{
    std::uint64_t fileTime = 0;
    if (!systemTimeToFileTime(utc, fileTime))
        return kz::String();
    const std::int64_t unixSeconds =
        static_cast<std::int64_t>(fileTime / 10'000'000ull) - datetexts::kUnixEpochFileSeconds;
    platform::os::LocalTime local{};
    if (!platform::os::toLocalTime(unixSeconds, local))
        return kz::String();
    std::int32_t language = 0;
    std::int32_t region = 0;
    datetexts::systemLocale(language, region);
    return datetexts::fillDatePattern(getDateFormat(language, region).pattern, static_cast<unsigned>(local.tm_mday),
                                      static_cast<unsigned>(local.tm_mon + 1),
                                      static_cast<unsigned>(local.tm_year + 1900));
}

kz::String GameUtils::formatDateFromGameSeconds(std::uint32_t seconds)
{
    SystemTime utc;
    if (!gameSecondsToSystemTime(seconds, utc))
        return kz::String();
    return formatDate(utc);
}

kz::String GameUtils::formatDateFromFileTime(std::uint32_t low, std::uint32_t high)
{
    SystemTime utc;
    if (!fileTimeToSystemTime(low, high, utc))
        return kz::String();
    return formatDate(utc);
}

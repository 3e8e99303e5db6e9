/*
 * A constant table decides which language ids count as supported and their locale codes; the menu
 * font comes from a separate switch, and the start language is picked by testing candidate ids
 * against the table.
 */
#include "Source/tGameBase.h"

// The languages the game ships, the locale code each hands to the platform client, and the font
// file of its menus.

namespace {

struct GameLanguage {
    int32_t m_id;
    const char* m_localeCode;
};

const GameLanguage kGameLanguages[] = {
    {83, "en-US"},  {84, "en-US"},  {118, "nl-NL"}, {126, "en-US"}, {144, "fr-FR"},
    {159, "de-DE"}, {210, "it-IT"}, {211, "en-US"}, {242, "en-US"}, {351, "en-US"},
    {352, "pt-BR"}, {366, "ru-RU"}, {412, "es-ES"},
};

// Null for an id without a row, which both callers test for.
const GameLanguage* findGameLanguage(int32_t language)
{
    for (const GameLanguage& entry : kGameLanguages)
        if (entry.m_id == language)
            return &entry;
    return nullptr;
}

} // namespace

bool GameBase::isSupportedLanguage(int32_t language)
{
    return findGameLanguage(language) != nullptr;
}

const char* GameBase::getLocaleCode(int32_t language)
{
    const GameLanguage* entry = findGameLanguage(language);
    // An unknown id gets the same code as 83 or 126, so the result does not show whether a
    // language is supported.
    return entry != nullptr ? entry->m_localeCode : "en-US";
}

const char* GameBase::getMenuFontFile(int32_t language)
{
    switch (language) {
    case 83: return "fonts/MYingHeiC-Bold-Big5HKSCS.ttf";
    case 84: return "fonts/MYingHeiBold18030C.ttf";
    case 211: return "fonts/MYingHei_JIS0208C.ttf";
    case 242: return "fonts/MD_CGothic_L.ttf";
    // Table ids without a case, such as 144, land here along with unknown ids.
    default: return "fonts/FGD_BoldItalic.ttf";
    }
}

int32_t GameBase::chooseLanguage(int32_t steamLanguage, int32_t systemLanguage)
{
    // Steam's language wins if both are supported: (159, 144) gives 159, while (0, 144) gives 144.
    if (isSupportedLanguage(steamLanguage))
        return steamLanguage;
    if (isSupportedLanguage(systemLanguage))
        return systemLanguage;
    return kEnglish;
}

/*
 * Looks up language names by id, and converts names and codes to ids and ids to codes. Tables of
 * expected results drive the checks, and a scan over the whole id range covers what the spot
 * checks leave out. Unknown input is part of the tables: it has to give an empty string or -1, not
 * a null pointer or an error.
 */
#include "kz/system/kzLanguage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace languagetest {

using kz::String;
using kz::system::getLanguageName;
using kz::system::getLanguageNameText;

TEST(LanguageNames, SpotChecksAndBounds)
{
    // The two escapes are single bytes, not UTF-8 pairs, and end where the next letter, l or k, is
    // no hexadecimal digit. EXPECT_STREQ tells "" from null, so the last three rows demand a real
    // empty string.
    const struct {
        int32_t id;
        const char* name;
    } cases[] = {
        {0, "abkhaz"},          {83, "chinese-traditional"}, {84, "chinese-simplified"},
        {126, "english"},       {127, "english-uk"},         {144, "french"},
        {159, "german"},        {171, "greek-modern"},       {238, "klingon"},
        {323, "norwegian"},     {324, "norwegian-bokm\xE5l"}, {352, "portuguese-brazil"},
        {412, "spanish"},       {441, "malawi"},             {464, "volap\xFCk"},
        {465, "votic"},         {486, "zuni"},               {487, ""},
        {-1, ""},               {100000, ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(getLanguageNameText(c.id), c.name) << c.id;
        EXPECT_STREQ(getLanguageName(c.id).getData(), c.name) << c.id;
    }
}

TEST(LanguageNames, OnlyTwoNamesLeaveAsciiAndAllAreDistinct)
{
    std::set<std::string> names;
    for (int32_t id = 0; id < kz::system::kLanguageCount; ++id) {
        const std::string name = getLanguageNameText(id);
        ASSERT_FALSE(name.empty()) << id;
        names.insert(name);
        // The cast below matters where char is signed: 0xE5 would be negative there and count as
        // below 0x80.
        bool ascii = true;
        for (char c : name)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        EXPECT_EQ(ascii, id != 324 && id != 464) << id << " " << name;
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kz::system::kLanguageCount));
}

TEST(LanguageConversions, NamesCodesAndBack)
{
    using namespace kz::localization;
    const struct {
        const char* text;
        int32_t fromName;
        int32_t fromCode;
    } cases[] = {
        {"english", 126, -1}, {"SWEDISH", 420, -1}, {"Chinese-Simplified", 84, -1},
        {"en", -1, 126},      {"se", -1, 420},      {"ZH-CN", -1, 84},
        {"zh", -1, 83},       {"sv", -1, -1},       {"", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageFromName(String(c.text)), c.fromName) << c.text;
        EXPECT_EQ(languageFromCode(String(c.text)), c.fromCode) << c.text;
    }
    // This direction does not undo languageFromCode: "en" gives 126, but 126 gives "eng", and 83
    // and 84 share "zhu". Id 211 has a name but no code.
    const struct {
        int32_t id;
        const char* code;
    } codes[] = {{83, "zhu"}, {84, "zhu"}, {126, "eng"}, {127, "eng"}, {144, "fra"},
                 {159, "ger"}, {210, "ita"}, {412, "spa"}, {420, "swe"}, {211, ""}, {-1, ""}};
    for (const auto& c : codes)
        EXPECT_STREQ(languageToCode(c.id).getData(), c.code) << c.id;
    EXPECT_EQ(getDefaultLanguage(), 126);
}

} // namespace languagetest

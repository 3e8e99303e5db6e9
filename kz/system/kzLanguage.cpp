/*
 * Translates between numeric language ids, names and short codes. An id is an index into the large
 * name table, so finding a name is plain indexing. The opposite direction goes through small
 * tables of a few languages, scanned by one shared template after lowering the caller's text.
 * Those small tables repeat the ids as bare numbers, so inserting, removing or reordering a name
 * in the large table shifts later ids and silently breaks the match. All tables are constant, so
 * no set-up call is needed.
 */
#include "kz/system/kzLanguage.h"

#include <cstddef>

namespace kz::system {
namespace {

// Index = language id. The two non-ASCII letters are single Windows-1252 bytes (E5, FC), as the
// folder names on disk are.
const char* const kLanguageNames[kLanguageCount] = {
    "abkhaz", "acehnese", "acoli", "adangme", "adyghe", "afar", "afrihili", "afrikaans",
    "afro-asiatic", "ainu", "akan", "akkadian", "albanian", "aleut", "algonquian", "altaic",
    "amharic", "angika", "apache", "arabic", "aragonese", "aramaic", "arapaho", "araucanian",
    "arawak", "armenian", "aromanian", "artificial", "assamese", "asturian", "athapascan",
    "australian", "austro-bavarian", "austronesian", "avaric", "avestan", "awadhi", "aymara",
    "azerbaijani", "balinese", "baltic", "baluchi", "bambara", "bamileke", "banda", "bantu",
    "basa", "bashkir", "basque", "batak", "beja", "belarusian", "bemba", "bengali", "berber",
    "bhojpuri", "bihari", "bikol", "bini", "bislama", "blin", "bosnian", "braj", "breton",
    "buginese", "bulgarian", "buriat", "burmese", "caddo", "carib", "catalan", "caucasian",
    "cebuano", "celtic", "central-american-indian", "chagatai", "chamic", "chamorro", "chechen",
    "cherokee", "cheyenne", "chibcha", "chichewa", "chinese-traditional", "chinese-simplified",
    "choctaw", "church-slavonic", "old-church-slavonic", "old-bulgarian", "chuukese", "chuvash",
    "classical-newari", "classical-syriac", "coptic", "cornish", "corsican", "cree", "creek",
    "creoles-and-pidgins", "creoles-and-pidgins-english-based", "creoles-and-pidgins-french-based",
    "creoles-and-pidgins-portuguese-based", "crimean-tatar", "croatian", "cushitic", "czech",
    "dakota", "danish", "dargwa", "dayak", "delaware", "dene-suline", "dinka", "divehi", "dogri",
    "dogrib", "dravidian", "duala", "dutch", "dutch-middle", "dyula", "dzongkha", "efik",
    "egyptian", "ekajuk", "elamite", "english", "english-uk", "english-middle", "english-old",
    "erzya", "esperanto", "estonian", "ewe", "ewondo", "fang", "fanti", "faroese", "fijian",
    "filipino", "finnish", "finno-ugrian", "flemish", "fon", "french", "french-middle",
    "french-old", "frisian-eastern", "frisian-northern", "frisian-western", "friulian", "fulah",
    "ga", "galician", "ganda", "gayo", "gbaya", "geez", "georgian", "german", "german-alemannic",
    "german-saxon", "german-middle-high", "german-old-high", "germanic", "gilbertese", "gondi",
    "gorontalo", "gothic", "grebo", "greek-ancient", "greek-modern", "greenlandic", "guarani",
    "gujarati", "gwichin", "haida", "haitian", "hausa", "hawaiian", "hebrew", "herero",
    "hiligaynon", "himachali", "hindi", "hiri-motu", "hittite", "hmong", "hungarian", "hupa",
    "iban", "icelandic", "ido", "igbo", "ijo", "iloko", "inari-sami", "indic", "indo-european",
    "indonesian", "ingush", "interlingua", "interlingue", "inuktitut", "inupiaq", "iranian",
    "irish", "irish-middle", "irish-old", "iroquoian", "italian", "japanese", "javanese",
    "judeo-arabic", "judeo-persian", "kabardian", "kabyle", "kachin", "kalmyk", "kamba", "kannada",
    "kanuri", "karachay-balkar", "kara-kalpak", "karelian", "karen", "kashmiri", "kashubian",
    "kawi", "kazakh", "khasi", "khmer", "khoisan", "khotanese", "kikuyu", "kimbundu",
    "kinyarwanda", "kirghiz", "klingon", "komi", "kongo", "konkani", "korean", "kosraean",
    "kpelle", "kru", "kuanyama", "kumyk", "kurdish", "kurukh", "kutenai", "ladino", "lahnda",
    "lamba", "lao", "latin", "latvian", "lezghian", "limburgish", "lingala", "lithuanian",
    "lojban", "lozi", "luba-katanga", "luba-lulua", "luiseno", "lule-sami", "lunda", "luo",
    "lushai", "luxembourgish", "macedonian", "madurese", "magahi", "maithili", "makasar",
    "malagasy", "malay", "malayalam", "maltese", "manchu", "mandar", "mandingo", "manipuri",
    "manobo", "manx", "maori", "marathi", "mari", "marshallese", "marwari", "masai", "mayan",
    "mende", "micmac", "minangkabau", "mirandese", "mohawk", "moksha", "moldavian", "mon-khmer",
    "mongo", "mongolian", "mossi", "munda", "nahuatl", "nauruan", "navajo", "ndebele-north",
    "ndebele-south", "ndonga", "neapolitan", "nepal-bhasa", "nepali", "nias", "niger-kordofanian",
    "nilo-saharan", "niuean", "nko", "nogai", "norse-old", "north-american-indian",
    "northern-sami", "norwegian", "norwegian-bokm\xE5""l", "norwegian-nynorsk", "nubian",
    "nyamwezi", "nyankole", "nyoro", "nzima", "occitan", "ojibwa", "oriya", "oromo", "osage",
    "ossetian", "otomian", "pahlavi", "palauan", "pali", "pampanga", "pangasinan", "papiamento",
    "papuan", "persian", "persian-old", "philippine", "phoenician", "pohnpeian", "polish",
    "portuguese", "portuguese-brazil", "prakrit", "provencal-old", "punjabi", "pushto", "quechua",
    "raeto-romance", "rajasthani", "rapanui", "rarotongan", "romance", "romanian", "romany",
    "rundi", "russian", "salishan", "samaritan-aramaic", "sami", "samoan", "sandawe", "sango",
    "sanskrit", "santali", "sardinian", "sasak", "scots", "scottish-gaelic", "selkup", "semitic",
    "serbian", "serbo-croatian", "serer", "shan", "shona", "sichuan-yi", "sicilian", "sidamo",
    "sign", "siksika", "sindhi", "sinhalese", "sino-tibetan", "siouan", "skolt-sami", "slave",
    "slavic", "slovak", "slovenian", "sogdian", "somali", "songhai", "soninke", "sorbian",
    "sorbian-lower", "sorbian-upper", "sotho-northern", "sotho-southern", "south-american-indian",
    "southern-altai", "southern-sami", "spanish", "sranan-tongo", "sukuma", "sumerian",
    "sundanese", "susu", "swahili", "swati", "swedish", "syriac", "tagalog", "tahitian", "tai",
    "tajik", "tamashek", "tamil", "tatar", "telugu", "tereno", "tetum", "thai", "tibetan", "tigre",
    "tigrinya", "timne", "tiv", "tlingit", "tok-pisin", "tokelau", "malawi", "tongan", "tsimshian",
    "tsonga", "tswana", "tumbuka", "tupi", "turkish", "turkish-ottoman", "turkmen", "tuvalu",
    "tuvinian", "twi", "udmurt", "ugaritic", "uighur", "ukrainian", "umbundu", "urdu", "uzbek",
    "vai", "venda", "vietnamese", "volap\xFC""k", "votic", "wakashan", "walamo", "walloon",
    "waray", "washo", "welsh", "wolof", "xhosa", "yakut", "yao", "yapese", "yiddish", "yoruba",
    "yupik", "zande", "zaza", "zapotec", "zenaga", "zhuang", "zulu", "zuni",
};

} // namespace

// Does the range check for getLanguageName too, which builds its string from this result. The
// pointer refers to a string literal: callers must not free it and may keep it.
const char* getLanguageNameText(int32_t language)
{
    // The id is signed, so kLanguageNone (-1) is refused here just like 487 and above; 486, the
    // last index, still passes.
    if (language < 0 || language >= kLanguageCount)
        return "";
    // The array is sized by kLanguageCount: too many names fail to compile, but too few would
    // leave null pointers at the end, and this line would return them.
    return kLanguageNames[language];
}

String getLanguageName(int32_t language) { return String(getLanguageNameText(language)); }

} // namespace kz::system

namespace kz::localization {
namespace {

// One row of a small lookup table. Scans stop at the first match, so row order matters wherever
// the searched value occurs twice.
struct LanguageText {
    // Must be lower case in tables used by findLanguage, because only the caller's text is lowered
    // before the comparison.
    const char* text;
    // Must equal the position of the language in kLanguageNames, as 126 does for "english".
    int32_t language;
};

// Covers far fewer languages than the large table. Id 127 has the name "english-uk", yet looking
// up that name here finds nothing and gives -1.
constexpr LanguageText kNames[] = {
    {"english", 126}, {"swedish", 420}, {"french", 144},
    {"italian", 210}, {"german", 159},  {"spanish", 412},
    {"chinese-simplified", 84}, {"chinese-traditional", 83},
};

// Chinese needs two keys: "zh-cn" gives 84, simplified, and plain "zh" gives 83, traditional.
// Swedish is matched by "se".
constexpr LanguageText kCodes[] = {
    {"en", 126}, {"se", 420}, {"fr", 144}, {"it", 210},
    {"de", 159}, {"es", 412}, {"zh-cn", 84}, {"zh", 83},
};

// Searched by id, not by text, which is why "zhu" can serve both 83 and 84 and "eng" both 126 and
// 127. A search by text would reach only the first id of each pair.
constexpr LanguageText kThreeLetterCodes[] = {
    {"zhu", 83},  {"zhu", 84},  {"eng", 126}, {"eng", 127}, {"fra", 144},
    {"ger", 159}, {"ita", 210}, {"spa", 412}, {"swe", 420},
};

// Taking the table as an array reference lets the compiler deduce N, so the loop covers each row
// without a separate count to maintain.
template <std::size_t N>
int32_t findLanguage(const LanguageText (&table)[N], const StringBase& text)
{
    // The parameter is const, so the lowering works on a copy and the caller's text stays as it
    // was.
    String lower(text);
    lower.toLower();
    // The whole text has to match, not a prefix: "EN" is lowered to "en" and gives 126, while
    // "en-us" equals no row.
    for (const LanguageText& entry : table)
        if (lower.equals(entry.text))
            return entry.language;
    // Not a valid index, but getLanguageName accepts it and returns an empty name.
    return kz::system::kLanguageNone;
}

} // namespace

// Case does not matter: "French" gives 144.
int32_t languageFromName(const StringBase& name) { return findLanguage(kNames, name); }

// Takes the short codes only. "eng" gives -1, so a result of languageToCode cannot be passed back
// in here.
int32_t languageFromCode(const StringBase& code) { return findLanguage(kCodes, code); }

// Returns the three-letter form, for example "ita" for 210, and not the short codes that
// languageFromCode reads.
String languageToCode(int32_t language)
{
    for (const LanguageText& entry : kThreeLetterCodes)
        if (entry.language == language)
            return String(entry.text);
    // Also reached by ids that do have a name: 118, "dutch", has no row and gives an empty string.
    return String();
}

// A constant answer that does not consult the system locale.
int32_t getDefaultLanguage() { return kz::system::kLanguageEnglish; }

} // namespace kz::localization

/*
 * Checks how language files turn into texts that are looked up by id, from the detection of their
 * encoding to look-ups by many threads at once. Most tests write small XML files into a scratch
 * folder, open a localizator over them with stderr captured, and compare the texts and the log
 * with what they expect; the last ones read the files shipped in the source tree. The file manager
 * is global, so a test that needs one first requires that none exists and destroys its own at the
 * end. The variable store is global as well: creating a localizator installs a new one.
 */
#include "kz/localization/kzLocalizatorImpl.h"

#include "kz/localization/kzDefaultVariableStore.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace localizatortest {

using kz::String;
using kz::localization::DefaultVariableStore;
using kz::localization::LocalizatorImpl;

// Language numbers that the localizator turns into folder names: 126 reads from "english", 159
// from "german". A number without a name, such as -1 below, leaves the folder part of the path
// empty.
constexpr int32_t kEnglish = 126;
constexpr int32_t kGerman = 159;

// The text goes in without XML escaping, so markup characters in it would be parsed as markup.
std::string entry(const std::string& id, const std::string& text)
{
    return "\t<string name=\"" + id + "\">\n\t\t<value>" + text + "</value>\n\t</string>\n";
}

// The element must be called "root": the reader refuses a file without it, as the "no root" case
// below shows.
std::string document(const std::string& entries) { return "<root>\n" + entries + "</root>\n"; }

// A document of the ids ID_0 ... with the texts "text 0" ...
std::string numberedEntries(int count)
{
    // The result is a whole document, root element included, and is written to a file as it
    // stands. Since each text follows from its index, a test can work out the expected text for
    // any id without keeping a list.
    std::string entries;
    for (int i = 0; i < count; ++i)
        entries += entry("ID_" + std::to_string(i), "text " + std::to_string(i));
    return document(entries);
}

// Little-endian UTF-16 of UTF-8 text that stays within the 16-bit range.
std::string utf16(const std::string& utf8)
{
    // No byte order mark is written; a test that wants one puts \xFF\xFE in front. The input must
    // hold complete UTF-8 sequences, because the lead byte alone decides how many bytes are read
    // after it.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        int extra = 0;
        // The three-byte range is tested first because its lead bytes are above 0xC0 too. For
        // \xC3\xBC the lead byte gives 3 and one extra byte; (3 << 6) | 0x3C is 0xFC, which goes
        // out as the bytes FC 00.
        if (c >= 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

// Language files under a scratch folder that the file manager takes as its working directory.
class LocalizatorFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // manager it does not own.
        ASSERT_EQ(kz::file::g_fileManager, nullptr);
        m_manager.reset(kz::file::createFileManager());
        m_manager->setWorkingDirectory(String(m_scratch.path().c_str()));
    }
    // Gives up the global manager before the next test checks that there is none, and while the
    // scratch folder still exists.
    void TearDown() override { m_manager.reset(); }

    void write(const std::string& language, const std::string& file, const std::string& bytes)
    {
        // The same path the localizator builds from its base path, the language's folder name and
        // the file name; the two must stay in step.
        m_scratch.write("localization/" + language + "/" + file, bytes);
    }

    // A localizator in English over "localization/" with the given files added, in order.
    std::unique_ptr<LocalizatorImpl> open(std::initializer_list<const char*> files, std::string* log = nullptr)
    {
        // The base path comes before the files because adding a file loads it at once. The results
        // of the additions are dropped here, so a failed load shows in the log or in missing
        // texts.
        auto localizator = std::make_unique<LocalizatorImpl>(kEnglish);
        localizator->setBasePath(String("localization/"));
        // Captures of stderr do not nest: a test must end its own capture before it calls this
        // helper.
        testing::internal::CaptureStderr();
        for (const char* file : files)
            localizator->addLanguageFile(String(file));
        std::string printed = testing::internal::GetCapturedStderr();
        if (log)
            *log = printed;
        return localizator;
    }

    zvtest::ScratchFolder m_scratch{"localizator"};
    std::unique_ptr<kz::file::FileManager> m_manager;
};

size_t countOf(const std::string& text, const std::string& piece)
{
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST_F(LocalizatorFiles, ByteOrderMarksSelectTheEncodingAndAreSkipped)
{
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and \x9Fe would be one escape.
    const std::string body = document(entry("GREETING", "Gr\xC3\xBC\xC3\x9F" "e") + entry("PLAIN", "plain"));
    struct Case {
        const char* name;
        std::string bytes;
        // What detection settles on: 1 for the UTF-8 mark, 2 for the little-endian UTF-16 mark, 0
        // when there is no mark.
        int encoding;
        // UTF-16 input is expected back as UTF-8. Without a mark the bytes pass through unchanged,
        // so the Latin-1 text keeps its single bytes \xFC and \xDF.
        const char* greeting;
    } cases[] = {
        {"utf8 mark", "\xEF\xBB\xBF" + body, 1, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"utf16 mark", "\xFF\xFE" + utf16(body), 2, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"no mark", body, 0, "Gr\xC3\xBC\xC3\x9F" "e"},
        {"latin-1 without mark", document(entry("GREETING", "Gr\xFC\xDF" "e")), 0, "Gr\xFC\xDF" "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("english", "strings.xml", c.bytes);
        std::string log;
        auto localizator = open({"strings.xml"}, &log);
        // The -1 stands for "detect the encoding", which is what adding a file asks for; the
        // number found follows in a second log line.
        EXPECT_NE(log.find("Loading lang file \"localization/english/strings.xml\", encoding -1\n"),
                  std::string::npos) << log;
        EXPECT_NE(log.find("After autodetection encoding is " + std::to_string(c.encoding) + "\n"),
                  std::string::npos) << log;
        EXPECT_STREQ(localizator->getString("GREETING").getData(), c.greeting);
    }
}

TEST_F(LocalizatorFiles, ExplicitEncodingSkipsDetection)
{
    // Written without a mark, so detection would settle on 0 and just the explicit 2 makes the
    // file readable.
    write("english", "strings.xml", utf16(document(entry("A", "alpha"))));
    LocalizatorImpl localizator(kEnglish);
    testing::internal::CaptureStderr();
    // This call takes the path as given, with the language folder already in it, where
    // addLanguageFile builds the path itself.
    EXPECT_TRUE(localizator.loadLanguageFile(String("localization/english/strings.xml"), 2));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("After autodetection"), std::string::npos);
    EXPECT_STREQ(localizator.getString("A").getData(), "alpha");
}

TEST_F(LocalizatorFiles, EscapesAndLeadingWhitespaceOfTexts)
{
    // The doubled backslashes put a backslash and a letter into the file. The reader turns \n and
    // \t into the real characters and drops \r, which joins "three" and "four". Real whitespace
    // before a text is skipped.
    write("english", "strings.xml",
          document(entry("ESC", "one\\ntwo\\tthree\\rfour") + entry("LEAD", "\n\t\ttext") +
                   "<string name=\"EMPTY\"><value></value></string>"
                   "<string name=\"NOVALUE\"></string><string><value>no name</value></string>"
                   "<other name=\"ANYTAG\"><value>any element name</value></other>"));
    auto localizator = open({"strings.xml"});
    EXPECT_STREQ(localizator->getString("ESC").getData(), "one\ntwo\tthreefour");
    EXPECT_STREQ(localizator->getString("LEAD").getData(), "text");
    EXPECT_TRUE(localizator->hasString("EMPTY"));
    EXPECT_STREQ(localizator->getString("EMPTY").getData(), "");
    // Asked with hasString on purpose: getString would store a placeholder for the unknown id and
    // raise the count checked below.
    EXPECT_FALSE(localizator->hasString("NOVALUE"));
    EXPECT_STREQ(localizator->getString("ANYTAG").getData(), "any element name");
    // ESC, LEAD, EMPTY and ANYTAG. The entry without a value and the one without a name add
    // nothing.
    EXPECT_EQ(localizator->getStringCount(), 4);
}

TEST_F(LocalizatorFiles, LaterDefinitionReplacesAndLogsOnce)
{
    // WAS_EMPTY starts out with an empty value, so its replacement covers the case where the old
    // text is the shared empty one and must be left alone.
    write("english", "strings.xml", document(entry("SAME", "first") + "<s name=\"WAS_EMPTY\"><value/></s>"));
    write("english", "pack0.xml", document(entry("SAME", "second") + entry("WAS_EMPTY", "filled")));
    std::string log;
    auto localizator = open({"strings.xml", "pack0.xml"}, &log);
    EXPECT_EQ(countOf(log, "Localizator: Replacing old string: SAME\n"), 1u) << log;
    // An empty text counts as defined, so filling it is logged as a replacement like any other.
    EXPECT_EQ(countOf(log, "Localizator: Replacing old string: WAS_EMPTY\n"), 1u) << log;
    EXPECT_STREQ(localizator->getString("SAME").getData(), "second");
    EXPECT_STREQ(localizator->getString("WAS_EMPTY").getData(), "filled");
    // The shared empty text is untouched by the replacement.
    EXPECT_TRUE(LocalizatorImpl::getEmptyText()->isEmpty());
}

TEST_F(LocalizatorFiles, UnknownIdsGetOnePlaceholderEach)
{
    // With no texts loaded, the answer is the bare "unknown string" and nothing is remembered,
    // which is why hasString is still false after the look-up.
    LocalizatorImpl empty(kEnglish);
    EXPECT_STREQ(empty.getString("EDITOR_HELP_IMAGE_PATH").getData(), "unknown string");
    EXPECT_FALSE(empty.hasString("EDITOR_HELP_IMAGE_PATH"));

    write("english", "strings.xml", document(entry("KNOWN", "known")));
    auto localizator = open({"strings.xml"});
    // Has to come before the look-up: from then on the placeholder is in the table and the id
    // counts as present.
    EXPECT_FALSE(localizator->hasString("EDITOR_HELP_IMAGE_PATH"));
    const String& first = localizator->getString("EDITOR_HELP_IMAGE_PATH");
    EXPECT_STREQ(first.getData(), "unknown string[EDITOR_HELP_IMAGE_PATH]");
    // Equal addresses show that both overloads reach the same stored placeholder and that the
    // second look-up makes no new one.
    EXPECT_EQ(&localizator->getString(String("EDITOR_HELP_IMAGE_PATH")), &first);
    EXPECT_TRUE(localizator->hasString(String("EDITOR_HELP_IMAGE_PATH")));
}

TEST_F(LocalizatorFiles, FormattingArgumentsAndVariables)
{
    write("english", "strings.xml",
          document(entry("TWO", "%1 and %2, %1 again, %3 stays") + entry("VAR", "Hi {x}!") +
                   entry("OPEN", "before{never closed") + entry("MIX", "%1 is {who}")));
    auto localizator = open({"strings.xml"});
    const String a("A"), b("B");
    // Both places of %1 are filled, while %3 has no argument and stays as written.
    EXPECT_STREQ(localizator->formatString(String("TWO"), a, b).getData(), "A and B, A again, %3 stays");
    EXPECT_STREQ(localizator->formatString(String("TWO"), a).getData(), "A and %2, A again, %3 stays");
    // The second marker is replaced inside the first argument too.
    EXPECT_STREQ(localizator->formatString(String("TWO"), String("x%2"), b).getData(),
                 "xB and B, xB again, %3 stays");
    // A name the store does not know becomes "{undefined}". A brace that is never closed drops the
    // rest of the text, so "before{never closed" ends after "before".
    EXPECT_STREQ(localizator->getExpandedString(String("VAR")).getData(), "Hi {undefined}!");
    EXPECT_STREQ(localizator->getExpandedString(String("OPEN")).getData(), "before");

    // The store belongs to the localizator opened above. Setting the same name twice replaces the
    // value, so one entry remains.
    DefaultVariableStore::getInstance()->setVariable(String("who"), String("me"));
    DefaultVariableStore::getInstance()->setVariable(String("who"), String("you"));
    EXPECT_EQ(DefaultVariableStore::getInstance()->getEntryCount(), 1);
    // Arguments go in before variables are expanded: the text first becomes "{who} is {who}", and
    // then both turn into "you".
    EXPECT_STREQ(localizator->formatString(String("MIX"), String("{who}")).getData(), "you is you");

    // Without a store the expansion is skipped and the braces stay in the text.
    localizator->setVariableStore(nullptr);
    EXPECT_STREQ(localizator->getExpandedString(String("VAR")).getData(), "Hi {x}!");
}

TEST_F(LocalizatorFiles, LanguageChangeReloadsEveryFileFromItsFolder)
{
    write("english", "strings.xml", document(entry("WORD", "word")));
    write("english", "pack0.xml", document(entry("PACK", "pack")));
    write("german", "strings.xml", document(entry("WORD", "Wort")));
    auto localizator = open({"strings.xml", "pack0.xml"});
    EXPECT_STREQ(localizator->getLanguageName().getData(), "english");

    testing::internal::CaptureStderr();
    // One file that fails makes the result false, yet the language has changed and the files that
    // exist are loaded. English texts do not fill the gaps, so PACK is gone.
    EXPECT_FALSE(localizator->setLanguage(kGerman));  // german lacks pack0.xml
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(localizator->getLanguage(), kGerman);
    EXPECT_STREQ(localizator->getString("WORD").getData(), "Wort");
    EXPECT_FALSE(localizator->hasString("PACK"));
    // The missing file stays on the list, which is how the return to English loads both files
    // again.
    EXPECT_EQ(localizator->getFiles().getCount(), 2);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(localizator->setLanguage(kEnglish));
    // -1 has no folder name, so the path gets the double slash seen in the log and the load fails.
    // The old texts are gone by then.
    EXPECT_FALSE(localizator->setLanguage(-1));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Loading lang file \"localization//strings.xml\", encoding -1"), std::string::npos) << log;
    // No id in brackets, because no texts are loaded any more.
    EXPECT_STREQ(localizator->getString("WORD").getData(), "unknown string");
}

// Language files come from downloadable content: nothing they hold may crash the reader.
TEST_F(LocalizatorFiles, BadFilesFailCleanly)
{
    // Unclosed elements alone do not fail a load, as the truncated case shows; here it is the
    // nesting of 400 levels that is refused.
    std::string deep;
    for (int i = 0; i < 400; ++i)
        deep += "<a>";
    struct Case {
        const char* name;
        // Cases with zero bytes in them give their length explicitly, since a plain literal would
        // end at the first zero; the big-endian case is 6 bytes long.
        std::string bytes;
        // A file that breaks off inside an entry, or has an odd byte after its UTF-16 text, still
        // counts as loaded. One without a root element does not.
        bool loads;
    } cases[] = {
        {"empty", "", false},
        {"no root", "<strings><s name=\"X\"><value>x</value></s></strings>", false},
        {"truncated", "<root><s name=\"X\"><value>x</va", true},
        {"odd utf16", "\xFF\xFE" + utf16("<root><s name=\"X\"><value>x</value></s></root>") + "\x41", true},
        {"utf16 mark only", "\xFF\xFE", false},
        {"big-endian utf16", std::string("\xFE\xFF\0<\0r", 6), false},
        {"binary garbage", std::string("\x01\x05roo\xFF\x01\x00\x00\xFF\xFF\x01", 12), false},
        {"too deep", "<root>" + deep, false},
        {"bytes", std::string("\0\0\0\xFF<<<>>>\"\"=", 13), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("english", "bad.xml", c.bytes);
        LocalizatorImpl localizator(kEnglish);
        testing::internal::CaptureStderr();
        const bool loaded = localizator.loadLanguageFile(String("localization/english/bad.xml"), -1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.loads) << log;
        if (!loaded) {
            // A refused file must be named in the log, so that a bad one can be told from the
            // others.
            EXPECT_NE(log.find("Language file \"localization/english/bad.xml\""), std::string::npos) << log;
        }
        // The answer does not matter here; the look-up has to get through whatever state the load
        // left behind.
        localizator.getString("X");
    }
    LocalizatorImpl localizator(kEnglish);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(localizator.loadLanguageFile(String("localization/english/missing.xml"), -1));
    testing::internal::GetCapturedStderr();
}

TEST_F(LocalizatorFiles, ConcurrentLookUpsAgreeOnTextsAndPlaceholders)
{
    constexpr int kKnown = 200;
    constexpr int kMissing = 300;
    constexpr int kThreads = 8;
    write("english", "strings.xml", numberedEntries(kKnown));
    auto localizator = open({"strings.xml"});

    // Row t belongs to thread t alone, so the rows need no lock; they are compared after the
    // threads have been joined.
    std::vector<std::vector<const String*>> seen(kThreads, std::vector<const String*>(kMissing));
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread spins until all eight have arrived, so that their first look-ups of the
            // missing ids really collide.
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kMissing; ++i) {
                    // Each thread walks the missing ids from its own starting point.
                    const int m = (i + t * 37) % kMissing;
                    const std::string id = "MISSING_" + std::to_string(m);
                    const String& text = localizator->getString(id.c_str());
                    // The first round fills the slot and the two later ones compare with it: a
                    // placeholder must keep its address while other threads add more.
                    if (seen[t][m] && seen[t][m] != &text)
                        ++wrong;
                    seen[t][m] = &text;
                    const int k = (i + t) % kKnown;
                    const std::string known = "ID_" + std::to_string(k);
                    if (!localizator->getString(known.c_str()).equals(("text " + std::to_string(k)).c_str()))
                        ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // One object per id for all threads: two threads that miss the same id at the same moment must
    // end up with the same placeholder.
    for (int m = 0; m < kMissing; ++m) {
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][m], seen[0][m]) << m;
        EXPECT_STREQ(seen[0][m]->getData(), ("unknown string[MISSING_" + std::to_string(m) + "]").c_str());
    }
    // 200 loaded texts and 300 placeholders make 500; a placeholder stored twice would show here.
    EXPECT_EQ(localizator->getStringCount(), kKnown + kMissing);
}

// Readers work from a copy of the table that adding replaces: every look-up during the additions
// finds the texts loaded before them, an id once found stays found, and a text keeps its object.
TEST_F(LocalizatorFiles, LookUpsDuringAdditionsSeeEveryTextAddedBeforeThem)
{
    constexpr int kKnown = 100;
    constexpr int kAdded = 600;
    constexpr int kReaders = 4;
    write("english", "strings.xml", numberedEntries(kKnown));
    auto localizator = open({"strings.xml"});
    // Kept to show at the end that 600 additions have not moved or replaced a text handed out
    // before them.
    const String* first = &localizator->getString("ID_0");

    std::atomic<bool> adding{true};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.emplace_back([&, t] {
            std::vector<bool> found(kAdded, false);
            // At least two rounds run even when the additions end before this thread starts, so
            // that each id found in one round is checked again in another.
            for (int round = 0; adding.load() || round < 2; ++round) {
                // Steps of 7 visit 86 of the 600 added ids, which keeps a round short and repeats
                // the checks more often while the table grows.
                for (int i = 0; i < kAdded; i += 7) {
                    const int k = (i + t) % kKnown;
                    if (!localizator->getString(("ID_" + std::to_string(k)).c_str())
                             .equals(("text " + std::to_string(k)).c_str()))
                        ++wrong;
                    const bool now = localizator->hasString(("ADDED_" + std::to_string(i)).c_str());
                    // An id that was there and then is not means the reader got an older table
                    // than before.
                    if (found[i] && !now)
                        ++wrong;
                    found[i] = found[i] || now;
                }
            }
        });
    }
    for (int i = 0; i < kAdded; ++i)
        localizator->addString(String(("ADDED_" + std::to_string(i)).c_str()),
                               new String(("added " + std::to_string(i)).c_str()));
    // Lowered after the last addition; the readers finish their round, and their second one if
    // need be, and then end.
    adding.store(false);
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(&localizator->getString("ID_0"), first);
    for (int i = 0; i < kAdded; ++i)
        EXPECT_STREQ(localizator->getString(("ADDED_" + std::to_string(i)).c_str()).getData(),
                     ("added " + std::to_string(i)).c_str());
    // Exactly 700, since the readers ask for added ids with hasString, which leaves no
    // placeholders behind.
    EXPECT_EQ(localizator->getStringCount(), kKnown + kAdded);
}

// A language change replaces every text; look-ups after it see only the new language's texts and
// placeholders made before it are gone with the old table.
TEST_F(LocalizatorFiles, LookUpsAfterALanguageChangeSeeOnlyTheNewTexts)
{
    write("english", "strings.xml", document(entry("HELLO", "hello")));
    write("german", "strings.xml", document(entry("HELLO", "hallo") + entry("ONLY_GERMAN", "nur")));
    auto localizator = open({"strings.xml"});
    EXPECT_STREQ(localizator->getString("HELLO").getData(), "hello");
    // This look-up stores a placeholder under the id that German defines, so the check after the
    // change shows that the placeholder does not hide the real text.
    EXPECT_STREQ(localizator->getString("ONLY_GERMAN").getData(), "unknown string[ONLY_GERMAN]");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(localizator->setLanguage(kGerman));
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(localizator->getString("HELLO").getData(), "hallo");
    EXPECT_STREQ(localizator->getString("ONLY_GERMAN").getData(), "nur");
    EXPECT_FALSE(localizator->hasString("MISSING"));
    localizator->unload();
    // Unloading leaves no table, so the placeholder has no id in it and is not stored, as the next
    // check confirms.
    EXPECT_STREQ(localizator->getString("HELLO").getData(), "unknown string");
    EXPECT_FALSE(localizator->hasString("HELLO"));
}

TEST(DefaultVariableStore, NameHashTakesBytesAsSigned)
{
    EXPECT_EQ(DefaultVariableStore::hashName(String("")), 0u);
    // Each step multiplies the hash by 113 and adds the byte: 97 * 113 + 98 = 11059.
    EXPECT_EQ(DefaultVariableStore::hashName(String("ab")), 97u * 113u + 98u);
    // As a signed byte \xE9 is -23, which is 0xFFFFFFE9 in 32 bits; taken as unsigned it would
    // give 0xE9.
    EXPECT_EQ(DefaultVariableStore::hashName(String("\xE9")), 0xFFFFFFE9u);
    DefaultVariableStore store;
    EXPECT_STREQ(store.getVariable(String("nothing")).getData(), "{undefined}");
    store.setVariable(String("a"), String("1"));
    store.setVariable(String("e"), String("2"));  // same bucket as "a"
    // The bucket holds two names by now, so the store has to compare names to change "a" and leave
    // "e" as it is.
    store.setVariable(String("a"), String("3"));
    EXPECT_STREQ(store.getVariable(String("a")).getData(), "3");
    EXPECT_STREQ(store.getVariable(String("e")).getData(), "2");
    EXPECT_EQ(store.getEntryCount(), 2);
}

TEST(LocalizatorLifetime, EachLocalizatorDeletesOnlyItsOwnStore)
{
    auto first = std::make_unique<LocalizatorImpl>(kEnglish);
    // Each new localizator puts its own store in place as the global instance, so the pointer is
    // read before the second one is created.
    DefaultVariableStore* firstStore = DefaultVariableStore::getInstance();
    auto second = std::make_unique<LocalizatorImpl>(kEnglish);
    DefaultVariableStore* secondStore = DefaultVariableStore::getInstance();
    EXPECT_NE(firstStore, secondStore);
    // The older localizator goes first, while the global instance is no longer its own; the newer
    // store must stay in place and usable.
    first.reset();
    EXPECT_EQ(DefaultVariableStore::getInstance(), secondStore);
    EXPECT_STREQ(second->expandVariables(String("{v}")).getData(), "{undefined}");
    second.reset();
    EXPECT_EQ(DefaultVariableStore::getInstance(), nullptr);
}

} // namespace localizatortest

namespace localizatortest {

// The English files shipped in data/ load cleanly and name every keyboard control.
TEST(ShippedLanguageFiles, EnglishNamesTheKeyboardControls)
{
    ASSERT_EQ(kz::file::g_fileManager, nullptr);
    // Declared before the localizator and so destroyed after it; at the end of the test the global
    // is free for the next one.
    std::unique_ptr<kz::file::FileManager> manager(kz::file::createFileManager());
    manager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data"));
    LocalizatorImpl localizator(kEnglish);
    localizator.setBasePath(String("localization/"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(localizator.addLanguageFile(String("strings.xml")));
    EXPECT_TRUE(localizator.addLanguageFile(String("pack0.xml")));
    const std::string log = testing::internal::GetCapturedStderr();
    // No replacement in the log means that no id is defined twice, within one file or across the
    // two.
    EXPECT_EQ(log.find("Replacing"), std::string::npos) << log;
    EXPECT_NE(log.find("After autodetection encoding is 1\n"), std::string::npos) << log;
    // Both ends of a run are sampled where there is one, such as 32 to 57 for A to Z and 102 to
    // 113 for F1 to F12, so names shifted by one would be noticed.
    const struct {
        int code;
        const char* name;
    } keys[] = {{0, "Unknown key"}, {1, "Up"},  {5, "Enter"},  {17, ","},      {22, "0"},
                {32, "A"},          {57, "Z"},  {83, "Num 0"}, {102, "F1"},    {113, "F12"}};
    for (const auto& key : keys)
        EXPECT_STREQ(localizator.getString(("KEY_NAME_" + std::to_string(key.code)).c_str()).getData(),
                     key.name);
    // The 2451 texts of strings.xml and the two in-game music names of pack0.xml.
    EXPECT_STREQ(localizator.getString("MUSIC_INGAME_2").getData(), "Ingame two");
    // Placeholders count as well, so a key name missing from the files would also raise this
    // number.
    EXPECT_EQ(localizator.getStringCount(), 2453);
}

// The ticker's medal count reads right in English for none, one and many.
TEST(ShippedLanguageFiles, EnglishCountsTheTickersMedalsInTheirForms)
{
    ASSERT_EQ(kz::file::g_fileManager, nullptr);
    std::unique_ptr<kz::file::FileManager> manager(kz::file::createFileManager());
    manager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data"));
    LocalizatorImpl localizator(kEnglish);
    localizator.setBasePath(String("localization/"));
    ASSERT_TRUE(localizator.addLanguageFile(String("strings.xml")));
    // None has a sentence without a number, and one has its own form. 21 reads like 2: in English
    // just the 1 itself is singular, not numbers that end in it.
    const struct {
        int64_t count;
        const char* text;
    } forms[] = {{0, "You hold no gold or platinum medals yet"},
                 {1, "You hold 1 gold or platinum medal"},
                 {2, "You hold 2 gold and platinum medals"},
                 {21, "You hold 21 gold and platinum medals"}};
    for (const auto& form : forms)
        EXPECT_STREQ(kz::localization::countedText(&localizator, "TICKER_TEXT_3", "%MEDALS", form.count).getData(),
                     form.text);
}

} // namespace localizatortest

/*
 * Feeds XML text to the reader and checks three results at once: the return code, the messages on
 * standard output and the shape of the tree. Most tests go through loadCapturing, which loads a
 * string into a fresh document, and then compare describe's one-line picture of the tree with an
 * expected string. Malformed text and a bad stream are kept apart: the first gives code 0 and a
 * document without a root, the second gives code 4. The remaining tests cover the limits on depth,
 * string length and token length, and the reuse of one document for several loads.
 */
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/base/kzXMLReader.h"
#include "kz/base/kzXMLTokenizer.h"

#include "XMLTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kz::XMLDocument;
using kz::XMLNode;

// Loads text while capturing what the reader reports on standard output.
struct Loaded {
    std::unique_ptr<XMLDocument> document;
    // Stays -1 only until xmltest::load writes the code of document->load here, so a forgotten
    // write cannot pass for the success code 0.
    int result = -1;
    std::string messages;
};

Loaded loadCapturing(const std::string& text)
{
    Loaded loaded;
    // The capture must enclose the load and be closed again before returning, because googletest
    // allows only one capture of standard output at a time.
    testing::internal::CaptureStdout();
    loaded.document = xmltest::load(text, &loaded.result);
    loaded.messages = testing::internal::GetCapturedStdout();
    return loaded;
}

// A compact picture of a tree: name[attr=value,...](text){children}.
std::string describe(const XMLNode* node)
{
    // Malformed input leaves no root, so failure messages may pass null here.
    if (node == nullptr)
        return "<none>";
    std::string out = node->getName().getData();
    if (node->getAttributeCount() > 0) {
        out += "[";
        // Each attribute leaves a comma behind, also the last one, so expected strings read like
        // item[id=1,]. Children end in a semicolon in the same way.
        for (const auto& entry : node->getAttributeList())
            out += std::string(entry.m_object->getName()->getData()) + "=" +
                   entry.m_object->getValue()->getData() + ",";
        out += "]";
    }
    // The text is written before the children wherever it stood in the source: "<a><b/>hello
    // world</a >" is pictured as a(hello world){b;}.
    if (!node->getText().isEmpty())
        out += std::string("(") + node->getText().getData() + ")";
    if (node->getChildCount() > 0) {
        out += "{";
        for (const auto& entry : node->getChildList())
            out += describe(entry.m_object) + ";";
        out += "}";
    }
    return out;
}

std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    return text;
}

TEST(XMLReader, BuildsTheTreeAndSkipsDeclarationCommentsAndInstructions)
{
    const std::string body = "<config version=\"2\" name=\"demo\">\n"
                             "\t<item id=\"1\">first item</item>\n"
                             "\t<item id=\"2\"/>\n"
                             "\t<group><leaf a=\"x\" b=\"y\"/></group>\n"
                             "</config>\n";
    // No element here shows the line feeds and tabs of the body as text: white space between tags
    // must not reach the tree.
    const std::string expected =
        "config[version=2,name=demo,]{item[id=1,](first item);item[id=2,];group{leaf[a=x,b=y,];};}";
    const std::string prologues[] = {
        "",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a comment\n over lines -->\n",
        "  stray text <?instruction with words?>\n",
    };
    for (const std::string& prologue : prologues) {
        Loaded loaded = loadCapturing(prologue + body);
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(describe(loaded.document->getRoot()), expected) << prologue;
        EXPECT_EQ(loaded.messages, "") << prologue;
    }
    // An instruction inside content is passed over too.
    EXPECT_EQ(describe(loadCapturing("<a><?pi x=\"1\"?><b/></a>").document->getRoot()), "a{b;}");
}

TEST(XMLReader, ReportsProblemsWordForWordAndKeepsTheTree)
{
    struct Case {
        const char* input;
        const char* tree;
        const char* messages;
    };
    const Case cases[] = {
        {"<a>\n<b>\n</c>\n</a>", "a{b;}", "XMLReader, WARNING: Expected node closure for 'b' at line 3\n"},
        {"<a>a=b</a>", "a(b)",
         "XMLReader: Error at line 1, Node already has data!\n"
         "XMLReader: Error at line 1, Node already has data!\n"},
        {"<a>\none<b/>\n\ntwo</a>", "a(two){b;}", "XMLReader: Error at line 4, Node already has data!\n"},
        // Input that ends inside content keeps what was read and says what is missing.
        {"<a><b x=\"1\"/>\n<c>text", "a{b[x=1,];c(text);}",
         "XMLReader, WARNING: Expected node closure for 'c' at line 2\n"
         "XMLReader, WARNING: Expected node closure for 'a' at line 2\n"},
        // Text after an empty child stays one text; the end tag may carry spaces.
        {"<a><b/>hello world</a >", "a(hello world){b;}", ""},
        // A double quote at the start of a text opens a quoted value, which ends the text.
        {"<a>\"quoted\" text</a>", "a(text)", "XMLReader: Error at line 1, Node already has data!\n"},
        {"<a>say \"hi\"</a>", "a(say hi)", ""},
    };
    for (const Case& c : cases) {
        Loaded loaded = loadCapturing(c.input);
        EXPECT_EQ(loaded.result, 0) << c.input;
        EXPECT_EQ(describe(loaded.document->getRoot()), c.tree) << c.input;
        EXPECT_EQ(loaded.messages, c.messages) << c.input;
    }
}

TEST(XMLReader, MalformedInputLeavesNoRootAndNoErrorCode)
{
    // The last input is built with an explicit length of 5, since a plain literal would stop at
    // its leading NUL and merely repeat the empty input.
    const std::string inputs[] = {
        "",
        "just text",
        "<",
        "<>",
        "</a>",
        "<a",
        "<a x",
        "<a x=",
        "<a x=\"1",
        "<a x=\"1\n\"/>",
        "<a x=1 =\"2\"/>",
        "<a x=\"1\" y/>",
        "<a></a",
        "<a></",
        "<a></>",
        "<a><b x=></b></a>",
        "<a><b/></a x>",
        "<!-- never closed <a/>",
        "<?xml version=\"1.0\"",
        "<?xml version=\"1.0\" <a/>",
        "<a><\"unterminated\n</a>",
        std::string("\0<a/>", 5),
    };
    for (const std::string& input : inputs) {
        Loaded loaded = loadCapturing(input);
        // The code stays 0 even though nothing could be read, so a caller has to look at the root
        // to notice malformed text.
        EXPECT_EQ(loaded.result, 0) << input;
        EXPECT_EQ(loaded.document->getRoot(), nullptr) << input << " -> " << describe(loaded.document->getRoot());
    }
}

TEST(XMLReader, NestingIsBoundedAt256Levels)
{
    Loaded deepest = loadCapturing(nested(kz::XMLReader::kMaxDepth));
    ASSERT_NE(deepest.document->getRoot(), nullptr);
    EXPECT_EQ(deepest.messages, "");
    // Each level has exactly one child named n, so following findChild until null counts the
    // levels. The literal 256 below also catches a change of kMaxDepth.
    int levels = 0;
    for (const XMLNode* node = deepest.document->getRoot(); node != nullptr; node = node->findChild("n"))
        ++levels;
    EXPECT_EQ(levels, 256);

    // 257 is the first depth refused. At 100000 the same single message must appear, not one per
    // level, and the levels already read must not remain as a partial tree.
    for (int depth : {257, 100000}) {
        Loaded tooDeep = loadCapturing(nested(depth));
        EXPECT_EQ(tooDeep.result, 0);
        EXPECT_EQ(tooDeep.document->getRoot(), nullptr) << depth;
        EXPECT_EQ(tooDeep.messages, "XMLReader: Error at line 1, Elements nested deeper than 256 levels\n");
    }
}

TEST(XMLReader, LongNamesAndTextsAreKeptOrCut)
{
    const std::string longName(100, 'n');
    // 70000 exceeds what a string holds but not what a token may hold, so the text passes the
    // tokenizer whole and is cut only when it is stored.
    const std::string hugeText(70000, 't');
    Loaded loaded = loadCapturing("<" + longName + " " + longName + "=\"" + hugeText + "\">" + hugeText +
                                  "</" + longName + ">");
    const XMLNode* root = loaded.document->getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(root->getName().getData()), longName);
    ASSERT_NE(root->findAttribute(longName.c_str()), nullptr);
    // Strings hold at most 65535 characters; longer texts are cut.
    EXPECT_EQ(root->findAttribute(longName.c_str())->getValue()->getLength(), 65535);
    EXPECT_EQ(root->getText().getLength(), 65535);

    // A token beyond the tokenizer's limit fails the read.
    const std::string beyond(kz::XMLTokenizer::kMaxTokenLength + 1, 'b');
    // The tokenizer reports an overlong token on standard error; the capture merely keeps that out
    // of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(xmltest::load("<a>" + beyond + "</a>")->getRoot(), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(XMLReader, InvalidStreamsGiveCode4)
{
    kz::MemoryStream noBuffer(0, false, 0);
    ASSERT_FALSE(noBuffer.isValid());
    XMLDocument document;
    EXPECT_EQ(document.load(&noBuffer), 4);
    EXPECT_EQ(document.load(nullptr), 4);
    kz::XMLReader reader;
    // The stream is good here, so the null first argument alone causes the 4. The temporary stream
    // lives until the end of the full expression, which covers the whole read.
    EXPECT_EQ(reader.read(nullptr, xmltest::streamOf("<a/>").get()), 4);

    kz::XMLParser parser;
    EXPECT_EQ(parser.parse(&noBuffer), nullptr);
    EXPECT_EQ(parser.getError(), 4);
    // getError clears the code as it returns it, so the second call gives 0 and a caller must keep
    // the first result.
    EXPECT_EQ(parser.getError(), 0);
    // An empty but valid stream is no error: the document simply has no root.
    std::unique_ptr<XMLDocument> empty(parser.parse(xmltest::streamOf("").get()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getRoot(), nullptr);
    EXPECT_EQ(parser.getError(), 0);
}

TEST(XMLReader, LoadReplacesThePreviousContent)
{
    XMLDocument document;
    EXPECT_EQ(document.load(xmltest::streamOf("<first><x/></first>").get()), 0);
    EXPECT_EQ(document.load(xmltest::streamOf("<second/>").get()), 0);
    EXPECT_EQ(describe(document.getRoot()), "second");
    // A load that finds nothing usable also drops the earlier content: the root "second" is gone
    // although the code is 0.
    EXPECT_EQ(document.load(xmltest::streamOf("<broken").get()), 0);
    EXPECT_EQ(document.getRoot(), nullptr);
}

} // namespace

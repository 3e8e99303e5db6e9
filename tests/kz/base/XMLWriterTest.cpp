/*
 * Builds trees by hand, saves them to memory streams and compares the bytes exactly, then loads
 * saved text again to show that nothing is lost. The layout tests fix the output for each mix of
 * declaration and indentation, the stylesheet form and the closing NUL. The escaping tests depend
 * on how the tokenizer reads: what it would drop, split or decode has to be written as an entity.
 * Trees are put together with addNode and given to a document through adoptRoot before saving.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"

#include "XMLTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kz::XMLAttribute;
using kz::XMLDocument;
using kz::XMLNode;

using namespace std::string_literals;

// Returns the new child and not the parent, so calls can be nested: addNode(addNode(root, "e"),
// "f", "ft") puts f inside e. Without a text the node stays empty and is written in the short
// form, as in <b/>.
XMLNode* addNode(XMLNode* parent, const char* name, const char* text = nullptr)
{
    XMLNode* node = new XMLNode(name);
    if (text != nullptr)
        node->setText(text);
    parent->addChild(node);
    return node;
}

// r[k=v](rt){ c(ct); d[z=9]; e{ f(ft) } }
void buildSample(XMLDocument& document)
{
    XMLNode* root = new XMLNode("r");
    root->addAttribute(new XMLAttribute("k", "v"));
    root->setText("rt");
    addNode(root, "c", "ct");
    addNode(root, "d")->addAttribute(new XMLAttribute("z", "9"));
    addNode(addNode(root, "e"), "f", "ft");
    document.adoptRoot(root);
}

TEST(XMLWriter, DocumentWithDeclarationAndIndentation)
{
    XMLDocument document;
    XMLNode* root = new XMLNode("a");
    root->addAttribute(new XMLAttribute("x", "1"));
    addNode(root, "b");
    document.adoptRoot(root);
    EXPECT_EQ(xmltest::save(document, true, true),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<a x=\"1\">\n\t<b/>\n</a>\n\0"s);
}

TEST(XMLWriter, ExactBytesForEveryLayout)
{
    XMLDocument document;
    buildSample(document);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Text beside children gets a line of its own, as rt does, while the text of an element
    // without children stays between its tags.
    const std::string indented = "<r k=\"v\">\n"
                                 "\trt\n"
                                 "\t<c>ct</c>\n"
                                 "\t<d z=\"9\"/>\n"
                                 "\t<e>\n"
                                 "\t\t<f>ft</f>\n"
                                 "\t</e>\n"
                                 "</r>\n";
    const std::string flat = "<r k=\"v\">rt<c>ct</c><d z=\"9\"/><e><f>ft</f></e></r>";
    EXPECT_EQ(xmltest::save(document, true, true), declaration + "\n" + indented + "\0"s);
    EXPECT_EQ(xmltest::save(document, false, true), indented + "\0"s);
    EXPECT_EQ(xmltest::save(document, true, false), declaration + flat + "\0"s);
    EXPECT_EQ(xmltest::save(document, false, false), flat + "\0"s);

    kz::MemoryStream out;
    kz::XMLParser parser;
    // The parser has no layout options and gives the same bytes as a save with declaration and
    // indentation. A null document gives code 1, unlike the 4 for an invalid stream.
    EXPECT_EQ(parser.saveDocument(&document, &out), 0);
    EXPECT_EQ(xmltest::bytesOf(out), declaration + "\n" + indented + "\0"s);
    EXPECT_EQ(parser.saveDocument(nullptr, &out), 1);

    document.setVersion("1.1");
    document.setEncoding("ISO-8859-1");
    kz::MemoryStream styled;
    EXPECT_EQ(document.saveWithStylesheet(&styled, "style.xsl"), 0);
    // This form has no blank line before the root and no NUL at the end, unlike an ordinary save.
    EXPECT_EQ(xmltest::bytesOf(styled), "<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?>\n"
                                        "<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\n" +
                                            indented);
}

TEST(XMLWriter, StreamFlagsAreRestoredAndOneNulEndsTheDocument)
{
    XMLDocument document;
    document.adoptRoot(new XMLNode("only"));
    // The bytes must be the same for every flag combination, and the stream must come back with
    // the flags it was created with.
    for (unsigned flags : {0u, kz::BaseStream::FLAG_BINARY,
                           kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_BYTE_SWAP}) {
        kz::MemoryStream out(flags);
        EXPECT_EQ(document.save(&out, false, false), 0);
        EXPECT_EQ(out.getFlags(), flags);
        EXPECT_EQ(xmltest::bytesOf(out), "<only/>\0"s);
    }
    kz::MemoryStream invalid(0, false, 0);
    EXPECT_EQ(document.save(&invalid, true, true), 4);
}

TEST(XMLWriter, SpecialCharactersAreWrittenAsEntities)
{
    XMLDocument document;
    // The same character is treated differently by place. A space becomes &#32; in a name and at
    // the start of a text, but stays plain in a value and later in a text. "=" is escaped in a
    // text, where it would end the token, but not in a value. A backslash is escaped only before
    // an n, since the reader turns that pair into a line feed.
    XMLNode* root = new XMLNode("my name");
    root->addAttribute(new XMLAttribute("k", "q\"l\nt\tc\rs <>&=\\n\\x"));
    root->setText(" x<y>=z\"&\\n\\ end ");
    document.adoptRoot(root);
    EXPECT_EQ(xmltest::save(document, false, false),
              "<my&#32;name k=\"q&quot;l&#10;t&#9;c&#13;s &lt;&gt;&amp;=&#92;n\\x\">"
              "&#32;x&lt;y&gt;&#61;z&quot;&amp;&#92;n\\ end </my&#32;name>\0"s);

    kz::MemoryStream styled;
    document.saveWithStylesheet(&styled, "a\"b.xsl");
    EXPECT_NE(xmltest::bytesOf(styled).find("href=\"a&quot;b.xsl\"?>"), std::string::npos);
}

TEST(XMLWriter, EveryTextSurvivesASaveAndALoad)
{
    // The entries look like markup, entities or escapes and must come back as plain characters:
    // "&amp;" has to stay five characters long. The literal with the two-byte letters is split
    // before "de" because a hex escape takes in all hex digits that follow, and d and e are such
    // digits.
    const std::string texts[] = {
        "He said \"hi\"",
        "\"",
        "line1\nline2",
        "\r\n\t",
        "<tag attr=\"v\"/>",
        "a=b=c",
        "=",
        "&amp; &lt; &#10; & &",
        "&#92;n",
        "\\n \\ \\\\n\\",
        "  leading and trailing  ",
        " ",
        "?> /> <!-- --> <? </ >",
        "tab\tinside",
        "\xc3\xbcnic\xc3\xb6" "de",
        "plain",
        "/x",
        "!-- c",
        "?q",
    };
    for (const std::string& text : texts) {
        for (bool indent : {false, true}) {
            XMLDocument document;
            XMLNode* root = new XMLNode("root");
            root->addAttribute(new XMLAttribute("value", text.c_str()));
            // Text beside children picks up the indentation, so the root has text only unindented.
            if (!indent)
                root->setText(text.c_str());
            // Together with the root's attribute, each text is tried as element name, element
            // text, attribute name and attribute value, which follow different escaping rules.
            XMLNode* named = addNode(root, text.c_str(), text.c_str());
            named->addAttribute(new XMLAttribute(text.c_str(), "x"));
            document.adoptRoot(root);

            const std::string saved = xmltest::save(document, true, indent);
            // The reader reports its problems on standard output, so an empty capture shows that
            // the saved form was read without complaint.
            testing::internal::CaptureStdout();
            auto loaded = xmltest::load(saved);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
            const XMLNode* back = loaded->getRoot();
            ASSERT_NE(back, nullptr) << saved;
            // The count has to be asserted first, as the next check follows the head of the list
            // without testing it for null.
            ASSERT_EQ(back->getAttributeCount(), 1) << saved;
            EXPECT_EQ(back->getAttributeList().getHead()->m_value.m_object->getValue()->getData(), text)
                << saved;
            if (!indent) {
                EXPECT_EQ(back->getText().getData(), text) << saved;
            }
            ASSERT_EQ(back->getChildCount(), 1) << saved;
            const XMLNode* child = back->getChildList().getHead()->m_value.m_object;
            EXPECT_EQ(child->getName().getData(), text) << saved;
            EXPECT_EQ(child->getText().getData(), text) << saved;
            ASSERT_EQ(child->getAttributeCount(), 1) << saved;
            EXPECT_EQ(child->getAttributeList().getHead()->m_value.m_object->getName()->getData(), text)
                << saved;
        }
    }
}

TEST(XMLWriter, WithoutIndentationNoLineFeedOrTabAppears)
{
    XMLDocument document;
    buildSample(document);
    // No name, value or text of the sample contains a line feed or tab, so one found here could
    // only come from the layout.
    const std::string saved = xmltest::save(document, false, false);
    EXPECT_EQ(saved.find('\n'), std::string::npos);
    EXPECT_EQ(saved.find('\t'), std::string::npos);
}

TEST(XMLWriter, DeepTreesWriteAndReadBackTheSame)
{
    XMLDocument document;
    XMLNode* node = new XMLNode("level");
    document.adoptRoot(node);
    // The root and 255 further nodes make 256 levels, the deepest tree the reader accepts; one
    // more would leave the loaded document without a root.
    for (int i = 1; i < 256; ++i) {
        node = addNode(node, "level");
        node->addAttribute(new XMLAttribute("i", std::to_string(i).c_str()));
    }
    const std::string saved = xmltest::save(document, true, true);
    auto loaded = xmltest::load(saved);
    ASSERT_NE(loaded->getRoot(), nullptr);
    // Saving the loaded tree again compares names, attributes and nesting in one step. The levels
    // have no text, so indentation taken for text would change the bytes.
    EXPECT_EQ(xmltest::save(*loaded, true, true), saved);
}

} // namespace

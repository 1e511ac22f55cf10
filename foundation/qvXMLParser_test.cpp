#include "foundation/qvXMLParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

qvString Text(qvXMLElement* e) { return e ? e->GetText() : qvString(u"<null>"); }

TEST(qvXMLParser, ReadsTheTreeAsTheSystemNeedsIt) {
    struct Case {
        const char16_t* xml;
        const char16_t* find;
        const char16_t* wantName;
        const char16_t* wantText;
    };
    const Case cases[] = {
        // Only the first top-level element is read; what follows it is not an error.
        {u"<a>1</a><b>2</b>", u"a", u"a", u"1"},
        {u"<a>1</a>junk <b>", u"A", u"a", u"1"},
        // The namespace prefix, up to the first ":", goes.
        {u"<x:a xmlns:x=\"urn:x\">1</x:a>", u"a", u"a", u"1"},
        {u"<r><p:q:r>2</p:q:r></r>", u"q:r", u"q:r", u"2"},
        // Names compare without regard to ASCII case.
        {u"<Server><ServerId>7</ServerId></Server>", u"SERVERID", u"ServerId", u"7"},
        // Text between children is joined into the parent's text.
        {u"<a>x<b>y</b>z</a>", u"a", u"a", u"xz"},
        {u"<a>x<b>y</b>z</a>", u"b", u"b", u"y"},
        // Depth first: the k inside a comes before the later k beside it.
        {u"<r><a><k>1</k></a><k>2</k></r>", u"k", u"k", u"1"},
        // Entities and character references are resolved; percent-encoded values stay encoded.
        {u"<a>&lt;&amp;&#65;%20</a>", u"a", u"a", u"<&A%20"},
        // Character data is taken byte by byte from the tokenizer's UTF-8.
        {u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9</a>", u"a", u"a", u"\u00c3\u00a9"},
    };
    for (const auto& c : cases) {
        qvXMLParser parser;
        EXPECT_EQ(parser.Parse(c.xml), 0u) << qvString(c.xml).size();
        qvXMLElement* e = parser.FindElement(c.find);
        ASSERT_NE(e, nullptr) << std::u16string_view(c.find).size();
        EXPECT_EQ(e->GetName(), c.wantName);
        EXPECT_EQ(e->GetText(), c.wantText);
    }
}

TEST(qvXMLParser, JunkAfterTheDocumentElementLeavesOnlyTheFirstElement) {
    qvXMLParser parser;
    EXPECT_EQ(parser.Parse(u"<a>1</a><b>2</b>"), 0u);
    EXPECT_EQ(parser.GetDocumentElement().GetChildCount(), 1u);
    EXPECT_EQ(parser.FindElement(u"b"), nullptr);
}

TEST(qvXMLParser, MalformedTextSetsErrorWithTheTokenizersNumberAndText) {
    struct Case {
        const char16_t* xml;
        std::int32_t sub;
        const char16_t* subText;
        std::size_t elementsKept;
    };
    const Case cases[] = {
        {u"", 3, u"no element found", 0},
        {u"<a><b>1</b><c>", 3, u"no element found", 3},
        {u"<a><b></a>", 7, u"mismatched tag", 2},
        {u"<a>\u00e9</a>", 4, u"not well-formed (invalid token)", 1},  // byte E9 is not UTF-8
        {u"<a>&nbsp;</a>", 11, u"undefined entity", 1},
        {u"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 35,
         u"parsing aborted: document type declarations are not accepted", 0},
    };
    for (const auto& c : cases) {
        qvXMLParser parser;
        EXPECT_EQ(parser.Parse(c.xml), QVERR_XML_PARSE) << std::u16string_view(c.xml).size();
        EXPECT_EQ(parser.QVGetLastError(), QVERR_XML_PARSE);
        EXPECT_EQ(parser.QVGetLastSubError(), c.sub);
        EXPECT_EQ(parser.QVGetLastSubErrorStr(), c.subText);
        // The part of the tree built before the error stays, and lookups work on it.
        std::vector<qvXMLElement*> all;
        for (const char16_t* name : {u"a", u"b", u"c"})
            if (qvXMLElement* e = parser.FindElement(name)) all.push_back(e);
        EXPECT_EQ(all.size(), c.elementsKept) << std::u16string_view(c.xml).size();
    }
}

TEST(qvXMLParser, HostileDocumentsFailCleanly) {
    std::u16string laughs = u"<!DOCTYPE l [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += u"<!ENTITY l" + WidenAscii(std::to_string(i)) + u" \"";
        for (int j = 0; j < 10; ++j) laughs += u"&l" + WidenAscii(std::to_string(i - 1)) + u";";
        laughs += u"\">";
    }
    laughs += u"]><l>&l9;</l>";
    const qvString hugeAttribute = u"<a v=\"" + qvString(std::size_t{4} << 20, u'x') + u"\">1</a>";
    for (const qvString& xml : {laughs, hugeAttribute}) {
        qvXMLParser parser;
        EXPECT_EQ(parser.Parse(xml), QVERR_XML_PARSE);
        EXPECT_EQ(parser.QVGetLastSubError(), 35);
        EXPECT_EQ(parser.FindElement(u"l"), nullptr);
        EXPECT_EQ(parser.FindElement(u"a"), nullptr);
    }
}

TEST(qvXMLParser, AttributesAreKeptInPairsInDocumentOrder) {
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(u"<a x=\"1\" y=\"\" z=\"&amp;\"/>"), 0u);
    const std::vector<qvString> want = {u"x", u"1", u"y", u"", u"z", u"&"};
    EXPECT_EQ(parser.FindElement(u"a")->GetAttributes(), want);
}

TEST(qvXMLParser, ParentsAndChildren) {
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(u"<r><a/><b>2</b></r>"), 0u);
    qvXMLElement& doc = parser.GetDocumentElement();
    EXPECT_EQ(doc.GetName(), u"");
    qvXMLElement* r = doc.GetChild(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetParent(), &doc);
    EXPECT_EQ(doc.GetParent(), nullptr);
    EXPECT_EQ(r->GetChild(1)->GetParent(), r);
    EXPECT_EQ(r->GetChild(2), nullptr);
    std::vector<qvString> names = {u"first"};
    r->GetChildNames(names);
    EXPECT_EQ(names, (std::vector<qvString>{u"first", u"a", u"b"}));
}

TEST(qvXMLParser, FindElementStaysInsideTheSubtreeAndStartsWithItself) {
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(u"<r><a/><b><k>in b</k></b><k>after</k></r>"), 0u);
    qvXMLElement* a = parser.FindElement(u"a");
    qvXMLElement* b = parser.FindElement(u"B");
    EXPECT_EQ(a->FindElement(u"k"), nullptr);
    EXPECT_EQ(Text(b->FindElement(u"k")), u"in b");
    EXPECT_EQ(b->FindElement(u"b"), b);
    qvXMLElement* after = b->FindNextSibling();
    EXPECT_EQ(after, nullptr);  // the next k is no b
    EXPECT_EQ(parser.FindElement(u"missing"), nullptr);
    EXPECT_EQ(parser.FindElement(u""), &parser.GetDocumentElement());
}

TEST(qvXMLParser, FindNextSiblingWalksSameNamedSiblingsOnly) {
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(u"<r><s>1</s><t/><S>2</S><x><s>nested</s></x><s>3</s></r>"), 0u);
    std::vector<qvString> seen;
    for (qvXMLElement* s = parser.FindElement(u"s"); s; parser.FindNextSibling(&s))
        seen.push_back(s->GetText());
    EXPECT_EQ(seen, (std::vector<qvString>{u"1", u"2", u"3"}));

    qvXMLElement* none = nullptr;
    EXPECT_EQ(parser.FindNextSibling(&none), 0u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(parser.FindElement(u"r")->FindNextSibling(), nullptr);    // alone at the top
    EXPECT_EQ(parser.GetDocumentElement().FindNextSibling(), nullptr);  // no parent
}

TEST(qvXMLParser, NullOutputIsAnInvalidArgument) {
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(u"<a/>"), 0u);
    EXPECT_EQ(parser.FindElement(u"a", nullptr), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(parser.QVGetLastError(), QVERR_INVALID_ARGUMENT);
    qvXMLParser other;
    EXPECT_EQ(other.FindNextSibling(nullptr), QVERR_INVALID_ARGUMENT);
    qvXMLElement* a = parser.FindElement(u"a");
    // Elements keep no error of their own (they are records of the parser's tree): the code is
    // returned.
    EXPECT_EQ(a->FindElement(u"a", nullptr), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(a->FindNextSibling(nullptr), QVERR_INVALID_ARGUMENT);
    qvXMLElement* found = nullptr;
    EXPECT_EQ(a->FindElement(u"A", &found), 0u);
    EXPECT_EQ(found, a);
    qvXMLElement b;
    EXPECT_EQ(b.FindNextSibling(nullptr), QVERR_INVALID_ARGUMENT);
}

TEST(qvXMLParser, MarkupOfChildrenWithoutAttributesAndWithEscapedText) {
    struct Case {
        const char16_t* xml;
        const char16_t* element;
        const char16_t* want;
    };
    const Case cases[] = {
        {u"<r><a>1</a><b>2</b></r>", u"r", u"<r><a>1</a><b>2</b></r>"},
        {u"<r><a>1</a></r>", u"a", u"<a></a>"},  // a leaf gives only its tags
        {u"<r>lost<a k=\"v\">&lt;x&gt;</a><b><c>3</c>also lost</b></r>", u"r",
         u"<r><a>&lt;x&gt;</a><b><c>3</c></b></r>"},
        {u"<ns:r><ns:a>1</ns:a></ns:r>", u"r", u"<r><a>1</a></r>"},
        // Text is written so that a reader gets it back: markup characters, TAB and CR as
        // references; quotes, line feeds and other characters as they are.
        {u"<r><a>x&amp;y &#9;\"'&#13;\n%20</a></r>", u"r", u"<r><a>x&amp;y &#9;\"'&#13;\n%20</a></r>"},
        {u"<r><a>]]&gt;</a></r>", u"r", u"<r><a>]]&gt;</a></r>"},
    };
    for (const auto& c : cases) {
        qvXMLParser parser;
        ASSERT_EQ(parser.Parse(c.xml), 0u);
        qvString out = u"replaced";
        EXPECT_EQ(parser.FindElement(c.element)->GetMarkup(out), c.want);
    }
}

// The markup of an element read again gives the same leaves with the same texts.
TEST(qvXMLParser, MarkupReadsBackToTheSameTexts) {
    // U+00E9 as its UTF-8 bytes, one character each (as a reply's text arrives).
    const qvString xml = u"<r><a>&lt;&amp;&gt;</a><b><c>&#9;tab&#13;cr&#10;lf</c><d/></b><e>\u00c3\u00a9</e></r>";
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(xml), 0u);
    qvString markup;
    parser.FindElement(u"r")->GetMarkup(markup);
    qvXMLParser again;
    ASSERT_EQ(again.Parse(markup), 0u);
    for (const char16_t* name : {u"a", u"c", u"d", u"e"}) {
        ASSERT_NE(again.FindElement(name), nullptr);
        EXPECT_EQ(again.FindElement(name)->GetText(), parser.FindElement(name)->GetText());
    }
    EXPECT_EQ(again.FindElement(u"c")->GetText(), u"\ttab\rcr\nlf");
}

TEST(qvXMLParser, ParsingAgainReplacesTheTree) {
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(u"<a><b>1</b></a>"), 0u);
    ASSERT_EQ(parser.Parse(u"<c><d>2</d></c>"), 0u);
    EXPECT_EQ(parser.FindElement(u"b"), nullptr);
    EXPECT_EQ(Text(parser.FindElement(u"d")), u"2");
    EXPECT_EQ(parser.GetDocumentElement().GetChildCount(), 1u);
}

TEST(qvXMLParser, NestingOneHundredThousandDeepNeedsNoStack) {
    constexpr int kDepth = 100000;
    qvString xml;
    for (int i = 0; i < kDepth; ++i) xml += u"<a>";
    xml += u"<leaf>x</leaf>";
    for (int i = 0; i < kDepth; ++i) xml += u"</a>";
    {
        qvXMLParser parser;
        ASSERT_EQ(parser.Parse(xml), 0u);
        qvXMLElement* leaf = parser.FindElement(u"LEAF");
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->GetText(), u"x");
        EXPECT_EQ(parser.FindElement(u"a")->FindElement(u"leaf"), leaf);
        qvString markup;
        parser.FindElement(u"a")->GetMarkup(markup);
        EXPECT_EQ(markup.size(), 7u * kDepth + 14u);
        EXPECT_NE(markup.find(u"<a><leaf>x</leaf></a></a>"), qvString::npos);
        EXPECT_TRUE(markup.starts_with(u"<a><a>") && markup.ends_with(u"</a></a>"));
        int depth = 0;
        for (qvXMLElement* e = leaf; e->GetParent(); e = e->GetParent()) ++depth;
        EXPECT_EQ(depth, kDepth + 1);
    }  // the parser and its tree are deleted here

    // A tree left open by an error is deleted the same way.
    qvXMLParser unclosed;
    EXPECT_EQ(unclosed.Parse(xml.substr(0, xml.size() / 2)), QVERR_XML_PARSE);
    EXPECT_NE(unclosed.FindElement(u"leaf"), nullptr);
}

// Text that children interrupt is joined in document order, however it was split; each child
// keeps its own text.
TEST(qvXMLParser, InterruptedTextIsJoined) {
    qvString xml = u"<r>";
    qvString want;
    constexpr int kChildren = 2000;
    for (int i = 0; i < kChildren; ++i) {
        const qvString n = WidenAscii(std::to_string(i));
        xml += u"t" + n + u"&amp;<b>u" + n + u"</b>";
        want += u"t" + n + u"&";
    }
    xml += u"<c>only</c>end</r>";
    want += u"end";
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(xml), 0u);
    qvXMLElement* r = parser.FindElement(u"r");
    EXPECT_EQ(r->GetText(), want);
    ASSERT_EQ(r->GetChildCount(), std::size_t{kChildren} + 1);
    EXPECT_EQ(r->GetChild(0)->GetText(), u"u0");
    EXPECT_EQ(r->GetChild(kChildren - 1)->GetText(), u"u1999");
    EXPECT_EQ(r->GetChild(kChildren)->GetText(), u"only");
    // Walking the run of b siblings visits each one once, in order.
    int seen = 0;
    for (qvXMLElement* b = parser.FindElement(u"b"); b != nullptr; b = b->FindNextSibling()) {
        qvString text = u"u";
        text += WidenAscii(std::to_string(seen));
        EXPECT_EQ(b->GetText(), text);
        ++seen;
    }
    EXPECT_EQ(seen, kChildren);
    // Text between the elements at the top is no one's.
    EXPECT_EQ(parser.GetDocumentElement().GetText(), u"");
}

// A large text is converted and read in pieces: the result is the same as reading it whole,
// also where a piece ends inside a character that takes two UTF-16 units.
TEST(qvXMLParser, LargeTextsReadInPiecesAsAWhole) {
    qvString content;
    while (content.size() < (std::size_t{5} << 19)) content += u"\U0001F600";  // pairs across every boundary
    content += u"x";
    const qvString xml = u"<a>" + content + u"</a>";
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(xml), 0u);
    const std::string bytes = WideToAnsi(content);
    EXPECT_EQ(parser.FindElement(u"a")->GetTextBytes(), bytes);
    EXPECT_EQ(parser.FindElement(u"a")->GetText().size(), bytes.size());
}

// Elements are records of the parser's tree: an element that no parser made is empty, and a
// parser's elements live until it reads again.
TEST(qvXMLParser, ElementsWithoutAParser) {
    qvXMLElement alone;
    EXPECT_EQ(alone.GetName(), u"");
    EXPECT_EQ(alone.GetText(), u"");
    EXPECT_TRUE(alone.GetAttributes().empty());
    EXPECT_EQ(alone.GetChildCount(), 0u);
    EXPECT_EQ(alone.GetChild(0), nullptr);
    EXPECT_EQ(alone.GetParent(), nullptr);
    EXPECT_EQ(alone.FindElement(u"x"), nullptr);
    EXPECT_EQ(alone.FindElement(u""), &alone);
    qvString markup = u"old";
    EXPECT_EQ(alone.GetMarkup(markup), u"<></>");
}

// The index against a plain depth-first walk: random trees, names in random case, a lookup of
// every name from every element.
qvXMLElement* WalkFind(qvXMLElement* start, qvStringView name) {
    std::vector<qvXMLElement*> todo = {start};
    while (!todo.empty()) {
        qvXMLElement* e = todo.back();
        todo.pop_back();
        if (EqualsNoCase(e->GetName(), name)) return e;
        for (std::size_t i = e->GetChildCount(); i-- > 0;) todo.push_back(e->GetChild(i));
    }
    return nullptr;
}

TEST(qvXMLParser, IndexedLookupsMatchADepthFirstWalk) {
    const std::vector<qvString> names = {u"a", u"B", u"ab", u"Port", u"PORT", u"x"};
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        qvString xml = u"<root>";
        std::vector<qvString> open;
        for (int step = 0; step < 300; ++step) {
            if (!open.empty() && random() % 3 == 0) {
                xml += u"</" + open.back() + u">";
                open.pop_back();
            } else {
                const qvString& n = names[random() % names.size()];
                xml += u"<" + n + u">";
                open.push_back(n);
            }
        }
        while (!open.empty()) {
            xml += u"</" + open.back() + u">";
            open.pop_back();
        }
        xml += u"</root>";
        qvXMLParser parser;
        ASSERT_EQ(parser.Parse(xml), 0u);
        std::vector<qvXMLElement*> all = {&parser.GetDocumentElement()};
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t c = 0; c < all[i]->GetChildCount(); ++c) all.push_back(all[i]->GetChild(c));
        for (qvXMLElement* from : all)
            for (const char16_t* n : {u"a", u"b", u"AB", u"port", u"x", u"root", u"none"})
                ASSERT_EQ(from->FindElement(n), WalkFind(from, n));
    }
}

}  // namespace
}  // namespace qvx

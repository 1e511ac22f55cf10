/*
 * Tests the expat-backed XML tokenizer through a Recorder receiver that turns every event into one
 * text line, so each test compares whole event sequences. Besides errors, limits and the
 * amplification guard, it checks that feeding a document in pieces matches a one-shot run and that
 * receiver exceptions end the parse inside the tokenizer.
 */
#include "platform/XmlTokenizer.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvx::platform {
namespace {

// Writes every event as one line, so a test compares the whole sequence at once.
class Recorder final : public XmlReceiver {
public:
    // Writes the tag name, then each attribute name and value separated by spaces, so id="1" e=""
    // becomes "<x:a id 1 e >". The depth and maxDepth counters track nesting for the deep-nesting
    // test.
    void OnStartElement(std::string_view name, std::span<const char* const> attributes) override {
        std::string line = "<";
        line += name;
        for (const char* a : attributes) {
            line += ' ';
            line += a;
        }
        line += '>';
        events.push_back(line);
        ++depth;
        maxDepth = std::max(maxDepth, depth);
    }
    void OnEndElement() override {
        events.push_back("/");
        --depth;
    }
    // Expat may split one run of text over several calls, for example around an entity reference.
    // Text that directly follows a text line is therefore appended to it, so "t&amp;" records as
    // one "text:t&" line.
    void OnCharacterData(std::string_view data) override {
        if (!events.empty() && events.back().starts_with("text:"))
            events.back() += data;
        else
            events.push_back("text:" + std::string(data));
    }

    std::vector<std::string> events;
    int depth = 0;
    int maxDepth = 0;
};

TEST(XmlTokenizer, ReportsEventsInDocumentOrder) {
    Recorder r;
    // The prefix in x:a is kept in the name, and &amp; and &#65; arrive replaced as & and A.
    const auto result = TokenizeXml(R"(<x:a id="1" e="">t&amp;<b/>u&#65;</x:a>)", r);
    EXPECT_EQ(result.code, kXmlErrorNone);
    EXPECT_EQ(result.text, "");
    const std::vector<std::string> want = {"<x:a id 1 e >", "text:t&", "<b>", "/", "text:uA", "/"};
    EXPECT_EQ(r.events, want);
}

TEST(XmlTokenizer, ReportsExpatErrorNumberAndText) {
    struct Case {
        const char* xml;
        int code;
        const char* text;
    };
    // Codes without a named constant (7, 11, 18) are checked together with expat's text for them.
    // Both empty input and an unclosed root report no element found.
    const Case cases[] = {
        {"", kXmlErrorNoElements, "no element found"},
        {"<a>", kXmlErrorNoElements, "no element found"},
        {"<a>1</a><b>2</b>", kXmlErrorJunkAfterDocElement, "junk after document element"},
        {"<a></b>", 7, "mismatched tag"},
        {"<a>&lol;</a>", 11, "undefined entity"},
        {"<a>\xFF</a>", kXmlErrorInvalidToken, "not well-formed (invalid token)"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>", 18, "unknown encoding"},
    };
    for (const auto& c : cases) {
        Recorder r;
        const auto result = TokenizeXml(c.xml, r);
        EXPECT_EQ(result.code, c.code) << c.xml;
        EXPECT_EQ(result.text, c.text) << c.xml;
    }
}

TEST(XmlTokenizer, DeclaredLatin1IsHandedOverAsUtf8) {
    Recorder r;
    EXPECT_EQ(TokenizeXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", r).code, 0);
    // Entry 0 is the start tag; the Latin-1 byte E9 must arrive as the UTF-8 pair C3 A9.
    EXPECT_EQ(r.events.at(1), "text:\xC3\xA9");
}

TEST(XmlTokenizer, RefusesDocumentTypeDeclarations) {
    Recorder r;
    const auto result = TokenizeXml(R"(<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>)", r);
    EXPECT_EQ(result.code, kXmlErrorAborted);
    EXPECT_EQ(result.text, "parsing aborted: document type declarations are not accepted");
    // The refusal comes before the root's start tag, so no event is delivered.
    EXPECT_TRUE(r.events.empty());
}

std::string BillionLaughs() {
    // Each entity from lol1 to lol9 holds ten references to the one before, so every level
    // multiplies the expanded text by ten.
    std::string doc = "<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doc += "&lol" + std::to_string(i - 1) + ";";
        doc += "\">";
    }
    return doc + "]><lolz>&lol9;</lolz>";
}

TEST(XmlTokenizer, EntityExpansionIsStoppedEvenWhenADoctypeIsLetThrough) {
    Recorder refused;
    EXPECT_EQ(TokenizeXml(BillionLaughs(), refused).code, kXmlErrorAborted);

    XmlLimits limits;
    limits.allowDocumentType = true;
    Recorder r;
    const auto result = TokenizeXml(BillionLaughs(), r, limits);
    EXPECT_EQ(result.code, kXmlErrorAmplificationLimit);
    std::size_t textBytes = 0;
    for (const auto& e : r.events) textBytes += e.size();
    // The recorded text, start tags included, must stay under 4 MiB, four times the default 1 MiB
    // amplificationThreshold at which the guard starts to check.
    EXPECT_LT(textBytes, std::size_t{4} << 20);  // stopped near the threshold, not at 3 GB
}

TEST(XmlTokenizer, StopsAtTheLimits) {
    XmlLimits limits;
    limits.maxAttributeValueBytes = 8;
    limits.maxElements = 3;
    struct Case {
        std::string xml;
        std::string text;
        std::size_t startsDelivered;
    };
    // With limits of 8 bytes and 3 elements, an 8-byte value passes but the 9-byte one stops the
    // parse before b's start tag is delivered. A fourth element stops the parse after three
    // starts, and exactly three elements pass.
    const Case cases[] = {
        {R"(<a v="12345678"><b v="123456789"/></a>)", "parsing aborted: attribute value longer than 8 bytes",
         1},
        {"<a><b/><c/><d/></a>", "parsing aborted: more than 3 elements", 3},
        {"<a><b/><c/></a>", "", 3},
    };
    for (const auto& c : cases) {
        Recorder r;
        const auto result = TokenizeXml(c.xml, r, limits);
        EXPECT_EQ(result.code, c.text.empty() ? kXmlErrorNone : kXmlErrorAborted) << c.xml;
        EXPECT_EQ(result.text, c.text) << c.xml;
        std::size_t starts = 0;
        for (const auto& e : r.events) starts += e.starts_with("<") ? 1u : 0u;
        EXPECT_EQ(starts, c.startsDelivered) << c.xml;
    }
}

TEST(XmlTokenizer, HugeAttributeFailsCleanlyWithTheDefaultLimit) {
    // One byte over the default 1 MiB value limit; the stop comes before the element's start
    // event.
    const std::string doc = "<a v=\"" + std::string(XmlLimits{}.maxAttributeValueBytes + 1, 'x') + "\"/>";
    Recorder r;
    const auto result = TokenizeXml(doc, r);
    EXPECT_EQ(result.code, kXmlErrorAborted);
    EXPECT_TRUE(r.events.empty());
}

TEST(XmlTokenizer, DeepNestingNeedsNoStack) {
    constexpr int kDepth = 100000;
    std::string doc;
    for (int i = 0; i < kDepth; ++i) doc += "<a>";
    for (int i = 0; i < kDepth; ++i) doc += "</a>";
    Recorder r;
    EXPECT_EQ(TokenizeXml(doc, r).code, kXmlErrorNone);
    // Depth 100000 is reached and returns to zero, so every start got its end.
    EXPECT_EQ(r.maxDepth, kDepth);
    EXPECT_EQ(r.depth, 0);
}

TEST(XmlTokenizer, LargeDocumentsAreFedInPieces) {
    const std::string body((std::size_t{1} << 24) + 12345, 'z');  // more than one piece
    Recorder r;
    EXPECT_EQ(TokenizeXml("<a>" + body + "</a>", r).code, kXmlErrorNone);
    ASSERT_EQ(r.events.size(), 3u);
    // The three events are start, text and end. The text line is the body plus its five-character
    // "text:" prefix, so all pieces of the text were merged.
    EXPECT_EQ(r.events[1].size(), body.size() + 5);
}

// A document handed over in pieces of any size gives the events and the outcome of the whole.
TEST(XmlTokenizer, PiecesOfAnySizeGiveTheSameEventsAsTheWhole) {
    const std::string docs[] = {
        R"(<?xml version="1.0"?><x:a id="1">t&amp;<b k="v"/>u&#65;<c>&lt;</c></x:a>)",
        "<a><b>1</b><c>",      // ends too early
        "<a><b></a>",          // mismatched tag
        "<a>1</a><junk/>",     // junk after the document element
    };
    for (const std::string& doc : docs) {
        Recorder whole;
        const XmlTokenizeResult want = TokenizeXml(doc, whole);
        for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
            Recorder r;
            XmlTokenizer tokenizer(r);
            bool going = true;
            // Stops feeding as soon as Feed returns false, and the piece that reaches the end
            // carries last. A 13-byte document in pieces of 7, for example, sends 7 bytes, then 6
            // with last set.
            for (std::size_t at = 0; at < doc.size() && going; at += size) {
                const std::string_view piece = std::string_view(doc).substr(at, size);
                going = tokenizer.Feed(piece, at + size >= doc.size());
            }
            EXPECT_EQ(tokenizer.Result().code, want.code) << doc << " in pieces of " << size;
            EXPECT_EQ(tokenizer.Result().text, want.text) << doc;
            EXPECT_EQ(r.events, whole.events) << doc << " in pieces of " << size;
            // Once the document failed, more pieces change nothing.
            EXPECT_EQ(tokenizer.Feed("<z/>", true), want.code == kXmlErrorNone);
            EXPECT_EQ(r.events, whole.events);
        }
    }
    // The last piece may be empty.
    Recorder r;
    XmlTokenizer tokenizer(r);
    // An empty final piece just ends a document whose bytes all came earlier.
    EXPECT_TRUE(tokenizer.Feed("<a>1</a>", false));
    EXPECT_TRUE(tokenizer.Feed("", true));
    EXPECT_EQ(tokenizer.Result().code, kXmlErrorNone);
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a>", "text:1", "/"}));
}

TEST(XmlTokenizer, ReceiverExceptionsStopTheParseAndStayInside) {
    struct Thrower final : XmlReceiver {
        bool outOfMemory;
        explicit Thrower(bool oom) : outOfMemory(oom) {}
        void OnStartElement(std::string_view, std::span<const char* const>) override {
            if (outOfMemory) throw std::bad_alloc();
            throw std::runtime_error("x");
        }
        // The thrower fails at the first start tag, so any later event would mean the tokenizer
        // went on after the exception.
        void OnEndElement() override { ADD_FAILURE() << "no event after a stop"; }
        void OnCharacterData(std::string_view) override { ADD_FAILURE() << "no event after a stop"; }
    };
    Thrower oom(true), other(false);
    const auto a = TokenizeXml("<a>text</a>", oom);
    // std::bad_alloc maps to kXmlErrorNoMemory with expat's own text; any other exception maps to
    // kXmlErrorAborted.
    EXPECT_EQ(a.code, kXmlErrorNoMemory);
    EXPECT_EQ(a.text, "out of memory");
    EXPECT_EQ(TokenizeXml("<a/>", other).code, kXmlErrorAborted);
}

}  // namespace
}  // namespace qvx::platform

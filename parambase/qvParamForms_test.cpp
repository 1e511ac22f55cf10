/*
 * Tests the XML and registry forms of parameter lists and single parameters, the one-pass decoding
 * of element text against the encoder's full decoding, and variant conversion for automation
 * callers. Registry tests run in a fixture that creates a unique key under the current user and
 * deletes it afterwards. Each case builds fresh objects, so no test relies on another's state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/qvEncoder.h"
#include "foundation/qvRegistry.h"
#include "parambase/qvBaseParamList.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/Variant.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Held in a namespace-scope constant so the call runs during static initialization, before any
// test touches the registry.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using ListPtr = std::unique_ptr<qvBaseParamList, qvReleaser>;
ListPtr NewList() { return ListPtr(new qvBaseParamList); }

TEST(qvBaseParamListXml, WritesEveryParameterUnderTheTag) {
    auto list = NewList();
    list->SetValue(u"Port", u"21");
    list->SetValue(u"Host", u"");
    list->SetValue(u"ServerName", u"Local Administration Server");
    // The space and ampersand must come out escaped, and the empty Host must take the self-closing
    // form.
    list->SetValue(u"Mix", u"a b&c");
    qvString xml;
    ASSERT_EQ(list->GetXML(xml, u"QVBPL"), 0u);
    ASSERT_TRUE(xml.starts_with(u"<QVBPL>"));
    ASSERT_TRUE(xml.ends_with(u"</QVBPL>"));
    for (const char16_t* element : {u"<Port>21</Port>", u"<Host/>",
                                    u"<ServerName>Local%20Administration%20Server</ServerName>",
                                    u"<Mix>a%20b%26c</Mix>"})
        EXPECT_NE(xml.find(element), qvString::npos) << "missing element";
    // Elements follow one another with no separators, and spaces inside values are escaped.
    EXPECT_EQ(xml.find(u' '), qvString::npos) << "no whitespace anywhere";

    qvString viaSlot;
    // The list's slot form uses the tag "QVBPL" and so must equal the text above.
    list->QVGetErrorXML(viaSlot);
    EXPECT_EQ(viaSlot, xml);
}

TEST(qvBaseParamListXml, ReadsKnownNamesIgnoringCaseAndCreatesNothing) {
    struct Case {
        const char16_t* xml;
        const char16_t* port;
        const char16_t* name;
    };
    // In order: the name match ignores case, unknown names are skipped, another root tag is
    // ignored, unparsable text changes nothing yet still returns 0, empty elements give empty
    // values, and a nested root with UTF-8 escapes decodes to "café bar".
    const Case cases[] = {
        {u"<QVBPL><PORT>7</PORT></QVBPL>", u"7", u"x"},
        {u"<QVBPL><Unknown>1</Unknown></QVBPL>", u"21", u"x"},
        {u"<Other><Port>7</Port></Other>", u"21", u"x"},
        {u"<QVBPL><Port>7</Port>", u"21", u"x"},  // does not parse: unchanged
        {u"<QVBPL><Port></Port><Name/></QVBPL>", u"", u""},
        {u"<Reply><qvbpl><Name>caf%C3%A9%20bar</Name></qvbpl></Reply>", u"21", u"caf\u00e9 bar"},
    };
    for (const auto& c : cases) {
        auto list = NewList();
        list->SetValue(u"Port", u"21");
        list->SetValue(u"Name", u"x");
        // Cleared so the check below sees only what reading the XML does.
        list->SetModified(false);
        EXPECT_EQ(list->QVSetErrorXML(c.xml), 0u);
        EXPECT_EQ(list->GetValue(u"Port"), c.port);
        EXPECT_EQ(list->GetValue(u"Name"), c.name);
        EXPECT_EQ(list->GetCount(), 2) << "reading XML creates nothing";
        EXPECT_FALSE(list->IsModified()) << "reading XML does not mark the list";
    }
}

TEST(qvBaseParamListXml, RoundTripsIntoAFreshList) {
    auto list = NewList();
    // Control characters, XML specials, a character outside the Basic Multilingual Plane and an
    // empty value must all survive the trip.
    list->SetValue(u"Text", u"line1\r\nline2\t<&>\"'");
    list->SetValue(u"Unicode", u"\u00e9\u4e2d\U0001F600");
    list->SetValue(u"Empty", u"");
    qvString xml;
    list->GetXML(xml, u"fxTest");

    auto copy = NewList();
    // Every value starts as "old", so each one must be overwritten from the XML, the empty one
    // included.
    for (const char16_t* name : {u"Text", u"Unicode", u"Empty"}) copy->SetValue(name, u"old");
    copy->SetXML(xml, u"fxTest");
    for (const char16_t* name : {u"Text", u"Unicode", u"Empty"}) EXPECT_EQ(copy->GetValue(name), list->GetValue(name));
}

// Element texts decode exactly as the value decoding does, whichever way they take.
TEST(qvBaseParamXml, ElementTextsDecodeAsTheValueDecoding) {
    qvEncoder encoder;
    // The inputs cover both paths: plain text and escapes below 0x80 decode in one pass, while a
    // lone or truncated percent, bad hex, "%%41", "%80", UTF-8 escapes and raw non-ASCII
    // characters go to the encoder.
    for (const char16_t* text : {u"", u"21", u"a%20b%0D%0A", u"%41%7a%7F", u"%", u"x%", u"%4", u"x%4", u"%4g", u"%g4",
                                 u"%%41", u"%80", u"%C3%A9t%C3%A9", u"\u00e9t\u00e9", u"%e4%b8%ad", u"\u4e2d",
                                 u"%E9", u"%00a"}) {
        const qvString expected = encoder.DecodeValue(text);
        EXPECT_EQ(qvDecodeParamText(text), expected) << WideToUTF8(text);
    }
}

TEST(qvBaseParamXml, OneParameterWritesAndReadsItsElement) {
    qvBaseParam* param = new qvBaseParam(u"Port", u"21", std::nullopt);
    // Output starts with "<x>" to show the element is appended, not written over.
    qvString out = u"<x>";
    param->QVGetErrorXML(out);
    EXPECT_EQ(out, u"<x><Port>21</Port>");
    // A lower-case name inside another root: the match ignores case and looks below the root.
    param->QVSetErrorXML(u"<a><port>2121</port></a>");
    EXPECT_EQ(param->GetValue(), u"2121");
    param->Release();
}

class qvBaseParamListRegistry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_registry.CreateKey(qvRegRoot::CurrentUser, m_key)); }
    void TearDown() override {
        qvRegistry parent;
        if (parent.OpenKey(qvRegRoot::CurrentUser, testing::kTestKeyParent))
            parent.DeleteKey(m_key.substr(std::u16string_view(testing::kTestKeyParent).size() + 1));
    }
    // A fresh key per test, so runs do not see one another's values.
    qvString m_key = testing::UniqueTestKey();
    qvRegistry m_registry;
};

TEST_F(qvBaseParamListRegistry, SavesAndLoadsByType) {
    auto list = NewList();
    list->AddUnsigned(u"Port", 21, 0);
    list->AddString(u"Banner", u"Hello", std::nullopt);
    const std::uint8_t bytes[] = {1, 2, 3, 0, 255};
    list->SetBinary(u"Blob", bytes, sizeof bytes);
    // SetType marks Blob binary, so saving decodes its Base64 text and the registry holds the raw
    // bytes.
    list->SetType(u"Blob", QVPARAM_BINARY);
    list->SetValue(u"Banner", u"Changed");
    ASSERT_EQ(list->SaveToRegistry(m_registry), 0u);
    EXPECT_FALSE(list->IsModified());

    std::uint32_t type = 0;
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(m_registry.GetValue(u"Blob", type, raw));
    EXPECT_EQ(type, 3u) << "binary parameters are stored as REG_BINARY";
    EXPECT_EQ(raw, std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));

    auto loaded = NewList();
    loaded->AddUnsigned(u"Port", 0, 0);
    loaded->AddString(u"Banner", u"", std::nullopt);
    loaded->AddString(u"Blob", u"", std::nullopt);
    loaded->SetType(u"Blob", QVPARAM_BINARY);
    loaded->AddString(u"Missing", u"keep", std::nullopt);
    // Changed after it was added, so "keep" afterwards shows that loading restores the default
    // when the registry has no value.
    loaded->SetValue(u"Missing", u"changed");
    ASSERT_EQ(loaded->LoadFromRegistry(m_registry), 0u);
    EXPECT_EQ(loaded->GetValue(u"Port"), u"21");
    EXPECT_EQ(loaded->GetValue(u"Banner"), u"Changed");
    // Binary values compare as Base64 text on both sides.
    EXPECT_EQ(loaded->GetValue(u"Blob"), list->GetValue(u"Blob"));
    EXPECT_EQ(loaded->GetValue(u"Missing"), u"keep") << "a value that cannot be read leaves the default";
    EXPECT_FALSE(loaded->IsModified());
}

TEST_F(qvBaseParamListRegistry, EmptyStoredValues) {
    ASSERT_TRUE(m_registry.SetString(u"Number", u""));
    ASSERT_TRUE(m_registry.SetString(u"Text", u""));
    ASSERT_TRUE(m_registry.SetString(u"Strict", u""));
    auto list = NewList();
    list->AddUnsigned(u"Number", 5, 5);
    list->AddString(u"Text", u"default", std::nullopt);
    list->AddString(u"Strict", u"default", std::nullopt);
    // Only Strict refuses empty values, so the three names take three different paths in the load.
    list->SetAllowEmpty(u"Strict", false);
    const qvString names[] = {u"Number", u"Text", u"Strict"};
    list->LoadFromRegistry(m_registry, names, 3);
    EXPECT_EQ(list->GetValue(u"Number"), u"5") << "an empty number takes its default";
    EXPECT_EQ(list->GetValue(u"Text"), u"") << "an empty text is kept when allowed";
    EXPECT_EQ(list->GetValue(u"Strict"), u"default");
}

TEST_F(qvBaseParamListRegistry, LoadBinary) {
    const std::uint8_t bytes[] = {9, 8, 7};
    ASSERT_TRUE(m_registry.SetBinary(u"Key", bytes, sizeof bytes));
    auto list = NewList();
    std::uint8_t buffer[16];
    ASSERT_EQ(list->LoadBinary(m_registry, u"Key", buffer, sizeof buffer), 0u);
    // The list starts empty; "CQgH" is the Base64 of 9, 8, 7.
    EXPECT_EQ(list->GetValue(u"Key"), u"CQgH");
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

TEST(qvBaseParamListVariant, ValuesForAutomationCallers) {
    auto list = NewList();
    list->AddUnsigned(u"Port", 21, 21);
    list->AddString(u"Name", u"Main", std::nullopt);
    list->AddString(u"Big", u"70000", std::nullopt);
    list->SetValue(u"Blob", u"AAEC");
    list->SetType(u"Blob", QVPARAM_BINARY);

    struct Case {
        const char16_t* name;
        platform::VARTYPE type;
        std::int32_t result;
        platform::VARTYPE vt;
    };
    // Untyped reads give text; Port and Big convert to integer types, 70000 overflows VT_I2,
    // "Main" is no number, a binary value gives VT_EMPTY, and a missing name fails, leaving the
    // initialized variant empty.
    const Case cases[] = {
        {u"Port", 0, platform::kHrOk, platform::VT_BSTR},
        {u"Port", platform::VT_I4, platform::kHrOk, platform::VT_I4},
        {u"Port", platform::VT_BSTR, platform::kHrOk, platform::VT_BSTR},
        {u"Name", platform::VT_I4, platform::kHrTypeMismatch, platform::VT_BSTR},
        {u"Big", platform::VT_I2, platform::kHrOverflow, platform::VT_BSTR},
        {u"Big", platform::VT_UI4, platform::kHrOk, platform::VT_UI4},
        {u"Blob", 0, platform::kHrOk, platform::VT_EMPTY},
        {u"Missing", platform::VT_I4, platform::kHrFail, platform::VT_EMPTY},
    };
    for (const auto& c : cases) {
        platform::VARIANT v;
        platform::VariantInitialize(v);
        EXPECT_EQ(list->GetVariant(c.name, v, c.type), c.result) << WideToUTF8(c.name) << " " << c.type;
        EXPECT_EQ(v.vt, c.vt) << WideToUTF8(c.name) << " " << c.type;
        platform::VariantFree(v);
    }

    platform::VARIANT v;
    platform::VariantInitialize(v);
    // One variant is reused across both calls; the second converts Port to VT_I4 and reads its
    // integer.
    list->GetVariant(u"Name", v, 0);
    EXPECT_EQ(platform::VariantText(v), u"Main");
    list->GetVariant(u"Port", v, platform::VT_I4);
    EXPECT_EQ(v.lVal, 21);
    platform::VariantFree(v);
}

}  // namespace
}  // namespace qvx

/*
 * Checks qvRegistry's documented behaviour against a real registry store: path limits, number
 * parsing, whole-text strings, buffer sizing, missing keys and values, the need for an open key,
 * read-only opens, enumeration, deletion of subtrees and the exact key-tree text. Each test starts
 * from a fresh key that SetUp creates below kTestKeyParent and m_reg keeps open for writing, and
 * TearDown deletes it with everything the test made below it. Tests that need a second open key
 * use their own qvRegistry objects, since opening or creating a key closes the one open before.
 */
#include "foundation/qvRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

using namespace platform;

// Run during static initialization, so the store is chosen before any test's SetUp creates a key.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Each test works below its own key under HKEY_CURRENT_USER, deleted afterwards.
class qvRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = testing::UniqueTestKey();
        // An ASSERT failing here stops the test before its body runs; the status printed is the
        // Windows code of the failed create.
        ASSERT_TRUE(m_reg.CreateKey(qvRegRoot::CurrentUser, m_path)) << m_reg.GetLastStatus();
    }
    void TearDown() override {
        qvRegistry parent;
        ASSERT_TRUE(parent.CreateKey(qvRegRoot::CurrentUser, testing::kTestKeyParent));
        const qvString leaf = m_path.substr(m_path.rfind(u'\\') + 1);
        // DeleteKey removes the test's whole subtree, including keys that a test created with
        // other qvRegistry objects.
        EXPECT_TRUE(parent.DeleteKey(leaf)) << parent.GetLastStatus();
    }
    // Sub(u"") yields m_path followed by a single backslash, which pathOfLength builds on.
    qvString Sub(qvStringView name) const { return m_path + u"\\" + qvString(name); }

    qvString m_path;
    qvRegistry m_reg;
};

TEST_F(qvRegistryTest, OpenKeyRefusesPathsLongerThan259Characters) {
    // Both keys exist, so only the length decides. Components stay below 255 characters.
    auto pathOfLength = [&](std::size_t total) {
        qvString path = Sub(u"");
        path += qvString(200, u'a') + u"\\";
        // The last component fills the path up to `total`; with m_path of length L, it holds total
        // - L - 202 'b' characters, the 202 being both backslashes and the 200 'a's.
        path += qvString(total - path.size(), u'b');
        return path;
    };
    const qvString p259 = pathOfLength(259), p260 = pathOfLength(260);
    ASSERT_EQ(p259.size(), 259u);
    ASSERT_EQ(p260.size(), 260u);
    qvRegistry creator;
    ASSERT_TRUE(creator.CreateKey(qvRegRoot::CurrentUser, p259));
    ASSERT_TRUE(creator.CreateKey(qvRegRoot::CurrentUser, p260));

    qvRegistry reg;
    EXPECT_TRUE(reg.OpenKey(qvRegRoot::CurrentUser, p259));
    EXPECT_EQ(reg.GetLastStatus(), 0u);
    // The 260-character key exists, so ERROR_INVALID_PARAMETER here can only come from the length
    // check, and not from a lookup.
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::CurrentUser, p260));
    EXPECT_EQ(reg.GetLastStatus(), kRegInvalidParameter);
    EXPECT_FALSE(reg.IsOpen());  // the earlier key was closed first
}

TEST_F(qvRegistryTest, NumbersAsTextAndAsDword) {
    ASSERT_TRUE(m_reg.SetNumber(u"Max", 4294967295u));
    qvString text;
    ASSERT_TRUE(m_reg.GetString(u"Max", text));
    EXPECT_EQ(text, u"4294967295");
    std::uint32_t type = 0;
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(m_reg.GetValue(u"Max", type, raw));
    EXPECT_EQ(type, kRegSz);
    // 4294967295 is the largest uint32_t, so this is the longest text SetNumber can write; each
    // UTF-16 unit takes two bytes.
    EXPECT_EQ(raw.size(), 22u);  // ten characters and the terminator

    struct Case {
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::uint32_t want;
    };
    // Builds the little-endian UTF-16 bytes of an ASCII string plus a two-byte terminator;
    // sz("42") is {'4',0,'2',0,0,0}.
    auto sz = [](const char* s) {
        std::vector<std::uint8_t> b;
        for (; *s; ++s) b.insert(b.end(), {static_cast<std::uint8_t>(*s), 0});
        b.insert(b.end(), {0, 0});
        return b;
    };
    // A sentinel, so each case can tell whether GetNumber wrote `value` or left it alone.
    const std::uint32_t kUnchanged = 0x5A5A5A5A;
    // The rows show that leading spaces are skipped, that parsing stops at the first non-digit,
    // that a too-large number saturates at 4294967295, that empty text gives 0, and that REG_DWORD
    // bytes are read little-endian; the 33-digit text takes (33 + 1) * 2 = 68 bytes, over the
    // 63-byte limit.
    const Case cases[] = {
        {kRegSz, sz("4294967295"), true, 4294967295u},
        {kRegSz, sz("  42abc"), true, 42},
        {kRegSz, sz("99999999999"), true, 4294967295u},
        {kRegSz, sz(""), true, 0},
        {kRegSz, {'7', 0}, true, 7},  // stored without a terminator
        {kRegDword, {0x78, 0x56, 0x34, 0x12}, true, 0x12345678},
        {kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, true, 4294967295u},
        {kRegBinary, {1, 2, 3, 4}, true, kUnchanged},
        {kRegSz, sz("123456789012345678901234567890123"), false, kUnchanged},  // 68 bytes > 63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.type << ", " << c.bytes.size() << " bytes");
        // Every case writes the same name "N", so each one replaces the previous case's type and
        // bytes.
        ASSERT_TRUE(m_reg.SetValue(u"N", c.type, c.bytes.data(), c.bytes.size()));
        std::uint32_t value = kUnchanged;
        EXPECT_EQ(m_reg.GetNumber(u"N", value), c.ok);
        EXPECT_EQ(value, c.want);
        // A REG_BINARY value succeeds with status 0 but leaves the number alone; only the
        // oversized text fails, with ERROR_MORE_DATA.
        EXPECT_EQ(m_reg.GetLastStatus(), c.ok ? 0u : kRegMoreData);
    }
}

TEST_F(qvRegistryTest, StringsRoundTripWholeAndCaseInsensitive) {
    const qvString long10k(10000, u'x');
    // Empty text, non-ASCII letters, a character outside the BMP (stored as a surrogate pair) and
    // 10000 characters all have to come back whole.
    const qvString texts[] = {u"", u"plain", u"Gr\u00fc\u00dfe \u4e2d\u6587 \U0001F600", long10k};
    for (const qvString& t : texts) {
        ASSERT_TRUE(m_reg.SetString(u"Greeting", t));
        // The prefilled text shows that GetString replaces its output rather than appending; for
        // the empty case, "stale" would otherwise survive.
        qvString got = u"stale";
        // The name is looked up in capitals, so value names must match without regard to case.
        ASSERT_TRUE(m_reg.GetString(u"GREETING", got)) << m_reg.GetLastStatus();
        EXPECT_EQ(got, t);
    }
    std::vector<qvString> names;
    ASSERT_TRUE(m_reg.EnumValues(names));
    EXPECT_EQ(names, std::vector<qvString>{u"Greeting"});  // case kept as created

    const std::uint32_t one = 1;
    ASSERT_TRUE(m_reg.SetValue(u"Dword", kRegDword, &one, sizeof one));
    qvString got;
    // A REG_DWORD value is not turned into text: GetString fails and reports the type.
    EXPECT_FALSE(m_reg.GetString(u"Dword", got));
    EXPECT_EQ(m_reg.GetLastStatus(), kRegUnsupportedType);
}

TEST_F(qvRegistryTest, ValueLargerThanTheBufferIsNotCopied) {
    std::vector<std::uint8_t> big(300);
    // The bytes run 0 to 255 and then wrap to 0 to 43, so a copy from the wrong offset would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(m_reg.SetBinary(u"Big", big.data(), big.size()));

    std::array<std::uint8_t, 64> buffer{};
    // Bytes past the 16 offered are checked to stay 0xEE, which shows that the call copied nothing
    // beyond its stated size.
    buffer.fill(0xEE);
    std::uint32_t size = 16;  // the buffer offered is the first 16 bytes only
    std::uint32_t type = 0;
    EXPECT_FALSE(m_reg.GetBinary(u"Big", buffer.data(), size, &type));
    EXPECT_EQ(m_reg.GetLastStatus(), kRegMoreData);
    EXPECT_EQ(size, 300u);
    EXPECT_TRUE(std::all_of(buffer.begin() + 16, buffer.end(), [](auto b) { return b == 0xEE; }));

    std::vector<std::uint8_t> all(300);
    // The failed call set `size` to the 300 bytes needed; it is set here to the size of the new
    // buffer on purpose.
    size = 300;
    ASSERT_TRUE(m_reg.GetBinary(u"Big", all.data(), size, &type));
    EXPECT_EQ(type, kRegBinary);
    EXPECT_EQ(all, big);
}

TEST_F(qvRegistryTest, MissingKeyOrValueFailsWithStatus2AndCreatesNothing) {
    qvRegistry reg;
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::CurrentUser, Sub(u"Missing")));
    EXPECT_EQ(reg.GetLastStatus(), kRegFileNotFound);
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::CurrentUser, Sub(u"Missing")));  // still not there

    qvString text = u"kept";
    std::uint32_t number = 7;
    EXPECT_FALSE(m_reg.GetString(u"Missing", text));
    EXPECT_EQ(m_reg.GetLastStatus(), kRegFileNotFound);
    EXPECT_FALSE(m_reg.GetNumber(u"Missing", number));
    EXPECT_EQ(m_reg.GetLastStatus(), kRegFileNotFound);
    EXPECT_FALSE(m_reg.DeleteValue(u"Missing"));
    EXPECT_EQ(m_reg.GetLastStatus(), kRegFileNotFound);
    EXPECT_FALSE(m_reg.DeleteKey(u"Missing"));
    EXPECT_EQ(m_reg.GetLastStatus(), kRegFileNotFound);
    // Failed reads leave their output arguments exactly as they were.
    EXPECT_EQ(text, u"kept");
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(m_reg.QVGetLastError(), 0u);  // registry failures leave the error code alone
}

TEST_F(qvRegistryTest, EveryOperationNeedsAnOpenKey) {
    // This object never opens a key, so all twelve operations meet the no-open-key case.
    qvRegistry reg;
    qvString text;
    std::uint32_t number = 0, size = 4, type = 0;
    std::uint8_t byte = 0;
    std::vector<qvString> names;
    std::vector<std::uint8_t> data;
    // Wrapping each call in std::function lets one loop check both the result and the status of
    // every operation.
    const std::function<bool()> ops[] = {
        [&] { return reg.SetString(u"a", u"b"); },
        [&] { return reg.SetNumber(u"a", 1); },
        [&] { return reg.SetBinary(u"a", &byte, 1); },
        [&] { return reg.GetString(u"a", text); },
        [&] { return reg.GetNumber(u"a", number); },
        [&] { return reg.GetBinary(u"a", &byte, size); },
        [&] { return reg.GetValue(u"a", type, data); },
        [&] { return reg.DeleteValue(u"a"); },
        [&] { return reg.EnumKeys(names); },
        [&] { return reg.EnumValues(names); },
        [&] { return reg.DeleteKey(u"a"); },
        [&] { return reg.GetKeyTree(text); },
    };
    for (const auto& op : ops) {
        EXPECT_FALSE(op());
        EXPECT_EQ(reg.GetLastStatus(), kRegInvalidHandle);
    }
    // CloseKey with nothing open still reports success.
    EXPECT_TRUE(reg.CloseKey());
}

TEST_F(qvRegistryTest, OpenKeyIsReadOnly) {
    ASSERT_TRUE(m_reg.SetString(u"v", u"1"));
    qvRegistry reader;
    ASSERT_TRUE(reader.OpenKey(qvRegRoot::CurrentUser, m_path));
    qvString text;
    EXPECT_TRUE(reader.GetString(u"v", text));
    EXPECT_FALSE(reader.SetString(u"v", u"2"));
    // A key opened with OpenKey can be read, but a write is refused with ERROR_ACCESS_DENIED.
    EXPECT_EQ(reader.GetLastStatus(), kRegAccessDenied);
}

TEST_F(qvRegistryTest, EnumerateAndDeleteTree) {
    // Creating "c\\deep\\deeper" also creates c and c\\deep, so c has a two-level subtree for
    // DeleteKey to remove.
    for (const char16_t* name : {u"b", u"A", u"c\\deep\\deeper"}) {
        qvRegistry child;
        ASSERT_TRUE(child.CreateKey(qvRegRoot::CurrentUser, Sub(name)));
        ASSERT_TRUE(child.SetString(u"x", u"y"));
    }
    ASSERT_TRUE(m_reg.SetString(u"one", u"1"));
    ASSERT_TRUE(m_reg.SetNumber(u"two", 2));

    std::vector<qvString> keys, values;
    ASSERT_TRUE(m_reg.EnumKeys(keys));
    EXPECT_EQ(keys, (std::vector<qvString>{u"A", u"b", u"c"}));
    ASSERT_TRUE(m_reg.EnumValues(values));
    // Value names are sorted before comparing because their enumeration order is not part of the
    // test.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<qvString>{u"one", u"two"}));

    ASSERT_TRUE(m_reg.DeleteKey(u"C"));  // names match without regard to case
    qvRegistry probe;
    EXPECT_FALSE(probe.OpenKey(qvRegRoot::CurrentUser, Sub(u"c\\deep\\deeper")));
    EXPECT_EQ(probe.GetLastStatus(), kRegFileNotFound);
    // Neither the deepest key nor c itself survives, so DeleteKey removed the whole subtree.
    EXPECT_FALSE(probe.OpenKey(qvRegRoot::CurrentUser, Sub(u"c")));
    ASSERT_TRUE(m_reg.EnumKeys(keys));
    EXPECT_EQ(keys, (std::vector<qvString>{u"A", u"b"}));
    ASSERT_TRUE(m_reg.EnumValues(values));
    EXPECT_EQ(values.size(), 2u);  // the values of the open key stay

    EXPECT_FALSE(m_reg.DeleteKey(u""));  // never empties the open key itself
    // An empty subkey name is refused with ERROR_INVALID_PARAMETER before anything is deleted.
    EXPECT_EQ(m_reg.GetLastStatus(), kRegInvalidParameter);
}

TEST_F(qvRegistryTest, KeyTreeText) {
    ASSERT_TRUE(m_reg.SetString(u"Port", u"21"));
    const std::uint32_t flags = 7;
    ASSERT_TRUE(m_reg.SetValue(u"Flags", kRegDword, &flags, sizeof flags));
    const std::uint8_t blob[] = {0x01, 0xAB};
    ASSERT_TRUE(m_reg.SetBinary(u"Blob", blob, sizeof blob));
    qvRegistry sub;
    ASSERT_TRUE(sub.CreateKey(qvRegRoot::CurrentUser, Sub(u"Sub")));
    ASSERT_TRUE(sub.SetString(u"Na me \u00e9", u"x"));

    qvString text;
    ASSERT_TRUE(m_reg.GetKeyTree(text));
    // The entries come in the order Blob, Flags, Port without regard to case, then the subkey's
    // value; types 3, 4 and 1 are binary, dword and string. In the UTF-8 tag, é becomes its two
    // bytes C3 A9, each shown as one character; the URL tag writes the backslash as %5C, spaces as
    // %20 and é as %C3%A9.
    EXPECT_EQ(text,
              u"<RegBackupKey>\n"
              u"<REG_ENTRY>\n"
              u"\t<REG_TAG>Blob</REG_TAG>\n"
              u"\t<REG_TAG_UTF8>Blob</REG_TAG_UTF8>\n"
              u"\t<REG_TAG_URL>Blob</REG_TAG_URL>\n"
              u"\t<REG_TYPE>3</REG_TYPE>\n"
              u"\t<REG_VALUE>01ab</REG_VALUE>\n"
              u"<REG_ENTRY>\n"
              u"\t<REG_TAG>Flags</REG_TAG>\n"
              u"\t<REG_TAG_UTF8>Flags</REG_TAG_UTF8>\n"
              u"\t<REG_TAG_URL>Flags</REG_TAG_URL>\n"
              u"\t<REG_TYPE>4</REG_TYPE>\n"
              u"\t<REG_VALUE>7</REG_VALUE>\n"
              u"<REG_ENTRY>\n"
              u"\t<REG_TAG>Port</REG_TAG>\n"
              u"\t<REG_TAG_UTF8>Port</REG_TAG_UTF8>\n"
              u"\t<REG_TAG_URL>Port</REG_TAG_URL>\n"
              u"\t<REG_TYPE>1</REG_TYPE>\n"
              u"\t<REG_VALUE>21</REG_VALUE>\n"
              u"<REG_ENTRY>\n"
              u"\t<REG_TAG>Sub\\Na me \u00e9</REG_TAG>\n"
              u"\t<REG_TAG_UTF8>Sub\\Na me \u00c3\u00a9</REG_TAG_UTF8>\n"
              u"\t<REG_TAG_URL>Sub%5CNa%20me%20%C3%A9</REG_TAG_URL>\n"
              u"\t<REG_TYPE>1</REG_TYPE>\n"
              u"\t<REG_VALUE>x</REG_VALUE>\n"
              u"</RegBackupKey>\n");
}

TEST_F(qvRegistryTest, CreateKeyClosesTheKeyOpenBefore) {
    ASSERT_TRUE(m_reg.SetString(u"here", u"1"));
    ASSERT_TRUE(m_reg.CreateKey(qvRegRoot::CurrentUser, Sub(u"other")));
    qvString text;
    // The value set before is unreachable, which shows that m_reg now has Sub(u"other") open and
    // no longer the test's own key.
    EXPECT_FALSE(m_reg.GetString(u"here", text));  // now reading the other key
    EXPECT_EQ(m_reg.GetLastStatus(), kRegFileNotFound);
}

}  // namespace
}  // namespace qvx

/*
 * Tests the server value helpers on a list whose server keys are defined in SetUp. The tests cover
 * the choice of log fields by format, the database name and file path, mask lookups, and secret
 * settings. The secret tests check the round trip, the stored blob header, a wrong key, the size
 * limit, an encoding failure and undecodable input. Each test sets raw values with SetValue, calls
 * a helper and compares the result with a table of cases or with the value stored before.
 */
#include "params/fxServerValues.h"

#include <gtest/gtest.h>

#include "foundation/qvEncoder.h"
#include "params/fxServerKeys.h"
#include "platform/Utf8.h"

namespace qvx {
namespace {

// Builds a key from 64 copies of one hex digit. Different digits give different keys, which lets a
// test show that the wrong key fails.
qvSecretKey TestKey(char digit = '1') {
    qvSecretKey key;
    const std::u16string hex(64, static_cast<char16_t>(digit));
    EXPECT_TRUE(key.SetHex(hex));
    return key;
}

class fxServerValues : public ::testing::Test {
protected:
    // Each test starts from a fresh list with the server keys defined. If that setup fails, the
    // test stops at once.
    void SetUp() override { ASSERT_EQ(fxDefineServerKeys(m_list, 2, 6), 0u); }
    qvBaseParamList m_list;
};

TEST_F(fxServerValues, LogFieldsByFormat) {
    m_list.SetValue(u"LogFieldsText", u"Date|Message|");
    m_list.SetValue(u"LogFieldsW3C", u"date|c-ip|");
    struct Case {
        const char16_t* logFormat;
        std::int32_t format;
        const char16_t* fields;
        const char16_t* defaults;
    };
    // The first three cases use -1 with stored formats 0, 1 and 2, so only 0 picks the text lists.
    // The rest pass an explicit format that overrides the stored one: 0 picks text, and 1 and 5
    // pick W3C.
    for (const Case& c : {Case{u"0", -1, u"Date|Message|", kTextLogFields}, Case{u"1", -1, u"date|c-ip|", kW3CLogFields},
                          Case{u"2", -1, u"date|c-ip|", kW3CLogFields}, Case{u"1", 0, u"Date|Message|", kTextLogFields},
                          Case{u"0", 1, u"date|c-ip|", kW3CLogFields}, Case{u"0", 5, u"date|c-ip|", kW3CLogFields}}) {
        m_list.SetValue(u"LogFormat", c.logFormat);
        EXPECT_EQ(fxGetLogFields(m_list, c.format), c.fields) << c.format;
        EXPECT_EQ(fxGetDefaultLogFields(m_list, c.format), c.defaults) << c.format;
    }
}

TEST_F(fxServerValues, StatsDBName) {
    struct Case {
        const char16_t* serverName;
        const char16_t* dbName;
    };
    // In the first case the name becomes QVNKVDB_Sales_ftp_example and is then cut to 22
    // characters. The 14- and 15-character cases show where the cut falls.
    for (const Case& c : {Case{u"Sales ftp.example", u"QVNKVDB_Sales_ftp_exam"}, Case{u"", u"QVNKVDB_"},
                          Case{u"A", u"QVNKVDB_A"}, Case{u"1234567890123", u"QVNKVDB_1234567890123"},
                          Case{u"12345678901234", u"QVNKVDB_12345678901234"},
                          Case{u"123456789012345", u"QVNKVDB_12345678901234"},
                          Case{u"..\\x:y/z", u"QVNKVDB____x_y_z"}}) {
        m_list.SetValue(u"ServerName", c.serverName);
        EXPECT_EQ(fxGetStatsDBName(m_list), c.dbName) << platform::Utf16ToUtf8(c.serverName);
    }
    m_list.SetValue(u"ServerName", u"Web 1");
    // A folder ending in a backslash is used as it stands. The second call shows that a backslash
    // is added when one is missing.
    EXPECT_EQ(fxGetStatsDBFile(m_list, u"D:\\sec\\Web 1\\Database\\"), u"D:\\sec\\Web 1\\Database\\QVNKVDB_Web_1.mdb");
    EXPECT_EQ(fxGetStatsDBFile(m_list, u"D:\\db"), u"D:\\db\\QVNKVDB_Web_1.mdb");
}

TEST_F(fxServerValues, StatsMask) {
    struct Case {
        const char16_t* mask;
        std::int32_t index;
        bool set;
    };
    // An index past the end, a negative index, an empty mask and any character other than '1' all
    // read as unset.
    for (const Case& c : {Case{u"0001", 3, true}, Case{u"000", 3, false}, Case{u"", 0, false}, Case{u"1", 0, true},
                          Case{u"10", 1, false}, Case{u"1", -1, false}, Case{u"x1", 0, false}, Case{u"01", 1, true}}) {
        m_list.SetValue(u"StatsMask", c.mask);
        EXPECT_EQ(fxIsStatsMaskSet(m_list, c.index), c.set) << platform::Utf16ToUtf8(c.mask) << " " << c.index;
    }
}

TEST_F(fxServerValues, DBPasswordIsStoredAsAnEncryptedBlob) {
    const qvSecretKey key = TestKey();
    ASSERT_EQ(fxSetDBPassword(m_list, u"s3cret pa\u00e9ss", &key), 0u);
    const qvString stored = m_list.GetValue(u"DBPWD");
    EXPECT_EQ(stored.find(u"s3cret"), qvString::npos);
    qvEncoder encoder;
    std::size_t length = 0;
    // The stored text is base64. The decoded blob starts with byte 1, followed by a little-endian
    // 16-bit count of the bytes after this 3-byte header.
    const std::uint8_t* bytes = encoder.Base64Decode(stored, length);
    ASSERT_GE(length, 3u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1] | (bytes[2] << 8), static_cast<int>(length - 3));
    EXPECT_TRUE(m_list.IsModified());

    qvString password;
    EXPECT_EQ(fxGetDBPassword(m_list, password, &key), 0u);
    EXPECT_EQ(password, u"s3cret pa\u00e9ss");

    const qvSecretKey other = TestKey('2');
    // A key with another digit fails to decrypt. The output is left empty and the error is
    // recorded on the list.
    EXPECT_NE(fxGetDBPassword(m_list, password, &other), 0u) << "another key does not open it";
    EXPECT_EQ(password, u"");
    EXPECT_NE(m_list.QVGetLastError(), 0u);
}

TEST_F(fxServerValues, SecretLimitsAndEmptyValues) {
    const qvSecretKey key = TestKey();
    qvString text = u"left over";
    // DBPWD has no value yet, so the call succeeds and clears the text that was passed in.
    EXPECT_EQ(fxGetDBPassword(m_list, text, &key), 0u);
    EXPECT_EQ(text, u"") << "an empty value is an empty password";

    // 3 header bytes and 28 bytes of sealing: 992 characters fill 1023 bytes exactly.
    const qvString longest(992, u'p');
    ASSERT_EQ(fxSetDBPassword(m_list, longest, &key), 0u);
    EXPECT_EQ(fxGetDBPassword(m_list, text, &key), 0u);
    EXPECT_EQ(text, longest);

    const qvString before = m_list.GetValue(u"DBPWD");
    // One more character makes a 1024-byte blob, one byte over the limit. The call returns
    // QVERR_GENERAL with sub-error 122.
    EXPECT_EQ(fxSetDBPassword(m_list, qvString(993, u'p'), &key), QVERR_GENERAL);
    EXPECT_EQ(m_list.QVGetLastSubError(), 122);
    EXPECT_EQ(m_list.GetValue(u"DBPWD"), before) << "a refused value changes nothing";

    // An encryption failure also leaves the stored value untouched.
    EXPECT_NE(fxSetDBPassword(m_list, u"\u4e2d", &key), 0u) << "not storable in the ANSI code page";
    EXPECT_EQ(m_list.GetValue(u"DBPWD"), before);

    // The generic helpers work for any setting name, not only DBPWD.
    ASSERT_EQ(fxSetSecretSetting(m_list, u"DoveDiroraInstallDate", u"2026-12-12", &key), 0u);
    EXPECT_EQ(fxGetSecretSetting(m_list, u"DoveDiroraInstallDate", text, &key), 0u);
    EXPECT_EQ(text, u"2026-12-12");

    // Input that is not base64 is expected to decode to no bytes. It then takes the empty-value
    // path: success and an empty text.
    m_list.SetValue(u"DBPWD", u"!!not base64!!");
    EXPECT_EQ(fxGetDBPassword(m_list, text, &key), 0u) << "nothing decodes: an empty password";
    EXPECT_EQ(text, u"");
}

}  // namespace
}  // namespace qvx

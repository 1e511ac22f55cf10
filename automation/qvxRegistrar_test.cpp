/*
 * Runs the registrar against a temporary registry store, with each test writing its HKCR
 * operations below a fresh key under HKEY_CURRENT_USER given to the registrar as its classes root
 * and path. Helpers read keys, strings and subkey lists back relative to that key. The tests cover
 * a full registration, registering again over stale contents, unregistering that keeps CLSID and
 * other classes, unregistering with nothing present, scripts that do not read, and number values
 * under a kept key.
 */
#include "automation/qvxRegistrar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qvRegistry.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

using namespace platform;

// The call runs during static initialization, before any test body; the flag itself is never read.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

constexpr char16_t kScript[] = uR"(HKCR
{
	Test.Thing.1 = s 'Thing Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	Test.Thing = s 'Thing Class'
	{
		CLSID = s '{11111111-2222-3333-4444-555555555555}'
	}
	NoRemove CLSID
	{
		ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
		{
			ProgID = s 'Test.Thing.1'
			VersionIndependentProgID = s 'Test.Thing'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'both'
			}
		}
	}
}
)";
constexpr char16_t kClassKey[] = u"CLSID\\{11111111-2222-3333-4444-555555555555}";

// Every test keeps its classes below its own key under HKEY_CURRENT_USER.
class qvxRegistrarTest : public ::testing::Test {
protected:
    // Each test gets its own key, so tests cannot see each other's classes.
    void SetUp() override { m_path = testing::UniqueTestKey(); }
    // m_path is taken to sit directly below kTestKeyParent; only its last component is deleted
    // from there.
    void TearDown() override {
        qvRegistry parent;
        ASSERT_TRUE(parent.CreateKey(RegRoot::CurrentUser, testing::kTestKeyParent));
        parent.DeleteKey(m_path.substr(m_path.rfind(u'\\') + 1));
    }

    // HKCR operations go to HKEY_CURRENT_USER under m_path instead of the machine's classes.
    qvxRegistrar Registrar() const { return qvxRegistrar(RegRoot::CurrentUser, m_path); }
    // Module is quoted for the script's quoted text, while Module_Raw is passed as is; both name
    // the same file with an apostrophe.
    qvxRegReplacements Module() const {
        return {{u"Module", qvxRegScript::Quote(u"C:\\Program Files\\It's\\qvxCom.dll")},
                {u"Module_Raw", u"C:\\Program Files\\It's\\qvxCom.dll"}};
    }
    bool Exists(qvStringView path) const {
        qvRegistry reg;
        return reg.OpenKey(RegRoot::CurrentUser, m_path + u"\\" + qvString(path));
    }
    qvString Text(qvStringView path, qvStringView name = u"") const {
        qvRegistry reg;
        qvString text;
        if (!reg.OpenKey(RegRoot::CurrentUser, m_path + u"\\" + qvString(path)) ||
            !reg.GetString(name, text))
            return u"<none>";
        return text;
    }
    // A missing key gives an empty list.
    std::vector<qvString> Subkeys(qvStringView path) const {
        qvRegistry reg;
        std::vector<qvString> names;
        if (reg.OpenKey(RegRoot::CurrentUser, m_path + u"\\" + qvString(path))) reg.EnumKeys(names);
        return names;
    }

    qvString m_path;
};

TEST_F(qvxRegistrarTest, RegisterWritesProgIdsAndClassKey) {
    ASSERT_EQ(Registrar().Register(kScript, Module()), kRegSuccess);
    EXPECT_EQ(Text(u"Test.Thing.1"), u"Thing Class");
    EXPECT_EQ(Text(u"Test.Thing.1\\CLSID"), u"{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(Text(u"Test.Thing"), u"Thing Class");
    EXPECT_EQ(Text(u"Test.Thing\\CLSID"), u"{11111111-2222-3333-4444-555555555555}");
    const qvString cls = kClassKey;
    EXPECT_EQ(Text(cls), u"Thing Class");
    EXPECT_EQ(Text(cls + u"\\ProgID"), u"Test.Thing.1");
    EXPECT_EQ(Text(cls + u"\\VersionIndependentProgID"), u"Test.Thing");
    EXPECT_EQ(Text(cls + u"\\InprocServer32"), u"C:\\Program Files\\It's\\qvxCom.dll");
    EXPECT_EQ(Text(cls + u"\\InprocServer32", u"ThreadingModel"), u"both");
}

TEST_F(qvxRegistrarTest, RegisteringTwiceLeavesOneClassKeyAndOneProgIdPair) {
    ASSERT_EQ(Registrar().Register(kScript, Module()), kRegSuccess);
    // Something a former version left under the class key goes with the forced removal.
    {
        qvRegistry reg;
        // A stale subkey and value are put under the class key so the second registration must
        // remove them through ForceRemove.
        ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, m_path + u"\\" + kClassKey + u"\\LocalServer32"));
        ASSERT_TRUE(reg.SetString(u"Stale", u"x"));
    }
    ASSERT_EQ(Registrar().Register(kScript, Module()), kRegSuccess);
    // Only one class key remains under CLSID, and it holds only the keys the script writes.
    EXPECT_EQ(Subkeys(u"CLSID"), std::vector<qvString>{u"{11111111-2222-3333-4444-555555555555}"});
    EXPECT_EQ(Subkeys(kClassKey),
              (std::vector<qvString>{u"InprocServer32", u"ProgID", u"VersionIndependentProgID"}));
    EXPECT_EQ(Text(kClassKey, u"Stale"), u"<none>");
    const std::vector<qvString> all = Subkeys(u"");
    EXPECT_EQ(all, (std::vector<qvString>{u"CLSID", u"Test.Thing", u"Test.Thing.1"}));
}

TEST_F(qvxRegistrarTest, UnregisterRemovesClassAndProgIdsButKeepsClsidAndOtherClasses) {
    ASSERT_EQ(Registrar().Register(kScript, Module()), kRegSuccess);
    {
        qvRegistry reg;
        // A second class under CLSID must survive, because CLSID is NoRemove and only the script's
        // own class key is deleted.
        ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, m_path + u"\\CLSID\\{other}"));
    }
    ASSERT_EQ(Registrar().Unregister(kScript, Module()), kRegSuccess);
    EXPECT_FALSE(Exists(u"Test.Thing.1"));
    EXPECT_FALSE(Exists(u"Test.Thing"));
    EXPECT_FALSE(Exists(kClassKey));
    EXPECT_EQ(Subkeys(u"CLSID"), std::vector<qvString>{u"{other}"});

    // Unregistering what is not there is no failure and still keeps CLSID.
    EXPECT_EQ(Registrar().Unregister(kScript, Module()), kRegSuccess);
    EXPECT_TRUE(Exists(u"CLSID"));
}

TEST_F(qvxRegistrarTest, UnregisterWithoutAnyKeysSucceeds) {
    EXPECT_EQ(Registrar().Unregister(kScript, Module()), kRegSuccess);
    // Unregistering only deletes, so no CLSID key is created when none existed.
    EXPECT_FALSE(Exists(u"CLSID"));
}

// The first script lacks a closing brace; the second names a replacement that is not given.
TEST_F(qvxRegistrarTest, ScriptThatDoesNotReadTouchesNothing) {
    EXPECT_EQ(Registrar().Register(u"HKCR { A { B }", Module()), kRegInvalidParameter);
    EXPECT_EQ(Registrar().Register(u"HKCR { A = s '%Unknown%' }", Module()), kRegInvalidParameter);
    EXPECT_FALSE(Exists(u"A"));
}

TEST_F(qvxRegistrarTest, NumberValuesAndKeptKeyValues) {
    // Gone has no val before it, so it is a subkey with a default value; unregistering deletes its
    // tree while Kept and its own key stay.
    constexpr char16_t script[] = u"HKCR { NoRemove Kept { val Count = d '7' Gone = s 'x' } }";
    ASSERT_EQ(Registrar().Register(script, {}), kRegSuccess);
    qvRegistry reg;
    std::uint32_t count = 0;
    ASSERT_TRUE(reg.OpenKey(RegRoot::CurrentUser, m_path + u"\\Kept"));
    ASSERT_TRUE(reg.GetNumber(u"Count", count));
    EXPECT_EQ(count, 7u);
    // The key is closed so the same object can open it again after unregistering.
    reg.CloseKey();
    ASSERT_EQ(Registrar().Unregister(script, {}), kRegSuccess);
    EXPECT_TRUE(Exists(u"Kept"));
    EXPECT_FALSE(Exists(u"Kept\\Gone"));
    EXPECT_TRUE(reg.OpenKey(RegRoot::CurrentUser, m_path + u"\\Kept"));
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // Count is a value of the kept key, so unregistering removes it by itself.
    EXPECT_FALSE(reg.GetValue(u"Count", type, data));
}

}  // namespace
}  // namespace qvx

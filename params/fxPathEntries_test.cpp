/*
 * Exercises the path-entry lists through fxAccessParams and fxVirtFolders. The tests cover
 * building entries, the document form and its round trip, rights found by letter position and by
 * the closest rule, user-directory expansion, and the registry form. Registry tests run in a
 * fixture that creates a unique key below the test parent under the current user, places each list
 * there with ids 4 and 17 so key paths are predictable, and deletes the key afterwards. Case
 * tables keep each input next to its expectation and name it in the failure message.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/qvEncoder.h"
#include "foundation/qvRegistry.h"
#include "foundation/qvuSkinnyWide.h"
#include "params/fxAccessParams.h"
#include "params/fxVirtFolders.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Initialising this global calls UseTemporaryRegistryStore before any test runs.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Builds the expected document with the same encoder call QVGetErrorXML uses, so tests compare
// whole strings, value encoding included.
qvString Document(qvStringView tag, qvStringView plain) {
    qvEncoder encoder;
    return qvFormat(u"<%s>%s</%s>", tag, encoder.EncodeValue(plain), tag);
}

TEST(fxAccessParams, DocumentRoundTrip) {
    fxAccessParams access;
    access.AddEntry(u"C:\\ftp", u"RWADNMRLI");
    access.AddEntry(u"C:\\ftp\\in\\", u"RW");
    // The first path gains a trailing backslash; the second already has one and stays as it is.
    EXPECT_EQ(access.GetEntries(), (std::vector<qvString>{u"C:\\ftp\\|RWADNMRLI", u"C:\\ftp\\in\\|RW"}));

    qvString xml;
    access.QVGetErrorXML(xml);
    // Every entry contributes "path|rights|", so the plain text ends in a bar.
    EXPECT_EQ(xml, Document(u"DirAccess", u"C:\\ftp\\|RWADNMRLI|C:\\ftp\\in\\|RW|"));

    fxAccessParams copy;
    // The old entry shows that reading a document replaces the entries rather than appending to
    // them.
    copy.AddEntry(u"D:\\old", u"R");
    EXPECT_EQ(copy.QVSetErrorXML(xml), 0u);
    EXPECT_EQ(copy.GetEntries(), access.GetEntries());
}

TEST(fxAccessParams, ReadingDocuments) {
    struct Case {
        const char* what;
        qvString xml;
        std::vector<qvString> entries;
    };
    const std::vector<qvString> before{u"D:\\old\\|R"};
    // "C:\a|RW|C:\b" gives three tokens, so only the first pair is read. The empty-path pair shows
    // AddEntry's rule applying to document reads.
    const Case cases[] = {
        {"paths get a trailing backslash", Document(u"DirAccess", u"C:\\a|RW|C:\\b\\|R|"),
         {u"C:\\a\\|RW", u"C:\\b\\|R"}},
        {"an odd last piece is ignored", Document(u"DirAccess", u"C:\\a|RW|C:\\b"), {u"C:\\a\\|RW"}},
        {"pairs with an empty path are skipped", Document(u"DirAccess", u"|RW|C:\\b|R"), {u"C:\\b\\|R"}},
        {"the tag is found without regard to case", Document(u"diraccess", u"C:\\a|RW|"), {u"C:\\a\\|RW"}},
        {"the tag is found inside a larger document",
         u"<FXShared><Port>21</Port>" + Document(u"DirAccess", u"C:\\a|L|") + u"</FXShared>", {u"C:\\a\\|L"}},
        {"an empty element clears", u"<DirAccess></DirAccess>", {}},
        {"a self-closing element clears", u"<DirAccess/>", {}},
        {"another tag changes nothing", Document(u"VirtFolders", u"C:\\a|RW|"), before},
        {"text that does not parse changes nothing", u"<DirAccess>C%3A", before},
    };
    // Every case starts from the same single old entry. This tells the cases that change nothing
    // apart from those that clear the list.
    for (const auto& c : cases) {
        fxAccessParams access;
        access.AddEntry(u"D:\\old", u"R");
        access.QVSetErrorXML(c.xml);
        EXPECT_EQ(access.GetEntries(), c.entries) << c.what;
    }
}

TEST(fxAccessParams, RightsByPosition) {
    struct Case {
        const char16_t* rights;
        const char* granted;  // one character per position: 1 = granted
    };
    // A letter grants only at its own place in "RWADNMRLI". A dash, a different letter or a
    // lower-case letter denies that place.
    const Case cases[] = {
        {u"RW", "110000000"},
        {u"RWADNMRLI", "111111111"},
        {u"R-A-N-R-I", "101010101"},
        {u"--------I", "000000001"},
        {u"WR", "000000000"},         // letters count only in their own position
        {u"rw", "000000000"},         // letters are upper case
        {u"", "000000000"},
        {u"RWADNMRLIX", "111111111"},  // characters past the ninth are not rights
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < fxAccessParams::kRightCount; ++i)
            EXPECT_EQ(fxAccessParams::HasRight(c.rights, i), c.granted[i] == '1')
                << WideToUTF8(c.rights) << " position " << i;
        // A position past the last right is never granted.
        EXPECT_FALSE(fxAccessParams::HasRight(c.rights, fxAccessParams::kRightCount));
    }
}

TEST(fxAccessParams, RightsOfAPathComeFromTheClosestRule) {
    fxAccessParams access;
    access.AddEntry(u"C:\\ftp", u"RL");
    access.AddEntry(u"C:\\ftp\\in", u"RWL");
    // "C:\ftp\in" and "C:\ftp\inbox" share a text prefix. The trailing backslash that AddEntry
    // adds keeps them as separate rules.
    access.AddEntry(u"C:\\ftp\\inbox", u"L");
    struct Case {
        const char16_t* path;
        const char16_t* rights;  // null: no rule applies
    };
    // Paths match without regard to case and from the closest rule. "c:\FTP\other\deep" falls back
    // to C:\ftp's "RL", while "C:\ftpx" matches nothing because the rule is stored as "C:\ftp\".
    const Case cases[] = {
        {u"C:\\ftp", u"RL"},           {u"c:\\FTP\\other\\deep", u"RL"}, {u"C:\\ftp\\in\\x", u"RWL"},
        {u"C:\\ftp\\inbox\\", u"L"},   {u"C:\\ftp\\in", u"RWL"},         {u"C:\\ftpx", nullptr},
        {u"D:\\", nullptr},
    };
    for (const auto& c : cases) {
        // The sentinel shows that GetRights leaves its output alone when no rule applies.
        qvString rights = u"unchanged";
        EXPECT_EQ(access.GetRights(c.path, rights), c.rights != nullptr) << WideToUTF8(c.path);
        EXPECT_EQ(rights, c.rights ? qvString(c.rights) : qvString(u"unchanged")) << WideToUTF8(c.path);
    }
}

TEST(fxVirtFolders, DocumentsAndContains) {
    fxVirtFolders folders;
    // A virtual folder is two pieces, so the plain text holds pairs. Only the first piece of each
    // gets a trailing backslash from AddEntry.
    folders.QVSetErrorXML(Document(u"VirtFolders", u"C:\\home\\pub|D:\\shared\\pub|C:\\home\\x\\|E:\\x\\|"));
    EXPECT_EQ(folders.GetEntries(),
              (std::vector<qvString>{u"C:\\home\\pub\\|D:\\shared\\pub", u"C:\\home\\x\\|E:\\x\\"}));
    struct Case {
        const char16_t* entry;
        bool contained;
    };
    // Contains ignores case and trailing backslashes on both pieces. An entry with one piece or
    // none is never contained.
    const Case cases[] = {
        {u"C:\\home\\pub|D:\\shared\\pub", true},
        {u"C:\\home\\pub\\|D:\\shared\\pub\\", true},
        {u"c:\\HOME\\pub|d:\\shared\\PUB\\", true},
        {u"C:\\home\\x|E:\\x", true},
        {u"C:\\home\\pub|E:\\x", false},
        {u"C:\\home\\pub", false},
        {u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(folders.Contains(c.entry), c.contained) << WideToUTF8(c.entry);

    qvString xml;
    folders.QVGetErrorXML(xml);
    fxVirtFolders copy;
    copy.QVSetErrorXML(xml);
    EXPECT_EQ(copy.GetEntries(), folders.GetEntries());

    // An empty element clears every entry.
    folders.QVSetErrorXML(u"<VirtFolders></VirtFolders>");
    EXPECT_EQ(folders.GetCount(), 0u);
}

TEST(fxPathEntries, UserDirectoryMacro) {
    struct Case {
        const char16_t* entry;  // added as path|value through a document
        const char16_t* expanded;
    };
    // Cases 0 to 3 hold the macro in different spellings and land under the home directory. Case 4
    // is relative and is joined onto the base. Cases 5 and 6 are absolute or UNC paths and only
    // gain a backslash.
    const Case cases[] = {
        {u"\\%USERDIR%\\|RW", u"C:\\home\\bob\\|RW"},
        {u"%USERDIR%\\|RW", u"C:\\home\\bob\\|RW"},
        {u"\\%USERDIR%\\sub|RW", u"C:\\home\\bob\\sub\\|RW"},
        {u"%userdir%\\sub|RW", u"C:\\home\\bob\\sub\\|RW"},
        {u"relative\\dir|R", u"D:\\base\\relative\\dir\\|R"},
        {u"E:\\absolute|R", u"E:\\absolute\\|R"},
        {u"\\\\server\\share|R", u"\\\\server\\share\\|R"},
    };
    fxAccessParams access;
    for (const auto& c : cases) {
        qvString path(c.entry);
        const std::size_t bar = path.find(u'|');
        access.AddEntry(qvStringView(path).substr(0, bar), qvStringView(path).substr(bar + 1));
    }
    // The home directory has no trailing backslash; ExpandUserDir adds one, so "\%USERDIR%\"
    // becomes "C:\home\bob\".
    access.ExpandUserDir(u"D:\\base", u"C:\\home\\bob");
    const std::vector<qvString> entries = access.GetEntries();
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], cases[i].expanded) << i;

    // Collapsing matches without regard to case and writes the full macro form. Entry 4 never
    // contained the home directory, so it stays as expanded.
    access.CollapseUserDir(u"c:\\HOME\\bob\\");
    EXPECT_EQ(access.GetEntries()[0], u"\\%USERDIR%\\|RW");
    EXPECT_EQ(access.GetEntries()[2], u"\\%USERDIR%\\sub\\|RW");
    EXPECT_EQ(access.GetEntries()[4], u"D:\\base\\relative\\dir\\|R");

    // Both paths of a virtual folder are paths.
    fxVirtFolders folders;
    folders.AddEntry(u"pub", u"%USERDIR%\\pub");
    folders.AddEntry(u"rel", u"files");
    // Both pieces of a virtual folder are paths. "rel" and "files" are both joined onto the base,
    // and the macro in the second piece is replaced.
    folders.ExpandUserDir(u"D:\\base", u"C:\\home\\bob\\");
    EXPECT_EQ(folders.GetEntries(), (std::vector<qvString>{u"pub\\|C:\\home\\bob\\pub", u"D:\\base\\rel\\|D:\\base\\files"}));

    // Without a home directory the macro stays and nothing is joined onto the base.
    fxVirtFolders kept;
    kept.AddEntry(u"pub", u"%USERDIR%\\pub");
    kept.ExpandUserDir(u"D:\\base", u"");
    EXPECT_EQ(kept.GetEntries(), (std::vector<qvString>{u"pub\\|%USERDIR%\\pub"}));
}

class fxPathEntriesRegistry : public ::testing::Test {
protected:
    // Only the parent key is created here; Save creates each list's own key below it.
    void SetUp() override {
        m_root = testing::UniqueTestKey();
        qvRegistry parent;
        ASSERT_TRUE(parent.CreateKey(qvRegRoot::CurrentUser, testing::kTestKeyParent));
    }
    void TearDown() override {
        qvRegistry parent;
        if (parent.OpenKey(qvRegRoot::CurrentUser, testing::kTestKeyParent))
            parent.DeleteKey(m_root.substr(qvStringView(testing::kTestKeyParent).size() + 1));
    }
    template <class T>
    void Place(T& entries, std::uint32_t level) {
        entries.SetLevel(level);
        entries.SetRegistryRoot(qvRegRoot::CurrentUser);
        entries.SetRegistryLocation(m_root, 4, 17);
    }
    qvString m_root;
};

TEST_F(fxPathEntriesRegistry, KeyPathsFollowTheLevel) {
    struct Case {
        std::uint32_t level;
        const char16_t* access;
        const char16_t* folders;
    };
    // Levels 3 and 0 both take the user branch of the key path.
    const Case cases[] = {
        {1, u"\\Servers\\4\\Access", u"\\Servers\\4\\Folders"},
        {2, u"\\Servers\\4\\Groups\\17\\Access", u"\\Servers\\4\\Groups\\17\\Folders"},
        {3, u"\\Servers\\4\\Users\\17\\Access", u"\\Servers\\4\\Users\\17\\Folders"},
        {0, u"\\Servers\\4\\Users\\17\\Access", u"\\Servers\\4\\Users\\17\\Folders"},
    };
    for (const auto& c : cases) {
        fxAccessParams access;
        fxVirtFolders folders;
        Place(access, c.level);
        Place(folders, c.level);
        EXPECT_EQ(access.GetRegistryKeyPath(), m_root + c.access);
        EXPECT_EQ(folders.GetRegistryKeyPath(), m_root + c.folders);
    }
}

TEST_F(fxPathEntriesRegistry, SaveAndLoad) {
    fxAccessParams access;
    Place(access, 2);
    access.AddEntry(u"C:\\ftp", u"RL");
    access.AddEntry(u"C:\\ftp\\in", u"RWL");
    qvRegistry registry;
    ASSERT_EQ(access.Save(registry), 0u);

    fxAccessParams loaded;
    Place(loaded, 2);
    // The stale entry checks that Load clears the list before reading.
    loaded.AddEntry(u"X:\\stale", u"R");
    ASSERT_EQ(loaded.Load(registry), 0u);
    std::vector<qvString> entries = loaded.GetEntries();
    // Entries come back in enumeration order, so they are sorted before comparing.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<qvString>{u"C:\\ftp\\in\\|RWL", u"C:\\ftp\\|RL"}));

    // Saving again replaces the key's values: a removed entry does not come back.
    access.Clear();
    access.AddEntry(u"C:\\ftp", u"R");
    ASSERT_EQ(access.Save(registry), 0u);
    ASSERT_EQ(loaded.Load(registry), 0u);
    EXPECT_EQ(loaded.GetEntries(), (std::vector<qvString>{u"C:\\ftp\\|R"}));

    // Value names written without a trailing backslash are read as directories.
    qvRegistry raw;
    // This value is written directly, without the trailing backslash. Load passes it through
    // AddEntry, which adds the backslash, so the rule also covers a subdirectory.
    ASSERT_TRUE(raw.CreateKey(qvRegRoot::CurrentUser, access.GetRegistryKeyPath()));
    ASSERT_TRUE(raw.SetString(u"E:\\plain", u"RW"));
    ASSERT_EQ(loaded.Load(registry), 0u);
    qvString rights;
    EXPECT_TRUE(loaded.GetRights(u"E:\\plain\\sub", rights));
    EXPECT_EQ(rights, u"RW");

    // Value names compare without regard to case: saving over a name spelled differently keeps it.
    ASSERT_TRUE(raw.SetString(u"c:\\FTP\\", u"R"));
    access.Clear();
    access.AddEntry(u"C:\\ftp", u"RW");
    ASSERT_EQ(access.Save(registry), 0u);
    ASSERT_EQ(loaded.Load(registry), 0u);
    ASSERT_EQ(loaded.GetCount(), 1u);
    EXPECT_TRUE(loaded.GetRights(u"C:\\ftp", rights));
    EXPECT_EQ(rights, u"RW");

    // A key that does not exist leaves the list empty without an error.
    fxVirtFolders folders;
    // Level 3 names a Users key that nothing has created.
    Place(folders, 3);
    folders.AddEntry(u"a", u"b");
    EXPECT_EQ(folders.Load(registry), 0u);
    EXPECT_EQ(folders.GetCount(), 0u);
}

}  // namespace
}  // namespace qvx

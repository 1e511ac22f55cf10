// saUserReadOwnKeys against the scripted peer, in both dialects: the own keys it takes from a
// user's settings reply are those saUserReadOwnParams would set, read only as far as needed.
#include <gtest/gtest.h>

#include "adminapi/saParams.h"
#include "adminapi/saTestPeer.h"
#include "params/fxUserParams.h"

namespace qvx::test {
namespace {

// Tests that saUserReadOwnKeys fills only the listed own keys of a user set from one settings
// reply, and that the values match what saUserReadOwnParams puts into a set from the same reply.
// Each TEST_P runs once per dialect. Prefilled marks three keys with values that no reply carries,
// so a test can tell a key that was read from one left alone. The scripted replies are used in the
// order the calls are made, which is why each test lists them in call order.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Owns a set and hands it to qvReleaser when it goes out of scope, so early ASSERT returns still
// release it.
template <class T>
using Ptr = std::unique_ptr<T, qvReleaser>;

// The fixture adds nothing to DialectTest; its parameter comes from the values given to
// INSTANTIATE_TEST_SUITE_P at the end of the file.
class saUserOwnKeys : public DialectTest {};

// A set whose FullName, Enabled and HomeDir say "not read".
Ptr<fxUserParams> Prefilled() {
    // None of the replies below holds "unread" or "7", so any of these values still present after
    // a call proves that key was not written.
    Ptr<fxUserParams> set(new fxUserParams(nullptr));
    set->SetValue(u"FullName", u"unread");
    set->SetValue(u"Enabled", u"7");
    set->SetValue(u"HomeDir", u"unread");
    return set;
}

// EXPECT_TRUE records a failure for an unknown key but still returns whatever value holds, so the
// comparison that called it goes on.
qvString Value(fxUserParams& set, const char16_t* key) {
    qvString value;
    EXPECT_TRUE(set.GetParam(key, value));
    return value;
}

TEST_P(saUserOwnKeys, TakeWhatTheWholeSetReadTakes) {
    // Built with id 5 and rendered by XmlOf into the reply text that both reads below receive.
    Ptr<fxUserParams> stored(new fxUserParams(nullptr, 5));
    stored->SetUsername(u"bob");
    // Quotes, angle brackets, an ampersand and a non-ASCII letter must survive the trip through
    // the reply's escaping; the GetFullName check below looks for the exact text.
    stored->SetValue(u"FullName", u"Bob \"B\" <Smith> & Co.\u00e9");
    stored->SetValue(u"EmailAddress", u"bob@example.org");
    stored->SetValue(u"Enabled", u"0");
    stored->SetValue(u"HomeDir", u"D:\\home\\bob");
    stored->SetValue(u"HomeDirInherit", u"0");
    stored->SetValue(u"MaxConnects", u"3");  // a shared key, after the own ones
    const std::string xml = XmlOf(*stored);
    // The same reply is scripted twice because the whole-set read and the key read each send their
    // own request.
    SessionPeer peer(D(), {Ok({xml}), Ok({xml})});

    Ptr<fxUserParams> whole(new fxUserParams(nullptr));
    ASSERT_EQ(saUserReadOwnParams(peer.Handle(), W(u"Main"), W(u"bob"), whole.get()), SA_OK);
    // The names are copied into qvStrings that outlive keys, and the list ends with nullptr, which
    // marks its end.
    std::vector<qvString> names(fxUserParams::KeyNames().begin(), fxUserParams::KeyNames().end());
    std::vector<const saChar*> keys;
    for (const qvString& name : names) keys.push_back(W(name.c_str()));
    keys.push_back(nullptr);
    Ptr<fxUserParams> picked(new fxUserParams(nullptr));
    ASSERT_EQ(saUserReadOwnKeys(peer.Handle(), W(u"Main"), W(u"bob"), keys.data(), picked.get()), SA_OK);
    // Every own key must match between the two sets; Narrow(name) names the key that differs.
    for (const qvString& name : names) EXPECT_EQ(Value(*picked, name.c_str()), Value(*whole, name.c_str())) << Narrow(name);
    EXPECT_EQ(picked->GetFullName(), u"Bob \"B\" <Smith> & Co.\u00e9");
    // The reply carries MaxConnects 3, but the picked set must still hold a fresh set's value,
    // since that key was not in the list.
    EXPECT_EQ(Value(*picked, u"MaxConnects"), Value(*Ptr<fxUserParams>(new fxUserParams(nullptr)), u"MaxConnects"))
        << "a key not asked for is not read";
    // Both reads send the same GCFG request for bob on server Main.
    const std::string read = Req("USR", "GCFG", "Main", "bob");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{read, read}));
}

TEST_P(saUserOwnKeys, ReadTheElementsTheSetReads) {
    // When sameAsWholeSet is false, the key read stops after the last listed key, and the
    // whole-set read may see more of the reply, so their results are not compared.
    struct Case {
        const char* name;
        std::string reply;
        saResult result;
        const char16_t* fullName;  // after reading FullName, Enabled and HomeDir
        const char16_t* enabled;
        const char16_t* homeDir;
        bool sameAsWholeSet;
    };
    // For example, in "the first of a name counts", Enabled reads 1 from the first element, while
    // FullName and HomeDir are absent and keep their Prefilled values.
    const Case cases[] = {
        {"plain", "<fxUserParams><FullName>Bob%20S</FullName><Enabled>1</Enabled><HomeDir>h</HomeDir></fxUserParams>",
         SA_OK, u"Bob S", u"1", u"h", true},
        {"names in any case, with a prefix",
         "<fxUserParams><q:FULLNAME>Bob</q:FULLNAME><enabled>0</enabled><HomeDir/></fxUserParams>", SA_OK, u"Bob",
         u"0", u"", true},
        {"the first of a name counts", "<fxUserParams><Enabled>1</Enabled><Enabled>0</Enabled></fxUserParams>",
         SA_OK, u"unread", u"1", u"unread", true},
        {"the shared section's copy wins, nested too",
         "<fxUserParams><FullName>own</FullName><FXShared><FullName>shared</FullName><x><Enabled>0</Enabled></x>"
         "</FXShared></fxUserParams>",
         SA_OK, u"shared", u"0", u"unread", true},
        {"other sections are not read",
         "<fxUserParams><FXUA><HomeDir>auth</HomeDir><FullName>a</FullName></FXUA><FXCluster><Enabled>1</Enabled>"
         "</FXCluster><FullName>own</FullName></fxUserParams>",
         SA_OK, u"own", u"7", u"unread", true},
        {"only the first shared section",
         "<fxUserParams><FXShared><Enabled>1</Enabled></FXShared><FXShared><FullName>second</FullName></FXShared>"
         "<FullName>own</FullName></fxUserParams>",
         SA_OK, u"own", u"1", u"unread", true},
        {"a nested own key counts, without its child's text",
         "<fxUserParams><x><FullName>a<b>skip</b>c</FullName></x></fxUserParams>", SA_OK, u"ac", u"7", u"unread",
         true},
        {"the root may be deeper; what lies before it is not read",
         "<r><FullName>before</FullName><fxUserParams><FullName>in</FullName></fxUserParams>"
         "<FullName>after</FullName></r>",
         SA_OK, u"in", u"7", u"unread", true},
        {"text after the document", "<fxUserParams><Enabled>0</Enabled></fxUserParams><junk/>", SA_OK, u"unread",
         u"0", u"unread", true},
        {"no settings", "<fxGroupParams><FullName>g</FullName></fxGroupParams>", SA_E_COMMAND, u"unread", u"7",
         u"unread", true},
        {"malformed before a key", "<fxUserParams><FullName>a</Full></fxUserParams>", SA_E_COMMAND, u"unread",
         u"7", u"unread", true},
        // Read no further than the last key asked for: what comes after it goes unnoticed, a
        // fault or a shared copy that differs (which no list writes: both copies come from one map).
        {"malformed after the own keys",
         "<fxUserParams><FullName>a</FullName><Enabled>1</Enabled><HomeDir>h</HomeDir><oops></fxUserParams>", SA_OK,
         u"a", u"1", u"h", false},
        {"a shared copy after all keys were read",
         "<fxUserParams><FullName>a</FullName><Enabled>1</Enabled><HomeDir>h</HomeDir><FXShared>"
         "<FullName>other</FullName></FXShared></fxUserParams>",
         SA_OK, u"a", u"1", u"h", false},
        {"malformed after the keys in the shared section",
         "<fxUserParams><FXShared><FullName>a</FullName><Enabled>1</Enabled><HomeDir>h</HomeDir><oops></FXShared>"
         "</fxUserParams>",
         SA_OK, u"a", u"1", u"h", false},
    };
    // "fullname" is lower case, so every case also checks that key names are matched without
    // regard to case.
    const saChar* keys[] = {W(u"fullname"), W(u"Enabled"), W(u"HomeDir"), nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peer for each case, with one reply for the key read and one for the whole-set
        // read.
        SessionPeer peer(D(), {Ok({c.reply}), Ok({c.reply})});
        Ptr<fxUserParams> picked = Prefilled();
        EXPECT_EQ(saUserReadOwnKeys(peer.Handle(), W(u"Main"), W(u"bob"), keys, picked.get()), c.result);
        EXPECT_EQ(picked->GetFullName(), c.fullName);
        EXPECT_EQ(Value(*picked, u"Enabled"), c.enabled);
        EXPECT_EQ(Value(*picked, u"HomeDir"), c.homeDir);
        Ptr<fxUserParams> whole = Prefilled();
        // The whole-set read runs in every case, but its result is compared only when the case
        // says the two reads agree.
        const saResult wholeResult = saUserReadOwnParams(peer.Handle(), W(u"Main"), W(u"bob"), whole.get());
        if (!c.sameAsWholeSet) continue;
        EXPECT_EQ(wholeResult, c.result);
        // A failed whole read leaves nothing to compare.
        if (wholeResult != SA_OK) continue;
        for (const char16_t* key : {u"FullName", u"Enabled", u"HomeDir"})
            EXPECT_EQ(Value(*picked, key), Value(*whole, key)) << Narrow(key);
    }
}

TEST_P(saUserOwnKeys, RefusedOrBadArgumentsChangeNothing) {
    // Only one reply is scripted: each bad-argument call below must fail before sending, so only
    // the last call reaches the peer.
    SessionPeer peer(D(), {Refused(404, "no such user")});
    Ptr<fxUserParams> set = Prefilled();
    // MaxConnects is a shared key, so the whole list is refused even though FullName is an own
    // key.
    const saChar* shared[] = {W(u"FullName"), W(u"MaxConnects"), nullptr};
    EXPECT_EQ(saUserReadOwnKeys(peer.Handle(), W(u"Main"), W(u"bob"), shared, set.get()), SA_E_ARGUMENT)
        << "only own keys";
    const saChar* keys[] = {W(u"FullName"), nullptr};
    EXPECT_EQ(saUserReadOwnKeys(peer.Handle(), W(u"Main"), nullptr, keys, set.get()), SA_E_ARGUMENT);
    EXPECT_EQ(saUserReadOwnKeys(peer.Handle(), W(u"Main"), W(u"bob"), nullptr, set.get()), SA_E_ARGUMENT);
    EXPECT_EQ(saUserReadOwnKeys(peer.Handle(), W(u"Main"), W(u"bob"), keys, nullptr), SA_E_ARGUMENT);
    // The peer's refusal comes back as SA_E_COMMAND, and its text stays available through
    // ErrorText.
    EXPECT_EQ(saUserReadOwnKeys(peer.Handle(), W(u"Main"), W(u"bob"), keys, set.get()), SA_E_COMMAND);
    EXPECT_NE(peer.ErrorText().find(u"no such user"), qvString::npos) << Narrow(peer.ErrorText());
    // A refused read leaves the set's Prefilled values in place.
    EXPECT_EQ(set->GetFullName(), u"unread");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{Req("USR", "GCFG", "Main", "bob")}));
}

// Each TEST_P in this suite runs once for Tab and once for Xml, named through DialectParamName.
INSTANTIATE_TEST_SUITE_P(Dialects, saUserOwnKeys, ::testing::Values(Dialect::Tab, Dialect::Xml),
                         DialectParamName);

}  // namespace
}  // namespace qvx::test

/*
 * Checks qvBaseParamList through its public calls: defining keys and their defaults, when the
 * modified flag is set, the numeric getters, the result ring, the binary, packed and text forms,
 * copying and iteration, inherited reads through a parent chain, and the release of parents. Lists
 * are made through NewList, so a scope's end releases them rather than deleting them.
 */
#include "parambase/qvBaseParamList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/qvEncoder.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

// Lists are reference counted; tests hold them the way owners do.
template <class T = qvBaseParamList>
std::unique_ptr<T, qvReleaser> NewList() {
    // The unique_ptr takes over the one reference a new list starts with, as the reference counts
    // in the last test bear out.
    return std::unique_ptr<T, qvReleaser>(new T);
}

TEST(qvBaseParamList, DefiningNumbersAndTexts) {
    auto list = NewList();
    list->AddUnsigned(u"Port", 21, 0);
    // A 0 value keeps its non-zero default of 5, whereas Port's 0 default gave way to its value.
    list->AddUnsigned(u"Retries", 0, 5);
    list->AddSigned(u"Offset", -3, 0);
    list->AddString(u"Host", u"example", std::nullopt);
    // An empty value beside the default "Welcome": GetValue(true) reads the default, and
    // GetValue() reads the empty value.
    list->AddString(u"Banner", u"", u"Welcome");

    struct Case {
        const char16_t* name;
        const char16_t* value;
        const char16_t* def;
        std::uint32_t type;
    };
    const Case cases[] = {
        {u"Port", u"21", u"21", QVPARAM_NUMBER},  // a 0 default with a non-zero value takes the value
        {u"Retries", u"0", u"5", QVPARAM_NUMBER},
        {u"Offset", u"-3", u"-3", QVPARAM_NUMBER},
        {u"Host", u"example", u"example", QVPARAM_TEXT},
        {u"Banner", u"", u"Welcome", QVPARAM_TEXT},
    };
    for (const auto& c : cases) {
        qvBaseParam* p = list->Find(c.name);
        ASSERT_NE(p, nullptr) << WideToUTF8(c.name);
        EXPECT_EQ(p->GetValue(), c.value);
        EXPECT_EQ(p->GetValue(true), c.def);
        EXPECT_EQ(p->GetType(), c.type);
    }
    EXPECT_FALSE(list->IsModified()) << "defining keys does not mark the list modified";

    list->AddString(u"Port", u"22", std::nullopt);  // redefined in place, type kept
    EXPECT_EQ(list->Find(u"Port")->GetType(), QVPARAM_NUMBER);
    EXPECT_EQ(list->GetValue(u"Port"), u"22");
}

TEST(qvBaseParamList, SetValueMarksOnlyRealChanges) {
    auto list = NewList();
    list->AddString(u"Name", u"a", std::nullopt);
    // SetValue returns 1 even when the text is unchanged, so the return value cannot tell whether
    // anything changed; only IsModified can.
    EXPECT_EQ(list->SetValue(u"Name", u"a"), 1);
    EXPECT_FALSE(list->IsModified());
    EXPECT_EQ(list->SetValue(u"Name", u"A"), 1);  // case matters
    EXPECT_TRUE(list->IsModified());

    // ResetToDefaults puts back "a", which AddString took as the default when none was given, and
    // clears the modified flag.
    list->ResetToDefaults();
    EXPECT_FALSE(list->IsModified());
    EXPECT_EQ(list->GetValue(u"Name"), u"a");

    // UpdateValue changes the existing Name without marking the list modified, and it does not
    // create Missing.
    list->UpdateValue(u"Name", u"b");
    list->UpdateValue(u"Missing", u"x");
    EXPECT_FALSE(list->IsModified());
    EXPECT_FALSE(list->Lookup(u"Missing"));
    EXPECT_FALSE(list->Lookup(u"name")) << "map names match exactly";

    // SetValue on a name the list lacks creates it with an empty default and sets the modified
    // flag.
    list->SetValue(u"New", u"v");
    EXPECT_TRUE(list->IsModified());
    EXPECT_EQ(list->Find(u"New")->GetValue(true), u"");
}

TEST(qvBaseParamList, NumericGetters) {
    auto list = NewList();
    struct Case {
        const char16_t* text;
        std::int32_t asInt;
        std::uint32_t asUInt;
        std::uint16_t asShort;
    };
    // Short is the low 16 bits of the unsigned reading: 70000 is 0x11170, so it keeps 0x1170,
    // which is 4464. "1e3" reads as 1 through GetInt but as 1000 through GetUInt, so the two parse
    // differently.
    const Case cases[] = {
        {u"12.9", 12, 12, 12},
        {u"abc", 0, 0, 0},
        {u"12abc", 12, 12, 12},
        {u"-1", -1, 4294967295u, 65535},
        {u"70000", 70000, 70000, 70000 & 0xFFFF},
        {u"  7", 7, 7, 7},
        {u"1e3", 1, 1000, 1000},
        {u"4294967295", -1, 4294967295u, 65535},
    };
    for (const auto& c : cases) {
        list->SetValue(u"N", c.text);
        EXPECT_EQ(list->GetInt(u"N", 0), c.asInt) << WideToUTF8(c.text);
        EXPECT_EQ(list->GetUInt(u"N", 0), c.asUInt) << WideToUTF8(c.text);
        EXPECT_EQ(list->GetShort(u"N", 0), c.asShort) << WideToUTF8(c.text);
    }

    auto fresh = NewList();
    // A missing name returns the given default and is stored as the text "42", marking the list
    // modified.
    EXPECT_EQ(fresh->GetUInt(u"Created", 42), 42u);
    EXPECT_TRUE(fresh->IsModified()) << "a getter creates a missing name through its setter";
    EXPECT_EQ(fresh->GetValue(u"Created"), u"42");
}

TEST(qvBaseParamList, ResultRingAndMissingNames) {
    auto list = NewList();
    list->SetValue(u"A", u"1");
    // With no `out`, the reference points into the list's ring of 50 strings, and a later call can
    // overwrite it.
    const qvString& ring = list->GetValue(u"A");
    EXPECT_EQ(ring, u"1");
    EXPECT_EQ(list->GetValue(u"Missing"), u"");
    qvString mine = u"unchanged";
    // A missing name leaves the caller's string as it was.
    list->GetValue(u"Missing", &mine);
    EXPECT_EQ(mine, u"unchanged");
    // 200 calls go round the 50 ring strings four times.
    for (int i = 0; i < 200; ++i) list->GetValue(u"A");  // the ring wraps without growing
    EXPECT_EQ(list->GetParamXML(u"A"), u"<A>1</A>");
}

TEST(qvBaseParamList, BinaryValues) {
    auto list = NewList();
    const std::uint8_t bytes[] = {0, 1, 2, 250, 255};
    list->SetBinary(u"Blob", bytes, sizeof bytes);
    // The five bytes are stored as 8 base64 characters, the last of them padding.
    EXPECT_EQ(list->GetValue(u"Blob"), u"AAEC+v8=");

    std::uint8_t out[8];
    std::size_t length = sizeof out;
    list->GetBinary(u"Blob", out, length);
    ASSERT_EQ(length, sizeof bytes);
    EXPECT_EQ(0, std::memcmp(out, bytes, sizeof bytes));

    std::uint8_t small[2];
    length = sizeof small;
    // Only min(5, 2) bytes are copied, and `length` reports the 2.
    list->GetBinary(u"Blob", small, length);
    EXPECT_EQ(length, 2u);

    list->SetValue(u"Bad", u"AA*A");
    length = sizeof out;
    // Text that is not base64 decodes to nothing: `length` becomes 0 after the buffer is zeroed.
    list->GetBinary(u"Bad", out, length);
    EXPECT_EQ(length, 0u);
}

TEST(qvBaseParamList, PackedFormRoundTripsAndChecksItsVersion) {
    auto list = NewList();
    list->SetValue(u"Port", u"21");
    list->SetValue(u"Empty", u"");
    list->SetValue(u"Name", u"caf\u00e9 bar");
    qvString packed;
    ASSERT_EQ(list->GetPacked(packed), 0u);

    auto copy = NewList();
    ASSERT_EQ(copy->SetPacked(packed), 0u);
    // SetPacked fills the list without marking it modified, and the empty value survives as a
    // third entry.
    EXPECT_FALSE(copy->IsModified());
    EXPECT_EQ(copy->GetCount(), 3);
    EXPECT_EQ(copy->GetValue(u"Name"), u"caf\u00e9 bar");
    EXPECT_EQ(copy->GetValue(u"Empty"), u"");

    qvEncoder encoder;
    const std::string v2 = "2\tPort\t99\t";
    auto other = NewList();
    other->SetValue(u"Port", u"21");
    other->SetModified(false);
    // A packed text that starts with version 2 is refused with 65535 and leaves Port as it was, as
    // does text that is not base64.
    EXPECT_EQ(other->SetPacked(encoder.Base64Encode(reinterpret_cast<const std::uint8_t*>(v2.data()), v2.size())),
              65535u);
    EXPECT_EQ(other->GetValue(u"Port"), u"21");
    EXPECT_EQ(other->SetPacked(u"***"), 65535u);
}

TEST(qvBaseParamList, TextFormAndNames) {
    auto list = NewList();
    list->SetValue(u"Key", u"v\u00e9");
    qvString out;
    const qvString key = u"Key";
    list->GetText(out, &key, false);
    EXPECT_EQ(out, u"Key\tv\u00e9\t");
    out.clear();
    list->GetText(out, &key, true);
    EXPECT_EQ(out, u"Key\tduk=\t");  // base64 of the ANSI bytes 'v' 0xE9

    qvString found = u"none";
    // FindName ignores ASCII case and hands back the stored spelling.
    EXPECT_TRUE(list->FindName(u"KEY", found));
    EXPECT_EQ(found, u"Key");
    found = u"none";
    EXPECT_FALSE(list->FindName(u"Other", found));
    EXPECT_EQ(found, u"none");
}

TEST(qvBaseParamList, CopyAndIterate) {
    auto source = NewList();
    source->AddUnsigned(u"A", 1, 1);
    source->AddString(u"B", u"two", std::nullopt);
    source->SetAllowEmpty(u"B", false);

    auto target = NewList();
    // CopyFrom carries over each parameter's type and allow-empty flag and marks the target
    // modified.
    target->CopyFrom(*source);
    EXPECT_EQ(target->GetCount(), 2);
    EXPECT_EQ(target->Find(u"A")->GetType(), QVPARAM_NUMBER);
    EXPECT_FALSE(target->Find(u"B")->GetAllowEmpty());
    EXPECT_TRUE(target->IsModified());

    const qvString names[] = {u"B", u"Missing"};
    auto named = NewList();
    // Names the source lacks are skipped, so only B is copied.
    named->CopyNamed(*source, names, 2);
    EXPECT_EQ(named->GetCount(), 1);

    // The map is unordered, so the names are checked as a set.
    std::set<qvString> seen;
    for (qvParamPosition pos = source->GetStartPosition(); pos != nullptr;) {
        qvString name;
        qvBaseParam* p = nullptr;
        source->GetNextAssoc(pos, name, p);
        ASSERT_NE(p, nullptr);
        seen.insert(name);
    }
    EXPECT_EQ(seen, (std::set<qvString>{u"A", u"B"}));
}

TEST(qvBaseParamList, InheritedReads) {
    auto server = NewList();
    server->SetLevel(1);
    server->AddUnsigned(u"MaxUsers", 10, 10);
    auto group = NewList();
    group->SetLevel(2);
    group->AddUnsigned(u"MaxUsers", 2, 2);  // "inherit"
    auto user = NewList();
    user->SetLevel(3);
    user->AddUnsigned(u"MaxUsers", 2, 2);

    // The unique_ptrs keep their references, and AddParent takes over the ones added here.
    server->AddRef();
    group->AddRef();
    user->AddParent(server.get());  // the chain takes over these references
    user->AddParent(group.get());

    std::uint32_t level = 0;
    // user and group both hold the inheriting 2, so the walk reaches server, and `level` reports
    // level 1.
    EXPECT_EQ(user->GetInherited(u"MaxUsers", u"", &level), u"10");
    EXPECT_EQ(level, 1u);

    group->SetValue(u"MaxUsers", u"5");
    EXPECT_EQ(user->GetInherited(u"MaxUsers", u"", &level), u"5");
    EXPECT_EQ(level, 2u) << "the chain is walked from its last entry";

    user->SetValue(u"MaxUsers", u"7");
    // The list's own non-inheriting value wins, and a null level pointer is accepted.
    EXPECT_EQ(user->GetInherited(u"MaxUsers", u"", nullptr), u"7");

    // With a switch: the switch decides, the value comes from the list that passes.
    user->AddUnsigned(u"QuotaSwitch", 2, 2);
    group->AddUnsigned(u"QuotaSwitch", 1, 1);
    user->SetValue(u"Quota", u"u");
    group->SetValue(u"Quota", u"g");
    // The user's switch holds 2 and so inherits, and the group's switch of 1 passes. The group's
    // Quota is returned even though user has its own.
    EXPECT_EQ(user->GetInherited(u"Quota", u"QuotaSwitch", &level), u"g");
    EXPECT_EQ(level, 2u);
}

TEST(qvBaseParamList, ReleasesItsParentsAndCountsLiveLists) {
    const auto before = qvBaseParamList::LiveCount();
    {
        auto child = NewList();
        auto* parent = new qvBaseParamList;
        parent->AddRef();
        child->AddParent(parent);
        EXPECT_EQ(qvBaseParamList::LiveCount(), before + 2);
        EXPECT_EQ(parent->Release(), 1);  // only the chain holds it now
    }
    EXPECT_EQ(qvBaseParamList::LiveCount(), before);
}

}  // namespace
}  // namespace qvx

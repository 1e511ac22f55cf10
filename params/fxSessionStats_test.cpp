/*
 * Tests fxSessionStats and its base class fxBaseStats. The tests check a fresh record's text form,
 * the full ordered field list after every setter is used, and that Reset clears counters, fields
 * and activity. Records are freed through Release in a custom deleter. The text form is checked by
 * decoding the base64, converting from ANSI and splitting at tabs, so values that contain no tab
 * come back as separate tokens.
 */
#include "params/fxSessionStats.h"

#include <gtest/gtest.h>

#include "foundation/qvEncoder.h"
#include "foundation/qvTokens.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

using StatsPtr = std::unique_ptr<fxSessionStats, void (*)(fxSessionStats*)>;

StatsPtr NewStats() {
    // Records are freed with Release rather than delete, so the unique_ptr carries a custom
    // deleter.
    return StatsPtr(new fxSessionStats, [](fxSessionStats* s) { s->Release(); });
}

// The text form decoded and split at tabs.
std::vector<qvString> Fields(const qvString& text) {
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(text, length);
    // The decoded bytes are ANSI text. Converting them to wide text reverses GetText's own
    // conversion, so a letter such as ö compares equal afterwards.
    const qvString plain = AnsiToWide(std::string_view(reinterpret_cast<const char*>(bytes), length));
    qvTokens tokens(u"\t");
    const int count = tokens.Split(plain);
    std::vector<qvString> fields;
    for (int i = 0; i < count; ++i) fields.emplace_back(tokens.GetToken(i));
    return fields;
}

TEST(fxSessionStats, FreshRecordTextStartsWithVersionAndStartTime) {
    StatsPtr stats = NewStats();
    qvString text;
    EXPECT_EQ(stats->GetText(text, false), 1);
    qvEncoder encoder;
    const std::string prefix = "3\tStartTime";
    // Nine bytes encode to 12 base64 characters with no padding, so they match the start of the
    // full encoding whatever bytes follow.
    const qvString encodedPrefix = encoder.Base64Encode(prefix.data(), 9);  // whole groups of three bytes
    EXPECT_TRUE(text.starts_with(encodedPrefix));
    EXPECT_EQ(Fields(text)[1], u"StartTime");
    EXPECT_NE(stats->Get(fxBaseStats::StartTime), 0u) << "a fresh record starts now";
    // Reset copies the start stamp into the last command time, so the two are equal on a fresh
    // record.
    EXPECT_EQ(stats->GetLastCmdTime(), stats->Get(fxBaseStats::StartTime));
}

TEST(fxSessionStats, TextFormCarriesEveryFieldInOrder) {
    StatsPtr stats = NewStats();
    stats->SetStartTime(1700000000);
    stats->Set(fxBaseStats::UploadCnt, 3);
    stats->Set(fxBaseStats::UploadKB, 5000000000ull);  // beyond 32 bits
    stats->Set(fxBaseStats::UploadTime, 12);
    stats->Set(fxBaseStats::DownloadCnt, 4);
    // Add accumulates, so 7 plus 1 gives the 8 expected for DownloadKB.
    stats->Add(fxBaseStats::DownloadKB, 7);
    stats->Add(fxBaseStats::DownloadKB, 1);
    stats->Set(fxBaseStats::DownloadTime, 9);
    stats->SetSessionId(u"S-42");
    stats->SetUsername(u"b\u00f6b");
    // 0x0100007F prints as the decimal 16777343 because the address is written as a plain unsigned
    // number.
    stats->SetClientIP(0x0100007Fu);
    stats->SetLastCmd(17);
    // This runs after SetLastCmd, so its explicit time replaces the time that SetLastCmd stamped.
    stats->SetLastCmdTime(1700000100);
    stats->Set(fxBaseStats::TotalKBRecv, 11);
    stats->Set(fxBaseStats::TotalKBSent, 22);
    stats->Set(fxBaseStats::TotalFileKBRecv, 33);
    stats->Set(fxBaseStats::TotalFileKBSent, 44);
    stats->SetCreationTime(1699999999);
    stats->SetLastAccessTime(1700000200);
    stats->SetPublic(true);
    stats->SetProtocol(2);
    stats->SetBytesThisXfer(123456789012ull);
    stats->SetType(1);
    stats->AddActivity(u"RETR a.txt");
    stats->AddActivity(u"STOR b.txt");

    // The order matches the order GetText writes: the version, then name and value pairs. The
    // activity lines are joined, each ending in "\n".
    const std::vector<qvString> expected = {
        u"3",
        u"StartTime", u"1700000000",   u"UploadCnt", u"3",        u"UploadKB", u"5000000000",
        u"UploadTime", u"12",          u"DownloadCnt", u"4",      u"DownloadKB", u"8",
        u"DownloadTime", u"9",         u"SessionId", u"S-42",     u"Username", u"b\u00f6b",
        u"ClientIP", u"16777343",      u"LastCmd", u"17",         u"LastCmdTime", u"1700000100",
        u"TotalKBRecv", u"11",         u"TotalKBSent", u"22",     u"TotalFileKBRecv", u"33",
        u"TotalFileKBSent", u"44",     u"CreationTime", u"1699999999", u"LastAccessTime", u"1700000200",
        u"IsPublic", u"1",             u"Protocol", u"2",         u"BytesThisXfer", u"123456789012",
        u"Type", u"1",                 u"Activity", u"RETR a.txt\nSTOR b.txt\n",
    };
    // The string starts non-empty to show that GetText appends. The 7-character prefix is cut off
    // again before decoding.
    qvString text = u"prefix:";
    stats->GetText(text, true);
    ASSERT_TRUE(text.starts_with(u"prefix:")) << "the text is appended";
    EXPECT_EQ(Fields(text.substr(7)), expected);

    qvString without;
    stats->GetText(without, false);
    std::vector<qvString> fields = Fields(without);
    // Leaving out the activity changes no field count. Only the last value, that of Activity, is
    // empty.
    ASSERT_EQ(fields.size(), expected.size());
    EXPECT_EQ(fields[fields.size() - 2], u"Activity");
    EXPECT_EQ(fields.back(), u"") << "no activity lines unless asked for";
}

TEST(fxSessionStats, ResetClearsEverything) {
    StatsPtr stats = NewStats();
    stats->SetStartTime(1);
    stats->Set(fxBaseStats::UploadKB, 5);
    stats->SetUsername(u"bob");
    stats->SetBytesThisXfer(9);
    stats->AddActivity(u"x");
    stats->Reset();
    EXPECT_EQ(stats->Get(fxBaseStats::UploadKB), 0u);
    EXPECT_EQ(stats->GetUsername(), u"");
    EXPECT_EQ(stats->GetBytesThisXfer(), 0u);
    EXPECT_TRUE(stats->GetActivity().empty());
    // Reset stamps StartTime with the current time, so it ends up above the 1 set before.
    EXPECT_GT(stats->Get(fxBaseStats::StartTime), 1u);
}

TEST(fxBaseStats, ResetZeroesEveryCounter) {
    auto stats = std::unique_ptr<fxBaseStats, void (*)(fxBaseStats*)>(new fxBaseStats,
                                                                      [](fxBaseStats* s) { s->Release(); });
    std::uint64_t stamped = 0;
    // Stamp returns the same value it writes into its argument.
    EXPECT_EQ(stats->Stamp(stamped), stamped);
    EXPECT_GT(stamped, 1600000000u);
    for (std::size_t i = 0; i < fxBaseStats::kCounterCount; ++i)
        stats->Set(static_cast<fxBaseStats::Counter>(i), i + 1);
    // The loop set each counter to its index plus one, so UploadKB holds 3 here and adding 10
    // returns 13.
    EXPECT_EQ(stats->Add(fxBaseStats::UploadKB, 10), 13u);
    stats->AddActivity(u"x");
    stats->Reset();
    for (std::size_t i = 0; i < fxBaseStats::kCounterCount; ++i)
        EXPECT_EQ(stats->Get(static_cast<fxBaseStats::Counter>(i)), 0u) << i;
    EXPECT_TRUE(stats->GetActivity().empty());
}

}  // namespace
}  // namespace qvx

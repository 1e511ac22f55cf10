#include "foundation/qvErrorHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvMessages.h"
#include "foundation/qvuStrings.h"
#include "platform/SystemError.h"

namespace qvx {
namespace {

// The texts of the message library this build ships.
qvString Message(std::uint32_t number) { return qvLoadMessage(number); }

TEST(qvErrorHandler, NewObjectReportsTheNoErrorMessage) {
    qvErrorHandler e;
    EXPECT_EQ(e.QVGetLastError(), 0u);
    EXPECT_EQ(e.QVGetLastSubError(), 0);
    EXPECT_EQ(e.GetRefCount(), 1);
    ASSERT_FALSE(Message(QVMSG_NO_ERROR).empty()) << "message library not found beside the tests";
    EXPECT_EQ(e.QVGetErrorText(), Message(QVMSG_NO_ERROR));
}

TEST(qvErrorHandler, EveryCodeOfTheTableHasAText) {
    const auto table = qvMessageTable();
    ASSERT_EQ(table.back().code, 0u);
    ASSERT_EQ(table.back().message, 0u);
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(table[i - 1].code, table[i].code) << "table must ascend";
        }
        EXPECT_FALSE(Message(table[i].message).empty()) << "code " << table[i].code;
    }
}

TEST(qvErrorHandler, Reports) {
    struct Case {
        std::uint32_t code;
        std::int32_t sub;
        const char16_t* subText;
        qvString want;
    };
    const Case cases[] = {
        {1180, 0, u"", u"Error: 1180, " + Message(1180)},
        {1180, 4, u"not well-formed (invalid token)",
         u"Error: 1180, " + Message(1180) + u"\n Sub-Error: 4, not well-formed (invalid token)"},
        {1304, -1, u"gone", u"Error: 1304, " + Message(1304) + u"\n Sub-Error: -1, gone"},
        {4242, 0, u"", u"Error: 4242, "},  // a code no row names: empty text part
    };
    for (const auto& c : cases) {
        qvErrorHandler e;
        EXPECT_EQ(e.QVSetError(c.code, c.sub, c.subText), c.code);
        qvString out;
        EXPECT_EQ(e.QVGetErrorText(&out), c.want);
        EXPECT_EQ(out, c.want);
    }
}

TEST(qvErrorHandler, SubErrorTextFallsBackToTheSystemMessage) {
    qvErrorHandler e;
    e.QVSetError(1180, 4, {});
#ifdef _WIN32
    // The system's own words, line breaks removed (wine words some texts differently).
    qvString system = platform::SystemErrorMessage(4);
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(e.QVGetLastSubErrorStr(), RemoveChar(RemoveChar(system, u'\r'), u'\n'));
#else
    EXPECT_EQ(e.QVGetLastSubErrorStr(), u"The system cannot open the file.");
#endif
    e.QVSetError(1180, 0, {});
    EXPECT_EQ(e.QVGetLastSubErrorStr(), u"");
    e.QVSetError(1180, 987654, {});
    EXPECT_EQ(e.QVGetLastSubErrorStr(), u"Error code 987654");
}

TEST(qvErrorHandler, SetLastErrorLeavesTheSubErrorAlone) {
    qvErrorHandler e;
    e.QVSetError(1313, 10054, u"reset");
    EXPECT_EQ(e.QVSetLastError(1312), 1312u);
    EXPECT_EQ(e.QVGetLastSubError(), 10054);
    EXPECT_EQ(e.QVGetLastSubErrorStr(), u"reset");
}

// A derived class that watches slot 2: QVSetError must go through the virtual slot.
class Watching : public qvErrorHandler {
public:
    std::uint32_t QVSetLastError(std::uint32_t code) override {
        ++calls;
        return qvErrorHandler::QVSetLastError(code);
    }
    int calls = 0;
};

TEST(qvErrorHandler, CopyAndAssignPassErrorsUpward) {
    qvErrorHandler lower;
    lower.QVSetError(1304, 10061, u"refused");
    auto sink = [](void*, qvLogEntry* entry) {
        entry->Release();
        return 0;
    };
    int context = 0;
    lower.QVSetLogSink(sink, &context);

    Watching upper;
    EXPECT_EQ(upper.QVCopyError(lower), 1304u);
    EXPECT_EQ(upper.calls, 1);
    EXPECT_EQ(upper.QVGetLastSubError(), 10061);
    EXPECT_EQ(upper.QVGetLastSubErrorStr(), u"refused");
    EXPECT_EQ(upper.QVGetLogSinkFunction(), nullptr) << "QVCopyError leaves the sink";

    lower.QVGetErrorText();
    qvErrorHandler assigned;
    assigned.QVAssignError(lower);
    EXPECT_EQ(assigned.QVGetLastError(), 1304u);
    EXPECT_EQ(assigned.QVGetLogSinkContext(), &context);
    EXPECT_EQ(assigned.QVGetErrorText(), lower.QVGetErrorText());
}

struct Captured {
    std::vector<std::uint32_t> sequences;
    std::vector<int> levels;
    std::vector<qvString> texts;
};

int CaptureSink(void* context, qvLogEntry* entry) {
    auto* captured = static_cast<Captured*>(context);
    captured->sequences.push_back(entry->Sequence());
    captured->levels.push_back(entry->Level());
    captured->texts.push_back(entry->Text());
    entry->Release();
    return 0;
}

TEST(qvErrorHandler, LogCallsGoToTheSinkWithRisingSequenceNumbers) {
    qvErrorHandler e;
    const std::uint32_t before = qvLogEntry::PeekNextSequence();
    e.QVLog1(u"no sink: %d", 1);
    EXPECT_EQ(qvLogEntry::PeekNextSequence(), before) << "no entry without a sink";

    Captured captured;
    e.QVSetLogSink(CaptureSink, &captured);
    e.QVLog0(u"Fatal: %s", u"disk");
    e.QVLog4(u"Verifying Server Data Directory: \"%s\"", u"C:\\data");
    e.QVLog5(u"%s", qvString(5000, u'x'));
    ASSERT_EQ(captured.texts.size(), 3u);
    EXPECT_EQ(captured.texts[0], u"Fatal: disk");
    EXPECT_EQ(captured.levels[1], 4);
    EXPECT_EQ(captured.texts[2].size(), qvErrorHandler::kLogTextLimit);
    EXPECT_EQ(captured.sequences[0], before);
    EXPECT_EQ(captured.sequences[2], before + 2);
}

TEST(qvErrorHandler, SequenceCounterIsAtomicAcrossThreads) {
    Captured a, b;
    qvErrorHandler ea, eb;
    ea.QVSetLogSink(CaptureSink, &a);
    eb.QVSetLogSink(CaptureSink, &b);
    std::thread ta([&] { for (int i = 0; i < 2000; ++i) ea.QVLog3(u"a %d", i); });
    std::thread tb([&] { for (int i = 0; i < 2000; ++i) eb.QVLog3(u"b %d", i); });
    ta.join();
    tb.join();
    std::vector<std::uint32_t> all = a.sequences;
    all.insert(all.end(), b.sequences.begin(), b.sequences.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "duplicate sequence";
}

TEST(qvErrorHandler, ReleaseDeletesThroughTheVirtualDestructor) {
    static int destroyed = 0;
    struct Counted : qvErrorHandler {
        ~Counted() override { ++destroyed; }
    };
    auto* object = new Counted;
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(qvErrorHandler, LockIsReentrantAndSharedAcrossThreads) {
    qvErrorHandler e;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&e, t] {
            for (int i = 0; i < 1000; ++i) {
                e.QVSetError(static_cast<std::uint32_t>(1000 + t), t, u"x");
                e.QVGetErrorText();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_GE(e.QVGetLastError(), 1000u);
}

qvString g_lastTrace;
void RememberTrace(qvStringView text) { g_lastTrace = qvString(text); }

TEST(qvGuarded, CatchesEverythingAndTracesTheCallSite) {
    auto previous = qvSetDebugTraceObserver(RememberTrace);
    qvErrorHandler e;
    e.QVSetError(1313, 0);
    const int line = __LINE__ + 1;
    const std::uint32_t result = qvGuarded([&]() -> std::uint32_t { throw 42; }, [&] { return e.QVGetLastError(); });
    qvSetDebugTraceObserver(previous);
    EXPECT_EQ(result, 1313u);
    EXPECT_EQ(g_lastTrace, qvFormat(u"Caught Exception in File %s, Line %d\n\n",
                                    u"qvErrorHandler_test.cpp", line));
}

}  // namespace
}  // namespace qvx

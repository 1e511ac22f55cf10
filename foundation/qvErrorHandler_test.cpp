/*
 * Exercises qvErrorHandler with gtest: the initial state, lookup of code texts in qvMessageTable
 * and the report format, the sub-error text fallback, passing errors between objects, and log
 * calls with truncation and sequence numbers. Threaded tests run loggers against sink swaps and
 * removals and count calls that arrive with a wrong context or after a removal returned.
 * Expectations built with Message need the message library at run time.
 */
#include "foundation/qvErrorHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
    // Without the library both sides of the next comparison would be empty strings, so the test
    // stops here.
    ASSERT_FALSE(Message(QVMSG_NO_ERROR).empty()) << "message library not found beside the tests";
    EXPECT_EQ(e.QVGetErrorText(), Message(QVMSG_NO_ERROR));
}

TEST(qvErrorHandler, EveryCodeOfTheTableHasAText) {
    const auto table = qvMessageTable();
    // QVGetLastErrorStr stops at a row with code 0 and message 0, so the table must end with one;
    // the loop leaves it out.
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
    // The expected report is "Error: <code>, <text>", with a "\n Sub-Error: <sub>, <text>" line
    // only for a non-zero sub code; a negative sub code prints signed.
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
    // Empty sub text with non-zero sub code 4 makes QVSetError take the text from GetWinErrorMsg.
    e.QVSetError(1180, 4, {});
#ifdef _WIN32
    // The system's own words, line breaks removed (wine words some texts differently).
    qvString system = platform::SystemErrorMessage(4);
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(e.QVGetLastSubErrorStr(), RemoveChar(RemoveChar(system, u'\r'), u'\n'));
#else
    EXPECT_EQ(e.QVGetLastSubErrorStr(), u"The system cannot open the file.");
#endif
    // Sub code 0 with no text clears the sub text; a code the system does not know gets "Error
    // code <n>".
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
    // QVSetError reaches QVSetLastError through the virtual slot, so calls counts codes set by
    // either path.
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

    // Fills lower's cached error text and report so QVAssignError has them to copy.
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

// Records the entry's fields, then releases the entry it was handed.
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
    // Log checks HasLogSink before formatting, so no qvLogEntry is made and the counter stays put.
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
    // Three entries in a row take before, before + 1 and before + 2, as long as no other thread
    // creates entries meanwhile.
    EXPECT_EQ(captured.sequences[2], before + 2);
}

TEST(qvErrorHandler, SequenceCounterIsAtomicAcrossThreads) {
    Captured a, b;
    qvErrorHandler ea, eb;
    ea.QVSetLogSink(CaptureSink, &a);
    eb.QVSetLogSink(CaptureSink, &b);
    // Each thread logs 2000 lines to its own object; once the 4000 numbers are merged and sorted,
    // a duplicate would sit beside its twin.
    std::thread ta([&] { for (int i = 0; i < 2000; ++i) ea.QVLog3(u"a %d", i); });
    std::thread tb([&] { for (int i = 0; i < 2000; ++i) eb.QVLog3(u"b %d", i); });
    ta.join();
    tb.join();
    std::vector<std::uint32_t> all = a.sequences;
    all.insert(all.end(), b.sequences.begin(), b.sequences.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "duplicate sequence";
}

// A sink with its own context that notes a call reaching it with a foreign context, and a call
// after its removal returned.
struct GuardedSink {
    int tag = 0;
    std::atomic<bool> allowed{false};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    static inline std::atomic<int> foreign{0};
    template <int Tag>
    static int Sink(void* context, qvLogEntry* entry) {
        entry->Release();
        auto* self = static_cast<GuardedSink*>(context);
        if (!self || self->tag != Tag) {
            foreign.fetch_add(1);
            return 0;
        }
        self->calls.fetch_add(1);
        // allowed is true from just before this sink is set until its removal or replacement
        // returned; a call while it is false is late.
        if (!self->allowed.load()) self->late.fetch_add(1);
        return 0;
    }
};

TEST(qvErrorHandler, LogSinkSwappedByAnotherThreadKeepsItsContextAndStopsOnRemoval) {
    qvErrorHandler e;
    GuardedSink first, second;
    first.tag = 1;
    second.tag = 2;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 2; ++t)
        loggers.emplace_back([&] {
            running.fetch_add(1);
            while (!stop.load()) e.QVLog3(u"line %d", 1);
        });
    while (running.load() < 2) std::this_thread::yield();
    const auto set = [&](GuardedSink& s) {
        // Raised before the sink is set, so a call arriving the moment QVSetLogSink publishes it
        // does not count as late.
        s.allowed = true;
        e.QVSetLogSink(s.tag == 1 ? &GuardedSink::Sink<1> : &GuardedSink::Sink<2>, &s);
    };
    // At least 400 rounds, and more until the sinks were reached often enough to have raced.
    for (int round = 0; round < 400 || (first.calls.load() + second.calls.load() < 200 &&
                                        round < 100000);
         ++round) {
        GuardedSink& current = round % 2 ? second : first;
        GuardedSink& other = round % 2 ? first : second;
        set(current);
        std::this_thread::yield();
        if (round % 3 == 0) {
            set(other);  // a swap stops the old sink as a removal does
            current.allowed = false;
            std::this_thread::yield();
        }
        e.QVSetLogSink(nullptr, nullptr);
        // From here on neither sink may be called until it is set again.
        first.allowed = false;
        second.allowed = false;
    }
    stop = true;
    for (auto& t : loggers) t.join();
    EXPECT_EQ(GuardedSink::foreign.load(), 0) << "a sink got another sink's context";
    EXPECT_EQ(first.late.load() + second.late.load(), 0)
        << "a sink was called after its removal returned";
    EXPECT_GT(first.calls.load() + second.calls.load(), 0);
}

TEST(qvErrorHandler, ASinkMayRemoveItselfWhileItRuns) {
    struct Self {
        qvErrorHandler* object = nullptr;
        int calls = 0;
        static int Sink(void* context, qvLogEntry* entry) {
            entry->Release();
            auto* self = static_cast<Self*>(context);
            ++self->calls;
            // Here running is 1 and this thread's own frame count is 1, so QVSetLogSink returns at
            // once; the second QVLog1 then finds no sink.
            self->object->QVSetLogSink(nullptr, nullptr);  // must not wait for itself
            return 0;
        }
    };
    qvErrorHandler e;
    Self s{&e};
    e.QVSetLogSink(&Self::Sink, &s);
    e.QVLog1(u"one");
    e.QVLog1(u"two");
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(e.QVGetLogSinkFunction(), nullptr);
}

TEST(qvErrorHandler, ReleaseDeletesThroughTheVirtualDestructor) {
    static int destroyed = 0;
    struct Counted : qvErrorHandler {
        ~Counted() override { ++destroyed; }
    };
    auto* object = new Counted;
    // A new object starts at count 1; the last Release deletes it through the virtual destructor,
    // reaching ~Counted.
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
                // Each thread writes its own code 1000 + t and the last write wins, so only the
                // lower bound is checked.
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
    // qvGuarded catches the thrown int, traces the call site and returns the fallback's value,
    // here the code 1313 set above.
    const std::uint32_t result = qvGuarded([&]() -> std::uint32_t { throw 42; }, [&] { return e.QVGetLastError(); });
    qvSetDebugTraceObserver(previous);
    EXPECT_EQ(result, 1313u);
    EXPECT_EQ(g_lastTrace, qvFormat(u"Caught Exception in File %s, Line %d\n\n",
                                    u"qvErrorHandler_test.cpp", line));
}

}  // namespace
}  // namespace qvx

// The registry stand-in's cost per call: each write is its own transaction in the SQLite file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "foundation/qvFormat.h"
#include "foundation/qvRegistry.h"
#include "platform/testing/TemporaryRegistry.h"

namespace {

using qvx::qvRegistry;
using qvx::qvRegRoot;
using qvx::qvString;

// The call runs during static initialization, before BENCHMARK_MAIN starts any benchmark, so every
// fixture below works against the registry store it selects; the bool exists only to force that
// call.
[[maybe_unused]] const bool g_store = qvx::testing::UseTemporaryRegistryStore();

class RegistryFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        // Each run gets a fresh unique key holding the 100 values Value0 to Value99, so Value42 is
        // always found and the key tree always has 100 entries.
        m_path = qvx::testing::UniqueTestKey();
        m_reg.CreateKey(qvRegRoot::CurrentUser, m_path);
        for (unsigned i = 0; i < 100; ++i) m_reg.SetNumber(qvx::qvFormat(u"Value%u", i), i);
    }
    void TearDown(const benchmark::State&) override {
        qvRegistry parent;
        parent.CreateKey(qvRegRoot::CurrentUser, qvx::testing::kTestKeyParent);
        // The part after the last backslash is the key's own name below kTestKeyParent; with no
        // backslash, rfind gives npos, npos + 1 wraps to 0, and the whole path is used.
        parent.DeleteKey(m_path.substr(m_path.rfind(u'\\') + 1));
    }

protected:
    qvString m_path;
    qvRegistry m_reg;
};

BENCHMARK_F(RegistryFixture, SetString)(benchmark::State& state) {
    unsigned i = 0;
    // The pre-increment stores a different number each iteration, so every iteration is a real
    // write.
    for (auto _ : state) benchmark::DoNotOptimize(m_reg.SetNumber(u"Counter", ++i));
}

BENCHMARK_F(RegistryFixture, GetNumber)(benchmark::State& state) {
    std::uint32_t value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(m_reg.GetNumber(u"Value42", value));
}

BENCHMARK_F(RegistryFixture, GetString)(benchmark::State& state) {
    qvString text;
    for (auto _ : state) benchmark::DoNotOptimize(m_reg.GetString(u"Value42", text));
}

BENCHMARK_F(RegistryFixture, OpenKey)(benchmark::State& state) {
    qvRegistry reader;
    // OpenKey first closes the key the previous iteration opened, so each iteration measures a
    // close plus an open.
    for (auto _ : state) benchmark::DoNotOptimize(reader.OpenKey(qvRegRoot::CurrentUser, m_path));
}

BENCHMARK_F(RegistryFixture, KeyTreeOf100Values)(benchmark::State& state) {
    qvString text;
    for (auto _ : state) benchmark::DoNotOptimize(m_reg.GetKeyTree(text));
}

}  // namespace

BENCHMARK_MAIN();

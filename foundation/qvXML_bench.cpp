// The XML document reader on a settings document: 300 keys under the list's tag, every key looked
// up once, as a parameter list does when it reads its XML form. Expat's bare parse of the same
// text (no handlers) is the yardstick.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>
#include <vector>

#include "foundation/qvXMLParser.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx {
namespace {

constexpr int kKeys = 300;

struct SettingsDocument {
    std::vector<qvString> keys;
    qvString wide;
    std::string bytes;

    SettingsDocument() {
        const char* stems[] = {"Port",           "MaxUsers",       "Banner",        "IdleTimeout",
                               "LogFolder",      "AllowAnonymous", "PasvPortRange", "SslCertificate",
                               "WelcomeMessage", "QuotaBytes"};
        wide = u"<fxServerParams>";
        for (int i = 0; i < kKeys; ++i) {
            const qvString key = WidenAscii(std::string(stems[i % 10]) + std::to_string(i));
            const qvString value = WidenAscii("C%3A%5Cdata%5Cvalue%20" + std::to_string(i * 7919));
            keys.push_back(key);
            wide += u"<" + key + u">" + value + u"</" + key + u">";
        }
        wide += u"</fxServerParams>";
        bytes = WideToAnsi(wide);
    }
};

const SettingsDocument& Document() {
    static const SettingsDocument doc;
    return doc;
}

void BM_ExpatBareParse(benchmark::State& state) {
    const std::string& bytes = Document().bytes;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        const XML_Status status = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ExpatBareParse);

void BM_ParseAndLookUpEveryKey(benchmark::State& state) {
    const SettingsDocument& doc = Document();
    for (auto _ : state) {
        qvXMLParser parser;
        parser.Parse(doc.wide);
        for (const qvString& key : doc.keys) benchmark::DoNotOptimize(parser.FindElement(key));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(doc.bytes.size()));
}
BENCHMARK(BM_ParseAndLookUpEveryKey);

void BM_ParseOnly(benchmark::State& state) {
    const SettingsDocument& doc = Document();
    for (auto _ : state) {
        qvXMLParser parser;
        benchmark::DoNotOptimize(parser.Parse(doc.wide));
    }
}
BENCHMARK(BM_ParseOnly);

// Lookups alone on a parsed tree, with the names upper-cased as a caller with other spelling would.
void BM_LookUpEveryKeyAnyCase(benchmark::State& state) {
    const SettingsDocument& doc = Document();
    std::vector<qvString> upper;
    for (const qvString& key : doc.keys) {
        qvString u = key;
        for (auto& c : u) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
        upper.push_back(u);
    }
    qvXMLParser parser;
    parser.Parse(doc.wide);
    for (auto _ : state)
        for (const qvString& key : upper) benchmark::DoNotOptimize(parser.FindElement(key));
}
BENCHMARK(BM_LookUpEveryKeyAnyCase);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();

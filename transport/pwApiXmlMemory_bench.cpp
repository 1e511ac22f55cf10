// Peak memory of large XML replies: each document is read by expat alone (no handlers: the
// yardstick), by the XML reader (the tree and its name index) and by the command client (an XML
// reply whose "QVResponse" becomes field 0), each in a child process of its own so that every
// figure is that reading's own peak resident set.
//
// Documents (built in place, so building them costs no more than the document itself):
//   nested  990,000 elements nested inside each other, each with a text (about 61 MB)
//   flat    64 MiB of leaf elements side by side, about 100 bytes each
//   leaf    one 64 MiB percent-encoded text in "QVResponse"
//
// Usage: xml_memory_bench [nested|flat|leaf ...]   (all three when none is named)
// A figure is the peak resident set of the child and its ratio to the document's bytes; "input"
// is the resident set once the document is built, before the reading starts.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <expat.h>

#include "foundation/qvXMLParser.h"
#include "transport/pwApiDouble.h"

namespace qvx {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Appends ASCII to either kind of string.
template <class Text>
void Put(Text& out, std::string_view ascii) {
    for (char c : ascii) out.push_back(static_cast<typename Text::value_type>(c));
}

template <class Text>
void Number(Text& out, std::size_t n) {
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%08zu", n);
    Put(out, std::string_view(digits, static_cast<std::size_t>(length)));
}

constexpr std::string_view kHead =
    "<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus><PWAPIErrorText>OK</PWAPIErrorText>"
    "</PWAPIResponse><QVResponse>";
constexpr std::string_view kTail = "</QVResponse></PWAPIXML>";

// Reserving more than the document needs costs nothing: untouched pages are not resident.
template <class Text>
Text Nested() {
    constexpr std::size_t kDepth = 990'000;
    Text out;
    out.reserve(64 * kMiB);
    Put(out, kHead);
    for (std::size_t i = 0; i < kDepth; ++i) {
        Put(out, "<Folder>C%3A%5Cftp%5Cpartners%5Cnorth%5Cfolder");
        Number(out, i);
    }
    for (std::size_t i = 0; i < kDepth; ++i) Put(out, "</Folder>");
    Put(out, kTail);
    return out;
}

template <class Text>
Text Flat() {
    Text out;
    out.reserve(66 * kMiB);
    Put(out, kHead);
    for (std::size_t i = 0; out.size() < 64 * kMiB; ++i) {
        Put(out, "<Entry>C%3A%5Cftp%5Cpartners%5Cnorth%5Cincoming%5Creport%20");
        Number(out, i);
        Put(out, ".csv%7CRWADL%7C1048576</Entry>");
    }
    Put(out, kTail);
    return out;
}

template <class Text>
Text Leaf() {
    Text out;
    out.reserve(66 * kMiB);
    Put(out, kHead);
    while (out.size() < 64 * kMiB) Put(out, "C%3A%5Cftp%5Cpartners%5Cnorth%5Cincoming%20");
    Put(out, kTail);
    return out;
}

template <class Text>
Text Make(std::string_view kind) {
    if (kind == "nested") return Nested<Text>();
    if (kind == "flat") return Flat<Text>();
    return Leaf<Text>();
}

std::size_t ResidentBytes() {
    // Second field of statm: resident pages.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t PeakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

struct Figures {
    std::size_t documentBytes = 0;
    std::size_t inputBytes = 0;  // resident once the input is built
    std::size_t peakBytes = 0;
    bool ok = false;
};

Figures ExpatBare(std::string_view kind) {
    const std::string bytes = Make<std::string>(kind);
    Figures f{bytes.size(), ResidentBytes()};
    XML_Parser parser = XML_ParserCreate(nullptr);
    std::string_view rest = bytes;
    XML_Status status = XML_STATUS_OK;
    do {  // the same 16 MiB pieces as the reader's tokenizer
        const std::size_t piece = std::min(rest.size(), 16 * kMiB);
        status = XML_Parse(parser, rest.data(), static_cast<int>(piece), piece == rest.size());
        rest.remove_prefix(piece);
    } while (status == XML_STATUS_OK && !rest.empty());
    f.ok = status == XML_STATUS_OK;
    XML_ParserFree(parser);
    f.peakBytes = PeakBytes();
    return f;
}

Figures Reader(std::string_view kind) {
    const qvString wide = Make<qvString>(kind);
    Figures f{wide.size(), ResidentBytes()};
    qvXMLParser parser;
    f.ok = parser.Parse(wide) == 0 && parser.FindElement(u"QVResponse") != nullptr;
    f.peakBytes = PeakBytes();
    return f;
}

Figures Reply(std::string_view kind) {
    test::pwApiDouble api;
    api.replyIsXML = true;
    api.replies.push_back(Make<qvString>(kind));
    Figures f{api.replies.front().size(), ResidentBytes()};
    f.ok = api.Execute(u"SVR", u"GCFG", u"") && !api.GetField(0).empty();
    f.peakBytes = PeakBytes();
    return f;
}

using Reading = Figures (*)(std::string_view);

// Runs one reading in a child process and returns its figures.
Figures InChild(Reading reading, std::string_view kind) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const Figures f = reading(kind);
        const ssize_t written = write(pipeEnds[1], &f, sizeof f);
        _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
    }
    close(pipeEnds[1]);
    Figures f;
    if (child < 0 || read(pipeEnds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
    close(pipeEnds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return f;
}

double MB(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

void Report(std::string_view kind) {
    const Figures bare = InChild(ExpatBare, kind);
    const Figures reader = InChild(Reader, kind);
    const Figures reply = InChild(Reply, kind);
    const double doc = static_cast<double>(bare.documentBytes);
    std::printf("%-7s document %8.1f MB\n", std::string(kind).c_str(), MB(bare.documentBytes));
    const struct {
        const char* name;
        const Figures& f;
    } rows[] = {{"expat bare parse", bare}, {"XML reader parse", reader}, {"command client reply", reply}};
    for (const auto& row : rows) {
        std::printf("  %-22s input %8.1f MB  peak %8.1f MB  %5.2fx document  %5.2fx expat%s\n", row.name,
                    MB(row.f.inputBytes), MB(row.f.peakBytes), static_cast<double>(row.f.peakBytes) / doc,
                    static_cast<double>(row.f.peakBytes) / static_cast<double>(bare.peakBytes),
                    row.f.ok ? "" : "  (FAILED)");
    }
    std::fflush(stdout);
}

}  // namespace
}  // namespace qvx

int main(int argc, char** argv) {
    std::vector<std::string_view> kinds;
    for (int i = 1; i < argc; ++i) kinds.emplace_back(argv[i]);
    if (kinds.empty()) kinds = {"nested", "flat", "leaf"};
    for (std::string_view kind : kinds) {
        if (kind != "nested" && kind != "flat" && kind != "leaf") {
            std::fprintf(stderr, "unknown document %s (nested, flat or leaf)\n", std::string(kind).c_str());
            return 2;
        }
        qvx::Report(kind);
    }
    return 0;
}

// An administration session through the installed library, in C++17: the same steps as session.c
// with the session held by a small RAII owner and texts as std::u16string.
//
//   session_cpp HOST:PORT USER SERVER        (the password in QVXCOM_PASSWORD)
#include <qvxcom/qvxAdminApi.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Count of failed steps. Step adds to it, and main turns a nonzero count into exit status 1.
int g_failed = 0;

// Prints the result of each step and counts the failures. main carries on after a failure, so
// every step is reported before the summary line.
void Step(bool ok, const std::string& what) {
    std::cout << (ok ? "ok: " : "FAILED: ") << what << '\n';
    if (!ok) ++g_failed;
}

// Widens one char to one char16_t, so only ASCII arguments keep their meaning. A multibyte UTF-8
// character becomes several separate code units.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Used for printing only. Code units below 128 are kept and any other unit prints as '?', so u"é1"
// prints as "?1".
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Deleter that lets a Session close its HTTP session on every exit path, including the early
// return when opening failed.
struct SessionCloser {
    void operator()(saSession* session) const { saHelpCloseHttpSession(session); }
};
using Session = std::unique_ptr<saSession, SessionCloser>;

// Deleter that hands a block back to saFree. It is used for the error text that saGetLastErrorText
// returns.
struct BlockFree {
    void operator()(saChar* block) const { saFree(block); }
};

}  // namespace

int main(int argc, char** argv) {
    // The password comes from the environment, not the command line. Without it, or without
    // exactly three arguments, the usage is printed and the exit status is 2.
    const char* password = std::getenv("QVXCOM_PASSWORD");
    if (argc != 4 || password == nullptr) {
        std::cerr << "usage: QVXCOM_PASSWORD=... " << argv[0] << " HOST:PORT USER SERVER\n";
        return 2;
    }
    const std::u16string address = Widen(argv[1]), user = Widen(argv[2]), secret = Widen(password),
                         server = Widen(argv[3]);

    saHandle raw = nullptr;
    // The timeout argument is 30. The result of the open is reported first, and the handle is
    // adopted into session on the next line.
    Step(saOpenRemoteHttpSessionEx(&raw, address.c_str(), user.c_str(), secret.c_str(), 30) == SA_OK,
         "session opened");
    Session session(raw);
    // Without a handle none of the later steps can run, so the program stops with 1.
    if (!session) return 1;

    Step(saServerCreate(session.get(), server.c_str(), u"") == SA_OK, "server created");
    std::int32_t exists = 0;
    // Passing needs both an OK call and exists exactly 1. An OK call that reports 0 still fails
    // the step.
    Step(saServerExists(session.get(), server.c_str(), &exists) == SA_OK && exists == 1, "server exists");

    bool listed = false;
    saChar name[256];
    std::uint32_t id = 0;
    // EnumFirst and then EnumNext, until a call returns anything other than SA_OK. Each call fills
    // name (256 units) and id for one server.
    for (saResult rc = saServerEnumFirst(session.get(), name, 256, &id); rc == SA_OK;
         rc = saServerEnumNext(session.get(), name, 256, &id)) {
        std::cout << "  server " << id << ": " << Narrow(name) << '\n';
        // The full UTF-16 texts are compared, so the match is case-sensitive.
        listed = listed || server == name;
    }
    Step(listed, "server in the server list");

    Step(saServerDelete(session.get(), server.c_str()) == SA_OK, "server deleted");
    Step(saServerExists(session.get(), server.c_str(), &exists) == SA_OK && exists == 0, "server gone");

    // Targets the server deleted just before. The step passes when the call is refused, and the
    // refusal is what gives the next step an error text.
    Step(saServerStart(session.get(), server.c_str()) != SA_OK, "starting a missing server is refused");
    saChar* text = nullptr;
    Step(saGetLastErrorText(session.get(), &text) == SA_OK && text != nullptr && text[0] != 0, "error text");
    // owned frees the text at the end of scope whatever the step reported. A null text leaves
    // nothing to free or print.
    const std::unique_ptr<saChar, BlockFree> owned(text);
    if (owned) std::cout << "  " << Narrow(owned.get()) << '\n';

    // release() takes the handle away from the deleter before the explicit close. This reports the
    // close's result, and the handle is not closed a second time at scope end.
    Step(saHelpCloseHttpSession(session.release()) == SA_OK, "session closed");
    std::cout << (g_failed == 0 ? "C++ session: all steps passed" : "C++ session: FAILED") << '\n';
    return g_failed == 0 ? 0 : 1;
}

/*
 * Logs in on an FTP control connection for the transport's connection check. ReadReply parses one
 * reply, single- or multi-line, into its three-digit code, and Command sends one verb line and
 * reads the answer to it. fxFtpLogin walks through the greeting, USER, PASS and ACCT, guided by
 * the codes returned. Each step returns 0 or a network error code, and the first nonzero one ends
 * the login.
 */
#include "transport/fxFtpLogin.h"

#include <span>
#include <string>

#include "transport/fxNetErrors.h"

namespace qvx {
namespace {

constexpr std::size_t kMaxReplyLine = 4096;
constexpr int kMaxReplyLines = 200;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one reply, single- or multi-line ("123-" ... "123 "), and gives its three-digit code.
int ReadReply(fxNetReader& reader, int& code) {
    std::string line;
    if (int e = reader.ReadLine(line, kMaxReplyLine)) return e;
    // The first line must start with three digits followed by a blank, a dash or nothing;
    // "220-Welcome" passes and "22x" does not.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return FXNET_BAD_REPLY;
    code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // A dashed reply ends at the line that starts with the same code and a blank ("220 ready" ends
    // "220-Welcome"). Lines in between are not checked, and after 200 of them the reply counts as
    // too large.
    if (line.size() > 3 && line[3] == '-') {
        const std::string end = line.substr(0, 3) + ' ';
        for (int n = 0;; ++n) {
            if (n == kMaxReplyLines) return FXNET_REPLY_TOO_LARGE;
            if (int e = reader.ReadLine(line, kMaxReplyLine)) return e;
            if (line.compare(0, 4, end) == 0) break;
        }
    }
    return 0;
}

int Command(platform::NetStream& stream, fxNetReader& reader, std::string_view verb,
            std::string_view argument, int& code) {
    std::string line;
    line.append(verb).append(" ").append(argument).append("\r\n");
    if (platform::NetError e = stream.Send(std::span<const char>(line));
        e != platform::NetError::None)
        return fxNetCode(e);
    return ReadReply(reader, code);
}

}  // namespace

int fxFtpLogin(platform::NetStream& stream, fxNetReader& reader, std::string_view user,
               std::string_view password) {
    int code = 0;
    if (int e = ReadReply(reader, code)) return e;
    if (code != 220) return FXNET_LOGIN_FAILED;
    if (int e = Command(stream, reader, "USER", user, code)) return e;
    // USER may be answered by 230 directly, which skips PASS; 331 asks for the password and 332
    // for an account, which is sent empty.
    if (code == 331) {
        if (int e = Command(stream, reader, "PASS", password, code)) return e;
    }
    if (code == 332) {
        if (int e = Command(stream, reader, "ACCT", "", code)) return e;
    }
    return code == 230 || code == 202 ? 0 : FXNET_LOGIN_FAILED;
}

}  // namespace qvx

#include "transport/pwApi.h"

#include <array>
#include <charconv>
#include <utility>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvXMLParser.h"
#include "foundation/qvuStrings.h"
#include "platform/SecretCipher.h"
#include "transport/fxCmdTransport.h"
#include "transport/pwServerList.h"
#include "transport/pwUserGroupList.h"

namespace qvx {
namespace {

using Word = std::pair<const char16_t*, int>;

constexpr std::array<Word, 5> kTargets{{{u"DOM", 1}, {u"SVR", 2}, {u"USR", 3}, {u"GRP", 4}, {u"DMZ", 5}}};

constexpr std::array<Word, 84> kCommands{{
    {u"LOGIN", 1}, {u"GCFG", 2}, {u"SCFG", 3}, {u"LIST", 4}, {u"DIRWALK", 5}, {u"SHRLIST", 6},
    {u"SHRADD", 7}, {u"SHRINFO", 8}, {u"ACLGET", 9}, {u"ACLSET", 10}, {u"USERLIST", 11},
    {u"ENUM", 12}, {u"CREATE", 13}, {u"DELETE", 14}, {u"ADDUSER", 15}, {u"DELUSER", 16},
    {u"CHECKNAME", 17}, {u"LNKCREATE", 18}, {u"FDELETE", 19}, {u"FRENAME", 20}, {u"FMKDIR", 21},
    {u"START", 22}, {u"STOP", 23}, {u"RESTART", 24}, {u"STATS", 25}, {u"GETLOG", 26},
    {u"GENCERT", 27}, {u"GETQUOTA", 28}, {u"SETQUOTA", 29}, {u"LOGOUT", 30},
    {u"PERMGETACCESS", 31}, {u"RENAME", 32}, {u"SETPARAM", 33}, {u"SESSSTATS", 34},
    {u"GETIPLIST", 35}, {u"RIGHTSGET", 36}, {u"RIGHTSSET", 37}, {u"GETUSERRIGHTS", 38},
    {u"GETHISTORY", 39}, {u"IMPORTCERT", 40}, {u"TICKETCREATE", 41}, {u"TICKETDELETE", 42},
    {u"TICKETLIST", 43}, {u"TICKETSET", 44}, {u"TICKETGET", 45}, {u"GETFILEXFER", 46},
    {u"UNLINK", 47}, {u"GETINFO", 48}, {u"NOTIFYSETINFO", 49}, {u"NOTIFYGETINFO", 50},
    {u"INBOXGETCOUNT", 51}, {u"INBOXDELETE", 52}, {u"INBOXDELETEALL", 53},
    {u"INBOXFINDFIRST", 54}, {u"NOTIFYUSERBYPERM", 55}, {u"TESTSQL", 56}, {u"CREATEDB", 57},
    {u"MODEVENT", 58}, {u"GETEVENTS", 59}, {u"GETFEVENTS", 60}, {u"DIRTY", 61}, {u"PORT", 62},
    {u"GVER", 63}, {u"GSERVICEINFO", 64}, {u"ISPORTINUSE", 65}, {u"DBENUMSERVERS", 66},
    {u"ROTATELOG", 67}, {u"GSSTAT", 68}, {u"KICK", 69}, {u"SPYS", 70}, {u"SPYU", 71},
    {u"EXISTS", 72}, {u"FIXUPPATH", 73}, {u"DBENUMDBS", 74}, {u"TESTEMAIL", 75},
    {u"ENUMCERT", 76}, {u"GETCERT", 77}, {u"MKDIR", 78}, {u"CLONE", 79}, {u"CLUSTERCREATE", 81},
    {u"ENUM_NET", 82}, {u"ENUM_LOC", 83}, {u"VERIFYDB", 84}, {u"GETPARAM", 85},
}};

template <std::size_t N>
int Lookup(const std::array<Word, N>& words, qvStringView word) {
    for (const auto& [text, number] : words)
        if (word == text) return number;
    return 0;
}

// A field of the tab dialect that would shift the fields the service reads.
bool BreaksTabFraming(qvStringView field) { return field.find_first_of(u"\t\r\n") != qvStringView::npos; }

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

void AppendDecimal(qvString& out, int number) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    for (const char* c = digits; c != written.ptr; ++c) out += static_cast<char16_t>(*c);
}

void AppendElementTag(qvString& out, qvStringView name, bool closing) {
    out += closing ? u"</" : u"<";
    out += name;
    out += u'>';
}

}  // namespace

pwApi::pwApi() = default;

int pwApi::TargetNumber(qvStringView word) { return Lookup(kTargets, word); }
int pwApi::CommandNumber(qvStringView word) { return Lookup(kCommands, word); }

bool pwApi::SendRequest(const qvString& /*request*/, qvString& /*reply*/) { return true; }

void pwApi::SetHttpStatus(int status, qvStringView reason) {
    m_nHttpStatus = status;
    m_strHttpReason.assign(reason);
}

void pwApi::TakeTransportReply(const fxCmdTransport& transport) {
    SetReplyIsXML(transport.IsXMLResponse());
    SetXMLRequests(transport.CanAcceptXML());
    SetHttpStatus(transport.GetHttpStatus(), transport.GetHttpReason());
}

bool pwApi::FrameRequest(qvStringView target, qvStringView command, qvStringView arguments, qvString& body) {
    if (!m_bXMLRequests) {
        if (BreaksTabFraming(target) || BreaksTabFraming(command) || BreaksTabFraming(m_strServerName)) {
            QVSetError(QVERR_INVALID_ARGUMENT, 0, u"A target, command or server name holds a TAB, CR or LF");
            return false;
        }
        // Appended into the room `body` has: "target TAB command TAB version TAB number TAB
        // server TAB arguments".
        body.clear();
        for (qvStringView part : {target, command}) {
            body += part;
            body += u'\t';
        }
        AppendDecimal(body, m_nApiVersion);
        body += u'\t';
        AppendDecimal(body, m_nRequestNumber);
        body += u'\t';
        body += m_strServerName;
        body += u'\t';
        body += arguments;
        return true;
    }
    qvString element;
    body.clear();
    AppendElementTag(body, u"QVRequest", false);
    body += MakeXMLElement(element, u"QVTarget", target);
    body += MakeXMLElement(element, u"QVAction", command);
    body += MakeXMLElement(element, u"QVServerName", m_strServerName);
    AppendElementTag(body, u"QVPayload", false);
    if (!arguments.empty() && arguments.front() == u'<') {
        body += arguments;
    } else {
        qvEncoder encoder;
        body += encoder.EncodeValue(arguments);
    }
    AppendElementTag(body, u"QVPayload", true);
    AppendElementTag(body, u"QVRequest", true);
    return true;
}

bool pwApi::Execute(qvStringView target, qvStringView command, qvStringView arguments) {
    return qvGuarded(
        [&] {
            if (ExecuteOnce(target, command, arguments)) return true;
            // The service no longer knows the session (its idle time ran out, or it restarted):
            // one new login, then the command once more. A login is never repeated this way.
            const bool answered = m_bReplyHadStatus || m_nHttpStatus != 0;
            if (!answered || m_nStatus != kStatusSessionUnknown || m_bRenewingSession ||
                command == qvStringView(u"LOGIN"))
                return false;
            m_bRenewingSession = true;
            const bool renewed = RenewSession();
            m_bRenewingSession = false;
            return renewed && ExecuteOnce(target, command, arguments);
        },
        [this] {
            m_bRenewingSession = false;
            return false;
        });
}

bool pwApi::RenewSession() { return false; }

bool pwApi::ExecuteOnce(qvStringView target, qvStringView command, qvStringView arguments) {
    // The request is framed into the kept text and wiped once sent (it may carry a password).
    if (!FrameRequest(target, command, arguments, m_strRequest)) return false;
    m_bLastRequestWasXML = m_bXMLRequests;
    m_strReply.clear();
    m_bReplyInTokens = false;
    SetHttpStatus(0, {});
    m_bReplyHadStatus = false;
    const bool sent = SendRequest(m_strRequest, m_strReply);
    platform::SecureClear(m_strRequest);
    if (!sent) return false;
    const bool ok = m_bReplyIsXML ? ParseXMLReply() : ParseTabReply();
    // An HTTP error whose body says nothing of its own (an empty body, a server's error
    // page) must not pass for success on the strength of an earlier status.
    if (!m_bReplyHadStatus && m_nHttpStatus != 0 && !IsSuccess(m_nHttpStatus))
        return FailWithHttpStatus();
    return ok;
}

// Splits the reply text at TAB. The tokens take the text over rather than copying it, and keep
// it: fields and the reply text stay readable until the next reply, even when that one fails.
int pwApi::SplitReply() {
    const int count = m_tokens.Split(std::move(m_strReply));
    m_strReply.clear();
    m_bReplyInTokens = true;
    return count;
}

bool pwApi::ParseTabReply() {
    m_nTokenCount = SplitReply();
    if (m_nTokenCount < 5) return true;
    m_bReplyHadStatus = true;
    m_nFirstField = 5;
    m_nStatus = qvParseInt(m_tokens.GetToken(0));
    m_strStatusText = m_tokens.GetToken(1);
    m_nExtraStatus = qvParseInt(m_tokens.GetToken(2));
    return IsSuccess(m_nStatus);
}

bool pwApi::ParseXMLReply() {
    {
        // The parsed reply lives only while it is read: its tree is gone before the fields are
        // split, and the raw reply text before the field text is made.
        qvXMLParser parser;
        qvXMLElement* root = nullptr;
        if (parser.Parse(m_strReply) != 0 || (root = parser.FindElement(u"PWAPIXML")) == nullptr) {
            // An unattended caller must never be stopped by a dialog: the failure is logged and
            // reported instead, and the reply is not read further.
            if (parser.QVGetLastError() != 0) {
                QVCopyError(parser);
            } else {
                QVSetError(QVERR_XML_PARSE, 0, u"The reply holds no PWAPIXML element");
            }
            QVLog1(u"pwApi::Execute() Error Parsing Response (%u characters): %s",
                   static_cast<std::uint32_t>(m_strReply.size()), QVGetErrorText());
            m_nTokenCount = 0;
            m_nFirstField = 0;
            return false;
        }

        if (qvXMLElement* error = parser.FindElement(u"QVErrorInfo")) {
            qvString markup;
            QVSetErrorXML(error->GetMarkup(markup));
            m_bReplyHadStatus = true;
        }

        qvEncoder encoder;
        if (qvXMLElement* response = root->FindElement(u"PWAPIResponse")) {
            if (qvXMLElement* e = response->FindElement(u"PWAPIStatus")) {
                m_nStatus = qvParseInt(e->GetText());
                m_bReplyHadStatus = true;
            }
            if (qvXMLElement* e = response->FindElement(u"PWAPIErrorText"))
                m_strStatusText = encoder.DecodeValue(e->GetTextBytes());
            if (qvXMLElement* e = response->FindElement(u"PWAPIExtraStatus")) m_nExtraStatus = qvParseInt(e->GetText());
            if (qvXMLElement* e = response->FindElement(u"PWAPIVersion")) m_nApiVersion = qvParseInt(e->GetText());
        }

        if (qvXMLElement* payload = root->FindElement(u"QVResponse")) {
            qvString().swap(m_strReply);
            if (payload->GetChildCount() == 0) {
                m_strReply = encoder.DecodeValue(payload->GetTextBytes());
            } else {
                // The whole element: each child with its text, or with its own children.
                m_strReply = qvFormat(u"<%s>", u"QVResponse");
                payload->AppendChildrenMarkup(m_strReply);
                m_strReply += qvFormat(u"</%s>", u"QVResponse");
            }
        }
    }

    m_nTokenCount = SplitReply();
    m_nFirstField = 0;
    return IsSuccess(m_nStatus) && QVGetLastError() == 0;
}

bool pwApi::FailWithHttpStatus() {
    // The HTTP status stands in for the missing one, so GetStatus() shows the failure too.
    m_nStatus = m_nHttpStatus;
    m_strStatusText = m_strHttpReason.empty() ? qvFormat(u"HTTP status %d", m_nHttpStatus) : m_strHttpReason;
    QVSetError(FXERR_REPLY, m_nHttpStatus, m_strStatusText);
    QVLog2(u"pwApi::Execute() HTTP status %d without a reply status: %s", m_nHttpStatus, m_strStatusText);
    return false;
}

int pwApi::GetFieldCount() const { return m_nTokenCount > m_nFirstField ? m_nTokenCount - m_nFirstField : 0; }

qvStringView pwApi::GetField(int index) const {
    if (index < 0 || index >= GetFieldCount()) return {};
    return m_tokens.GetToken(m_nFirstField + index);
}

std::int32_t pwApi::GetFieldInt(int index) const { return qvParseInt(GetField(index)); }

bool pwApi::LoginDomain(qvStringView user, qvStringView password) {
    return qvGuarded([&] { return Execute(u"DOM", u"LOGIN", qvFormat(u"%s\t%s", user, password)); },
                     [] { return false; });
}

bool pwApi::LoginServer(qvStringView user, qvStringView password, std::int32_t& number) {
    return qvGuarded(
        [&] {
            if (!Execute(u"SVR", u"LOGIN", qvFormat(u"%s\t%s", user, password))) return false;
            number = GetFieldInt(0);
            return true;
        },
        [] { return false; });
}

bool pwApi::EnumServers(pwServerList& list) {
    if (!Execute(u"DOM", u"ENUM", u"")) return false;
    list.Load(GetField(0));
    return true;
}

bool pwApi::GetUserList(pwUserGroupList& target) {
    if (!Execute(u"SVR", u"USERLIST", u"")) return false;
    target.Load(*this);
    return true;
}

}  // namespace qvx

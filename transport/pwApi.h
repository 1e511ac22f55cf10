#pragma once
// The client side of the administration protocol: frames a target word, a command word and an
// argument text into a request (tab-separated or XML), hands it to SendRequest and splits the
// reply into a status and indexed fields. Sending is left to a derived class.
#include <cstdint>

#include "foundation/qvErrorHandler.h"
#include "foundation/qvTokens.h"

namespace qvx {

class fxCmdTransport;
class fxGroupParams;
class fxServerParams;
class fxUserParams;
class pwServerList;
class pwUserGroupList;

class pwApi : public qvErrorHandler {
public:
    pwApi();

    // Sends `request` and fills `reply`; false when nothing could be sent or received (the error
    // is then set on this object). This class sends nothing and returns true.
    virtual bool SendRequest(const qvString& request, qvString& reply);

    // Frames, sends and parses one command; true when it succeeded (status 200 to 299 and, for
    // an XML reply, no error carried in it and none left set on this object). A command the
    // service refuses because it does not know the session (status 401) is sent once more after
    // RenewSession succeeds.
    static constexpr int kStatusSessionUnknown = 401;
    bool Execute(qvStringView target, qvStringView command, qvStringView arguments);

    int GetFieldCount() const;
    qvStringView GetField(int index) const;  // empty outside 0 to GetFieldCount() - 1
    std::int32_t GetFieldInt(int index) const;

    int GetStatus() const { return m_nStatus; }
    const qvString& GetStatusText() const { return m_strStatusText; }
    int GetExtraStatus() const { return m_nExtraStatus; }
    int GetApiVersion() const { return m_nApiVersion; }
    const qvString& GetReplyText() const { return m_bReplyInTokens ? m_tokens.GetText() : m_strReply; }

    void SetServerName(const char16_t* name) { m_strServerName = name ? name : u""; }
    const qvString& GetServerName() const { return m_strServerName; }

    // Set by the connection from its transport after each send.
    void SetReplyIsXML(bool xml) { m_bReplyIsXML = xml; }
    // The HTTP status and reason text of the reply (0: not known). A reply that carries no
    // status of its own fails the command when this status is not 2xx.
    void SetHttpStatus(int status, qvStringView reason);
    // Everything the connection copies from its transport after each send, failed or not: the
    // reply's dialect, whether the service accepts XML requests, and the HTTP status.
    void TakeTransportReply(const fxCmdTransport& transport);
    void SetXMLRequests(bool xml) { m_bXMLRequests = xml; }
    bool GetXMLRequests() const { return m_bXMLRequests; }
    bool LastRequestWasXML() const { return m_bLastRequestWasXML; }

    bool LoginDomain(qvStringView user, qvStringView password);
    bool LoginServer(qvStringView user, qvStringView password, std::int32_t& number);
    bool EnumServers(pwServerList& list);
    bool GetUserList(pwUserGroupList& target);

    // The settings of the selected server ("SVR" "GCFG"), of a group by name or by number
    // ("GRP" "GCFG") and of a user by name ("USR" "GCFG"; a null name is sent as an empty text),
    // read from field 0 of the reply into `params`. The user's groups (its Membership) are then
    // fetched one by one by number and make up the user's parent chain; a group that cannot be
    // fetched is left out. False when the command fails or field 0 holds no settings of the kind
    // asked for (error 1180); `params` is then unchanged.
    bool GetServerConfig(fxServerParams& params);
    bool GetGroupConfig(const char16_t* name, fxGroupParams& params);
    bool GetGroupConfigById(std::uint32_t number, fxGroupParams& params);
    bool GetUserConfig(const char16_t* name, fxUserParams& params);

    // The command vocabulary: a word's number, or 0 for an unknown word.
    static int TargetNumber(qvStringView word);
    static int CommandNumber(qvStringView word);

protected:
    // Logs in again after the service forgot the session; true when the command may be sent
    // again. This class has no credentials and returns false.
    virtual bool RenewSession();

private:
    bool ExecuteOnce(qvStringView target, qvStringView command, qvStringView arguments);
    bool FrameRequest(qvStringView target, qvStringView command, qvStringView arguments, qvString& body);
    bool ParseTabReply();
    bool ParseXMLReply();
    bool FailWithHttpStatus();
    int SplitReply();

    int m_nApiVersion = 1;
    int m_nStatus = 0;
    qvString m_strStatusText;
    int m_nExtraStatus = 0;
    int m_nFirstField = 0;
    int m_nTokenCount = 0;
    qvTokens m_tokens{u"\t"};
    int m_nRequestNumber = 0;
    qvString m_strServerName;
    // The request being sent, framed into the room the last one left (empty between commands).
    qvString m_strRequest;
    qvString m_strReply;
    // The reply text was handed to the tokens (split without a copy); they hold it from then on.
    bool m_bReplyInTokens = false;
    bool m_bReplyIsXML = false;
    bool m_bReplyHadStatus = false;  // the last reply carried a status of the protocol
    int m_nHttpStatus = 0;
    qvString m_strHttpReason;
    bool m_bXMLRequests = false;
    bool m_bLastRequestWasXML = false;
    bool m_bRenewingSession = false;  // a renewal's own commands are never renewed
};

}  // namespace qvx

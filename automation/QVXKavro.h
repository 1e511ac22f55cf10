#pragma once
// QVXKavro, the automation object: connects to an installation's administration service and
// manages its servers, groups and users through the Administration API (adminapi/).
//
// The class is the non-delegating core of the object: it implements IQVXKavro, IDispatch,
// ISupportErrorInfo and IQVXKavroFailure but not the three IUnknown slots, which its two wrappers supply
// (qvxComObject<QVXKavro> alone, qvxAggObject<QVXKavro> aggregated; see qvxComObject.h).
// CreateQVXKavro makes either; the class factory calls it.
//
// One object is used by one thread at a time. Every live object holds a module lock.
#include <cstdint>
#include <initializer_list>

#include "adminapi/qvxAdminApi.h"
#include "adminapi/saConnectCause.h"
#include "automation/IQVXKavro.h"
#include "automation/IQVXKavroFailure.h"
#include "foundation/qvErrorHandler.h"
#include "foundation/qvText.h"

// A new QVXKavro: alone when `outer` is null (queried for `iid`), otherwise aggregated by `outer`
// (then `iid` must be IID_IUnknown and *out receives the inner IUnknown). Results: S_OK, E_POINTER,
// E_OUTOFMEMORY, E_NOINTERFACE, CLASS_E_NOAGGREGATION.
HRESULT CreateQVXKavro(IUnknown* outer, REFIID iid, void** out);

namespace qvx {

class QVXKavro : public IQVXKavro, public ISupportErrorInfo, public IQVXKavroFailure {
public:
    // IQVXKavro, IDispatch, ISupportErrorInfo and IQVXKavroFailure; IID_IUnknown gives the
    // IQVXKavro pointer.
    // Adds no reference.
    HRESULT InternalQueryInterface(REFIID iid, void** out);

    // IDispatch: names, DISPIDs and argument kinds from the method table (qvxDispatchTable.h);
    // Invoke also serves scripting hosts (by-reference variants, output objects; qvxInvoke.h).
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                            DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                     UINT* puArgErr) override;

    // ISupportErrorInfo: S_OK for IID_IQVXKavro, S_FALSE for any other interface.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

    // IQVXKavroFailure (QVXKavroFailure.cpp).
    HRESULT STDMETHODCALLTYPE GetLastFailure(LONG* code, LONG* subError, BSTR* text) override;

    // IQVXKavro.
    HRESULT STDMETHODCALLTYPE QVX_Connect(BSTR szAdminHost, USHORT usAdminPort, BSTR szAdminUsername,
                                          BSTR szAdminPassword) override;
    HRESULT STDMETHODCALLTYPE QVX_Disconnect() override;
    HRESULT STDMETHODCALLTYPE QVX_GetErrStr(LONG ulRetCode, BSTR* pszErrStr) override;
    HRESULT STDMETHODCALLTYPE SVR_Create(BSTR szServerName, BSTR szServerIP, USHORT usServerPort,
                                         BSTR szBaseDataDir, USHORT usAuthType) override;
    HRESULT STDMETHODCALLTYPE SVR_Delete(BSTR szServerName) override;
    HRESULT STDMETHODCALLTYPE SVR_Enum(BSTR* pszServerList) override;
    HRESULT STDMETHODCALLTYPE SVR_Start(BSTR szServerName) override;
    HRESULT STDMETHODCALLTYPE SVR_Stop(BSTR szServerName) override;
    HRESULT STDMETHODCALLTYPE SVR_Restart(BSTR szServerName) override;
    HRESULT STDMETHODCALLTYPE SVR_GetAttr(BSTR szServerName, BSTR szAttrName, BSTR* pszAttrValue) override;
    HRESULT STDMETHODCALLTYPE SVR_SetAttr(BSTR szServerName, BSTR szAttrName, BSTR szAttrValue) override;
    HRESULT STDMETHODCALLTYPE GRP_Create(BSTR szServerName, BSTR szGroupName) override;
    HRESULT STDMETHODCALLTYPE GRP_Delete(BSTR szServerName, BSTR szGroupName) override;
    HRESULT STDMETHODCALLTYPE GRP_Enum(BSTR szServerName, BSTR* pszGroupList) override;
    HRESULT STDMETHODCALLTYPE GRP_GetMembers(BSTR szServerName, BSTR szGroupName, BSTR* pszMembers) override;
    HRESULT STDMETHODCALLTYPE GRP_SetMembers(BSTR szServerName, BSTR szGroupName, BSTR szMembers) override;
    HRESULT STDMETHODCALLTYPE GRP_GetAttr(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                          BSTR* pszAttrValue) override;
    HRESULT STDMETHODCALLTYPE GRP_SetAttr(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                          BSTR szAttrValue) override;
    HRESULT STDMETHODCALLTYPE USR_Create(BSTR szServerName, BSTR szUserName, BSTR szPassword) override;
    HRESULT STDMETHODCALLTYPE USR_Delete(BSTR szServerName, BSTR szUserName) override;
    HRESULT STDMETHODCALLTYPE USR_Enum(BSTR szServerName, BSTR* pszUserList) override;
    HRESULT STDMETHODCALLTYPE USR_GetAttr(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                          BSTR* pszAttrValue) override;
    HRESULT STDMETHODCALLTYPE USR_SetAttr(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                          BSTR szAttrValue) override;
    HRESULT STDMETHODCALLTYPE QVX_Connect2(BSTR szAdminHost, USHORT usAdminPort, BSTR szAdminUsername,
                                           BSTR szAdminPassword, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE QVX_Disconnect2(LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_Create2(BSTR szServerName, BSTR szServerIP, USHORT usServerPort,
                                          BSTR szBaseDataDir, USHORT usAuthType, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_Delete2(BSTR szServerName, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_Enum2(BSTR* pszServerList, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_Start2(BSTR szServerName, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_Stop2(BSTR szServerName, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_Restart2(BSTR szServerName, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_GetAttr2(BSTR szServerName, BSTR szAttrName, BSTR* pszAttrValue,
                                           LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_SetAttr2(BSTR szServerName, BSTR szAttrName, BSTR szAttrValue,
                                           LONG* lError) override;
    HRESULT STDMETHODCALLTYPE GRP_Create2(BSTR szServerName, BSTR szGroupName, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE GRP_Delete2(BSTR szServerName, BSTR szGroupName, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE GRP_Enum2(BSTR szServerName, BSTR* pszGroupList, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE GRP_GetMembers2(BSTR szServerName, BSTR szGroupName, BSTR* pszMembers,
                                              LONG* lError) override;
    HRESULT STDMETHODCALLTYPE GRP_SetMembers2(BSTR szServerName, BSTR szGroupName, BSTR szMembers,
                                              LONG* lError) override;
    HRESULT STDMETHODCALLTYPE GRP_GetAttr2(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                           BSTR* pszAttrValue, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE GRP_SetAttr2(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                           BSTR szAttrValue, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE USR_Create2(BSTR szServerName, BSTR szUserName, BSTR szPassword,
                                          LONG* lError) override;
    HRESULT STDMETHODCALLTYPE USR_Delete2(BSTR szServerName, BSTR szUserName, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE USR_Enum2(BSTR szServerName, BSTR* pszUserList, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE USR_GetAttr2(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                           BSTR* pszAttrValue, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE USR_SetAttr2(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                           BSTR szAttrValue, LONG* lError) override;
    HRESULT STDMETHODCALLTYPE SVR_GetSessions(BSTR szServerName, BSTR* pszSessionList) override;
    HRESULT STDMETHODCALLTYPE SVR_GetSessions2(BSTR szServerName, BSTR* pszSessionList, LONG* lError) override;

    // Method result codes.
    static constexpr HRESULT kConnectException = 1000;
    static constexpr HRESULT kNameRefused = 1000;  // a name holding "|", TAB, CR, LF or NUL
    static constexpr HRESULT kConnectFailed = 1304;
    static constexpr HRESULT kServerMissing = 5001;
    static constexpr HRESULT kServerExists = 5002;
    static constexpr HRESULT kUserFailed = 5003;
    static constexpr HRESULT kGroupDeleteFailed = 5005;
    static constexpr HRESULT kCreateFailed = 5006;
    static constexpr HRESULT kSettingFailed = 5007;
    static constexpr HRESULT kStartFailed = 5008;
    static constexpr HRESULT kRestartFailed = 5009;
    static constexpr HRESULT kStopFailed = 5010;
    static constexpr HRESULT kServerCreateFailed = 5011;
    static constexpr HRESULT kCaught = static_cast<HRESULT>(0x8007000E);

protected:
    QVXKavro();
    ~QVXKavro();  // closes an open session (nothing is sent) and unlocks the module
    QVXKavro(const QVXKavro&) = delete;
    QVXKavro& operator=(const QVXKavro&) = delete;

private:
    // Clears the error code and logs in with the stored values when there is no session; the
    // error code afterwards (0, 1304 or 1000).
    HRESULT EnsureConnected();
    // saServerExists for `server`; 0, or the reported 5001.
    HRESULT CheckServer(const qvString& server);
    // Keeps the cause of a connect that ended with `code` (0: it succeeded) and, for a failure,
    // sets the COM error object with its line (QVXKavroFailure.cpp).
    void KeepConnectCause(HRESULT code, saConnectCause cause);
    // Sets the error handler to `code` with m_lLastResult and the session's error report as
    // sub-error, and returns `code`. When the API found the session forgotten by the service and
    // could not log in again (1006), the code is 1304 instead and the session is closed, so the
    // next method connects afresh.
    HRESULT Report(HRESULT code);
    // 0 when every name can be sent; otherwise the error handler is set and 1000 returned. The
    // lists and commands the names travel in cannot carry "|", TAB, CR or LF, and a NUL would
    // cut a name short.
    HRESULT CheckNames(std::initializer_list<qvStringView> names);
    // Closes the session, if any, without sending anything; the result goes to m_lLastResult.
    void CloseSession();
    // Stores an API result as the last result and hands it back.
    saResult Track(saResult result) { return m_lLastResult = result; }

    std::int32_t m_lLastResult = 0;
    qvErrorHandler m_errorHandler;
    HRESULT m_lConnectCode = 0;     // the result of the last connect
    saConnectCause m_connectCause;  // and its cause when it failed
    saHandle m_hSession = nullptr;
    qvString m_strAdminHost;
    std::uint16_t m_usAdminPort = 0;
    qvString m_strAdminUsername;
    qvString m_strAdminPassword;
};

}  // namespace qvx

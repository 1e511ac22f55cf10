/*
 * Declares a COM dual interface as a struct with only pure virtual methods, so the vtable follows
 * the order of declaration and every compiled client depends on it; adding, removing or reordering
 * a method shifts every later slot. The plain methods come first, then their twins, with
 * SVR_GetSessions and its twin placed last. QVX_GetErrStr is the only plain method without a twin.
 */
#pragma once
// The dual interface of QVXKavro, in its vtable order: the three IUnknown slots, the four IDispatch
// slots, then the 47 methods (slots 7 to 53). Every method returns its result code in the HRESULT
// (0 on success, otherwise a small positive method result code, or 0x8007000E when the body
// failed); each twin (name ending in "2") returns 0 and puts its plain namesake's result into
// *lError. Output texts are new BSTRs that belong to the caller.
#include "platform/Com.h"

// Derives from IDispatch, so QVX_Connect occupies slot 7 and QVX_Disconnect slot 8.
struct IQVXKavro : public IDispatch {
    // Takes the admin host, port and credentials as separate arguments.
    virtual HRESULT STDMETHODCALLTYPE QVX_Connect(BSTR szAdminHost, USHORT usAdminPort, BSTR szAdminUsername,
                                                  BSTR szAdminPassword) = 0;
    virtual HRESULT STDMETHODCALLTYPE QVX_Disconnect() = 0;
    // Writes the text for a result code, such as one put into a twin's *lError, into a new BSTR.
    virtual HRESULT STDMETHODCALLTYPE QVX_GetErrStr(LONG ulRetCode, BSTR* pszErrStr) = 0;
    // The only create that takes a port and an auth type as USHORT values.
    virtual HRESULT STDMETHODCALLTYPE SVR_Create(BSTR szServerName, BSTR szServerIP, USHORT usServerPort,
                                                 BSTR szBaseDataDir, USHORT usAuthType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Delete(BSTR szServerName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Enum(BSTR* pszServerList) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Start(BSTR szServerName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Stop(BSTR szServerName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Restart(BSTR szServerName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_GetAttr(BSTR szServerName, BSTR szAttrName, BSTR* pszAttrValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_SetAttr(BSTR szServerName, BSTR szAttrName, BSTR szAttrValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_Create(BSTR szServerName, BSTR szGroupName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_Delete(BSTR szServerName, BSTR szGroupName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_Enum(BSTR szServerName, BSTR* pszGroupList) = 0;
    // The member list comes back as a new BSTR, and GRP_SetMembers takes one as text.
    virtual HRESULT STDMETHODCALLTYPE GRP_GetMembers(BSTR szServerName, BSTR szGroupName, BSTR* pszMembers) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_SetMembers(BSTR szServerName, BSTR szGroupName, BSTR szMembers) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_GetAttr(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                                  BSTR* pszAttrValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_SetAttr(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                                  BSTR szAttrValue) = 0;
    // Takes the password as a separate argument, in contrast to the other user attributes, which
    // pass through USR_SetAttr.
    virtual HRESULT STDMETHODCALLTYPE USR_Create(BSTR szServerName, BSTR szUserName, BSTR szPassword) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_Delete(BSTR szServerName, BSTR szUserName) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_Enum(BSTR szServerName, BSTR* pszUserList) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_GetAttr(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                                  BSTR* pszAttrValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_SetAttr(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                                  BSTR szAttrValue) = 0;
    // The first twin: 23 plain methods come before it, so it sits at slot 30.
    virtual HRESULT STDMETHODCALLTYPE QVX_Connect2(BSTR szAdminHost, USHORT usAdminPort, BSTR szAdminUsername,
                                                   BSTR szAdminPassword, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE QVX_Disconnect2(LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Create2(BSTR szServerName, BSTR szServerIP, USHORT usServerPort,
                                                  BSTR szBaseDataDir, USHORT usAuthType, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Delete2(BSTR szServerName, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Enum2(BSTR* pszServerList, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Start2(BSTR szServerName, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Stop2(BSTR szServerName, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_Restart2(BSTR szServerName, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_GetAttr2(BSTR szServerName, BSTR szAttrName, BSTR* pszAttrValue,
                                                   LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_SetAttr2(BSTR szServerName, BSTR szAttrName, BSTR szAttrValue,
                                                   LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_Create2(BSTR szServerName, BSTR szGroupName, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_Delete2(BSTR szServerName, BSTR szGroupName, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_Enum2(BSTR szServerName, BSTR* pszGroupList, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_GetMembers2(BSTR szServerName, BSTR szGroupName, BSTR* pszMembers,
                                                      LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_SetMembers2(BSTR szServerName, BSTR szGroupName, BSTR szMembers,
                                                      LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_GetAttr2(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                                   BSTR* pszAttrValue, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GRP_SetAttr2(BSTR szServerName, BSTR szGroupName, BSTR szAttrName,
                                                   BSTR szAttrValue, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_Create2(BSTR szServerName, BSTR szUserName, BSTR szPassword,
                                                  LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_Delete2(BSTR szServerName, BSTR szUserName, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_Enum2(BSTR szServerName, BSTR* pszUserList, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_GetAttr2(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                                   BSTR* pszAttrValue, LONG* lError) = 0;
    virtual HRESULT STDMETHODCALLTYPE USR_SetAttr2(BSTR szServerName, BSTR szUserName, BSTR szAttrName,
                                                   BSTR szAttrValue, LONG* lError) = 0;
    // Slot 52, after every twin; its twin at slot 53 is the last slot.
    virtual HRESULT STDMETHODCALLTYPE SVR_GetSessions(BSTR szServerName, BSTR* pszSessionList) = 0;
    virtual HRESULT STDMETHODCALLTYPE SVR_GetSessions2(BSTR szServerName, BSTR* pszSessionList, LONG* lError) = 0;

protected:
    // Protected and non-virtual, so no client can delete through an interface pointer; the
    // object's lifetime is controlled through Release.
    ~IQVXKavro() = default;
};

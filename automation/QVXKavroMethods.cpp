// Temporary bodies until the Administration API lands.
#include "automation/QVXKavro.h"

namespace qvx {

void QVXKavro::CloseSession() {}

HRESULT STDMETHODCALLTYPE QVXKavro::QVX_Connect(BSTR /*szAdminHost*/, USHORT /*usAdminPort*/, BSTR /*szAdminUsername*/, BSTR /*szAdminPassword*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::QVX_Disconnect() { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::QVX_GetErrStr(LONG /*ulRetCode*/, BSTR* /*pszErrStr*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Create(BSTR /*szServerName*/, BSTR /*szServerIP*/, USHORT /*usServerPort*/, BSTR /*szBaseDataDir*/, USHORT /*usAuthType*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Delete(BSTR /*szServerName*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Enum(BSTR* /*pszServerList*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Start(BSTR /*szServerName*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Stop(BSTR /*szServerName*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_Restart(BSTR /*szServerName*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_GetAttr(BSTR /*szServerName*/, BSTR /*szAttrName*/, BSTR* /*pszAttrValue*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_SetAttr(BSTR /*szServerName*/, BSTR /*szAttrName*/, BSTR /*szAttrValue*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Create(BSTR /*szServerName*/, BSTR /*szGroupName*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Delete(BSTR /*szServerName*/, BSTR /*szGroupName*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_Enum(BSTR /*szServerName*/, BSTR* /*pszGroupList*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_GetMembers(BSTR /*szServerName*/, BSTR /*szGroupName*/, BSTR* /*pszMembers*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_SetMembers(BSTR /*szServerName*/, BSTR /*szGroupName*/, BSTR /*szMembers*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_GetAttr(BSTR /*szServerName*/, BSTR /*szGroupName*/, BSTR /*szAttrName*/, BSTR* /*pszAttrValue*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::GRP_SetAttr(BSTR /*szServerName*/, BSTR /*szGroupName*/, BSTR /*szAttrName*/, BSTR /*szAttrValue*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::USR_Create(BSTR /*szServerName*/, BSTR /*szUserName*/, BSTR /*szPassword*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::USR_Delete(BSTR /*szServerName*/, BSTR /*szUserName*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::USR_Enum(BSTR /*szServerName*/, BSTR* /*pszUserList*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::USR_GetAttr(BSTR /*szServerName*/, BSTR /*szUserName*/, BSTR /*szAttrName*/, BSTR* /*pszAttrValue*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::USR_SetAttr(BSTR /*szServerName*/, BSTR /*szUserName*/, BSTR /*szAttrName*/, BSTR /*szAttrValue*/) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE QVXKavro::SVR_GetSessions(BSTR /*szServerName*/, BSTR* /*pszSessionList*/) { return E_NOTIMPL; }

}  // namespace qvx

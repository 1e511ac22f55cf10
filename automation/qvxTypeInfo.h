#pragma once
// The type information of IQVXKavro for IDispatch::GetTypeInfo. On Windows it comes from the
// registered type library QVXCOMLib 1.0 (loaded once per process, on first use, under a lock);
// elsewhere there is none (E_NOTIMPL) and dispatch runs from the method table alone.
#include "platform/Com.h"

namespace qvx {

// How many type informations the object offers (1 on Windows, 0 elsewhere).
UINT qvxTypeInfoCount();
// A new reference to IQVXKavro's type information, or the failure of loading it.
HRESULT qvxLoadTypeInfo(LCID lcid, ITypeInfo** out);

}  // namespace qvx

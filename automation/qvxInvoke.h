#pragma once
// IDispatch for IQVXKavro from the method table (qvxDispatchTable.h), serving what scripting hosts
// pass:
//
// - Inputs (BSTR, unsigned short, long) are converted as oleaut32 converts by-value arguments
//   (numbers and texts in either direction, through a by-reference value too).
// - An output (BSTR*, long*) accepts a by-reference variable: VT_BYREF|VT_BSTR or VT_BYREF|VT_I4
//   of its own type, or VT_BYREF|VT_VARIANT of any type (VBScript's variables). The method sees the
//   variable's value converted to the output's type (or nothing when it does not convert), and a
//   value the method stores is written back into the variable (a text output only when the method
//   stored one; the variable's old value is freed).
// - An output also accepts an object (VT_DISPATCH, as JScript passes `var out = {}`): the value the
//   method stores is written into the object's property "value", through IDispatchEx (the property
//   is created when missing) or, for a plain IDispatch, through its own "value" property.
// - The call's result value, when the caller asks for one, is the method's result code as VT_I4;
//   for a twin, the code it put into lError. A method that fails (0x8007000E) gives
//   DISP_E_EXCEPTION with the code in the EXCEPINFO's scode.
// - Named arguments are accepted by parameter index (GetIDsOfNames maps parameter names to their
//   position, 0 for the first).
#include "automation/IQVXKavro.h"

namespace qvx {

HRESULT qvxGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
HRESULT qvxInvoke(IQVXKavro* object, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                  VARIANT* result, EXCEPINFO* exception, UINT* argError);

}  // namespace qvx

#pragma once
// A second interface of QVXKavro, for C++ callers in the same process: the cause of the object's
// last failed connect or login, which its method result (1304) and QVX_GetErrStr do not tell.
// Not in the type library and not dual: scripts get the same text as the description of the COM
// error object (IErrorInfo) that a failed connect sets.
#include "platform/Com.h"

#define QVX_IID_IQVXKAVROFAILURE_TEXT "EEA0DD5E-FDF2-4A83-845A-2DA25F2CFDCC"

inline constexpr IID IID_IQVXKavroFailure = {0xEEA0DD5E, 0xFDF2, 0x4A83,
                                             {0x84, 0x5A, 0x2D, 0xA2, 0x5F, 0x2C, 0xFD, 0xCC}};

struct IQVXKavroFailure : public IUnknown {
    // The last connect (QVX_Connect, or the one a method makes when the object is not connected):
    //   *code      its method result: 0 when it succeeded, 1304 or 1000 when it failed;
    //   *subError  the cause: the transport's network error code (a TCP or TLS failure, such as
    //              127 for an untrusted certificate), the service's login status (600 wrong name
    //              or password, 602 locked, 603 disabled, 604 too many sessions), or 0 when not
    //              known;
    //   *text      a new BSTR with one line that names the cause (null when there is none).
    // Any of the three may be null. S_OK, or E_OUTOFMEMORY when the text cannot be made.
    virtual HRESULT STDMETHODCALLTYPE GetLastFailure(LONG* code, LONG* subError, BSTR* text) = 0;

protected:
    ~IQVXKavroFailure() = default;
};

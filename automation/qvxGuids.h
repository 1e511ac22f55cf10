#pragma once
// The fixed identifiers of the component: the class QVXKavro, its interface IQVXKavro and the type
// library QVXCOMLib. The type library source and the registration script carry the same values;
// the text forms below are what they use.
#include "platform/Com.h"

#define QVX_CLSID_QVXKAVRO_TEXT "5098A98E-0446-4EED-BD9F-5CAC966871AA"
#define QVX_IID_IQVXKAVRO_TEXT "F55DD94D-B09B-4BD0-AD00-D54630D80643"
#define QVX_LIBID_QVXCOMLIB_TEXT "0DFCB56B-E764-428E-938B-679DDDF08E27"

inline constexpr CLSID CLSID_QVXKavro = {0x5098A98E, 0x0446, 0x4EED,
                                         {0xBD, 0x9F, 0x5C, 0xAC, 0x96, 0x68, 0x71, 0xAA}};
inline constexpr IID IID_IQVXKavro = {0xF55DD94D, 0xB09B, 0x4BD0,
                                      {0xAD, 0x00, 0xD5, 0x46, 0x30, 0xD8, 0x06, 0x43}};
inline constexpr GUID LIBID_QVXCOMLib = {0x0DFCB56B, 0xE764, 0x428E,
                                         {0x93, 0x8B, 0x67, 0x9D, 0xDD, 0xF0, 0x8E, 0x27}};

// The type library's version.
inline constexpr unsigned short kQvxTypeLibMajor = 1;
inline constexpr unsigned short kQvxTypeLibMinor = 0;

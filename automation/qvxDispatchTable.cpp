// The method table of IQVXKavro, in vtable order. Generated once from the interface's method list;
// keep it in step with IQVXKavro.h.
#include "automation/qvxDispatchTable.h"

#include "foundation/qvText.h"

namespace qvx {
namespace {

using K = qvxArgKind;

// Lambdas without captures convert to the table's call pointers.
const qvxDispMethod kMethods[] = {
    {u"QVX_Connect", 1, 4, {K::Text, K::UShort, K::Text, K::Text},
     {u"szAdminHost", u"usAdminPort", u"szAdminUsername", u"szAdminPassword"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Arguments come by position: a[i] carries parameter i, and each lambda reads only the
         // field that kinds[i] names, here text, ushort, text, text; every other field of that
         // qvxArg is left unread.
         return o->QVX_Connect(a[0].text, a[1].ushort, a[2].text, a[3].text);
     }},
    {u"QVX_Disconnect", 2, 0, {}, {},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { (void)a; return o->QVX_Disconnect(); }},
    {u"QVX_GetErrStr", 3, 2, {K::Long, K::TextOut}, {u"ulRetCode", u"pszErrStr"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->QVX_GetErrStr(a[0].number, a[1].textOut); }},
    {u"SVR_Create", 4, 5, {K::Text, K::Text, K::UShort, K::Text, K::UShort},
     {u"szServerName", u"szServerIP", u"usServerPort", u"szBaseDataDir", u"usAuthType"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Both unsigned shorts, the port at index 2 and the auth type at index 4, come from the
         // ushort field, matching the two UShort entries of kinds.
         return o->SVR_Create(a[0].text, a[1].text, a[2].ushort, a[3].text, a[4].ushort);
     }},
    {u"SVR_Delete", 5, 1, {K::Text}, {u"szServerName"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Delete(a[0].text); }},
    {u"SVR_Enum", 6, 1, {K::TextOut}, {u"pszServerList"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Enum(a[0].textOut); }},
    {u"SVR_Start", 7, 1, {K::Text}, {u"szServerName"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Start(a[0].text); }},
    {u"SVR_Stop", 8, 1, {K::Text}, {u"szServerName"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Stop(a[0].text); }},
    {u"SVR_Restart", 9, 1, {K::Text}, {u"szServerName"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Restart(a[0].text); }},
    {u"SVR_GetAttr", 10, 3, {K::Text, K::Text, K::TextOut}, {u"szServerName", u"szAttrName", u"pszAttrValue"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_GetAttr(a[0].text, a[1].text, a[2].textOut); }},
    {u"SVR_SetAttr", 11, 3, {K::Text, K::Text, K::Text}, {u"szServerName", u"szAttrName", u"szAttrValue"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_SetAttr(a[0].text, a[1].text, a[2].text); }},
    {u"GRP_Create", 12, 2, {K::Text, K::Text}, {u"szServerName", u"szGroupName"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->GRP_Create(a[0].text, a[1].text); }},
    {u"GRP_Delete", 13, 2, {K::Text, K::Text}, {u"szServerName", u"szGroupName"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->GRP_Delete(a[0].text, a[1].text); }},
    {u"GRP_Enum", 14, 2, {K::Text, K::TextOut}, {u"szServerName", u"pszGroupList"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->GRP_Enum(a[0].text, a[1].textOut); }},
    {u"GRP_GetMembers", 15, 3, {K::Text, K::Text, K::TextOut},
     {u"szServerName", u"szGroupName", u"pszMembers"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // A TextOut slot hands the method a BSTR* from textOut, and the method stores a new text
         // through it, so that pointer must name writable storage before the call.
         return o->GRP_GetMembers(a[0].text, a[1].text, a[2].textOut);
     }},
    {u"GRP_SetMembers", 16, 3, {K::Text, K::Text, K::Text}, {u"szServerName", u"szGroupName", u"szMembers"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->GRP_SetMembers(a[0].text, a[1].text, a[2].text); }},
    {u"GRP_GetAttr", 17, 4, {K::Text, K::Text, K::Text, K::TextOut},
     {u"szServerName", u"szGroupName", u"szAttrName", u"pszAttrValue"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // The attribute name goes in as the third Text and the value comes back through the
         // fourth slot, a TextOut; params lists the same four names in that order.
         return o->GRP_GetAttr(a[0].text, a[1].text, a[2].text, a[3].textOut);
     }},
    {u"GRP_SetAttr", 18, 4, {K::Text, K::Text, K::Text, K::Text},
     {u"szServerName", u"szGroupName", u"szAttrName", u"szAttrValue"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Unlike GRP_GetAttr, every slot here is an input Text, so this entry writes nothing back
         // to the caller.
         return o->GRP_SetAttr(a[0].text, a[1].text, a[2].text, a[3].text);
     }},
    {u"USR_Create", 19, 3, {K::Text, K::Text, K::Text}, {u"szServerName", u"szUserName", u"szPassword"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->USR_Create(a[0].text, a[1].text, a[2].text); }},
    {u"USR_Delete", 20, 2, {K::Text, K::Text}, {u"szServerName", u"szUserName"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->USR_Delete(a[0].text, a[1].text); }},
    {u"USR_Enum", 21, 2, {K::Text, K::TextOut}, {u"szServerName", u"pszUserList"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->USR_Enum(a[0].text, a[1].textOut); }},
    {u"USR_GetAttr", 22, 4, {K::Text, K::Text, K::Text, K::TextOut},
     {u"szServerName", u"szUserName", u"szAttrName", u"pszAttrValue"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Mirrors GRP_GetAttr with the user name at index 1 in place of the group name; kinds,
         // params and the a[] reads must stay index-aligned.
         return o->USR_GetAttr(a[0].text, a[1].text, a[2].text, a[3].textOut);
     }},
    {u"USR_SetAttr", 23, 4, {K::Text, K::Text, K::Text, K::Text},
     {u"szServerName", u"szUserName", u"szAttrName", u"szAttrValue"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Four input texts and no out slot, the same layout as GRP_SetAttr.
         return o->USR_SetAttr(a[0].text, a[1].text, a[2].text, a[3].text);
     }},
    {u"QVX_Connect2", 24, 5, {K::Text, K::UShort, K::Text, K::Text, K::LongOut},
     {u"szAdminHost", u"usAdminPort", u"szAdminUsername", u"szAdminPassword", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // From DISPID 24 on, each twin adds a trailing LongOut named lError: numberOut is a LONG*
         // passed through as it is, and the method stores its number there.
         return o->QVX_Connect2(a[0].text, a[1].ushort, a[2].text, a[3].text, a[4].numberOut);
     }},
    {u"QVX_Disconnect2", 25, 1, {K::LongOut}, {u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->QVX_Disconnect2(a[0].numberOut); }},
    {u"SVR_Create2", 27, 6, {K::Text, K::Text, K::UShort, K::Text, K::UShort, K::LongOut},
     {u"szServerName", u"szServerIP", u"usServerPort", u"szBaseDataDir", u"usAuthType", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // This entry fills all six slots, the kQvxMaxArgs limit; its DISPID is 27 because 26 is
         // not in the table, so a lookup of 26 finds nothing.
         return o->SVR_Create2(a[0].text, a[1].text, a[2].ushort, a[3].text, a[4].ushort, a[5].numberOut);
     }},
    {u"SVR_Delete2", 28, 2, {K::Text, K::LongOut}, {u"szServerName", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Delete2(a[0].text, a[1].numberOut); }},
    {u"SVR_Enum2", 29, 2, {K::TextOut, K::LongOut}, {u"pszServerList", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Enum2(a[0].textOut, a[1].numberOut); }},
    {u"SVR_Start2", 30, 2, {K::Text, K::LongOut}, {u"szServerName", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Start2(a[0].text, a[1].numberOut); }},
    {u"SVR_Stop2", 31, 2, {K::Text, K::LongOut}, {u"szServerName", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Stop2(a[0].text, a[1].numberOut); }},
    {u"SVR_Restart2", 32, 2, {K::Text, K::LongOut}, {u"szServerName", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_Restart2(a[0].text, a[1].numberOut); }},
    {u"SVR_GetAttr2", 33, 4, {K::Text, K::Text, K::TextOut, K::LongOut},
     {u"szServerName", u"szAttrName", u"pszAttrValue", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Two out slots here: the attribute value through textOut at index 2 and the number
         // through numberOut at index 3.
         return o->SVR_GetAttr2(a[0].text, a[1].text, a[2].textOut, a[3].numberOut);
     }},
    {u"SVR_SetAttr2", 34, 4, {K::Text, K::Text, K::Text, K::LongOut},
     {u"szServerName", u"szAttrName", u"szAttrValue", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Three input texts then lError, the SVR_SetAttr layout with one LongOut appended.
         return o->SVR_SetAttr2(a[0].text, a[1].text, a[2].text, a[3].numberOut);
     }},
    {u"GRP_Create2", 35, 3, {K::Text, K::Text, K::LongOut}, {u"szServerName", u"szGroupName", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Slots past count stay zero-initialised: kinds fall back to Text, the first enumerator,
         // and params to null, so only count says how many slots are real.
         return o->GRP_Create2(a[0].text, a[1].text, a[2].numberOut);
     }},
    {u"GRP_Delete2", 36, 3, {K::Text, K::Text, K::LongOut}, {u"szServerName", u"szGroupName", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Same layout as GRP_Create2; only the called method differs.
         return o->GRP_Delete2(a[0].text, a[1].text, a[2].numberOut);
     }},
    {u"GRP_Enum2", 37, 3, {K::Text, K::TextOut, K::LongOut}, {u"szServerName", u"pszGroupList", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // One input, then two outs: the group list through textOut at index 1 and lError through
         // numberOut at index 2.
         return o->GRP_Enum2(a[0].text, a[1].textOut, a[2].numberOut);
     }},
    {u"GRP_GetMembers2", 38, 4, {K::Text, K::Text, K::TextOut, K::LongOut},
     {u"szServerName", u"szGroupName", u"pszMembers", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // The member list comes back through index 2 and the number through index 3, the
         // GRP_GetMembers layout plus lError.
         return o->GRP_GetMembers2(a[0].text, a[1].text, a[2].textOut, a[3].numberOut);
     }},
    {u"GRP_SetMembers2", 39, 4, {K::Text, K::Text, K::Text, K::LongOut},
     {u"szServerName", u"szGroupName", u"szMembers", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // szMembers is an input Text at index 2, unlike its TextOut counterpart in
         // GRP_GetMembers2.
         return o->GRP_SetMembers2(a[0].text, a[1].text, a[2].text, a[3].numberOut);
     }},
    {u"GRP_GetAttr2", 40, 5, {K::Text, K::Text, K::Text, K::TextOut, K::LongOut},
     {u"szServerName", u"szGroupName", u"szAttrName", u"pszAttrValue", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Five slots: three input texts, the value out at index 3 and lError at index 4.
         return o->GRP_GetAttr2(a[0].text, a[1].text, a[2].text, a[3].textOut, a[4].numberOut);
     }},
    {u"GRP_SetAttr2", 41, 5, {K::Text, K::Text, K::Text, K::Text, K::LongOut},
     {u"szServerName", u"szGroupName", u"szAttrName", u"szAttrValue", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Four input texts and lError at index 4; nothing but the number is written back.
         return o->GRP_SetAttr2(a[0].text, a[1].text, a[2].text, a[3].text, a[4].numberOut);
     }},
    {u"USR_Create2", 42, 4, {K::Text, K::Text, K::Text, K::LongOut},
     {u"szServerName", u"szUserName", u"szPassword", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // The password travels as a plain Text argument at index 2, like every other input here.
         return o->USR_Create2(a[0].text, a[1].text, a[2].text, a[3].numberOut);
     }},
    {u"USR_Delete2", 43, 3, {K::Text, K::Text, K::LongOut}, {u"szServerName", u"szUserName", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Same layout as GRP_Delete2, with the user name at index 1.
         return o->USR_Delete2(a[0].text, a[1].text, a[2].numberOut);
     }},
    {u"USR_Enum2", 44, 3, {K::Text, K::TextOut, K::LongOut}, {u"szServerName", u"pszUserList", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // User list through textOut at index 1, lError through numberOut at index 2.
         return o->USR_Enum2(a[0].text, a[1].textOut, a[2].numberOut);
     }},
    {u"USR_GetAttr2", 45, 5, {K::Text, K::Text, K::Text, K::TextOut, K::LongOut},
     {u"szServerName", u"szUserName", u"szAttrName", u"pszAttrValue", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Same five-slot layout as GRP_GetAttr2, with the user name at index 1.
         return o->USR_GetAttr2(a[0].text, a[1].text, a[2].text, a[3].textOut, a[4].numberOut);
     }},
    {u"USR_SetAttr2", 46, 5, {K::Text, K::Text, K::Text, K::Text, K::LongOut},
     {u"szServerName", u"szUserName", u"szAttrName", u"szAttrValue", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // Same five-slot layout as GRP_SetAttr2, with the user name at index 1.
         return o->USR_SetAttr2(a[0].text, a[1].text, a[2].text, a[3].text, a[4].numberOut);
     }},
    {u"SVR_GetSessions", 47, 2, {K::Text, K::TextOut}, {u"szServerName", u"pszSessionList"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT { return o->SVR_GetSessions(a[0].text, a[1].textOut); }},
    {u"SVR_GetSessions2", 48, 3, {K::Text, K::TextOut, K::LongOut},
     {u"szServerName", u"pszSessionList", u"lError"},
     [](IQVXKavro* o, const qvxArg* a) -> HRESULT {
         // The last entry: DISPIDs 1 to 25 and 27 to 48 give the 47 entries the header counts, in
         // the order qvxDispMethods hands them out.
         return o->SVR_GetSessions2(a[0].text, a[1].textOut, a[2].numberOut);
     }},
};

}  // namespace

// The array converts to a span of its 47 entries over static storage, valid for the whole run and
// never to be freed.
std::span<const qvxDispMethod> qvxDispMethods() { return kMethods; }

// A linear scan over the table; every id appears at most once, so the first match is the only one.
const qvxDispMethod* qvxFindDispMethod(DISPID id) {
    for (const auto& method : kMethods)
        if (method.id == id) return &method;
    // An id the table lacks, such as 0, 26 or 49, ends here with null.
    return nullptr;
}

// The same scan by name with EqualsNoCase, so a host's "svr_start" finds SVR_Start; no two names
// differ only in case, so the order of entries never decides the match.
const qvxDispMethod* qvxFindDispMethod(std::u16string_view name) {
    for (const auto& method : kMethods)
        if (EqualsNoCase(method.name, name)) return &method;
    // Null marks an unknown name; otherwise the pointer refers into the static table and needs no
    // release.
    return nullptr;
}

}  // namespace qvx

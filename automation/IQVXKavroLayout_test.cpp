// The interface's vtable and the dispatch table agree: the method of table entry i sits in vtable
// slot 7 + i, so a call by DISPID and a call through the vtable reach the same method.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "automation/IQVXKavro.h"
#include "automation/qvxDispatchTable.h"

namespace qvx {
namespace {

// The vtable slot a pointer to a virtual member names: under the Itanium C++ ABI (g++ on Linux
// and mingw-w64) its first word is one more than the slot's byte offset.
template <class F>
std::ptrdiff_t Slot(F member) {
    // The first word of the member pointer is read as a plain integer; the static_assert stops the
    // copy from reading past a member pointer smaller than one word. Example on a 64-bit build:
    // slot 7 has byte offset 56, so the word is 57 and (57 - 1) / 8 gives 7.
    std::ptrdiff_t word = 0;
    static_assert(sizeof member >= sizeof word);
    std::memcpy(&word, &member, sizeof word);
    return (word - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Each entry pairs a method's dispatch name with the vtable slot of the interface method of that
// name.
TEST(IQVXKavroLayout, SlotsFollowTheDispatchTable) {
    struct Entry {
        const char16_t* name;
        std::ptrdiff_t slot;
    };
    // The entries must keep the dispatch table's order, since entry i is compared with table entry
    // i; a method added to the interface goes in here at the same position as in qvxDispMethods.
    const Entry entries[] = {
        {u"QVX_Connect", Slot(&IQVXKavro::QVX_Connect)},
        {u"QVX_Disconnect", Slot(&IQVXKavro::QVX_Disconnect)},
        {u"QVX_GetErrStr", Slot(&IQVXKavro::QVX_GetErrStr)},
        {u"SVR_Create", Slot(&IQVXKavro::SVR_Create)},
        {u"SVR_Delete", Slot(&IQVXKavro::SVR_Delete)},
        {u"SVR_Enum", Slot(&IQVXKavro::SVR_Enum)},
        {u"SVR_Start", Slot(&IQVXKavro::SVR_Start)},
        {u"SVR_Stop", Slot(&IQVXKavro::SVR_Stop)},
        {u"SVR_Restart", Slot(&IQVXKavro::SVR_Restart)},
        {u"SVR_GetAttr", Slot(&IQVXKavro::SVR_GetAttr)},
        {u"SVR_SetAttr", Slot(&IQVXKavro::SVR_SetAttr)},
        {u"GRP_Create", Slot(&IQVXKavro::GRP_Create)},
        {u"GRP_Delete", Slot(&IQVXKavro::GRP_Delete)},
        {u"GRP_Enum", Slot(&IQVXKavro::GRP_Enum)},
        {u"GRP_GetMembers", Slot(&IQVXKavro::GRP_GetMembers)},
        {u"GRP_SetMembers", Slot(&IQVXKavro::GRP_SetMembers)},
        {u"GRP_GetAttr", Slot(&IQVXKavro::GRP_GetAttr)},
        {u"GRP_SetAttr", Slot(&IQVXKavro::GRP_SetAttr)},
        {u"USR_Create", Slot(&IQVXKavro::USR_Create)},
        {u"USR_Delete", Slot(&IQVXKavro::USR_Delete)},
        {u"USR_Enum", Slot(&IQVXKavro::USR_Enum)},
        {u"USR_GetAttr", Slot(&IQVXKavro::USR_GetAttr)},
        {u"USR_SetAttr", Slot(&IQVXKavro::USR_SetAttr)},
        {u"QVX_Connect2", Slot(&IQVXKavro::QVX_Connect2)},
        {u"QVX_Disconnect2", Slot(&IQVXKavro::QVX_Disconnect2)},
        {u"SVR_Create2", Slot(&IQVXKavro::SVR_Create2)},
        {u"SVR_Delete2", Slot(&IQVXKavro::SVR_Delete2)},
        {u"SVR_Enum2", Slot(&IQVXKavro::SVR_Enum2)},
        {u"SVR_Start2", Slot(&IQVXKavro::SVR_Start2)},
        {u"SVR_Stop2", Slot(&IQVXKavro::SVR_Stop2)},
        {u"SVR_Restart2", Slot(&IQVXKavro::SVR_Restart2)},
        {u"SVR_GetAttr2", Slot(&IQVXKavro::SVR_GetAttr2)},
        {u"SVR_SetAttr2", Slot(&IQVXKavro::SVR_SetAttr2)},
        {u"GRP_Create2", Slot(&IQVXKavro::GRP_Create2)},
        {u"GRP_Delete2", Slot(&IQVXKavro::GRP_Delete2)},
        {u"GRP_Enum2", Slot(&IQVXKavro::GRP_Enum2)},
        {u"GRP_GetMembers2", Slot(&IQVXKavro::GRP_GetMembers2)},
        {u"GRP_SetMembers2", Slot(&IQVXKavro::GRP_SetMembers2)},
        {u"GRP_GetAttr2", Slot(&IQVXKavro::GRP_GetAttr2)},
        {u"GRP_SetAttr2", Slot(&IQVXKavro::GRP_SetAttr2)},
        {u"USR_Create2", Slot(&IQVXKavro::USR_Create2)},
        {u"USR_Delete2", Slot(&IQVXKavro::USR_Delete2)},
        {u"USR_Enum2", Slot(&IQVXKavro::USR_Enum2)},
        {u"USR_GetAttr2", Slot(&IQVXKavro::USR_GetAttr2)},
        {u"USR_SetAttr2", Slot(&IQVXKavro::USR_SetAttr2)},
        {u"SVR_GetSessions", Slot(&IQVXKavro::SVR_GetSessions)},
        {u"SVR_GetSessions2", Slot(&IQVXKavro::SVR_GetSessions2)},
    };
    using QueryInterfaceSlot = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    // These two checks pin the decoding on this compiler before the loop relies on it: IUnknown's
    // three methods take slots 0 to 2 and IDispatch's four take 3 to 6, so Invoke is 6 and the
    // first IQVXKavro method is 7.
    EXPECT_EQ(Slot(static_cast<QueryInterfaceSlot>(&IUnknown::QueryInterface)), 0);  // one overload on Windows
    EXPECT_EQ(Slot(&IDispatch::Invoke), 6);
    const auto methods = qvxDispMethods();
    // ASSERT rather than EXPECT, so a count mismatch stops the test before the loop indexes
    // entries out of range.
    ASSERT_EQ(methods.size(), std::size(entries));
    for (std::size_t i = 0; i < methods.size(); ++i) {
        // Streaming i names the failing table index in the message.
        EXPECT_EQ(std::u16string(methods[i].name), std::u16string(entries[i].name)) << i;
        // Example: i = 23 is QVX_Connect2, so its vtable slot must be 30; SVR_GetSessions2, the
        // last at i = 46, must be 53.
        EXPECT_EQ(entries[i].slot, static_cast<std::ptrdiff_t>(7 + i)) << i;
    }
}

}  // namespace
}  // namespace qvx

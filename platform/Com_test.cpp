// The COM and OLE Automation layer as the object uses it: BSTR layout, VARIANT copying, clearing,
// reading through references and conversion (the system's own functions on Windows).
#include "platform/Com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::u16string Text(BSTR text) {
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)) : std::u16string();
}
BSTR New(const char16_t* text) { return SysAllocString(reinterpret_cast<const OLECHAR*>(text)); }

TEST(Com, TextsCarryTheirLength) {
    BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(u"a\0b"), 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(SysStringByteLen(text), 6u);
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 6u);  // the byte length sits before the characters
    EXPECT_EQ(text[3], 0);  // and a terminator after them
    SysFreeString(text);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR empty = SysAllocStringLen(nullptr, 2);  // room for two characters
    EXPECT_EQ(SysStringLen(empty), 2u);
    SysFreeString(empty);
}

TEST(Com, CopyAndReadThroughReferences) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = New(u"value");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(Text(copy.bstrVal), u"value");

    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &source;
    VARIANT read;
    VariantInit(&read);
    ASSERT_EQ(VariantCopyInd(&read, &byRef), S_OK);
    EXPECT_EQ(read.vt, VT_BSTR);
    EXPECT_EQ(Text(read.bstrVal), u"value");

    LONG number = 42;
    VARIANT byRefLong;
    VariantInit(&byRefLong);
    byRefLong.vt = VT_BYREF | VT_I4;
    byRefLong.plVal = &number;
    VARIANT asText;
    VariantInit(&asText);
    ASSERT_EQ(VariantChangeType(&asText, &byRefLong, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(asText.bstrVal), u"42");
    EXPECT_EQ(VariantClear(&byRefLong), S_OK);  // frees nothing it points at
    EXPECT_EQ(number, 42);

    for (VARIANT* v : {&source, &copy, &read, &asText}) EXPECT_EQ(VariantClear(v), S_OK);
    EXPECT_EQ(source.vt, VT_EMPTY);
}

// A reference to a reference is read one level only: a variant that refers to itself (or any
// cycle) is refused rather than followed.
TEST(Com, NestedReferencesAreRefused) {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_BYREF | VT_VARIANT;
    self.pvarVal = &self;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = b.vt = VT_BYREF | VT_VARIANT;
    a.pvarVal = &b;
    b.pvarVal = &a;
    for (VARIANT* start : {&self, &a}) {
        VARIANT read;
        VariantInit(&read);
        EXPECT_EQ(VariantCopyInd(&read, start), E_INVALIDARG);
        EXPECT_EQ(read.vt, VT_EMPTY);
        EXPECT_NE(VariantChangeType(&read, start, 0, VT_BSTR), S_OK);
    }
}

TEST(Com, Conversions) {
    struct Case {
        const char16_t* text;
        VARTYPE type;
        HRESULT expected;
        LONG value;
    };
    const Case cases[] = {
        {u"8021", VT_UI2, S_OK, 8021},     {u"70000", VT_UI2, DISP_E_OVERFLOW, 0},
        {u"-1", VT_UI2, DISP_E_OVERFLOW, 0}, {u"12", VT_I4, S_OK, 12},
        {u"x", VT_I4, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = New(c.text);
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &v, 0, c.type), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(c.type == VT_UI2 ? static_cast<LONG>(out.uiVal) : out.lVal, c.value);
        }
        VariantClear(&v);
        VariantClear(&out);
    }
}

// An object whose references are counted: VARIANT copies add one, clearing gives it back.
struct Counted final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(Com, InterfacesAreCounted) {
    Counted object;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    object.AddRef();  // the reference v holds
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    EXPECT_EQ(object.refs, 3u);
    VariantClear(&copy);
    VariantClear(&v);
    EXPECT_EQ(object.refs, 1u);
}

}  // namespace

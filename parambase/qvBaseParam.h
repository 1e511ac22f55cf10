#pragma once
// One named setting: its value and default, always held as text. The type only decides how the
// value is stored in the registry, how an empty stored value is treated, and whether the text is
// the base64 image of bytes.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/qvErrorHandler.h"

namespace qvx {

class qvRegistry;

enum qvParamType : std::uint32_t {
    QVPARAM_TEXT = 0,
    QVPARAM_NUMBER = 1,
    QVPARAM_BINARY = 2,
};

// The value an element of an XML form carries: its text with the value decoding (the same result
// as qvEncoder::DecodeValue, faster for the common ASCII values).
qvString qvDecodeParamText(qvStringView text);

class qvBaseParam : public qvErrorHandler {
public:
    // A null default makes the default equal to the value.
    qvBaseParam(qvStringView name, qvStringView value, std::optional<qvStringView> defaultValue);
    qvBaseParam(qvStringView name, std::uint32_t value, std::uint32_t defaultValue);
    qvBaseParam(qvStringView name, std::int32_t value, std::int32_t defaultValue);

    // The XML element of this one parameter, and reading it back.
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;

    qvString GetName();
    std::uint32_t GetType();
    void SetType(std::uint32_t type);
    bool GetAllowEmpty();
    void SetAllowEmpty(bool allowEmpty);

    void SetValue(qvStringView text);
    void SetDefault(qvStringView text);
    // The value (or, with toDefault, the default) as "%u" text.
    void SetUnsigned(std::uint32_t number, bool toDefault = false);
    qvString GetValue(bool useDefault = false);

    // Stores the bytes as base64 text.
    void SetBinary(const std::uint8_t* bytes, std::size_t length);
    // Zeroes `length` bytes of `buffer`, decodes the value (or default) and copies at most
    // `length` bytes; `length` becomes the number copied.
    void GetBinary(std::uint8_t* buffer, std::size_t& length, bool useDefault = false);

    // Appends "name TAB value TAB"; with `encode` the value is the base64 of its ANSI bytes.
    qvString& GetText(qvString& out, bool encode);

    // Registry form: the value name is the parameter name, on a key the caller has opened.
    void LoadFromRegistry(qvRegistry& registry);
    void SaveToRegistry(qvRegistry& registry);

    // Copies the error state, name, value, default, type and allow-empty.
    qvBaseParam& Assign(qvBaseParam& other);

    // Whether `other` has the same name, value, default, type and allow-empty (the error state
    // is not compared).
    bool SameAs(qvBaseParam& other);
    // A hash of what SameAs compares.
    std::size_t Hash();

private:
    qvString m_strName;
    qvString m_strValue;
    qvString m_strDefault;
    std::uint32_t m_dwType = QVPARAM_TEXT;
    bool m_bAllowEmpty = true;
};

}  // namespace qvx

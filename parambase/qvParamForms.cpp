// The registry and XML forms of parameters and parameter lists.
#include <vector>

#include "foundation/qvEncoder.h"
#include "foundation/qvRegistry.h"
#include "foundation/qvXMLParser.h"
#include "parambase/qvBaseParamList.h"
#include "platform/Variant.h"

namespace qvx {
namespace {

// Capacity for a binary value read from the registry; SaveToRegistry also writes at most this many
// bytes.
constexpr std::size_t kBinaryBuffer = 10240;

// "<name/>" for an empty value, else "<name>encoded value</name>".
void AppendElement(qvString& out, qvStringView name, qvStringView value, qvEncoder& encoder) {
    // Only the value is encoded; the tests show "a b&c" written as a%20b%26c.
    if (value.empty()) {
        out += qvFormat(u"<%s/>", name);
    } else {
        out += qvFormat(u"<%s>%s</%s>", name, encoder.EncodeValue(value), name);
    }
}

}  // namespace

qvString qvDecodeParamText(qvStringView text) {
    // Most values are ASCII text whose escapes stand for ASCII characters: those decode here in one
    // pass. Anything else (a character or an escaped byte above 0x7F, which is UTF-8, or a "%"
    // that does not start two hexadecimal digits) goes through the encoder's full decoding.
    const auto hex = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        return -1;
    };
    // Each input character yields at most one output character, so out is sized to the input and
    // trimmed to o at the end: "a%20b" gives a, space, b and o = 3.
    qvString out(text.size(), u'\0');
    std::size_t o = 0;
    for (std::size_t i = 0; i < text.size(); ++o) {
        const char16_t c = text[i];
        if (c != u'%' && c < 0x80) {
            out[o] = c;
            ++i;
            continue;
        }
        const int high = c == u'%' && i + 2 < text.size() ? hex(text[i + 1]) : -1;
        const int low = high >= 0 ? hex(text[i + 2]) : -1;
        // A high digit above 7 is a byte of 0x80 or more, part of UTF-8 such as "%C3%A9", and a
        // truncated escape such as "x%4" fails the bounds check above; either way the whole text
        // is decoded again from the start and the partial result is dropped.
        if (high < 0 || high > 7 || low < 0) {
            qvEncoder encoder;
            return encoder.DecodeValue(text);
        }
        // "%7a" gives 7 << 4 | 10 = 0x7A.
        out[o] = static_cast<char16_t>(high << 4 | low);
        i += 3;
    }
    out.resize(o);
    return out;
}

// The default comes back first, so an absent or rejected registry value leaves the default, not
// the previous value.
void qvBaseParam::LoadFromRegistry(qvRegistry& registry) {
    qvAutoLock lock(m_csErrorHandler);
    m_strValue = m_strDefault;
    switch (m_dwType) {
        case QVPARAM_NUMBER: {
            qvString text;
            // An empty stored number counts as absent.
            if (registry.GetString(m_strName, text) && !text.empty()) m_strValue = std::move(text);
            break;
        }
        case QVPARAM_BINARY: {
            std::vector<std::uint8_t> buffer(kBinaryBuffer, 0);
            std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
            // GetBinary gets the capacity in size, and the bytes read are kept as Base64: 9, 8, 7
            // become "CQgH".
            if (registry.GetBinary(m_strName, buffer.data(), size)) {
                qvEncoder encoder;
                m_strValue = encoder.Base64Encode(buffer.data(), size);
            }
            break;
        }
        default: {
            qvString text;
            // An empty text is taken only when the parameter allows empty values.
            if (registry.GetString(m_strName, text) && (!text.empty() || m_bAllowEmpty)) m_strValue = std::move(text);
            break;
        }
    }
}

void qvBaseParam::SaveToRegistry(qvRegistry& registry) {
    qvAutoLock lock(m_csErrorHandler);
    // Non-binary values are stored as strings as they are; a binary value's Base64 text is decoded
    // back into bytes.
    if (m_dwType != QVPARAM_BINARY) {
        registry.SetString(m_strName, m_strValue);
        return;
    }
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(m_strValue, length);
    registry.SetBinary(m_strName, bytes, std::min(length, kBinaryBuffer));
}

qvString& qvBaseParam::QVGetErrorXML(qvString& out) {
    qvAutoLock lock(m_csErrorHandler);
    qvEncoder encoder;
    // Appends to out rather than replacing it.
    AppendElement(out, m_strName, m_strValue, encoder);
    return out;
}

std::uint32_t qvBaseParam::QVSetErrorXML(qvStringView xml) {
    qvAutoLock lock(m_csErrorHandler);
    qvXMLParser parser;
    if (parser.Parse(xml) != 0) return QVGetLastError();
    // The tests show the name match ignores case and finds the element below the root; a parse
    // failure or a missing element leaves the value as it was.
    if (qvXMLElement* element = parser.FindElement(m_strName)) m_strValue = qvDecodeParamText(element->GetText());
    return QVGetLastError();
}

qvString& qvBaseParamList::QVGetErrorXML(qvString& out) {
    GetXML(out, u"QVBPL");
    return out;
}

std::uint32_t qvBaseParamList::QVSetErrorXML(qvStringView xml) { return SetXML(xml, u"QVBPL"); }

// The text is built locally and moved into out at the end, so out is replaced, unlike the single
// parameter's form, which appends.
std::uint32_t qvBaseParamList::GetXML(qvString& out, qvStringView tag) {
    return ErrorOperation([&] {
        qvEncoder encoder;
        qvString xml = qvFormat(u"<%s>", tag);
        for (auto& [name, param] : m_params) AppendElement(xml, name, param->GetValue(), encoder);
        xml += qvFormat(u"</%s>", tag);
        out = std::move(xml);
    });
}

std::uint32_t qvBaseParamList::SetXML(qvStringView xml, qvStringView tag) {
    return ErrorOperation([&] {
        qvXMLParser parser;
        if (parser.Parse(xml) != 0) return;  // the list stays as it was; its error is not set
        // The tag may be the document element itself or lie inside it, as in "<Reply><qvbpl>…".
        SetXMLElement(parser.GetDocumentElement(), tag);
    });
}

std::uint32_t qvBaseParamList::SetXMLElement(qvXMLElement& scope, qvStringView tag) {
    return ErrorOperation([&] { ReadXMLKeys(scope, tag); });
}

// Only names the list already holds are looked up: unknown elements are ignored and nothing is
// added.
void qvBaseParamList::ReadXMLKeys(qvXMLElement& scope, qvStringView tag) {
    qvXMLElement* root = scope.FindElement(tag);
    if (root == nullptr) return;
    for (auto& [name, param] : m_params)
        if (qvXMLElement* element = root->FindElement(name)) param->SetValue(qvDecodeParamText(element->GetText()));
}

std::int32_t qvBaseParamList::GetVariant(qvStringView name, platform::VARIANT& variant, platform::VARTYPE type) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&]() -> std::int32_t {
            qvBaseParam* param = Find(name);
            // An unknown name fails with the variant untouched.
            if (param == nullptr) return platform::kHrFail;
            platform::HRESULT result = platform::kHrOk;
            // A binary parameter gives an empty variant; any other becomes text, converted only
            // when a nonzero type differs, and the tests show a failed conversion leaves the text
            // in place.
            if (param->GetType() == QVPARAM_BINARY) {
                platform::VariantFree(variant);
            } else {
                result = platform::VariantSetText(variant, param->GetValue());
            }
            if (result == platform::kHrOk && type != 0 && type != variant.vt)
                result = platform::VariantConvert(variant, type);
            return result;
        },
        [&]() -> std::int32_t {
            SetCaughtError();
            return platform::kHrFail;
        });
}

std::uint32_t qvBaseParamList::LoadFromRegistry(qvRegistry& registry, const qvString* names, std::size_t count) {
    return ErrorOperation([&] {
        // No names, or a zero count, means every parameter; listed names the list lacks are
        // skipped.
        if (names == nullptr || count == 0) {
            for (auto& [name, param] : m_params) param->LoadFromRegistry(registry);
        } else {
            for (std::size_t i = 0; i < count; ++i) LoadParam(registry, names[i]);
        }
        m_bModified = false;
    });
}

std::uint32_t qvBaseParamList::SaveToRegistry(qvRegistry& registry, const qvString* names, std::size_t count) {
    return ErrorOperation([&] {
        if (names == nullptr || count == 0) {
            for (auto& [name, param] : m_params) param->SaveToRegistry(registry);
        } else {
            for (std::size_t i = 0; i < count; ++i) SaveParam(registry, names[i]);
        }
        m_bModified = false;
    });
}

std::uint32_t qvBaseParamList::LoadParam(qvRegistry& registry, qvStringView name) {
    if (qvBaseParam* param = Find(name)) param->LoadFromRegistry(registry);
    // Returns the registry's last error even when the name is not in the list.
    return registry.QVGetLastError();
}

std::uint32_t qvBaseParamList::SaveParam(qvRegistry& registry, qvStringView name) {
    if (qvBaseParam* param = Find(name)) param->SaveToRegistry(registry);
    return registry.QVGetLastError();
}

std::uint32_t qvBaseParamList::LoadBinary(qvRegistry& registry, qvStringView name, std::uint8_t* buffer,
                                          std::size_t length) {
    return ErrorOperation([&] {
        if (buffer == nullptr) {
            QVSetError(QVERR_INVALID_ARGUMENT, 0, {});
            return;
        }
        // The buffer is zeroed and its length clamped to 32 bits; the tests show SetBinary adds
        // the parameter when the list lacks it.
        std::fill_n(buffer, length, std::uint8_t{0});
        std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(length, 0xFFFFFFFFu));
        if (registry.GetBinary(name, buffer, size)) SetBinary(name, buffer, size);
    });
}

}  // namespace qvx

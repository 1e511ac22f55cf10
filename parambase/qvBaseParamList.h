#pragma once
// A keyed collection of settings with conversions to and from numbers, binary data, an XML
// fragment, a packed tab-separated text and the registry. Every settings class derives from it
// and fills it with its key table.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/qvDebugTrace.h"
#include "parambase/qvBaseParam.h"
#include "platform/VariantFwd.h"

namespace qvx {

class qvBaseParamList;
class qvXMLElement;

// Releases a reference-counted object instead of deleting it.
struct qvReleaser {
    void operator()(qvErrorHandler* object) const {
        if (object) object->Release();
    }
};
using qvParamPtr = std::unique_ptr<qvBaseParam, qvReleaser>;
// Hashes a name held as a string or a view alike, so a lookup by view makes no string.
struct qvParamNameHash {
    using is_transparent = void;
    std::size_t operator()(qvStringView name) const noexcept { return std::hash<qvStringView>{}(name); }
};
using qvParamMap = std::unordered_map<qvString, qvParamPtr, qvParamNameHash, std::equal_to<>>;

// Iteration position of GetStartPosition / GetNextAssoc; null at the end.
using qvParamPosition = const qvString*;

class qvBaseParamList : public qvErrorHandler {
public:
    static constexpr std::size_t kRingSize = 50;

    qvBaseParamList();
    ~qvBaseParamList() override;

    // Slots 6 and 7: the list's own XML form under the tag "QVBPL".
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;

    virtual std::uint32_t RemoveAll();
    virtual std::uint32_t ResetToDefaults();
    virtual std::uint32_t AddSigned(qvStringView name, std::int32_t value, std::int32_t defaultValue);
    virtual std::uint32_t AddUnsigned(qvStringView name, std::uint32_t value, std::uint32_t defaultValue);
    virtual std::uint32_t AddString(qvStringView name, qvStringView value,
                                    std::optional<qvStringView> defaultValue = std::nullopt);
    virtual std::uint32_t CopyFrom(qvBaseParamList& other);
    // For automation callers: a text or number parameter as a string value, a binary one as an
    // empty value, then converted to `type` when that is not 0 and differs. Returns the
    // conversion's result, or E_FAIL (0x80004005) for a name the list lacks.
    virtual std::int32_t GetVariant(qvStringView name, platform::VARIANT& variant, platform::VARTYPE type);
    virtual int GetCount();
    virtual void CopyTo(qvBaseParamList& other);
    virtual std::uint32_t CopyNamed(qvBaseParamList& other, const qvString* names, std::size_t count);
    virtual std::uint32_t LoadFromRegistry(qvRegistry& registry, const qvString* names = nullptr,
                                           std::size_t count = 0);
    virtual std::uint32_t SaveToRegistry(qvRegistry& registry, const qvString* names = nullptr,
                                         std::size_t count = 0);
    virtual std::uint32_t LoadParam(qvRegistry& registry, qvStringView name);
    virtual std::uint32_t SaveParam(qvRegistry& registry, qvStringView name);
    virtual std::uint32_t LoadBinary(qvRegistry& registry, qvStringView name, std::uint8_t* buffer,
                                     std::size_t length);
    // The stored spelling of the first non-empty name equal to `name` without regard to ASCII
    // case; `out` is left unchanged when there is none. Returns whether one was found.
    virtual bool FindName(qvStringView name, qvString& out);
    virtual std::uint32_t GetXML(qvString& out, qvStringView tag);
    // Parses `xml` and reads it with SetXMLElement on the document element. XML that does not
    // parse changes nothing (and does not set the list's error).
    virtual std::uint32_t SetXML(qvStringView xml, qvStringView tag);
    // The list's XML form read from an already parsed document: the root is the first element
    // named `tag` in `scope`'s subtree (depth-first, `scope` itself included, ASCII case ignored);
    // no such element changes nothing. Handing a parsed element here reads what handing its
    // markup to SetXML would, without parsing again. A settings class with embedded sections
    // overrides it.
    virtual std::uint32_t SetXMLElement(qvXMLElement& scope, qvStringView tag);
    // Changes the value of an existing parameter only; never creates one or sets modified.
    virtual std::uint32_t UpdateValue(qvStringView name, qvStringView value);
    virtual std::uint32_t SetPacked(qvStringView text);
    // A null name appends every parameter's text form (unencoded).
    virtual std::uint32_t GetText(qvString& out, const qvString* name, bool encode);
    virtual std::uint32_t GetPacked(qvString& out);
    virtual qvParamPosition GetStartPosition();
    virtual void GetNextAssoc(qvParamPosition& position, qvString& name, qvBaseParam*& parameter);
    virtual void SetLevel(std::uint32_t level);
    virtual void OnLoaded();

    bool Lookup(qvStringView name, qvString* out = nullptr);
    qvBaseParam* Find(qvStringView name);
    // The value (or default); with a null `out` the text goes to the next string of the result
    // ring. A missing name leaves `out` unchanged.
    const qvString& GetValue(qvStringView name, qvString* out = nullptr, bool useDefault = false);
    const qvString& GetParamXML(qvStringView name, qvString* out = nullptr, bool useDefault = false);
    // Zeroes the buffer and copies min(decoded, length) bytes; `length` becomes that number.
    void GetBinary(qvStringView name, std::uint8_t* buffer, std::size_t& length);

    int SetValue(qvStringView name, qvStringView text);
    int SetUnsigned(qvStringView name, std::uint32_t number);
    int SetUnsigned(qvStringView name, unsigned long number);
    int SetSigned(qvStringView name, std::int32_t number);
    int SetBinary(qvStringView name, const std::uint8_t* bytes, std::size_t length);
    int SetParam(qvStringView name, qvBaseParam& parameter);
    void SetType(qvStringView name, std::uint32_t type);
    void SetAllowEmpty(qvStringView name, bool allowEmpty);
    void SetModified(bool modified);
    bool IsModified();

    std::int32_t GetInt(qvStringView name, std::int32_t defaultValue);
    std::uint32_t GetUInt(qvStringView name, std::uint32_t defaultValue);
    std::uint32_t GetULong(qvStringView name, std::uint32_t defaultValue);
    std::int32_t GetLong(qvStringView name, std::int32_t defaultValue);
    std::uint16_t GetShort(qvStringView name, std::int32_t defaultValue);

    // The value of `name` from this list or, when this list says "inherit", from the nearest
    // parent that does not; `levelOut` receives the level of the list that supplied it.
    qvString GetInherited(qvStringView name, qvStringView switchName, std::uint32_t* levelOut);
    // Appends `list` to the parent chain, taking over the caller's reference.
    void AddParent(qvBaseParamList* list);
    // Releases the parents from `index` on and removes them from the chain.
    void ReleaseParentsFrom(std::size_t index);
    std::size_t GetParentCount();
    qvBaseParamList* GetParent(std::size_t index);
    // Puts `list` in place of parent `index` (taking over the caller's reference) and releases
    // the one it replaces; an index past the chain's end changes nothing (and releases `list`).
    void SetParent(std::size_t index, qvBaseParamList* list);

    // Whether `other` holds the same parameters (SameAs each) at the same level: what reading a
    // value or its inheritance through either gives the same answer for. Parents, error state,
    // registry path and the modified flag are not compared.
    bool SameSettings(qvBaseParamList& other);
    // A hash of what SameSettings compares, whatever the order the parameters were added in.
    std::size_t SettingsHash();

    std::uint32_t GetLevel();
    qvString GetRegistryPath();
    void SetRegistryPath(qvStringView path);

    // Lists alive in this process.
    static std::int32_t LiveCount();

protected:
    // Runs an operation that reports the list's error: error := 0, the body under the lock and
    // the catch-all (a caught exception sets 1000 with the thread's last Windows error).
    template <class Body>
    std::uint32_t ErrorOperation(Body&& body);

    qvCriticalSection m_csInheritance;

private:
    // Removes every parameter of a map (no lock, no error change).
    static void DeleteAll(qvParamMap& map);
    // Each parameter from the first element of its name in the subtree of the first element
    // named `tag` in `scope`'s subtree (no lock, no error change).
    void ReadXMLKeys(qvXMLElement& scope, qvStringView tag);
    qvString& NextRingString();
    bool PassesInheritTest(qvStringView name, qvStringView switchName);
    void SetCaughtError();

    std::vector<qvBaseParamList*> m_parents;
    qvParamMap m_params;
    bool m_bModified = false;
    std::unique_ptr<std::array<qvString, kRingSize>> m_pRing;
    std::size_t m_nRingIndex = 0;
    std::int32_t m_lLastNumber = 0;
    std::uint32_t m_dwLevel = 0;
    qvString m_strRegistryPath;
};

template <class Body>
inline std::uint32_t qvBaseParamList::ErrorOperation(Body&& body) {
    qvAutoLock lock(m_csErrorHandler);
    QVSetLastError(0);
    return qvGuarded(
        [&] {
            body();
            return QVGetLastError();
        },
        [&] {
            SetCaughtError();
            return QVGetLastError();
        });
}

}  // namespace qvx

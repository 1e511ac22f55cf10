#pragma once
// The registration script of a COM class, read into the registry operations that register or
// unregister it. The script is a tree of keys below predefined roots:
//
//   HKCR
//   {
//       QvxCom.QVXKavro = s 'QVXKavro Class'
//       {
//           CLSID = s '{...}'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove {...} = s 'QVXKavro Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'both'
//               }
//           }
//       }
//   }
//
// Words are separated by white space; a name or value may be quoted with single quotes, a quote
// inside being written twice. A key may carry a default value ("= s 'text'" or "= d 'number'"),
// a block of subkeys and named values ("val name = s 'text'"). "NoRemove" keeps a key when
// unregistering (its subkeys and named values are still removed); "ForceRemove" deletes the key
// with everything below it before registering it again. "%NAME%" is replaced by the replacement
// value of that name, names matched without regard to case; "%%" stands for "%".
//
// Reading is pure: nothing here touches the registry (see qvxRegistrar for that).
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/qvText.h"

namespace qvx {

// The roots a script may name.
enum class qvxRegScriptRoot : std::uint8_t { ClassesRoot, LocalMachine, CurrentUser };

// One registry operation; `path` is the key's path below `root`.
struct qvxRegOp {
    enum class Kind : std::uint8_t {
        CreateKey,    // create the key (and any missing parent)
        SetValue,     // create the key if need be, then store value `name` (empty: the default)
        DeleteTree,   // delete the key with everything below it; a missing key is no failure
        DeleteValue,  // delete value `name` of the key; a missing key or value is no failure
    };
    Kind kind = Kind::CreateKey;
    qvxRegScriptRoot root = qvxRegScriptRoot::ClassesRoot;
    qvString path;
    qvString name;
    std::uint32_t type = 0;     // SetValue: REG_SZ (1) or REG_DWORD (4)
    qvString text;              // SetValue of REG_SZ
    std::uint32_t number = 0;   // SetValue of REG_DWORD

    static qvxRegOp Key(Kind kind, qvxRegScriptRoot root, qvString path, qvString name = {}) {
        return {kind, root, std::move(path), std::move(name), 0, {}, 0};
    }

    friend bool operator==(const qvxRegOp&, const qvxRegOp&) = default;
};

// Replacement values by name (matched without regard to ASCII case).
using qvxRegReplacements = std::vector<std::pair<qvString, qvString>>;

class qvxRegScript {
public:
    // Reads `script` after replacing its %NAME% references. False on a syntax error or an
    // unknown replacement name; Error() then tells what and on which line, and the operations
    // are empty.
    bool Parse(qvStringView script, const qvxRegReplacements& replacements);

    // The operations that register the script's keys and values, in order.
    std::vector<qvxRegOp> RegisterOps() const;
    // The operations that remove them again: every key not marked NoRemove goes with its whole
    // tree; below a NoRemove key its subkeys and named values are removed, the key stays.
    std::vector<qvxRegOp> UnregisterOps() const;

    const qvString& Error() const { return m_strError; }

    // `text` made fit to stand inside a quoted string of a script (quotes doubled).
    static qvString Quote(qvStringView text);

private:
    struct Value {
        qvString name;  // empty: the key's default value
        std::uint32_t type = 0;
        qvString text;
        std::uint32_t number = 0;
    };
    struct Key {
        qvString name;
        bool bNoRemove = false;
        bool bForceRemove = false;
        bool bHasDefault = false;
        Value defaultValue;
        std::vector<Value> values;
        std::vector<Key> subkeys;
    };
    struct Root {
        qvxRegScriptRoot root;
        std::vector<Key> keys;
    };
    class Reader;

    void AddRegister(std::vector<qvxRegOp>& ops, qvxRegScriptRoot root, const qvString& parent,
                     const Key& key) const;
    void AddUnregister(std::vector<qvxRegOp>& ops, qvxRegScriptRoot root, const qvString& parent,
                       const Key& key) const;

    std::vector<Root> m_roots;
    qvString m_strError;
};

}  // namespace qvx

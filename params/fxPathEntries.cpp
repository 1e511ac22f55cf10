/*
 * Keeps path entries as "path|rest" strings in m_entries and takes m_csErrorHandler around every
 * access to them. The entries move between three forms: the in-memory list, one "|"-joined encoded
 * XML element, and one registry value per entry. AddEntry is the single place where pairs become
 * entries, so document reads and registry reads both give every path a trailing backslash. Save
 * and Load find their key through GetRegistryKeyPath, which uses the owner list's path and ids in
 * place of the stored location when there is an owner. Most public operations are wrapped in
 * qvGuarded together with a second lambda that yields a fallback result.
 */
#include "params/fxPathEntries.h"

#include <algorithm>
#include <set>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvTokens.h"
#include "foundation/qvXMLParser.h"
#include "parambase/fxAppConfig.h"
#include "parambase/qvBaseParamList.h"
#include "params/fxPathRules.h"
#include "platform/SystemError.h"

namespace qvx {
namespace {

// Codes Save reports, each with the registry's last status as the detail value.
constexpr std::uint32_t kErrKeyCreate = 1101;
constexpr std::uint32_t kErrValueWrite = 1103;

// Only 'A' to 'Z' are folded, so non-ASCII letters compare exactly.
constexpr char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Position of `needle` in `text` from `from` on, ASCII case ignored.
std::size_t FindNoCase(qvStringView text, qvStringView needle, std::size_t from) {
    // An empty needle never matches, which also keeps ReplaceNoCase from looping without end.
    if (needle.empty() || text.size() < needle.size()) return qvString::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (std::equal(needle.begin(), needle.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char16_t a, char16_t b) { return FoldAscii(a) == FoldAscii(b); }))
            return i;
    }
    return qvString::npos;
}

// Replaces every occurrence of `needle` (ASCII case ignored); returns whether there was one.
bool ReplaceNoCase(qvString& text, qvStringView needle, qvStringView replacement) {
    bool replaced = false;
    for (std::size_t at = FindNoCase(text, needle, 0); at != qvString::npos;
         at = FindNoCase(text, needle, at + replacement.size())) {
        text.replace(at, needle.size(), replacement);
        replaced = true;
    }
    return replaced;
}

// Registry value names compare without regard to case.
qvString FoldName(qvStringView name) {
    qvString folded(name);
    for (char16_t& c : folded) c = FoldAscii(c);
    return folded;
}

std::uint32_t ReadUnsigned(qvBaseParamList& list, qvStringView name) {
    qvString text;
    // A value that cannot be looked up reads as id 0.
    return list.Lookup(name, &text) ? qvParseTruncatedUInt(text) : 0;
}

}  // namespace

fxPathEntries::fxPathEntries(qvStringView tag, qvStringView subkey, std::uint32_t level, std::size_t pathPieces)
    : m_strTag(tag),
      m_strSubkey(subkey),
      m_nPathPieces(pathPieces),
      m_dwLevel(level),
      m_strRootPath(fxAppConfig::Instance().GetString(0)) {}

std::uint32_t fxPathEntries::Clear() {
    qvAutoLock lock(m_csErrorHandler);
    m_entries.clear();
    // Load calls this while already holding the same lock, so the lock must be re-entrant.
    return QVSetLastError(0);
}

qvString& fxPathEntries::QVGetErrorXML(qvString& out) {
    return qvGuarded(
        [&]() -> qvString& {
            qvAutoLock lock(m_csErrorHandler);
            // Every entry is followed by "|". Entries "a\|R" and "b\|W" therefore give
            // "a\|R|b\|W|", trailing bar included.
            qvString joined;
            for (const qvString& entry : m_entries) {
                joined += entry;
                joined += u'|';
            }
            qvEncoder encoder;
            // Appends to out rather than replacing it, so one string can collect several elements.
            out += qvFormat(u"<%s>%s</%s>", m_strTag, encoder.EncodeValue(joined), m_strTag);
            return out;
        },
        [&]() -> qvString& { return out; });
}

std::uint32_t fxPathEntries::QVSetErrorXML(qvStringView xml) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            qvXMLParser parser;
            // A parse failure returns before the entries are touched.
            if (parser.Parse(xml) != 0) return QVGetLastError();
            return SetXMLElement(parser.GetDocumentElement());
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t fxPathEntries::SetXMLElement(qvXMLElement& scope) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            const qvXMLElement* element = scope.FindElement(m_strTag);
            // Without the tag the current entries stay. With it they are replaced, even by nothing
            // when the element is empty.
            if (element == nullptr) return QVGetLastError();
            m_entries.clear();
            qvTokens tokens(u"|");
            const int count = tokens.Split(qvDecodeParamText(element->GetText()));
            // Tokens are read as path/value pairs, and an odd last token is dropped. For example,
            // "a|RW|b" splits into 3 tokens, so only "a\|RW" is added. A pair with an empty path
            // is skipped inside AddEntry.
            for (int i = 0; i + 1 < count; i += 2) AddEntry(tokens.GetToken(i), tokens.GetToken(i + 1));
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t fxPathEntries::Load(qvRegistry& registry) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            // Clearing first means a key that cannot be opened leaves an empty list with error 0.
            Clear();
            std::vector<qvString> names;
            if (!registry.OpenKey(m_root, GetRegistryKeyPath()) || !registry.EnumValues(names)) return QVGetLastError();
            for (const qvString& name : names) {
                qvString data;
                // Values that cannot be read as strings are skipped without an error.
                if (registry.GetString(name, data)) AddEntry(name, data);
            }
            return QVGetLastError();
        },
        [&] { return QVSetError(1000, static_cast<std::int32_t>(platform::LastError()), {}); });
}

std::uint32_t fxPathEntries::Save(qvRegistry& registry) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            QVSetLastError(0);
            if (!registry.CreateKey(m_root, GetRegistryKeyPath()))
                return QVSetError(kErrKeyCreate, static_cast<std::int32_t>(registry.GetLastStatus()), {});
            // Names are folded because registry value names ignore case. A stored "c:\FTP\" thus
            // counts as kept when an entry writes "C:\ftp\".
            std::set<qvString> kept;
            for (const qvString& entry : m_entries) {
                qvString name, data;
                // Only the first bar splits. For a virtual folder, its second path stays inside
                // the value data.
                SplitEntry(entry, name, data);
                if (name.empty()) continue;
                // A failed write returns at once, leaving the values written so far in place and
                // stale values not yet deleted.
                if (!registry.SetString(name, data))
                    return QVSetError(kErrValueWrite, static_cast<std::int32_t>(registry.GetLastStatus()), {});
                kept.insert(FoldName(name));
            }
            std::vector<qvString> names;
            // Stale values are deleted only after every entry was written. A failing enumeration
            // or delete is not reported.
            if (registry.EnumValues(names))
                for (const qvString& name : names)
                    if (!kept.contains(FoldName(name))) registry.DeleteValue(name);
            return QVGetLastError();
        },
        [&] { return QVSetError(1000, static_cast<std::int32_t>(platform::LastError()), {}); });
}

void fxPathEntries::AddEntry(qvStringView path, qvStringView value) {
    // An empty path is dropped before the lock is taken.
    if (path.empty()) return;
    qvString full(path);
    fxEnsureTrailingBackslash(full);
    // Load and SetXMLElement call this while they already hold the lock.
    qvAutoLock lock(m_csErrorHandler);
    m_entries.push_back(qvFormat(u"%s|%s", full, value));
}

std::vector<qvString> fxPathEntries::GetEntries() {
    qvAutoLock lock(m_csErrorHandler);
    // Returns a copy, so callers get a snapshot that later changes do not affect.
    return m_entries;
}

std::size_t fxPathEntries::GetCount() {
    qvAutoLock lock(m_csErrorHandler);
    return m_entries.size();
}

void fxPathEntries::ExpandUserDir(qvStringView baseDir, qvStringView homeDir) {
    qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            qvString home(homeDir);
            fxEnsureTrailingBackslash(home);
            for (qvString& entry : m_entries) {
                bool hadMacro = false;
                if (!home.empty()) {
                    // Longest forms first, so their backslashes are not left behind.
                    for (qvStringView form : {u"\\%USERDIR%\\", u"%USERDIR%\\", u"\\%USERDIR%", u"%USERDIR%"})
                        hadMacro |= ReplaceNoCase(entry, form, home);
                } else {
                    // With no home directory the macro is only detected. Entries containing it are
                    // left as they are and are not joined onto the base.
                    hadMacro = FindNoCase(entry, u"%USERDIR%", 0) != qvString::npos;
                }
                if (hadMacro || baseDir.empty()) continue;
                // Join the relative paths of the entry onto the base directory.
                qvTokens tokens(u"|");
                const int count = tokens.Split(entry);
                qvString rebuilt;
                for (int i = 0; i < count; ++i) {
                    if (i > 0) rebuilt += u'|';
                    const qvStringView piece = tokens.GetToken(i);
                    // Only the first m_nPathPieces pieces are treated as paths. A non-empty piece
                    // that fxIsUsablePath rejects is joined onto baseDir, so "files" with base
                    // "D:\base" becomes "D:\base\files".
                    if (static_cast<std::size_t>(i) < m_nPathPieces && !piece.empty() && !fxIsUsablePath(piece))
                        rebuilt += fxJoinPath(baseDir, piece);
                    else
                        rebuilt += piece;
                }
                // An entry that ended in "|" gets its trailing bar back after the rebuild.
                if (!entry.empty() && entry.back() == u'|') rebuilt += u'|';
                entry = std::move(rebuilt);
            }
        },
        [] {});
}

void fxPathEntries::CollapseUserDir(qvStringView homeDir) {
    qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            qvString home(homeDir);
            fxEnsureTrailingBackslash(home);
            // The check comes after the backslash is added, so only an empty result stops here.
            if (home.empty()) return;
            // Every occurrence becomes the full macro form. With home "C:\home\bob\",
            // "C:\home\bob\sub\" becomes "\%USERDIR%\sub\".
            for (qvString& entry : m_entries) ReplaceNoCase(entry, home, kUserDirMacro);
        },
        [] {});
}

void fxPathEntries::SetOwner(qvBaseParamList* owner) {
    qvAutoLock lock(m_csErrorHandler);
    // The pointer is only stored, so the caller must keep the list alive while it is set.
    m_pOwner = owner;
}

qvBaseParamList* fxPathEntries::GetOwner() {
    qvAutoLock lock(m_csErrorHandler);
    return m_pOwner;
}

void fxPathEntries::SetLevel(std::uint32_t level) {
    qvAutoLock lock(m_csErrorHandler);
    m_dwLevel = level;
}

std::uint32_t fxPathEntries::GetLevel() {
    qvAutoLock lock(m_csErrorHandler);
    return m_dwLevel;
}

void fxPathEntries::SetRegistryLocation(qvStringView rootPath, std::uint32_t serverId, std::uint32_t ownerId) {
    qvAutoLock lock(m_csErrorHandler);
    m_strRootPath.assign(rootPath);
    m_dwServerId = serverId;
    m_dwOwnerId = ownerId;
}

void fxPathEntries::SetRegistryRoot(qvRegRoot root) {
    qvAutoLock lock(m_csErrorHandler);
    m_root = root;
}

qvString fxPathEntries::GetRegistryKeyPath() {
    qvAutoLock lock(m_csErrorHandler);
    // The stored location is copied so that owner values can override it without changing the
    // members.
    qvString root = m_strRootPath;
    std::uint32_t serverId = m_dwServerId;
    std::uint32_t ownerId = m_dwOwnerId;
    if (m_pOwner != nullptr) {
        root = m_pOwner->GetRegistryPath();
        serverId = ReadUnsigned(*m_pOwner, u"ServerId");
        // The id comes from GroupId at level 2 and from UserId at every other level; at level 1
        // the path does not use it.
        ownerId = ReadUnsigned(*m_pOwner, m_dwLevel == 2 ? u"GroupId" : u"UserId");
    }
    if (m_dwLevel == 1) return qvFormat(u"%s\\Servers\\%u\\%s", root, serverId, m_strSubkey);
    if (m_dwLevel == 2) return qvFormat(u"%s\\Servers\\%u\\Groups\\%u\\%s", root, serverId, ownerId, m_strSubkey);
    // Any level other than 1 or 2 builds a user path. Level 0 with ids 4 and 17, for example,
    // gives "...\Servers\4\Users\17\<subkey>".
    return qvFormat(u"%s\\Servers\\%u\\Users\\%u\\%s", root, serverId, ownerId, m_strSubkey);
}

void fxPathEntries::SplitEntry(qvStringView entry, qvString& first, qvString& second) {
    // With no bar, the whole entry is the first part and the second part is empty.
    const std::size_t bar = entry.find(u'|');
    first.assign(entry.substr(0, bar));
    second.assign(bar == qvStringView::npos ? qvStringView{} : entry.substr(bar + 1));
}

}  // namespace qvx

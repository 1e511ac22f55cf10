#pragma once
// An ordered list of path entries of a server, group or user, with its document form, its
// registry form and the user-directory macro. The directory access rights (fxAccessParams) and
// the virtual folders (fxVirtFolders) are such lists.
//
// Document form: "<tag>", the value encoding of every entry followed by "|", "</tag>".
// Registry form: one value per entry under the registry root joined with "\Servers\%u\<sub>"
// (server), "\Servers\%u\Groups\%u\<sub>" (group) or "\Servers\%u\Users\%u\<sub>" (user); the
// entry is the value name, "|" and the value's text.
#include <cstdint>
#include <vector>

#include "foundation/qvRegistry.h"

namespace qvx {

class qvBaseParamList;
class qvXMLElement;

class fxPathEntries : public qvErrorHandler {
public:
    // The macro that stands for the user's home directory, in its stored form.
    static constexpr char16_t kUserDirMacro[] = u"\\%USERDIR%\\";

    // Removes every entry; error := 0.
    std::uint32_t Clear();

    // Slot 6: appends the document. Slot 7: reads a document; one that does not parse or lacks
    // the tag leaves the entries as they are.
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;
    // Reads the document from an already parsed tree: the first element named by the tag in
    // `scope`'s subtree (depth-first, `scope` itself included, ASCII case ignored); none leaves
    // the entries as they are. Slot 7 is a parse followed by this on the document element.
    std::uint32_t SetXMLElement(qvXMLElement& scope);

    // Clears, then reads every value of the list's registry key (HKEY_LOCAL_MACHINE unless
    // SetRegistryRoot says otherwise). A key that cannot be opened leaves the list empty; that is
    // not an error.
    std::uint32_t Load(qvRegistry& registry);
    // Makes the list's registry key hold exactly the entries: values of other names are deleted.
    // A key that cannot be created sets 1101, a value that cannot be written 1103.
    std::uint32_t Save(qvRegistry& registry);

    // Adds "path|value"; the path gets a trailing backslash. An empty path adds nothing.
    void AddEntry(qvStringView path, qvStringView value);
    std::vector<qvString> GetEntries();
    std::size_t GetCount();

    // Replaces the macro forms "\%USERDIR%\", "%USERDIR%\", "\%USERDIR%" and "%USERDIR%" (ASCII
    // case ignored) by `homeDir` with a trailing backslash, when `homeDir` is non-empty. The
    // paths of an entry without the macro that are not usable paths are joined onto `baseDir`,
    // when that is non-empty.
    void ExpandUserDir(qvStringView baseDir, qvStringView homeDir);
    // Replaces `homeDir` (with a trailing backslash, ASCII case ignored) by "\%USERDIR%\".
    void CollapseUserDir(qvStringView homeDir);

    // The owning settings list supplies the registry root path, "ServerId" and, below the server
    // level, "GroupId" or "UserId". Not owned; may be null.
    void SetOwner(qvBaseParamList* owner);
    qvBaseParamList* GetOwner();
    // 1 = server, 2 = group, anything else = user.
    void SetLevel(std::uint32_t level);
    std::uint32_t GetLevel();
    // Where the registry form lives when there is no owner (the product's root and ids 0 until
    // set), and which predefined root it is under.
    void SetRegistryLocation(qvStringView rootPath, std::uint32_t serverId, std::uint32_t ownerId);
    void SetRegistryRoot(qvRegRoot root);
    // The key path of the registry form.
    qvString GetRegistryKeyPath();

    const qvString& GetTag() const { return m_strTag; }

protected:
    fxPathEntries(qvStringView tag, qvStringView subkey, std::uint32_t level, std::size_t pathPieces);

    // Splits an entry at its first "|".
    static void SplitEntry(qvStringView entry, qvString& first, qvString& second);

    std::vector<qvString> m_entries;

private:
    const qvString m_strTag;
    const qvString m_strSubkey;
    const std::size_t m_nPathPieces;  // how many "|"-separated pieces of an entry are paths
    qvBaseParamList* m_pOwner = nullptr;
    std::uint32_t m_dwLevel;
    qvRegRoot m_root = qvRegRoot::LocalMachine;
    qvString m_strRootPath;
    std::uint32_t m_dwServerId = 0;
    std::uint32_t m_dwOwnerId = 0;
};

}  // namespace qvx

/*
 * Turns Windows paths longer than kLongPathThreshold into their "\\?\" form and finds the drive or
 * share root of a path. qvMakeLongPath classifies the path with the helpers below (already long or
 * device, drive, network), adds the matching prefix, then strips "\.\" components, which the
 * "\\?\" form does not resolve. qvPathRoot uses the same classification and builds its result
 * through qvDriveRoot or qvShareRoot.
 */
#include "foundation/qvLongPath.h"

#include "foundation/qvFormat.h"

namespace qvx {
namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsDrivePath(qvStringView path) {
    // Only a letter, a colon and one more character are needed, so "C:x..." counts as a drive path
    // and is rewritten too.
    return path.size() >= 3 && IsLetter(path[0]) && path[1] == u':';
}

bool IsAlreadyLongOrDevice(qvStringView path) {
    return path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\");
}

// "\\server\" followed by something: the server name is not empty.
bool IsNetworkPath(qvStringView path) {
    if (!path.starts_with(u"\\\\")) return false;
    const auto slash = path.find(u'\\', 2);
    // slash > 2 rejects "\\\" (an empty server name); a path with no further "\" after the server
    // is not a network path.
    return slash != qvStringView::npos && slash > 2;
}

void RemoveDotComponents(qvString& path) {
    // Searching again from the same position catches runs: "a\.\.\b" becomes "a\.\b" after the
    // first erase and then "a\b".
    for (auto at = path.find(u"\\.\\"); at != qvString::npos; at = path.find(u"\\.\\", at))
        path.erase(at, 2);  // "\.\" -> "\"; the "\" kept may start the next one
}

}  // namespace

qvString qvMakeLongPath(qvStringView path) {
    // Length is counted in UTF-16 units: a 229-unit path stays, a 230-unit path is rewritten.
    if (path.size() <= kLongPathThreshold || IsAlreadyLongOrDevice(path)) return qvString(path);
    qvString out;
    if (IsDrivePath(path)) {
        out = u"\\\\?\\" + qvString(path);
    } else if (IsNetworkPath(path)) {
        out = u"\\\\?\\UNC\\" + qvString(path.substr(2));
    } else {
        // Relative paths and rooted paths without a drive or server cannot take a prefix and come
        // back as given, dot components included.
        return qvString(path);
    }
    RemoveDotComponents(out);
    return out;
}

qvString qvDriveRoot(char16_t letter) { return qvFormat(u"%C:\\", letter); }

qvString qvShareRoot(qvStringView server, qvStringView share) {
    return qvFormat(u"\\\\%s\\%s\\", server, share);
}

qvString qvPathRoot(qvStringView path) {
    // Unlike IsDrivePath, two characters suffice here, so "e:" gives "e:\".
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == u':') return qvDriveRoot(path[0]);
    if (!IsNetworkPath(path) || IsAlreadyLongOrDevice(path)) return {};
    const auto serverEnd = path.find(u'\\', 2);
    // With no "\" after the share, npos makes substr take the rest, so "\\srv\data" gives the
    // share "data".
    const auto shareEnd = path.find(u'\\', serverEnd + 1);
    const qvStringView share =
        path.substr(serverEnd + 1,
                    shareEnd == qvStringView::npos ? qvStringView::npos : shareEnd - serverEnd - 1);
    if (share.empty()) return {};
    return qvShareRoot(path.substr(2, serverEnd - 2), share);
}

}  // namespace qvx

#pragma once
// A cache of user or group records under three keys: the number, the name and the DN. Names and
// DNs are stored upper-cased (each character's simple Unicode upper case, as Windows maps it:
// platform/CaseFold.h), so lookups by them ignore case in every script; a record without a name or
// DN is entered only under its number. Every entry holds a reference on its record.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "foundation/qvText.h"
#include "userauth/fxAuthRecords.h"

namespace qvx {

inline constexpr std::size_t kAuthHashBuckets = 997;

// The key text under which a name or DN is stored.
qvString fxAuthCacheKey(qvStringView text);

// How a record type shows its number and name.
template <class Rec>
struct fxAuthRecKeys;
template <>
struct fxAuthRecKeys<fxAuthUserRec> {
    static std::uint32_t Id(const fxAuthUserRec& r) { return r.m_dwUserId; }
    static const qvString& Name(const fxAuthUserRec& r) { return r.m_strUsername; }
};
template <>
struct fxAuthRecKeys<fxAuthGroupRec> {
    static std::uint32_t Id(const fxAuthGroupRec& r) { return r.m_dwGroupId; }
    static const qvString& Name(const fxAuthGroupRec& r) { return r.m_strGroupName; }
};

template <class Rec>
class fxAuthCache {
public:
    using Ptr = qvRef<Rec>;

    // The three maps of one cache; a flush hands them over whole.
    struct Maps {
        Maps() : byId(kAuthHashBuckets), byName(kAuthHashBuckets), byDN(kAuthHashBuckets) {}
        std::unordered_map<std::uint32_t, Ptr> byId;
        std::unordered_map<qvString, Ptr> byName;
        std::unordered_map<qvString, Ptr> byDN;
    };

    fxAuthCache() : m_maps(std::make_unique<Maps>()) {}

    Ptr FindById(std::uint32_t id) const { return Find(m_maps->byId, id); }
    Ptr FindByName(qvStringView name) const { return Find(m_maps->byName, fxAuthCacheKey(name)); }
    Ptr FindByDN(qvStringView dn) const { return Find(m_maps->byDN, fxAuthCacheKey(dn)); }

    // Enters the record under its keys. A record that holds one of those keys already is taken
    // out of the cache first (under all its keys), so no key ever names a record another key
    // has replaced.
    void Add(Rec* record) {
        if (!record) return;
        const qvString name = fxAuthCacheKey(fxAuthRecKeys<Rec>::Name(*record));
        const qvString dn = fxAuthCacheKey(record->m_strDN);
        if (Ptr old = FindById(fxAuthRecKeys<Rec>::Id(*record)); old && old.get() != record)
            Remove(old.get());
        if (!name.empty())
            if (Ptr old = Find(m_maps->byName, name); old && old.get() != record) Remove(old.get());
        if (!dn.empty())
            if (Ptr old = Find(m_maps->byDN, dn); old && old.get() != record) Remove(old.get());
        const Ptr ref = Ptr::Share(record);
        m_maps->byId[fxAuthRecKeys<Rec>::Id(*record)] = ref;
        if (!name.empty()) m_maps->byName[name] = ref;
        if (!dn.empty()) m_maps->byDN[dn] = ref;
    }

    // Takes the record out under every key that names it.
    void Remove(Rec* record) {
        if (!record) return;
        const Ptr keep = Ptr::Share(record);
        EraseIf(m_maps->byId, fxAuthRecKeys<Rec>::Id(*record), record);
        EraseIf(m_maps->byName, fxAuthCacheKey(fxAuthRecKeys<Rec>::Name(*record)), record);
        EraseIf(m_maps->byDN, fxAuthCacheKey(record->m_strDN), record);
    }

    std::size_t Count() const { return m_maps->byId.size(); }
    bool Empty() const { return m_maps->byId.empty(); }
    const Maps& Contents() const { return *m_maps; }

    // Hands the three maps over and installs three new empty ones.
    std::unique_ptr<Maps> Detach() { return std::exchange(m_maps, std::make_unique<Maps>()); }

private:
    template <class Map, class Key>
    static Ptr Find(const Map& map, const Key& key) {
        auto it = map.find(key);
        return it == map.end() ? Ptr() : it->second;
    }
    template <class Map, class Key>
    static void EraseIf(Map& map, const Key& key, Rec* record) {
        auto it = map.find(key);
        if (it != map.end() && it->second.get() == record) map.erase(it);
    }

    std::unique_ptr<Maps> m_maps;
};

using fxAuthUserCache = fxAuthCache<fxAuthUserRec>;
using fxAuthGroupCache = fxAuthCache<fxAuthGroupRec>;

}  // namespace qvx

#include "foundation/qvXMLTree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <random>

namespace qvx {
namespace {

static_assert(std::is_trivially_destructible_v<qvXMLElement>, "blocks are freed without destroying elements");

// The name table's hash: FNV-1a over the bytes from a start value drawn once per process (names a
// peer picked to collide here collide in no other process), bits mixed for the low ones.
std::uint32_t HashBytes(std::string_view bytes) {
    static const std::uint32_t seed = [] {
        std::random_device device;
        return static_cast<std::uint32_t>(device());
    }();
    std::uint32_t h = 2166136261u ^ seed;
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return h;
}

bool SameName(qvStringView stored, std::string_view bytes) {
    if (stored.size() != bytes.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (stored[i] != static_cast<unsigned char>(bytes[i])) return false;
    return true;
}

// Makes room for `more` items, growing by at least half, so that the appends that follow cannot
// throw and a run of them costs linear time.
template <class V>
void RoomFor(V& v, std::size_t more) {
    if (v.capacity() - v.size() >= more) return;
    v.reserve(std::max(v.size() + more, v.capacity() < 8 ? std::size_t{8} : v.capacity() + v.capacity() / 2));
}

}  // namespace

// Blocks are raw memory: an element is made in place when it is added, so the pages of a block's
// unused tail are never touched.
void qvXMLTree::BlockDeleter::operator()(qvXMLElement* block) const {
    std::allocator<qvXMLElement>().deallocate(block, kBlockSize);
}

qvXMLTree::qvXMLTree() { Clear(); }

qvXMLTree::~qvXMLTree() = default;

void qvXMLTree::Clear(std::size_t expectedTextBytes) {
    m_index.Clear();
    // Swapping with empty containers gives the memory back (clear() would keep it).
    std::vector<std::unique_ptr<qvXMLElement[], BlockDeleter>>().swap(m_blocks);
    std::string().swap(m_text);
    std::vector<Piece>().swap(m_pieces);
    std::vector<char16_t>().swap(m_names);
    std::vector<NameRange>().swap(m_nameRanges);
    std::vector<std::uint32_t>().swap(m_nameTable);
    std::vector<std::uint32_t>().swap(m_children);
    std::string().swap(m_attributeText);
    std::vector<TextRange>().swap(m_attributes);
    m_nCount = 0;

    // The document element: number 0, the empty name (name 0), no text, no parent.
    m_blocks.emplace_back(std::allocator<qvXMLElement>().allocate(kBlockSize));
    qvXMLElement* document = std::construct_at(&m_blocks[0][0]);
    document->m_pTree = this;
    const std::uint32_t emptyHash = HashBytes({});
    m_nameRanges.push_back({0, 0, emptyHash});
    m_nameTable.assign(16, 0);
    m_nameTable[emptyHash & 15] = 1;
    m_nCount = 1;
    m_text.reserve(expectedTextBytes);
}

void qvXMLTree::GrowNameTable() {
    std::vector<std::uint32_t> table(m_nameTable.size() * 2, 0);
    const std::size_t mask = table.size() - 1;
    for (std::uint32_t id = 0; id < m_nameRanges.size(); ++id) {
        std::size_t at = m_nameRanges[id].hash & mask;
        while (table[at] != 0) at = (at + 1) & mask;
        table[at] = id + 1;
    }
    m_nameTable.swap(table);
}

std::uint32_t qvXMLTree::InternName(std::string_view name) {
    const std::uint32_t hash = HashBytes(name);
    std::size_t mask = m_nameTable.size() - 1;
    std::size_t at = hash & mask;
    for (; m_nameTable[at] != 0; at = (at + 1) & mask) {
        const std::uint32_t id = m_nameTable[at] - 1;
        if (m_nameRanges[id].hash == hash && SameName(Name(id), name)) return id;
    }
    // A new name: everything that can fail happens before anything changes.
    if (name.size() > 0xFFFFFFFFu || m_names.size() + name.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    if (2 * (m_nameRanges.size() + 1) > m_nameTable.size()) GrowNameTable();
    RoomFor(m_nameRanges, 1);
    RoomFor(m_names, name.size());
    const auto id = static_cast<std::uint32_t>(m_nameRanges.size());
    m_nameRanges.push_back({static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(name.size()), hash});
    for (char c : name) m_names.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    mask = m_nameTable.size() - 1;
    for (at = hash & mask; m_nameTable[at] != 0; at = (at + 1) & mask) {
    }
    m_nameTable[at] = id + 1;
    return id;
}

std::uint32_t qvXMLTree::AddElement(std::uint32_t parent, std::string_view name,
                                    std::span<const char* const> attributes) {
    const std::uint32_t number = m_nCount;
    if (number == qvXMLElement::kNone) throw std::bad_alloc();
    const std::uint32_t nameId = InternName(name);

    // Room for everything first.
    const std::size_t block = number >> kBlockBits;
    if (block == m_blocks.size()) {
        RoomFor(m_blocks, 1);
        m_blocks.emplace_back(std::allocator<qvXMLElement>().allocate(kBlockSize));
    }
    std::size_t attributeBytes = 0;
    for (const char* item : attributes) attributeBytes += std::strlen(item);
    RoomFor(m_attributeText, attributeBytes);
    RoomFor(m_attributes, attributes.size());

    qvXMLElement* element = std::construct_at(&Element(number));
    element->m_pTree = this;
    element->m_nOrder = number;
    element->m_nEnd = number + 1;
    element->m_nParent = parent;
    element->m_nName = nameId;
    element->m_nFirstAttribute = static_cast<std::uint32_t>(m_attributes.size());
    element->m_nAttributeCount = static_cast<std::uint32_t>(attributes.size());
    for (const char* item : attributes) {
        const std::size_t length = std::strlen(item);
        m_attributes.push_back({m_attributeText.size(), length});
        m_attributeText.append(item, length);
    }
    ++Element(parent).m_nChildCount;
    m_nCount = number + 1;
    return number;
}

void qvXMLTree::AddText(std::uint32_t number, std::string_view bytes) {
    if (bytes.empty()) return;
    qvXMLElement& e = Element(number);
    const std::size_t at = m_text.size();
    if (e.m_nTextLength == 0) {
        m_text.append(bytes);
        e.m_nTextOffset = at;
        e.m_nTextLength = bytes.size();
    } else if (e.m_nTextOffset != kMixed && e.m_nTextOffset + e.m_nTextLength == at) {
        m_text.append(bytes);  // the usual case: text goes on where it stopped
        e.m_nTextLength += bytes.size();
    } else {
        // Another element's text came in between (a child's): the text is kept in pieces and
        // gathered in one stretch at the end.
        RoomFor(m_pieces, 2);
        m_text.append(bytes);
        if (e.m_nTextOffset != kMixed) m_pieces.push_back({number, e.m_nTextOffset, e.m_nTextLength});
        m_pieces.push_back({number, at, bytes.size()});
        e.m_nTextOffset = kMixed;
        e.m_nTextLength += bytes.size();
    }
}

void qvXMLTree::GatherPieces() {
    if (m_pieces.empty()) return;
    std::stable_sort(m_pieces.begin(), m_pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.element < b.element; });
    std::size_t extra = 0;
    for (const Piece& p : m_pieces) extra += p.length;
    std::size_t at = m_text.size();
    m_text.resize(at + extra);
    for (std::size_t i = 0; i < m_pieces.size();) {
        qvXMLElement& e = Element(m_pieces[i].element);
        e.m_nTextOffset = at;
        for (; i < m_pieces.size() && m_pieces[i].element == e.m_nOrder; ++i) {
            std::memcpy(m_text.data() + at, m_text.data() + m_pieces[i].offset, m_pieces[i].length);
            at += m_pieces[i].length;
        }
    }
    std::vector<Piece>().swap(m_pieces);
}

void qvXMLTree::ListChildren() {
    // The children of an element follow it in depth-first order, each one starting where the
    // subtree of the one before it ends.
    m_children.resize(m_nCount > 0 ? m_nCount - 1 : 0);
    std::uint32_t slot = 0;
    for (std::uint32_t n = 0; n < m_nCount; ++n) {
        qvXMLElement& e = Element(n);
        e.m_nFirstChild = slot;
        for (std::uint32_t child = n + 1, left = e.m_nChildCount; left > 0; --left) {
            m_children[slot++] = child;
            child = Element(child).m_nEnd;
        }
    }
}

void qvXMLTree::Finish(std::span<const std::uint32_t> open) {
    for (std::uint32_t number : open) Element(number).m_nEnd = m_nCount;
    Element(0).m_nEnd = m_nCount;
    GatherPieces();
    ListChildren();
    std::vector<qvStringView> names(m_nameRanges.size());
    for (std::size_t id = 0; id < names.size(); ++id) names[id] = Name(static_cast<std::uint32_t>(id));
    std::vector<std::uint32_t> elementNames(m_nCount);
    for (std::uint32_t n = 0; n < m_nCount; ++n) elementNames[n] = Element(n).m_nName;
    m_index.Build(names, elementNames);
    std::vector<std::uint32_t>().swap(m_nameTable);  // no more names come
}

}  // namespace qvx

/*
 * Splits and joins bar-separated name lists, where a bar ends or separates fields alike.
 */
#include "tools/admLists.h"

namespace qvx::adm {

namespace {

// A trailing bar adds no empty field because the loop stops once start reaches the end, while a
// leading bar gives an empty first field: "|a|" yields "" and "a", and "" yields nothing.
std::vector<std::string> Fields(std::string_view list) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t bar = list.find('|', start);
        if (bar == std::string_view::npos) {
            fields.emplace_back(list.substr(start));
            break;
        }
        fields.emplace_back(list.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}

}  // namespace

std::vector<std::string> SplitNames(std::string_view list) {
    std::vector<std::string> names;
    for (std::string& field : Fields(list))
        if (!field.empty()) names.push_back(std::move(field));
    return names;
}

std::vector<std::string> SplitPairNames(std::string_view list) {
    const std::vector<std::string> fields = Fields(list);
    std::vector<std::string> names;
    // Names sit at odd indices: "5||9|x|" gives fields 5, "", 9, x, so only "x" is kept.
    for (std::size_t i = 1; i < fields.size(); i += 2)
        if (!fields[i].empty()) names.push_back(fields[i]);
    return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        // Every name, the last one too, is followed by a bar.
        list += name;
        list += '|';
    }
    return list;
}

}  // namespace qvx::adm

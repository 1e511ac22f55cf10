#pragma once
// The "|"-separated lists that the automation object hands back.
#include <string>
#include <string_view>
#include <vector>

namespace qvx::adm {

// The names of a list in either form ("|a|b|" or "a|b|"): every non-empty field, in order.
std::vector<std::string> SplitNames(std::string_view list);

// The names of a list of id and name pairs ("1|Everyone|7|Admins|"): every second field.
std::vector<std::string> SplitPairNames(std::string_view list);

// Joins names into a list in the second form: "a|b|" (empty for no names).
std::string JoinNames(const std::vector<std::string>& names);

}  // namespace qvx::adm

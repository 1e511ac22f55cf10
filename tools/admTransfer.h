#pragma once
// Export and import of one server through the automation object.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/admDocument.h"
#include "tools/admObject.h"
#include "tools/admPlan.h"

namespace qvx::adm {

// Reads a server: its settings, its groups with their settings and members, its users with their
// settings; each user's groups are the groups that list the user as a member. Keys the server
// does not know (the object answers 5007) are left out.
admServerState ReadServer(admObject& object, const std::string& server);

// Writes the export document of a server to `out` as it reads it, holding one user at a time:
// the text of ToDocument(ReadServer(...)).dump(2) without its final line end. Users and groups
// come from one USERLIST, each group's settings and members and each user's settings from one
// request of the Administration API.
void WriteServer(admObject& object, const std::string& server, std::ostream& out);

// Reads what an import of `wanted` has to compare against: whether the server exists, its
// groups and users, and for the objects the document names that exist, the keys it names and
// the groups' members. Nothing is read for objects the document does not name.
admCurrent ReadCurrent(admObject& object, const admServerState& wanted);

struct admStepFailure {
    std::string step;
    long code;
    std::string text;
};

struct admImportResult {
    std::size_t done = 0;
    std::size_t skipped = 0;  // steps on a group or user whose creation failed
    std::vector<admStepFailure> failures;
    std::vector<std::string> createdUsers;  // they were given a random password
};

// Runs the steps in order; a failed step is recorded and the rest still run, except the steps on
// a group or user whose creation failed, which are skipped. `progress` is told
// before each step (its index and text) and once more at the end. New users get a random
// password (the document carries none); their names are in the result.
// A new user is one request: its settings steps and its place in the member lists of the plan
// go with its creation, and a member list is written only when it still differs after the
// creations (`current` gives what was read, and the ids).
admImportResult ApplyPlan(admObject& object, const std::string& server, const std::vector<admAction>& steps,
                          const std::function<void(std::size_t, const std::string&)>& progress,
                          const admCurrent& current);

// A random password for a new user: 24 letters and digits from the system's random source.
std::string RandomPassword();

}  // namespace qvx::adm

#include "tools/admDocument.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/admErrors.h"

namespace qvx::adm {
namespace {

using nlohmann::json;

admServerState Sample() {
    admServerState state;
    state.name = "Main";
    state.settings = {{"Port", "2121"}, {"ServerDesc", "the main one"}};
    // Braced init fills settings and members. listsMembers keeps its default of true, which is
    // what FromDocument sets when "members" is present, so the round trip compares equal.
    state.groups["Admins"] = {{{"HomeDir", "/srv/admins"}}, {"alice", "bob"}};
    state.groups["Empty"] = {};
    state.users["alice"] = {{{"FullName", "Alice A."}, {"Enabled", "1"}}, {"Admins"}};
    state.users["bob"] = {{}, {"Admins"}};
    return state;
}

TEST(admDocument, RoundTrip) {
    const admServerState state = Sample();
    const json document = ToDocument(state);
    EXPECT_EQ(document["format"], "qvxadm-export");
    EXPECT_EQ(document["version"], 1);
    // Groups come out sorted by name, so "Admins" comes before "Empty".
    EXPECT_EQ(document["groups"][0]["name"], "Admins");
    EXPECT_EQ(document["groups"][0]["members"], json::array({"alice", "bob"}));
    EXPECT_EQ(document["users"][0]["groups"], json::array({"Admins"}));
    EXPECT_EQ(FromDocument(document), state);
    // The second check goes through text, so it also covers dump and parse.
    EXPECT_EQ(FromDocument(json::parse(document.dump())), state);
}

TEST(admDocument, NoPasswordField) {
    // Searching for "assword" catches both "Password" and "password".
    EXPECT_EQ(ToDocument(Sample()).dump().find("assword"), std::string::npos);
}

TEST(admDocument, BadDocumentsAreRefusedWithTheirFault) {
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {R"([1,2])", "not a qvxadm export"},
        {R"({"format":"other","version":1})", "not a qvxadm export"},
        {R"({"format":"qvxadm-export","version":2,"server":{"name":"a"}})", "version"},
        {R"({"format":"qvxadm-export","version":1})", "\"server\" is missing"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":""}})", "non-empty"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a","settings":{"Port":21}}})",
         "must be a text"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"groups":{}})", "must be an array"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"users":[{"name":"x"},{"name":"x"}]})",
         "appears twice"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"groups":[{"name":"g","members":[""]}]})",
         "non-empty names"},
        // Names the object cannot send: a member "nobody|mallory" would add mallory, a NUL would
        // cut a name short, a line break would shift the command's fields.
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"groups":[{"name":"g","members":["nobody|mallory"]}]})",
         "names cannot hold"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"users":[{"name":"bob\u0000x"}]})",
         "names cannot hold"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"users":[{"name":"b","groups":["g\tx"]}]})",
         "names cannot hold"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a\r\nb"}})", "names cannot hold"},
        {R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"groups":[{"name":"g|h"}]})",
         "names cannot hold"},
    };
    // Each case runs through both FromDocument and ReadDocument. Both must throw an admUsageError
    // whose message contains the expected fault text.
    for (const auto& c : cases) {
        try {
            FromDocument(json::parse(c.text));
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const admUsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.fault), std::string::npos) << error.what();
        }
        // Read as a stream, the same fault.
        try {
            std::istringstream in(c.text);
            ReadDocument(in);
            ADD_FAILURE() << "accepted as a stream: " << c.text;
        } catch (const admUsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.fault), std::string::npos) << error.what();
        }
    }
}

TEST(admDocument, StreamedReadingGivesTheSameState) {
    admServerState large = Sample();
    // 300 extra users make a long "users" list, each entry of which ReadDocument's callback takes
    // and then discards.
    for (int i = 0; i < 300; ++i) {
        // Built by append: the cross compiler's -Wrestrict misfires on literal + temporary.
        const std::string number = std::to_string(i);
        std::string name = "u", fullName = "U ";
        name += number;
        fullName += number;
        large.users[name] = {{{"FullName", fullName}}, {}};
    }
    // The Bare state has no groups or users, so its document holds two empty arrays.
    for (const admServerState& state : {Sample(), large, admServerState{"Bare", {}, {}, {}}}) {
        std::istringstream in(ToDocument(state).dump(2));
        EXPECT_EQ(ReadDocument(in), state);
    }
    // Entries that are not objects fail as they do in the whole document.
    std::istringstream numbers(R"({"format":"qvxadm-export","version":1,"server":{"name":"a"},"users":[1]})");
    // The entry 1 is not an object, so AddUser fails on the missing name just as FromDocument
    // would.
    EXPECT_THROW(ReadDocument(numbers), admUsageError);
}

TEST(admDocument, WriterGivesTheTextOfTheWholeDocument) {
    admServerState noGroups = Sample();
    noGroups.groups.clear();
    admServerState noUsers = Sample();
    noUsers.users.clear();
    // Variants without groups, without users, and with neither cover each way the writer closes
    // its lists.
    for (const admServerState& state : {Sample(), noGroups, noUsers, admServerState{"Bare", {}, {}, {}}}) {
        std::ostringstream out;
        admDocumentWriter writer(out, state);
        for (const auto& [name, user] : state.users) writer.AddUser(name, user);
        writer.Finish();
        // The comparison covers the exact text, including indentation and the absence of a final
        // newline.
        EXPECT_EQ(out.str(), ToDocument(state).dump(2));
    }
}

}  // namespace
}  // namespace qvx::adm

/*
 * Checks both printed forms of every output shape, a streamed Report against the same Report held
 * in memory, bytes that are not UTF-8, the error printer, and the mapping from codes to exit
 * statuses. Each case prints into a string stream, so the exact bytes are compared, newlines
 * included.
 */
#include "tools/admOutput.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/admExit.h"

namespace qvx::adm {
namespace {

// Prints into a fresh stream so each call sees only its own text.
std::string Print(const admOutput& output, bool json) {
    std::ostringstream out;
    PrintOutput(out, output, json);
    return out.str();
}

// The forms differ at the edges. None prints nothing in either form, and an empty Value still
// prints a line. An empty list prints nothing in plain but "[]" in JSON. Sessions are separated by
// one blank line, with none after the last. A Document prints indented by two spaces in both
// forms.
TEST(admOutput, BothForms) {
    const admOutput sessions =
        admOutput::Sessions({{{"SessionID", "1"}, {"UserName", "al\"ice"}, {"Activity", ""}}, {{"SessionID", "2"}}});
    const struct {
        admOutput output;
        const char* plain;
        const char* json;
    } cases[] = {
        {admOutput::None(), "", ""},
        {admOutput::Value("21"), "21\n", "\"21\"\n"},
        {admOutput::Value(""), "\n", "\"\"\n"},
        {admOutput::List({}), "", "[]\n"},
        {admOutput::List({"a", "b c"}), "a\nb c\n", "[\"a\",\"b c\"]\n"},
        {admOutput::Sessions({}), "", "[]\n"},
        {sessions, "SessionID: 1\nUserName: al\"ice\nActivity: \n\nSessionID: 2\n",
         "[{\"SessionID\":\"1\",\"UserName\":\"al\\\"ice\",\"Activity\":\"\"},{\"SessionID\":\"2\"}]\n"},
        {admOutput::Report({"line 1", "line 2"}, {{"steps", 2}}), "line 1\nline 2\n", "{\"steps\":2}\n"},
        {admOutput::Document({{"a", 1}}), "{\n  \"a\": 1\n}\n", "{\n  \"a\": 1\n}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Print(c.output, false), c.plain);
        EXPECT_EQ(Print(c.output, true), c.json);
    }
}

TEST(admOutput, ProducedLinesPrintAsTheHeldReport) {
    // The produced list's key sorts first, in the middle, last; empty lists; texts to escape.
    const std::vector<std::string> produced[] = {{}, {"create user a \"q\" \\ \u00e9", "x\x01", "bad \xff"}};
    // The keys sort before, between and after "dryRun", "server" and "steps", so the produced
    // array must land in the right place among the document's keys.
    const char* keys[] = {"a", "plan", "zz"};
    for (const auto& plan : produced) {
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            const nlohmann::json document = {{"dryRun", true}, {"server", "S \"1\""}, {"steps", plan.size()}};
            nlohmann::json held = document;
            held[key] = plan;
            std::vector<std::string> heldLines = plan;
            heldLines.push_back("Dry run: done.");
            const admOutput streamed = admOutput::Report(
                [&plan](const admOutput::LineSink& sink) {
                    for (const std::string& line : plan) sink(line);
                },
                key, {"Dry run: done."}, document);
            // A streamed Report must print byte for byte like one whose lines and array were held,
            // in both forms.
            EXPECT_EQ(Print(streamed, true), Print(admOutput::Report(heldLines, held), true));
            EXPECT_EQ(Print(streamed, false), Print(admOutput::Report(heldLines, held), false));
        }
    }
}

TEST(admOutput, InvalidUtf8IsReplacedNotFatal) {
    // The bytes EF BF BD are the UTF-8 replacement character, which takes the place of the 0xff
    // byte instead of failing the print.
    EXPECT_EQ(Print(admOutput::Value("a\xff"), true), "\"a\xEF\xBF\xBD\"\n");
}

TEST(admOutput, Errors) {
    std::ostringstream out, err;
    // With JSON the object goes to out and the prefixed text still goes to err.
    PrintError(out, err, 5001, "server get: SVR_GetAttr failed: Error: 5001, x", true);
    EXPECT_EQ(out.str(), "{\"code\":5001,\"message\":\"server get: SVR_GetAttr failed: Error: 5001, x\"}\n");
    EXPECT_EQ(err.str(), "qvxadm: server get: SVR_GetAttr failed: Error: 5001, x\n");
    std::ostringstream plainOut, plainErr;
    // Without JSON, out stays empty and only err gets the message.
    PrintError(plainOut, plainErr, 1304, "no", false);
    EXPECT_EQ(plainOut.str(), "");
    EXPECT_EQ(plainErr.str(), "qvxadm: no\n");
}

TEST(admExit, StatusForCode) {
    const struct {
        long code;
        int status;
    } cases[] = {{0, 0},       {1304, 3},    {1000, 3},    {5001, 4},
                 {5002, 5},    {5003, 1},    {5007, 1},    {1012, 1},
                 {static_cast<long>(static_cast<int>(0x8007000E)), 6}};
    // The double cast turns the 32-bit value into a signed number before widening. Codes not
    // singled out, such as 5003, 5007 and 1012, give 1.
    for (const auto& c : cases) EXPECT_EQ(ExitStatusForCode(c.code), c.status) << c.code;
}

}  // namespace
}  // namespace qvx::adm

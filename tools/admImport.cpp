/*
 * Reads an import document, plans the changes that bring a server to it, and either reports the
 * plan (dry run) or applies it with a progress bar and a summary; export streams a server's
 * document to a file or to standard output. Reading, planning and applying are done by
 * ReadDocument, ReadCurrent, PlanImport and ApplyPlan, called here in order. Steps are counted per
 * kind into a fixed array rather than kept, so a large plan is held in memory only once. A server
 * that does not exist yet is created by the plan's first step alone. After that the current state
 * is read again and the plan is made again.
 */
#include "tools/admImport.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "tools/admErrors.h"
#include "tools/admProgress.h"
#include "tools/admTransfer.h"

namespace qvx::adm {

namespace {

using nlohmann::json;

// Builds the path from the bytes as UTF-8 (char8_t), so a non-ASCII name is not read in the narrow
// system encoding where that differs.
std::filesystem::path Utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// "-" reads standard input; the stream declared here stays open in this frame while ReadDocument
// reads through the pointer.
admServerState ReadImportFile(const std::string& file) {
    std::ifstream stream;
    std::istream* in = &std::cin;
    if (file != "-") {
        stream.open(Utf8Path(file), std::ios::binary);
        if (!stream) throw admUsageError("cannot read " + file);
        in = &stream;
    }
    try {
        return ReadDocument(*in);
    } catch (const json::parse_error& error) {
        // Only a JSON parse error is rewritten to name the file; other exceptions from
        // ReadDocument pass through unchanged.
        throw admUsageError(file + " is not a JSON document: " + error.what());
    }
}

// What one kind of step does, in the singular and the plural.
std::pair<const char*, const char*> KindNames(admActionKind kind) {
    switch (kind) {
        case admActionKind::CreateServer: return {"server created", "servers created"};
        case admActionKind::SetServer: return {"server setting set", "server settings set"};
        case admActionKind::CreateGroup: return {"group created", "groups created"};
        case admActionKind::CreateUser: return {"user created", "users created"};
        case admActionKind::SetGroup: return {"group setting set", "group settings set"};
        case admActionKind::SetUser: return {"user setting set", "user settings set"};
        case admActionKind::SetMembers: return {"member list set", "member lists set"};
    }
    // A value outside the listed cases gets empty names.
    return {"", ""};
}

// How many steps of each kind.
using admKindCounts = std::array<std::size_t, static_cast<std::size_t>(admActionKind::SetMembers) + 1>;

// Each step adds one to the slot at its kind's numeric value; the array has a slot for every value
// from 0 to SetMembers, so it relies on SetMembers being the highest kind.
admKindCounts CountKinds(const std::vector<admAction>& steps) {
    admKindCounts counts{};
    for (const admAction& step : steps) ++counts[static_cast<std::size_t>(step.kind)];
    return counts;
}

// Kinds with no steps are left out, and the keys come out alphabetically, as nlohmann::json's
// default object sorts them, not in kind order: 3 group and 1 user creations give {"groups
// created":3,"users created":1}.
json Counts(const admKindCounts& counts) {
    json object = json::object();
    for (std::size_t kind = 0; kind < counts.size(); ++kind)
        if (counts[kind] != 0) object[KindNames(static_cast<admActionKind>(kind)).second] = counts[kind];
    return object;
}
json Counts(const std::vector<admAction>& steps) { return Counts(CountKinds(steps)); }

// "3 groups created, 1 user created" in the order of the kinds.
std::string CountText(const admKindCounts& counts) {
    std::string text;
    for (std::size_t kind = 0; kind < counts.size(); ++kind) {
        const auto names = KindNames(static_cast<admActionKind>(kind));
        const std::size_t count = counts[kind];
        if (count == 0) continue;
        // The first entry gets no leading separator, and a count of 1 takes the singular name, so
        // counts of 2 and 1 give "2 groups created, 1 user created".
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? names.first : names.second);
    }
    // All counts zero gives "nothing to change".
    return text.empty() ? "nothing to change" : text;
}
std::string CountText(const std::vector<admAction>& steps) { return CountText(CountKinds(steps)); }

}  // namespace

// An empty file name writes to the context's output stream with a final newline, and nothing is
// returned for printing because the document is already written.
admOutput ExportServer(admObject& object, admContext& context, const std::string& server, const std::string& file) {
    // Written as it is read: the document is never held whole.
    if (file.empty()) {
        WriteServer(object, server, context.out);
        context.out << '\n';
        return admOutput::None();
    }
    // Binary mode and truncation replace any existing file and write line endings as they are.
    std::ofstream stream(Utf8Path(file), std::ios::binary | std::ios::trunc);
    if (!stream) throw admUsageError("cannot write " + file);
    WriteServer(object, server, stream);
    stream << '\n';
    // Flushing before the check makes a write error (a full disk, say) show as an admUsageError
    // here rather than be lost when the stream closes.
    if (!stream.flush()) throw admUsageError("cannot write " + file);
    return admOutput::None();
}

admOutput ImportServer(admObject& object, admContext& context, const std::string& server, const std::string& file,
                       bool dryRun) {
    // The document is read before any call to the object, so an unreadable document changes
    // nothing.
    admServerState wanted = ReadImportFile(file);
    // The document's own server name is replaced by the command's, so a document can be applied to
    // a server of any name.
    wanted.name = server;
    // Taking the counter before ReadCurrent makes the reported calls cover the reads of the
    // current state as well as the changes.
    const std::uint64_t callsBefore = object.Calls();
    admCurrent current = ReadCurrent(object, wanted);
    std::vector<admAction> steps = PlanImport(wanted, current);

    std::vector<std::string> lines;
    // The group and user counts are the document's, not the number of changes.
    json report = {{"server", server}, {"dryRun", dryRun}, {"groups", wanted.groups.size()},
                   {"users", wanted.users.size()}};
    if (dryRun) {
        report["steps"] = steps.size();
        report["changes"] = Counts(steps);
        // In a dry run only reads have been made, so this is the cost of reading the current
        // state.
        report["calls"] = object.Calls() - callsBefore;
        if (!current.serverExists)
            lines.push_back("(The server does not exist yet: groups it would start with are listed as created.)");
        lines.push_back("Dry run: " + CountText(steps) + " planned for " + std::to_string(wanted.groups.size()) +
                        " group(s) and " + std::to_string(wanted.users.size()) + " user(s); nothing was changed.");
        // The plan's lines are made as they are printed: a plan of a large document is held once,
        // as its steps.
        auto plan = std::make_shared<const std::vector<admAction>>(std::move(steps));
        // The shared_ptr lets the copyable std::function hold the plan without copying it; its
        // lines are printed under "plan" in JSON and before the summary lines as text.
        return admOutput::Report(
            [plan](const admOutput::LineSink& sink) {
                for (const admAction& step : *plan) sink(Describe(step));
            },
            "plan", std::move(lines), std::move(report));
    }

    admImportResult result;
    // What ran is counted, not kept: a large plan is held once.
    admKindCounts executed{};
    // Adds the per-kind counts of a batch handed to ApplyPlan, whether its steps succeeded or not.
    const auto count = [&](const std::vector<admAction>& ran) {
        const admKindCounts counts = CountKinds(ran);
        for (std::size_t kind = 0; kind < executed.size(); ++kind) executed[kind] += counts[kind];
    };
    {
        // The bar goes to the error stream and is shown only when progressColumns is positive; its
        // scope ends before the report is built.
        admProgress progress(context.err, context.progressColumns > 0, steps.size(), context.progressColumns);
        const auto tell = [&](std::size_t done, const std::string& label) { progress.Update(done, label); };
        // The creating step is applied alone and without the progress callback.
        if (!current.serverExists) {
            // A new server starts with groups of its own, which the rest of the plan must see.
            result = ApplyPlan(object, server, {steps.front()}, {}, current);
            // Counted here because the swap below empties steps.
            count({steps.front()});
            // The plan is made again; the first one goes before, or both would be held at once.
            std::vector<admAction>().swap(steps);
            // When the creation failed, steps stays empty, so ApplyPlan below runs nothing and the
            // report shows one step, the failed creation.
            if (result.failures.empty()) {
                // Reading again picks up the groups the new server started with, so the new plan
                // does not create them a second time.
                current = ReadCurrent(object, wanted);
                steps = PlanImport(wanted, current);
            }
        }
        // The document's entries are in the steps now.
        wanted = admServerState{};
        // The results of the creation step, if any, are kept in result and these are added to
        // them.
        const admImportResult rest = ApplyPlan(object, server, steps, tell, current);
        result.done += rest.done;
        result.skipped += rest.skipped;
        result.failures.insert(result.failures.end(), rest.failures.begin(), rest.failures.end());
        result.createdUsers.insert(result.createdUsers.end(), rest.createdUsers.begin(), rest.createdUsers.end());
        // steps still holds the plan ApplyPlan ran, so it is counted after the fact.
        count(steps);
    }
    std::size_t executedSteps = 0;
    // The sum over all kinds is the number of steps handed to ApplyPlan in both batches.
    for (std::size_t kind : executed) executedSteps += kind;
    report["steps"] = executedSteps;
    report["changes"] = Counts(executed);
    report["done"] = result.done;
    report["skipped"] = result.skipped;
    report["calls"] = object.Calls() - callsBefore;
    json failures = json::array();
    for (const admStepFailure& failure : result.failures) {
        lines.push_back("failed: " + failure.step + ": " + failure.text);
        failures.push_back({{"step", failure.step}, {"code", failure.code}, {"message", failure.text}});
    }
    report["failures"] = std::move(failures);
    report["usersWithRandomPassword"] = result.createdUsers;

    // For 10 steps with 9 done and 1 failed: "Imported into S: 9 of 10 change(s) made (...); 1
    // failed".
    std::string summary = "Imported into " + server + ": " + std::to_string(result.done) + " of " +
                          std::to_string(executedSteps) + " change(s) made (" + CountText(executed) + "); " +
                          std::to_string(result.failures.size()) + " failed";
    if (result.skipped != 0) summary += ", " + std::to_string(result.skipped) + " skipped (their object is missing)";
    lines.push_back(summary + ".");
    if (!result.createdUsers.empty())
        lines.push_back(std::to_string(result.createdUsers.size()) +
                        " new user(s) got a random password (passwords are not exported): set theirs before use.");
    admOutput output = admOutput::Report(std::move(lines), std::move(report));
    // The report travels inside admImportFailed so the caller can print it and still fail the
    // command; skipped steps alone do not make it fail.
    if (!result.failures.empty()) throw admImportFailed{std::move(output)};
    return output;
}

}  // namespace qvx::adm

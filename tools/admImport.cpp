#include "tools/admImport.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "tools/admErrors.h"
#include "tools/admProgress.h"
#include "tools/admTransfer.h"

namespace qvx::adm {

namespace {

using nlohmann::json;

std::filesystem::path Utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

json ReadDocument(const std::string& file) {
    std::ifstream stream;
    std::istream* in = &std::cin;
    if (file != "-") {
        stream.open(Utf8Path(file), std::ios::binary);
        if (!stream) throw admUsageError("cannot read " + file);
        in = &stream;
    }
    try {
        return json::parse(*in);
    } catch (const json::parse_error& error) {
        throw admUsageError(file + " is not a JSON document: " + error.what());
    }
}

const char* KindName(admActionKind kind) {
    switch (kind) {
        case admActionKind::CreateServer: return "servers created";
        case admActionKind::SetServer: return "server settings set";
        case admActionKind::CreateGroup: return "groups created";
        case admActionKind::CreateUser: return "users created";
        case admActionKind::SetGroup: return "group settings set";
        case admActionKind::SetUser: return "user settings set";
        case admActionKind::SetMembers: return "member lists set";
    }
    return "";
}

json Counts(const std::vector<admAction>& steps) {
    std::map<std::string, std::size_t> counts;
    for (const admAction& step : steps) ++counts[KindName(step.kind)];
    json object = json::object();
    for (const auto& [name, count] : counts) object[name] = count;
    return object;
}

}  // namespace

admOutput ExportServer(admObject& object, admContext&, const std::string& server, const std::string& file) {
    json document = ToDocument(ReadServer(object, server));
    if (file.empty()) return admOutput::Document(std::move(document));
    std::ofstream stream(Utf8Path(file), std::ios::binary | std::ios::trunc);
    if (!stream) throw admUsageError("cannot write " + file);
    stream << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    if (!stream.flush()) throw admUsageError("cannot write " + file);
    return admOutput::None();
}

admOutput ImportServer(admObject& object, admContext& context, const std::string& server, const std::string& file,
                       bool dryRun) {
    admServerState wanted = FromDocument(ReadDocument(file));
    wanted.name = server;
    const std::uint64_t callsBefore = object.Calls();
    const admCurrent current = ReadCurrent(object, wanted);
    const std::uint64_t readCalls = object.Calls() - callsBefore;
    const std::vector<admAction> steps = PlanImport(wanted, current);

    std::vector<std::string> lines;
    json report = {{"server", server},
                   {"dryRun", dryRun},
                   {"groups", wanted.groups.size()},
                   {"users", wanted.users.size()},
                   {"steps", steps.size()},
                   {"changes", Counts(steps)},
                   {"readCalls", readCalls}};
    if (dryRun) {
        json plan = json::array();
        for (const admAction& step : steps) {
            lines.push_back(Describe(step));
            plan.push_back(Describe(step));
        }
        report["plan"] = std::move(plan);
        lines.push_back("Dry run: " + std::to_string(steps.size()) + " change(s) planned for " +
                        std::to_string(wanted.groups.size()) + " group(s) and " +
                        std::to_string(wanted.users.size()) + " user(s); nothing was changed.");
        return admOutput::Report(std::move(lines), std::move(report));
    }

    admImportResult result;
    {
        admProgress progress(context.err, context.progressColumns > 0, steps.size(), context.progressColumns);
        result = ApplyPlan(object, server, steps,
                           [&](std::size_t done, const std::string& label) { progress.Update(done, label); });
    }
    report["done"] = result.done;
    report["writeCalls"] = object.Calls() - callsBefore - readCalls;
    json failures = json::array();
    for (const admStepFailure& failure : result.failures) {
        lines.push_back("failed: " + failure.step + ": " + failure.text);
        failures.push_back({{"step", failure.step}, {"code", failure.code}, {"message", failure.text}});
    }
    report["failures"] = std::move(failures);
    report["usersWithRandomPassword"] = result.createdUsers;

    std::ostringstream summary;
    summary << "Imported into " << server << ": " << result.done << " of " << steps.size() << " change(s) made";
    for (const auto& [name, count] : Counts(steps).items()) summary << ", " << count.get<std::size_t>() << " " << name;
    summary << "; " << result.failures.size() << " failed.";
    lines.push_back(summary.str());
    if (!result.createdUsers.empty())
        lines.push_back(std::to_string(result.createdUsers.size()) +
                        " new user(s) got a random password (passwords are not exported): set theirs before use.");
    admOutput output = admOutput::Report(std::move(lines), std::move(report));
    if (!result.failures.empty()) throw admImportFailed{std::move(output)};
    return output;
}

}  // namespace qvx::adm

#include "record/dataset.h"

#include <map>
#include <vector>

#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "record/columns.h"

namespace record {

using hostio::json::Value;
namespace json = hostio::json;

std::string dataset_description(const std::string& existing) {
    Value d = Value::object();
    std::string ignored;
    if (auto old = json::parse(existing, &ignored); old && old->is_object()) d = *old;
    d.set("@context", Value::string("https://schema.org/"));
    d.set("@type", Value::string("Dataset"));
    if (!d.find("name") || !d.find("name")->is_string())
        d.set("name", Value::string("Pursuit tracking and labyrinth memory records"));
    if (!d.find("description") || !d.find("description")->is_string())
        d.set("description",
              Value::string("Raw data, session metadata and replayable input of runs of the "
                            "pursuit-tracking test (task-tracker) and the labyrinth memory test "
                            "(task-labyrinth), one set of files per run in data/. Times are "
                            "machine time since the program's start."));
    // One variable per column name; a name that several files share says what it means in
    // each of them.
    struct Variable {
        std::string unit;
        std::vector<std::string> meanings;
    };
    std::vector<std::string> order;
    std::map<std::string, Variable> vars;
    for (const DataKind& k : data_kinds()) {
        for (const Column& c : k.columns) {
            auto [it, fresh] = vars.try_emplace(c.name);
            if (fresh) order.push_back(c.name);
            if (it->second.unit.empty()) it->second.unit = c.unit;
            it->second.meanings.push_back(std::string("rec-") + k.kind + ": " + c.meaning);
        }
    }
    Value list = Value::array();
    for (const std::string& name : order) {
        const Variable& v = vars[name];
        std::string meaning;
        for (const std::string& m : v.meanings) meaning += (meaning.empty() ? "" : "; ") + m;
        Value p = Value::object();
        p.set("@type", Value::string("PropertyValue")).set("name", Value::string(name));
        if (!v.unit.empty()) p.set("unitText", Value::string(v.unit));
        p.set("description", Value::string(meaning));
        list.push(p);
    }
    d.set("variableMeasured", list);
    return d.dump();
}

DescriptionUpdate update_dataset_description(const std::string& dir) {
    using Status = DescriptionUpdate::Status;
    const std::string path = dir + "/dataset_description.json";
    DescriptionUpdate u;
    std::string existing, why;
    if (const auto kind = hostio::file_info(path, false).kind; kind != hostio::FileKind::missing) {
        if (kind != hostio::FileKind::regular) {
            u.status = Status::refused;
            u.message = hostio::printable_path(path) +
                        ": not a regular file (a link, a folder or a device); the record is not "
                        "kept there";
            return u;
        }
        if (!hostio::read_regular(path, 4u << 20, &existing, &why)) {
            u.status = Status::damaged;
            u.message = why + "; it is left as it is";
            return u;
        }
        auto old = json::parse(existing, &why);
        if (!old || !old->is_object()) {
            u.status = Status::damaged;
            u.message = hostio::printable_path(path) + " is not a JSON object (" +
                        (old ? std::string("another kind of value") : why) +
                        "); it is left as it is, not brought up to date";
            return u;
        }
    }
    const std::string want = dataset_description(existing);
    if (want == existing) return u;
    hostio::OutputOptions how;
    how.replace = true;
    how.sync = false;
    if (!hostio::write_file(path, want, how, &why)) {
        u.status = Status::failed;
        u.message = why;
        u.reason = why.rfind(path + ": ", 0) == 0 ? why.substr(path.size() + 2) : why;
        return u;
    }
    u.status = Status::written;
    return u;
}

}  // namespace record

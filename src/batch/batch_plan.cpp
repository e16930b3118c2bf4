/*
 * Stores a batch's plan as JSON in its work folder, reads it back with its indices checked, and
 * divides its work into numbered units. save_plan and load_plan mirror each other: what one writes
 * the other looks up by the same key, and the mode decides which fields a row has. share_items
 * settles how many parts an item gets. unit_count, unit_of and units_of_item work out the
 * numbering from those counts on each call, so a unit number keeps its meaning only while the
 * plan's items and parts stay unchanged.
 */
#include "batch_plan.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace batch {

namespace json = boost::json;

namespace {

json::array strings(const std::vector<std::string>& v)
{
    json::array a;
    for (const std::string& s : v)
        a.emplace_back(s);
    return a;
}

std::vector<std::string> strings_of(const json::value& v)
{
    std::vector<std::string> out;
    for (const json::value& s : v.as_array())
        out.emplace_back(s.as_string().c_str());
    return out;
}

// A missing key or a value that is not a string throws; load_plan relies on that to report a
// damaged file.
std::string text_of(const json::object& o, const char* key)
{
    return std::string(o.at(key).as_string().c_str());
}

} // namespace

// A missing file and an empty one both give empty text, so a caller that must tell them apart has
// to check for itself.
std::string read_file_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file_whole(const std::string& path, const std::string& text, std::string& why)
{
    // The temporary file lies beside its target, so the rename stays within one file system and
    // replaces the old file in a single step.
    const std::string part = path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    // write may take fewer bytes than it was given, so the loop goes on from `done`. A call
    // interrupted by a signal is simply repeated. Empty text skips the loop and leaves an empty
    // file.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is put into the message before close and unlink run, as either could change
            // it.
            why = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(part.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The order matters: the bytes are flushed to disk before the name points at them. Renaming
    // first could leave an empty or partial file under the final name after a power loss.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(part.c_str(), path.c_str()) != 0) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

// The folder itself is not stored; load_plan takes it from its caller. A key renamed or dropped
// here must change in load_plan as well, or saved batches no longer load.
bool save_plan(const batch_plan& plan, std::string& why)
{
    json::object o;
    o["mode"] = plan.rows.mode == batch_mode::align  ? "align"
                : plan.rows.mode == batch_mode::sync ? "sync"
                                                     : "levels";
    o["manifest"] = plan.rows.path;
    json::array rows;
    for (const manifest_row& r : plan.rows.rows) {
        json::object row;
        row["line"] = r.line;
        // A row keeps just the fields its mode uses: base, track and output for align, file for
        // levels, and file, shoot and device for sync.
        if (plan.rows.mode == batch_mode::align) {
            row["base"] = r.base;
            row["track"] = r.track;
            row["output"] = r.output;
        } else {
            row["file"] = r.file;
        }
        if (plan.rows.mode == batch_mode::sync) {
            row["shoot"] = r.shoot;
            row["device"] = r.device;
        }
        rows.emplace_back(std::move(row));
    }
    o["rows"] = std::move(rows);
    json::array items;
    for (const auto& item : plan.items) {
        json::array a;
        for (int r : item)
            a.emplace_back(r);
        items.emplace_back(std::move(a));
    }
    o["items"] = std::move(items);
    json::array parts;
    for (int p : plan.parts)
        parts.emplace_back(p);
    o["parts"] = std::move(parts);
    o["seconds"] = plan.seconds;
    o["percent"] = plan.percent;
    o["varnow_options"] = strings(plan.varnow_options);
    o["sync_options"] = strings(plan.sync_options);
    o["varnow"] = plan.varnow;
    o["vell_sync"] = plan.vell_sync;
    o["tamsic"] = plan.tamsic;
    o["jobs"] = plan.jobs;
    json::object s;
    s["enabled"] = plan.slurm.enabled;
    s["max_tasks"] = plan.slurm.max_tasks;
    s["partition"] = plan.slurm.partition;
    s["account"] = plan.slurm.account;
    s["time"] = plan.slurm.time;
    o["slurm"] = std::move(s);
    return write_file_whole(plan.folder + "/job.json", json::serialize(o) + "\n", why);
}

// Rows and items are appended to `plan`, so pass a fresh one. On failure it may be left partly
// filled and should not be used.
bool load_plan(const std::string& folder, batch_plan& plan, std::string& why)
{
    const std::string path = folder + "/job.json";
    std::ifstream in(path);
    if (!in) {
        why = folder + " holds no batch (no job.json)";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        const json::object o = json::parse(text.str()).as_object();
        plan.folder = folder;
        const std::string mode = text_of(o, "mode");
        // The mode has to be known before the rows are read, as it decides which keys they must
        // have. Text other than align or sync counts as levels.
        plan.rows.mode = mode == "align" ? batch_mode::align : mode == "sync" ? batch_mode::sync : batch_mode::levels;
        plan.rows.path = text_of(o, "manifest");
        for (const json::value& v : o.at("rows").as_array()) {
            const json::object& r = v.as_object();
            manifest_row row;
            row.line = static_cast<int>(r.at("line").to_number<std::int64_t>());
            if (plan.rows.mode == batch_mode::align) {
                row.base = text_of(r, "base");
                row.track = text_of(r, "track");
                row.output = text_of(r, "output");
            } else {
                row.file = text_of(r, "file");
            }
            if (plan.rows.mode == batch_mode::sync) {
                row.shoot = text_of(r, "shoot");
                row.device = text_of(r, "device");
            }
            plan.rows.rows.push_back(row);
        }
        for (const json::value& v : o.at("items").as_array()) {
            std::vector<int> item;
            for (const json::value& r : v.as_array()) {
                // The index is checked at 64 bits before it is narrowed to int. With 3 rows, 0 to
                // 2 pass and 3 is refused, so later code can index the rows without checking
                // again. The rows must therefore be loaded before the items.
                const auto index = r.to_number<std::int64_t>();
                if (index < 0 || index >= static_cast<std::int64_t>(plan.rows.rows.size()))
                    throw std::out_of_range("row");
                item.push_back(static_cast<int>(index));
            }
            plan.items.push_back(item);
        }
        // A batch planned before items were shared has one part each.
        plan.parts.assign(plan.items.size(), 1);
        if (const json::value* parts = o.if_contains("parts")) {
            const json::array& a = parts->as_array();
            if (a.size() != plan.items.size())
                throw std::out_of_range("parts");
            for (std::size_t i = 0; i < a.size(); ++i) {
                const auto p = a[i].to_number<std::int64_t>();
                // An item of 4 rows may have 1 to 4 parts. More would leave a part without rows,
                // and 0 would make unit_of skip the item.
                if (p < 1 || p > static_cast<std::int64_t>(plan.items[i].size()))
                    throw std::out_of_range("parts");
                plan.parts[i] = static_cast<int>(p);
            }
        }
        plan.seconds = text_of(o, "seconds");
        plan.percent = text_of(o, "percent");
        plan.varnow_options = strings_of(o.at("varnow_options"));
        plan.varnow = text_of(o, "varnow");
        plan.tamsic = text_of(o, "tamsic");
        // Batches planned before shoots were synced have neither.
        if (const json::value* v = o.if_contains("sync_options"))
            plan.sync_options = strings_of(*v);
        if (o.contains("vell_sync"))
            plan.vell_sync = text_of(o, "vell_sync");
        plan.jobs = static_cast<int>(o.at("jobs").to_number<std::int64_t>());
        const json::object& s = o.at("slurm").as_object();
        plan.slurm.enabled = s.at("enabled").as_bool();
        plan.slurm.max_tasks = static_cast<int>(s.at("max_tasks").to_number<std::int64_t>());
        plan.slurm.partition = text_of(s, "partition");
        plan.slurm.account = text_of(s, "account");
        plan.slurm.time = text_of(s, "time");
    } catch (const std::exception&) {
        // Malformed JSON, absent keys, wrong types and the range checks above all end here, with
        // the same message.
        why = path + " is damaged";
        return false;
    }
    return true;
}

// `item` counts from 0 but the folder from 1: item 0 lies in items/1.
std::string item_folder(const batch_plan& plan, int item)
{
    return plan.folder + "/items/" + std::to_string(item + 1);
}

// Each round hands one part to the item with the most tracks per part. Items of 6 and 2 tracks
// with 4 workers start at 1 and 1; 6 beats 2, then 3 beats 2, giving 3 and 1. On a tie the earlier
// item wins. With at least as many items as workers, every count stays 1.
std::vector<int> share_items(const std::vector<std::vector<int>>& items, int workers)
{
    std::vector<int> parts(items.size(), 1);
    // A negative worker count is raised to 0 first; cast directly to size_t it would become a huge
    // number.
    for (std::size_t total = items.size(); total < static_cast<std::size_t>(std::max(workers, 0)); ++total) {
        // Tracks per part compared as fractions: a * d > c * b.
        std::size_t chosen = items.size();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // An item with a part for each of its tracks cannot be divided further.
            if (parts[i] >= static_cast<int>(items[i].size()))
                continue;
            if (chosen == items.size() ||
                items[i].size() * static_cast<std::size_t>(parts[chosen]) >
                    items[chosen].size() * static_cast<std::size_t>(parts[i]))
                chosen = i;
        }
        // No item can take another part, so the result may add up to fewer parts than workers.
        // Without this exit, the next line would index past the end.
        if (chosen == items.size())
            break;
        ++parts[chosen];
    }
    return parts;
}

namespace {

// An item with no entry in `parts` counts as a single part, so a plan whose parts were not filled
// in still works.
int parts_of(const batch_plan& plan, std::size_t item)
{
    return item < plan.parts.size() ? plan.parts[item] : 1;
}

} // namespace

int unit_count(const batch_plan& plan)
{
    int count = 0;
    for (std::size_t i = 0; i < plan.items.size(); ++i)
        count += parts_of(plan, i);
    return count;
}

// Walks the items, taking each one's parts off `unit` until the rest falls inside an item; that
// rest is the part number. With parts 2, 1 and 3, unit 4 becomes 2, then 1: part 1 of item 2.
// `unit` must not be negative; one past the end gives a default unit without rows.
work_unit unit_of(const batch_plan& plan, int unit)
{
    work_unit u;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const int parts = parts_of(plan, i);
        if (unit >= parts) {
            unit -= parts;
            continue;
        }
        u.item = static_cast<int>(i);
        u.part = unit;
        u.parts = parts;
        // Contiguous shares of the item's rows, the first ones one larger.
        const std::vector<int>& rows = plan.items[i];
        const std::size_t n = rows.size(), p = static_cast<std::size_t>(parts), k = static_cast<std::size_t>(unit);
        // For 7 rows in 3 parts, n / p is 2 and n % p is 1. The parts start at rows 0, 3 and 5 and
        // hold 3, 2 and 2 rows, so none is missed or taken twice.
        const std::size_t from = k * (n / p) + std::min(k, n % p);
        const std::size_t count = n / p + (k < n % p ? 1 : 0);
        u.rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(from),
                      rows.begin() + static_cast<std::ptrdiff_t>(from + count));
        return u;
    }
    return u;
}

// The inverse of unit_of: the parts of the earlier items add up to the first unit. With parts 2, 1
// and 3, item 2 has units 3, 4 and 5. `item` must be a valid index.
std::vector<int> units_of_item(const batch_plan& plan, int item)
{
    int first = 0;
    for (int i = 0; i < item; ++i)
        first += parts_of(plan, static_cast<std::size_t>(i));
    std::vector<int> units;
    for (int k = 0; k < parts_of(plan, static_cast<std::size_t>(item)); ++k)
        units.push_back(first + k);
    return units;
}

std::string unit_folder(const batch_plan& plan, int unit)
{
    const work_unit u = unit_of(plan, unit);
    if (u.parts == 1)
        return item_folder(plan, u.item);
    return item_folder(plan, u.item) + "/parts/" + std::to_string(u.part + 1);
}

} // namespace batch

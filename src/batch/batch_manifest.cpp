/*
 * Turns a CSV manifest into checked rows with absolute paths and sorts them into the groups that
 * become a batch's items. read_manifest stops at once when the file or its header is wrong,
 * because the rows mean nothing without them, but collects the problems of all rows so that they
 * can be mended in one go. outputs_inside is a separate check since it needs the batch folder,
 * which a manifest does not name. group_rows hands out positions in the row list, so that list
 * must keep its order afterwards.
 */
#include "batch_manifest.h"

#include "csv_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace batch {

namespace fs = std::filesystem;

namespace {

// Works on the text only and follows no links: "../a.wav" against /d/lists becomes "/d/a.wav". An
// absolute name ignores the folder.
std::string absolute_against(const fs::path& folder, const std::string& name)
{
    const fs::path p(name);
    return (p.is_absolute() ? p : folder / p).lexically_normal().string();
}

// Why `path` cannot be read as a file, or "" when it can.
std::string unreadable_reason(const std::string& path)
{
    // stat comes first because its errno tells a missing file from a closed folder on the way, and
    // because a folder could pass the access test below.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return "";
}

// The same file: the same name, or the same inode where both exist.
bool same_file(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    // Catches links and second names of one file. An output that does not exist yet has no inode,
    // so it is compared by name alone. The device counts too, since inode numbers repeat from one
    // file system to another.
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

} // namespace

// `errors` must come in empty, as any message in it counts as a failure. When the result is false,
// `out` may hold the rows that passed and is not to be used.
bool read_manifest(const std::string& path, batch_mode mode, manifest& out, std::vector<std::string>& errors)
{
    const std::string shown = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back(shown + ": cannot read it: " + std::strerror(errno));
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<csv_record> records;
    std::string error;
    if (!parse_csv(text.str(), records, error)) {
        errors.push_back(shown + ":" + error);
        return false;
    }
    if (records.empty()) {
        errors.push_back(shown + ": empty: a header line and one row per " +
                         (mode == batch_mode::align ? std::string("track") : std::string("file")) + " are needed");
        return false;
    }
    // Names in the rows are taken from the manifest's own folder, not the current one: for
    // lists/m.csv read in /w that is /w/lists.
    out.path = fs::absolute(path).lexically_normal().string();
    out.mode = mode;
    const fs::path folder = fs::path(out.path).parent_path();

    const std::vector<std::string> required = mode == batch_mode::align  ? std::vector<std::string>{"base", "track"}
                                              : mode == batch_mode::sync ? std::vector<std::string>{"shoot", "file"}
                                                                         : std::vector<std::string>{"file"};
    const std::vector<std::string> optional = mode == batch_mode::align  ? std::vector<std::string>{"output"}
                                              : mode == batch_mode::sync ? std::vector<std::string>{"device"}
                                                                         : std::vector<std::string>{};
    const char* const columns = mode == batch_mode::align  ? "base, track and output"
                                : mode == batch_mode::sync ? "shoot, file and device"
                                                           : "file";
    const csv_record& header = records.front();
    // Maps each name to its position, so the columns may come in any order: "track,base" gives
    // base 1 and track 0. Names must match exactly, including case and spaces.
    std::map<std::string, std::size_t> column;
    const std::string where_header = shown + ":" + std::to_string(header.line) + ": ";
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string& name = header.fields[i];
        const bool known = std::find(required.begin(), required.end(), name) != required.end() ||
                           std::find(optional.begin(), optional.end(), name) != optional.end();
        if (!known)
            errors.push_back(where_header + "unknown column " + quoted(name) + " (the columns are " +
                             columns + ")");
        else if (column.count(name))
            errors.push_back(where_header + "column " + quoted(name) + " given twice");
        else
            column[name] = i;
    }
    for (const std::string& name : required)
        if (!column.count(name))
            errors.push_back(where_header + "no column " + quoted(name));
    // Every header problem is reported together, but no row is looked at, since fields could not
    // be told apart.
    if (!errors.empty())
        return false;
    if (records.size() == 1) {
        errors.push_back(shown + ": no rows after the header");
        return false;
    }

    // A column left out of the header reads as an empty field, so optional values need no further
    // test. The position is not checked here, which is why rows of the wrong length must be
    // dropped before this is called.
    auto field = [&](const csv_record& r, const char* name) -> std::string {
        auto it = column.find(name);
        return it == column.end() ? std::string() : r.fields[it->second];
    };
    std::map<std::string, int> output_line; // absolute output -> its line
    std::map<std::pair<std::string, std::string>, int> file_line; // sync: (shoot, file) -> its line
    // Every base and track with its line, compared with the outputs only after the loop: a later
    // row may read what an earlier one writes.
    std::vector<std::pair<std::string, int>> inputs;
    for (std::size_t n = 1; n < records.size(); ++n) {
        const csv_record& r = records[n];
        const std::string where = shown + ":" + std::to_string(r.line) + ": ";
        if (r.fields.size() != header.fields.size()) {
            errors.push_back(where + std::to_string(r.fields.size()) + (r.fields.size() == 1 ? " field, " : " fields, ") +
                             std::to_string(header.fields.size()) + " expected");
            continue;
        }
        manifest_row row;
        row.line = r.line;
        // Lets all required fields be checked before the row is dropped, so a row with no base and
        // an unreadable track gets two messages.
        bool complete = true;
        for (const std::string& name : required) {
            const std::string value = field(r, name.c_str());
            if (value.empty()) {
                errors.push_back(where + "no " + name);
                complete = false;
                continue;
            }
            // A shoot is a name, not a file.
            if (name == "shoot")
                continue;
            const std::string reason = unreadable_reason(absolute_against(folder, value));
            if (!reason.empty()) {
                errors.push_back(where + "cannot read the " + name + " " + value + ": " + reason);
                complete = false;
            }
        }
        if (!complete)
            continue;
        if (mode == batch_mode::align) {
            row.base = absolute_against(folder, field(r, "base"));
            row.track = absolute_against(folder, field(r, "track"));
            const std::string output = field(r, "output");
            if (!output.empty()) {
                row.output = absolute_against(folder, output);
                auto seen = output_line.find(row.output);
                // Compares normalised names, so "out.wav" and "x/../out.wav" count as the same
                // output.
                if (seen != output_line.end()) {
                    errors.push_back(where + "the output " + output + " is also line " + std::to_string(seen->second) +
                                     "'s output");
                    continue;
                }
                output_line[row.output] = r.line;
            }
            inputs.emplace_back(row.base, r.line);
            inputs.emplace_back(row.track, r.line);
        } else {
            row.file = absolute_against(folder, field(r, "file"));
        }
        if (mode == batch_mode::sync) {
            row.shoot = field(r, "shoot");
            row.device = field(r, "device");
            // vell-sync's --device NAME=PATTERN ends the name at its first "=".
            if (row.device.find('=') != std::string::npos) {
                errors.push_back(where + "the device name " + quoted(static_cast<const std::string&>(row.device)) + " holds a \"=\"");
                continue;
            }
            // The shoot is part of the key: one file may appear in two shoots, but only once in
            // each. Since the path is absolute by now, two spellings of it are still found.
            const auto key = std::make_pair(row.shoot, row.file);
            auto seen = file_line.find(key);
            if (seen != file_line.end()) {
                errors.push_back(where + "the file " + field(r, "file") + " is also line " +
                                 std::to_string(seen->second) + "'s, in the same shoot");
                continue;
            }
            file_line[key] = r.line;
        }
        // Only rows that passed get here, so a row's index says nothing about its line; messages
        // use row.line.
        out.rows.push_back(row);
    }
    // An output over an input would destroy what another row reads.
    for (const manifest_row& row : out.rows) {
        if (row.output.empty())
            continue;
        for (const auto& [input, line] : inputs)
            if (same_file(row.output, input)) {
                // The list includes the row's own base and track, so an output over its own input
                // is refused too. One message per output is enough, hence the break.
                errors.push_back(shown + ":" + std::to_string(row.line) + ": the output " + row.output +
                                 " is an input of line " + std::to_string(line));
                break;
            }
    }
    // One varnow run per base takes an output for every track or for none.
    std::map<std::string, const manifest_row*> first_of_base;
    for (const manifest_row& row : out.rows) {
        if (mode != batch_mode::align)
            break;
        // emplace keeps the first row of each base, and later rows are compared with that one.
        // With outputs on the first and third row only, just the second is reported. The stored
        // pointers hold because out.rows no longer changes.
        auto [it, added] = first_of_base.emplace(row.base, &row);
        if (!added && it->second->output.empty() != row.output.empty())
            errors.push_back(shown + ":" + std::to_string(row.line) + ": " +
                             (row.output.empty() ? "no output, but line " : "an output, but line ") +
                             std::to_string(it->second->line) + " with the same base has " +
                             (row.output.empty() ? "one" : "none") + ": give every track of a base an output, or none");
    }
    return errors.empty();
}

namespace {

// Resolved as far as the names exist, so that a link into a folder counts
// as that folder; as written where even that fails.
fs::path resolved(const std::string& name)
{
    // With /d/link pointing to /d/batch, "/d/link/new.wav" becomes "/d/batch/new.wav" although
    // new.wav does not exist yet.
    std::error_code ec;
    fs::path path = fs::weakly_canonical(name, ec);
    return ec ? fs::path(name).lexically_normal() : path;
}

} // namespace

std::vector<std::string> outputs_inside(const manifest& m, const std::string& shown, const std::string& folder)
{
    const fs::path inside = resolved(folder);
    std::vector<std::string> errors;
    for (const manifest_row& row : m.rows) {
        if (row.output.empty())
            continue;
        // Compares whole path elements, not text. For the folder /d/out, /d/out/x.wav gives
        // "x.wav" and is inside, while /d/outer/x.wav gives "../outer/x.wav" and is not. The
        // folder itself gives "." and counts as inside.
        const fs::path relative = resolved(row.output).lexically_relative(inside);
        if (!relative.empty() && *relative.begin() != "..")
            errors.push_back(shown + ":" + std::to_string(row.line) + ": the output " + row.output +
                             " lies inside the batch folder " + folder + ": give it another name, or another --out");
    }
    return errors;
}

// Returns positions in m.rows, counted from 0: bases a, b, a give the groups {0, 2} and {1}. No
// group is empty.
std::vector<std::vector<int>> group_rows(const manifest& m)
{
    std::vector<std::vector<int>> groups;
    std::map<std::string, std::size_t> group_of;
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        if (m.mode == batch_mode::levels) {
            groups.push_back({static_cast<int>(i)});
            continue;
        }
        // groups.size() is the index a new group would get, and it is stored only when the key is
        // new. The empty group must therefore be added right away, before another key is looked
        // up.
        auto [it, added] = group_of.emplace(m.mode == batch_mode::sync ? m.rows[i].shoot : m.rows[i].base, groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(static_cast<int>(i));
    }
    return groups;
}

} // namespace batch

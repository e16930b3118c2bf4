#pragma once

#include <string>
#include <vector>

namespace batch {

enum class batch_mode { align, levels, sync };

// One data row of a manifest, its paths made absolute against the
// manifest's folder.
struct manifest_row {
    int line = 0;       // the row's line in the manifest
    std::string base;   // align
    std::string track;  // align
    std::string output; // align; empty when the row names none
    std::string file;   // levels, sync
    std::string shoot;  // sync: the shoot's name
    std::string device; // sync; empty: the file's folder
};

struct manifest {
    std::string path; // absolute
    batch_mode mode = batch_mode::align;
    std::vector<manifest_row> rows;
};

// Reads and checks a manifest: a header naming the columns (align: base,
// track and optionally output; levels: file; sync: shoot, file and
// optionally device), then one row per line. False
// with one line per problem in `errors`, each starting "MANIFEST:LINE: ",
// when a column is missing or unknown, a row has the wrong number of fields
// or an empty one, a file cannot be read, an output is named twice or is an
// input, or some rows of a base name an output and others do not.
bool read_manifest(const std::string& path, batch_mode mode, manifest& out, std::vector<std::string>& errors);

// One line per output that lies inside `folder` (the batch's own folder,
// where it would overwrite a report or a status), each "MANIFEST:LINE: ".
std::vector<std::string> outputs_inside(const manifest& m, const std::string& shown, const std::string& folder);

// The rows of each base (align) or shoot (sync) in the order they first
// appear, or one group per row (levels).
std::vector<std::vector<int>> group_rows(const manifest& m);

} // namespace batch

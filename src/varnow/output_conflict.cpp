/*
 * Names a run's outputs and checks, from the options alone, that none of them would overwrite an
 * input or another output. Every input and every possible output name is gathered first, then
 * compared in a single call.
 */
#include "output_conflict.h"

#include <vector>

#include "cmx_edl.h"
#include "file_identity.h"
#include "sound_files.h"

namespace varnow {

// The index must be below the number of input tracks. Without -d it also needs a name from -o.
std::string output_name(const Options& options, std::size_t index) {
    return options.default_output ? media::get_default_output_filename(options.in_tracks[index])
                                  : options.out_tracks[index];
}

std::optional<std::string> find_output_conflict(const Options& options) {
    // A report to "-" goes to standard output and can overwrite no file.
    const bool report_file = !options.report_path.empty() && options.report_path != "-";
    if (!options.outputs_wanted() && !report_file && !options.editors_wanted()) return std::nullopt;
    std::vector<media::RoleAndName> inputs{{"the base", options.base_filename}};
    for (const std::string& track : options.in_tracks) inputs.push_back({"input track", track});

    std::vector<std::string> names;
    if (options.outputs_wanted())
        for (std::size_t i = 0; i < options.in_tracks.size(); ++i) names.push_back(output_name(options, i));
    if (report_file) names.push_back(options.report_path);
    const editors::EditorsFiles& files = options.editors_files;
    for (const std::string* other : files.documents())
        if (!other->empty()) names.push_back(*other);
    // With two tracks, the loop below adds the names for n from 1 to 4, whether or not those lists
    // turn out to be needed.
    if (!files.edl.empty()) names.push_back(files.edl);
    // The further lists an EDL may need: at most the base's and two a track.
    if (!files.edl.empty())
        for (std::size_t n = 1; n <= 2 * options.in_tracks.size(); ++n)
            names.push_back(editors::edl_list_name(files.edl, n));
    if (const std::optional<media::Overwrite> found = media::first_overwrite(inputs, names))
        return "ERROR: Output file " + found->output + " is the same file as " + found->role + " " + found->other +
               ". Nothing was written.\n";
    return std::nullopt;
}

}  // namespace varnow

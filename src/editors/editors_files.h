#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "frame_rate.h"
#include "timeline.h"
#include "timeline_layout.h"

namespace editors {

// The editors' files a run is asked for; an empty name for none.
struct EditorsFiles {
    std::string timeline;  // an MLT project (Shotcut, MLT's players)
    std::string kdenlive;  // a Kdenlive project
    std::string edl;       // CMX 3600 lists, "-" for standard output
    std::string xmeml;     // a Final Cut Pro 7 XML sequence (Premiere Pro, Resolve, OpenShot)
    std::string fcpxml;    // an FCPXML 1.9 document (Final Cut Pro, Resolve)
    std::string otio;      // an OpenTimelineIO timeline (Resolve, Kdenlive)

    bool any() const {
        return !timeline.empty() || !kdenlive.empty() || !edl.empty() || !xmeml.empty() || !fcpxml.empty() ||
               !otio.empty();
    }
    // Each file asked for but the EDLs, whose names follow from `edl`.
    std::vector<const std::string*> documents() const { return {&timeline, &kdenlive, &xmeml, &fcpxml, &otio}; }
};

// The placements, as each kind of file takes them: the projects' tracks,
// the names they leave out, and the events of the EDLs under their title.
struct EditorsPlacements {
    TimelineLayout layout;
    std::vector<std::string> left_out;
    Timeline edl;
    std::string edl_title;
};

// What writing the files has to say, in each program's own words. `what`
// is "timeline", "Kdenlive project", "Final Cut Pro 7 XML", "FCPXML
// document", "OpenTimelineIO timeline" or "EDL".
class EditorsFilesLog {
public:
    virtual ~EditorsFilesLog() = default;
    // Said for each project before it is written, for each name left out.
    virtual void left_out(const char* what, const std::string& file) = 0;
    virtual void cannot_write(const char* what, const std::string& path, const std::string& why) = 0;
};

// varnow's words, on `err`: a WARNING per name left out, an ERROR for a
// file that cannot be written.
class StreamEditorsLog : public EditorsFilesLog {
public:
    explicit StreamEditorsLog(std::ostream& err) : err_(err) {}
    void left_out(const char* what, const std::string& file) override;
    void cannot_write(const char* what, const std::string& path, const std::string& why) override;

private:
    std::ostream& err_;
};

// The timeline's placements as the projects and the lists take them, the
// lists titled `title`.
EditorsPlacements placements_of(const Timeline& timeline, const std::string& title);

// Writes the files asked for: the timeline, the Kdenlive project, the
// Final Cut Pro 7 XML, the FCPXML and the OpenTimelineIO documents (the
// last three named after the EDLs' title), then the EDLs (FILE, FILE.2.edl, ... as the channels need), a file "-" on
// `out`. Stops at the first that cannot be written, said on `log`: false.
bool write_editors_files(const EditorsFiles& wanted, const EditorsPlacements& placements, std::ostream& out,
                         EditorsFilesLog& log);

// What editors need beyond the placements, read from the files: each file's
// channels and own timecode, and a profile from the first file with a
// picture (the base's first) at its rate, or at `fps` where one is given.
void describe_for_editors(Timeline& timeline, const FrameRate& fps, bool fps_given);

}  // namespace editors

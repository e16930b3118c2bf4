#pragma once

#include <string>
#include <vector>

// The editors' projects vell-sync writes for a shoot when vell-batch is
// asked for them: each flag, the file it names in the item's folder while
// the run lasts and once it is done, the report's field for the copy
// beside the shoot's timeline, and that copy's extension.
struct shoot_project {
    const char* flag;      // --kdenlive, --xmeml, --fcpxml, --otio
    const char* part;      // in the item's folder while vell-sync runs
    const char* done;      // in the item's folder once it is done
    const char* field;     // in the batch report
    const char* extension; // of the copy beside the timeline
};

const std::vector<shoot_project>& shoot_projects();

// The project `flag` asks for, or nullptr.
const shoot_project* shoot_project_for(const std::string& flag);

#pragma once

#include <framework/mlt.h>

#include <string>

// How the in-process server's MLT is started and which profile its units
// play in.

// Chooses the profile for the units of the server started later in this
// process: a profile name from MLT's profiles folder, or the path of a profile
// file, or "auto" (the profile of the first clip any unit is given). False,
// with the reason, for a name MLT does not know. Starts MLT.
bool melted_set_profile(const std::string& name, std::string& error);

// Starts MLT (once) and returns its repository: modules stay loaded until
// the process ends, and a missing data folder is reported on stderr once.
mlt_repository start_mlt();

// The units' profile: the one set above, else $MLT_PROFILE as MLT reads it,
// else MLT's default, dv_pal (720x576, 25 fps, 4:3). It is fixed: a
// document's own <profile> does not change it, and clips of another size or
// shape are scaled into it with their aspect kept.
mlt_profile open_unit_profile();

// With the profile "auto", the first time a unit is given a clip: the
// units' profile becomes the clip's (size, aspect, rate; true), so that a
// portrait clip plays in a portrait window. Afterwards, and with any other
// profile, nothing changes (false).
bool settle_unit_profile(mlt_profile profile, mlt_producer first_clip);
// Whether the profile is "auto" and no unit has been given a clip yet.
bool unit_profile_waits_for_a_clip();

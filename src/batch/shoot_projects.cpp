/*
 * Keeps the project flags and file names in one constant table, built on first use, so the pointer
 * a lookup returns stays valid after the call and must not be freed.
 */
#include "shoot_projects.h"

const std::vector<shoot_project>& shoot_projects()
{
    static const std::vector<shoot_project> projects{
        {"--kdenlive", "project.part.kdenlive", "project.kdenlive", "kdenlive", ".kdenlive"},
        {"--xmeml", "project.part.xml", "project.xml", "xmeml", ".xml"},
        {"--fcpxml", "project.part.fcpxml", "project.fcpxml", "fcpxml", ".fcpxml"},
        {"--otio", "project.part.otio", "project.otio", "otio", ".otio"},
    };
    return projects;
}

const shoot_project* shoot_project_for(const std::string& flag)
{
    for (const shoot_project& p : shoot_projects())
        if (flag == p.flag)
            return &p;
    return nullptr;
}

/*
 * Handlers take the words of one command, act on the server and return its reply. SET, CLS and RUN
 * check their path with inside_sandbox before using it, and a refusal gets the same reply as a
 * folder that cannot be opened. SET, GET and RUN need a second word in w; CLS does not.
 */
#include "server/server_commands.h"

#include "protocol/mvcp_replies.h"
#include "protocol/mvcp_script.h"
#include "protocol/mvcp_words.h"
#include "guards/sandbox.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

mvcp_response set_command(melted_server& server, const command_words& w)
{
    auto eq = w[1].find('=');
    // Only the first '=' splits the word, so root=/a=b sets the root to /a=b.
    if (eq == std::string::npos || upper_word(w[1].substr(0, eq)) != "ROOT")
        return out_of_range();
    if (!inside_sandbox(server.resolve_path(w[1].substr(eq + 1))))
        return clip_not_found();
    server.set_root(w[1].substr(eq + 1));
    return ok();
}

mvcp_response get_command(melted_server& server, const command_words& w)
{
    if (upper_word(w[1]) != "ROOT")
        return out_of_range();
    return single(wire_name(server.root_folder()));
}

mvcp_response cls_command(melted_server& server, const command_words& w)
{
    const std::string name = w.size() > 1 ? w[1] : "";
    const std::string& root = server.root_folder();
    // With no folder named, the root is listed, or the working directory when the root is empty.
    std::string path = name.empty() ? (root.empty() ? "." : root) : server.resolve_path(name);
    if (!inside_sandbox(path))
        return clip_not_found();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return clip_not_found();
    std::vector<std::string> folders, files;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        struct stat info;
        // stat follows links: a link to a folder is listed as a folder, a dangling one is left
        // out.
        if (name == "." || name == ".." || ::stat((path + "/" + name).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            folders.push_back(quote_word(name + "/"));
        else
            files.push_back(quote_word(name) + " " + std::to_string(static_cast<long long>(info.st_size)));
    }
    ::closedir(dir);
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    folders.insert(folders.end(), files.begin(), files.end());
    return with_body(folders);
}

mvcp_response run_command(melted_server& server, const command_words& w)
{
    if (!inside_sandbox(server.resolve_path(w[1])))
        return clip_not_found();
    // Script lines are handed back to server.execute one by one.
    return run_script(
        server.resolve_path(w[1]), [&server](const std::string& line) { return server.execute(line); }, false);
}

mvcp_response shutdown_command(melted_server& server, const command_words&)
{
    server.request_shutdown();
    return ok();
}

#pragma once

#include "protocol/mvcp_list.h"
#include "protocol/mvcp_notifier.h"
#include "protocol/mvcp_response.h"
#include "protocol/mvcp_status.h"

#include <optional>
#include <string>

// What became of a pushed document.
enum class push_result {
    accepted,
    no_such_unit, // also: the server takes no documents (a remote one)
    refused,      // not a document the unit may play
};

// A connection to a video server: in-process or over TCP. The typed calls
// let an in-process server answer without turning its data into text and
// back; a remote one answers them through MVCP command lines.
class mvcp_parser {
public:
    virtual ~mvcp_parser() = default;
    // The greeting; none when the server cannot be reached.
    virtual std::optional<mvcp_response> connect() = 0;
    // The response to one command line; none when the server did not answer.
    virtual std::optional<mvcp_response> execute(const std::string& line) = 0;
    // A unit's status (USTA); none for no such unit or no answer.
    virtual std::optional<mvcp_status_t> status(int unit) = 0;
    // A unit's playlist (LIST); none for no such unit or no answer.
    virtual std::optional<mvcp_list> list(int unit) = 0;
    // Replaces a unit's playlist by an MLT XML document and plays it from its start.
    virtual push_result push(int unit, const std::string& document) = 0;
    virtual mvcp_notifier& notifier() = 0;

    // Reads the script here and runs each command line through execute().
    mvcp_response run(const std::string& path);
};

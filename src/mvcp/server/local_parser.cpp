/*
 * Answers the parser's calls from the server in this process: command lines run through its
 * command table, while the typed calls look the unit up by number and use it without any reply
 * text. Every call but connect creates the server if there is none yet.
 */
#include "server/local_parser.h"

#include "server/melted_server.h"

std::optional<mvcp_response> local_parser::connect()
{
    return mvcp_response("100 VTR Ready");
}

std::optional<mvcp_response> local_parser::execute(const std::string& line)
{
    return melted_server::instance().execute(line);
}

std::optional<mvcp_status_t> local_parser::status(int unit)
{
    melted_unit u = melted_server::instance().get_unit(unit);
    if (!u)
        return std::nullopt;
    return u->status();
}

std::optional<mvcp_list> local_parser::list(int unit)
{
    melted_unit u = melted_server::instance().get_unit(unit);
    if (!u)
        return std::nullopt;
    mvcp_list list;
    // Entries and generation are read under one playlist lock, so they belong together.
    list.entries = u->entries(list.generation);
    return list;
}

push_result local_parser::push(int unit, const std::string& document)
{
    melted_unit u = melted_server::instance().get_unit(unit);
    if (!u)
        return push_result::no_such_unit;
    return u->play_document(document) ? push_result::accepted : push_result::refused;
}

mvcp_notifier& local_parser::notifier()
{
    return melted_server::instance().notifier();
}

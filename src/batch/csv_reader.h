#pragma once

#include <string>
#include <vector>

namespace batch {

struct csv_record {
    int line = 0; // where the record starts, from 1
    std::vector<std::string> fields;
};

// Splits CSV text (RFC 4180: commas, CRLF or LF, fields in double quotes
// holding commas, line ends and doubled quotes; a UTF-8 byte order mark at
// the start is skipped) into records. Blank lines are skipped. False, with
// `error` as "LINE: reason", on a quote left open or text after a closing
// quote.
bool parse_csv(const std::string& text, std::vector<csv_record>& records, std::string& error);

} // namespace batch

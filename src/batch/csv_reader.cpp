/*
 * Splits CSV text into records in a single pass, one character at a time outside quotes. A field
 * grows until a comma or line end closes it, and two small lambdas close fields and records. Blank
 * lines yield no record, but still count towards line numbers.
 */
#include "csv_reader.h"

namespace batch {

bool parse_csv(const std::string& text, std::vector<csv_record>& records, std::string& error)
{
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first column's name.
    std::size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    int line = 1;
    csv_record record;
    std::string field;
    bool field_started = false; // something (even "") was read for this record
    auto end_field = [&] {
        record.fields.push_back(field);
        field.clear();
    };
    auto end_record = [&] {
        // Tells a blank line from a record: "a," gives two fields, the second empty, and a lone ""
        // gives one empty field.
        if (field_started || !record.fields.empty()) {
            end_field();
            records.push_back(record);
        }
        record = csv_record{};
        field_started = false;
    };
    while (i < text.size()) {
        // Fixed once the record starts, so a record with line breaks inside quotes keeps its first
        // line.
        if (!field_started && record.fields.empty())
            record.line = line;
        const char c = text[i];
        // A quote opens a quoted field only at the field's start; later it is ordinary text.
        if (c == '"' && field.empty()) {
            // A quoted field: up to the quote that is not doubled.
            const int opened = line;
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    error = std::to_string(opened) + ": a quoted field is never closed";
                    return false;
                }
                if (text[i] == '"') {
                    // A doubled quote stands for one, so "a""b" reads as a"b.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n')
                    ++line;
                field += text[i++];
            }
            field_started = true;
            if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                error = std::to_string(line) + ": text after a closing quote";
                return false;
            }
            continue;
        }
        if (c == ',') {
            end_field();
            field_started = true;
            ++i;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        } else if (c == '\n') {
            end_record();
            ++line;
            ++i;
        } else {
            field += c;
            field_started = true;
            ++i;
        }
    }
    // Closes a last line that has no newline; after a final newline it adds nothing.
    end_record();
    return true;
}

} // namespace batch

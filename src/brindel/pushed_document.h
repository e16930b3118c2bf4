#pragma once

#include <optional>
#include <string>

// What the console pushes into unit 0: MLT XML text, never a file's raw
// bytes, with every relative name made absolute.

// Whether the bytes are text: UTF-8 without NUL bytes.
bool is_text(const std::string& bytes);

// The document with `folder` as the root its relative names are resolved
// against (MLT's root attribute on <mlt>), unless it names a root itself.
std::string rooted_document(const std::string& document, const std::string& folder);

// A document that plays one media file (given by its absolute path).
std::string media_document(const std::string& path);

// The document to push for a file: the file itself (rooted in its folder)
// when it is an MLT document, else one that plays it; none, with `why`,
// when it cannot be read.
std::optional<std::string> document_for_file(const std::string& file, std::string& why);

// An absolute path for a name (its folder resolved when it exists).
std::string absolute_name(const std::string& name);

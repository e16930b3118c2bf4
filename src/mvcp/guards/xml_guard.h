#pragma once

#include <framework/mlt.h>

#include <cstddef>

// MLT's XML producers ("xml" and "xml-nogl" take a file name, "xml-string"
// the document itself) behind a check. The document is read here (a file
// only when it is a regular one), parsed and checked once (see
// xml_document.h), and MLT's loader is handed the checked text through
// `string_loader`, the original "xml-string" producer, so it never reads the
// file or the raw bytes itself; a file's folder becomes the document's root.
// A refused document, a document beyond the budget of bytes (shared by a
// document and every document it names, however deep), one naming itself
// through other documents, or one nested deeper than the limit yields no
// producer. The document is loaded in a private copy of the profile, which
// then takes the unit's values again, so a document's own <profile> never
// reshapes the unit.
void* create_guarded_document(mlt_register_callback string_loader, bool text, mlt_profile profile,
                              mlt_service_type type, const char* id, const void* arg);

// Bytes of documents one load may read in all.
constexpr std::size_t document_budget = 64 * 1024 * 1024;
// Documents inside documents, the outermost counted.
constexpr int document_depth_limit = 8;

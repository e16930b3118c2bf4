#pragma once

#include <framework/mlt.h>

#include <cstddef>

// MLT's XML producers ("xml" and "xml-nogl" take a file name, "xml-string"
// the document itself) behind a check: a document whose producers are nested
// in a way MLT's loader crashes on, a file that is not a regular one, or
// documents beyond a budget of bytes (shared by a document and every
// document it names, however deep) yield no producer. The document is loaded
// in a private copy of the profile, which then takes the unit's values again,
// so a document's own <profile> never reshapes the unit.
void* create_guarded_document(mlt_register_callback original, bool text, mlt_profile profile, mlt_service_type type,
                              const char* id, const void* arg);

// Bytes of documents one load may read in all.
constexpr std::size_t document_budget = 64 * 1024 * 1024;

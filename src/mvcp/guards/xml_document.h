#pragma once

#include <optional>
#include <string>
#include <string_view>

// Every MLT document is read once, here, by libxml2, and MLT's loader is
// handed the result: a check that predicts from raw bytes what the loader's
// parser will decode is always one decoding step behind (a UTF-16 or UTF-7
// document, a comment inside a DOCTYPE hid markup from one).
//
// The parse reaches no network and no file: any DOCTYPE is refused (so no
// entity is ever declared or expanded) and libxml2's external entity loader
// refuses everything, process-wide. Whatever encoding the document declares,
// libxml2 decodes it. The tree is then refused when MLT's loader (7.12) would
// crash on it:
// - a producer, playlist, tractor, multitrack or chain defined inside an
//   element that cannot hold one (a filter, a transition, a track, another
//   producer, ...): MLT frees it twice;
// - one of MLT's own elements (mlt, property, filter, ...) inside a
//   property's value: MLT reads freed memory;
// - an entry or track naming a service still being defined around it (an id
//   used twice lets one name itself): the service would hold itself and MLT
//   recurses until the stack overflows.
// - an <mlt> element anywhere but at the top: MLT frees the service it
//   stands in twice;
// - a playlist of more than max_document_playlist_entries entries, blanks
//   and services: every one costs memory, and the unit's playlist would
//   exceed its own limit.
// Malformed documents are refused too. What is accepted comes back as UTF-8
// text; `root`, when given, becomes the <mlt> element's root folder (where
// MLT's loader resolves relative names) unless the document names its own.
constexpr int max_document_playlist_entries = 10000;

std::optional<std::string> checked_document(std::string_view bytes, const std::string* root = nullptr);

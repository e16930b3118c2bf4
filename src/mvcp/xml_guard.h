#pragma once

#include <framework/mlt.h>

// Puts a check in front of MLT's XML producers ("xml", "xml-string",
// "xml-nogl"): a document whose producers are nested in a way MLT's loader
// crashes on yields no producer. Every way a document reaches MLT goes
// through the repository: LOAD of a .mlt file, a "xml-string:" resource, a
// pushed document, a document naming another one. Safe to call again.
void guard_xml_producers(mlt_repository repository);

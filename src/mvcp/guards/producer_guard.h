#pragma once

#include <framework/mlt.h>

#include <cstdint>

// Puts checks in front of every producer of MLT's repository, so that no
// way a resource reaches MLT (LOAD, a "service:" resource, a pushed document,
// a document naming another) can freeze or exhaust the server:
// - a resource naming something that is not a regular file (a FIFO, a
//   device, a socket) is refused, checked without opening it;
// - network resources (scheme://..., and FFmpeg's pipe: and fd:) are refused;
//   opening them has no time limit;
// - an image whose header declares more than max_image_pixels is refused
//   before it is decoded;
// - MLT XML documents go through create_guarded_document.
// Safe to call again.
void guard_producers(mlt_repository repository);

constexpr uint64_t max_image_pixels = 64u * 1000 * 1000;

// Whether a resource text names a network location or a descriptor: a
// "scheme://" anywhere in its leading "service:" prefixes, or pipe:/fd:.
bool names_network_resource(const char* resource);

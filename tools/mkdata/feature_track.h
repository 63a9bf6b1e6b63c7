// A community track that carries every feature the track format gives the
// driving model, the computer drivers and the surface drawing, so that the
// demo and the tests run each of their paths: launch ramps and a jump over a
// gap, a tunnel with a kicker under its roof and sloping roof ends, a covered
// stretch whose roof shows only its end caps, road-edge barriers and
// outer walls of every wall type, walls set in the surface words, a divider
// that walls the road off, holes, an S-bend with open edges at floor level,
// a no-overtaking stretch, and a pit lane with two repair bays. Surfaces use
// texture pairs, back textures, flat colours and shade mode.
//
// The lap, in chunks of 600 (the grid takes the last 62 chunks, before the
// start line):
//   straight A, heading 0: the features, in the order of feature_track.cpp
//   bend 1: 180 degrees to the left
//   straight B, heading 180: the pit lane and the start of the grid
//   bend 2: 180 degrees to the left, the rest of the grid
#pragma once
#include <string>

// File name of the track in ROOT/TRACKS.
constexpr const char* FEATURE_TRACK_NAME = "VERTIGO.TRK";

// The track's text as written (plain text).
std::string feature_track_text();

#pragma once

// The version of this program, from the build's TW_VERSION. It is defined in the small library
// program_version that the build generates, so that a program can be linked with another
// version without building anything else again.
extern const char kProgramVersion[];

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "HeadlessProgram.h"
#include "PackageServer.h"

// What the trials of the whole headless program share: the demo product's server on
// 127.0.0.1:18238 and the program's arguments, and how a run that should finish is judged.

inline constexpr uint16_t kDemoPort = 18238;  // the demo product's server
inline constexpr uint64_t kMiB = 1u << 20;

// What one trial found wrong; empty when it went well.
using Trial = std::function<std::string(int index, std::mt19937& random)>;

std::vector<std::string> Arguments(const std::filesystem::path& save);

// The demo product's package of one file "data.pak" of `size` bytes, `extra` inside nginx's
// server block, its seeding peer at `seederLimit` bytes per second.
fixtures::PackageServer::Options Package(uint64_t size, std::string extra, int seederLimit,
                                         int pieceKiB = 256);

std::string Joined(const std::string& a, const std::string& b);

// The end of a run that should finish: status 0 and the file byte-identical.
std::string Finished(HeadlessProgram& program, const fixtures::PackageServer& server,
                     const std::filesystem::path& save, std::chrono::seconds limit);

// The rows of the faults found by whole-program trials (in their own files).
std::string SaveFolderGone(int index, std::mt19937& random);
std::string SharedSaveFolder(int index, std::mt19937& random);
std::string ResumeWithoutWebSeed(int index, std::mt19937& random);
std::string WebSeedBack(int index, std::mt19937& random);
std::string OverLongFetch(int index, std::mt19937& random);

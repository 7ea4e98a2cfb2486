#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumensnap::testing {

// A batch identifier that differs for each n.
std::string numberedBatchID(int n);

// Starts the built host for home with these further environment entries
// (DISPLAY is passed on unless keepDisplay is false), sends one batch of these
// PNGs in chunks as large as a message allows, commits it, and returns the
// commit's reply after the host has exited.
nlohmann::json commitThroughHost(const std::filesystem::path& home, const std::string& batchID,
                                 const std::vector<std::string>& pngs,
                                 const std::vector<std::string>& environment = {},
                                 bool keepDisplay = true);

// The resident memory of a process in KiB (VmRSS), or -1 when it is gone.
long residentKiB(pid_t pid);

// The files of a text/uri-list, in order.
std::vector<std::filesystem::path> filesOfURIList(const std::string& text);

}  // namespace lumensnap::testing

// The sub-commands of imgbench, the benchmarking tool the peer comparison
// runs: one library operation per process on 24-bit BMP files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Exit codes: the peer script skips a job whose tool answers ImgbenchNotOffered.
constexpr int ImgbenchOk = 0;
constexpr int ImgbenchFailed = 1;
constexpr int ImgbenchUsage = 2;
constexpr int ImgbenchNotOffered = 64;

// Runs the sub-command Args[0] with the rest of Args as its arguments.
// Messages go to Err; returns one of the exit codes above.
int ImgbenchRun(const std::vector<std::string>& Args, std::ostream& Err);

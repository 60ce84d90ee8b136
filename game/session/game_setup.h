// gp3077 -SETUP DIR: a game directory made (or completed) from the installed files.
#pragma once

#include <optional>
#include <string>

namespace gp {

// The directory of the installed files: share/gp3077 beside the bin/ directory the running
// program lies in (so an unpacked package works wherever it lies), else the one the build was
// configured to install to. Empty when neither holds the texts.
std::string installedFilesDirectory();

// Copies every installed file that the game directory `target` lacks (names compared ignoring
// case, as the game opens them); a file already there is never replaced, whatever it holds.
// Refused while a game runs in `target`: a node holds its online flag there or in the
// configured flag directory, or a maintenance or recovery holds MAINT.RUN. Progress goes to
// `out`, problems to `err`; at the end it says who must own the directory (the user the BBS runs
// the door as). With owner (root only), the directory and its files are given to that user.
// Returns the exit code: 10 when the directory is ready, 1 when not.
int setupGameDirectory(const std::string &installDir, const std::string &target, int out, int err,
                       const std::optional<std::string> &owner = std::nullopt);

} // namespace gp

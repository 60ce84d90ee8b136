// Results of the league's netmail operations, with the numbers other league tools know them by.
#pragma once

namespace gp::league {

enum class IbbsStatus : int {
  kOk = 0,
  kNoMessage = 1,    // no further matching message in the netmail directory
  kFileError = 2,    // writing, rewriting or deleting a message file failed
  kBadParameter = 3, // an empty tag or destination
  kNoMemory = 4,
  kNoConfigFile = 6, // a keyword file could not be opened
};

} // namespace gp::league

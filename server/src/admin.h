// `scoreserver admin`: the operator's commands on the servers' database (delete a name, clear a
// board, prune old submissions, export standings, show and change the stored settings).
#pragma once

namespace scoreserver {

// Runs `scoreserver admin ARGS...` (argv[0] is "admin"); gives the exit status: 0 done, 1 the store
// failed, 2 bad usage. Results go to standard output, errors to standard error.
int runAdmin(int argc, char** argv);

}  // namespace scoreserver

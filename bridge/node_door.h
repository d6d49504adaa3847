// What ringhold-bridge takes from a node's rv.cfg, read by the door's own
// settings reader: the device the door will open, and how long the door can
// run at the most.
#ifndef BRIDGE_NODE_DOOR_H_
#define BRIDGE_NODE_DOOR_H_

#include <string>

#include "bridge/node_directory.h"

namespace bridge {

struct NodeDoor {
  // The device path as the door opens it in the node's directory: DEVICE,
  // or /dev/ttyS followed by PORT; a relative DEVICE is taken from `dir`.
  std::string device;
  // verifier::LongestDoorRun of the node's settings.
  int longest_run_seconds = 0;
};

// Reads rv.cfg (in any letter case) in `dir`. False, with `why`, when the
// file cannot be read, is not a plain file, is not the trusted user's alone
// (see TrustedFile), or its device is not a device path (a network port has
// no process on this host that holds it, so there is nothing to hand over).
bool ReadNodeDoor(const NodeDirectory& dir, const NodeTrust& trust, NodeDoor* door,
                  std::string* why);

}  // namespace bridge

#endif  // BRIDGE_NODE_DOOR_H_

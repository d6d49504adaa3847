// A node directory as ringhold-bridge holds it: opened once at the start
// and from then on acted on only through that descriptor, so that a name
// moved away and replaced (by a symbolic link to somewhere else) never
// turns the bridge to another directory. The bridge serves a node only
// when the directory and its rv.cfg belong to the bridge's own user and
// no one else may write them; one group may be trusted as that user.
#ifndef BRIDGE_NODE_DIRECTORY_H_
#define BRIDGE_NODE_DIRECTORY_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/file_acl.h"
#include "platform/unique_fd.h"

namespace bridge {

// Who may own and write what the bridge acts on.
struct NodeTrust {
  NodeTrust() = default;
  explicit NodeTrust(uid_t trusted_user) : user(trusted_user) {}
  NodeTrust(uid_t trusted_user, gid_t trusted_group, std::string name)
      : user(trusted_user),
        group_trusted(true),
        group(trusted_group),
        group_name(std::move(name)) {}

  uid_t user = 0;
  // --group NAME: members of this group may write too.
  bool group_trusted = false;
  gid_t group = 0;
  std::string group_name;
};

// Whether `st`, the status of `name`, belongs to the trusted user and is
// writable by no one else: not by others, nor by its group or any user or
// group that `acl` (the file's access ACL) names, unless that group is the
// trusted one. A symbolic link is never trusted. False, with `why` naming
// the file and its mode, owner or ACL, when not.
bool TrustedFile(const struct stat& st, const AccessAcl& acl, const std::string& name,
                 const NodeTrust& trust, std::string* why);
// The same for a file that has no ACL.
bool TrustedFile(const struct stat& st, const std::string& name, const NodeTrust& trust,
                 std::string* why);
// The same for the open file `fd`, whose status is `st`, with its own ACL.
bool TrustedOpenFile(int fd, const struct stat& st, const std::string& name, const NodeTrust& trust,
                     std::string* why);

class NodeDirectory {
 public:
  // Opens `path` (absolute, without symbolic links) and checks who owns
  // and may write it. Null, with `why`, when it cannot be served.
  static std::unique_ptr<NodeDirectory> Open(const std::string& path, const NodeTrust& trust,
                                             std::string* why);
  NodeDirectory(const NodeDirectory&) = delete;
  NodeDirectory& operator=(const NodeDirectory&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // The name of an entry for messages: the directory's path, "/", `name`.
  std::string Named(const std::string& name) const { return path_ + "/" + name; }

  // Whether the directory's name still leads to this directory (the same
  // device and inode, not through a symbolic link at the last step).
  bool NameLeadsHere() const;
  // Whether the directory is, as now, owned and writable as it must be.
  bool Trusted(const NodeTrust& trust, std::string* why) const;
  // Whether the entry found by FindName(`name`), when there is one, is
  // trusted (see TrustedFile; a plain file with its ACL, read from the file
  // opened).
  bool EntryTrusted(const std::string& name, const NodeTrust& trust, std::string* why) const;
  // The names of the entries, as they are.
  std::vector<std::string> Names() const;
  // The entry whose name equals `name` with the letters a to z folded: the
  // exact name when it is there, else the first in byte order; empty when
  // there is none.
  std::string FindName(const std::string& name) const;

 private:
  NodeDirectory(std::string path, platform::UniqueFd fd, const struct stat& st)
      : path_(std::move(path)), fd_(std::move(fd)), device_(st.st_dev), inode_(st.st_ino) {}

  std::string path_;
  platform::UniqueFd fd_;
  dev_t device_;
  ino_t inode_;
};

}  // namespace bridge

#endif  // BRIDGE_NODE_DIRECTORY_H_

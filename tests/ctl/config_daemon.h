#pragma once
// The daemon's configuration requests, played by the test on a public and an
// admin socket: option trees from text, the application info that names the
// installed sections, and scripted verdicts for changes. Of the trees a
// request asks for, it answers with what its path names, narrowed as the
// daemon narrows it, or with the daemon's refusal of an answer too large to
// send.

#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lexmap.pb.h"
#include "setopt_result.pb.h"
#include "standin_unix_server.h"

class config_daemon_t {
public:
    // Serves `dir`/public and `dir`/admin.
    explicit config_daemon_t(const std::string& dir);

    const std::string public_path;
    const std::string admin_path;

    // The trees that GET_LEXMAP answers with; set before the tool runs.
    ox::LexMap active, hardcoded, master;
    // The INI sections of the installed components, in the daemon's own entry.
    std::vector<std::string> installed;
    // Whether APPINFO_NOTIFICATION first comes without the daemon's entry.
    bool appinfo_without_daemon_first = false;
    // The answer to SET_LEXMAP.
    ox::SetOptionResult verdicts;
    // A GET_LEXMAP_RESPONSE above this many bytes goes as its tag with error
    // 7 and the daemon's text that gives both sizes.
    std::size_t frame_limit = std::numeric_limits<std::size_t>::max();

    // The patches received, in order.
    std::vector<ox::LexMap> patches() const;
    // The paths that GET_LEXMAP requests on either socket named, in order;
    // "" for a request without one.
    std::vector<std::string> asked_paths() const;
    // Whether SUBSCRIBE_TO_APPINFO arrived.
    bool subscribed() const;

private:
    void serve_public(int fd);
    void serve_admin(int fd);
    template <typename Reply, typename Request> Reply lexmap_reply(const Request& request) const;

    mutable std::mutex mutex_;
    std::vector<ox::LexMap> patches_;
    std::vector<std::string> asked_paths_;
    bool subscribed_ = false;
    std::unique_ptr<unix_server_t> public_, admin_;
};

// The tree of "Section.Key=value" lines ("Section.Key=" for an empty list,
// "Section.Key=a|b" for a list of two); nested keys make nested trees.
ox::LexMap lex_tree(const std::vector<std::string>& lines);

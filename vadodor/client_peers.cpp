/*
 * Keeps, per uid in users_, a connection count and a total of unread bytes. admit reads a socket's
 * credentials and refuses a user other than root who is at the cap. Each peer_t raises its user's
 * count when it is built, and when it is destroyed gives back the bytes it held and its place.
 * hold and release move bytes in step with the connection's queue. Logging and turns go to the
 * shared repeat log and turn queue, with a kind that names the server, the uid and the reason.
 */
#include "vadodor/client_peers.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

cf_client_peers_t::peer_t::peer_t(std::shared_ptr<cf_client_peers_t> peers, uid_t uid, pid_t pid)
    : peers_(std::move(peers)), uid_(uid), pid_(pid)
{
    ++peers_->users_[uid_].connections;
}

cf_client_peers_t::peer_t::~peer_t()
{
    // Releasing before leave matters: leave may erase the user's entry, and a later users_[uid_]
    // would bring it back with a wrapped-around count.
    release(held_);
    peers_->leave(uid_);
}

void cf_client_peers_t::peer_t::log_error(cf_log_t::level_t level, const std::string& line,
                                          const std::string& reason) const
{
    peers_->repeats_.log(level, peers_->kind(uid_, reason), line);
}

void cf_client_peers_t::peer_t::await_turn(cf_request_turns_t::turn_t turn) const
{
    peers_->turns_.await(uid_, std::move(turn));
}

bool cf_client_peers_t::peer_t::may_hold(std::size_t bytes) const
{
    const std::size_t unread = user_unread();
    // Written so that no sum can overflow. For example, with 60 MiB unread and 5 MiB asked, 60 <=
    // 64 - 5 = 59 fails, so the frame is refused. With nothing unread, any frame passes.
    return unread == 0 || (bytes <= unread_limit && unread <= unread_limit - bytes);
}

void cf_client_peers_t::peer_t::hold(std::size_t bytes)
{
    held_ += bytes;
    peers_->users_[uid_].unread += bytes;
}

void cf_client_peers_t::peer_t::release(std::size_t bytes)
{
    held_ -= bytes;
    peers_->users_[uid_].unread -= bytes;
}

std::size_t cf_client_peers_t::peer_t::user_unread() const
{
    return peers_->users_[uid_].unread;
}

std::unique_ptr<cf_client_peers_t::peer_t> cf_client_peers_t::admit(int socket)
{
    // Without credentials the peer counts as nobody, which only costs it trust.
    struct ucred credentials {static_cast<pid_t>(0), static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    socklen_t size = sizeof credentials;
    ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size);
    const uid_t uid = credentials.uid;
    const std::size_t connections = users_[uid].connections;
    // Root is never capped. Any other uid is refused once it already holds cap() connections, for
    // example a 65th one under a high descriptor limit.
    if (uid != 0 && connections >= cap()) {
        repeats_.log(cf_log_t::Warning, kind(uid, "too many connections"),
                     server_ + ": uid " + std::to_string(uid) + " holds " + std::to_string(connections)
                         + " connections, the most a user may: a new one is closed");
        return nullptr;
    }
    // Each peer holds a shared pointer to this registry, because its destructor reaches back into
    // users_.
    return std::make_unique<peer_t>(shared_from_this(), uid, credentials.pid);
}

std::size_t cf_client_peers_t::cap()
{
    constexpr std::size_t most = 64;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most;
    // A descriptor limit of 256 gives 32. A limit of 1024 gives 128, clamped to 64. A limit of 4
    // gives 0, raised to 1.
    return std::clamp<std::size_t>(limit.rlim_cur / 8, 1, most);
}

void cf_client_peers_t::leave(uid_t uid)
{
    auto user = users_.find(uid);
    // A uid's entry is erased when its last connection leaves.
    if (user != users_.end() && --user->second.connections == 0)
        users_.erase(user);
}

std::string cf_client_peers_t::kind(uid_t uid, const std::string& reason) const
{
    return server_ + ": uid " + std::to_string(uid) + ": " + reason;
}

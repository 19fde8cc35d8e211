#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ox::ssh {

// The host keys that one user has accepted, in OpenSSH's known-hosts file
// format (plain and hashed host names, patterns with "*", "?" and "!",
// "@revoked" lines), for the one host of a connection.
class known_hosts_t {
public:
    // `host` as the user named it; a port other than 22 makes the entry
    // name "[host]:port", as OpenSSH writes it.
    known_hosts_t(std::string path, const std::string& host, unsigned short port);

    const std::string& path() const { return path_; }
    const std::string& host_name() const { return name_; }

    // The host-key types of this client ("ssh-rsa", "ssh-dss") that the file
    // holds a key of for the host, revoked keys aside: the types to offer
    // first, so that the server proves the key the user accepted. A file
    // that does not exist holds nothing. Throws boost::system::system_error
    // when the file cannot be read.
    std::set<std::string> known_types() const;

    // Appends "<name> <algorithm> <base64 blob>", creating the directory
    // (0700) and the file (0600) as needed. Throws boost::system::system_error.
    void add(const std::string& algorithm, const std::string& blob) const;

    // The decision of the trust policy for the key the server presents: a
    // known key is trusted; the key of a host that is unknown, or known only
    // with keys of types this client does not verify (ed25519, ECDSA), is
    // trusted and kept for commit(); a key marked "@revoked" for the host,
    // another key of the same type, or of another type this client
    // verifies, is refused, and refusal() says why. Throws
    // boost::system::system_error when the file cannot be read.
    bool admit(const std::string& algorithm, const std::string& blob);
    // Adds the key that admit() kept, once the server has proved that it holds
    // it; returns the Warnings to show: the types already known for the host,
    // if any, and that the key was added, or why it could not be (a file that
    // cannot be written costs the memory of the key, not the connection).
    std::vector<std::string> commit();
    // Why admit() refused, naming the host and the presented key's fingerprint; "" when it did not.
    const std::string& refusal() const { return refusal_; }

    // "SHA256:" and the unpadded base64 of the blob's SHA-256, as OpenSSH shows it.
    static std::string fingerprint(const std::string& blob);

private:
    enum verdict_t { known, unknown, changed, revoked };
    struct entry_t {
        unsigned line = 0;
        bool marked_revoked = false;
        std::string type;
        // As the file writes it: base64.
        std::string key;
    };
    struct finding_t {
        verdict_t verdict = unknown;
        // Of the revoked or the other key.
        unsigned line = 0;
        // For an unknown host: the types of its keys that this client does not verify.
        std::set<std::string> other_types;
    };
    struct pending_t {
        std::string algorithm;
        std::string blob;
        std::set<std::string> other_types;
    };
    // The key lines that name the host, in the file's order.
    std::vector<entry_t> entries() const;
    finding_t find(const std::string& algorithm, const std::string& blob) const;
    bool names_host(const std::string& hosts) const;

    std::string path_;
    std::string name_;
    std::optional<pending_t> pending_;
    std::string refusal_;
};

} // namespace ox::ssh

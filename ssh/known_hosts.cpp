/*
 * Each query rereads the known-hosts file. entries() parses every line into a host field, a
 * marker, a type and a base64 key, and keeps only the lines whose host field names_host() matches
 * against the connection's name, through comma-separated wildcard patterns or a salted HMAC-SHA1
 * hash. find() classifies a presented key against those lines, and admit() turns the verdict into
 * acceptance or a refusal message. An unknown key is held in pending_ until commit() appends it
 * with add(), so nothing is written unless commit() follows admit().
 */
#include "ssh/known_hosts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "ssh/openssl_error.h"

namespace ox::ssh {
namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string base64(const std::string& bytes)
{
    // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, so 5
    // bytes need 4*((5+2)/3)+1 = 9; the resize then drops the NUL using the returned count.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// The bytes of a base64 text; nothing for a text that is not base64.
std::optional<std::string> unbase64(const std::string& text)
{
    // Only texts made of whole 4-character groups are decoded; an empty text yields nothing.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    const auto padding = static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '='));
    // For "YQ==" the decoder reports 3 bytes and two '=' are counted, leaving 1 byte; only the
    // last two characters are checked because padding is at most two.
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return bytes;
}

// OpenSSH's host patterns: "*" any run of characters, "?" any one.
bool wildcard_match(const char* pattern, const char* text)
{
    // Walks pattern and text together; on '*' it tries the rest of the pattern at every suffix of
    // the text, e.g. "*.org" against "a.b.org" succeeds once rest reaches ".org".
    for (; *pattern != '\0'; ++pattern, ++text) {
        if (*pattern == '*') {
            for (const char* rest = text;; ++rest) {
                if (wildcard_match(pattern + 1, rest))
                    return true;
                // The empty suffix is tried before giving up, so '*' can also match nothing.
                if (*rest == '\0')
                    return false;
            }
        }
        // '?' consumes exactly one character, so it fails at the end of the text.
        if (*text == '\0' || (*pattern != '?' && *pattern != *text))
            return false;
    }
    // The whole text must be consumed: "ab" does not match "abc".
    return *text == '\0';
}

// "|1|salt|hash": the hash is HMAC-SHA1 of the name keyed with the salt.
bool hashed_match(const std::string& entry, const std::string& name)
{
    std::vector<std::string> parts;
    boost::algorithm::split(parts, entry, [](char c) { return c == '|'; });
    // Splitting "|1|salt|hash" on '|' gives an empty first part, the "1" tag, the salt and the
    // hash; any other shape never matches.
    if (parts.size() != 4 || !parts[0].empty() || parts[1] != "1")
        return false;
    const std::optional<std::string> salt = unbase64(parts[2]);
    const std::optional<std::string> hash = unbase64(parts[3]);
    if (!salt || !hash)
        return false;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac, &length)
        == nullptr)
        throw openssl_error("HMAC");
    // The raw digest is compared with the decoded hash, not their base64 forms.
    return std::string(reinterpret_cast<const char*>(mac), length) == *hash;
}

// The host-key types this client verifies: a key of one of them in the
// file stands for the host as surely as a key of the type presented.
bool negotiable(const std::string& type)
{
    return type == "ssh-rsa" || type == "ssh-dss";
}

boost::system::system_error file_error(const std::string& what, const std::string& path)
{
    // errno is read when this is called, so it must be built right after the failing call or after
    // errno has been set.
    return boost::system::system_error(errno, boost::system::system_category(), what + " '" + path + "'");
}

} // namespace

// The name is lowercased, as names_host() lowercases each pattern, so matching ignores case; host
// "Example" on port 2222 becomes "[example]:2222".
known_hosts_t::known_hosts_t(std::string path, const std::string& host, unsigned short port)
    : path_(std::move(path)), name_(port == 22 ? lower(host) : "[" + lower(host) + "]:" + std::to_string(port))
{
}

bool known_hosts_t::names_host(const std::string& hosts) const
{
    // A hashed field is matched whole as one entry, never split into patterns.
    if (hosts.rfind("|1|", 0) == 0)
        return hashed_match(hosts, name_);
    std::vector<std::string> patterns;
    boost::algorithm::split(patterns, hosts, [](char c) { return c == ','; });
    bool named = false;
    // Any matching negated pattern rules the host out at once, whatever its position; otherwise
    // one positive match is enough, and a field with no match names nothing.
    for (const std::string& pattern : patterns) {
        const bool negated = !pattern.empty() && pattern[0] == '!';
        if (!wildcard_match(lower(pattern.substr(negated ? 1 : 0)).c_str(), name_.c_str()))
            continue;
        if (negated)
            return false;
        named = true;
    }
    return named;
}

std::vector<known_hosts_t::entry_t> known_hosts_t::entries() const
{
    std::ifstream in(path_);
    // Relies on the errno left by the failed open: ENOENT means no file and yields no entries; any
    // other cause is thrown.
    if (!in) {
        if (errno == ENOENT)
            return {};
        throw file_error("Cannot open file", path_);
    }
    std::vector<entry_t> entries;
    std::string line;
    // Numbers count every line from 1, comments and blank lines included, so they match the file's
    // own line numbers in messages.
    for (unsigned number = 1; std::getline(in, line); ++number) {
        std::istringstream fields(line);
        std::string hosts;
        fields >> hosts;
        // Blank lines, comments and certificate-authority lines are skipped; otherwise the first
        // field is the host list unless it is a marker.
        if (hosts.empty() || hosts[0] == '#' || hosts == "@cert-authority")
            continue;
        entry_t entry;
        entry.line = number;
        entry.marked_revoked = hosts == "@revoked";
        // After "@revoked" the host list is the second field.
        if (entry.marked_revoked)
            fields >> hosts;
        // Missing fields leave type or key empty; anything after the key, such as a comment, is
        // ignored.
        fields >> entry.type >> entry.key;
        if (names_host(hosts))
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::set<std::string> known_hosts_t::known_types() const
{
    std::set<std::string> types;
    // Only keys that are not revoked and are of the verified types count.
    for (const entry_t& entry : entries())
        if (!entry.marked_revoked && negotiable(entry.type))
            types.insert(entry.type);
    return types;
}

known_hosts_t::finding_t known_hosts_t::find(const std::string& algorithm, const std::string& blob) const
{
    // Keys are compared in the file's base64 form, so the blob is encoded once instead of decoding
    // every line.
    const std::string key = base64(blob);
    std::set<std::string> other_types;
    bool found = false;
    unsigned other = 0;
    for (const entry_t& entry : entries()) {
        const bool same = entry.type == algorithm && entry.key == key;
        // A revoked match wins at once, even if another line lists the same key without the
        // marker.
        if (entry.marked_revoked && same)
            return {revoked, entry.line, {}};
        if (entry.marked_revoked)
            continue;
        // A different key is a conflict when it has the presented type or another verified type;
        // keys of unverified types only join other_types. Only the first conflicting line is
        // remembered.
        if (same)
            found = true;
        else if (entry.type != algorithm && !negotiable(entry.type))
            other_types.insert(entry.type);
        else if (other == 0)
            other = entry.line;
    }
    // An exact match outranks any conflict, so a host listed with both its current and an old key
    // is known.
    if (found)
        return {known, 0, {}};
    // With no conflict the host is unknown and line stays 0; other_types then feeds the warning in
    // commit().
    return {other != 0 ? changed : unknown, other, std::move(other_types)};
}

void known_hosts_t::add(const std::string& algorithm, const std::string& blob) const
{
    // Only the immediate parent directory is created, none for a path without a slash or with only
    // a leading one; an existing directory is accepted.
    const std::string::size_type slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0 && ::mkdir(path_.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
        throw file_error("Cannot create directory", path_.substr(0, slash));
    // The user's own file may be a symbolic link to where they keep it.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw file_error("Cannot open file", path_);
    // The host is written by plain name, never hashed.
    const std::string line = name_ + " " + algorithm + " " + base64(blob) + "\n";
    const ssize_t written = ::write(fd, line.data(), line.size());
    // errno is saved before close() can overwrite it.
    const int saved = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) {
        // A short write sets no errno, so EIO is reported for it.
        errno = written < 0 ? saved : EIO;
        throw file_error("Cannot write file", path_);
    }
}

bool known_hosts_t::admit(const std::string& algorithm, const std::string& blob)
{
    finding_t finding = find(algorithm, blob);
    // Only an unknown key is kept; a known key needs no storing and a refused one is not
    // remembered.
    if (finding.verdict == unknown)
        pending_ = pending_t{algorithm, blob, std::move(finding.other_types)};
    const std::string presented = "Host key verification failed: the " + algorithm + " key of '" + name_ + "' ";
    const std::string line = "'" + path_ + "' line " + std::to_string(finding.line);
    switch (finding.verdict) {
    case known:
    case unknown: return true;
    case changed:
        refusal_ = presented + "is " + fingerprint(blob) + ", which does not match " + line;
        return false;
    case revoked:
        refusal_ = presented + fingerprint(blob) + " is marked as revoked in " + line;
        return false;
    }
    return false;
}

std::vector<std::string> known_hosts_t::commit()
{
    if (!pending_)
        return {};
    // pending_ is cleared before writing, so a failed add still drops the key and a repeated
    // commit() returns nothing.
    const pending_t pending = std::move(*pending_);
    pending_.reset();
    std::vector<std::string> warnings;
    if (!pending.other_types.empty())
        warnings.push_back("The host '" + name_ + "' is known in '" + path_ + "' only with keys of other types ("
                           + boost::algorithm::join(pending.other_types, ", ") + "); its " + pending.algorithm
                           + " key is new");
    const std::string key = "(" + pending.algorithm + " " + fingerprint(pending.blob) + ")";
    try {
        add(pending.algorithm, pending.blob);
        warnings.push_back("Permanently added '" + name_ + "' " + key + " to the known hosts in '" + path_ + "'");
    } catch (const boost::system::system_error& failure) {
        // The key is still trusted for this connection, as on first use.
        warnings.push_back("Cannot remember the host key of '" + name_ + "' " + key + ": " + failure.what());
    }
    return warnings;
}

std::string known_hosts_t::fingerprint(const std::string& blob)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw openssl_error("EVP_Digest");
    std::string text = base64(std::string(reinterpret_cast<const char*>(digest), length));
    // Trailing '=' padding is dropped: a 32-byte digest encodes to 44 characters ending in one
    // '=', leaving 43.
    text.erase(text.find_last_not_of('=') + 1);
    return "SHA256:" + text;
}

} // namespace ox::ssh

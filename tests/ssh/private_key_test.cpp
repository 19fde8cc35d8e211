// Private keys as ssh-keygen writes them: what the loader takes, what it
// refuses and how; and the two signing keys' blobs and signatures checked by
// the host-key verifiers.
#include <gtest/gtest.h>

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "ctl/temp_dir.h"
#include "loopback.h"
#include "ssh/error.h"
#include "ssh/hostkey_trust_unchecked.h"
#include "ssh/load_private_key.h"
#include "ssh/wire_reader.h"
#include "sshd_peer.h"

namespace ox::ssh {
namespace {

using test::run_until;

bool have_ssh_keygen()
{
    // std::system returns a wait status, where a shell exit of 127 (command not found) shows as
    // 127 * 256. Any other result means ssh-keygen exists, even if "-?" itself fails.
    return std::system("ssh-keygen -? >/dev/null 2>&1") != 127 * 256;
}

// What loading `path` throws: its code and its text.
std::pair<boost::system::error_code, std::string> load_failure(const std::string& path)
{
    boost::asio::io_context loop;
    try {
        load_private_key(loop, path);
    } catch (const boost::system::system_error& e) {
        return {e.code(), e.what()};
    }
    // Reached when loading succeeds, giving an empty code and text that fail the caller's
    // expectations.
    return {};
}

TEST(SshPrivateKey, RefusesWhatItCannotUseWithItsOwnError)
{
    if (!have_ssh_keygen())
        GTEST_SKIP() << "no ssh-keygen";
    const oc_temp_dir_t files;
    // A PEM RSA key with a pass phrase, an ECDSA key, and an RSA key in RFC4716 format rather than
    // PEM.
    const std::string encrypted = test::make_key(files.path(), "enc", "rsa", "PEM", "secret phrase");
    const std::string ec = test::make_key(files.path(), "ec", "ecdsa");
    const std::string openssh = test::make_key(files.path(), "new", "rsa", "RFC4716");
    const std::string missing = files.path() + "/missing";

    auto [code, text] = load_failure(encrypted);
    EXPECT_EQ(code, error_t::encrypted_private_key);
    EXPECT_EQ(text, "Encrypted private key is not supported");

    std::tie(code, text) = load_failure(ec);
    EXPECT_EQ(code, error_t::unsupported_private_key_type);
    EXPECT_EQ(text, "Non-supported private key type");

    std::tie(code, text) = load_failure(openssh);
    // For the RFC4716 key the code comes from the SSL category, and the text starts with the path.
    // rfind(..., 0) == 0 is a prefix test.
    EXPECT_EQ(code.category(), boost::asio::error::get_ssl_category());
    EXPECT_EQ(text.rfind("Cannot load private key '" + openssh + "': ", 0), 0u) << text;

    std::tie(code, text) = load_failure(missing);
    // A missing file gives the errno code, and text that starts with the path.
    EXPECT_EQ(code, boost::system::errc::no_such_file_or_directory);
    EXPECT_EQ(text.rfind("Cannot open file '" + missing + "': ", 0), 0u) << text;
}

// Checks `key`'s signature of `data` (the key signs on `loop`) as a server's
// host key would be checked.
bool verifies(boost::asio::io_context& loop, signature_capable_hostkey_t& key, const std::string& data,
              std::string* inner = nullptr)
{
    // The optional shows whether the callback has run. It is still empty right after sign(), so
    // delivery has to happen on the loop.
    std::optional<std::string> signature;
    key.sign(data, [&](const exception_t*, std::string blob) { signature = std::move(blob); });
    EXPECT_FALSE(signature) << "delivered from inside sign";
    run_until(loop, [&] { return signature.has_value(); });
    if (inner) {
        // A signature blob is the algorithm name then the raw signature, each a string; the first
        // read skips the name.
        boost::asio::const_buffer in(signature->data(), signature->size());
        read_string(in);
        *inner = read_string(in);
    }
    std::unique_ptr<hostkey_signature_verifier_t> verifier;
    // The verifier is chosen by the key's name, each with the unchecked_t trust object on the same
    // loop.
    if (key.name() == "ssh-rsa")
        verifier = std::make_unique<hostkey_signature_verifier::ssh_rsa_t>(
            std::make_unique<hostkey_signature_verifier::trust::unchecked_t>(loop));
    else
        verifier = std::make_unique<hostkey_signature_verifier::ssh_dss_t>(
            std::make_unique<hostkey_signature_verifier::trust::unchecked_t>(loop));
    std::optional<bool> verified;
    verifier->verify(key.public_key_blob(), data, *signature, [&](const exception_t*, bool ok) { verified = ok; });
    run_until(loop, [&] { return verified.has_value(); });
    return *verified;
}

TEST(SshPrivateKey, RsaAndDsaKeysSignWhatTheVerifiersAccept)
{
    if (!have_ssh_keygen())
        GTEST_SKIP() << "no ssh-keygen";
    const oc_temp_dir_t files;
    boost::asio::io_context loop;
    const auto rsa = load_private_key(loop, test::make_key(files.path(), "rsa", "rsa"));
    const auto dsa = load_private_key(loop, test::make_key(files.path(), "dsa", "dsa"));
    EXPECT_EQ(rsa->name(), "ssh-rsa");
    EXPECT_EQ(dsa->name(), "ssh-dss");

    // The blob is the name, then e and n as mpints. e = 65537 = 0x010001 is encoded as length 3
    // followed by 01 00 01.
    boost::asio::const_buffer blob(rsa->public_key_blob().data(), rsa->public_key_blob().size());
    EXPECT_EQ(read_string(blob), "ssh-rsa");
    EXPECT_EQ(read_mpint(blob).to_mpint(), std::string("\0\0\0\3\1\0\1", 7)) << "e comes before n";

    EXPECT_TRUE(verifies(loop, *rsa, "exchange hash"));
    // A DSA signature whose r or s is short still fills 40 bytes, and verifies.
    bool short_seen = false;
    // A DSA signature is r and s, 20 bytes each; a zero in byte 0 or 20 marks a short value padded
    // out. Each value's top byte is zero about once in 256, so 3000 tries almost surely find one.
    for (int i = 0; i < 3000 && !short_seen; ++i) {
        std::string inner;
        ASSERT_TRUE(verifies(loop, *dsa, "hash " + std::to_string(i), &inner));
        ASSERT_EQ(inner.size(), 40u);
        short_seen = inner[0] == '\0' || inner[20] == '\0';
    }
    EXPECT_TRUE(short_seen);
}

} // namespace
} // namespace ox::ssh

// The algorithm factory, the ciphers against the openssl command line tool,
// HMAC-SHA1 against the vectors of RFC 2202, and the "none" objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <unistd.h>

#include "common/hex_encode.h"
#include "loopback.h"
#include "ssh/aes_ctr.h"
#include "ssh/algo_factory_client.h"
#include "ssh/cipher_none.h"
#include "ssh/common_algorithms.h"
#include "ssh/compressor_none.h"
#include "ssh/hmac_sha1.h"
#include "ssh/mac_none.h"
#include "tests/support/temp_dir.h"

namespace ox::ssh::transport {
namespace {

using test::bytes;
using names_t = std::vector<std::string>;

// add_common_algorithms registers ciphers, MACs and the none compressor, but no key exchange or
// host key algorithm.
std::unique_ptr<algo_factory_client_t> client_factory()
{
    auto factory = std::make_unique<algo_factory_client_t>();
    add_common_algorithms(*factory);
    return factory;
}

TEST(SshAlgoFactory, OffersInRegistrationOrder)
{
    const auto factory = client_factory();
    // The lists come back in the order the names were registered.
    EXPECT_EQ(factory->encryption_algorithms(), (names_t{"aes128-ctr", "aes192-ctr", "aes256-ctr", "3des-cbc"}));
    EXPECT_EQ(factory->mac_algorithms(), (names_t{"hmac-sha1", "hmac-sha1-96"}));
    EXPECT_EQ(factory->compression_algorithms(), (names_t{"none"}));
    EXPECT_TRUE(factory->kex_algorithms().empty());

    cipher::add_aes_ctr(*factory, cipher::aes128);
    EXPECT_EQ(factory->encryption_algorithms(), (names_t{"aes192-ctr", "aes256-ctr", "3des-cbc", "aes128-ctr"}))
        << "registering a name again moves it to the end and keeps one entry";
    // 16 is neither of the registered sizes, 20 for hmac-sha1 and 12 for hmac-sha1-96, so the cast
    // is needed to pass it.
    mac::add_hmac_sha1(*factory, static_cast<mac::hmac_sha1_t::digest_size_t>(16));
    EXPECT_EQ(factory->mac_algorithms().size(), 2u) << "an unknown MAC size registers nothing";
}

TEST(SshAlgoFactory, UnknownNamesGiveEmptyCreatorsOrBadFunctionCall)
{
    auto factory = client_factory();
    // An unregistered name gives an empty std::function, which converts to false. "none" is
    // registered as a compressor only.
    EXPECT_FALSE(factory->mac_creator("none"));
    EXPECT_FALSE(factory->in_cipher_creator("none"));
    EXPECT_FALSE(factory->out_cipher_creator("aes128-cbc"));
    EXPECT_TRUE(factory->mac_creator("hmac-sha1-96"));
    // The create_ helpers call the stored creator as it is, so an unregistered name throws
    // std::bad_function_call. No key exchange is registered here at all.
    EXPECT_THROW(factory->create_in_compressor("zlib"), std::bad_function_call);
    EXPECT_THROW(factory->create_kex_algo("diffie-hellman-group1-sha1", "ssh-rsa"), std::bad_function_call);
    EXPECT_NE(factory->create_out_compressor("none"), nullptr);
}

TEST(SshAlgoFactory, KexAndHostkeyTablesPairAnyRegisteredNames)
{
    auto factory = client_factory();
    // Counts calls of the host key creators, which are captured by reference. They return no
    // verifier, and the key exchange creators below ignore it.
    int verifiers = 0;
    for (const char* name : {"ssh-rsa", "ssh-dss"})
        factory->add_hostkey_algo(name, [&]() -> std::unique_ptr<hostkey_signature_verifier_t> {
            ++verifiers;
            return nullptr;
        });
    for (const char* name : {"diffie-hellman-group1-sha1", "diffie-hellman-group14-sha1"})
        factory->add_kex_algo(name, [](std::unique_ptr<hostkey_signature_verifier_t>) { return nullptr; });
    EXPECT_EQ(factory->kex_algorithms(), (names_t{"diffie-hellman-group1-sha1", "diffie-hellman-group14-sha1"}));
    EXPECT_EQ(factory->hostkey_algorithms(), (names_t{"ssh-rsa", "ssh-dss"}));
    // is_supported holds only when both the key exchange name and the host key name are
    // registered; each false case lacks one of them.
    EXPECT_TRUE(factory->is_supported("diffie-hellman-group14-sha1", "ssh-dss"));
    EXPECT_FALSE(factory->is_supported("diffie-hellman-group14-sha1", "x509v3-ssh-rsa"));
    EXPECT_FALSE(factory->is_supported("curve25519-sha256", "ssh-rsa"));
    // Building one key exchange runs a host key creator once in all, as the count of 1 shows.
    factory->create_kex_algo("diffie-hellman-group14-sha1", "ssh-dss");
    EXPECT_EQ(verifiers, 1);
}

TEST(SshAlgoFactory, CreatorsAskTheProvidersForTheRegisteredSizes)
{
    struct expected_t {
        const char* name;
        unsigned key;
        unsigned iv;
        unsigned block;
    };
    const auto factory = client_factory();
    for (const expected_t& e : {expected_t{"aes128-ctr", 16, 16, 16}, expected_t{"aes192-ctr", 24, 16, 16},
                                expected_t{"aes256-ctr", 32, 16, 16}, expected_t{"3des-cbc", 24, 8, 8}}) {
        std::vector<unsigned> asked;
        // The same provider serves both arguments, so asked records the order of requests: the IV
        // size first, then the key size, for example 16 then 32 for aes256-ctr.
        const key_provider_t provider = [&](unsigned n) {
            asked.push_back(n);
            return std::string(n, 'k');
        };
        const auto in = factory->in_cipher_creator(e.name)(provider, provider);
        EXPECT_EQ(asked, (std::vector<unsigned>{e.iv, e.key})) << e.name;
        EXPECT_EQ(in->block_size(), e.block) << e.name;
        EXPECT_EQ(factory->out_cipher_creator(e.name)(provider, provider)->block_size(), e.block);
    }
    std::vector<unsigned> asked;
    const auto mac = factory->mac_creator("hmac-sha1-96")([&](unsigned n) {
        asked.push_back(n);
        return std::string(n, 'k');
    });
    // The MAC asks for a 20-byte key and truncates its output to 12 bytes.
    EXPECT_EQ(asked, (std::vector<unsigned>{20}));
    EXPECT_EQ(mac->mac_length(), 12u);
}

// The same bytes through `openssl enc`, a real process.
std::string openssl_enc(const std::string& cipher, const std::string& key, const std::string& iv,
                        const std::string& data)
{
    const temp_dir_t dir("ssh-enc-");
    const std::string path = (dir / "input").string();
    std::ofstream(path, std::ios::binary) << data;
    // -K and -iv take a raw hex key and IV instead of deriving them from a passphrase. -nopad
    // keeps the output length equal to the 96-byte input, as the ciphers here do.
    const std::string command = "openssl enc -" + cipher + " -nopad -K " + hex_encode(key) + " -iv "
                                + hex_encode(iv) + " -in " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    // EXPECT rather than ASSERT, because ASSERT only works in a function returning void.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

TEST(SshCiphers, MatchOpensslEncAndContinueTheStreamAcrossCalls)
{
    const auto factory = client_factory();
    std::string data;
    for (int i = 0; i < 96; ++i)
        data += static_cast<char>(i * 7);
    const std::pair<const char*, const char*> names[] = {
        {"aes128-ctr", "aes-128-ctr"}, {"aes192-ctr", "aes-192-ctr"}, {"aes256-ctr", "aes-256-ctr"},
        {"3des-cbc", "des-ede3-cbc"}};
    for (const auto& [name, openssl_name] : names) {
        std::string key, iv;
        // The assignments record the key and IV handed to the cipher, so openssl gets the same
        // ones. The in creator asks again and gets the same fill.
        const key_provider_t key_source = [&](unsigned n) { return key = std::string(n, '\x11') + ""; };
        const key_provider_t iv_source = [&](unsigned n) { return iv = std::string(n, '\x5a'); };
        const auto out = factory->out_cipher_creator(name)(key_source, iv_source);
        std::string encrypted = data;
        auto* bytes = reinterpret_cast<unsigned char*>(encrypted.data());
        // Two calls of 32 and 64 bytes must match one openssl run over all 96 bytes, so the
        // counter or the CBC chain has to carry over between calls.
        out->encrypt(bytes, 32);
        out->encrypt(bytes + 32, 64);
        EXPECT_EQ(hex_encode(encrypted), hex_encode(openssl_enc(openssl_name, key, iv, data))) << name;

        // A fresh in cipher starts the stream anew. Decrypting in 48-byte halves, a different
        // split from encryption, still restores the data.
        const auto in = factory->in_cipher_creator(name)(key_source, iv_source);
        in->decrypt(bytes, 48);
        in->decrypt(bytes + 48, 48);
        EXPECT_EQ(encrypted, data) << name;
    }
}

TEST(SshCiphers, LeaveAShortTailAlone)
{
    const key_provider_t source = [](unsigned n) { return std::string(n, '\x01'); };
    const auto out = client_factory()->out_cipher_creator("3des-cbc")(source, source);
    std::string data(12, 'x');
    out->encrypt(reinterpret_cast<unsigned char*>(data.data()), data.size());
    // With 12 bytes and an 8-byte block, the first 8 bytes are encrypted and the last 4 stay as
    // written.
    EXPECT_EQ(data.substr(8), "xxxx");
    EXPECT_NE(data.substr(0, 8), "xxxxxxxx");
}

std::string mac_of(mac_t& mac, std::uint32_t sequence, const std::string& data)
{
    // compute returns raw bytes, which are hex-encoded here for readable comparisons.
    return hex_encode(mac.compute(sequence, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

// The sequence number goes first, as the first four bytes of each RFC 2202
// message.
TEST(SshHmacSha1, MatchesRfc2202)
{
    mac::hmac_sha1_t case1(20, std::string(20, '\x0b'));
    EXPECT_EQ(mac_of(case1, 0x48692054 /* "Hi T" */, "here"), "B617318655057264E28BC0B6FB378C8EF146BE00");
    mac::hmac_sha1_t case2(20, "Jefe");
    EXPECT_EQ(mac_of(case2, 0x77686174 /* "what" */, " do ya want for nothing?"),
              "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
    mac::hmac_sha1_t case3(20, std::string(20, '\xaa'));
    EXPECT_EQ(mac_of(case3, 0xdddddddd, std::string(46, '\xdd')), "125D7342B9AC11CD91A39AF48AA17B4F63F175D3");
    mac::hmac_sha1_t case3_96(12, std::string(20, '\xaa'));
    // A 12-byte MAC is the first 12 bytes of the full digest, which are the first 24 hex digits of
    // case 3.
    EXPECT_EQ(mac_of(case3_96, 0xdddddddd, std::string(46, '\xdd')), "125D7342B9AC11CD91A39AF4");
    EXPECT_EQ(case3_96.mac_length(), 12u);
    EXPECT_EQ(mac_of(case3, 0xdddddddd, std::string(46, '\xdd')), mac_of(case3, 0xdddddddd, std::string(46, '\xdd')))
        << "one object computes every packet afresh";
}

TEST(SshHmacSha1, HighestSequenceNumberIsFedAsFourFfBytes)
{
    const std::string key(20, 'k');
    mac::hmac_sha1_t mac(20, key);
    // 0xffffffff must reach the MAC as four 0xff bytes ahead of the data. EVP_Q_mac computes
    // HMAC-SHA1 of exactly those bytes to compare against.
    const std::string message = bytes({0xff, 0xff, 0xff, 0xff}) + "data";
    unsigned char expected[20];
    std::size_t length = 0;
    ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
                        reinterpret_cast<const unsigned char*>(message.data()), message.size(), expected,
                        sizeof expected, &length),
              nullptr);
    EXPECT_EQ(mac_of(mac, 0xffffffff, "data"), hex_encode(std::string(reinterpret_cast<char*>(expected), length)));
}

TEST(SshNoneAlgorithms, ChangeNothing)
{
    mac::none_t mac;
    EXPECT_EQ(mac.mac_length(), 0u);
    EXPECT_EQ(mac_of(mac, 5, "abc"), "");
    EXPECT_EQ(cipher::in::none_t().block_size(), 1);
    EXPECT_EQ(cipher::out::none_t().block_size(), 1);
    const std::string data = bytes({0, 1, 0xff});
    // The none compressors return their input unchanged, zero and 0xff bytes included.
    EXPECT_EQ(compressor::in::none_t().decompress(data), data);
    EXPECT_EQ(compressor::out::none_t().compress(data), data);
}

} // namespace
} // namespace ox::ssh::transport

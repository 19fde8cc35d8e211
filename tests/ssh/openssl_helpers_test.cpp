// Big numbers, the SHA-1 digest, the one-time set-up and the two signing
// operations, checked against OpenSSL's own verification.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "loopback.h"
#include "ssh/bignum.h"
#include "ssh/digest.h"
#include "ssh/init_openssl.h"
#include "ssh/sign.h"
#include "ssh/trace.h"

namespace ox::ssh::util {
namespace {

using test::bytes;

// An mpint is a 4-byte big-endian length followed by the minimal two's complement bytes; zero has
// length 0.
TEST(SshBignum, MpintOfZeroAndOfATopBitNumber)
{
    bignum_t n;
    EXPECT_EQ(n.to_mpint(), bytes({0, 0, 0, 0}));
    n.set_word(0x80);
    // 0x80 has its top bit set, so a zero byte is prefixed to keep the value positive, giving
    // length 2.
    EXPECT_EQ(n.to_mpint(), bytes({0, 0, 0, 2, 0, 0x80}));
    const unsigned char big[] = {0x00, 0x01, 0x02};
    n.from_bytes(big, sizeof big);
    // The input 00 01 02 becomes the value 0x0102. Its top bit is clear, so no pad byte is needed.
    EXPECT_EQ(n.to_mpint(), bytes({0, 0, 0, 2, 1, 2})) << "leading zero bytes are not kept";
}

TEST(SshBignum, RandomizeGivesAnOddNumberWithItsTopBitSet)
{
    // For 2 bits, the only odd number with the top bit set is 3, so that case checks the value
    // completely.
    for (int bits : {2, 64, 128, 256}) {
        bignum_t n;
        n.randomize(bits);
        EXPECT_EQ(BN_num_bits(n.get()), bits);
        EXPECT_TRUE(BN_is_odd(n.get()));
    }
}

TEST(SshBignum, ModExpAndCopiesAreIndependent)
{
    bignum_t base, exponent, modulus, result;
    base.set_word(4);
    exponent.set_word(13);
    modulus.set_word(497);
    // 4^13 = 67108864, and 67108864 mod 497 = 445.
    bignum_t::mod_exp(result, base, exponent, modulus);
    EXPECT_EQ(BN_get_word(result.get()), 445u);
    bignum_t copy(result);
    // Changing the copy must leave result at 445, so the copy owns its own number.
    copy.set_word(1);
    EXPECT_EQ(BN_get_word(result.get()), 445u);
}

TEST(SshDigest, FeedsStringsAndMpintsInTheirSshForm)
{
    digest_t empty_string;
    empty_string.update_string("");
    // An empty string is still fed as its 4-byte zero length.
    EXPECT_EQ(empty_string.finish(), digest_t::digest("\0\0\0\0", 4));

    digest_t mixed;
    mixed.update_string("ab");
    bignum_t n;
    n.set_word(0x80);
    mixed.update_mpint(n);
    // "ab" is fed as length 2 plus its bytes, then 0x80 as the padded mpint from the test above.
    const std::string expected = bytes({0, 0, 0, 2, 'a', 'b', 0, 0, 0, 2, 0, 0x80});
    EXPECT_EQ(mixed.finish(), digest_t::digest(expected.data(), expected.size()));

    // FIPS 180 "abc".
    EXPECT_EQ(digest_t::digest("abc", 3), bytes({0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                                 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d}));
}

TEST(SshInitOpenssl, TracesOnlyTheFirstCall)
{
    std::vector<std::string> lines;
    set_debug_handler([&](const std::string& line) { lines.push_back(line); });
    set_debug_level(trace_common, 2);
    init_openssl();
    init_openssl();
    set_debug_handler(nullptr);
    set_debug_levels(0);
    // Another test of this process may have made the first call already.
    EXPECT_LE(lines.size(), 1u);
    if (!lines.empty()) {
        EXPECT_EQ(lines[0], "OpenSSL initialized");
    }
}

// For DSA, parameters are generated first with a 160-bit q, then a key is generated from those
// parameters.
EVP_PKEY* generate(const char* type, unsigned bits)
{
    if (std::string(type) == "RSA")
        return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{bits});
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> params_context(
        EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* params = nullptr;
    EVP_PKEY_paramgen_init(params_context.get());
    EVP_PKEY_CTX_set_dsa_paramgen_bits(params_context.get(), static_cast<int>(bits));
    EVP_PKEY_CTX_set_dsa_paramgen_q_bits(params_context.get(), 160);
    EVP_PKEY_paramgen(params_context.get(), &params);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> key_context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_free(params);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(key_context.get());
    EVP_PKEY_keygen(key_context.get(), &key);
    return key;
}

bool verifies(EVP_PKEY* key, const std::string& data, const std::vector<unsigned char>& signature)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Verifies over a SHA-1 digest of data with the given public key.
    EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, key);
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size())
           == 1;
}

TEST(SshSign, RsaSignatureVerifiesWithThePublicKeyRebuiltFromEAndN)
{
    const scoped_rsa_t pair(generate("RSA", 1024));
    ASSERT_TRUE(pair);
    const std::string signature = rsa_sign(pair, "exchange hash");
    // A 1024-bit modulus gives 1024 / 8 = 128 bytes.
    EXPECT_EQ(signature.size(), 128u) << "as long as the modulus";
    // The public key is rebuilt from e and n alone, so success shows the signature needs nothing
    // else.
    const scoped_rsa_t public_key = scoped_rsa_t::from_public(pair.parameter("e"), pair.parameter("n"));
    const std::vector<unsigned char> raw(signature.begin(), signature.end());
    EXPECT_TRUE(verifies(public_key.get(), "exchange hash", raw));
    EXPECT_FALSE(verifies(public_key.get(), "other data", raw));
}

TEST(SshSign, DsaSignatureVerifiesWithThePublicKeyRebuiltFromItsNumbers)
{
    const scoped_dsa_t pair(generate("DSA", 1024));
    ASSERT_TRUE(pair);
    const scoped_dsa_sig_t signature = dsa_sign(pair, "exchange hash");
    ASSERT_TRUE(signature);
    // A 160-bit q keeps r and s at most 20 bytes each.
    EXPECT_LE(BN_num_bytes(signature.r()), 20);
    EXPECT_LE(BN_num_bytes(signature.s()), 20);
    unsigned char* der = nullptr;
    // OpenSSL's verification takes DSA signatures in DER form, so r and s are encoded with
    // i2d_DSA_SIG first.
    const int length = i2d_DSA_SIG(signature.get(), &der);
    const std::vector<unsigned char> raw(der, der + length);
    OPENSSL_free(der);
    const scoped_dsa_t public_key = scoped_dsa_t::from_public(pair.parameter("p"), pair.parameter("q"),
                                                              pair.parameter("g"), pair.parameter("pub"));
    EXPECT_TRUE(verifies(public_key.get(), "exchange hash", raw));
    EXPECT_FALSE(verifies(public_key.get(), "other data", raw));
}

TEST(SshScoped, FreesOnceThroughTheDeleterAndMovesOwnership)
{
    int freed = 0;
    int object = 0;
    {
        // The deleter counts its calls; after two moves it must run exactly once.
        scoped_t<int> first(&object, [&](int*) { ++freed; });
        scoped_t<int> second(std::move(first));
        // A moved-from scoped_t is empty, so it frees nothing at the end of the scope.
        EXPECT_FALSE(first);
        scoped_t<int> third;
        third = std::move(second);
        EXPECT_EQ(third.get(), &object);
    }
    EXPECT_EQ(freed, 1);
}

} // namespace
} // namespace ox::ssh::util

/*
 * Turns a cf::Store record into the encrypted file content and back, and reads and writes that
 * content on disk. Sealing serializes the record, puts its length in front, pads to whole blocks
 * and encrypts; opening decrypts, checks the sizes and parses only the length's worth of bytes.
 * Reading turns a missing file into a standalone record, and writing replaces the file through
 * cf_replace_file.
 */
#include "vadodor/hq_store_file.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <openssl/evp.h>

#include "cf_store.pb.h"
#include "common/error.h"
#include "common/regular_file.h"
#include "common/replace_file.h"

namespace {

// The AES block size; both the padded plaintext and the file content are whole multiples of it.
constexpr std::size_t block_size = 16;
// Bytes of the length prefix that comes before the serialized record.
constexpr std::size_t length_size = 4;

boost::filesystem::filesystem_error file_error(const char* what, const std::string& path,
                                               const boost::system::error_code& code)
{
    return boost::filesystem::filesystem_error(what, boost::filesystem::path(path), code);
}

// Every corruption error carries EC_DATA_CORRUPTED, and the failing check's name is the error's
// what.
boost::filesystem::filesystem_error corrupted(const char* what, const std::string& path)
{
    return file_error(what, path, cf_make_error_code(ox::EC_DATA_CORRUPTED));
}

// Runs every 16-byte block of `bytes` through AES-128 on its own.
std::string transform(const std::string& bytes, const cf_hq_store_key_t& key, bool encrypt)
{
    // The context is freed on every exit, including the throws below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
    // ECB mode takes no initialisation vector, hence the null IV.
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("EVP_CipherInit_ex failed");
    // Padding is off because the input is already whole blocks, so one update writes all of it and
    // no final call is needed; with padding on, decryption would hold back the last block and the
    // size check below would fail.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::string out(bytes.size(), '\0');
    int written = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))
            != 1
        || static_cast<std::size_t>(written) != bytes.size())
        throw std::runtime_error("EVP_CipherUpdate failed");
    return out;
}

} // namespace

// Longer text is cut to 16 bytes and shorter text is followed by zero bytes, so "abc" gives its 3
// bytes and then 13 zeros.
cf_hq_store_key_t cf_hq_store_key(const std::string& text)
{
    cf_hq_store_key_t key{};
    std::copy_n(text.begin(), std::min(text.size(), key.size()), key.begin());
    return key;
}

std::string cf_hq_store_seal(const cf::Store& record, const cf_hq_store_key_t& key)
{
    const std::string body = record.SerializeAsString();
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string plain;
    // Little-endian: a body of 300 bytes gives the prefix bytes 0x2c, 0x01, 0, 0.
    for (std::size_t i = 0; i < length_size; ++i)
        plain.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    plain += body;
    // Rounds up to the next multiple of 16: a 20-byte body makes 24 plain bytes, which become 32.
    plain.resize((plain.size() + block_size - 1) / block_size * block_size, '\0');
    return transform(plain, key, true);
}

cf::Store cf_hq_store_open(const std::string& content, const cf_hq_store_key_t& key, const std::string& path)
{
    // Content of 0 bytes or 33 bytes fails here, before any decryption.
    if (content.size() < block_size || content.size() % block_size != 0)
        throw corrupted("CheckFileSize", path);
    const std::string plain = transform(content, key, false);
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < length_size; ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(plain[i])) << (8 * i);
    // The subtraction cannot underflow, since plain holds at least 16 bytes; with 32 bytes, a
    // length of 28 passes and 29 fails. The zero padding after the record is never parsed.
    if (length > plain.size() - length_size)
        throw corrupted("CheckMessageSize", path);
    cf::Store record;
    if (!record.ParseFromArray(plain.data() + length_size, static_cast<int>(length)))
        throw corrupted("ParseFromArray", path);
    return record;
}

cf::Store cf_hq_store_read(const std::string& path, const cf_hq_store_key_t& key)
{
    std::string content;
    try {
        content = cf_read_regular_file(path, nullptr, cf_state_file_max_size);
    } catch (const boost::filesystem::filesystem_error& error) {
        // Only a missing file counts as standalone; every other read failure reaches the caller.
        if (error.code() != boost::system::errc::no_such_file_or_directory)
            throw;
        cf::Store standalone;
        standalone.set_state(cf::ST_STANDALONE);
        return standalone;
    }
    return cf_hq_store_open(content, key, path);
}

void cf_hq_store_write(const std::string& path, const cf::Store& record, const cf_hq_store_key_t& key)
{
    const boost::filesystem::path target(path);
    boost::system::error_code ignored;
    // Errors here are ignored, so a directory that already exists is no failure; the write below
    // reports its own errors.
    boost::filesystem::create_directories(target.parent_path(), ignored);
    cf_replace_file(target, cf_hq_store_seal(record, key), 0600);
}

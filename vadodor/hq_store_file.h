#pragma once
// The central-server store's state file: one serialized cf::Store record,
// prefixed with its length (4 bytes, little-endian) and padded with zero bytes
// to a multiple of 16, encrypted with AES-128 block by block (each 16-byte
// block on its own, no chaining, no initialisation vector).

#include <array>
#include <string>

namespace cf {
class Store;
}

// The AES key: the configured text (at most 16 bytes), the rest zero bytes.
using cf_hq_store_key_t = std::array<unsigned char, 16>;
cf_hq_store_key_t cf_hq_store_key(const std::string& text);

// The encrypted file content of the record.
std::string cf_hq_store_seal(const cf::Store& record, const cf_hq_store_key_t& key);
// The record of an encrypted file content. Throws
// boost::filesystem::filesystem_error naming `path`: "CheckFileSize" for a size
// below 16 or no multiple of 16, "CheckMessageSize" for a length beyond the
// content, "ParseFromArray" for a record that does not parse (all
// EC_DATA_CORRUPTED).
cf::Store cf_hq_store_open(const std::string& content, const cf_hq_store_key_t& key, const std::string& path);

// Reads the file, which must be a regular one, without blocking; a missing
// file is the standalone record. Throws the file-system errors of
// cf_read_regular_file (any other failure to read it) and those of
// cf_hq_store_open.
cf::Store cf_hq_store_read(const std::string& path, const cf_hq_store_key_t& key);
// Replaces the file atomically (mode 0600), creating its directory when
// missing; throws a system error of the write.
void cf_hq_store_write(const std::string& path, const cf::Store& record, const cf_hq_store_key_t& key);

#include "ctl/option_key.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "common/lex_key.h"

std::vector<std::string> oc_split_key(const std::string& key)
{
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, key, boost::algorithm::is_any_of("."), boost::algorithm::token_compress_on);
    return pieces;
}

bool oc_piece_eq(std::string_view piece, std::string_view key)
{
    return !piece.empty() && cf_lex_key_eq(piece, key);
}

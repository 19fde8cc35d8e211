/*
 * Matches a typed key piece to an option key, refusing empty pieces.
 */
#include "ctl/option_key.h"

#include "common/lex_key.h"

bool oc_piece_eq(std::string_view piece, std::string_view key)
{
    return !piece.empty() && cf_lex_key_eq(piece, key);
}

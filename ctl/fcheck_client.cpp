/*
 * Helpers shared by the file checker's clients. Each sent message and each received tag is traced
 * at Debug. A frame that cannot be parsed, and any tag a client does not handle, throws out of the
 * receive path.
 */
#include "ctl/fcheck_client.h"

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "ctl/peer_link.h"

const std::string oc_fcheck_peer = "FileCheck";

void oc_fcheck_send(cf_ipc_link_t& link, const fc::ClientMessage& message)
{
    link.async_send_message(message);
    // The tag is rendered only when Debug is on; the message is queued at every log level.
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, oc_fcheck_peer + " <-- " + cf_enum_lex(message.tag()));
}

void oc_fcheck_trace_received(fc::ServerMessage::ServerMessageTag tag, const std::string& detail)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, oc_fcheck_peer + " --> " + cf_enum_lex(tag) + detail);
}

fc::ServerMessage oc_fcheck_parse(google::protobuf::io::ZeroCopyInputStream* stream)
{
    fc::ServerMessage message;
    // A frame that does not parse as a ServerMessage throws rather than returning a partly filled
    // message.
    if (!message.ParseFromZeroCopyStream(stream))
        throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT), oc_fcheck_peer);
    return message;
}

void oc_fcheck_unexpected(fc::ServerMessage::ServerMessageTag tag)
{
    oc_throw_unexpected(oc_fcheck_peer, cf_enum_lex(tag), ox::EC_UNEXPECTED_MESSAGE);
}

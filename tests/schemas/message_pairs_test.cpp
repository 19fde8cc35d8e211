/*
 * all_pairs() builds one pair_spec per IPC .proto file, holding the spec of the message sent
 * toward the daemon and of the one sent back. The parameterized MessagePairs suite finds each file
 * in the generated pool, requires exactly those two messages in that order, and runs
 * expect_message on each. expect_message checks the required enum tag at field 1, every MessageTag
 * value, and then each later field's name, number, label, type and packing by position. Further
 * tests build messages through the generated factory and reflection to show how parsing treats
 * empty records, missing or undeclared tags, and enum values outside their enumeration.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

// The wire of every message pair, held field by field and tag by tag: the
// peers at the other ends were built against these numbers, so a number that
// drifts breaks a link silently. Everything is read through the generated
// descriptors, which also shows that each file registered itself.

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

// One expected field after tag, compared by position with the message's declared fields.
struct field_spec {
    std::string name;
    int number;
    // false demands the optional label and true the repeated one, so a required field after tag
    // cannot pass.
    bool repeated;
    std::string type; // scalar type name, or the full name of a message or enumeration
};

// opt and rep only fix the repeated flag and keep the table rows short.
field_spec opt(std::string name, int number, std::string type) { return {std::move(name), number, false, std::move(type)}; }
field_spec rep(std::string name, int number, std::string type) { return {std::move(name), number, true, std::move(type)}; }

struct message_spec {
    std::string name;
    // MessageTag values by name and number; the list must be complete, because expect_message also
    // compares the value count.
    std::vector<std::pair<std::string, int>> tags;
    std::vector<field_spec> fields; // every field after `tag`, in declaration order
};

struct pair_spec {
    // Looked up by this exact string in the generated pool.
    std::string file;
    // Must be the file's first declared message; from_daemon must be its second.
    message_spec to_daemon;
    message_spec from_daemon;
};

// gtest prints parameters through this operator, so a failure names the .proto file.
std::ostream& operator<<(std::ostream& out, const pair_spec& pair) { return out << pair.file; }

// Field lists follow declaration order, not number order: in Public2VadodorMessage, incident (92)
// comes before hq_data (80), and expect_message compares by position. A name can also change type
// between peers: stat is a repeated ox.AppStat in Vadodor2PublicMessage but an optional
// ox.SEAppStat in SE2VadodorMessage.
std::vector<pair_spec> all_pairs()
{
    // Numbers differ from peer to peer, so each row must match its own file: socket_path is 2 in
    // Vadodor2PublicMessage, 5 in Vadodor2HQAgentMessage and 10 in Vadodor2GateDMessage, and error
    // is 200, 40, 4, 6 or 100 depending on the message.
    return {
        {"vadodor_public_ipc.proto",
         {"ox.Public2VadodorMessage",
          {{"GET_SE_REQUEST", 1}, {"GET_FCHECK_REQUEST", 2}, {"GET_NCHECK_REQUEST", 4}, {"GET_GATED_REQUEST", 5},
           {"GET_MAILD_REQUEST", 6}, {"GET_CLOUDD_REQUEST", 7}, {"GET_LOOKUPD_REQUEST", 8}, {"GET_VPND_REQUEST", 9},
           {"GET_MESHD_REQUEST", 10}, {"GET_ANTISPAM_REQUEST", 11}, {"GET_CONFIG_REQUEST", 20},
           {"GET_DEFAULT_CONFIG_REQUEST", 21}, {"SUBSCRIBE_TO_CONFIG", 22}, {"SET_CONFIG_REQUEST", 23},
           {"START_WARDEN_REQUEST", 30}, {"STOP_WARDEN_REQUEST", 31}, {"START_GATE_REQUEST", 32},
           {"STOP_GATE_REQUEST", 33}, {"GET_CERTIFICATE_REQUEST", 34}, {"GET_LEXMAP_REQUEST", 40},
           {"SUBSCRIBE_TO_LEXMAP", 42}, {"SET_LEXMAP_REQUEST", 43}, {"GET_INI_SECTION_REQUEST", 50},
           {"SET_INI_SECTION_REQUEST", 51}, {"SUBSCRIBE_TO_APPINFO", 70}, {"MY_APPINFO_NOTIFICATION", 71},
           {"CONNECT_TO_HQ_REQUEST", 80}, {"DISCONNECT_FROM_HQ_REQUEST", 81}, {"SUBSCRIBE_TO_THREATS", 90},
           {"SUBSCRIBE_TO_INCIDENTS", 91}, {"MY_INCIDENTS_NOTIFICATION", 92}, {"SUBSCRIBE_TO_STAT", 100},
           {"SUBSCRIBE_TO_UPDATE", 110}, {"START_UPDATE_REQUEST", 111}, {"STOP_UPDATE_REQUEST", 112},
           {"AUTH_REQUEST", 120}, {"CHECK_TOKEN_REQUEST", 121}, {"REVOKE_TOKEN_REQUEST", 122},
           {"SUBSCRIBE_TO_MESSAGE", 130}, {"SUBSCRIBE_TO_QUESTION", 140}, {"ANSWER_TO_QUESTION_REQUEST", 150}},
          {opt("uid", 2, "uint32"), opt("app", 20, "ox.Application"), opt("config", 21, "ox.AppConfig"),
           opt("active", 40, "bool"), opt("hardcoded", 41, "bool"), opt("master", 42, "bool"),
           opt("lexmap", 43, "ox.LexMap"), opt("section", 50, "string"), opt("ini_data", 51, "string"),
           opt("appinfo", 73, "ox.AppInfo"), rep("incident", 92, "ox.NetIncident"),
           opt("hq_data", 80, "ox.HQConnection"), opt("auth", 120, "ox.AuthOptions"),
           opt("meshd_channel", 122, "ox.MeshDChannel"), opt("answer", 130, "ox.Answer"),
           opt("token", 200, "bytes")}},
         {"ox.Vadodor2PublicMessage",
          {{"GET_SE_RESPONSE", 1}, {"GET_FCHECK_RESPONSE", 2}, {"GET_NCHECK_RESPONSE", 4}, {"GET_GATED_RESPONSE", 5},
           {"GET_MAILD_RESPONSE", 6}, {"GET_CLOUDD_RESPONSE", 7}, {"GET_LOOKUPD_RESPONSE", 8},
           {"GET_VPND_RESPONSE", 9}, {"GET_MESHD_RESPONSE", 10}, {"GET_ANTISPAM_RESPONSE", 11},
           {"GET_CONFIG_RESPONSE", 20}, {"GET_DEFAULT_CONFIG_RESPONSE", 21}, {"CONFIG_NOTIFICATION", 22},
           {"SET_CONFIG_RESPONSE", 23}, {"START_WARDEN_RESPONSE", 30}, {"STOP_WARDEN_RESPONSE", 31},
           {"START_GATE_RESPONSE", 32}, {"STOP_GATE_RESPONSE", 33}, {"GET_CERTIFICATE_RESPONSE", 34},
           {"GET_LEXMAP_RESPONSE", 40}, {"SET_LEXMAP_RESPONSE", 41}, {"LEXMAP_NOTIFICATION", 43},
           {"GET_INI_SECTION_RESPONSE", 50}, {"SET_INI_SECTION_RESPONSE", 51}, {"APPINFO_NOTIFICATION", 70},
           {"CONNECT_TO_HQ_RESPONSE", 80}, {"DISCONNECT_FROM_HQ_RESPONSE", 81}, {"THREATS_NOTIFICATION", 90},
           {"INCIDENTS_NOTIFICATION", 91}, {"STAT_NOTIFICATION", 100}, {"UPDATE_NOTIFICATION", 110},
           {"START_UPDATE_RESPONSE", 111}, {"STOP_UPDATE_RESPONSE", 112}, {"AUTH_RESPONSE", 120},
           {"CHECK_TOKEN_RESPONSE", 121}, {"REVOKE_TOKEN_RESPONSE", 122}, {"MESSAGE_NOTIFICATION", 130},
           {"QUESTION_NOTIFICATION", 140}, {"ANSWER_TO_QUESTION_RESPONSE", 150}},
          {opt("socket_path", 2, "string"), opt("uid", 3, "uint32"), opt("config", 21, "ox.AppConfig"),
           opt("config_revision", 22, "uint32"), opt("app", 23, "ox.Application"), opt("certificate", 30, "bytes"),
           opt("active_map", 40, "ox.LexMap"), opt("hardcoded_map", 41, "ox.LexMap"),
           opt("master_map", 42, "ox.LexMap"), opt("setres", 43, "ox.SetOptionResult"),
           opt("section", 50, "string"), opt("ini_data", 51, "string"), rep("appinfo", 70, "ox.AppInfo"),
           rep("threat", 90, "ox.FileThreat"), rep("incident", 91, "ox.NetIncident"),
           rep("removed_emitter", 92, "ox.Application"), rep("stat", 100, "ox.AppStat"),
           opt("update_info", 110, "ox.UpdateInfo"), opt("attempt_id", 111, "uint32"), opt("token", 120, "bytes"),
           opt("token_passport", 121, "ox.TokenPassport"), opt("meshd_channel", 122, "ox.MeshDChannel"),
           rep("message", 130, "ox.Message"), rep("question", 140, "ox.Question"),
           rep("question_cancel", 141, "ox.Question"), opt("error", 200, "ox.Error")}}},

        {"vadodor_admin_ipc.proto",
         {"ox.Admin2VadodorMessage",
          {{"SET_CONFIG_REQUEST", 23}, {"GET_LEXMAP_REQUEST", 40}, {"SUBSCRIBE_TO_LEXMAP", 42},
           {"SET_LEXMAP_REQUEST", 43}, {"GET_INI_SECTION_REQUEST", 50}, {"SET_INI_SECTION_REQUEST", 51},
           {"SUBSCRIBE_TO_APPINFO", 70}, {"CONNECT_TO_HQ_REQUEST", 80}, {"DISCONNECT_FROM_HQ_REQUEST", 81},
           {"ROLLBACK_UPDATE_REQUEST", 90}, {"GET_TOKEN_REQUEST", 130}},
          {opt("config", 20, "ox.AppConfig"), opt("active", 40, "bool"), opt("hardcoded", 41, "bool"),
           opt("master", 42, "bool"), opt("lexmap", 43, "ox.LexMap"), opt("section", 50, "string"),
           opt("ini_data", 51, "string"), opt("hq_data", 80, "ox.HQConnection"),
           opt("origin", 130, "ox.Application"), opt("pid", 131, "uint32"), opt("token", 200, "bytes")}},
         {"ox.Vadodor2AdminMessage",
          {{"SET_CONFIG_RESPONSE", 23}, {"GET_LEXMAP_RESPONSE", 40}, {"LEXMAP_NOTIFICATION", 42},
           {"SET_LEXMAP_RESPONSE", 43}, {"GET_INI_SECTION_RESPONSE", 50}, {"SET_INI_SECTION_RESPONSE", 51},
           {"APPINFO_NOTIFICATION", 70}, {"CONNECT_TO_HQ_RESPONSE", 80}, {"DISCONNECT_FROM_HQ_RESPONSE", 81},
           {"ROLLBACK_UPDATE_RESPONSE", 90}, {"GET_TOKEN_RESPONSE", 130}},
          {opt("app", 20, "ox.Application"), opt("active_map", 40, "ox.LexMap"),
           opt("hardcoded_map", 41, "ox.LexMap"), opt("master_map", 42, "ox.LexMap"),
           opt("setres", 43, "ox.SetOptionResult"), opt("section", 50, "string"), opt("ini_data", 51, "string"),
           rep("appinfo", 70, "ox.AppInfo"), opt("timestamp", 90, "uint64"), opt("token", 130, "bytes"),
           opt("error", 200, "ox.Error")}}},

        {"vadodor_hqagent_ipc.proto",
         {"ox.HQAgent2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"GET_FCHECK_REQUEST", 2}, {"MY_INFO_NOTIFICATION", 3},
           {"HQSCAN_NOTIFICATION", 4}, {"CONNECT_TO_HQ_RESPONSE", 10}, {"DISCONNECT_FROM_HQ_RESPONSE", 11},
           {"PUT_HQ_CONFIG_RESPONSE", 12}, {"HQ_CONFIG_NOTIFICATION", 13}, {"HQ_ADMIN_MESSAGE_NOTIFICATION", 16},
           {"SUBSCRIBE_TO_UPDATE", 20}, {"UPDATE_PROGRESS_NOTIFICATION", 21}, {"UPDATE_ERROR_NOTIFICATION", 22},
           {"INSTALL_UPDATES_REQUEST", 23}},
          {opt("config_revision", 2, "uint32"), opt("info", 3, "ox.HQAgentAppInfo"), opt("uid", 4, "uint32"),
           opt("lexmap", 10, "ox.LexMap"), opt("admin_message", 13, "ox.Message"),
           opt("install", 30, "ox.InstallRequest"), opt("progress", 31, "ox.UpdateDownloadProgress"),
           opt("error", 40, "ox.Error")}},
         {"ox.Vadodor2HQAgentMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_FCHECK_RESPONSE", 2}, {"CONNECT_TO_HQ_REQUEST", 10},
           {"DISCONNECT_FROM_HQ_REQUEST", 11}, {"PUT_HQ_CONFIG_REQUEST", 13}, {"UPDATE_NOTIFICATION", 17},
           {"APPINFO_NOTIFICATION", 21}, {"THREATS_NOTIFICATION", 22}, {"STAT_NOTIFICATION", 23},
           {"INCIDENTS_NOTIFICATION", 24}, {"INSTALL_UPDATES_RESPONSE", 30}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.HQAgentConfig"), opt("uid", 4, "uint32"),
           opt("socket_path", 5, "string"), opt("hq_data", 10, "ox.HQConnection"), opt("lexmap", 12, "ox.LexMap"),
           opt("update_info", 17, "ox.UpdateInfo"), rep("appinfo", 20, "ox.AppInfo"),
           rep("threat", 21, "ox.FileThreat"), rep("removed_emitter", 22, "ox.Application"),
           rep("stat", 23, "ox.AppStat"), rep("incident", 24, "ox.NetIncident"), opt("error", 40, "ox.Error")}}},

        {"vadodor_update_ipc.proto",
         {"ox.Update2VadodorMessage",
          {{"MY_PROGRESS_NOTIFICATION", 1}, {"INSTALL_UPDATES_REQUEST", 2}, {"MY_STAT_NOTIFICATION", 4}},
          {opt("check", 2, "ox.UpdateCheckProgress"), opt("download", 3, "ox.UpdateDownloadProgress"),
           opt("install", 4, "ox.InstallRequest"), opt("stat", 6, "ox.UpdateAppStat")}},
         {"ox.Vadodor2UpdateMessage",
          {{"USE_CONTEXT", 1}, {"INSTALL_UPDATES_RESPONSE", 2}},
          {opt("config", 2, "ox.UpdateConfig"), opt("error", 4, "ox.Error")}}},

        {"vadodor_httpd_ipc.proto",
         {"ox.HTTPD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"AUTH_REQUEST", 10},
           {"CHECK_TOKEN_REQUEST", 11}, {"REVOKE_TOKEN_REQUEST", 12}, {"SUBSCRIBE_TO_APPINFO", 20},
           {"SUBSCRIBE_TO_UPDATE", 21}, {"SUBSCRIBE_TO_STAT", 24}, {"START_UPDATE_REQUEST", 30},
           {"STOP_UPDATE_REQUEST", 31}, {"GET_NCHECK_REQUEST", 40}, {"GET_FCHECK_REQUEST", 41},
           {"GET_CLOUDD_REQUEST", 42}, {"GET_LEXMAP_REQUEST", 60}, {"SUBSCRIBE_TO_LEXMAP", 62},
           {"SET_LEXMAP_REQUEST", 63}, {"CONNECT_TO_HQ_REQUEST", 70}, {"DISCONNECT_FROM_HQ_REQUEST", 71}},
          {opt("config_revision", 2, "uint32"), opt("info", 3, "ox.HTTPDAppInfo"), opt("auth", 10, "ox.AuthOptions"),
           opt("token", 11, "bytes"), opt("app", 30, "ox.Application"), opt("uid", 41, "uint32"),
           opt("active", 60, "bool"), opt("hardcoded", 61, "bool"), opt("master", 62, "bool"),
           opt("lexmap", 63, "ox.LexMap"), opt("hq_data", 70, "ox.HQConnection")}},
         {"ox.Vadodor2HTTPDMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"AUTH_RESPONSE", 10}, {"CHECK_TOKEN_RESPONSE", 11},
           {"REVOKE_TOKEN_RESPONSE", 12}, {"APPINFO_NOTIFICATION", 20}, {"UPDATE_NOTIFICATION", 21},
           {"STAT_NOTIFICATION", 24}, {"START_UPDATE_RESPONSE", 30}, {"STOP_UPDATE_RESPONSE", 31},
           {"GET_NCHECK_RESPONSE", 40}, {"GET_FCHECK_RESPONSE", 41}, {"GET_CLOUDD_RESPONSE", 42},
           {"GET_LEXMAP_RESPONSE", 60}, {"LEXMAP_NOTIFICATION", 62}, {"SET_LEXMAP_RESPONSE", 63},
           {"CONNECT_TO_HQ_RESPONSE", 70}, {"DISCONNECT_FROM_HQ_RESPONSE", 71}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.HTTPDConfig"), opt("token", 10, "bytes"),
           opt("token_passport", 11, "ox.TokenPassport"), rep("appinfo", 20, "ox.AppInfo"),
           opt("update_info", 21, "ox.UpdateInfo"), rep("stat", 25, "ox.AppStat"), opt("attempt_id", 30, "uint32"),
           opt("socket_path", 40, "string"), opt("uid", 41, "uint32"), opt("active_map", 60, "ox.LexMap"),
           opt("hardcoded_map", 61, "ox.LexMap"), opt("master_map", 62, "ox.LexMap"),
           opt("setres", 63, "ox.SetOptionResult"), opt("error", 100, "ox.Error")}}},

        {"vadodor_fcheck_ipc.proto",
         {"ox.FCheck2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_THREATS_NOTIFICATION", 3},
           {"MY_STAT_NOTIFICATION", 4}, {"CREATE_SOCKET_RESPONSE", 5}, {"GET_SE_REQUEST", 6},
           {"CHECK_TOKEN_REQUEST", 7}, {"GET_MESHD_REQUEST", 8}},
          {opt("config_revision", 2, "uint32"), opt("info", 3, "ox.FCheckAppInfo"),
           opt("stat", 4, "ox.FCheckAppStat"), rep("threat", 5, "ox.FileThreat"), opt("client_socket", 6, "string"),
           opt("uid", 7, "uint32"), opt("token", 8, "bytes"), opt("meshd_channel", 9, "ox.MeshDChannel"),
           opt("error", 100, "ox.Error")}},
         {"ox.Vadodor2FCheckMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"CREATE_SOCKET_REQUEST", 2}, {"GET_SE_RESPONSE", 3},
           {"APPINFO_NOTIFICATION", 4}, {"CHECK_TOKEN_RESPONSE", 5}, {"GET_MESHD_RESPONSE", 6}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.FCheckConfig"), opt("uid", 4, "uint32"),
           opt("socket_path", 5, "string"), rep("appinfo", 6, "ox.AppInfo"), opt("token", 7, "bytes"),
           opt("token_passport", 8, "ox.TokenPassport"), opt("meshd_channel", 9, "ox.MeshDChannel"),
           opt("error", 100, "ox.Error")}}},

        {"vadodor_se_ipc.proto",
         {"ox.SE2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3}},
          {opt("config_revision", 2, "uint32"), opt("info", 4, "ox.SEAppInfo"), opt("stat", 5, "ox.SEAppStat")}},
         {"ox.Vadodor2SEMessage",
          {{"GET_CONFIG_RESPONSE", 1}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.SEConfig")}}},

        {"vadodor_ncheck_ipc.proto",
         {"ox.NCheck2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3},
           {"GET_SE_REQUEST", 4}},
          {opt("config_revision", 2, "uint32"), opt("info", 4, "ox.NCheckAppInfo"),
           opt("stat", 5, "ox.NCheckAppStat")}},
         {"ox.Vadodor2NCheckMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_SE_RESPONSE", 3}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.NCheckConfig"),
           opt("socket_path", 6, "string"), opt("error", 100, "ox.Error")}}},

        {"vadodor_nss_ipc.proto",
         {"ox.NSS2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3},
           {"MY_THREATS_NOTIFICATION", 4}, {"GET_SE_REQUEST", 5}, {"CHECK_TOKEN_REQUEST", 6}},
          {opt("config_revision", 2, "uint32"), opt("info", 3, "ox.NSSAppInfo"), opt("stat", 4, "ox.NSSAppStat"),
           rep("threat", 5, "ox.FileThreat"), opt("token", 6, "bytes")}},
         {"ox.Vadodor2NSSMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_SE_RESPONSE", 2}, {"CHECK_TOKEN_RESPONSE", 3}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.NSSConfig"), opt("socket_path", 6, "string"),
           opt("token", 7, "bytes"), opt("token_passport", 8, "ox.TokenPassport"), opt("error", 100, "ox.Error")}}},

        {"vadodor_maild_ipc.proto",
         {"ox.MailD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3},
           {"MY_INCIDENTS_NOTIFICATION", 4}, {"GET_NCHECK_REQUEST", 5}, {"GET_LOOKUPD_REQUEST", 6},
           {"GET_ANTISPAM_REQUEST", 8}},
          {opt("config_revision", 2, "uint32"), opt("stat", 3, "ox.MailDAppStat"),
           rep("incident", 4, "ox.NetIncident"), opt("info", 5, "ox.MailDAppInfo")}},
         {"ox.Vadodor2MailDMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_NCHECK_RESPONSE", 2}, {"GET_LOOKUPD_RESPONSE", 3},
           {"GET_ANTISPAM_RESPONSE", 5}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.MailDConfig"), opt("socket_path", 4, "string"),
           opt("error", 100, "ox.Error")}}},

        {"vadodor_antispam_ipc.proto",
         {"ox.Antispam2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3}},
          {opt("config_revision", 2, "uint32"), opt("info", 4, "ox.AntispamAppInfo"),
           opt("stat", 5, "ox.AntispamAppStat")}},
         {"ox.Vadodor2AntispamMessage",
          {{"GET_CONFIG_RESPONSE", 1}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.AntispamConfig")}}},

        {"vadodor_clamd_ipc.proto",
         {"ox.Clamd2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"GET_FCHECK_REQUEST", 2}, {"GET_NCHECK_REQUEST", 3},
           {"GET_MY_TOKEN_REQUEST", 4}, {"MY_INFO_NOTIFICATION", 5}, {"MY_STAT_NOTIFICATION", 6}},
          {opt("uid", 2, "uint32"), opt("config_revision", 3, "uint32"), opt("info", 5, "ox.ClamdAppInfo"),
           opt("stat", 6, "ox.ClamdAppStat")}},
         {"ox.Vadodor2ClamdMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_FCHECK_RESPONSE", 2}, {"GET_NCHECK_RESPONSE", 3},
           {"GET_MY_TOKEN_RESPONSE", 4}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.ClamdConfig"), opt("uid", 6, "uint32"),
           opt("socket_path", 7, "string"), opt("token", 8, "bytes"), opt("error", 100, "ox.Error")}}},

        {"vadodor_icapd_ipc.proto",
         {"ox.ICAPD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3},
           {"MY_INCIDENTS_NOTIFICATION", 4}, {"GET_NCHECK_REQUEST", 5}, {"GET_CLOUDD_REQUEST", 6},
           {"GET_LOOKUPD_REQUEST", 7}},
          {opt("config_revision", 2, "uint32"), opt("info", 3, "ox.ICAPDAppInfo"), opt("stat", 4, "ox.ICAPDAppStat"),
           rep("incident", 5, "ox.NetIncident")}},
         {"ox.Vadodor2ICAPDMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_NCHECK_RESPONSE", 2}, {"GET_CLOUDD_RESPONSE", 3},
           {"GET_LOOKUPD_RESPONSE", 4}, {"APPINFO_NOTIFICATION", 5}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.ICAPDConfig"), opt("socket_path", 4, "string"),
           rep("appinfo", 5, "ox.AppInfo"), opt("error", 100, "ox.Error")}}},

        {"vadodor_vpnd_ipc.proto",
         {"ox.VPND2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}},
          {opt("config_revision", 2, "uint32"), opt("info", 3, "ox.VPNDAppInfo")}},
         {"ox.Vadodor2VPNDMessage",
          {{"GET_CONFIG_RESPONSE", 1}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.VPNDConfig")}}},

        {"vadodor_smb_warden_ipc.proto",
         {"ox.SMBWarden2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3},
           {"GET_FCHECK_REQUEST", 4}, {"GET_MY_TOKEN_REQUEST", 5}},
          {opt("config_revision", 2, "uint32"), opt("uid", 4, "uint32"), opt("stat", 5, "ox.SMBWardenAppStat"),
           opt("info", 6, "ox.SMBWardenAppInfo")}},
         {"ox.Vadodor2SMBWardenMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_FCHECK_RESPONSE", 2}, {"APPINFO_NOTIFICATION", 3},
           {"GET_MY_TOKEN_RESPONSE", 4}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.SMBWardenConfig"),
           opt("socket_path", 6, "string"), opt("uid", 7, "uint32"), rep("appinfo", 8, "ox.AppInfo"),
           opt("token", 9, "bytes"), opt("error", 100, "ox.Error")}}},

        {"vadodor_linux_warden_ipc.proto",
         {"ox.LinuxWarden2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"GET_FCHECK_REQUEST", 3}},
          {opt("config_revision", 2, "uint32"), opt("info", 4, "ox.LinuxWardenAppInfo"), opt("uid", 5, "uint32")}},
         {"ox.Vadodor2LinuxWardenMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_FCHECK_RESPONSE", 3}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.LinuxWardenConfig"), opt("uid", 6, "uint32"),
           opt("socket_path", 7, "string"), opt("error", 100, "ox.Error")}}},

        {"vadodor_mac_warden_ipc.proto",
         {"ox.MacWarden2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"GET_FCHECK_REQUEST", 3}},
          {opt("config_revision", 2, "uint32"), opt("info", 4, "ox.MacWardenAppInfo"), opt("uid", 5, "uint32")}},
         {"ox.Vadodor2MacWardenMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_FCHECK_RESPONSE", 3}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.MacWardenConfig"), opt("uid", 6, "uint32"),
           opt("socket_path", 7, "string"), opt("error", 100, "ox.Error")}}},

        {"vadodor_linux_firewall_ipc.proto",
         {"ox.Firewall2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_INCIDENTS_NOTIFICATION", 3},
           {"GET_GATED_REQUEST", 4}},
          {opt("config_revision", 2, "uint32"), rep("incident", 3, "ox.NetIncident"),
           opt("info", 4, "ox.LinuxFirewallAppInfo")}},
         {"ox.Vadodor2FirewallMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_GATED_RESPONSE", 2}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.LinuxFirewallConfig"),
           opt("socket_path", 10, "string"), opt("error", 100, "ox.Error")}}},

        {"vadodor_mac_firewall_ipc.proto",
         {"ox.MacFirewall2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_INCIDENTS_NOTIFICATION", 3},
           {"GET_GATED_REQUEST", 4}, {"GET_LOOKUPD_REQUEST", 5}, {"QUESTION_REQUEST", 6}, {"QUESTION_CANCEL", 7}},
          {opt("config_revision", 2, "uint32"), rep("incident", 3, "ox.NetIncident"),
           opt("info", 4, "ox.MacFirewallAppInfo"), opt("question", 5, "ox.Question"), opt("serial", 6, "uint32")}},
         {"ox.Vadodor2MacFirewallMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_GATED_RESPONSE", 2}, {"GET_LOOKUPD_RESPONSE", 3},
           {"QUESTION_RESPONSE", 4}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.MacFirewallConfig"),
           opt("socket_path", 4, "string"), opt("answer", 5, "ox.Answer"), opt("error", 6, "ox.Error")}}},

        {"vadodor_gated_ipc.proto",
         {"ox.GateD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3},
           {"MY_INCIDENTS_NOTIFICATION", 4}, {"GET_NCHECK_REQUEST", 5}, {"GET_MAILD_REQUEST", 6},
           {"GET_CLOUDD_REQUEST", 7}, {"GET_LOOKUPD_REQUEST", 8}, {"GET_CERTIFICATE_RESPONSE", 9},
           {"QUESTION_REQUEST", 10}, {"QUESTION_CANCEL", 11}},
          {opt("config_revision", 2, "uint32"), opt("info", 3, "ox.GateDAppInfo"), opt("stat", 4, "ox.GateDAppStat"),
           rep("incident", 5, "ox.NetIncident"), opt("certificate", 6, "bytes"), opt("question", 7, "ox.Question"),
           opt("serial", 8, "uint32"), opt("error", 100, "ox.Error")}},
         {"ox.Vadodor2GateDMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"GET_NCHECK_RESPONSE", 2}, {"GET_MAILD_RESPONSE", 3},
           {"GET_CLOUDD_RESPONSE", 4}, {"GET_LOOKUPD_RESPONSE", 5}, {"GET_CERTIFICATE_REQUEST", 6},
           {"QUESTION_RESPONSE", 7}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.GateDConfig"), opt("socket_path", 10, "string"),
           opt("answer", 20, "ox.Answer"), opt("error", 100, "ox.Error")}}},

        {"vadodor_meshd_ipc.proto",
         {"ox.MeshD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"CREATE_CHANNEL_RESPONSE", 3},
           {"GET_SE_REQUEST", 4}},
          {opt("config_revision", 2, "uint32"), opt("channel", 3, "ox.MeshDChannel"),
           opt("channel_socket", 4, "string"), opt("error", 5, "ox.Error")}},
         {"ox.Vadodor2MeshDMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"CREATE_CHANNEL_REQUEST", 2}, {"GET_SE_RESPONSE", 4}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.MeshDConfig"),
           opt("channel", 4, "ox.MeshDChannel"), opt("socket_path", 6, "string"), opt("error", 100, "ox.Error")}}},

        {"vadodor_cloudd_ipc.proto",
         {"ox.CloudD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3}},
          {opt("config_revision", 2, "uint32"), opt("stat", 4, "ox.CloudDAppStat")}},
         {"ox.Vadodor2CloudDMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"APPINFO_NOTIFICATION", 2}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.CloudDConfig"),
           rep("appinfo", 6, "ox.AppInfo")}}},

        {"vadodor_snmpd_ipc.proto",
         {"ox.SNMPD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}},
          {opt("config_revision", 2, "uint32")}},
         {"ox.Vadodor2SNMPDMessage",
          {{"GET_CONFIG_RESPONSE", 1}, {"APPINFO_NOTIFICATION", 10}, {"THREATS_NOTIFICATION", 11},
           {"STAT_NOTIFICATION", 12}, {"INCIDENTS_NOTIFICATION", 13}},
          {opt("config_revision", 2, "uint32"), opt("config", 4, "ox.SNMPDConfig"), rep("appinfo", 20, "ox.AppInfo"),
           rep("threat", 21, "ox.FileThreat"), rep("removed_emitter", 22, "ox.Application"),
           rep("stat", 23, "ox.AppStat"), rep("incident", 24, "ox.NetIncident")}}},

        {"vadodor_lookupd_ipc.proto",
         {"ox.LookupD2VadodorMessage",
          {{"GET_CONFIG_REQUEST", 1}, {"MY_INFO_NOTIFICATION", 2}, {"MY_STAT_NOTIFICATION", 3}},
          {opt("config_revision", 2, "uint32"), opt("stat", 3, "ox.LookupDAppStat")}},
         {"ox.Vadodor2LookupDMessage",
          {{"GET_CONFIG_RESPONSE", 1}},
          {opt("config_revision", 2, "uint32"), opt("config", 3, "ox.LookupDConfig")}}},
    };
}

const Descriptor* find_message(const std::string& name)
{
    // Searches only the generated pool, which holds the files whose generated code is linked into
    // this test; it returns null for a name it does not know.
    return DescriptorPool::generated_pool()->FindMessageTypeByName(name);
}

// Message and enum fields are named by the full name of their type, other fields by protobuf's
// lower-case scalar name, such as uint32, bool, bytes or string, which is the form
// field_spec::type uses.
std::string type_of(const FieldDescriptor& field)
{
    switch (field.type()) {
    case FieldDescriptor::TYPE_MESSAGE:
        return field.message_type()->full_name();
    case FieldDescriptor::TYPE_ENUM:
        return field.enum_type()->full_name();
    default:
        return field.type_name();
    }
}

void expect_message(const message_spec& spec)
{
    // Adds the message name to every failure reported below, loops included.
    SCOPED_TRACE(spec.name);
    const Descriptor* message = find_message(spec.name);
    ASSERT_NE(message, nullptr);

    // field(0) is the first declared field, so the tag must come first in declaration order, not
    // merely carry number 1.
    const FieldDescriptor* tag = message->field(0);
    EXPECT_EQ(tag->name(), "tag");
    EXPECT_EQ(tag->number(), 1);
    EXPECT_TRUE(tag->is_required());
    // enum_type() is null for a field that is not an enum, so the type is asserted before it is
    // used.
    ASSERT_EQ(tag->type(), FieldDescriptor::TYPE_ENUM);
    // The enumeration must be nested in the message itself under the name MessageTag, as in
    // ox.Vadodor2SEMessage.MessageTag.
    EXPECT_EQ(tag->enum_type()->full_name(), spec.name + ".MessageTag");
    // The count check together with the name lookups below leaves no room for a value missing from
    // spec.tags.
    EXPECT_EQ(tag->enum_type()->value_count(), static_cast<int>(spec.tags.size()));
    for (const auto& [name, number] : spec.tags) {
        const auto* value = tag->enum_type()->FindValueByName(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(value->number(), number) << name;
    }

    // One more than the spec because spec.fields leaves out tag; asserting here keeps the indexed
    // loop within the message's fields.
    ASSERT_EQ(message->field_count(), static_cast<int>(spec.fields.size()) + 1);
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        const field_spec& want = spec.fields[i];
        // Offset by one to skip tag.
        const FieldDescriptor& field = *message->field(static_cast<int>(i) + 1);
        SCOPED_TRACE(want.name);
        EXPECT_EQ(field.name(), want.name);
        EXPECT_EQ(field.number(), want.number);
        // Only optional and repeated are accepted, so a required field after tag fails here.
        EXPECT_EQ(field.label(), want.repeated ? FieldDescriptor::LABEL_REPEATED : FieldDescriptor::LABEL_OPTIONAL);
        EXPECT_EQ(type_of(field), want.type);
        // Repeated scalars such as removed_emitter must use the unpacked encoding; for message
        // fields the check holds trivially.
        EXPECT_FALSE(field.is_packed());
    }
}

class MessagePairs : public ::testing::TestWithParam<pair_spec> {};

TEST_P(MessagePairs, FileDeclaresPeerMessageThenDaemonMessage)
{
    const pair_spec& pair = GetParam();
    // Finding the file in the generated pool shows that its generated code is linked in and
    // registered itself.
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(pair.file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "ox");
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
    // Exactly two top-level messages, so any helper message added to the file fails here.
    ASSERT_EQ(file->message_type_count(), 2);
    EXPECT_EQ(file->message_type(0)->full_name(), pair.to_daemon.name);
    EXPECT_EQ(file->message_type(1)->full_name(), pair.from_daemon.name);
}

TEST_P(MessagePairs, TagsAndFieldsAsOnTheWire)
{
    expect_message(GetParam().to_daemon);
    expect_message(GetParam().from_daemon);
}

// Each test is named by the file name up to its first dot: vadodor_se_ipc.proto gives
// vadodor_se_ipc.
INSTANTIATE_TEST_SUITE_P(AllPeers, MessagePairs, ::testing::ValuesIn(all_pairs()),
                         [](const auto& info) { return info.param.file.substr(0, info.param.file.find('.')); });

// The public and admin enumerations are the ones clients check first; their
// sizes are stated independently of the tables above.
TEST(MessagePairTables, PublicAndAdminTagCounts)
{
    // Reads the MessageTag nested in the named message straight from the pool, without the
    // all_pairs() table.
    const auto count = [](const char* name) { return find_message(name)->FindEnumTypeByName("MessageTag")->value_count(); };
    EXPECT_EQ(count("ox.Public2VadodorMessage"), 41);
    EXPECT_EQ(count("ox.Vadodor2PublicMessage"), 39);
    EXPECT_EQ(count("ox.Admin2VadodorMessage"), 11);
    EXPECT_EQ(count("ox.Vadodor2AdminMessage"), 11);
}

std::unique_ptr<Message> new_message(const std::string& name)
{
    // GetPrototype returns the shared default instance for the descriptor; New() allocates a
    // separate message of the same type, which the unique_ptr then owns.
    return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(find_message(name))->New());
}

// A message whose tag is set and which carries one record left empty, as a
// peer would send it when it forgot the record's required fields.
std::string with_empty_record(const std::string& message_name, const std::string& tag, const std::string& record)
{
    auto message = new_message(message_name);
    const Descriptor& type = *message->GetDescriptor();
    const auto& reflection = *message->GetReflection();
    const FieldDescriptor* tag_field = type.FindFieldByName("tag");
    // SetEnum takes a value descriptor, so the tag name must be declared in that message's
    // MessageTag.
    reflection.SetEnum(message.get(), tag_field, tag_field->enum_type()->FindValueByName(tag));
    const FieldDescriptor* field = type.FindFieldByName(record);
    // A repeated record gets one empty element, a singular one a present but empty submessage;
    // either way the record goes onto the wire with nothing inside.
    if (field->is_repeated())
        reflection.AddMessage(message.get(), field);
    else
        reflection.MutableMessage(message.get(), field);
    // SerializePartialAsString skips the required-field check, so the record's missing required
    // fields do not block serialization.
    return message->SerializePartialAsString();
}

struct empty_record_case {
    const char* message;
    const char* tag;
    const char* record;
    // Whether parsing the resulting bytes is expected to succeed.
    bool parses;
};

TEST(MessagePairParsing, RecordLackingRequiredFieldFailsItsCarrier)
{
    // The tag is set in every case, so a failed parse can come only from the empty record's own
    // required fields. An empty ox.Error, for instance, lacks code, which
    // RecordWithoutCodeFailsToParse shows is enough to fail a parse.
    const empty_record_case cases[] = {
        {"ox.Public2VadodorMessage", "MY_APPINFO_NOTIFICATION", "appinfo", false},
        {"ox.Public2VadodorMessage", "AUTH_REQUEST", "auth", false},
        {"ox.Public2VadodorMessage", "MY_INCIDENTS_NOTIFICATION", "incident", false},
        {"ox.Vadodor2PublicMessage", "GET_SE_RESPONSE", "error", false},
        {"ox.MailD2VadodorMessage", "MY_INCIDENTS_NOTIFICATION", "incident", false},
        {"ox.Firewall2VadodorMessage", "MY_INFO_NOTIFICATION", "info", false},
        {"ox.ICAPD2VadodorMessage", "MY_INFO_NOTIFICATION", "info", false},
        {"ox.VPND2VadodorMessage", "MY_INFO_NOTIFICATION", "info", false},
        {"ox.Update2VadodorMessage", "MY_STAT_NOTIFICATION", "stat", false},
        {"ox.GateD2VadodorMessage", "QUESTION_REQUEST", "question", false},
        // Status records without fields of their own: present and empty is valid.
        {"ox.Antispam2VadodorMessage", "MY_INFO_NOTIFICATION", "info", true},
        {"ox.Clamd2VadodorMessage", "MY_INFO_NOTIFICATION", "info", true},
        {"ox.MacFirewall2VadodorMessage", "MY_INFO_NOTIFICATION", "info", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " " + c.record);
        auto parsed = new_message(c.message);
        // ParseFromString checks required fields in nested records too, so a record missing one
        // makes its carrier fail.
        EXPECT_EQ(parsed->ParseFromString(with_empty_record(c.message, c.tag, c.record)), c.parses);
    }
}

// A tag outside the receiver's enumeration is kept as an unknown field, so the
// required tag counts as missing and the frame does not parse.
TEST(MessagePairParsing, MissingOrUndefinedTagFailsToParse)
{
    // The empty frame lacks a tag entirely; each other frame carries one tag number, and its
    // expected result records whether that receiver's MessageTag declares the number.
    const struct {
        const char* message;
        std::string bytes;
        bool parses;
    } cases[] = {
        {"ox.Public2VadodorMessage", "", false},
        {"ox.Public2VadodorMessage", std::string("\x08\x03", 2), false},
        {"ox.Public2VadodorMessage", std::string("\x08\x2b", 2), true},
        {"ox.Vadodor2PublicMessage", std::string("\x08\x2a", 2), false},
        {"ox.Vadodor2LinuxWardenMessage", std::string("\x08\x02", 2), false},
        {"ox.Vadodor2MeshDMessage", std::string("\x08\x03", 2), false},
        {"ox.FCheck2VadodorMessage", std::string("\x08\x09", 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(new_message(c.message)->ParseFromString(c.bytes), c.parses);
    }
}

// MeshD's channel 3 is no ox::MeshDChannel: it reads as absent.
TEST(MessagePairParsing, ChannelOutsideEnumerationReadsAsAbsent)
{
    auto message = new_message("ox.MeshD2VadodorMessage");
    // The ASSERT shows that the frame as a whole parses; only the channel value is set aside, so
    // HasField reports false.
    ASSERT_TRUE(message->ParseFromString(std::string("\x08\x03\x18\x03", 4)));
    EXPECT_FALSE(message->GetReflection()->HasField(*message, message->GetDescriptor()->FindFieldByName("channel")));
}

} // namespace

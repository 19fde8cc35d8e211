/*
 * Maps each suite application to the generated messages of its IPC pair: the default instance of
 * what the component sends, and, through protobuf reflection, the default instance of what the
 * daemon sends back. The second lookup rests on the first. It finds the component's message, takes
 * the schema file that declares it and picks that file's second message type. So every pair file
 * must declare the component's message before the daemon's. An application that is not listed gets
 * null from both functions.
 */
#include "vadodor/tasks/component_pairs.h"

#include "vadodor_antispam_ipc.pb.h"
#include "vadodor_clamd_ipc.pb.h"
#include "vadodor_cloudd_ipc.pb.h"
#include "vadodor_fcheck_ipc.pb.h"
#include "vadodor_gated_ipc.pb.h"
#include "vadodor_hqagent_ipc.pb.h"
#include "vadodor_httpd_ipc.pb.h"
#include "vadodor_icapd_ipc.pb.h"
#include "vadodor_linux_firewall_ipc.pb.h"
#include "vadodor_linux_warden_ipc.pb.h"
#include "vadodor_lookupd_ipc.pb.h"
#include "vadodor_mac_firewall_ipc.pb.h"
#include "vadodor_mac_warden_ipc.pb.h"
#include "vadodor_maild_ipc.pb.h"
#include "vadodor_meshd_ipc.pb.h"
#include "vadodor_ncheck_ipc.pb.h"
#include "vadodor_nss_ipc.pb.h"
#include "vadodor_se_ipc.pb.h"
#include "vadodor_smb_warden_ipc.pb.h"
#include "vadodor_snmpd_ipc.pb.h"
#include "vadodor_update_ipc.pb.h"
#include "vadodor_vpnd_ipc.pb.h"

const google::protobuf::Message* cf_component_pair(ox::Application app)
{
    switch (app) {
    case ox::APP_SCAN_ENGINE: return &ox::SE2VadodorMessage::default_instance();
    case ox::APP_FILE_CHECK: return &ox::FCheck2VadodorMessage::default_instance();
    case ox::APP_UPDATE: return &ox::Update2VadodorMessage::default_instance();
    case ox::APP_HQAGENT: return &ox::HQAgent2VadodorMessage::default_instance();
    case ox::APP_NET_CHECK: return &ox::NCheck2VadodorMessage::default_instance();
    case ox::APP_HTTPD: return &ox::HTTPD2VadodorMessage::default_instance();
    case ox::APP_SNMPD: return &ox::SNMPD2VadodorMessage::default_instance();
    case ox::APP_CLAMD: return &ox::Clamd2VadodorMessage::default_instance();
    case ox::APP_ICAPD: return &ox::ICAPD2VadodorMessage::default_instance();
    case ox::APP_SMB_WARDEN: return &ox::SMBWarden2VadodorMessage::default_instance();
    case ox::APP_GATED: return &ox::GateD2VadodorMessage::default_instance();
    case ox::APP_MAILD: return &ox::MailD2VadodorMessage::default_instance();
    case ox::APP_LOOKUPD: return &ox::LookupD2VadodorMessage::default_instance();
    case ox::APP_ANTISPAM: return &ox::Antispam2VadodorMessage::default_instance();
    case ox::APP_CLOUDD: return &ox::CloudD2VadodorMessage::default_instance();
    case ox::APP_VPND: return &ox::VPND2VadodorMessage::default_instance();
    case ox::APP_MESHD: return &ox::MeshD2VadodorMessage::default_instance();
    case ox::APP_MAC_WARDEN: return &ox::MacWarden2VadodorMessage::default_instance();
    case ox::APP_MAC_FIREWALL: return &ox::MacFirewall2VadodorMessage::default_instance();
    case ox::APP_LINUX_WARDEN: return &ox::LinuxWarden2VadodorMessage::default_instance();
    case ox::APP_LINUX_NSS: return &ox::NSS2VadodorMessage::default_instance();
    case ox::APP_LINUX_FIREWALL: return &ox::Firewall2VadodorMessage::default_instance();
    // Any application not listed above gets null here, and cf_daemon_message passes that null on.
    default: return nullptr;
    }
}

const google::protobuf::Message* cf_daemon_message(ox::Application app)
{
    const google::protobuf::Message* peer = cf_component_pair(app);
    if (!peer)
        return nullptr;
    // Index 1 is the second top-level message of the pair's .proto file in declaration order.
    // Reordering that file's messages would change which message is returned.
    const google::protobuf::Descriptor* daemon = peer->GetDescriptor()->file()->message_type(1);
    // For a descriptor from the generated pool, the generated factory returns the compiled class's
    // default instance, so the pointer lives as long as the program.
    return google::protobuf::MessageFactory::generated_factory()->GetPrototype(daemon);
}

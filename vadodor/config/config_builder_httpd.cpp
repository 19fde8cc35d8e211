/*
 * Completes the web server section. The console and link checker each get one loopback address
 * when their lists are absent. Certificates, web roots and help pages get default paths, and the
 * access log path is empty. The public and admin sockets, the wcb directory and an httpd data
 * directory come from Root.
 */
#include "httpd_config.pb.h"
#include "list.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "socket.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {

const std::string httpd_ident = "orvex-httpd";

void add_loopback(ox::IPSocketList* list, std::uint32_t port)
{
    ox::IPSocket* socket = list->add_ip();
    socket->set_address("127.0.0.1");
    socket->set_port(port);
}

} // namespace

void cf_config_builder_t::build_staging(ox::HTTPDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, httpd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-httpd");
    default_run_as_user(*config->mutable_run_as_user());
    // A list given in the file, even an empty one, stays as it is.
    if (!config->has_web_console_address())
        add_loopback(config->mutable_web_console_address(), 4443);
    if (!config->has_link_checker_address())
        add_loopback(config->mutable_link_checker_address(), 4080);
    if (!config->has_server_ssl_certificate())
        config->set_server_ssl_certificate("/etc/opt/orvex/certs/serv.crt");
    if (!config->has_server_ssl_key())
        config->set_server_ssl_key("/etc/opt/orvex/certs/serv.key");
    if (!config->has_web_console_root())
        config->set_web_console_root("/opt/orvex/share/orvex-httpd/webconsole");
    if (!config->has_link_checker_root())
        config->set_link_checker_root("/opt/orvex/share/orvex-httpd/linkchecker");
    if (!config->has_help_root())
        config->set_help_root("/opt/orvex/share/doc/html");
    if (!config->has_access_log_path())
        config->set_access_log_path("");

    actual_log(*config->mutable_actual_log(), config->log(), httpd_ident);
    // Both sockets are copied from Root, so the server reaches the same sockets that Root names.
    config->set_public_socket_path(root_.public_socket_path());
    config->set_admin_socket_path(root_.admin_socket_path());
    config->set_var_lib_dir(var_lib_path("httpd"));
    config->set_wcb_dir(root_.wcb_dir());
}

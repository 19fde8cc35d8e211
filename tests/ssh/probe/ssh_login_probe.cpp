// Logs in with the tool's SSH connector, as the remote scan would, and says
// how it ended: "Authenticated" (status 0) or "Failed: " and the error
// (status 1). Arguments: the loopback port and the user name.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "ctl/log.h"
#include "ctl/ssh_connector.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: ssh_login_probe PORT USER\n";
        return 2;
    }
    cf_log_t::level_ = cf_log_t::Info;
    cf_set_log(std::make_shared<oc_log_t>());
    boost::asio::io_context loop;
    oc_ssh_connector_t connector(loop);
    connector.set_user_name(argv[2]);
    // The known hosts of the HOME the test gives, not those of the user who runs the tests.
    if (const char* home = std::getenv("HOME"))
        connector.set_known_hosts_file(std::string(home) + "/.ssh/known_hosts");
    std::unique_ptr<ox::ssh::transport::transport_layer_t> layer;
    try {
        const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
        connector.open_tcp_socket({{boost::asio::ip::address_v4::loopback(), port}},
                                  [&](std::unique_ptr<ox::ssh::transport::transport_layer_t> l) {
                                      layer = std::move(l);
                                  });
        while (!layer)
            loop.run_one();
    } catch (const std::exception& e) {
        std::cout << "Failed: " << e.what() << std::endl;
        return 1;
    }
    std::cout << "Authenticated" << std::endl;
    return 0;
}
